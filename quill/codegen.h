// Code generator: resolves the names and types of a parsed Quill module against its own declarations,
// the built-in library and the registered modules, folds constants and emits the virtual machine's code.
#pragma once

#include "quill/diagnostics.h"
#include "quill/front_end.h"
#include "quill/parser.h"
#include "quill/vm_program.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill
{

class Registry;

struct CompileOptions
{
    const Registry* registry = nullptr; // modules the source may name; null: none
    ParseLimits limits;
    LineProgress progress; // told each source line as the compile reaches it; empty: nothing
    bool snippet = false;  // a debugger snippet: Stop compiles to nothing
};

struct CompileOutput
{
    std::shared_ptr<const Program> program; // null when error is set
    std::optional<Diagnostic> error;
    std::vector<std::string> warnings;
};

// Never throws: every failure becomes the Diagnostic.
CompileOutput CompileSource(std::string_view source, const CompileOptions& options = {});

} // namespace quill
