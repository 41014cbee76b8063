// The parameter names of the built-in functions, as `name:=value` arguments
// reach them: `Mid(String:=s, Start:=2)`, `InStr(String1:=a, String2:=b)`.
#pragma once

#include "quill/lib/builtins.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quill
{

struct BuiltinParam
{
    const char* name;
    // What an omitted argument in this place stands for, when the function
    // tells its forms apart by the count (InStr's Start is 1); else Missing.
    bool hasDefault = false;
    int32_t defaultValue = 0;
};

// The parameters in order; empty for a function without names (Array, Switch).
std::span<const BuiltinParam> BuiltinParams(const Builtin& builtin);

} // namespace quill
