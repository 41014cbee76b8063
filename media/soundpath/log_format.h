// Formatting a log message from a UTF-16 printf-style format and a va_list.
// Only the conversions below are read from the arguments; %n and anything
// unknown are written out as they stand, never executed.
#pragma once

#include <cstdarg>
#include <string>

namespace SoundPath
{

// Conversions: d i u x X o c (a UTF-16 unit) p e E f g G %, with flags, width
// and precision (also *), and the sizes h, l, ll, I64, z. %s and %ls take a
// UTF-16 text, %hs and %S a UTF-8 one; a null text is "(null)". At most
// `limit` - 1 characters are produced.
std::u16string FormatLogMessage(const char16_t* format, va_list args, size_t limit);

} // namespace SoundPath
