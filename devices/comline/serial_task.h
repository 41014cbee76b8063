// ComLineKit's task: writes to the serial line when its event fires.
#pragma once

#include <string>

#include "core/runtime/task.h"

class CSerialDeviceTask : public CTask
{
public:
    std::string GetTypeName() const override { return "SerialDeviceTask"; }
    // "WriteString", "WriteBytes", "WriteByte", "WriteInteger" or
    // "WriteLong" (any letter case) with the task's parameter; any other
    // action raises 17002. Nothing without a serial device.
    void Perform(CEventData* data) override;

protected:
    ~CSerialDeviceTask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override;
};
