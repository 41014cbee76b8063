// The base of every stimulus presented with audited timing that collects
// responses: its run works out the onset from the timing mode, waits for
// it, performs onset and offset through overridable steps (vertical-blank
// sync included), arms its input masks and computes the audit values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/rte_ptr.h"
#include "core/runtime/runnable.h"

// A new reference for a caller that receives it, or null where there is no
// object (the input objects' getters hand out their parts this way).
template <class T> T* AddRefOrNull(T* p)
{
    if (p)
        p->AddRef();
    return p;
}

class CInputMaskManager;
class CLoggableSummation;
class CLoggableSummationCollection;

enum : int32_t
{
    qzTimingModeEvent = 0,
    qzTimingModeCumulative = 1,
    qzTimingModeCustom = 2
};
inline constexpr int32_t qzPreReleaseSameAsDuration = -1;
inline constexpr int32_t qzDurationErrorIndeterminate = -999999;

// The display module's wait for the default display's first vertical
// blank at or after a time of the realtime clock.
using VerticalBlankWait = void (*)(uint32_t targetTime);

class TESSALY_EXPORT CRteRunnableInputObject : public CRteRunnableObject
{
public:
    CRteRunnableInputObject();

    void Run(CRteObject* context) override;
    void EndOfProcedure() override;
    void ResetLoggingProperties() override;
    void OnNameSet() override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void SetOnsetTime(uint32_t time) override;

    virtual std::string GetRESP() const { return m_strRESP; }
    virtual int32_t GetRT() const { return m_nRT; }
    virtual int32_t GetRTTime() const { return m_nRTTime; }
    virtual int32_t GetACC() const { return m_nACC; }
    virtual uint32_t GetAdjustedTargetOnsetTime(uint32_t target);
    virtual uint32_t GetAdjustedTargetOffsetTime(uint32_t target);
    virtual int32_t GetRTAdjustmentTotal() const { return m_nRTAdjustment; }
    virtual void DoSetup() {}
    virtual void DoActionPriorToOnsetSync() {}
    virtual void DoOnsetSync();
    virtual void DoOnsetSignal();
    virtual void DoPreAction() {}
    virtual void DoAction() {}
    virtual void DoActionAfterActionTimeSet() {}
    virtual void DoOffsetSync();
    virtual void DoOffsetSignal();
    virtual void DoPostAction() {}
    virtual void DoFinish() {}
    virtual void DoNextOnset();
    virtual uint32_t CalcSyncAlignedTime(uint32_t time) { return time; }
    // The onset's time stamp once the onset sync is done (now, the clock's
    // milliseconds): now, unless the object knows when its content came on
    // screen. The next object's target is made from this stamp, so a stamp
    // late by the time the thread took to notice would pass that lateness
    // on to every later onset.
    virtual uint32_t GetSyncedOnsetTime(uint32_t now) { return now; }
    // The same stamp in the clock's microseconds, once GetSyncedOnsetTime
    // has chosen it (nowMicro: the clock when the onset sync was done).
    virtual uint64_t GetSyncedOnsetTimeMicro(uint64_t nowMicro) { return nowMicro; }
    // The last run's target onset, onset and onset delay in the clock's
    // microseconds; the millisecond values the data file logs are unchanged.
    uint64_t GetTargetOnsetTimeMicro() const { return m_nTargetOnsetTimeMicro; }
    uint64_t GetOnsetTimeMicro() const { return m_nOnsetTimeMicro; }
    int64_t GetOnsetDelayMicro() const
    {
        return static_cast<int64_t>(m_nOnsetTimeMicro - m_nTargetOnsetTimeMicro);
    }
    virtual void SetLoadTimeMicro(int64_t micro);
    virtual int64_t GetLoadTimeMicro() const { return m_nLoadTimeMicro; }

