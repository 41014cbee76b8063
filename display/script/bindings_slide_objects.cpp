// Bindings of the slide sub-objects: SlideVisualStim, SlideText, SlideImage,
// SlideSoundOut and SlideSoundIn.
#include "display/script/enum_names.h"
#include "display/script/visual_bindings.h"
#include "display/stimuli/slide_image.h"
#include "display/stimuli/slide_sound.h"
#include "display/stimuli/slide_visual.h"

namespace visualkit
{
namespace
{
// Used by Visible, Draw and both centre readers.
CSlideVisualStim* VisualStim(const CBSArgs& a)
{
    return Self<CSlideVisualStim>(a);
}

// Used by the SlideText font, WordWrap and Text properties.
CSlideText* SlideText(const CBSArgs& a)
{
    return Self<CSlideText>(a);
}

// Used by the SlideImage properties, the stretch mode and Load.
CSlideImage* SlideImage(const CBSArgs& a)
{
    return Self<CSlideImage>(a);
}

// Used by ActiveBuffer, Buffers, Play and Stop of SlideSoundOut.
CSlideSoundOut* SoundOut(const CBSArgs& a)
{
    return Self<CSlideSoundOut>(a);
}

// Used by ActiveBuffer, Buffers, Record and Stop of SlideSoundIn.
CSlideSoundIn* SoundIn(const CBSArgs& a)
{
    return Self<CSlideSoundIn>(a);
}

// The centre of the rectangle as last laid out, each sum halved toward zero.
ScriptPoint Center(const CSlideVisualStim& stim)
{
    const auto r = stim.GetCurrentRect();
    // For example, left 10 and right 21 give x = 31 / 2 = 15. Left -5 and right 0 give -5 / 2 =
    // -2, not -3.
    return ScriptPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
} // namespace

// ---- SlideVisualStim

VISUALKIT_CREATABLE_LIFE(LifeSlideVisualStim, CSlideVisualStim)
VISUALKIT_CAST(BindCastSlideVisualStim, CSlideVisualStim)
VISUALKIT_BOOL_PROPERTY(SlideVisualStim, bool, VisualStim, Visible, SetVisible, GetVisible)

void BindSlideVisualStimDraw(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // Without a canvas it draws on its display; a canvas given as Nothing is
    // refused rather than read as the display.
    CBSArgs a(args, "o", thread, true, count - 1);
    // The choice rests on the argument count alone, so a canvas passed as Nothing still goes
    // through CanvasArg instead of falling back to nullptr.
    CSlideVisualStim* stim = VisualStim(a);
    stim->Draw(a.GetArgCount() == 0 ? nullptr : CanvasArg(a, 1));
}

void BindSlideVisualStimGetCenterPoint(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CSlideVisualStim* stim = VisualStim(a);
    // When RecordArg gives no record, nothing is written and the call ends quietly. Otherwise the
    // script's point record is overwritten in place with the centre.
    if (auto* point = RecordArg<ScriptPoint>(a, 1))
        *point = Center(*stim);
}

void BindSlideVisualStimGetCenterLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, true);
    // Center is computed once, so x and y come from the same layout.
    const ScriptPoint center = Center(*VisualStim(a));
    // a.Long(n) counts from the script's first argument, but QzvmSetArgLong indexes args directly.
    // GetSlotOffset() is added so the writes land on the same two variables that were read.
    QzvmSetArgLong(args, 1 + a.GetSlotOffset(), center.x);
    QzvmSetArgLong(args, 2 + a.GetSlotOffset(), center.y);
}

// ---- SlideText

