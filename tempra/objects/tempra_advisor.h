// TempraKit's advisor checks: its private module definitions, and the
// listeners that look at what a Tempra device kept during the run when it
// is about to close (clock sync switched off, large sync flight times and
// offsets, and what its analog channels counted).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/advisor/advisor_module.h"

class CExperimentAdvisor;
namespace tessaly::xml
{
class XmlNode;
}

namespace temprakit
{
// The public definitions appended to node: none, as every one is private.
int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node);
// -1 without an advisor; -2 when a private definition is taken already;
// otherwise adds the private modules, registers the listeners, answers 1.
int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor);
// The definitions the module's listeners file their findings under, in
// registration order.
std::vector<GUID> AdvisorListenerDefinitions();
// The findings' texts, or empty when the value makes none.
std::string LargeFlightFinding(double largestFlightUs);
std::string LargeOffsetFinding(double largestOffsetUs);
std::string AutoSyncDisabledFinding(uint32_t count);
std::string SuccessiveOperationFinding(const std::vector<uint32_t>& timesMs);
} // namespace temprakit
