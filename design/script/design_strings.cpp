/*
 * Holds DesignKit's numbered message texts in a table sorted by number and looks a text up by
 * binary search. It builds a CRteException from a number and its text, and hands the whole table
 * to a message-table visitor.
 */
#include "design/script/design_strings.h"

#include <algorithm>
#include <iterator>

#include "common/rte_exception.h"

namespace designkit
{
namespace
{
struct Text
{
    uint32_t id;
    const char* text;
};

// Ascending by number.
constexpr Text kTexts[] = {
    {150, "The List '%s' became interactive at the following times: %s"},
    {10039, "The value for the KEY parameter is either invalid or cannot be found in this collection"},
    {10048, "A parameter passed to the method/function is invalid"},
    {10069, "Can not create new instance of abstract object"},
    {10081, "Internal Error Creating Task"},
    {10110, "Internal Error"},
    {12004, "Names array parameter not acceptable"},
    {12005, "Internal error resizing array"},
    {12105, "Invalid Action"},
};
} // namespace

std::string DesignString(uint32_t id)
{
    // lower_bound relies on kTexts staying ascending, so a number added out of order makes lookups
    // miss.
    auto found = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                                  [](const Text& t, uint32_t wanted) { return t.id < wanted; });
    // For 10070 the search lands on 10081; the numbers differ, so the answer is empty. A number
    // past 12105 reaches the end and is empty too.
    return found != std::end(kTexts) && found->id == id ? found->text : std::string();
}

void ThrowDesignError(uint32_t id, bool fatal)
{
    throw CRteException(static_cast<int32_t>(id), DesignString(id), fatal);
}
int32_t VisitDesignTexts(TessalyMessageVisitor visit, void* context)
{
    // Answers whatever VisitMessageTables answers for this table.
    return tessaly::VisitMessageTables(visit, context, kTexts);
}

} // namespace designkit
