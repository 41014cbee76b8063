// Report properties and date texts of the clocks.
#include "clocks/common/clock_report.h"

#include <ctime>

#include "common/persist_xml.h"
#include "platform/text/format.h"

using tessaly::xml::XmlNode;
using tessaly::xml::XmlTypedValue;

void AddClockProperty(const XmlNode& node, std::string_view name, std::string_view type, const XmlTypedValue& value)
{
    if (!node)
    {
        return;
    }
    XmlNode property = PersistXML_CreateElement(node, "Property");
    if (!property)
    {
        return;
    }
    const std::string nameText(name);
    PersistXML_SetString(property, "PropertyName", nameText.c_str(), true);
    XmlNode valueNode = PersistXML_CreateElement(property, "PropertyValue");
    if (valueNode && valueNode.SetDataType(type) && valueNode.SetTypedValue(value))
    {
        property.AppendChild(valueNode);
    }
    XmlNode(node).AppendChild(property);
}

std::string FormatClockDateText(int64_t secondsSince1970)
{
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
    {
        return std::string();
    }
    const int year = local.tm_year + 1900;
    if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0)
    {
        return tessaly::Format("%04i-%02i-%02i", year, local.tm_mon + 1, local.tm_mday);
    }
    return tessaly::Format("%04i-%02i-%02iT%02i:%02i:%02iZ", year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec);
}
