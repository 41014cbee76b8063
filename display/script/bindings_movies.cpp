// Bindings of the movie classes: MovieDisplay, SlideMovie, MovieDisplayFrame,
// MovieDisplayFrameManager and MovieFrameTime.
#include "display/script/enum_names.h"
#include "display/script/visual_bindings.h"
#include "display/stimuli/movie_display.h"
#include "display/stimuli/slide_movie.h"

namespace visualkit
{
namespace
{
// Gets the object through Self<CSlideMovie>. The SlideMovie expansion of VISUALKIT_MOVIE_MEMBERS
// passes this function as its self argument, so each member it generates calls the CSlideMovie
// member of the same name.
CSlideMovie* SlideMovie(const CBSArgs& a)
{
    return Self<CSlideMovie>(a);
}

// The MovieDisplay counterpart of SlideMovie. The second macro expansion passes this function, so
// the identical member set reaches CMovieDisplay instead.
CMovieDisplay* MovieDisplay(const CBSArgs& a)
{
    return Self<CMovieDisplay>(a);
}

// Used by the four Long getters of MovieDisplayFrame and by its two position readers below.
CMovieDisplayFrame* MovieFrame(const CBSArgs& a)
{
    return Self<CMovieDisplayFrame>(a);
}

// Every MovieFrameTime pair below goes through this accessor, with Put* on the set side and Get*
// on the get side.
CRteMovieFrameTime* FrameTime(const CBSArgs& a)
{
    return Self<CRteMovieFrameTime>(a);
}

// A new writable time object holding the time to the microsecond.
CRteMovieFrameTime* NewFrameTime(CMovieFrameTime time)
{
    // The constructor argument false is the one LifeMovieFrameTime passes, so a returned position
    // is built like a time object the script made itself.
    auto* made = new CRteMovieFrameTime(false);
    // The value is copied once, so the returned object is separate from the frame. Changing it
    // does not move the frame, and the frame's later position does not update it. For example, a
    // frame at 1.5 s gives an object holding 1500000 microseconds.
    made->SetMicroSeconds(time.GetMicro());
    return made;
}
} // namespace

// ---- MovieDisplay and SlideMovie: the same members over their two classes

#define VISUALKIT_MOVIE_MEMBERS(cls, T, self)                                                                \
    VISUALKIT_CREATABLE_LIFE(Life##cls, T)                                                                   \
    VISUALKIT_CAST(BindCast##cls, T)                                                                         \
    VISUALKIT_TEXT_PROPERTY(cls, std::string, self, Filename, SetFilename, GetFilename)                      \
    VISUALKIT_BOOL_PROPERTY(cls, bool, self, Stretch, SetStretch, GetStretch)                                \
    VISUALKIT_BOOL_PROPERTY(cls, bool, self, StopAfter, SetStopAfter, GetStopAfter)                          \
    VISUALKIT_TEXT_PROPERTY(cls, std::string, self, StartPosition, SetStartPosition, GetStartPosition)       \
    VISUALKIT_TEXT_PROPERTY(cls, std::string, self, StopPosition, SetStopPosition, GetStopPosition)          \
    VISUALKIT_LONG_PROPERTY(cls, int32_t, self, EndMovieAction, SetEndMovieAction, GetEndMovieAction)        \
    VISUALKIT_LONG_GETTER(cls, self, FramesDisplayed, object->GetFramesDisplayed())                          \
    VISUALKIT_LONG_GETTER(cls, self, FramesDropped, object->GetFramesDropped())                              \
    VISUALKIT_LONG_GETTER(cls, self, FirstFrameTime, object->GetFirstFrameTime())                            \
    VISUALKIT_LONG_GETTER(cls, self, NativeHeight, object->GetNativeHeight())                                \
    VISUALKIT_LONG_GETTER(cls, self, NativeWidth, object->GetNativeWidth())                                  \
    VISUALKIT_LONG_GETTER(cls, self, Status, object->GetStatus())                                            \
    VISUALKIT_STRETCH_MODE_PROPERTY(cls, self)                                                               \
    void Bind##cls##GetCurrentPosition(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnObject(self(a)->GetCurrentPosition());                                                       \
    }                                                                                                        \
    void Bind##cls##GetFrameRate(qzHTHREAD thread, int32_t, qzARGS* args)                                    \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnDouble(self(a)->GetFrameRate());                                                             \
    }                                                                                                        \
    void Bind##cls##GetFrames(qzHTHREAD thread, int32_t, qzARGS* args)                                       \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnObject(self(a)->GetFrames());                                                                \
    }                                                                                                        \
    void Bind##cls##SetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)                                \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        self(a)->SetStopAfterMode(LookupEnumValue(StopAfterModeNames, a.Str(1)));                            \
    }                                                                                                        \
    void Bind##cls##GetStopAfterMode(qzHTHREAD thread, int32_t, qzARGS* args)                                \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(StopAfterModeToText(self(a)->GetStopAfterMode()));                                       \
    }                                                                                                        \
    void Bind##cls##Load(qzHTHREAD thread, int32_t, qzARGS* args)                                            \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        self(a)->Load();                                                                                     \
    }                                                                                                        \
    void Bind##cls##Play(qzHTHREAD thread, int32_t, qzARGS* args)                                            \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        self(a)->Play();                                                                                     \
    }                                                                                                        \
    void Bind##cls##Stop(qzHTHREAD thread, int32_t, qzARGS* args)                                            \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        self(a)->Stop();                                                                                     \
    }

