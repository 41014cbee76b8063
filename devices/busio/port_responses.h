// BusIoKit's response-side classes: the port's masks, responses (with the
// raw and masked port value), history and allowable responses.
#pragma once

#include <string>
#include <string_view>

#include "devices/common/device_responses.h"

class CPortAllowableResponseManager : public CAllowableResponseManager
{
protected:
    ~CPortAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
};

class CPortResponseData : public devices::TypedResponseData<CPortResponseData>
{
public:
    std::string GetTypeName() const override { return "PortResponseData"; }

protected:
    ~CPortResponseData() override = default;
};

class CPortInputHistoryManager : public devices::TypedHistoryManager<CPortResponseData>
{
protected:
    ~CPortInputHistoryManager() override = default;
};

class CPortInputMask : public devices::TypedInputMask<CPortResponseData, CPortAllowableResponseManager>
{
protected:
    ~CPortInputMask() override = default;
};
