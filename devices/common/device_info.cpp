/*
 * Writes a device's advisor report entries. Each AddProperty builds one Property element with a
 * PropertyName and a PropertyValue and appends it to the device's node. Append creates the
 * element, sets the name, lets the caller's lambda set the value, and only then appends it. The
 * integer overload picks the setter by PropertyType.
 */
#include "devices/common/device_info.h"

#include <string>

#include "common/persist_xml.h"

namespace devices
{
namespace
{

template <class F> void Append(const tessaly::xml::XmlNode& node, std::string_view name, F setValue)
{
    tessaly::xml::XmlNode property = PersistXML_CreateElement(node, "Property");
    // When the element cannot be created, the property is skipped without an error.
    if (!property)
        return;
    // Copied into a std::string because the setter takes a zero-terminated text, which a
    // string_view does not promise.
    const std::string nameText(name);
    PersistXML_SetString(property, "PropertyName", nameText.c_str(), true);
    setValue(property);
    // Appended only after name and value are set, so the node never holds a half-filled Property.
    tessaly::xml::XmlNode(node).AppendChild(property);
}

} // namespace

void AddProperty(const tessaly::xml::XmlNode& node, std::string_view name, std::string_view value)
{
    // The copy outlives the lambda's call, since Append runs the lambda before returning.
    const std::string text(value);
    Append(node, name,
           [&](const tessaly::xml::XmlNode& p)
           { PersistXML_SetString(p, "PropertyValue", text.c_str(), true); });
}

void AddProperty(const tessaly::xml::XmlNode& node, std::string_view name, int64_t value, PropertyType type)
{
    Append(node, name,
           [&](const tessaly::xml::XmlNode& p)
           {
               switch (type)
               {
               case PropertyType::Boolean:
                   // Any nonzero value is written as true.
                   PersistXML_SetBool(p, "PropertyValue", value != 0, true);
                   break;
               case PropertyType::UInt:
                   // Narrowed to 32 bits; a value above 0xFFFFFFFF keeps only its low 32 bits.
                   PersistXML_SetUInt(p, "PropertyValue", static_cast<uint32_t>(value), true);
                   break;
               case PropertyType::String:
                   // The full 64-bit value as decimal text, with no narrowing.
                   PersistXML_SetString(p, "PropertyValue", std::to_string(value).c_str(), true);
                   break;
               case PropertyType::Int:
                   // Narrowed to a signed 32-bit value, unlike the String case above.
                   PersistXML_SetInt(p, "PropertyValue", static_cast<int32_t>(value), true);
                   break;
               }
           });
}

} // namespace devices
