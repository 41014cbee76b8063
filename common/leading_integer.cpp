// Leading decimal numbers of texts.
#include "common/leading_integer.h"

#include <cctype>

int64_t ReadLeadingInt64(std::string_view text, size_t& end)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t firstDigit = i;
    // A negative number may reach 2^63, so that 0 - magnitude, cast to int64_t, gives INT64_MIN. A
    // positive number stops at 2^63 - 1.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // magnitude * 10 + digit fits the limit exactly when magnitude <= (limit - digit) / 10.
        // After clamping, the digits are still consumed, so end lands after all of them.
        if (clamped || magnitude > (limit - digit) / 10)
            clamped = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (clamped)
        magnitude = limit;
    // end is 0 when no digit followed, even if blanks or a sign were skipped.
    end = i == firstDigit ? 0 : i;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}
