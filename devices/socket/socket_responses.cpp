#include "devices/socket/socket_responses.h"

#include "common/rte_ptr.h"
#include "devices/common/ansi_text.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/wirekit_strings.h"
#include "platform/text/utf.h"

namespace
{

const char* const kNumberTypes[] = {"Byte", "Long", "Integer"};
const char* const kBytesTypes[] = {"String (Hexadecimal)", "Byte Array"};
const char* const kStringTypes[] = {"String"};

const EVENT_PARAMETER kWriteByte{"WriteByte", 3, kNumberTypes};
const EVENT_PARAMETER kWriteBytes{"WriteBytes", 2, kBytesTypes};
const EVENT_PARAMETER kWriteInteger{"WriteInteger", 3, kNumberTypes};
const EVENT_PARAMETER kWriteLong{"WriteLong", 3, kNumberTypes};
const EVENT_PARAMETER kWriteString{"WriteString", 1, kStringTypes};
const EVENT_PARAMETER* const kActions[] = {&kWriteByte, &kWriteBytes,  &kWriteInteger,
                                           &kWriteLong, &kWriteString, nullptr};
const EVENT_PARAMETER_MAP kMap{&CTask::GetThisParameterMap, kActions};

} // namespace

const EVENT_PARAMETER_MAP* CSocketTask::GetParameterMap() const
{
    return &kMap;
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
    return devices::TextCharCount(text) == 1;
}
