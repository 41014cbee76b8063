// Front end: source text to syntax tree, or the first error with its position; what the engine's compile
// step and `quill check` call.
#pragma once

#include "quill/ast.h"
#include "quill/diagnostics.h"
#include "quill/parser.h"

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

// Never throws and never crashes, whatever the text: every failure becomes the Diagnostic.
ParseResult ParseSource(std::string_view source, const ParseLimits& limits = {});

} // namespace quill
