// The script surface's numbered texts.
#include "display/script/script_strings.h"

#include <algorithm>
#include <iterator>

namespace visualkit
{
namespace
{
// Kept in ascending id order, which the lower_bound search in ScriptText relies on.
constexpr ResourceString kStrings[] = {
    {10048, "A parameter passed to the method/function is invalid"},
    {10069, "Can not create new instance of abstract object"},
    {10110, "Internal Error"},
};
} // namespace

std::string ScriptText(int32_t id)
{
    const auto* end = std::end(kStrings);
    // lower_bound stops at the first entry whose id is not below the wanted one, so 10069 lands on
    // the second entry and returns its text, while 11900 passes every entry and goes to
    // VisualKitText.
    const auto* it = std::lower_bound(std::begin(kStrings), end, static_cast<uint32_t>(id),
                                      [](const ResourceString& s, uint32_t n) { return s.id < n; });
    if (it != end && it->id == static_cast<uint32_t>(id))
        return it->text;
    return VisualKitText(id);
}
int32_t VisitScriptTexts(TessalyMessageVisitor visit, void* context)
{
    return tessaly::VisitMessageTables(visit, context, kStrings, VisualKitStrings());
}

} // namespace visualkit
