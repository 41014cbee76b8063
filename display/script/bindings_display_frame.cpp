// Bindings of DisplayFrame and DisplayFrameManager.
#include "display/engine/canvas.h"
#include "display/engine/display_frame.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
VISUALKIT_CREATABLE_LIFE(LifeDisplayFrame, CDisplayFrame)
VISUALKIT_CAST(BindCastDisplayFrame, CDisplayFrame)
VISUALKIT_CREATABLE_LIFE(LifeDisplayFrameManager, CDisplayFrameManager)
VISUALKIT_CAST(BindCastDisplayFrameManager, CDisplayFrameManager)

#define VK_FRAME_GETTER(property, expression)                                                                \
    void BindDisplayFrameGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        const CDisplayFrame* frame = Self<CDisplayFrame>(a);                                                 \
        a.ReturnLong(expression);                                                                            \
    }
VK_FRAME_GETTER(Status, frame->GetStatus())
VK_FRAME_GETTER(FrameNumber, frame->GetFrameNumber())
VK_FRAME_GETTER(TimeRendered, CDisplayFrame::Millis(frame->GetTimeRendered()))
VK_FRAME_GETTER(TimeScheduled, CDisplayFrame::Millis(frame->GetTimeScheduled()))
VK_FRAME_GETTER(TimeDisplayed, CDisplayFrame::Millis(frame->GetTimeDisplayed()))
VK_FRAME_GETTER(TimeDropped, CDisplayFrame::Millis(frame->GetTimeDropped()))
VK_FRAME_GETTER(TimeStopped, CDisplayFrame::Millis(frame->GetTimeStopped()))
VK_FRAME_GETTER(TimeRenderedMicro, CDisplayFrame::MicroLow(frame->GetTimeRendered()))
VK_FRAME_GETTER(TimeScheduledMicro, CDisplayFrame::MicroLow(frame->GetTimeScheduled()))
VK_FRAME_GETTER(TimeDisplayedMicro, CDisplayFrame::MicroLow(frame->GetTimeDisplayed()))
VK_FRAME_GETTER(TimeDroppedMicro, CDisplayFrame::MicroLow(frame->GetTimeDropped()))
VK_FRAME_GETTER(TimeStoppedMicro, CDisplayFrame::MicroLow(frame->GetTimeStopped()))
VK_FRAME_GETTER(CpuLoadRendered, frame->GetCpuLoadRendered())
VK_FRAME_GETTER(CpuLoadScheduled, frame->GetCpuLoadScheduled())
VK_FRAME_GETTER(CpuLoadDisplayed, frame->GetCpuLoadDisplayed())
VK_FRAME_GETTER(CpuLoadDropped, frame->GetCpuLoadDropped())
VK_FRAME_GETTER(CpuLoadStopped, frame->GetCpuLoadStopped())
VK_FRAME_GETTER(ReasonDropped, frame->GetReasonDropped())
VK_FRAME_GETTER(Width, frame->GetWidth())
VK_FRAME_GETTER(Height, frame->GetHeight())
#undef VK_FRAME_GETTER

void BindDisplayFrameCopy(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The layout is a source canvas, two rectangles and flags; count - 1 lets GetArgCount tell
    // whether the flags were given.
    CBSArgs a(args, "oool", thread, true, count - 1);
    CDisplayFrame* frame = Self<CDisplayFrame>(a);
    // A frame copies from a canvas, never from Nothing.
    CCanvas* source = ObjectArg<CCanvas>(a, 1);
    // A Nothing source throws kErrInvalidParameter before the rectangles are read.
    if (!source)
        ThrowScriptError(kErrInvalidParameter);
    // A rectangle argument that is missing or Nothing becomes an empty optional. It is passed to
    // Copy as a null pointer.
    const auto sourceRect = RectArg(a, 2);
    const auto destRect = RectArg(a, 3);
    // A call with three arguments copies with flags 0.
    const int32_t flags = a.GetArgCount() >= 4 ? a.Long(4) : 0;
    // The addresses of the optionals' values stay valid for the whole call, because the optionals
    // outlive it.
    frame->Copy(source, sourceRect ? &*sourceRect : nullptr, destRect ? &*destRect : nullptr, flags);
}

void BindDisplayFrameDraw(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CDisplayFrame* frame = Self<CDisplayFrame>(a);
    // Drawing needs a target canvas. A Nothing target throws kErrInvalidParameter, and Draw is not
    // reached.
    CCanvas* target = ObjectArg<CCanvas>(a, 1);
    if (!target)
        ThrowScriptError(kErrInvalidParameter);
    frame->Draw(target);
}
} // namespace visualkit
