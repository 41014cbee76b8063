/*
 * Converts between the program's UTF-8 text and device text with one byte per character. Bytes
 * outside 0x80 to 0x9F stand for the code point of the same value, and bytes inside that range go
 * through kHigh. NextCodePoint decodes one UTF-8 character at a time. Both the conversion to bytes
 * and the character count use it, so both count each malformed byte as one character.
 */
#include "devices/common/ansi_text.h"

#include "platform/text/utf.h"

namespace devices
{
namespace
{

// Code points of the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t ByteToCodePoint(uint8_t b)
{
    if (b >= 0x80 && b < 0xA0)
        return kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : b;
    return b;
}

uint8_t CodePointToByte(char32_t c)
{
    // These ranges map to the byte of the same value. For example, U+00E9 becomes 0xE9, as the
    // serial test's "ABé" write expects.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    // A linear search over the 32 entries; zero entries are skipped so that code point 0 never
    // matches them.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// The next code point of the UTF-8 text from pos; U+FFFD for a malformed
// sequence, which is skipped one byte at a time.
char32_t NextCodePoint(std::string_view text, size_t& pos)
{
    const auto lead = static_cast<uint8_t>(text[pos++]);
    if (lead < 0x80)
        return lead;
    // The lead byte decides how many continuation bytes follow. A stray continuation byte (0x80 to
    // 0xBF) as lead gets -1, and so does 0xF8 and above, on the next line.
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (lead >= 0xF8)
        extra = -1;
    // For a sequence cut short by the end of the text, pos has moved past the lead only, so any
    // remaining bytes are read again as characters of their own.
    if (extra < 0 || pos + extra > text.size())
        return 0xFFFD;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For C3
    // A9: c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
    {
        const auto b = static_cast<uint8_t>(text[pos + i]);
        // A byte that is not 10xxxxxx ends the sequence as U+FFFD. pos still points just after the
        // lead, so this byte starts the next character.
        if ((b & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
    }
    pos += extra;
    return c;
}

} // namespace

std::string AnsiBytesToText(std::span<const uint8_t> bytes)
{
    std::string text;
    for (uint8_t b : bytes)
    {
        // Bytes after the first zero are dropped even when more follow in the span.
        if (b == 0)
            break;
        tessaly::AppendUtf8(text, ByteToCodePoint(b));
    }
    return text;
}

std::vector<uint8_t> TextToAnsiBytes(std::string_view text, size_t maxChars)
{
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // One byte per character, so maxChars bounds the result's size. A maxChars of 0 gives an empty
    // vector.
    while (pos < text.size() && bytes.size() < maxChars)
        bytes.push_back(CodePointToByte(NextCodePoint(text, pos)));
    return bytes;
}

size_t TextCharCount(std::string_view text)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        // Only the advance of pos is used; a malformed byte counts as one character, as it does in
        // TextToAnsiBytes.
        NextCodePoint(text, pos);
        ++count;
    }
    return count;
}

} // namespace devices
