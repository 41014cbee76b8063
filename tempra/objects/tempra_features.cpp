/*
 * Wraps the Tempra client driver's digital in, digital out, LED and pulse generator calls for
 * scripts: each method takes the driver from Check(), calls it, and hands a negative result with
 * its operation name to the ReportResult family. Colours cross to and from the driver with red and
 * blue swapped by SwapRedBlue, and -1 means a lamp keeps its colour. Digital-out writes, the pulse
 * settings and Configure skip a driver that is not open. The LED setters build five-entry colour
 * or state arrays in which -1 or 0xFF leaves a lamp unchanged.
 */
#include "tempra/objects/tempra_features.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"
#include "devices/common/engine_args.h"
#include "tempra/driver/client/client_driver.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace temprakit
{

int32_t SwapRedBlue(int32_t color)
{
    // -1, the keep-its-colour marker, passes through unchanged.
    if (color == -1)
        return -1;
    const uint32_t c = static_cast<uint32_t>(color);
    // Bits 8-15 and 24-31 stay; the low and third bytes change places: 0x00112233 becomes
    // 0x00332211.
    return static_cast<int32_t>((c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu));
}

} // namespace temprakit

// ---------------------------------------------------------------- digital in

int32_t CTempraDigitalIn::ReadByte()
{
    // Only a negative value is an error; a non-negative one is reported as success and returned as
    // the byte read.
    const int32_t r = Check().ReadDigitalInByte();
    ReportResult(r < 0 ? r : 0, "DigitalIn.ReadByte");
    return r;
}

int32_t CTempraDigitalIn::ReadInteger()
{
    const int32_t r = Check().ReadDigitalInInteger();
    ReportResult(r < 0 ? r : 0, "DigitalIn.ReadInteger");
    return r;
}

bool CTempraDigitalIn::ReadBit(int32_t bit)
{
    // The bit number wraps modulo 32: 33 reads bit 1, and -1 reads bit 31.
    const int32_t r = Check().ReadDigitalInBit(static_cast<uint32_t>(bit) % 32);
    ReportResult(r < 0 ? r : 0, "DigitalIn.ReadBit");
    return r > 0;
}

// ---------------------------------------------------------------- digital out

namespace
{

// The pulse generator's rate, read and set for both objects that offer it.
double ReadPulseRate(CTempraClientDriverBase& driver, const char* operation)
{
    // The rate stays 0 when the driver call fails.
    double rate = 0;
    const int32_t r = driver.GetPulseGeneratorRate(rate);
    if (r < 0)
        ReportResult(r, operation);
    return rate;
}

void WritePulseRate(CTempraClientDriverBase& driver, double rate, const char* operation)
{
    // On a closed driver the rate is dropped without a report.
    if (!driver.IsOpen())
        return;
    const int32_t r = driver.SetPulseGeneratorRate(rate);
    if (r < 0)
        ReportResultWithDouble(r, operation, rate);
}

} // namespace

double CTempraDigitalOut::GetPulseGeneratorRate()
{
    return ReadPulseRate(Check(), "DigitalOut.PulseGeneratorRate");
}

void CTempraDigitalOut::SetPulseGeneratorRate(double rate)
{
    WritePulseRate(Check(), rate, "DigitalOut.PulseGeneratorRate");
}

int32_t CTempraDigitalOut::GetValueAtFinish()
{
    Check();
    return m_nValueAtFinish;
}

void CTempraDigitalOut::SetValueAtFinish(int32_t value)
{
    Check();
    m_nValueAtFinish = value;
}

CTempraClientDriverBase* CTempraDigitalOut::BeginWrite()
{
    CTempraClientDriverBase& driver = Check();
    // A closed driver gives null, so each write method skips it without a report; an open one gets
    // m_nLastWrite stamped first.
    if (!driver.IsOpen())
        return nullptr;
    // Without a run clock the lines are still written, only not stamped.
    if (CClock* clock = qzxGetRealtimeClock())
        m_nLastWrite = clock->GetTimeMicrosec();
    return &driver;
}

void CTempraDigitalOut::WriteByte(int32_t value)
{
    // Only the low 8 bits are sent and reported: 0x1FF is written as 0xFF.
    if (CTempraClientDriverBase* driver = BeginWrite())
        ReportResultWithInteger(driver->WriteDigitalOutByte(static_cast<uint8_t>(value)),
                                "DigitalOut.WriteByte", value & 0xFF);
}