    std::string GetDEVICE() const { return m_strDEVICE; }
    void SetDEVICE(const std::string& value) { m_strDEVICE = value; }
    void SetRESP(const std::string& value) { m_strRESP = value; }
    std::string GetCRESP() const { return m_strCRESP; }
    void SetCRESP(const std::string& value) { m_strCRESP = value; }
    void SetRT(int32_t value) { m_nRT = value; }
    void SetRTTime(int32_t value) { m_nRTTime = value; }
    void SetACC(int32_t value) { m_nACC = value; }
    int32_t GetTimingMode() const { return m_nTimingMode; }
    void SetTimingMode(int32_t value) { m_nTimingMode = value; }
    int32_t GetPreRelease() const { return m_nPreRelease; }
    void SetPreRelease(int32_t value) { m_nPreRelease = value; }
    int32_t GetOnsetSync() const { return m_nOnsetSync; }
    void SetOnsetSync(int32_t value) { m_nOnsetSync = value; }
    int32_t GetOffsetSync() const { return m_nOffsetSync; }
    void SetOffsetSync(int32_t value) { m_nOffsetSync = value; }
    int32_t GetOnsetDelay() const { return m_nOnsetDelay; }
    void SetOnsetDelay(int32_t value);
    int32_t GetOffsetDelay() const { return m_nOffsetDelay; }
    void SetOffsetDelay(int32_t value) { m_nOffsetDelay = value; }
    int32_t GetDurationError() const { return m_nDurationError; }
    void SetDurationError(int32_t value) { m_nDurationError = value; }
    uint32_t GetCustomOnsetTime() const { return m_nCustomOnsetTime; }
    void SetCustomOnsetTime(uint32_t value) { m_nCustomOnsetTime = value; }
    uint32_t GetCustomOffsetTime() const { return m_nCustomOffsetTime; }
    void SetCustomOffsetTime(uint32_t value) { m_nCustomOffsetTime = value; }
    int32_t GetOnsetToOnsetTime() const { return m_nOnsetToOnsetTime; }
    void SetOnsetToOnsetTime(int32_t value) { m_nOnsetToOnsetTime = value; }
    uint32_t GetOnsetSignalPort() const { return m_nOnsetSignalPort; }
    void SetOnsetSignalPort(uint32_t value) { m_nOnsetSignalPort = value; }
    uint32_t GetOnsetSignalData() const { return m_nOnsetSignalData; }
    void SetOnsetSignalData(uint32_t value) { m_nOnsetSignalData = value; }
    bool GetOnsetSignalEnabled() const { return m_bOnsetSignalEnabled; }
    void SetOnsetSignalEnabled(bool value) { m_bOnsetSignalEnabled = value; }
    uint32_t GetOffsetSignalPort() const { return m_nOffsetSignalPort; }
    void SetOffsetSignalPort(uint32_t value) { m_nOffsetSignalPort = value; }
    uint32_t GetOffsetSignalData() const { return m_nOffsetSignalData; }
    void SetOffsetSignalData(uint32_t value) { m_nOffsetSignalData = value; }
    bool GetOffsetSignalEnabled() const { return m_bOffsetSignalEnabled; }
    void SetOffsetSignalEnabled(bool value) { m_bOffsetSignalEnabled = value; }
    int32_t GetRTAdjustment() const { return m_nRTAdjustment; }
    void SetRTAdjustment(int32_t value) { m_nRTAdjustment = value; }
    bool GetAbsorbingPreRelease() const { return m_bAbsorbingPreRelease; }
    bool GetSupportsOnsetToOnset() const { return m_bSupportsOnsetToOnset; }
    bool GetOnsetTimeEligibleForStats() const { return m_bOnsetTimeEligibleForStats; }
    // A mask that ends the object early by a response clears it.
    void SetOnsetTimeEligibleForStats(bool value) { m_bOnsetTimeEligibleForStats = value; }
    int32_t GetOnsetToOnsetKey() const { return m_nOnsetToOnsetKey; }
    // -999999 without a load time, else whole milliseconds.
    int32_t GetLoadTime() const;
    uint32_t GetPendingInputMasks() const;
    // Each with a reference added, or null.
    CInputMaskManager* GetInputMaskManager() const;
    CLoggableSummationCollection* GetOnsetToOnsetStatsCollection() const;
    CLoggableSummation* GetOnsetDelayStats() const;
    CLoggableSummation* GetLoadTimeStats() const;
    CRteEvent* GetOnsetTimeEvent() const { return m_pOnsetTimeEvent; }
    CRteEvent* GetOffsetTimeEvent() const { return m_pOffsetTimeEvent; }
    CRteEvent* GetActionTimeEvent() const { return m_pActionTimeEvent; }
    bool HasVerticalBlankWait() const { return m_pfnWaitForVerticalBlank != nullptr; }

