// StickKit's numbered message texts (the common device messages stand
// behind them).
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_strings.h"

namespace stickkit
{

enum Message : int32_t
{
    kAcquireFailed = 906, // code
    kNoJoystick = 6005,   // index, count
    kAbstractObject = 10069,
};

std::span<const devices::DeviceString> Strings();

template <class... A> CRteException Error(int32_t id, const A&... args)
{
    return devices::DeviceError(Strings(), id, args...);
}

} // namespace stickkit
