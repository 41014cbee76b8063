// Steps of a script's Open that the input device modules share: the device
// that an emulating device posts its responses into, the open failure as
// the script sees it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/rte_exception.h"
#include "core/runtime/input_device.h"

namespace devices
{

// An empty name ends emulation; otherwise the object of that name must be
// an open input device (10052 when it is not), which then receives this
// device's responses.
void SetEmulatedDeviceByName(CInputDevice& device, std::string_view name);

// 10051 with the device's name, the number and its last error message.
CRteException OpenFailedError(const CRteObject& device, int32_t number);

} // namespace devices
