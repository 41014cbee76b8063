// Loading the common part of a script object's definition.
#include "core/object/rte_object.h"

#include <cstdlib>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace
{

using tessaly::xml::XmlNode;

// A tag such as "[Stimulus]" names an attribute that the script resolves at
// run time: a "[" with the first "]" of the text after it.
bool ContainsAttributeReference(std::string_view text)
{
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && close > open;
}

// The text of the first node the path selects, or the default. A typed
// value that is a text reads as that text, anything else as the node's text.
std::string ChildText(const XmlNode& node, std::string_view path, std::string_view defaultText)
{
    const XmlNode child = node.SelectSingleNode(path);
    if (!child)
        return std::string(defaultText);
    tessaly::xml::XmlTypedValue value;
    if (child.GetTypedValue(value) && value.kind == tessaly::xml::XmlValueKind::String)
        return value.text;
    return child.GetText();
}

// The 32-bit integer of the first node the path selects, or the default. A
// 32-bit typed value is taken as it is; otherwise the text is read as a
// decimal number up to its first non-digit and cut to 32 bits.
int32_t ChildLong(const XmlNode& node, std::string_view path, int32_t defaultValue)
{
    const XmlNode child = node.SelectSingleNode(path);
    if (!child)
        return defaultValue;
    tessaly::xml::XmlTypedValue value;
    if (child.GetTypedValue(value) && value.variantType == 3)
        return static_cast<int32_t>(value.integer);
    const std::string text = child.GetText();
    if (text.empty())
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10)));
}

} // namespace

void CRteObject::LoadXml(const tessaly::xml::XmlNode* node, int32_t /*value*/)
{
    ResetProperties();
    if (node == nullptr || !*node)
        return;
    const XmlNode item = node->SelectSingleNode("ComposaItem");
    if (!item)
        return;
    const std::string tag = ChildText(item, "Tag", "");
    // A tag that refers to an attribute is set by the script at run time.
    if (!ContainsAttributeReference(tag))
        SetTag(tag);
}

int32_t CRteObject::GetVersionPersistFromNode(const tessaly::xml::XmlNode* node, bool climb)
{
    if (node == nullptr)
        return 0;
    for (XmlNode current = *node; current; current = current.GetParent())
    {
        const XmlNode version = current.SelectSingleNode("Version");
        if (version)
            return ChildLong(version, "_VersionPersist", 0);
        if (!climb)
            break;
    }
    return 0;
}
