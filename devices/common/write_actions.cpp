/*
 * Builds the parameter map for the byte-stream write actions. Each entry gives an action's name,
 * how many argument types it accepts, and their type names. The map chains to CTask's map through
 * GetThisParameterMap.
 */
#include "devices/common/write_actions.h"

#include "core/runtime/task.h"

namespace devices
{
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
// The null entry ends the list, so a new action goes before it.
const EVENT_PARAMETER* const kActions[] = {&kWriteByte, &kWriteBytes,  &kWriteInteger,
                                           &kWriteLong, &kWriteString, nullptr};
const EVENT_PARAMETER_MAP kMap{&CTask::GetThisParameterMap, kActions};

} // namespace

const EVENT_PARAMETER_MAP* WriteActionMap()
{
    return &kMap;
}

} // namespace devices
