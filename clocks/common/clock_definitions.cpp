// Reading a module's clock definitions into the caller's node.
#include "clocks/common/clock_definitions.h"

#include <vector>

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// A copy of an element of another document, made in `target`'s document:
// the element's name, then its child elements, or its text when it has none
// (a definition holds element text only, no attributes).
XmlNode CopyElement(const XmlDocument& target, const XmlNode& source)
{
    XmlNode copy = target.CreateElement(source.GetName());
    if (!copy)
    {
        return copy;
    }
    const std::vector<XmlNode> children = source.GetChildElements();
    if (children.empty())
    {
        const std::string text = source.GetText();
        if (!text.empty())
        {
            copy.SetText(text);
        }
        return copy;
    }
    for (const XmlNode& child : children)
    {
        XmlNode childCopy = CopyElement(target, child);
        if (!childCopy || !copy.AppendChild(childCopy))
        {
            return XmlNode();
        }
    }
    return copy;
}

} // namespace

int32_t AppendClockDefinitions(XmlNode* node, std::string_view definitionsXml)
{
    if (node == nullptr || !*node)
    {
        return clockdefs::kNoNode;
    }
    if (definitionsXml.empty())
    {
        return clockdefs::kEmptyDefinitions;
    }
    XmlDocument parsed;
    if (!parsed.LoadText(definitionsXml))
    {
        return clockdefs::kMalformedDefinitions;
    }
    const XmlDocument target = node->GetOwnerDocument();
    // Every copy is made before any is placed, so that a failure leaves the
    // caller's node as it was.
    std::vector<XmlNode> copies;
    for (const XmlNode& definition : parsed.AsNode().SelectNodes("ClockDefinitions/ClockDefinition"))
    {
        XmlNode copy = CopyElement(target, definition);
        if (!copy)
        {
            return clockdefs::kNoTemporaryRoot;
        }
        copies.push_back(copy);
    }
    int32_t appended = 0;
    for (const XmlNode& copy : copies)
    {
        if (!node->AppendChild(copy))
        {
            return appended == 0 ? clockdefs::kNoNode : clockdefs::kCountMismatch;
        }
        ++appended;
    }
    return appended;
}
