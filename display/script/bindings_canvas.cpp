// Bindings of Canvas: immediate drawing on a display's surface or an
// off-screen one. The overloads that take Point records or visual objects
// refuse a missing record or Nothing with 10048; none reads through null.
#include <cstring>
#include <optional>
#include <vector>

#include "display/engine/canvas.h"
#include "display/script/visual_bindings.h"
#include "display/stimuli/visual_stim.h"

namespace visualkit
{
namespace
{
// Each binding written out in this file gets its Canvas through this before it converts any Point,
// object or array argument.
CCanvas* Canvas(const CBSArgs& a)
{
    return Self<CCanvas>(a);
}

// Reads script argument n as a Point record and copies its x and y into the canvas's own Point
// type, so the result does not depend on the record once the call returns.
CCanvas::Point PointArg(const CBSArgs& a, int32_t n)
{
    const auto* p = RecordArg<ScriptPoint>(a, n);
    if (!p)
        ThrowScriptError(kErrInvalidParameter);
    return CCanvas::Point{p->x, p->y};
}

// The centre of a visual object's rectangle as last laid out.
CCanvas::Point CenterArg(const CBSArgs& a, int32_t n)
{
    // dynamic_cast also yields null for an object that is not a visual stimulus, so such an object
    // is refused the same way as Nothing.
    auto* visual = dynamic_cast<CVisualStim*>(a.Object(n));
    if (!visual)
        ThrowScriptError(kErrInvalidParameter);
    const auto r = visual->GetCurrentRect();
    // Integer halving truncates toward zero: left 10 and right 21 give x 15, and left -5 and right
    // 0 give x -2, not -3.
    return CCanvas::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A move flag that the call may leave out.
bool MoveArg(const CBSArgs& a, int32_t n, bool missing)
{
    // n counts script arguments from 1, so the flag is read only when at least n were passed: Line
    // given four Longs has a count of 4, below 5, and takes the default. Any nonzero script value
    // reads as true.
    return a.GetArgCount() >= n ? a.Bool(n) != 0 : missing;
}

// The points of a script array of Point records, never past its end.
std::vector<CCanvas::Point> PointsArg(const CBSArgs& a, int32_t n)
{
    // Every early return below hands back this vector empty, so a missing or unusable array
    // becomes an empty list of points rather than an error.
    std::vector<CCanvas::Point> points;
    // Raw argument slots are shifted from script positions by the slot offset; WriteLong applies
    // the same shift.
    qzHARRAY array = QzvmGetArgArray(a.GetArgs(), n + a.GetSlotOffset());
    if (!array)
        return points;
    // This descriptor lock is matched by the unlock at the end, which runs whether or not the
    // shape test below passes.
    QzvmArrayDesc* desc = QzvmLockArray(a.GetThread(), array);
    if (!desc)
        return points;
    const QzvmArrayBounds& b = desc->bounds[0];
    // Only a one-dimensional, non-empty array whose elements are at least as large as a Point
    // record is read; any other shape leaves the list empty.
    if (desc->dimensions == 1 && b.upper >= b.lower && desc->elementSize >= sizeof(ScriptPoint))
    {
        // Element data is locked apart from the descriptor and released before it, in reverse
        // order; if it cannot be locked the list stays empty.
        if (const auto* data = static_cast<const uint8_t*>(QzvmLockArrayData(a.GetThread(), desc)))
        {
            // Worked in 64 bits so that extreme bounds cannot overflow the subtraction: lower -5
            // and upper 4 give 4 - (-5) + 1 = 10 points.
            const int64_t count = int64_t(b.upper) - b.lower + 1;
            for (int64_t i = 0; i < count; ++i)
            {
                ScriptPoint p;
                // Each element begins elementSize bytes after the one before; only its first
                // sizeof(ScriptPoint) bytes are copied, and memcpy reads them without relying on
                // their alignment in the buffer.
                std::memcpy(&p, data + i * desc->elementSize, sizeof p);
                points.push_back({p.x, p.y});
            }
            QzvmUnlockArrayData(a.GetThread(), desc);
        }
    }
    QzvmUnlockArray(a.GetThread(), array);
    return points;
}

// Writes a Long back into an argument passed by reference.
void WriteLong(const CBSArgs& a, int32_t n, int32_t value)
{
    // Script position n is shifted by the slot offset to the raw slot, as in PointsArg.
    QzvmSetArgLong(a.GetArgs(), n + a.GetSlotOffset(), value);
}
} // namespace

VISUALKIT_CAST(BindCastCanvas, CCanvas)

void LifeCanvas(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // New Canvas: attached to no display and holding no surface.
    LifeCycleCreatable<CCanvas>(operation, args, static_cast<CDisplayDevice*>(nullptr),
                                std::shared_ptr<tessaly::display::Surface>());
}

// A font that cannot be made keeps the old value; scripts see no error.
VISUALKIT_TEXT_PROPERTY(Canvas, std::string, Canvas, FontName, SetFontName, GetFontName)
VISUALKIT_TEXT_PROPERTY(Canvas, std::string, Canvas, BackStyle, SetBackStyle, GetBackStyle)
VISUALKIT_TEXT_PROPERTY(Canvas, std::string, Canvas, FontSize, SetFontSize, GetFontSize)
VISUALKIT_BOOL_PROPERTY(Canvas, bool, Canvas, FontBold, SetFontBold, GetFontBold)
VISUALKIT_BOOL_PROPERTY(Canvas, bool, Canvas, FontItalic, SetFontItalic, GetFontItalic)
VISUALKIT_BOOL_PROPERTY(Canvas, bool, Canvas, FontUnderline, SetFontUnderline, GetFontUnderline)
VISUALKIT_BOOL_PROPERTY(Canvas, bool, Canvas, FontStrikeout, SetFontStrikeout, GetFontStrikeout)
// Stored unchanged, without a range test: the next drawing shows them.
VISUALKIT_LONG_PROPERTY(Canvas, int32_t, Canvas, ROPMode, SetROPMode, GetROPMode)
VISUALKIT_LONG_PROPERTY(Canvas, uint32_t, Canvas, PenColor, SetPenColor, GetPenColor)
VISUALKIT_LONG_PROPERTY(Canvas, int32_t, Canvas, PenWidth, SetPenWidth, GetPenWidth)
VISUALKIT_LONG_PROPERTY(Canvas, uint32_t, Canvas, TextColor, SetTextColor, GetTextColor)
VISUALKIT_LONG_PROPERTY(Canvas, uint32_t, Canvas, TextBackColor, SetTextBackColor, GetTextBackColor)
VISUALKIT_LONG_PROPERTY(Canvas, uint32_t, Canvas, SourceColorKey, SetSourceColorKey, GetSourceColorKey)
VISUALKIT_LONG_PROPERTY(Canvas, int32_t, Canvas, ArrowHeadAngle, SetArrowHeadAngle, GetArrowHeadAngle)
VISUALKIT_LONG_PROPERTY(Canvas, int32_t, Canvas, ArrowHeadWidth, SetArrowHeadWidth, GetArrowHeadWidth)
VISUALKIT_LONG_GETTER(Canvas, Canvas, Width, object->GetWidth())
VISUALKIT_LONG_GETTER(Canvas, Canvas, Height, object->GetHeight())

void BindCanvasSetFillColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Only a new colour has the surface's fill value worked out again.
    CBSArgs a(args, "l", thread, true);
    CCanvas* canvas = Canvas(a);
    // A negative Long keeps its bits: -1 becomes 0xFFFFFFFF, and that value is what gets compared
    // with the stored colour.
    const auto color = static_cast<uint32_t>(a.Long(1));
    if (color != canvas->GetFillColor())
        canvas->SetFillColor(color);
}

void BindCanvasGetFillColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The cast back to a signed Long undoes the setter's: a stored 0xFFFFFFFF reads back as -1.
    a.ReturnLong(static_cast<int32_t>(Canvas(a)->GetFillColor()));
}

