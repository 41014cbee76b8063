// UTF-8 <-> UTF-16 conversion and simple case mapping.
#include "platform/text/utf.h"

#include <algorithm>
#include <cstdint>

namespace tessaly
{
namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Walks UTF-8 text and hands every decoded code point (or U+FFFD for each
// maximal ill-formed part) to emit.
template <class Emit> void DecodeUtf8(std::string_view in, Emit&& emit)
{
    const size_t n = in.size();
    size_t i = 0;
    while (i < n)
    {
        // A byte below 0x80 is a whole code point and needs no range checks.
        const uint8_t b0 = static_cast<uint8_t>(in[i]);
        if (b0 < 0x80)
        {
            emit(static_cast<char32_t>(b0));
            ++i;
            continue;
        }
        size_t len = 0;
        // lo and hi bound only the first continuation byte. Narrowing them by lead byte rejects
        // overlong forms, encoded surrogates and values above U+10FFFF, so the finished cp never
        // needs checking.
        uint8_t lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        // Leads 0xC0 and 0xC1 could only start overlong forms. They, the bytes 0x80 to 0xBF and
        // the leads 0xF5 to 0xFF all reach the else branch and give one U+FFFD per byte.
        if (b0 >= 0xC2 && b0 <= 0xDF)
        {
            len = 2;
            cp = b0 & 0x1F;
        }
        else if (b0 >= 0xE0 && b0 <= 0xEF)
        {
            len = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0; // overlong
            else if (b0 == 0xED)
                hi = 0x9F; // surrogates
        }
        else if (b0 >= 0xF0 && b0 <= 0xF4)
        {
            len = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90; // overlong
            else if (b0 == 0xF4)
                hi = 0x8F; // above U+10FFFF
        }
        else
        {
            emit(kReplacement);
            ++i;
            continue;
        }
        // k stops at the first missing or out-of-range byte. For E2 82 followed by 'x', k stops at
        // 2, one U+FFFD is emitted and two bytes are skipped.
        size_t k = 1;
        for (; k < len; ++k)
        {
            if (i + k >= n)
                break;
            const uint8_t b = static_cast<uint8_t>(in[i + k]);
            const uint8_t min = k == 1 ? lo : 0x80;
            const uint8_t max = k == 1 ? hi : 0xBF;
            if (b < min || b > max)
                break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k < len)
        {
            emit(kReplacement);
            // Advancing by k instead of len leaves the byte that broke the sequence to be read
            // again as the start of the next part.
            i += k;
            continue;
        }
        emit(cp);
        i += len;
    }
}

// A range of letters where upper and lower case alternate (even/odd code
// points) or follow each other at a fixed distance.
struct CaseRange
{
    char16_t first;
    char16_t last; // inclusive, on the upper-case side
    int16_t delta; // lower = upper + delta; 1 means alternating pairs
};

// Upper-case ranges. Alternating ranges (delta 1) list the first upper-case
// letter and the last upper-case letter of the run.
constexpr CaseRange kRanges[] = {
    {u'A', u'Z', 32},     {0x00C0, 0x00D6, 32}, {0x00D8, 0x00DE, 32}, {0x0100, 0x012E, 1},
    {0x0132, 0x0136, 1},  {0x0139, 0x0147, 1},  {0x014A, 0x0176, 1},  {0x0179, 0x017D, 1},
    {0x0386, 0x0386, 38}, {0x0388, 0x038A, 37}, {0x038C, 0x038C, 64}, {0x038E, 0x038F, 63},
    {0x0391, 0x03A1, 32}, {0x03A3, 0x03AB, 32}, {0x03D8, 0x03EE, 1},  {0x0400, 0x040F, 80},
    {0x0410, 0x042F, 32}, {0x0460, 0x0480, 1},  {0x048A, 0x04BE, 1},  {0x04C0, 0x04C0, 15},
    {0x04C1, 0x04CD, 1},  {0x04D0, 0x052E, 1},  {0x0531, 0x0556, 48}, {0x1E00, 0x1E94, 1},
    {0x1EA0, 0x1EFE, 1},  {0xFF21, 0xFF3A, 32},
};

bool IsAlternating(const CaseRange& r)
{
    return r.delta == 1;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    // Every ill-formed part becomes U+FFFD on the way, so only well-formed
    // text comes back byte for byte.
    return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Each output unit consumes at least one input byte, and a pair consumes four, so the byte
    // count is an upper bound on the size.
    out.reserve(utf8.size());
    DecodeUtf8(utf8,
               [&](char32_t cp)
               {
                   // The 20 bits left after subtracting 0x10000 are split into two halves: 0x10000
                   // gives D800 DC00, and 0x10FFFF gives DBFF DFFF.
                   if (cp >= 0x10000)
                   {
                       cp -= 0x10000;
                       out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                       out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
                   }
                   else
                   {
                       out.push_back(static_cast<char16_t>(cp));
                   }
               });
    return out;
}

size_t Utf16Length(std::string_view utf8)
{
    size_t count = 0;
    // Counts through the same decoder as Utf8ToUtf16, so both agree on ill-formed input without
    // building a string.
    DecodeUtf8(utf8, [&](char32_t cp) { count += cp >= 0x10000 ? 2 : 1; });
    return count;
}

size_t Utf8CharLength(std::string_view text, size_t at)
{
    if (at >= text.size())
        return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    // Only the top bits of the lead byte decide, and continuation bytes are not checked. 110xxxxx
    // gives 2, 1110xxxx gives 3, 11110xxx gives 4 and anything else gives 1. The min keeps a
    // cut-off sequence at the end inside the text.
    const size_t n = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return std::min(n, text.size() - at);
}

std::string_view Utf8Prefix(std::string_view text, size_t bytes)
{
    size_t end = 0;
    while (end < text.size())
    {
        // Steps one whole character at a time and stops before the first one that would end past
        // bytes. For "ab" followed by a two-byte letter with a limit of 3, that letter would end
        // at 4, so the result is "ab".
        const size_t next = end + Utf8CharLength(text, end);
        if (next > bytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Surrogates and values above U+10FFFF are replaced first, so the branches below only ever see
    // encodable values.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacement;
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        // For 0x7FF this writes 0xC0|0x1F = 0xDF, then 0x80|0x3F = 0xBF.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    // Each unit writes at least one byte, so the unit count is a lower bound on the size.
    out.reserve(utf16.size());
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t c = utf16[i];
        // Only a high surrogate followed directly by a low one forms a pair. A high surrogate
        // followed by another high one writes U+FFFD for the first, and the second is examined on
        // the next pass.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
        {
            // DBFF followed by DFFF gives 0x10000 + ((0x3FF << 10) | 0x3FF) = 0x10FFFF.
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(c - 0xD800) << 10) | (utf16[i + 1] - 0xDC00));
            AppendUtf8(out, cp);
            ++i;
        }
        else
        {
            AppendUtf8(out, c); // a lone surrogate becomes U+FFFD there
        }
    }
    return out;
}

char16_t ToLowerUtf16(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // 0x0178 pairs with 0x00FF, which no range entry can express, so the pair is handled here and
    // mirrored in ToUpperUtf16.
    if (c == 0x0178)
        return 0x00FF;
    // The first range whose upper-case side contains c decides the result, and later ranges are
    // not consulted.
    for (const CaseRange& r : kRanges)
    {
        if (c < r.first || c > r.last)
            continue;
        if (IsAlternating(r))
            return ((c - r.first) % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
        return static_cast<char16_t>(c + r.delta);
    }
    return c;
}

char16_t ToUpperUtf16(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c == 0x00FF)
        return 0x0178;
    for (const CaseRange& r : kRanges)
    {
        if (IsAlternating(r))
        {
            // The lower-case side of an alternating run reaches one past last, to the partner of
            // the last letter. In 0x0100..0x012E, 0x012F has the odd offset 0x2F and maps to
            // 0x012E.
            if (c > r.first && c <= r.last + 1 && (c - r.first) % 2 == 1)
                return static_cast<char16_t>(c - 1);
            continue;
        }
        // The lower-case side of a delta range is the upper side shifted by delta. 0x03AC is
        // 0x0386 + 38, so it maps back to 0x0386.
        if (c >= r.first + r.delta && c <= r.last + r.delta)
            return static_cast<char16_t>(c - r.delta);
    }
    return c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    // Identical bytes are equal under any folding, so the two conversions are skipped.
    if (a.size() == b.size() && a == b)
        return true;
    const std::u16string wa = Utf8ToUtf16(a);
    const std::u16string wb = Utf8ToUtf16(b);
    // Case mapping takes one unit to one unit, so texts with different unit counts can never fold
    // equal.
    if (wa.size() != wb.size())
        return false;
    for (size_t i = 0; i < wa.size(); ++i)
        if (ToUpperUtf16(wa[i]) != ToUpperUtf16(wb[i]))
            return false;
    return true;
}

} // namespace tessaly
