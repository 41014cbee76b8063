// LptKit's task (writes the data lines when an event fires) and the
// response-side classes the input framework asks the parallel port for.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/task.h"
#include "devices/common/device_responses.h"

class CParallelPortTask : public CTask
{
public:
    std::string GetTypeName() const override { return "ParallelPortTask"; }
    // "WriteByte", "ToggleBit", "SetBit" or "ResetBit" (any letter case)
    // with the task's parameter; another action raises 16004. Nothing
    // without a parallel port device.
    void Perform(CEventData* data) override;

protected:
    ~CParallelPortTask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override;
};

class CParallelPortAllowableResponseManager : public CAllowableResponseManager
{
protected:
    ~CParallelPortAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
};

class CParallelPortResponseData : public devices::TypedResponseData<CParallelPortResponseData>
{
public:
    std::string GetTypeName() const override { return "ParallelPortResponseData"; }

protected:
    ~CParallelPortResponseData() override = default;
};

class CParallelPortInputHistoryManager : public devices::TypedHistoryManager<CParallelPortResponseData>
{
protected:
    ~CParallelPortInputHistoryManager() override = default;
};

class CParallelPortInputMask
    : public devices::TypedInputMask<CParallelPortResponseData, CParallelPortAllowableResponseManager>
{
protected:
    ~CParallelPortInputMask() override = default;
};