// The shapes: one call with the arguments in script order.
#define VK_CANVAS_SHAPE(name, signature, ...)                                                                \
    void BindCanvas##name(qzHTHREAD thread, int32_t, qzARGS* args)                                           \
    {                                                                                                        \
        CBSArgs a(args, signature, thread, true);                                                            \
        CCanvas* canvas = Canvas(a);                                                                         \
        canvas->name(__VA_ARGS__);                                                                           \
    }
// Each line below defines BindCanvas plus the member name; the signature letters follow the
// accessors used, l for a.Long and s for a.Str. SetPixel's colour takes the same unsigned cast as
// the fill colour, and Clear has no signature and no arguments.
VK_CANVAS_SHAPE(Arc, "lllll", a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5))
VK_CANVAS_SHAPE(Chord, "lllll", a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5))
VK_CANVAS_SHAPE(Pie, "lllll", a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5))
VK_CANVAS_SHAPE(Circle, "lll", a.Long(1), a.Long(2), a.Long(3))
VK_CANVAS_SHAPE(Oval, "llll", a.Long(1), a.Long(2), a.Long(3), a.Long(4))
VK_CANVAS_SHAPE(Rectangle, "llll", a.Long(1), a.Long(2), a.Long(3), a.Long(4))
VK_CANVAS_SHAPE(RoundedRectangle, "llllll", a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Long(5), a.Long(6))
VK_CANVAS_SHAPE(SetPixel, "lll", a.Long(1), a.Long(2), static_cast<uint32_t>(a.Long(3)))
VK_CANVAS_SHAPE(Text, "lls", a.Long(1), a.Long(2), a.Str(3))
VK_CANVAS_SHAPE(Clear, nullptr, )
#undef VK_CANVAS_SHAPE

