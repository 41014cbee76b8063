/*
 * Turns the two shared Open failures into script errors: an emulation target that
 * EmulateDeviceNamed rejects, and a failed open reported with the device's recorded error.
 */
#include "devices/common/device_open.h"

#include "core/runtime/emulated_device.h"
#include "devices/common/device_strings.h"

namespace devices
{

void SetEmulatedDeviceByName(CInputDevice& device, std::string_view name)
{
    if (!EmulateDeviceNamed(device, name))
        throw DeviceError(kEmulationInvalid);
}

CRteException OpenFailedError(const CRteObject& device, int32_t number)
{
    return DeviceError(kOpenFailed, device.GetName(), static_cast<uint32_t>(number),
                       device.GetLastErrorMessage());
}

} // namespace devices
