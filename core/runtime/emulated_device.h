// The device that an emulating input device posts its responses into,
// found by the name a script's Open record gives. Every input device's Open
// takes this step; each raises its own module's error when it fails.
#pragma once

#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"

// An empty name ends emulation. Otherwise the object of that name becomes
// the emulated device when it is an open input device; false (and nothing
// changed) when it is not.
inline bool EmulateDeviceNamed(CInputDevice& device, std::string_view name)
{
    if (name.empty())
    {
        device.SetEmulateDevice(nullptr);
        return true;
    }
    CRtePtr<CRteObject> object;
    object.Attach(CRteObject::GetRteObject(name));
    auto* target = dynamic_cast<CInputDevice*>(object.Get());
    if (target == nullptr || target->GetState() != CDevice::StateOpen)
        return false;
    device.SetEmulateDevice(target);
    return true;
}
