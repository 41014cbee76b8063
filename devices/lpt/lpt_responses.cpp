/*
 * Gives the parallel port's task its parameter map and its action dispatch, and widens the
 * allowable response check to the port's line names. A task reads its integer parameter, takes a
 * reference on its device, checks that the device is a parallel port, then calls the data-line
 * method whose name matches the action in any letter case.
 */
#include "devices/lpt/lpt_responses.h"

#include "common/rte_ptr.h"
#include "devices/lpt/lptkit_strings.h"
#include "devices/lpt/parallel_port_device.h"
#include "platform/text/utf.h"

namespace
{

const char* const kNumberTypes[] = {"Byte", "Long", "Integer"};
const EVENT_PARAMETER kWriteByte{"WriteByte", 3, kNumberTypes};
const EVENT_PARAMETER kToggleBit{"ToggleBit", 3, kNumberTypes};
const EVENT_PARAMETER kSetBit{"SetBit", 3, kNumberTypes};
const EVENT_PARAMETER kResetBit{"ResetBit", 3, kNumberTypes};
// All four actions share the same three number types for their parameter; nullptr ends the list.
const EVENT_PARAMETER* const kActions[] = {&kWriteByte, &kToggleBit, &kSetBit, &kResetBit, nullptr};
const EVENT_PARAMETER_MAP kMap{&CTask::GetThisParameterMap, kActions};

} // namespace

const EVENT_PARAMETER_MAP* CParallelPortTask::GetParameterMap() const
{
    return &kMap;
}

void CParallelPortTask::Perform(CEventData* data)
{
    const int32_t value = GetParameterInteger(data);
    // Attach adopts the pointer GetDevice returns, so held releases it when Perform leaves,
    // whether it returns or throws.
    CRtePtr<CRteObject> held;
    held.Attach(GetDevice());
    auto* device = dynamic_cast<CParallelPortInputDevice*>(held.Get());
    // A task bound to any other kind of device, or to none, does nothing and raises nothing.
    if (device == nullptr)
        return;
    const std::string action = GetAction();
    using tessaly::EqualsIgnoreCase;
    // The parameter is read before the action is checked, so an unknown action still raises 16004
    // only after the value was fetched.
    if (EqualsIgnoreCase(action, "WriteByte"))
        device->WriteByte(value);
    else if (EqualsIgnoreCase(action, "ToggleBit"))
        device->ToggleBit(value);
    else if (EqualsIgnoreCase(action, "SetBit"))
        device->SetBit(value);
    else if (EqualsIgnoreCase(action, "ResetBit"))
        device->ResetBit(value);
    else
        throw lptkit::Error(lptkit::kInvalidAction);
}

bool CParallelPortAllowableResponseManager::IsResponseValid(std::string_view text)
{
    // A response passes if the base manager accepts it or it is a line name such as "3" or "B", or
    // the release form of one.
    return CAllowableResponseManager::IsResponseValid(text) || CParallelPortInputDevice::IsResponseName(text);
}
