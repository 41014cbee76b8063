// ComLineKit's numbered texts (the messages every device module carries
// stand behind them).
#pragma once

#include <span>

#include "devices/common/device_strings.h"

namespace comlinekit
{

std::span<const devices::DeviceString> ComLineStrings();

template <class... A> [[noreturn]] void ThrowComLineError(int32_t number, const A&... args)
{
    throw devices::DeviceError(ComLineStrings(), number, args...);
}

} // namespace comlinekit
