// The launcher's string table and the printf-style formatting of its texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace trialplayer
{

// One argument of a message: a number for %i/%d/%u/%x, a text for %s.
using MessageArg = std::variant<int64_t, std::string>;

// The longest text a message may have, in characters.
constexpr size_t MaxMessageChars = 1022;

// The string-table text of `id`, or null when there is none.
const char* FindResourceString(int32_t id);

// Formats `format` with %s, %i, %d, %u, %x, %X (with flags, width and
// precision) and %%; a specifier without an argument, or of the wrong kind,
// is written as it stands. The result is cut at MaxMessageChars characters.
std::string FormatMessageText(const std::string& format, std::initializer_list<MessageArg> args);

// The string-table text of `id` formatted with the arguments; empty for an
// unknown id.
std::string LoadResourceMessage(int32_t id, std::initializer_list<MessageArg> args = {});

// Throws CZvkSimpleException with `code` and the formatted text of `code`.
[[noreturn]] void ThrowMessage(int32_t code, std::initializer_list<MessageArg> args = {});

} // namespace trialplayer
