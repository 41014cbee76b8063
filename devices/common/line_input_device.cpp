/*
 * Implements the open and polling steps shared by bit-line devices. OpenWithSettings stores the
 * settings, sets up emulation and calls Open. A subclass's open connects through ConnectPortDriver
 * and falls back to OpenFailureResult on failure. Each poll passes the port value to ReportLines,
 * which debounces the masked bits and queues one raw record per accepted change. The last raw
 * value and the debouncer's last masked value are kept, so records converted from response text
 * carry the same extra values as polled ones.
 */
#include "devices/common/line_input_device.h"

#include "common/integer.h"
#include "common/rte_ptr.h"
#include "core/runtime/port_driver_accessors.h"
#include "devices/common/device_open.h"
#include "devices/common/device_strings.h"
#include "devices/common/line_names.h"

namespace devices
{

void CLineInputDevice::OpenWithSettings(const LineSettings& settings)
{
    m_bInvert = settings.invert;
    m_nMask = settings.mask;
    m_nDebounce = settings.debounce;
    // Emulation is set before Open, so the open can already see the device it posts into.
    SetCollectionMode(settings.collectionMode);
    if (!settings.emulateDeviceName.empty())
        SetEmulatedDeviceByName(*this, settings.emulateDeviceName);
    if (Open() != 0)
        throw OpenFailedError(*this, GetLastErrorNumber());
}

uint32_t CLineInputDevice::OpenFailureResult() const
{
    CRtePtr<CInputDevice> emulated;
    emulated.Attach(GetEmulatedDevice());
    // Only whether an emulated device exists matters here.
    return emulated ? 0 : 1;
}

void CLineInputDevice::RecordOpenError(const CRteException& error)
{
    SetLastErrorNumber(static_cast<int32_t>(error.ErrNum()));
    SetLastErrorMessage(error.ErrMsg());
    CloseDevice();
}

CPortClientDriverBase* CLineInputDevice::ConnectPortDriver()
{
    // The last error is cleared first, so any failure after this point is the only one recorded.
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    CloseDevice();
    CPortClientDriverBase* driver = qzxGetPortClientDriver();
    if (driver == nullptr)
    {
        RecordOpenError(DeviceError(kInternalErrorRecorded));
        return nullptr;
    }
    try
    {
        driver->Open();
        return driver;
    }
    catch (const CRteException& e)
    {
        RecordOpenError(e);
    }
    catch (const CInteger::CIntegerException& e)
    {
        // Integer exceptions become the device's last error, keeping their own number, text and
        // fatality.
        RecordOpenError(CRteException(e.GetNumber(), e.GetText(), e.IsFatal()));
    }
    return nullptr;
}

void CLineInputDevice::ReportLines(uint32_t raw, int lineCount)
{
    const uint32_t masked = Masked(raw);
    m_debouncer.Update(
        masked, lineCount, m_nDebounce, [this] { return Now(); },
        [&](int line, bool press, uint32_t time)
        {
            // A change that the collection mode does not handle produces no record.
            if (press ? !HandlePresses() : !HandleReleases())
                return;
            auto* record = new CRawInputData();
            record->SetTime(time);
            record->SetData(static_cast<uint8_t>(m_lineChar(line)));
            record->SetState(press ? 1 : 0);
            record->SetExtra1(raw);
            record->SetExtra2(masked);
            record->SetDeviceSequence(IncrementDeviceSequence());
            GetRawInputDataQueue().AddItem(record);
            // Drops the reference taken by new; the record lives on only through what the queue
            // holds.
            CReferencedObject::DropReference(record);
        });
    // Stored after the update, so responses converted from text carry the raw value of the latest
    // poll.
    m_nLastRaw = raw;
}

bool CLineInputDevice::IsLineResponse(std::string_view text) const
{
    return ParseLineName(text, m_knownLine).has_value();
}

CRawInputData* CLineInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    const auto line = ParseLineName(text, m_knownLine);
    if (!line)
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(static_cast<uint8_t>(line->name));
    record->SetState(line->press ? 1 : 0);
    record->SetExtra1(m_nLastRaw);
    record->SetExtra2(m_debouncer.LastMasked());
    return record;
}

std::string CLineInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    if (record == nullptr)
        return {};
    // Only the low 16 bits are kept and only ASCII values are accepted, so the cast to char cannot
    // wrap. For example, 0x10033 masks to 0x33, which is '3'.
    const uint32_t data = record->GetData() & 0xFFFF;
    if (data > 0x7F || !m_knownLine(static_cast<char>(data)))
        return {};
    return LineResponse(static_cast<char>(data), record->GetState() != 0);
}

} // namespace devices
