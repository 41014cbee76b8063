// The texts of the errors that VisualKit's script bindings raise themselves
// (the display engine's own errors keep their table in the engine).
#pragma once

#include <cstdint>
#include <string>

#include "display/engine/display_strings.h"

namespace visualkit
{
inline constexpr int32_t kErrInvalidParameter = 10048;
inline constexpr int32_t kErrAbstractObject = 10069;
inline constexpr int32_t kErrInternal = 10110;
inline constexpr int32_t kErrNotAvailable = 11900;

// The script surface's text with this number, else the display engine's;
// empty when neither holds it.
std::string ScriptText(int32_t id);

// Raises the numbered text, formatted with the arguments, as a non-fatal
// script error.
template <class... A> [[noreturn]] void ThrowScriptError(int32_t id, const A&... args)
{
    throw CRteException(id, tessaly::Format(ScriptText(id), args...), false);
}
} // namespace visualkit
