// Context values: the named run-time settings that an experiment sets as
// attributes of its context and every module reads by name; the current
// context; the text-to-Boolean rule shared by all modules; and the test for
// attribute references in brackets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/text/format.h"

class CRteObject;
class CSimpleContext;

// The current context: the first registered object that is a simple
// context, with a reference added; null when there is none.
TESSALY_C_EXPORT CRteObject* qzxGetContext();

// The attribute's text; empty for an empty name, without a context, or when
// the context has no such attribute.
TESSALY_EXPORT std::string qzxGetContextValue(std::string_view name);
// The text as a 32-bit integer: leading blanks skipped, "&H" or "0x" selects
// hexadecimal, reading stops at the first non-digit; no digits give 0.
TESSALY_EXPORT int32_t qzxGetContextValueLong(std::string_view name);
// True only when the context resolves the attribute and has it on some level.
TESSALY_EXPORT bool qzxContextValueExists(std::string_view name);

// The same with a name made from a printf-style format; a name that comes
// out empty or 1024 UTF-16 units or longer reads as absent.
TESSALY_EXPORT std::string GetContextValueFmtV(std::string_view format, std::span<const tessaly::FormatArg> args);
TESSALY_EXPORT int32_t GetContextValueLongFmtV(std::string_view format, std::span<const tessaly::FormatArg> args);
template <class... A> std::string qzxGetContextValueFmt(std::string_view format, const A&... args)
{
    const tessaly::FormatArg list[sizeof...(A) + 1] = {tessaly::FormatArg(args)..., tessaly::FormatArg(0)};
    return GetContextValueFmtV(format, std::span<const tessaly::FormatArg>(list, sizeof...(A)));
}
template <class... A> int32_t qzxGetContextValueLongFmt(std::string_view format, const A&... args)
{
    const tessaly::FormatArg list[sizeof...(A) + 1] = {tessaly::FormatArg(args)..., tessaly::FormatArg(0)};
    return GetContextValueLongFmtV(format, std::span<const tessaly::FormatArg>(list, sizeof...(A)));
}

// False for "false", "0", "no", "off", "negative", "disabled" and "disable"
// in any letter case; true for every other text, the empty one included.
TESSALY_EXPORT bool qzxGetLogical(std::string_view text);
// whole false: the text has a "[" with the first "]" after it. whole true:
// the whole text is one reference, "[" name "]", with a name of at least one
// character and no bracket inside.
TESSALY_EXPORT bool qzxIsAttribute(std::string_view text, bool whole);

// The first registered simple context in registration order, with a
// reference added; null when there is none.
CSimpleContext* FindFirstSimpleContext();
