// The objects a slide slider keeps besides its buttons: its tick marks
// (each with the button that shows its label) in a collection kept sorted
// by value, the responses it recorded, and the accuracy ranges that score
// the last of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "display/controls/slide_button.h"

class CDevice;

class CSlideSliderTick : public CRteObject
{
public:
    enum Type : int32_t
    {
        Major = 0,
        Minor = 1
    };
    // Keeps the label only when it is a slide button.
    CSlideSliderTick(double value, std::string_view text, int32_t type, CRteObject* label);
    std::string GetTypeName() const override { return "SlideSliderTick"; }
    double GetValueDouble() const { return m_dValue; }
    std::string GetValue() const { return m_strValue; }
    int32_t GetType() const { return m_nType; }
    // "Major" or "Minor".
    std::string GetTickType() const;
    // The label button's visibility; false without one.
    bool GetVisible() const;
    // With a reference added, or null.
    CSlideButton* GetSlideButton() const;
    CSlideButton* PeekSlideButton() const { return m_pLabel.Get(); }
    void DropSlideButton() { m_pLabel = nullptr; }

protected:
    ~CSlideSliderTick() override = default;
    void Shutdown() override;

private:
    double m_dValue;
    std::string m_strValue;
    int32_t m_nType;
    CRtePtr<CSlideButton> m_pLabel;
};

// Ticks only.
class CSlideSliderTickCollection : public CRteCollection
{
public:
    CSlideSliderTickCollection() = default;
    std::string GetTypeName() const override { return "SlideSliderTickCollection"; }

protected:
    ~CSlideSliderTickCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

// A slider's ticks in ascending value; a tick leaving it lets go of its
// label button.
class CSlideSliderTickManager : public CSlideSliderTickCollection
{
public:
    // Before the first tick of a greater value; equal values keep the order
    // they came in.
    void AddSorted(CSlideSliderTick* tick);

protected:
    ~CSlideSliderTickManager() override = default;
    void OnRemoving(CRteObject* item) override;
};

// One recorded value of a slider.
class CSlideSliderResponse : public CRteObject
{
public:
    // Keeps the device only when it is one.
    CSlideSliderResponse(double value, std::string_view text, int32_t rt, int32_t rtTime, CRteObject* device);
    std::string GetTypeName() const override { return "SlideSliderResponse"; }
    double GetValueDouble() const { return m_dValue; }
    std::string GetValue() const { return m_strValue; }
    int32_t GetRT() const { return m_nRT; }
    int32_t GetRTTime() const { return m_nRTTime; }
    // With a reference added, or null.
    CDevice* GetDevice() const;

protected:
    ~CSlideSliderResponse() override = default;
    void Shutdown() override;

private:
    int32_t m_nRT;
    int32_t m_nRTTime;
    double m_dValue;
    std::string m_strValue;
    CRtePtr<CDevice> m_pDevice;
};

class CSlideSliderResponseCollection : public CRteCollection
{
public:
    std::string GetTypeName() const override { return "SlideSliderResponseCollection"; }
    // The last response with a reference, or null.
    CSlideSliderResponse* GetLast();

protected:
    ~CSlideSliderResponseCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

// A range of values scored as correct, both bounds included.
class CSlideSliderAccuracyRange : public CRteObject
{
public:
    std::string GetTypeName() const override { return "SlideSliderAccuracyRange"; }
    double GetMin() const { return m_dMin; }
    double GetMax() const { return m_dMax; }
    void SetMin(double value) { m_dMin = value; }
    void SetMax(double value) { m_dMax = value; }

protected:
    ~CSlideSliderAccuracyRange() override = default;

private:
    double m_dMin = 0;
    double m_dMax = 0;
};

class CSlideSliderAccuracyRangeCollection : public CRteCollection
{
public:
    std::string GetTypeName() const override { return "SlideSliderAccuracyRangeCollection"; }
    // 1 when the first range that holds the value exists, else 0.
    int32_t Score(double value);
    // Every range replaced by one from min to max.
    void ReplaceAll(double min, double max);

protected:
    ~CSlideSliderAccuracyRangeCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};