void BindCanvasGetPixel(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, true);
    CCanvas* canvas = Canvas(a);
    // The canvas's unsigned pixel colour is returned as a signed Long, so colours with the high
    // bit set read as negative numbers.
    a.ReturnLong(static_cast<int32_t>(canvas->GetPixel(a.Long(1), a.Long(2))));
}

// Lines and arrows in their three forms: Longs, Point records, and the
// centres of two visual objects. A missing move flag is False for Line and
// Arrow, True for LineTo and ArrowTo.
#define VK_CANVAS_SEGMENT(name)                                                                              \
    void BindCanvas##name##Long(qzHTHREAD thread, int32_t count, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "llllb", thread, true, count - 1);                                                   \
        CCanvas* canvas = Canvas(a);                                                                         \
        canvas->name(a.Long(1), a.Long(2), a.Long(3), a.Long(4), MoveArg(a, 5, false));                      \
    }                                                                                                        \
    void BindCanvas##name##Point(qzHTHREAD thread, int32_t count, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, "oob", thread, true, count - 1);                                                     \
        CCanvas* canvas = Canvas(a);                                                                         \
        const CCanvas::Point from = PointArg(a, 1);                                                          \
        const CCanvas::Point to = PointArg(a, 2);                                                            \
        canvas->name(from.x, from.y, to.x, to.y, MoveArg(a, 3, false));                                      \
    }                                                                                                        \
    void BindCanvas##name##Stim(qzHTHREAD thread, int32_t count, qzARGS* args)                               \
    {                                                                                                        \
        CBSArgs a(args, "oob", thread, true, count - 1);                                                     \
        CCanvas* canvas = Canvas(a);                                                                         \
        const CCanvas::Point from = CenterArg(a, 1);                                                         \
        const CCanvas::Point to = CenterArg(a, 2);                                                           \
        canvas->name(from.x, from.y, to.x, to.y, MoveArg(a, 3, false));                                      \
    }                                                                                                        \
    void BindCanvas##name##ToLong(qzHTHREAD thread, int32_t count, qzARGS* args)                             \
    {                                                                                                        \
        CBSArgs a(args, "llb", thread, true, count - 1);                                                     \
        CCanvas* canvas = Canvas(a);                                                                         \
        canvas->name##To(a.Long(1), a.Long(2), MoveArg(a, 3, true));                                         \
    }                                                                                                        \
    void BindCanvas##name##ToPoint(qzHTHREAD thread, int32_t count, qzARGS* args)                            \
    {                                                                                                        \
        CBSArgs a(args, "ob", thread, true, count - 1);                                                      \
        CCanvas* canvas = Canvas(a);                                                                         \
        const CCanvas::Point to = PointArg(a, 1);                                                            \
        canvas->name##To(to.x, to.y, MoveArg(a, 2, true));                                                   \
    }                                                                                                        \
    void BindCanvas##name##ToStim(qzHTHREAD thread, int32_t count, qzARGS* args)                             \
    {                                                                                                        \
        CBSArgs a(args, "ob", thread, true, count - 1);                                                      \
        CCanvas* canvas = Canvas(a);                                                                         \
        const CCanvas::Point to = CenterArg(a, 1);                                                           \
        canvas->name##To(to.x, to.y, MoveArg(a, 2, true));                                                   \
    }
