// The two text forms both clocks use in their reports: a property node with
// a typed value, and the start date text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

// Appends <Property><PropertyName>name</PropertyName><PropertyValue dt:dt=
// "type">value</PropertyValue></Property> to node; nothing for a null node.
// type is one of "string", "int", "ui4", "r8", "long", "ui8", "boolean".
void AddClockProperty(const tessaly::xml::XmlNode& node, std::string_view name, std::string_view type,
                      const tessaly::xml::XmlTypedValue& value);

// Seconds since 1970-01-01 UTC as the UTC calendar date and time,
// "YYYY-MM-DDThh:mm:ssZ", or only "YYYY-MM-DD" when the UTC time of day is
// exactly midnight. Always UTC, so that the final "Z" is true.
std::string FormatClockDateTextUtc(int64_t secondsSince1970);
