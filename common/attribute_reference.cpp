// Attribute reference detection.
#include "common/attribute_reference.h"

bool IsAttributeReference(std::string_view text, bool whole)
{
    if (!whole)
    {
        const size_t open = text.find('[');
        const size_t close = text.find(']');
        return open != std::string_view::npos && close != std::string_view::npos && close > open;
    }
    // "[]" is too short and "[a]b]" fails the inner check, so only one bracketed name with nothing
    // around it passes.
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return false;
    return text.substr(1, text.size() - 2).find_first_of("[]") == std::string_view::npos;
}
