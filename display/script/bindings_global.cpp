// Bindings of the global display functions.
#include <cstring>

#include "core/runtime/runtime_state.h"
#include "display/script/style_parsers.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{

namespace
{
// The style parsers take the script's text; a String argument always has
// one (an unset String reads as the empty text).
template <int32_t (*Parse)(const char*)> void ReturnParsedStyle(qzHTHREAD thread, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    const std::string text = a.Str(1);
    a.ReturnLong(Parse(text.c_str()));
}
} // namespace

void BindCPaletteIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    a.ReturnLong(PaletteIndexColor(a.Str(1)));
}

void BindCStyleColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnParsedStyle<ParseStyleColor>(thread, args);
}

void BindCStyleLogical(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnParsedStyle<ParseStyleLogical>(thread, args);
}

void BindCStyleLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnParsedStyle<ParseStyleLong>(thread, args);
}

void BindGetDefaultDisplayHandle(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A Long holds a window handle's low 32 bits, as on the 32-bit system;
    // scripts only compare it with 0 or hand it back.
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnLong(static_cast<int32_t>(reinterpret_cast<uintptr_t>(qzxGetDefaultHWnd())));
}

void BindPointInRect(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "oo", thread, false);
    const auto* point = RecordArg<ScriptPoint>(a, 1);
    const auto* rect = RecordArg<ScriptRect>(a, 2);
    // The right and bottom edges lie outside; a missing record holds no point.
    const bool inside = point && rect && point->x >= rect->Left && point->x < rect->Right &&
                        point->y >= rect->Top && point->y < rect->Bottom;
    a.ReturnBool(ScriptBool(inside));
}
} // namespace visualkit

namespace visualkit
{
// The classes that scripts cannot create with New share one life cycle.
VISUALKIT_ABSTRACT_LIFE(LifeAbstract)
} // namespace visualkit
