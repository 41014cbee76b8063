// The actions of the byte-stream devices' tasks (sockets, serial lines):
// WriteByte, WriteInteger and WriteLong with a number, WriteBytes with a
// hexadecimal text or a byte array, WriteString with a text.
#pragma once

#include "core/runtime/event_parameter.h"

namespace devices
{

// Chained to CTask's own map.
const EVENT_PARAMETER_MAP* WriteActionMap();

} // namespace devices
