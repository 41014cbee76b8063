// The messages every device module carries besides its own, and numbered
// errors made from a module's table with the common one behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/rte_exception.h"
#include "platform/text/format.h"

namespace devices
{

enum CommonMessage : int32_t
{
    kInternalErrorRecorded = 10009, // "Internal Error"
    kMaxCountTooLarge = 10014,
    kInvalidParameter = 10048,
    kOpenFailed = 10051, // device name, number, message
    kEmulationInvalid = 10052,
    kNotOpen = 10053,       // device name, method
    kInternalError = 10110, // an exception no binding expected
};

struct DeviceString
{
    int32_t id;
    const char* text;
};

// The text of the number in the module's table, else in the common table;
// empty when neither has it.
std::string DeviceText(std::span<const DeviceString> own, int32_t id);

// The common table that DeviceText falls back to.
std::span<const DeviceString> CommonStrings();

// The message formatted printf-style with the arguments, as a non-fatal
// error.
template <class... A>
CRteException DeviceError(std::span<const DeviceString> own, int32_t id, const A&... args)
{
    return CRteException(id, tessaly::Format(DeviceText(own, id), args...), false);
}
template <class... A> CRteException DeviceError(int32_t id, const A&... args)
{
    return DeviceError(std::span<const DeviceString>(), id, args...);
}

} // namespace devices
