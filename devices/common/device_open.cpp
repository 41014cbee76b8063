#include "devices/common/device_open.h"

#include "common/rte_ptr.h"
#include "devices/common/device_strings.h"

namespace devices
{

void SetEmulatedDeviceByName(CInputDevice& device, std::string_view name)
{
    if (name.empty())
    {
        device.SetEmulateDevice(nullptr);
        return;
    }
    CRtePtr<CRteObject> object;
    object.Attach(CRteObject::GetRteObject(name));
    auto* target = dynamic_cast<CInputDevice*>(object.Get());
    if (target == nullptr || target->GetState() != CDevice::StateOpen)
        throw DeviceError(kEmulationInvalid);
    device.SetEmulateDevice(target);
}

CRteException OpenFailedError(const CRteObject& device, int32_t number)
{
    return DeviceError(kOpenFailed, device.GetName(), static_cast<uint32_t>(number),
                       device.GetLastErrorMessage());
}

} // namespace devices