    // Where objects constructed from now on look for the display module
    // (empty: this module's own folder), and a wait that replaces the
    // binding altogether (null: bind by name). For tests and hosts.
    static void SetDisplayModuleFolder(const std::filesystem::path& folder);
    static void SetVerticalBlankWaitOverride(VerticalBlankWait wait);

protected:
    ~CRteRunnableInputObject() override;
    void Shutdown() override;
    void SetSupportsOnsetToOnset(bool value) { m_bSupportsOnsetToOnset = value; }
    void AddOnsetToOnsetObservation(uint32_t time);
    // Arming and disarming of the input masks, as the run does them.
    void ArmInputMasks();
    void DisarmInputMasks();

private:
    void BindVerticalBlankWait();
    void WaitForVerticalBlank();
    void WriteSignal(uint32_t port, uint32_t data);
    void DropEvents();

    CRteEvent* m_pOnsetTimeEvent = nullptr;
    CRteEvent* m_pOffsetTimeEvent = nullptr;
    CRteEvent* m_pActionTimeEvent = nullptr;
    bool m_bSupportsOnsetToOnset = false;
    std::string m_strDEVICE;
    std::string m_strRESP;
    std::string m_strCRESP;
    int32_t m_nRT = 0;
    int32_t m_nRTTime = 0;
    int32_t m_nACC = 0;
    int32_t m_nTimingMode = qzTimingModeEvent;
    int32_t m_nPreRelease = 0;
    int32_t m_nOnsetSync = 1;
    int32_t m_nOffsetSync = 0;
    int32_t m_nOnsetDelay = 0;
    int32_t m_nOffsetDelay = 0;
    int32_t m_nDurationError = 0;
    uint32_t m_nCustomOnsetTime = 0;
    uint32_t m_nCustomOffsetTime = 0;
    int64_t m_nLoadTimeMicro = qzDurationErrorIndeterminate;
    int32_t m_nOnsetToOnsetTime = 0;
    uint32_t m_nOnsetSignalPort = 0;
    uint32_t m_nOnsetSignalData = 0;
    bool m_bOnsetSignalEnabled = false;
    uint32_t m_nOffsetSignalPort = 0;
    uint32_t m_nOffsetSignalData = 0;
    bool m_bOffsetSignalEnabled = false;
    int32_t m_nRTAdjustment = 0;
    CRtePtr<CInputMaskManager> m_pInputMaskManager;
    VerticalBlankWait m_pfnWaitForVerticalBlank = nullptr;
    std::shared_ptr<void> m_displayModule;
    CRtePtr<CLoggableSummationCollection> m_pOnsetToOnsetStats;
    CRtePtr<CLoggableSummation> m_pOnsetDelayStats;
    CRtePtr<CLoggableSummation> m_pLoadTimeStats;
    int32_t m_nOnsetToOnsetKey = -1;
    bool m_bOnsetTimeEligibleForStats = false;
    bool m_bAbsorbingPreRelease = false;
    uint64_t m_nTargetOnsetTimeMicro = 0;
    uint64_t m_nOnsetTimeMicro = 0;
};
