// The classes through which the input framework makes the Clickpad's masks,
// responses, history and allowable-response sets.
#pragma once

#include <cstdint>
#include <string_view>

#include "devices/common/device_responses.h"

class CClickpadResponseData : public devices::TypedResponseData<CClickpadResponseData>
{
public:
    // The key as the box reported it, before the configuration's mapping;
    // 0 for a response without a record (one a script made).
    int32_t GetDataRaw() const { return static_cast<int32_t>(GetExtra1()); }

protected:
    ~CClickpadResponseData() override = default;
};

class CClickpadAllowableResponseManager : public CAllowableResponseManager
{
public:
    bool IsResponseValid(std::string_view text) override;

protected:
    ~CClickpadAllowableResponseManager() override = default;
};

class CClickpadInputMask
    : public devices::TypedInputMask<CClickpadResponseData, CClickpadAllowableResponseManager>
{
protected:
    ~CClickpadInputMask() override = default;
};

class CClickpadInputHistoryManager : public devices::TypedHistoryManager<CClickpadResponseData>
{
protected:
    ~CClickpadInputHistoryManager() override = default;
};
