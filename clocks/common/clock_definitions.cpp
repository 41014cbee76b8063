// Reading a module's clock definitions into the caller's node.
#include "clocks/common/clock_definitions.h"

#include <vector>

#include "common/xml_element_copy.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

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
        XmlNode copy = CopyXmlElement(target, definition);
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
