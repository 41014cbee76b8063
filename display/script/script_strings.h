// The texts of the errors that VisualKit's script bindings raise themselves
// (the display engine's own errors keep their table in the engine).
#pragma once

#include "common/message_table_export.h"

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
// Hands the script surface's table, then the display engine's, to visit
// (GetMessageTable), in the order ScriptText reads them; answers the count.
int32_t VisitScriptTexts(TessalyMessageVisitor visit, void* context);

// Raises the numbered text, formatted with the arguments, as a non-fatal
// script error.
template <class... A> [[noreturn]] void ThrowScriptError(int32_t id, const A&... args)
{
    throw CRteException(id, tessaly::Format(ScriptText(id), args...), false);
}
} // namespace visualkit
