// LptKit's numbered message texts (the common device messages stand behind
// them).
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_strings.h"

namespace lptkit
{

enum Message : int32_t
{
    kAddressInvalid = 16000,
    kConfiguredForInput = 16002,
    kBitOutOfRange = 16003, // bit number
    kInvalidAction = 16004,
};

std::span<const devices::DeviceString> Strings();

template <class... A> CRteException Error(int32_t id, const A&... args)
{
    return devices::DeviceError(Strings(), id, args...);
}

} // namespace lptkit
