// Report properties and date texts of the clocks.
#include "clocks/common/clock_report.h"

#include <ctime>

#include "common/persist_xml.h"
#include "platform/text/format.h"

using tessaly::xml::XmlNode;
using tessaly::xml::XmlTypedValue;

void AddClockProperty(const XmlNode& node, std::string_view name, std::string_view type,
                      const XmlTypedValue& value)
{
    if (!node)
    {
        return;
    }
    // When the property element cannot be made, node is left untouched.
    XmlNode property = PersistXML_CreateElement(node, "Property");
    if (!property)
    {
        return;
    }
    const std::string nameText(name);
    PersistXML_SetString(property, "PropertyName", nameText.c_str(), true);
    XmlNode valueNode = PersistXML_CreateElement(property, "PropertyValue");
    // The value element is attached only when it exists and both its data type and its typed value
    // are accepted; otherwise the property still goes in with just its name.
    if (valueNode && valueNode.SetDataType(type) && valueNode.SetTypedValue(value))
    {
        property.AppendChild(valueNode);
    }
    XmlNode(node).AppendChild(property);
}

namespace
{

// The calendar fields as the date text: the date alone at exactly midnight.
std::string FormatDateFields(const std::tm& fields)
{
    // tm_year counts from 1900 and tm_mon from 0, so 2024-03-01 arrives as tm_year 124 and tm_mon
    // 2.
    const int year = fields.tm_year + 1900;
    if (fields.tm_hour == 0 && fields.tm_min == 0 && fields.tm_sec == 0)
    {
        return tessaly::Format("%04i-%02i-%02i", year, fields.tm_mon + 1, fields.tm_mday);
    }
    return tessaly::Format("%04i-%02i-%02iT%02i:%02i:%02iZ", year, fields.tm_mon + 1, fields.tm_mday,
                           fields.tm_hour, fields.tm_min, fields.tm_sec);
}

} // namespace

std::string FormatClockDateTextUtc(int64_t secondsSince1970)
{
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    // gmtime_r keeps the local zone from shifting the text; when it cannot break the value down,
    // the result is an empty string.
    if (gmtime_r(&t, &utc) == nullptr)
    {
        return std::string();
    }
    return FormatDateFields(utc);
}
