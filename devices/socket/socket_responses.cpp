/*
 * Carries out a socket task's write action on its device and lets single characters count as valid
 * responses. Perform gets the task's device and returns quietly if it is not a CSocketDevice. It
 * then matches the action name in any letter case and passes the event's parameter, read as text,
 * binary or integer, to the matching write.
 */
#include "devices/socket/socket_responses.h"

#include "common/rte_ptr.h"
#include "devices/common/ansi_text.h"
#include "devices/common/write_actions.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/wirekit_strings.h"
#include "platform/text/utf.h"

const EVENT_PARAMETER_MAP* CSocketTask::GetParameterMap() const
{
    return devices::WriteActionMap();
}

void CSocketTask::Perform(CEventData* data)
{
    CRtePtr<CRteObject> held;
    held.Attach(GetDevice());
    auto* device = dynamic_cast<CSocketDevice*>(held.Get());
    if (device == nullptr)
        return;
    const std::string action = GetAction();
    using tessaly::EqualsIgnoreCase;
    if (EqualsIgnoreCase(action, "WriteString"))
    {
        const std::string text = GetParameterString(data);
        // The count is the text's own character count from TextCharCount, so WriteString is asked
        // for the whole text, not a prefix of it.
        device->WriteString(text, static_cast<int32_t>(devices::TextCharCount(text)));
    }
    else if (EqualsIgnoreCase(action, "WriteBytes"))
        device->WriteBytes(GetParameterBinary(data));
    else if (EqualsIgnoreCase(action, "WriteByte"))
        device->WriteByte(GetParameterInteger(data));
    else if (EqualsIgnoreCase(action, "WriteInteger"))
        device->WriteInteger(GetParameterInteger(data));
    else if (EqualsIgnoreCase(action, "WriteLong"))
        device->WriteLong(GetParameterInteger(data));
    else
        throw wirekit::Error(wirekit::kInvalidAction);
}

bool CSocketAllowableResponseManager::IsResponseValid(std::string_view text)
{
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    // This runs only when the base manager has turned the text down. Any text counted as one
    // character is then accepted, so "B" passes and "AB" fails.
    return devices::TextCharCount(text) == 1;
}
