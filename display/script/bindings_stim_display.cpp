// Bindings of StimDisplay, TextDisplay and ImageDisplay. StimDisplay's
// members serve every display stimulus (slides and feedback displays too);
// Run, the timing and the logging members are BaseKit's.
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/script/enum_names.h"
#include "display/script/visual_bindings.h"
#include "display/stimuli/image_display.h"
#include "display/stimuli/stim_display.h"
#include "display/stimuli/text_display.h"

namespace visualkit
{
namespace
{
// Every StimDisplay binding below reaches its object through this one helper, so all of them read
// the call's object the same way.
CStimDisplay* Stim(const CBSArgs& a)
{
    return Self<CStimDisplay>(a);
}

} // namespace

// ---- StimDisplay

VISUALKIT_CAST(BindCastStimDisplay, CStimDisplay)

VISUALKIT_LONG_GETTER(StimDisplay, Stim, SegmentCopyAlignmentTime, object->GetSegmentCopyAlignmentTime())
VISUALKIT_LONG_GETTER(StimDisplay, Stim, SegmentCopyAlignmentTimeMicro,
                      static_cast<int32_t>(object->GetSegmentCopyAlignmentTimeMicro()))

void BindStimDisplaySetDisplayDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The "o" format asks for one object argument; DeviceArg reads argument 1 as the display
    // device to use.
    CBSArgs a(args, "o", thread, true);
    CStimDisplay* display = Stim(a);
    display->SetDisplayDevice(DeviceArg(a, 1));
}

// A null format: the call takes nothing but the object, and the name comes back as text.
void BindStimDisplayGetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(Stim(a)->GetDisplayName());
}

// The plain form passes a null canvas, which the comment in the canvas form below gives as drawing
// on the display itself.
void BindStimDisplayDraw(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Stim(a)->Draw(nullptr);
}

void BindStimDisplayDrawCanvas(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Draw(Nothing) would mean the display itself: a canvas form given no
    // canvas is refused instead.
    CBSArgs a(args, "o", thread, true);
    // The object is read before the canvas argument; argument 1 is the canvas, argument 0 the
    // display.
    CStimDisplay* display = Stim(a);
    display->Draw(CanvasArg(a, 1));
}

// ---- TextDisplay

namespace
{
// The same helper as Stim, for the TextDisplay bindings.
CTextDisplay* Text(const CBSArgs& a)
{
    return Self<CTextDisplay>(a);
}
} // namespace

// The life-cycle and cast bindings follow the same pattern as ImageDisplay and Summation below;
// the dispatch table gives a life-cycle entry no arguments and a cast exactly one.
VISUALKIT_CREATABLE_LIFE(LifeTextDisplay, CTextDisplay)
VISUALKIT_CAST(BindCastTextDisplay, CTextDisplay)

// A font that cannot be made keeps the old value; the setters say so only
// through their result, which scripts do not see.
VISUALKIT_BOOL_PROPERTY(TextDisplay, bool, Text, FontBold, SetFontBold, GetFontBold)
VISUALKIT_BOOL_PROPERTY(TextDisplay, bool, Text, FontItalic, SetFontItalic, GetFontItalic)
VISUALKIT_BOOL_PROPERTY(TextDisplay, bool, Text, FontStrikeout, SetFontStrikeout, GetFontStrikeout)
VISUALKIT_BOOL_PROPERTY(TextDisplay, bool, Text, FontUnderline, SetFontUnderline, GetFontUnderline)
VISUALKIT_BOOL_PROPERTY(TextDisplay, bool, Text, WordWrap, SetWordWrap, GetWordWrap)
VISUALKIT_TEXT_PROPERTY(TextDisplay, std::string, Text, FontName, SetFontName, GetFontName)
VISUALKIT_TEXT_PROPERTY(TextDisplay, std::string, Text, FontSize, SetFontSize, GetFontSize)
VISUALKIT_TEXT_PROPERTY(TextDisplay, std::string, Text, Text, SetText, GetText)

// ---- ImageDisplay

namespace
{
// The same helper as Stim, for the ImageDisplay bindings.
CImageDisplay* Image(const CBSArgs& a)
{
    return Self<CImageDisplay>(a);
}
} // namespace

VISUALKIT_CREATABLE_LIFE(LifeImageDisplay, CImageDisplay)
VISUALKIT_CAST(BindCastImageDisplay, CImageDisplay)

VISUALKIT_TEXT_PROPERTY(ImageDisplay, std::string, Image, Filename, SetFilename, GetFilename)
VISUALKIT_BOOL_PROPERTY(ImageDisplay, bool, Image, Stretch, SetStretch, GetStretch)
VISUALKIT_BOOL_PROPERTY(ImageDisplay, bool, Image, MirrorLeftRight, SetMirrorLeftRight, GetMirrorLeftRight)
VISUALKIT_BOOL_PROPERTY(ImageDisplay, bool, Image, MirrorUpDown, SetMirrorUpDown, GetMirrorUpDown)
VISUALKIT_BOOL_PROPERTY(ImageDisplay, bool, Image, UseSourceColorKey, SetUseSourceColorKey,
                        GetUseSourceColorKey)
VISUALKIT_LONG_PROPERTY(ImageDisplay, uint32_t, Image, SourceColorKey, SetSourceColorKey, GetSourceColorKey)
VISUALKIT_LONG_GETTER(ImageDisplay, Image, NativeHeight, object->GetNativeHeight())
VISUALKIT_LONG_GETTER(ImageDisplay, Image, NativeWidth, object->GetNativeWidth())

VISUALKIT_STRETCH_MODE_PROPERTY(ImageDisplay, Image)

void BindImageDisplayLoad(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Takes no arguments beyond the object; whatever Load needs it reads from the display's own
    // properties.
    CBSArgs a(args, nullptr, thread, true);
    Image(a)->Load();
}
} // namespace visualkit
