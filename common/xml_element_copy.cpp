// Copying an element between XML documents.
#include "common/xml_element_copy.h"

#include <string>
#include <vector>

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

XmlNode CopyXmlElement(const XmlDocument& target, const XmlNode& source)
{
    XmlNode copy = target.CreateElement(source.GetName());
    if (!copy)
        return copy;
    const std::vector<XmlNode> children = source.GetChildElements();
    // Only an element without child elements gets text, and only when that text is non-empty.
    if (children.empty())
    {
        const std::string text = source.GetText();
        if (!text.empty())
            copy.SetText(text);
        return copy;
    }
    // Children are copied depth first, in order. One that cannot be made or appended makes the
    // whole result null, and the partial copy is left unplaced.
    for (const XmlNode& child : children)
    {
        XmlNode childCopy = CopyXmlElement(target, child);
        if (!childCopy || !copy.AppendChild(childCopy))
            return XmlNode();
    }
    return copy;
}
