// UTF-8 <-> UTF-16 conversion and the simple case mapping over UTF-16 code
// units that case-insensitive names, hashes and comparisons use, so that they
// give the same result as on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly
{

// Converts UTF-8 to UTF-16. Every ill-formed sequence (stray continuation
// byte, truncated or overlong sequence, encoded surrogate, value above
// U+10FFFF) becomes one U+FFFD per maximal ill-formed part, as the Unicode
// standard recommends. Never throws on bad input.
std::u16string Utf8ToUtf16(std::string_view utf8);

// True when `text` is well-formed UTF-8 (nothing Utf8ToUtf16 would replace).
bool IsValidUtf8(std::string_view text);

// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The number of UTF-16 code units Utf8ToUtf16 would produce, without building
// the string: the length that Windows-style limits and stored lengths count.
size_t Utf16Length(std::string_view utf8);

// One code point encoded as UTF-8 and appended; a surrogate or a value above
// U+10FFFF appends U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// The bytes of the UTF-8 character that starts at text[at], by its lead
// byte: 1 for ASCII and for a stray byte, never past the end of the text.
size_t Utf8CharLength(std::string_view text, size_t at);

// The longest beginning of `text` of at most `bytes` bytes that ends where a
// UTF-8 character ends (by Utf8CharLength), so that a name cut to a byte
// limit never ends in part of a character.
std::string_view Utf8Prefix(std::string_view text, size_t bytes);

// Simple one-to-one case mapping of a single UTF-16 code unit. Covered:
// ASCII, Latin-1, Latin Extended-A, Latin Extended Additional, Greek (basic
// letters and tonos forms), Cyrillic (basic, extended and supplement),
// Armenian and the full-width Latin letters. Characters whose mapping is not
// reversible are left unchanged: dotless i (U+0131), I with dot (U+0130),
// long s (U+017F), micro sign (U+00B5), final sigma (U+03C2), and the letters
// without a single-character partner (sharp s U+00DF, kra U+0138). Everything
// else, surrogates included, maps to itself. ToUpper and ToLower are exact
// inverses on every pair they change, so folding either way gives the same
// equality classes for hashing and comparing.
char16_t ToUpperUtf16(char16_t c);
char16_t ToLowerUtf16(char16_t c);

// True when the two UTF-8 texts are equal after ToUpperUtf16 of every UTF-16
// code unit: the comparison of names, keys and sections that ignores case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

} // namespace tessaly
