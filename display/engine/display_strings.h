// VisualKit's numbered messages: the texts of the display engine's errors,
// read and formatted by number, and the errors raised with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/resource_strings.h"

// The table, ascending by number.
std::span<const ResourceString> VisualKitStrings();

// The text with this number; empty when the table does not hold it.
std::string VisualKitText(int32_t id);

// The text used as a printf-style format with the arguments.
template <class... A> std::string FormatVisualKitText(int32_t id, const A&... args)
{
    return tessaly::Format(VisualKitText(id), args...);
}

// Raises the numbered message, formatted with the arguments, as a non-fatal
// script error.
template <class... A> [[noreturn]] void ThrowDisplayError(int32_t id, const A&... args)
{
    throw CRteException(id, FormatVisualKitText(id, args...), false);
}