void CTempraDigitalOut::WriteInteger(int32_t value)
{
    if (CTempraClientDriverBase* driver = BeginWrite())
        ReportResultWithInteger(driver->WriteDigitalOutInteger(static_cast<uint16_t>(value)),
                                "DigitalOut.WriteInteger", value & 0xFFFF);
}

void CTempraDigitalOut::ToggleBit(int32_t bit)
{
    if (CTempraClientDriverBase* driver = BeginWrite())
        ReportResultWithInteger(driver->ToggleDigitalOutBit(static_cast<uint16_t>(bit)),
                                "DigitalOut.ToggleBit", bit);
}

void CTempraDigitalOut::SetBit(int32_t bit)
{
    if (CTempraClientDriverBase* driver = BeginWrite())
        ReportResultWithInteger(driver->SetDigitalOutBit(static_cast<uint16_t>(bit)), "DigitalOut.SetBit",
                                bit);
}

void CTempraDigitalOut::ResetBit(int32_t bit)
{
    if (CTempraClientDriverBase* driver = BeginWrite())
        ReportResultWithInteger(driver->ResetDigitalOutBit(static_cast<uint16_t>(bit)), "DigitalOut.ResetBit",
                                bit);
}

int32_t CTempraDigitalOut::Read()
{
    const int32_t r = Check().ReadDigitalOut();
    ReportResult(r < 0 ? r : 0, "DigitalOut.Read");
    return r;
}

// ---------------------------------------------------------------- lamps

bool CTempraLED::GetResetAtFinish()
{
    Check();
    return m_bResetAtFinish;
}

void CTempraLED::SetResetAtFinish(bool on)
{
    Check();
    m_bResetAtFinish = on;
}

void CTempraLED::SetColorAll(int32_t color)
{
    CTempraClientDriverBase& driver = Check();
    // One colour for all five lamps, converted once.
    const int32_t box = SwapRedBlue(color);
    const int32_t colors[5] = {box, box, box, box, box};
    ReportResultWithInteger(driver.SetLEDColors(colors), "LED.SetColor(LONG)", color);
}

void CTempraLED::SetColors(const std::array<int32_t, 10>& v)
{
    CTempraClientDriverBase& driver = Check();
    int32_t colors[5] = {-1, -1, -1, -1, -1};
    bool five = true;
    // Five-colour form: v[0..4] all set and v[5..9] all -1; anything else is read as (lamp,
    // colour) pairs.
    for (int i = 0; i < 10; ++i)
        five = five && (i < 5 ? v[i] != -1 : v[i] == -1);
    if (five)
    {
        for (int i = 0; i < 5; ++i)
            colors[i] = SwapRedBlue(v[i]);
    }
    else
    {
        // Example: {2, 0xFF, -1, ...} gives lamp 2 the colour 0xFF0000 and leaves the others at
        // -1.
        for (int i = 0; i < 10; i += 2)
        {
            const int32_t lamp = v[i];
            if (lamp == -1)
                continue;
            if (lamp < 1 || lamp > 5)
                ReportResultWithInteger(-33, "LED.SetColor(LONG, ...)", lamp);
            colors[lamp - 1] = SwapRedBlue(v[i + 1]);
        }
    }
    ReportResult(driver.SetLEDColors(colors), "LED.SetColor(LONG, ...)");
}

