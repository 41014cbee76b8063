// The engine's own named constants (vbCrLf, vbObjectError, vbYesNo, vbRed …): found by name in any
// case, after a script's own names and those a module registers.
#pragma once

#include "quill/value.h"

#include <string_view>
#include <utility>
#include <vector>

namespace quill
{

// The constant's value, or null for a name that is none of them.
const Value* FindBuiltinConstant(std::string_view name);

// Every one of them with its name as documented, numbers first, then texts.
std::vector<std::pair<std::string_view, Value>> AllBuiltinConstants();

} // namespace quill
