// Bindings of Slide, SlideState, their collections and SlideStim. A slide's
// Run, timing and logging members are BaseKit's; its visual members that a
// display stimulus shares reach the same bindings as StimDisplay's.
#include "display/script/visual_bindings.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/slide_stim.h"

namespace visualkit
{
namespace
{
// Typed accessor through Self<CSlide>, used by the Slide text properties and by every Slide
// binding below.
CSlide* Slide(const CBSArgs& a)
{
    return Self<CSlide>(a);
}

// Typed accessor through Self<CSlideState>, used by the Enabled property and by every SlideState
// binding below.
CSlideState* State(const CBSArgs& a)
{
    return Self<CSlideState>(a);
}

// A sub-object with no load time reports this value unchanged.
constexpr int64_t kNoLoadTime = -999999;
} // namespace

// ---- Slide

VISUALKIT_CREATABLE_LIFE(LifeSlide, CSlide)
VISUALKIT_CAST(BindCastSlide, CSlide)

#define VK_SLIDE_TEXT(property)                                                                              \
    VISUALKIT_TEXT_PROPERTY(Slide, std::string, Slide, property, Set##property, Get##property)
VK_SLIDE_TEXT(ActiveState)
VK_SLIDE_TEXT(RTAdjustmentModality)
VK_SLIDE_TEXT(InputSourceRESP)
VK_SLIDE_TEXT(InputSourceACC)
VK_SLIDE_TEXT(InputSourceRT)
#undef VK_SLIDE_TEXT

void BindSlideGetStates(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Slide(a)->GetStates());
}

void BindSlideGetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(Slide(a)->GetDisplayName());
}

void BindSlideSetSegmentCopyAlignmentTimeMicro(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The Long is sign-extended to the stored 64-bit microseconds.
    CBSArgs a(args, "l", thread, true);
    // For example, -1 stays -1 and 2000000 stays 2000000. A Long cannot carry more than 2147483647
    // microseconds, about 35.8 minutes.
    Slide(a)->SetSegmentCopyAlignmentTime(static_cast<int64_t>(a.Long(1)));
}

void BindSlideGetActiveObjects(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Slide(a)->GetActiveObjects());
}

void BindSlideGetActiveSlideState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(Slide(a)->GetActiveSlideState());
}

void BindSlideActiveStateEnableAutoUpdateThemes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script Bool counts as true. This binding reaches the slide's own
    // EnableAutoUpdateThemes, while the SlideState binding below reaches the state's.
    Slide(a)->EnableAutoUpdateThemes(a.Bool(1) != 0);
}

void BindSlidePlay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Slide(a)->Play();
}

void BindSlideStop(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Slide(a)->Stop();
}

// ---- SlideState

VISUALKIT_CREATABLE_LIFE(LifeSlideState, CSlideState)
VISUALKIT_CAST(BindCastSlideState, CSlideState)
VISUALKIT_BOOL_PROPERTY(SlideState, bool, State, Enabled, SetEnabled, GetEnabled)

void BindSlideStateGetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(State(a)->GetDisplayName());
}

void BindSlideStateGetObjects(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(State(a)->GetObjects());
}

void BindSlideStateDraw(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The canvas-less form hands Draw nullptr. DrawCanvas below is the form that passes a canvas
    // taken from the script.
    State(a)->Draw(nullptr);
}

void BindSlideStateDrawCanvas(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CSlideState* state = State(a);
    // CanvasArg converts the script's first argument, and how it treats Nothing is its own rule.
    state->Draw(CanvasArg(a, 1));
}

void BindSlideStateEnableAutoUpdateThemes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // As with the slide, any nonzero script Bool enables the updates.
    State(a)->EnableAutoUpdateThemes(a.Bool(1) != 0);
}

void BindSlideStatePlay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    State(a)->Play();
}

void BindSlideStateStop(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    State(a)->Stop();
}

void BindSlideStateHitTest(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, true);
    CSlideState* state = State(a);
    // The two Longs go to HitTest in the order given, and its text comes back unchanged.
    a.ReturnStr(state->HitTest(a.Long(1), a.Long(2)));
}

// ---- the two collections and SlideStim

VISUALKIT_CREATABLE_LIFE(LifeSlideStateCollection, CSlideStateCollection)
VISUALKIT_CAST(BindCastSlideStateCollection, CSlideStateCollection)
VISUALKIT_CREATABLE_LIFE(LifeSlideStimCollection, CSlideStimCollection)
VISUALKIT_CAST(BindCastSlideStimCollection, CSlideStimCollection)
VISUALKIT_CAST(BindCastSlideStim, CSlideStim)

// One pair serves both collections: 11099 for Nothing, 11100 for an item
// the collection does not hold.
void BindSlideCollectionBringToFront(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // The self is fetched as the base CRteCollection rather than either collection type, which is
    // what lets one binding serve both collections. The item is passed on as the untyped
    // a.Object(1).
    BringToFront(Self<CRteCollection>(a), a.Object(1));
}

void BindSlideCollectionSendToBack(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // Same path as BringToFront, ending in SendToBack.
    SendToBack(Self<CRteCollection>(a), a.Object(1));
}

void BindSlideStimGetLoadTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // GetLoadTimeMicro gives microseconds, while the Long returned to the script is in
    // milliseconds.
    const int64_t micro = Self<CSlideStim>(a)->GetLoadTimeMicro();
    // The marker value is passed through undivided, so it reads back as -999999 rather than -999.
    // Any other value is divided and truncated toward zero: 2500999 microseconds gives 2500 ms,
    // and -1500 gives -1.
    a.ReturnLong(micro == kNoLoadTime ? static_cast<int32_t>(kNoLoadTime)
                                      : static_cast<int32_t>(micro / 1000));
}
} // namespace visualkit
