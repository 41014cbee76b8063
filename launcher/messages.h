// The launcher's string table and its messages: printf-style texts
// formatted into at most 1022 characters.
#pragma once

#include "common/resource_strings.h"
#include "launcher/zvk_simple_exception.h"
#include "platform/text/format.h"

#include <cstdint>
#include <string>

namespace trialplayer
{

// The longest message, in characters.
constexpr size_t MaxMessageChars = 1022;

// Cuts a UTF-8 text after MaxMessageChars characters, never inside one.
std::string TruncateMessage(std::string text);

// The string-table text of `id`; empty for an unknown id.
std::string FindResourceString(int32_t id);

// The string-table text of `id` formatted with the arguments; empty for an
// unknown id.
template <class... A> std::string LoadResourceMessage(int32_t id, const A&... args)
{
    return TruncateMessage(tessaly::Format(FindResourceString(id), args...));
}

// Throws CZvkSimpleException with `code` and the formatted text of `code`.
template <class... A> [[noreturn]] void ThrowMessage(int32_t code, const A&... args)
{
    throw CZvkSimpleException(code, LoadResourceMessage(code, args...));
}

} // namespace trialplayer
