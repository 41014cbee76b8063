// The feedback display: a slide that reports on the responses to another
// stimulus. It keeps four running statistics (accuracy, all response times,
// those of correct and of incorrect responses) with the divisor and number
// format each is reported with; the script adds the observations and picks
// the state to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/summation.h"
#include "display/stimuli/slide.h"

class CFeedbackDisplay : public CSlide
{
public:
    CFeedbackDisplay();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // The slide's reset, then the statistics emptied.
    void ResetProperties() override;
    void Shutdown() override;

    // Each with a reference added; null after Shutdown.
    CSummation* GetACCStats() const;
    CSummation* GetRTStats() const;
    CSummation* GetCorrectRTStats() const;
    CSummation* GetIncorrectRTStats() const;
    // Empties every statistic that exists.
    void Reset();

    std::string GetACCFormat() const { return m_strACCFormat; }
    void SetACCFormat(std::string_view format) { m_strACCFormat = format; }
    std::string GetRTFormat() const { return m_strRTFormat; }
    void SetRTFormat(std::string_view format) { m_strRTFormat = format; }
    std::string GetCorrectRTFormat() const { return m_strCorrectRTFormat; }
    void SetCorrectRTFormat(std::string_view format) { m_strCorrectRTFormat = format; }
    std::string GetIncorrectRTFormat() const { return m_strIncorrectRTFormat; }
    void SetIncorrectRTFormat(std::string_view format) { m_strIncorrectRTFormat = format; }
    double GetACCDivisor() const { return m_dACCDivisor; }
    void SetACCDivisor(double divisor) { m_dACCDivisor = divisor; }
    double GetRTDivisor() const { return m_dRTDivisor; }
    void SetRTDivisor(double divisor) { m_dRTDivisor = divisor; }
    double GetCorrectRTDivisor() const { return m_dCorrectRTDivisor; }
    void SetCorrectRTDivisor(double divisor) { m_dCorrectRTDivisor = divisor; }
    double GetIncorrectRTDivisor() const { return m_dIncorrectRTDivisor; }
    void SetIncorrectRTDivisor(double divisor) { m_dIncorrectRTDivisor = divisor; }
    bool GetCollectNoRespACCStats() const { return m_bCollectNoRespACCStats; }
    void SetCollectNoRespACCStats(bool collect) { m_bCollectNoRespACCStats = collect; }
    std::string GetInputObjectName() const { return m_strInputObjectName; }
    void SetInputObjectName(std::string_view name) { m_strInputObjectName = name; }

protected:
    ~CFeedbackDisplay() override;

private:
    CRtePtr<CSummation> m_pACCStats;
    CRtePtr<CSummation> m_pRTStats;
    CRtePtr<CSummation> m_pCorrectRTStats;
    CRtePtr<CSummation> m_pIncorrectRTStats;
    std::string m_strACCFormat = "Percent";
    std::string m_strRTFormat = "###0.000";
    std::string m_strCorrectRTFormat = "###0.000";
    std::string m_strIncorrectRTFormat = "###0.000";
    double m_dACCDivisor = 1.0;
    double m_dRTDivisor = 1000.0;
    double m_dCorrectRTDivisor = 1000.0;
    double m_dIncorrectRTDivisor = 1000.0;
    bool m_bCollectNoRespACCStats = true;
    std::string m_strInputObjectName;
};