// Each expansion defines the Life, cast and Bind<cls> functions under its own cls prefix, so these
// two lines give two separate sets that behave the same. A member added to the macro appears on
// both classes.
VISUALKIT_MOVIE_MEMBERS(SlideMovie, CSlideMovie, SlideMovie)
VISUALKIT_MOVIE_MEMBERS(MovieDisplay, CMovieDisplay, MovieDisplay)

// ---- MovieDisplayFrame and its collection

VISUALKIT_CREATABLE_LIFE(LifeMovieDisplayFrame, CMovieDisplayFrame)
VISUALKIT_CAST(BindCastMovieDisplayFrame, CMovieDisplayFrame)
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, BufferState, object->GetBufferState())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, BufferCount, object->GetBufferCount())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, FreeBufferCount, object->GetFreeBufferCount())
VISUALKIT_LONG_GETTER(MovieDisplayFrame, MovieFrame, RenderedCount, object->GetRenderedCount())

void BindMovieDisplayFrameGetPosition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Each read builds a fresh time object through NewFrameTime. Two reads of Position therefore
    // give two distinct objects even when the frame has not moved.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(NewFrameTime(MovieFrame(a)->GetPosition()));
}

void BindMovieDisplayFrameGetSoundPosition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The sound position goes through the same copy, so it too is a snapshot taken at the moment
    // of the read.
    a.ReturnObject(NewFrameTime(MovieFrame(a)->GetSoundPosition()));
}

// Only the life cycle and the cast are bound for the frame manager. No property or method of it is
// bound in this file.
VISUALKIT_CREATABLE_LIFE(LifeMovieDisplayFrameManager, CMovieDisplayFrameManager)
VISUALKIT_CAST(BindCastMovieDisplayFrameManager, CMovieDisplayFrameManager)

// ---- MovieFrameTime

VISUALKIT_CREATABLE_LIFE(LifeMovieFrameTime, CRteMovieFrameTime, false)
VISUALKIT_CAST(BindCastMovieFrameTime, CRteMovieFrameTime)

void BindMovieFrameTimeSetFrameTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The named copy keeps the characters alive for the whole PutFrameTime call, which takes a C
    // string rather than a std::string.
    const std::string text = a.Str(1);
    // PutFrameTime decides how the text is parsed and what a malformed text does.
    FrameTime(a)->PutFrameTime(text.c_str());
}

void BindMovieFrameTimeGetFrameTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The text goes back exactly as GetFrameTime builds it.
    a.ReturnStr(FrameTime(a)->GetFrameTime());
}

void BindMovieFrameTimeSetSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    // Seconds travel as a Double both ways, so a fraction such as 0.0415 survives. The Long-based
    // MilliSeconds and MicroSeconds cannot carry it.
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
    // The Long is handed over without a cast. Any sign or range handling belongs to
    // PutMilliSeconds.
    FrameTime(a)->PutMilliSeconds(a.Long(1));
}

void BindMovieFrameTimeGetMilliSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // A Long holds only 32 bits, so the cast narrows the milliseconds. The largest value that fits
    // is 2147483647 ms, about 24.8 days.
    a.ReturnLong(static_cast<int32_t>(FrameTime(a)->GetMilliSeconds()));
}

void BindMovieFrameTimeSetMicroSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // For example, -1 stays -1 in 64 bits rather than becoming 4294967295.
    FrameTime(a)->PutMicroSeconds(static_cast<int64_t>(a.Long(1))); // the sign carries into the upper half
}

void BindMovieFrameTimeGetMicroSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // This is narrowed like MilliSeconds, but the limit comes much sooner: 2147483647 microseconds
    // is about 35 minutes 47 seconds. Longer positions do not read back correctly through this
    // getter, while Seconds returns a Double and avoids the cast.
    a.ReturnLong(static_cast<int32_t>(FrameTime(a)->GetMicroSeconds()));
}

} // namespace visualkit
