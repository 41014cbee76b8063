// StickKit's response-side classes: responses that carry the joystick's
// position, the masks, the history and the allowable responses.
#pragma once

#include <string>
#include <string_view>

#include "devices/common/device_responses.h"
#include "devices/joystick/joystick_position.h"

class CJoystickResponseData : public devices::TypedResponseData<CJoystickResponseData>
{
public:
    std::string GetTypeName() const override { return "JoystickResponseData"; }
    // A new position object over the snapshot the response's record
    // carries; null when it carries none.
    CJoystickPosition* GetPosition() const;

protected:
    ~CJoystickResponseData() override = default;
};

class CJoystickAllowableResponseManager : public CAllowableResponseManager
{
protected:
    ~CJoystickAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;
};

class CJoystickInputHistoryManager : public devices::TypedHistoryManager<CJoystickResponseData>
{
protected:
    ~CJoystickInputHistoryManager() override = default;
};

class CJoystickInputMask
    : public devices::TypedInputMask<CJoystickResponseData, CJoystickAllowableResponseManager>
{
protected:
    ~CJoystickInputMask() override = default;
};
