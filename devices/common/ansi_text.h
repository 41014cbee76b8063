// Texts as bytes on a device line: the Windows-1252 code page that scripts
// expect for strings sent to and read from sockets and serial lines (one
// byte per character), converted from and to the program's UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devices
{

// The bytes as UTF-8 text; a zero byte ends the text.
std::string AnsiBytesToText(std::span<const uint8_t> bytes);

// At most maxChars characters of the UTF-8 text, one byte each; characters
// the code page lacks (and malformed sequences) become '?'.
std::vector<uint8_t> TextToAnsiBytes(std::string_view text, size_t maxChars);

// The text's length in characters.
size_t TextCharCount(std::string_view text);

} // namespace devices
