// Bindings of the movie classes: SlideMovie, MovieDisplayFrame,
// MovieDisplayFrameManager and MovieFrameTime.
#include "display/script/enum_names.h"
#include "display/script/visual_bindings.h"
#include "display/stimuli/slide_movie.h"

namespace visualkit
{
namespace
{
CSlideMovie* SlideMovie(const CBSArgs& a)
{
    return Self<CSlideMovie>(a);
}

CMovieDisplayFrame* MovieFrame(const CBSArgs& a)
{
    return Self<CMovieDisplayFrame>(a);
}

CRteMovieFrameTime* FrameTime(const CBSArgs& a)
{
    return Self<CRteMovieFrameTime>(a);
}

// A new writable time object holding the time to the microsecond.
CRteMovieFrameTime* NewFrameTime(CMovieFrameTime time)
{
    auto* made = new CRteMovieFrameTime(false);
    made->SetMicroSeconds(time.GetMicro());
    return made;
}
} // namespace

// ---- SlideMovie

VISUALKIT_CREATABLE_LIFE(LifeSlideMovie, CSlideMovie)
VISUALKIT_CAST(BindCastSlideMovie, CSlideMovie)
VISUALKIT_TEXT_PROPERTY(SlideMovie, std::string, SlideMovie, Filename, SetFilename, GetFilename)
VISUALKIT_BOOL_PROPERTY(SlideMovie, bool, SlideMovie, Stretch, SetStretch, GetStretch)
VISUALKIT_BOOL_PROPERTY(SlideMovie, bool, SlideMovie, StopAfter, SetStopAfter, GetStopAfter)
VISUALKIT_TEXT_PROPERTY(SlideMovie, std::string, SlideMovie, StartPosition, SetStartPosition,
                        GetStartPosition)
VISUALKIT_TEXT_PROPERTY(SlideMovie, std::string, SlideMovie, StopPosition, SetStopPosition, GetStopPosition)
VISUALKIT_LONG_PROPERTY(SlideMovie, int32_t, SlideMovie, EndMovieAction, SetEndMovieAction, GetEndMovieAction)
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, FramesDisplayed, object->GetFramesDisplayed())
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, FramesDropped, object->GetFramesDropped())
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, FirstFrameTime, object->GetFirstFrameTime())
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, NativeHeight, object->GetNativeHeight())
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, NativeWidth, object->GetNativeWidth())
VISUALKIT_LONG_GETTER(SlideMovie, SlideMovie, Status, object->GetStatus())
VISUALKIT_STRETCH_MODE_PROPERTY(SlideMovie, SlideMovie)

void BindSlideMovieGetCurrentPosition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(SlideMovie(a)->GetCurrentPosition());
}

void BindSlideMovieGetFrameRate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnDouble(SlideMovie(a)->GetFrameRate());
}

void BindSlideMovieGetFrames(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(SlideMovie(a)->GetFrames());
}

void BindSlideMovieSetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    SlideMovie(a)->SetStopAfterMode(LookupEnumValue(StopAfterModeNames, a.Str(1)));
}

void BindSlideMovieGetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(StopAfterModeToText(SlideMovie(a)->GetStopAfterMode()));
}

void BindSlideMovieLoad(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SlideMovie(a)->Load();
}

void BindSlideMoviePlay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SlideMovie(a)->Play();
}

void BindSlideMovieStop(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    SlideMovie(a)->Stop();
}

// ---- MovieDisplayFrame and its collection

VISUALKIT_CREATABLE_LIFE(LifeMovieDisplayFrame, CMovieDisplayFrame)
VISUALKIT_CAST(BindCastMovieDisplayFrame, CMovieDisplayFrame)
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, BufferState, object->GetBufferState())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, BufferCount, object->GetBufferCount())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, FreeBufferCount, object->GetFreeBufferCount())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, RenderedCount, object->GetRenderedCount())

void BindMovieDisplayFrameGetPosition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(NewFrameTime(MovieFrame(a)->GetPosition()));
}

void BindMovieDisplayFrameGetSoundPosition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(NewFrameTime(MovieFrame(a)->GetSoundPosition()));
}

VISUALKIT_CREATABLE_LIFE(LifeMovieDisplayFrameManager, CMovieDisplayFrameManager)
VISUALKIT_CAST(BindCastMovieDisplayFrameManager, CMovieDisplayFrameManager)

// ---- MovieFrameTime

VISUALKIT_CREATABLE_LIFE(LifeMovieFrameTime, CRteMovieFrameTime, false)
VISUALKIT_CAST(BindCastMovieFrameTime, CRteMovieFrameTime)

void BindMovieFrameTimeSetFrameTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    const std::string text = a.Str(1);
    FrameTime(a)->PutFrameTime(text.c_str());
}

void BindMovieFrameTimeGetFrameTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(FrameTime(a)->GetFrameTime());
}

void BindMovieFrameTimeSetSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    FrameTime(a)->PutSeconds(a.Double(1));
}

void BindMovieFrameTimeGetSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnDouble(FrameTime(a)->GetSeconds());
}

void BindMovieFrameTimeSetMilliSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    FrameTime(a)->PutMilliSeconds(a.Long(1));
}

void BindMovieFrameTimeGetMilliSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(FrameTime(a)->GetMilliSeconds()));
}

void BindMovieFrameTimeSetMicroSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    FrameTime(a)->PutMicroSeconds(static_cast<int64_t>(a.Long(1))); // the sign carries into the upper half
}

void BindMovieFrameTimeGetMicroSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(FrameTime(a)->GetMicroSeconds()));
}

} // namespace visualkit