VISUALKIT_CREATABLE_LIFE(LifeSlideText, CSlideText)
VISUALKIT_CAST(BindCastSlideText, CSlideText)
VISUALKIT_BOOL_PROPERTY(SlideText, bool, SlideText, FontBold, SetFontBold, GetFontBold)
VISUALKIT_BOOL_PROPERTY(SlideText, bool, SlideText, FontItalic, SetFontItalic, GetFontItalic)
VISUALKIT_BOOL_PROPERTY(SlideText, bool, SlideText, FontStrikeout, SetFontStrikeout, GetFontStrikeout)
VISUALKIT_BOOL_PROPERTY(SlideText, bool, SlideText, FontUnderline, SetFontUnderline, GetFontUnderline)
VISUALKIT_BOOL_PROPERTY(SlideText, bool, SlideText, WordWrap, SetWordWrap, GetWordWrap)
VISUALKIT_TEXT_PROPERTY(SlideText, std::string, SlideText, FontName, SetFontName, GetFontName)
VISUALKIT_TEXT_PROPERTY(SlideText, std::string, SlideText, FontSize, SetFontSize, GetFontSize)
VISUALKIT_TEXT_PROPERTY(SlideText, std::string, SlideText, Text, SetText, GetText)

// ---- SlideImage

VISUALKIT_CREATABLE_LIFE(LifeSlideImage, CSlideImage)
VISUALKIT_CAST(BindCastSlideImage, CSlideImage)
VISUALKIT_TEXT_PROPERTY(SlideImage, std::string, SlideImage, Filename, SetFilename, GetFilename)
VISUALKIT_BOOL_PROPERTY(SlideImage, bool, SlideImage, MirrorLeftRight, SetMirrorLeftRight, GetMirrorLeftRight)
VISUALKIT_BOOL_PROPERTY(SlideImage, bool, SlideImage, MirrorUpDown, SetMirrorUpDown, GetMirrorUpDown)
VISUALKIT_BOOL_PROPERTY(SlideImage, bool, SlideImage, Stretch, SetStretch, GetStretch)
VISUALKIT_BOOL_PROPERTY(SlideImage, bool, SlideImage, UseSourceColorKey, SetUseSourceColorKey,
                        GetUseSourceColorKey)
VISUALKIT_LONG_PROPERTY(SlideImage, uint32_t, SlideImage, SourceColorKey, SetSourceColorKey,
                        GetSourceColorKey)
VISUALKIT_LONG_GETTER(SlideImage, SlideImage, NativeHeight, object->GetNativeHeight())
VISUALKIT_LONG_GETTER(SlideImage, SlideImage, NativeWidth, object->GetNativeWidth())
VISUALKIT_STRETCH_MODE_PROPERTY(SlideImage, SlideImage)

void BindSlideImageLoad(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Load is called with no arguments, and any failure is left to CSlideImage::Load.
    SlideImage(a)->Load();
}

// ---- the sound sub-objects

VISUALKIT_CREATABLE_LIFE(LifeSlideSoundOut, CSlideSoundOut)
VISUALKIT_CAST(BindCastSlideSoundOut, CSlideSoundOut)
VISUALKIT_CREATABLE_LIFE(LifeSlideSoundIn, CSlideSoundIn)
VISUALKIT_CAST(BindCastSlideSoundIn, CSlideSoundIn)
// 18007 for an index outside the buffers; the old index stays.
VISUALKIT_LONG_PROPERTY(SlideSoundOut, int32_t, SoundOut, ActiveBuffer, SetActiveBuffer, GetActiveBuffer)
VISUALKIT_LONG_GETTER(SlideSoundIn, SoundIn, ActiveBuffer, object->GetActiveBuffer())

void BindSlideSoundOutGetBuffers(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The buffers object goes back as returned. ActiveBuffer selects among these buffers.
    a.ReturnObject(SoundOut(a)->GetBuffers());
}

void BindSlideSoundInGetBuffers(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The recording side's buffers. Its ActiveBuffer is read-only, unlike SlideSoundOut's.
    a.ReturnObject(SoundIn(a)->GetBuffers());
}

void BindSlideSoundOutPlay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Playback goes straight to CSlideSoundOut::Play with no arguments.
    SoundOut(a)->Play();
}

void BindSlideSoundOutStop(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SoundOut(a)->Stop();
}

// Recording has no arguments. Stop below is the only other control bound for SlideSoundIn.
void BindSlideSoundInRecord(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SoundIn(a)->Record();
}

void BindSlideSoundInStop(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SoundIn(a)->Stop();
}
} // namespace visualkit
