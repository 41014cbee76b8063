// The device modules' entries in the advisor report: typed Property
// elements (name and value) appended to a device's node.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace devices
{

enum class PropertyType
{
    String,
    Int,
    UInt,
    Boolean
};

void AddProperty(const tessaly::xml::XmlNode& node, std::string_view name, std::string_view value);
void AddProperty(const tessaly::xml::XmlNode& node, std::string_view name, int64_t value, PropertyType type);

} // namespace devices
