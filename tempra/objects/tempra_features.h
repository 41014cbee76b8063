// The box's small features, each a script object of the device: the
// digital input and output lines, the five lamps and the pulse generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quill/qzvm.h"
#include "tempra/objects/tempra_category.h"

class CTempraDigitalIn : public CTempraCategory
{
public:
    using CTempraCategory::CTempraCategory;
    std::string GetTypeName() const override { return "TempraDigitalIn"; }
    int32_t ReadByte();
    int32_t ReadInteger();
    bool ReadBit(int32_t bit);

protected:
    ~CTempraDigitalIn() override = default;
};

class CTempraDigitalOut : public CTempraCategory
{
public:
    using CTempraCategory::CTempraCategory;
    std::string GetTypeName() const override { return "TempraDigitalOut"; }
    double GetPulseGeneratorRate();
    void SetPulseGeneratorRate(double rate);
    int32_t GetValueAtFinish();
    void SetValueAtFinish(int32_t value);
    void WriteByte(int32_t value);
    void WriteInteger(int32_t value);
    void ToggleBit(int32_t bit);
    void SetBit(int32_t bit);
    void ResetBit(int32_t bit);
    int32_t Read();
    // The realtime clock's microseconds at the last write (0 before any).
    uint64_t GetLastWriteTime() const { return m_nLastWrite; }
    // ValueAtFinish without the checks, for the device's finish.
    int32_t ValueAtFinish() const { return m_nValueAtFinish; }

protected:
    ~CTempraDigitalOut() override = default;

private:
    // The driver, or null when the box is closed in it (the write does
    // nothing then); stamps the write time.
    CTempraClientDriverBase* BeginWrite();

    int32_t m_nValueAtFinish = 0;
    uint64_t m_nLastWrite = 0;
};

class CTempraLED : public CTempraCategory
{
public:
    using CTempraCategory::CTempraCategory;
    std::string GetTypeName() const override { return "TempraLED"; }
    bool GetResetAtFinish();
    void SetResetAtFinish(bool on);
    void SetColorAll(int32_t color);
    // Ten values: five colours, or pairs (lamp, colour); absent ones -1.
    void SetColors(const std::array<int32_t, 10>& values);
    // "0" off, "1" on, "?" unchanged, for lamps 1 to 5 in order.
    void SetStateMask(const std::string& mask);
    void SetStateAll(bool on);
    void SetStates(const std::array<bool, 5>& states);
    // Pairs (lamp, state); a lamp outside 1 to 5 is skipped.
    void SetStatePairs(const std::array<int32_t, 5>& lamps, const std::array<bool, 5>& states);
    // The engine array of TempraLEDInfo records (the call's thread locks it).
    void Configure(qzHTHREAD thread, qzHARRAY array);
    int32_t GetColor(int32_t led);
    bool GetState(int32_t led);
    bool ResetAtFinish() const { return m_bResetAtFinish; }

protected:
    ~CTempraLED() override = default;

private:
    bool m_bResetAtFinish = true;
};

class CTempraPulseGenerator : public CTempraCategory
{
public:
    using CTempraCategory::CTempraCategory;
    std::string GetTypeName() const override { return "TempraPulseGenerator"; }
    double GetPlaybackRate();
    void SetPlaybackRate(double rate);
    bool GetIdleValue();
    void SetIdleValue(bool high);
    void Play();
    // The task's play: a given rate (checked as the setter does) and a given
    // idle value, then the generator starts.
    void PlayWith(const double* rate, const bool* idleHigh);
    void Stop();
    bool IsPlaying();

protected:
    ~CTempraPulseGenerator() override = default;
};

namespace temprakit
{
// Red and blue change places between a script colour and the box's; -1
// (leave the colour) stays -1.
int32_t SwapRedBlue(int32_t color);
} // namespace temprakit
