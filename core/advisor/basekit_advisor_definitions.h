// BaseKit's own advisor module definitions (the XML text it carries) and
// its GetExperimentAdvisorModuleDefinitions export.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/export.h"
#include "platform/xml/xml_document.h"

// The definitions text: public definitions, then RuntimePrivate and
// FutureConsideration wrappers.
std::string_view BaseKitAdvisorDefinitionsXml();

TESSALY_C_EXPORT int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node);
