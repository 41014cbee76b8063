/*
 * Accepts a response if the base manager's rules allow it or if it is a port bit name.
 */
#include "devices/busio/port_responses.h"

#include "devices/busio/port_input_device.h"

bool CPortAllowableResponseManager::IsResponseValid(std::string_view text)
{
    return CAllowableResponseManager::IsResponseValid(text) || CPortInputDevice::IsResponseName(text);
}
