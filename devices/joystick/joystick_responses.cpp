/*
 * Gives a response its position object and widens the allowable responses to the joystick's button
 * names.
 */
#include "devices/joystick/joystick_responses.h"

#include "devices/joystick/joystick_device.h"

CJoystickPosition* CJoystickResponseData::GetPosition() const
{
    CReferencedObject* object = GetReferencedObject();
    auto* data = dynamic_cast<CJoystickPositionData*>(object);
    CJoystickPosition* position = data != nullptr ? new CJoystickPosition(data) : nullptr;
    // The reference GetReferencedObject gave is dropped here; the position object holds one of its
    // own.
    CReferencedObject::DropReference(object);
    return position;
}

bool CJoystickAllowableResponseManager::IsResponseValid(std::string_view text)
{
    return CAllowableResponseManager::IsResponseValid(text) ||
           CJoystickInputDevice::ParseButtonResponse(text, CJoystickInputDevice::kButtonCount).has_value();
}
