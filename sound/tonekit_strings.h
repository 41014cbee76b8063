// ToneKit's message texts by number, and its errors made from them.
#pragma once

#include "common/message_table_export.h"

#include <cstdint>
#include <string>

#include "common/rte_exception.h"
#include "platform/text/format.h"

namespace tonekit
{

// The text of the number in ToneKit's table; empty when it has none.
std::string SoundText(int32_t id);
// Hands ToneKit's table to visit (GetMessageTable); answers the count.
int32_t VisitSoundTexts(TessalyMessageVisitor visit, void* context);

// The message formatted printf-style with the arguments; sound errors are
// raised with the fatal flag clear.
template <class... A> CRteException SoundError(int32_t id, const A&... args)
{
    return CRteException(id, tessaly::Format(SoundText(id), args...), false);
}

// An error whose text is given with it: the loading failures 101 and -999
// carry texts of their own.
inline CRteException SoundErrorText(int32_t id, std::string text)
{
    return CRteException(id, std::move(text), false);
}

// 18028 with the file as the script named it and the path looked for, as a
// movie's missing file is reported.
CRteException SoundFileNotFound(const std::string& name, const std::string& path);

} // namespace tonekit
