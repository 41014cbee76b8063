// Front end: source text to syntax tree, or the first error with its position; what the engine's compile
// step and `quill check` call.
#pragma once

#include "quill/ast.h"
#include "quill/diagnostics.h"
#include "quill/parser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quill
{

struct ParseResult
{
    std::unique_ptr<Module> module; // null when error is set
    std::optional<Diagnostic> error;
};

// Called with each line of the source, in order, as the parser reaches it (lines it skips included);
// after a clean parse every line has been reported.
using LineProgress = std::function<void(int32_t line)>;

// Never throws and never crashes, whatever the text: every failure becomes the Diagnostic.
ParseResult ParseSource(std::string_view source, const ParseLimits& limits = {},
                        const LineProgress& progress = {});

} // namespace quill