// Each expansion defines six bindings, such as BindCanvasLineLong, BindCanvasLinePoint,
// BindCanvasLineStim, BindCanvasLineToLong, BindCanvasLineToPoint and BindCanvasLineToStim; the To
// forms call LineTo or ArrowTo with only the end point. In every form the start point is read
// before the end point, so when both records are missing the error concerns argument 1.
VK_CANVAS_SEGMENT(Line)
VK_CANVAS_SEGMENT(Arrow)
#undef VK_CANVAS_SEGMENT

void BindCanvasMoveToLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, true);
    // MoveTo takes no move flag, so none of the three MoveTo forms reads an optional argument.
    Canvas(a)->MoveTo(a.Long(1), a.Long(2));
}

void BindCanvasMoveToPoint(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CCanvas* canvas = Canvas(a);
    // A Point record, refused when missing just as in the line overloads.
    const CCanvas::Point to = PointArg(a, 1);
    canvas->MoveTo(to.x, to.y);
}

void BindCanvasMoveToStim(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CCanvas* canvas = Canvas(a);
    // The same centre rule as the Stim line forms gives the new position.
    const CCanvas::Point to = CenterArg(a, 1);
    canvas->MoveTo(to.x, to.y);
}

void BindCanvasPolygon(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ol", thread, true);
    CCanvas* canvas = Canvas(a);
    // An array that is missing, not one-dimensional, empty or made of elements smaller than a
    // Point reaches Polygon as an empty list; the second argument is passed on unchanged.
    const std::vector<CCanvas::Point> points = PointsArg(a, 1);
    canvas->Polygon(points, a.Long(2));
}

void BindCanvasCalculateTextSize(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sll", thread, true);
    CCanvas* canvas = Canvas(a);
    // Both sizes start from the script's variables, so whatever CalculateTextSize leaves untouched
    // is written back as it came.
    int32_t width = a.Long(2);
    int32_t height = a.Long(3);
    canvas->CalculateTextSize(a.Str(1), width, height);
    // Writing back through the argument slots is what lets the script's by-reference variables see
    // the measured width and height.
    WriteLong(a, 2, width);
    WriteLong(a, 3, height);
}

void BindCanvasLoadImage(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // Only the path is passed here; LoadImageSize below also reports a size.
    Canvas(a)->LoadImage(a.Str(1));
}

void BindCanvasLoadImageSize(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sll", thread, true);
    CCanvas* canvas = Canvas(a);
    int32_t width = a.Long(2);
    int32_t height = a.Long(3);
    // Here the sizes travel by pointer and are then written back to the script as in
    // CalculateTextSize.
    canvas->LoadImageFile(a.Str(1), &width, &height);
    WriteLong(a, 2, width);
    WriteLong(a, 3, height);
}

void BindCanvasSaveImage(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The whole canvas, or the bounds when the call gives a record.
    CBSArgs a(args, "so", thread, true, count - 1);
    CCanvas* canvas = Canvas(a);
    // RectArg yields an optional; the pointer taken from it is only used during SaveImageRect,
    // while bounds is still alive.
    const auto bounds = RectArg(a, 2);
    canvas->SaveImageRect(a.Str(1), bounds ? &*bounds : nullptr);
}

void BindCanvasCopy(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // Nothing as the source is the canvas's own "Invalid Source Canvas".
    CBSArgs a(args, "oool", thread, true, count - 1);
    CCanvas* canvas = Canvas(a);
    const auto sourceRect = RectArg(a, 2);
    const auto destRect = RectArg(a, 3);
    // The flags default to 0 when the call passes only three arguments.
    const int32_t flags = a.GetArgCount() >= 4 ? a.Long(4) : 0;
    // Absent rectangle records reach Copy as null pointers, and the source object goes to Copy
    // just as ObjectArg returns it.
    canvas->Copy(ObjectArg<CCanvas>(a, 1), sourceRect ? &*sourceRect : nullptr,
                 destRect ? &*destRect : nullptr, flags);
}
} // namespace visualkit
