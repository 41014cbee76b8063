// DesignKit's own numbered message texts (the ones its script surface and
// its advisor module raise or report), and the errors made from them.
#pragma once

#include "common/message_table_export.h"

#include <cstdint>
#include <string>

namespace designkit
{
// The text of a message number; empty for a number the table lacks.
std::string DesignString(uint32_t id);
// Hands the table to visit (GetMessageTable); answers the count.
int32_t VisitDesignTexts(TessalyMessageVisitor visit, void* context);
// A CRteException with the number and its text.
[[noreturn]] void ThrowDesignError(uint32_t id, bool fatal = false);
} // namespace designkit
