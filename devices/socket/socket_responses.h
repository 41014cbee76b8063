// WireKit's task (writes to the socket when an event fires) and the
// response-side classes the input framework asks the socket device for.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/task.h"
#include "devices/common/device_responses.h"

class CSocketTask : public CTask
{
public:
    std::string GetTypeName() const override { return "SocketTask"; }
    // "WriteString", "WriteBytes", "WriteByte", "WriteInteger" or
    // "WriteLong" (any letter case) with the task's parameter; any other
    // action raises 21006. Nothing without a socket device.
    void Perform(CEventData* data) override;

protected:
    ~CSocketTask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override;
};

// Responses are one character each: a single character is a valid name,
// besides the categories.
class CSocketAllowableResponseManager : public CAllowableResponseManager
{
protected:
    ~CSocketAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
};

class CSocketResponseData : public devices::TypedResponseData<CSocketResponseData>
{
protected:
    ~CSocketResponseData() override = default;
};

class CSocketHistoryManager : public devices::TypedHistoryManager<CSocketResponseData>
{
protected:
    ~CSocketHistoryManager() override = default;
};

class CSocketInputMask : public devices::TypedInputMask<CSocketResponseData, CSocketAllowableResponseManager>
{
protected:
    ~CSocketInputMask() override = default;
};
