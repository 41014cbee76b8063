// The engine's own named constants (vbCrLf, vbObjectError, vbYesNo, vbRed …): found by name in any
// case, after a script's own names and those a module registers.
#pragma once

#include "quill/value.h"

#include <string_view>

namespace quill
{

// The constant's value, or null for a name that is none of them.
const Value* FindBuiltinConstant(std::string_view name);

} // namespace quill
