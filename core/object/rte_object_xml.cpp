// Loading the common part of a script object's definition.
#include "core/object/rte_object.h"

#include "common/attribute_reference.h"
#include "common/persist_xml.h"

void CRteObject::LoadXml(const tessaly::xml::XmlNode* node, int32_t /*value*/)
{
    ResetProperties();
    if (node == nullptr || !*node)
        return;
    const XmlNode item = node->SelectSingleNode("ComposaItem");
    if (!item)
        return;
    const std::string tag = PersistXML_GetText(item, "Tag", "");
    // A tag that refers to an attribute ("[Condition]") is set by the script
    // at run time.
    if (!IsAttributeReference(tag, false))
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
            return PersistXML_GetLong(version, "_VersionPersist", 0);
        if (!climb)
            break;
    }
    return 0;
}
