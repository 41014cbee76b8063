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
struct MemberInfo;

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

// An argument list after a member that takes no arguments belongs to the default member of the member's
// result (`stim.InputMasks(2)` is `stim.InputMasks.Item(2)`), when the call is compiled and when it is
// bound at run time. Answers the member to read without arguments first: one that takes none and answers
// a value, when no overload of the name takes argCount arguments; null otherwise and for no arguments.
const MemberInfo* ForwardingMember(const std::vector<const MemberInfo*>& candidates, size_t argCount);
// How many default members that take no arguments are followed one after another before the arguments
// must fit one: a class whose default member answers its own class would be followed forever.
constexpr int kMaxDefaultChain = 8;

} // namespace quill
