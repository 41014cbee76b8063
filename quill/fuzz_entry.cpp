// Fuzzing entry: runs the whole front end over arbitrary bytes.
#include "quill/fuzz_entry.h"

#include "quill/front_end.h"

#include <cstdlib>
#include <string_view>

namespace quill
{

int FuzzFrontEnd(const uint8_t* data, size_t size)
{
    std::string_view source(reinterpret_cast<const char*>(data), size);
    ParseResult result = ParseSource(source);
    // Exactly one of tree and diagnostic; a diagnostic always names its error.
    if (result.error.has_value() == (result.module != nullptr))
        std::abort();
    if (result.error)
    {
        if (result.error->number == 0 || result.error->text.empty() || result.error->line < 0)
            std::abort();
        return 1;
    }
    if (PrintModule(*result.module).empty() && !result.module->items.empty())
        std::abort();
    return 0;
}

} // namespace quill
