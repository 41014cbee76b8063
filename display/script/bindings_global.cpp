// Bindings of the global display functions.
#include <cstring>

#include "core/runtime/runtime_state.h"
#include "display/display_exports.h"
#include "display/experiment_windows.h"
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

// ---- the default display and coordinate mapping (the module's exports)

namespace visualkit
{
namespace
{
// An optional Long the call left out is 0.
int32_t OptionalLong(const CBSArgs& a, int32_t n)
{
    return a.GetArgCount() >= n ? a.Long(n) : 0;
}

using MapFunction = bool (*)(int32_t, int32_t, int32_t*, int32_t*, CDisplayDevice**);

// Both mappings: the point in, the mapped point into the script's two
// variables and, with a fifth argument, the display that took the point.
void MapPoint(qzHTHREAD thread, int32_t count, qzARGS* args, MapFunction map)
{
    CBSArgs a(args, "llllo", thread, false, count);
    int32_t x = a.Long(3);
    int32_t y = a.Long(4);
    CDisplayDevice* device = nullptr;
    const bool mapped = map(a.Long(1), a.Long(2), &x, &y, count == 5 ? &device : nullptr);
    a.ReturnBool(ScriptBool(mapped));
    QzvmSetArgLong(args, 3, x);
    QzvmSetArgLong(args, 4, y);
    if (count == 5)
        QzvmSetArgObject(args, 5, static_cast<CRteObject*>(device));
}
} // namespace

// The older names reach the same operations with the same arguments.
void BindDisplayDeviceStartup(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "lslllll", thread, false, count);
    DisplayDeviceStartup(static_cast<uint32_t>(a.Long(1)), a.Str(2), a.Long(3), OptionalLong(a, 4),
                         OptionalLong(a, 5), OptionalLong(a, 6), OptionalLong(a, 7));
}

void BindDisplayDeviceStartupWindowed(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "lllll", thread, false, count);
    DisplayDeviceStartupWindowed(a.Long(1), OptionalLong(a, 2), OptionalLong(a, 3), OptionalLong(a, 4),
                                 OptionalLong(a, 5));
}

void BindDisplayDeviceShutdown(qzHTHREAD, int32_t, qzARGS*)
{
    DisplayDeviceShutdown();
}

void BindGetDefaultDisplayDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnObject(GetDefaultDisplayDevice());
}

void BindMapExperimentCoordToScreen(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    MapPoint(thread, count, args, &MapExperimentCoordToScreen);
}

void BindMapScreenCoordToExperiment(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    MapPoint(thread, count, args, &MapScreenCoordToExperiment);
}
} // namespace visualkit
