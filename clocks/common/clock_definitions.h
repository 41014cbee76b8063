// The clock definitions a clock module carries as XML text, and the reading
// that appends them to the script host's node.
//
// Each module passes its own text to AppendClockDefinitions from its
// GetClockDefinitions export:
//     TESSALY_C_EXPORT int32_t GetClockDefinitions(tessaly::xml::XmlNode* node);
// where node is the caller's element (the script host passes the root
// element "ClockDefinitions" of a fresh document).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace clockdefs
{

// Results of GetClockDefinitions besides the count of definitions appended.
inline constexpr int32_t kNoNode = -1;
inline constexpr int32_t kNoTemporaryDocument = -2;
inline constexpr int32_t kNoParseDocument = -4;
inline constexpr int32_t kMalformedDefinitions = -5;
inline constexpr int32_t kNoModuleInstance = -6;
inline constexpr int32_t kEmptyDefinitions = -100;
inline constexpr int32_t kNoTemporaryRoot = -500;
inline constexpr int32_t kCountMismatch = -600;

} // namespace clockdefs

// Appends every ClockDefinitions/ClockDefinition element of the text, in
// order, as children of node and returns how many were appended: 0 when the
// text holds none, or a negative code: kNoNode for a null node (or a node of
// a kind that cannot hold elements), kEmptyDefinitions for an empty text,
// kMalformedDefinitions when the text is not well-formed XML. Nothing is
// appended unless the result is positive.
int32_t AppendClockDefinitions(tessaly::xml::XmlNode* node, std::string_view definitionsXml);
