// Reads the signed decimal number at the start of a text the way the C
// library's 64-bit string conversion does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// White space is skipped, one optional sign is read, then decimal digits up
// to the first other character; a number beyond the 64-bit range is clamped
// to it. `end` receives the position after the last digit, or 0 when there
// were no digits (nothing was read, and the result is 0).
int64_t ReadLeadingInt64(std::string_view text, size_t& end);
