/*
 * Maps a fired task's action name to one write on its serial device, first turning the event's
 * parameter into text bytes, a binary block or an integer.
 */
#include "devices/comline/serial_task.h"

#include <vector>

#include "common/rte_ptr.h"
#include "devices/comline/comline_strings.h"
#include "devices/comline/serial_device.h"
#include "devices/common/ansi_text.h"
#include "devices/common/write_actions.h"
#include "platform/text/utf.h"

const EVENT_PARAMETER_MAP* CSerialDeviceTask::GetParameterMap() const
{
    return devices::WriteActionMap();
}

void CSerialDeviceTask::Perform(CEventData* data)
{
    CRtePtr<CRteObject> held;
    // The device is held for the whole call, so it outlives the write.
    held.Attach(GetDevice());
    auto* device = dynamic_cast<CSerialDevice*>(held.Get());
    if (device == nullptr)
        return;
    // Matching ignores letter case, so "writebyte" selects WriteByte.
    const std::string action = GetAction();
    using tessaly::EqualsIgnoreCase;
    if (EqualsIgnoreCase(action, "WriteString"))
    {
        const std::string text = GetParameterString(data);
        // The text goes out as single-byte characters, at its full converted length.
        const std::vector<uint8_t> bytes = devices::TextToAnsiBytes(text, devices::TextCharCount(text));
        device->WriteString(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    }
    else if (EqualsIgnoreCase(action, "WriteBytes"))
    {
        const std::vector<uint8_t> bytes = GetParameterBinary(data);
        // An empty parameter passes a length of 0, which WriteBytes treats as nothing to send.
        device->WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    else if (EqualsIgnoreCase(action, "WriteByte"))
        device->WriteByte(GetParameterInteger(data));
    else if (EqualsIgnoreCase(action, "WriteInteger"))
        device->WriteInteger(GetParameterInteger(data));
    else if (EqualsIgnoreCase(action, "WriteLong"))
        device->WriteLong(GetParameterInteger(data));
    else
        comlinekit::ThrowComLineError(17002);
}
