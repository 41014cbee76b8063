// Loading the common part of a script object's definition.
#include "core/object/rte_object.h"

#include <string_view>

namespace
{

// A tag such as "[Stimulus]" names an attribute that the script resolves at
// run time: a "[" with the first "]" of the text after it.
[[maybe_unused]] bool ContainsAttributeReference(std::string_view text)
{
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && close > open;
}

} // namespace

void CRteObject::LoadXml(const tessaly::XmlNode* node, int32_t /*value*/)
{
    ResetProperties();
    if (node == nullptr)
        return;
}

int32_t CRteObject::GetVersionPersistFromNode(const tessaly::XmlNode* node, bool /*climb*/)
{
    if (node == nullptr)
        return 0;
    return 0;
}
