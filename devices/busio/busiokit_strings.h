// BusIoKit's numbered message texts (the common device messages stand
// behind them).
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_strings.h"

namespace busiokit
{

enum Message : int32_t
{
    kInvalidSize = 16001,
};

std::span<const devices::DeviceString> Strings();

template <class... A> CRteException Error(int32_t id, const A&... args)
{
    return devices::DeviceError(Strings(), id, args...);
}

} // namespace busiokit
