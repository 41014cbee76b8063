// ClickpadKit's numbered texts (the messages every device module carries
// stand behind them).
#pragma once

#include <span>
#include <string>

#include "devices/common/device_strings.h"

namespace clickpad
{

std::span<const devices::DeviceString> ClickpadStrings();

template <class... A> [[noreturn]] void ThrowClickpadError(int32_t number, const A&... args)
{
    throw devices::DeviceError(ClickpadStrings(), number, args...);
}

template <class... A> std::string ClickpadText(int32_t number, const A&... args)
{
    return tessaly::Format(devices::DeviceText(ClickpadStrings(), number), args...);
}

} // namespace clickpad
