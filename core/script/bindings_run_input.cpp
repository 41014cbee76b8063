// Bindings of the runnable input object's members: response values, timing
// settings, port signals, audit values and statistics. Values are stored as
// the script gives them, without a range check; 32-bit times and port values
// travel in the script's Long with their bits unchanged.
#include "core/runtime/mask_manager.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/summation.h"
#include "core/script/binding_list.h"

namespace
{

// Every binding in this file reaches its runnable input object through this helper, which reads
// the object the call was made on.
CRteRunnableInputObject* Self(const CBSArgs& a)
{
    return BindingSelf<CRteRunnableInputObject>(a);
}

} // namespace

// The type argument is the member's C++ type. The setter casts the Long into it, and the getter
// casts the stored value back to 32 signed bits. For a uint32_t member such as CustomOnsetTime, a
// stored 3000000000 reads back as -1294967296, and setting -1294967296 stores 3000000000 again, so
// the round trip keeps every bit. For the int32_t members both casts leave the value as it is.
#define BASEKIT_INPUT_OBJECT_LONG(member, type)                                                              \
    void BindRteRunnableInputObjectSet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        Self(a)->Set##member(static_cast<type>(a.Long(1)));                                                  \
    }                                                                                                        \
    void BindRteRunnableInputObjectGet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(static_cast<int32_t>(Self(a)->Get##member()));                                          \
    }
// RT, RTTime and ACC are read through the object's own getters, so that a
// stimulus that answers with values of its own is heard.
BASEKIT_INPUT_OBJECT_LONG(RT, int32_t)
BASEKIT_INPUT_OBJECT_LONG(RTTime, int32_t)
BASEKIT_INPUT_OBJECT_LONG(ACC, int32_t)
BASEKIT_INPUT_OBJECT_LONG(TimingMode, int32_t)
BASEKIT_INPUT_OBJECT_LONG(PreRelease, int32_t)
BASEKIT_INPUT_OBJECT_LONG(DurationError, int32_t)
// The setter also feeds the onset-delay statistics when they log.
BASEKIT_INPUT_OBJECT_LONG(OnsetDelay, int32_t)
BASEKIT_INPUT_OBJECT_LONG(OffsetDelay, int32_t)
BASEKIT_INPUT_OBJECT_LONG(OnsetSync, int32_t)
BASEKIT_INPUT_OBJECT_LONG(OffsetSync, int32_t)
BASEKIT_INPUT_OBJECT_LONG(CustomOnsetTime, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(CustomOffsetTime, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(OnsetSignalPort, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(OnsetSignalData, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(OffsetSignalPort, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(OffsetSignalData, uint32_t)
BASEKIT_INPUT_OBJECT_LONG(OnsetToOnsetTime, int32_t)
BASEKIT_INPUT_OBJECT_LONG(RTAdjustment, int32_t)
#undef BASEKIT_INPUT_OBJECT_LONG

#define BASEKIT_INPUT_OBJECT_TEXT(member)                                                                    \
    void BindRteRunnableInputObjectSet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        Self(a)->Set##member(a.Str(1));                                                                      \
    }                                                                                                        \
    void BindRteRunnableInputObjectGet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(Self(a)->Get##member());                                                                 \
    }
BASEKIT_INPUT_OBJECT_TEXT(DEVICE)
BASEKIT_INPUT_OBJECT_TEXT(RESP)
BASEKIT_INPUT_OBJECT_TEXT(CRESP)
#undef BASEKIT_INPUT_OBJECT_TEXT

#define BASEKIT_INPUT_OBJECT_SWITCH(member)                                                                  \
    void BindRteRunnableInputObjectSet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, "b", thread, true);                                                                  \
        Self(a)->Set##member(a.Bool(1) != 0);                                                                \
    }                                                                                                        \
    void BindRteRunnableInputObjectGet##member(qzHTHREAD thread, int32_t, qzARGS* args)                      \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnBool(Self(a)->Get##member() ? kScriptTrue : 0);                                              \
    }
BASEKIT_INPUT_OBJECT_SWITCH(OnsetSignalEnabled)
BASEKIT_INPUT_OBJECT_SWITCH(OffsetSignalEnabled)
#undef BASEKIT_INPUT_OBJECT_SWITCH

// Objects the getters hand out with a reference of their own, or null.
#define BASEKIT_INPUT_OBJECT_HELD(binding, getter)                                                           \
    void BindRteRunnableInputObjectGet##binding(qzHTHREAD thread, int32_t, qzARGS* args)                     \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnObject(Self(a)->getter());                                                                   \
    }
BASEKIT_INPUT_OBJECT_HELD(InputMasks, GetInputMaskManager)
BASEKIT_INPUT_OBJECT_HELD(OnsetToOnsetStats, GetOnsetToOnsetStatsCollection)
BASEKIT_INPUT_OBJECT_HELD(OnsetDelayStats, GetOnsetDelayStats)
BASEKIT_INPUT_OBJECT_HELD(LoadTimeStats, GetLoadTimeStats)
#undef BASEKIT_INPUT_OBJECT_HELD

void BindRteRunnableInputObjectGetPendingInputMasks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Unlike the Long members, the pending input masks go back through ReturnULong, with no cast
    // to a signed type in between.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(Self(a)->GetPendingInputMasks());
}

// This is the object's single load time, separate from the statistics object that the
// LoadTimeStats binding hands out.
void BindRteRunnableInputObjectGetLoadTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The load time goes back through ReturnLong exactly as GetLoadTime gives it, with no cast in
    // this binding.
    a.ReturnLong(Self(a)->GetLoadTime());
}
