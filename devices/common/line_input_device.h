// The base of the input devices that poll a port whose lines are bits: the
// value read is inverted and masked, every line is debounced on its own, and
// each accepted change becomes one raw record named by the line's character
// (a press "c", a release "{-c}"), carrying the raw and the masked value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_exception.h"
#include "core/runtime/input_device.h"
#include "devices/common/bit_debouncer.h"

class CPortClientDriverBase;

namespace devices
{

// What a script's Open record gives every line device.
struct LineSettings
{
    bool invert = false;
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t debounce = 0;
    int32_t collectionMode = 1;
    std::string emulateDeviceName;
};

class CLineInputDevice : public CInputDevice
{
public:
    // The character that names a line (bit), and the test of a name.
    using LineCharFn = char (*)(int line);
    using KnownLineFn = bool (*)(char c);

    CLineInputDevice(LineCharFn lineChar, KnownLineFn knownLine)
        : m_lineChar(lineChar), m_knownLine(knownLine)
    {
    }

    // A record for a line's press or release text; null for other texts.
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    // The line's press or release text; empty for anything else.
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;
    bool IsLineResponse(std::string_view text) const;

    bool GetInvert() const { return m_bInvert; }
    void SetInvert(bool invert) { m_bInvert = invert; }
    uint32_t GetMask() const { return m_nMask; }
    void SetMask(uint32_t mask) { m_nMask = mask; }
    uint32_t GetDebounce() const { return m_nDebounce; }
    void SetDebounce(uint32_t ms) { m_nDebounce = ms; }

    // Stores the settings, makes the named device (when given) the one
    // this device posts into (10052 unless it is an open input device) and
    // opens; a failed open raises 10051 with the device's last error.
    void OpenWithSettings(const LineSettings& settings);

protected:
    ~CLineInputDevice() override = default;
    // The first steps of OpenDevice: the last error cleared, the device
    // closed, the module's port driver connected. Null when that fails (the
    // error recorded, the device closed again).
    CPortClientDriverBase* ConnectPortDriver();
    // Records the error as the device's last error and closes the device.
    void RecordOpenError(const CRteException& error);
    // What a failed open returns: 0 for a device that posts into another
    // (it counts as open, without a driver), 1 otherwise.
    uint32_t OpenFailureResult() const;
    uint32_t Masked(uint32_t raw) const { return (m_bInvert ? ~raw : raw) & m_nMask; }
    // The accepted state starts as the masked value of this raw value.
    void ResetLines(uint32_t raw) { m_debouncer.Reset(Masked(raw)); }
    // One poll's raw value over lineCount lines: the accepted changes that
    // the collection mode takes go into the raw input queue.
    void ReportLines(uint32_t raw, int lineCount);

private:
    LineCharFn m_lineChar;
    KnownLineFn m_knownLine;
    bool m_bInvert = false;
    uint32_t m_nMask = 0xFFFFFFFFu;
    uint32_t m_nDebounce = 0;
    BitDebouncer m_debouncer;
    uint32_t m_nLastRaw = 0;
};

} // namespace devices
