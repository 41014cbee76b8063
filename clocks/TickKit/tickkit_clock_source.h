// What TickKit's exports do: its clock definition, the one performance-
// counter clock it creates on request, and letting go of that clock when
// the module ends.
#pragma once

#include <cstdint>

#include "common/guid.h"
#include "platform/xml/xml_document.h"

class CClock;

namespace tickkit
{

// Appends TickKit's clock definition to node; the count appended or a
// negative code of the clock-definition reader.
int32_t GetClockDefinitions(tessaly::xml::XmlNode* node);

// The module's clock when guid names it and index is 0, created on the
// first call; null otherwise. The module keeps the clock.
CClock* CreateClock(const GUID* guid, int32_t index);

// Uninstalls the module's clock when it is the realtime clock, then
// destroys it.
void ReleaseClock();

} // namespace tickkit
