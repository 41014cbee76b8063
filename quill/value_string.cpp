/*
 * Manages reference-counted UTF-16 string bodies: NewStringRep allocates a body with a count of 1
 * and a length checked against a cap the host can change, ReleaseString frees it when its count
 * reaches zero, and SharedCharString hands out one-character bodies that are never counted or
 * freed. The live-body counter and the length cap are file-level state that every allocation and
 * release reads or updates. The rest is conversion between UTF-8 and UTF-16, case mapping and
 * case-insensitive comparison and search over code units, and mapping between Windows-1252 bytes
 * and UTF-16 units.
 */
#include "quill/value_string.h"

#include "quill/value_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace quill
{

namespace
{
// The cap that every length check reads; it starts at kMaxStringLength and changes only through
// SetMaxStringLength.
int32_t g_maxStringLength = kMaxStringLength;
}

void SetMaxStringLength(int32_t characters)
{
    // Zero or a negative count restores the default instead of forbidding strings, so
    // SetMaxStringLength(0) gives kMaxStringLength back.
    g_maxStringLength = characters > 0 ? characters : kMaxStringLength;
}

int32_t MaxStringLength()
{
    return g_maxStringLength;
}

void CheckStringLength(int64_t length)
{
    // A negative computed length raises OutOfStringSpace just as an overlong one does.
    if (length < 0 || length > g_maxStringLength)
        Raise(RunError::OutOfStringSpace);
}

namespace
{
// String bodies alive now; all engine threads run on one OS thread, so a plain count.
int64_t g_liveStrings = 0;
} // namespace

int64_t LiveStringCount()
{
    return g_liveStrings;
}

StringRep* NewStringRep(int32_t length, int32_t capacity)
{
    CheckStringLength(length);
    // Capacity is raised to at least the length, then clamped to the cap; the length has already
    // passed the check, so clamping cannot push capacity below it.
    if (capacity < length)
        capacity = length;
    if (capacity > g_maxStringLength)
        capacity = g_maxStringLength;
    // One unit beyond capacity holds the terminator; for example, a capacity of 5 asks for
    // offsetof(data) plus 12 bytes.
    size_t bytes = offsetof(StringRep, data) + (static_cast<size_t>(capacity) + 1) * sizeof(char16_t);
    auto* rep = static_cast<StringRep*>(std::malloc(bytes));
    if (!rep)
        Raise(RunError::OutOfMemory);
    // The body is counted only once malloc has succeeded, so a failed allocation leaves the live
    // count unchanged.
    ++g_liveStrings;
    rep->refs = 1;
    rep->length = length;
    rep->capacity = capacity;
    // Only the terminator is written; characters 0 to length-1 are left for the caller to fill.
    rep->data[length] = 0;
    return rep;
}

StringRep* NewStringRep(std::u16string_view text)
{
    // The check runs before the narrowing cast, so a size beyond int32 raises an error instead of
    // turning into a wrong length.
    CheckStringLength(static_cast<int64_t>(text.size()));
    StringRep* rep = NewStringRep(static_cast<int32_t>(text.size()));
    if (!text.empty())
        std::memcpy(rep->data, text.data(), text.size() * sizeof(char16_t));
    return rep;
}

StringRep* SharedCharString(char16_t c)
{
    // The bodies live in the table itself, which has no destructor: they stay
    // valid through every static destructor, and nothing of them is left on
    // the heap when this library is unloaded.
    constexpr size_t kBytes = std::max(
        sizeof(StringRep), (offsetof(StringRep, data) + 2 * sizeof(char16_t) + alignof(StringRep) - 1) /
                               alignof(StringRep) * alignof(StringRep));
    // The function-local static is built once on first use; each body is placed with placement new
    // into its own row of bodies.
    struct Table
    {
        Table()
        {
            for (size_t i = 0; i < std::size(reps); ++i)
            {
                // Body i holds the single unit i with length and capacity 1, and its count is
                // kSharedStringRefs, so RetainString and ReleaseString leave it untouched.
                auto* rep = new (bodies[i]) StringRep{kSharedStringRefs, 1, 1, {static_cast<char16_t>(i)}};
                rep->data[1] = 0;
                reps[i] = rep;
            }
        }
        // Each row is kBytes long: the header plus the character and terminator, rounded up to
        // StringRep's alignment.
        alignas(StringRep) unsigned char bodies[256][kBytes];
        StringRep* reps[256];
    };
    static_assert(std::is_trivially_destructible_v<Table>);
    static const Table table; // for the life of the library
    // Only the low eight bits select the body; the header limits c to values below U+0100.
    return table.reps[c & 0xFF];
}

void ReleaseString(StringRep* rep)
{
    // Null and shared bodies are skipped; a body is uncounted and freed only when its last
    // reference goes.
    if (rep && rep->refs != kSharedStringRefs && --rep->refs == 0)
    {
        --g_liveStrings;
        std::free(rep);
    }
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 input has bytes, so this reserve is enough.
    out.reserve(text.size());
    size_t i = 0;
    // The bounds test means a sequence cut off at the end of the text counts as invalid and is
    // never read past.
    auto cont = [&](size_t k) { return k < text.size() && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80; };
    while (i < text.size())
    {
        uint8_t b = static_cast<uint8_t>(text[i]);
        // A bad lead byte or a missing continuation byte yields U+FFFD and consumes one byte; a
        // complete sequence that is overlong or out of range consumes its full length.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80)
            cp = b;
        else if ((b & 0xE0) == 0xC0 && cont(i + 1))
        {
            cp = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu);
            len = 2;
            // For example, C1 81 decodes to 0x41, which is below 0x80, so the overlong form
            // becomes U+FFFD.
            if (cp < 0x80)
                cp = 0xFFFD;
        }
        else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2))
        {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
            len = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
        }
        else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3))
        {
            cp = ((b & 0x07u) << 18) | ((static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<uint8_t>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<uint8_t>(text[i + 3]) & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF)
                cp = 0xFFFD;
        }
        i += len;
        // A code point above the BMP becomes a surrogate pair; for example, U+1F600 leaves 0xF600
        // after the subtraction and is written as D83D DE00.
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t cp = text[i];
        // A high surrogate followed by a low one combines into one code point; D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800)
        {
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
    return out;
}

// ASCII letters move by 32. In 0x100 to 0x17F, case pairs alternate by parity, except in 0x139 to
// 0x148 and 0x179 to 0x17E, where the lower-case letter has the even code; for example, 0x101
// becomes 0x100 and 0x13A becomes 0x139.
char16_t ToUpperChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 32);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    if (c >= 0x100 && c <= 0x17F)
    {
        bool oddUpperRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131)
            return u'I';
        // These code points have no other form in this mapping and come back unchanged.
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x178)
            return c;
        if (oddUpperRun)
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    return c;
}

