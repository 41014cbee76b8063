// Format$: numbers, dates and strings through the named formats ("Currency",
// "Long Date"...) and user format strings ("#,##0.00", "yyyy-mm-dd hh:nn",
// "@@@"), with the invariant (US) separators and names.
#pragma once

#include "quill/value.h"

#include <string>

namespace quill
{

// firstDayOfWeek 1 (Sunday) .. 7 and firstWeekOfYear 1 .. 3 serve the "w" and "ww" tokens.
std::u16string FormatValue(const Value& value, std::u16string_view format, int firstDayOfWeek = 1,
                           int firstWeekOfYear = 1);

} // namespace quill
