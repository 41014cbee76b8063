// Quill strings: reference-counted UTF-16 buffers with character-indexed
// operations, plus the conversions and case rules the language needs.
//
// Why UTF-16 inside: a script's Len, Mid$, InStr, Asc/AscW and ChrW all count
// and index UTF-16 code units in the language as researchers know it (a
// character outside the Basic Multilingual Plane has Len 2). Storing code
// units makes every one of those O(1) per index and gives the same numbers,
// where UTF-8 would need a scan per Mid$ and different lengths. The rest of
// the program speaks UTF-8; conversion happens at the engine interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill
{

// Longest string a script may build by default, in characters; longer raises
// error 14. The host may lower or raise it (SetMaxStringLength).
inline constexpr int32_t kMaxStringLength = 64 * 1024 * 1024;
void SetMaxStringLength(int32_t characters);
int32_t MaxStringLength();

// One shared, immutable-once-shared string body. A body whose count is 1 may
// be changed in place (appending, Mid$ assignment); otherwise it is copied.
struct StringRep
{
    uint32_t refs;
    int32_t length;
    int32_t capacity;
    char16_t data[1];
};

// A new body of `length` characters (contents unset) with room to grow to
// `capacity`; raises 14 past kMaxStringLength and 7 when memory runs out.
StringRep* NewStringRep(int32_t length, int32_t capacity = 0);
StringRep* NewStringRep(std::u16string_view text);
// The count of a shared one-character body: never 1, so never changed in place, and never let go.
inline constexpr uint32_t kSharedStringRefs = 0xFFFFFFFFu;
// The body of the one-character string of `c` (below U+0100), made once for the whole process and shared
// by every value that holds it: the pieces a scan with Mid$ or Chr$ makes most cost no allocation. Its
// count is never changed (so threads may share it); it is not counted among the live strings.
StringRep* SharedCharString(char16_t c);
inline bool IsSharedString(const StringRep* rep)
{
    return rep && rep->refs == kSharedStringRefs;
}
inline void RetainString(StringRep* rep)
{
    if (rep && rep->refs != kSharedStringRefs)
        ++rep->refs;
}
void ReleaseString(StringRep* rep);
// String bodies allocated and not yet released (the engine reports it to the host).
int64_t LiveStringCount();
inline std::u16string_view StringView(const StringRep* rep)
{
    return rep ? std::u16string_view(rep->data, static_cast<size_t>(rep->length)) : std::u16string_view();
}

// Raises 14 when a string of `length` characters would be too long.
void CheckStringLength(int64_t length);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Case mapping of one UTF-16 unit (Latin, Greek and Cyrillic letters).
char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);

// Binary compares code units; text compares case-insensitively. Returns -1/0/1.
int CompareText(std::u16string_view a, std::u16string_view b, bool textCompare);
bool EqualChars(char16_t a, char16_t b, bool textCompare);
// Position (0-based) of `what` in `in` from `from`, or npos.
size_t FindText(std::u16string_view in, std::u16string_view what, size_t from, bool textCompare);
size_t FindTextReverse(std::u16string_view in, std::u16string_view what, size_t endExclusive,
                       bool textCompare);

// The Windows-1252 code page that Chr$ and Asc use: 0..255 to a unit, and back
// (characters outside it map to '?').
char16_t AnsiToUnicode(uint8_t code);
uint8_t UnicodeToAnsi(char16_t unit);

} // namespace quill