// This mirrors ToUpperChar: 0x100 becomes 0x101 and 0x139 becomes 0x13A.
char16_t ToLowerChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    if (c >= 0x100 && c <= 0x17F)
    {
        bool oddUpperRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130)
            return u'i';
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (oddUpperRun)
            return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
        return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    }
    return c;
}

std::u16string ToUpper(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out)
        c = ToUpperChar(c);
    return out;
}

std::u16string ToLower(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out)
        c = ToLowerChar(c);
    return out;
}

bool EqualChars(char16_t a, char16_t b, bool textCompare)
{
    // A text comparison folds both units to lower case, so two units whose upper-case forms match
    // but whose lower-case forms differ are not equal.
    return a == b || (textCompare && ToLowerChar(a) == ToLowerChar(b));
}

// Units are compared one by one, folded to lower case in text mode; when one string is a prefix of
// the other, the shorter sorts first, so "ab" against "abc" gives -1.
int CompareText(std::u16string_view a, std::u16string_view b, bool textCompare)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        char16_t x = a[i], y = b[i];
        if (textCompare)
        {
            x = ToLowerChar(x);
            y = ToLowerChar(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

size_t FindText(std::u16string_view in, std::u16string_view what, size_t from, bool textCompare)
{
    // Binary mode defers to the view's find; text mode tries each start from `from`, and a `from`
    // so large that no match fits finds nothing.
    if (!textCompare)
        return in.find(what, from);
    if (what.size() > in.size())
        return std::u16string_view::npos;
    for (size_t i = from; i + what.size() <= in.size(); ++i)
    {
        size_t k = 0;
        while (k < what.size() && EqualChars(in[i + k], what[k], true))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::u16string_view::npos;
}

size_t FindTextReverse(std::u16string_view in, std::u16string_view what, size_t endExclusive,
                       bool textCompare)
{
    if (endExclusive > in.size())
        endExclusive = in.size();
    if (what.size() > endExclusive)
        return std::u16string_view::npos;
    // The first start tried is endExclusive - what.size(), so any match ends by endExclusive; with
    // a text of 10 units, an end of 6 and a pattern of 2, starts 4 down to 0 are tried.
    for (size_t i = endExclusive - what.size() + 1; i-- > 0;)
    {
        size_t k = 0;
        while (k < what.size() && EqualChars(in[i + k], what[k], textCompare))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::u16string_view::npos;
}

namespace
{
// Windows-1252 0x80..0x9F; the five unassigned codes map to themselves.
constexpr char16_t kAnsiHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

char16_t AnsiToUnicode(uint8_t code)
{
    // Only 0x80 to 0x9F go through the table; every other code is its own unit.
    if (code >= 0x80 && code < 0xA0)
        return kAnsiHigh[code - 0x80];
    return code;
}

uint8_t UnicodeToAnsi(char16_t unit)
{
    // Units that AnsiToUnicode returns unchanged map straight back; other units are looked up in
    // the table, and a unit found in neither way becomes '?'.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<uint8_t>(unit);
    for (int i = 0; i < 32; ++i)
        if (kAnsiHigh[i] == unit)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

} // namespace quill
