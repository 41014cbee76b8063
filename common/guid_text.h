// GUIDs written as the text they are published as, worked out while
// compiling.
#pragma once

#include <cstdint>

#include "common/guid.h"

namespace guid_text
{
constexpr uint32_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    throw "a GUID text holds only hex digits between its dashes";
}

constexpr uint32_t Hex(const char* text, int digits)
{
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i)
        value = (value << 4) | HexDigit(text[i]);
    return value;
}
} // namespace guid_text

// The GUID of its canonical braced text, worked out while compiling. An
// identifier is written as the very text it is published as, so that it is
// copied rather than retyped into bytes and can be searched for and compared
// by eye; a text of any other shape does not compile.
consteval GUID GuidLiteral(const char (&text)[39])
{
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}')
        throw "a GUID text is braced, with dashes after 8, 12, 16 and 20 digits";
    GUID g{guid_text::Hex(text + 1, 8),
           static_cast<uint16_t>(guid_text::Hex(text + 10, 4)),
           static_cast<uint16_t>(guid_text::Hex(text + 15, 4)),
           {}};
    constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(guid_text::Hex(text + kBytePos[i], 2));
    return g;
}
