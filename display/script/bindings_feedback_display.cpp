// Bindings of FeedbackDisplay: its statistics, their divisors and formats.
// Its slide members are Slide's, on the slide part of the same object.
#include "display/script/visual_bindings.h"
#include "display/stimuli/feedback_display.h"

namespace visualkit
{
namespace
{
CFeedbackDisplay* Feedback(const CBSArgs& a)
{
    return Self<CFeedbackDisplay>(a);
}
} // namespace

VISUALKIT_CREATABLE_LIFE(LifeFeedbackDisplay, CFeedbackDisplay)
VISUALKIT_CAST(BindCastFeedbackDisplay, CFeedbackDisplay)

VISUALKIT_BOOL_PROPERTY(FeedbackDisplay, bool, Feedback, CollectNoRespACCStats, SetCollectNoRespACCStats,
                        GetCollectNoRespACCStats)
VISUALKIT_TEXT_PROPERTY(FeedbackDisplay, std::string, Feedback, ACCFormat, SetACCFormat, GetACCFormat)
VISUALKIT_TEXT_PROPERTY(FeedbackDisplay, std::string, Feedback, RTFormat, SetRTFormat, GetRTFormat)
VISUALKIT_TEXT_PROPERTY(FeedbackDisplay, std::string, Feedback, CorrectRTFormat, SetCorrectRTFormat,
                        GetCorrectRTFormat)
VISUALKIT_TEXT_PROPERTY(FeedbackDisplay, std::string, Feedback, IncorrectRTFormat, SetIncorrectRTFormat,
                        GetIncorrectRTFormat)

// The divisors are stored as given: what a divisor of 0 means is the
// report's concern, not the property's.
#define VK_FEEDBACK_DIVISOR(property)                                                                        \
    void BindFeedbackDisplaySet##property(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, "d", thread, true);                                                                  \
        Feedback(a)->Set##property(a.Double(1));                                                             \
    }                                                                                                        \
    void BindFeedbackDisplayGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnDouble(Feedback(a)->Get##property());                                                        \
    }
VK_FEEDBACK_DIVISOR(ACCDivisor)
VK_FEEDBACK_DIVISOR(RTDivisor)
VK_FEEDBACK_DIVISOR(CorrectRTDivisor)
VK_FEEDBACK_DIVISOR(IncorrectRTDivisor)
#undef VK_FEEDBACK_DIVISOR

// Every read gives the display's own statistic (the display adds the
// reference the engine adopts), so what a script changes in it is what the
// display reports.
#define VK_FEEDBACK_STATS(property)                                                                          \
    void BindFeedbackDisplayGet##property(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnObject(Feedback(a)->Get##property());                                                        \
    }
VK_FEEDBACK_STATS(ACCStats)
VK_FEEDBACK_STATS(RTStats)
VK_FEEDBACK_STATS(CorrectRTStats)
VK_FEEDBACK_STATS(IncorrectRTStats)
#undef VK_FEEDBACK_STATS

void BindFeedbackDisplayReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Feedback(a)->Reset();
}
} // namespace visualkit