void CTempraLED::SetStateMask(const std::string& mask)
{
    CTempraClientDriverBase& driver = Check();
    // 0xFF leaves a lamp as it is; positions past the mask's end keep it.
    uint8_t states[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (size_t i = 0; i < mask.size(); ++i)
    {
        const char c = mask[i];
        // A mask longer than five, or a character other than '0', '1' or '?', is reported with
        // -33.
        if (i >= 5 || (c != '0' && c != '1' && c != '?'))
            ReportResultWithValue(-33, "LED.SetState(LPCTSTR)", mask);
        states[i] = c == '0' ? 0 : c == '1' ? 1 : 0xFF;
    }
    ReportResultWithValue(driver.SetLEDStates(states), "LED.SetState(LPCTSTR)", mask);
}

void CTempraLED::SetStateAll(bool on)
{
    CTempraClientDriverBase& driver = Check();
    const uint8_t s = on ? 1 : 0;
    const uint8_t states[5] = {s, s, s, s, s};
    ReportResultWithBool(driver.SetLEDStates(states), "LED.SetState(bool)", on);
}

void CTempraLED::SetStates(const std::array<bool, 5>& on)
{
    CTempraClientDriverBase& driver = Check();
    uint8_t states[5];
    for (int i = 0; i < 5; ++i)
        states[i] = on[i] ? 1 : 0;
    ReportResult(driver.SetLEDStates(states), "LED.SetState(bool, ...)");
}

void CTempraLED::SetStatePairs(const std::array<int32_t, 5>& lamps, const std::array<bool, 5>& on)
{
    CTempraClientDriverBase& driver = Check();
    // Only lamps 1 to 5 are taken; any other number is skipped without a report, and unlisted
    // lamps keep their state.
    uint8_t states[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 5; ++i)
        if (lamps[i] >= 1 && lamps[i] <= 5)
            states[lamps[i] - 1] = on[i] ? 1 : 0;
    ReportResult(driver.SetLEDStates(states), "LED.SetState(Long, ...)");
}

void CTempraLED::Configure(qzHTHREAD thread, qzHARRAY array)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    struct LedInfo
    {
        int32_t Color;
        int32_t State;
    };
    std::string mask;
    std::array<int32_t, 10> pairs;
    pairs.fill(-1);
    size_t k = 0;
    {
        // The records are read in this scope and released before any driver call.
        devices::RecordArrayArg records(thread, array, sizeof(LedInfo));
        if (!devices::UsableRecordsOrRaise(thread, records))
            return;
        // At most five records are used; record i sets lamp i+1.
        k = std::min<size_t>(records.Count(), 5);
        for (size_t i = 0; i < k; ++i)
        {
            LedInfo info;
            std::memcpy(&info, records.Element(i), sizeof info);
            mask.push_back(info.State != 0 ? '1' : '0');
            pairs[2 * i] = static_cast<int32_t>(i + 1);
            pairs[2 * i + 1] = info.Color;
        }
    }
    // All lamps go off first, so lamps without a record end off, and the mask need only cover the
    // first k.
    SetStateAll(false);
    if (k > 0)
    {
        // Lamps whose colour is -1 keep theirs, as the pair form does.
        for (size_t i = 0; i < k; ++i)
            if (pairs[2 * i + 1] == -1)
                pairs[2 * i] = -1;
        SetColors(pairs);
        SetStateMask(mask);
    }
}

int32_t CTempraLED::GetColor(int32_t led)
{
    const int32_t r = Check().GetLEDColor(static_cast<uint32_t>(led));
    if (r < 0)
        ReportResultWithInteger(r, "LED.GetColor(LONG)", led);
    // Converted back to the script's byte order, as the setters convert on the way in.
    return SwapRedBlue(r);
}

bool CTempraLED::GetState(int32_t led)
{
    const int32_t r = Check().GetLEDState(static_cast<uint32_t>(led));
    if (r < 0)
        ReportResultWithInteger(r, "LED.GetState", led);
    return r > 0;
}

// ---------------------------------------------------------------- pulse generator

double CTempraPulseGenerator::GetPlaybackRate()
{
    return ReadPulseRate(Check(), "PulseGenerator.PlaybackRate");
}

void CTempraPulseGenerator::SetPlaybackRate(double rate)
{
    WritePulseRate(Check(), rate, "PulseGenerator.PlaybackRate");
}

bool CTempraPulseGenerator::GetIdleValue()
{
    const int32_t r = Check().GetPulseGeneratorIdleValue();
    if (r < 0)
        ReportResult(r, "PulseGenerator.IdleValue");
    return r > 0;
}

void CTempraPulseGenerator::SetIdleValue(bool high)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // A closed driver leaves the idle value unset without a report.
    const int32_t r = driver.SetPulseGeneratorIdleValue(high);
    if (r < 0)
        ReportResultWithBool(r, "PulseGenerator.IdleValue", high);
}

void CTempraPulseGenerator::Play()
{
    const int32_t r = Check().PlayPulseGenerator();
    if (r < 0)
        ReportResult(r, "PulseGenerator.Play");
}

void CTempraPulseGenerator::PlayWith(const double* rate, const bool* idleHigh)
{
    const int32_t r = Check().PlayPulseGeneratorWith(rate, idleHigh);
    if (r < 0)
        ReportResult(r, "PulseGenerator.Play");
}

void CTempraPulseGenerator::Stop()
{
    const int32_t r = Check().StopPulseGenerator();
    if (r < 0)
        ReportResult(r, "PulseGenerator.Stop");
}

bool CTempraPulseGenerator::IsPlaying()
{
    const int32_t r = Check().IsPulseGeneratorPlaying();
    if (r < 0)
        ReportResult(r, "PulseGenerator.IsPlaying");
    return r > 0;
}
