// Bindings of the module-wide objects reached by name (PRNG, Clock, Debug)
// and of the summations. The module-wide ones never read the call's object:
// they go to the module's own instance, and do nothing when there is none.
#include <cmath>

#include "common/random_number_generator.h"
#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/summation.h"
#include "core/runtime/task.h"
#include "core/script/binding_list.h"
#include "core/script/debug.h"

namespace
{

// Seeds from the raw monotonic clock in nanoseconds, keeping only the low 32 bits. For example, 5
// s and 7 ns give 5000000007, which truncates to 705032711.
uint32_t CounterSeed()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                                 static_cast<uint64_t>(now.tv_nsec));
}

// Keeps the low 31 bits so the result fits a non-negative Long; 0x80000005 becomes 5. Clock reads
// therefore wrap to 0 every 2^31 units.
int32_t Low31(uint64_t value)
{
    return static_cast<int32_t>(value & 0x7FFFFFFFu);
}

} // namespace

// ---- PRNG ----

void BindPrngGetSeed(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        // The seed is reinterpreted as signed, so a seed above 2147483647 reads back negative;
        // 4294967295 reads as -1.
        a.ReturnLong(static_cast<int32_t>(g->GetSeed()));
    }
}

void BindPrngSetSeed(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true, count);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        // count includes slot 0, so 2 means a seed was passed. Without one, the seed comes from
        // CounterSeed, and two calls made at different instants get different seeds.
        g->SetSeed(count >= 2 ? static_cast<uint32_t>(a.Long(1)) : CounterSeed());
    }
}

void BindPrngReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        // Takes the same path as SetSeed, but with the fixed seed 0 instead of an argument.
        g->SetSeed(0);
    }
}

void BindPrngGetPrev(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        a.ReturnDouble(g->GetPrev());
    }
}

void BindPrngGetNext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        a.ReturnDouble(g->GetRandom());
    }
}

void BindPrngTest(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    if (CRandomNumberGenerator* g = qzxGetRandomNumberGenerator())
    {
        const int32_t n = a.Long(1);
        // 0 selects ImplementationTest. Any other value, negatives included, goes to CoinFlipTest
        // as its argument.
        a.ReturnLong(n != 0 ? g->CoinFlipTest(n) : g->ImplementationTest());
    }
}

// ---- Clock ----

void BindClockReadMillisec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // Millisecond reads wrap after 2^31 ms, about 24.9 days of clock time.
        a.ReturnLong(Low31(clock->GetTimeMillisec()));
    }
}

void BindClockRead10thMillisec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // Microseconds divided by 100 give tenths of a millisecond. After Low31 these wrap about
        // every 59.7 hours (2^31 × 100 µs ≈ 214748 s).
        a.ReturnLong(Low31(clock->GetTimeMicrosec() / 100));
    }
}

void BindClockRead100thMillisec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // Dividing by 10 gives hundredths of a millisecond, which wrap about every 6 hours (2^31 ×
        // 10 µs ≈ 21475 s).
        a.ReturnLong(Low31(clock->GetTimeMicrosec() / 10));
    }
}

void BindClockReadMicrosec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // Raw microseconds wrap after 2^31 µs, about 35.8 minutes.
        a.ReturnLong(Low31(clock->GetTimeMicrosec()));
    }
}

void BindClockSetScale(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        clock->SetScale(a.Double(1));
    }
}

void BindClockGetScale(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnDouble(clock->GetScale());
    }
}

void BindClockResetScale(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        clock->ResetScale();
    }
}

void BindClockGetDescription(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnStr(clock->GetDescription());
    }
}

void BindClockGetInformation(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnStr(clock->GetInformation());
    }
}

void BindClockGetStartTimeOfDay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // An unset start, where GetValue is 0, yields date 0 rather than 25569.
        const CDateTime& start = clock->GetDateTimeStart();
        // Whole seconds of local time, as days since 1899-12-30.
        const double date = start.GetValue() == 0 ? 0.0 : 25569.0 + static_cast<double>(start.GetLocal()) / 86400.0;
        // The date is written straight into return slot 0. 25569 is the day count from 1899-12-30
        // to 1970-01-01, so a GetLocal of 43200 gives 25569.5, noon on 1970-01-01.
        QzvmSetArgDate(args, 0, date);
    }
}

void BindClockGetStartTimeNative(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnStr(clock->GetStartTimeNative());
    }
}

void BindClockGetGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnStr(clock->GetGuidString());
    }
}

void BindClockGetReservedValue(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        // The Long argument selects which reserved value is read; GetReservedValueString takes the
        // same kind of selector.
        a.ReturnLong(clock->GetReservedValue(a.Long(1)));
    }
}

void BindClockGetReservedValueString(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    if (CClock* clock = qzxGetRealtimeClock())
    {
        a.ReturnStr(clock->GetReservedValueString(a.Long(1)));
    }
}

// ---- Debug ----

void BindDebugSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    if (CDebug* debug = qzxGetDebugObjectPtr(false))
    {
        debug->SetEnabled(a.Bool(1) != 0);
    }
}

void BindDebugGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    // Without a debug object this reads False, whereas the Clock and PRNG getters return nothing
    // in that case.
    a.ReturnBool(debug && debug->GetEnabled() ? kScriptTrue : 0);
}

void BindDebugSetTimestampsEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    if (CDebug* debug = qzxGetDebugObjectPtr(false))
    {
        debug->SetTimestampsEnabled(a.Bool(1) != 0);
    }
}

void BindDebugGetTimestampsEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    a.ReturnBool(debug && debug->GetTimestampsEnabled() ? kScriptTrue : 0);
}

void BindDebugSetFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    if (CDebug* debug = qzxGetDebugObjectPtr(false))
    {
        // The flag is stored unsigned, so a negative Long such as -1 is kept as 0xFFFFFFFF.
        debug->SetFlag(static_cast<uint32_t>(a.Long(1)));
    }
}

void BindDebugGetFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    // The unsigned flag is returned as a signed Long, so 0x80000000 reads as -2147483648. With no
    // debug object the result is 0.
    a.ReturnLong(debug ? static_cast<int32_t>(debug->GetFlag()) : 0);
}

void BindDebugPrint(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    if (CDebug* debug = qzxGetDebugObjectPtr(false))
    {
        debug->Print(a.Str(1));
    }
}

void BindDebugAssert(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    // A failed Assert raises 10006. When there is no debug object, every Assert passes silently.
    if (debug && !debug->Assert(a.Bool(1)))
    {
        throw MakeRteException(10006, true);
    }
}

void BindDebugBreak(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true, count);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    // Breaks only while debugging is enabled. Without an argument, the value handed to Break
    // defaults to kScriptTrue.
    if (debug && debug->GetEnabled())
    {
        debug->Break(count >= 2 ? a.Bool(1) : kScriptTrue);
    }
}

void BindDebugCreateTask(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "slsssssb", thread, true);
    if (CDebug* debug = qzxGetDebugObjectPtr(false))
    {
        // Arguments pass in format order: a text, a Long, four texts and a Boolean converted with
        // != 0. The task comes back as the object result.
        a.ReturnObject(debug->CreateTask(a.Str(1), a.Long(2), a.Str(3), a.Str(4), a.Str(5), a.Str(6), a.Bool(7) != 0));
    }
}

// ---- Summations ----

void BindSummationReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CSummation>(a)->Reset();
}

void BindSummationAddObservation(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    BindingSelf<CSummation>(a)->AddObservation(a.Double(1));
}

void BindSummationRemoveObservation(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    BindingSelf<CSummation>(a)->RemoveObservation(a.Double(1));
}

void BindSummationN(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The observation count comes back as a Long, while the statistics below come back as Doubles.
    a.ReturnLong(BindingSelf<CSummation>(a)->N());
}

#define BASEKIT_SUMMATION_DOUBLE(member)                                                                           \
    void BindSummation##member(qzHTHREAD thread, int32_t, qzARGS* args)                                            \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnDouble(BindingSelf<CSummation>(a)->member());                                                      \
    }
// Each entry expands to a Double getter, such as BindSummationTotal. The P and S variants of
// variance and deviation are separate members.
BASEKIT_SUMMATION_DOUBLE(Total)
BASEKIT_SUMMATION_DOUBLE(Min)
BASEKIT_SUMMATION_DOUBLE(Max)
BASEKIT_SUMMATION_DOUBLE(Mean)
BASEKIT_SUMMATION_DOUBLE(VarP)
BASEKIT_SUMMATION_DOUBLE(VarS)
BASEKIT_SUMMATION_DOUBLE(StdDevP)
BASEKIT_SUMMATION_DOUBLE(StdDevS)
#undef BASEKIT_SUMMATION_DOUBLE

void BindLoggableSummationSetLogEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CLoggableSummation>(a)->SetLogEnabled(a.Bool(1) != 0);
}

void BindLoggableSummationGetLogEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CLoggableSummation>(a)->GetLogEnabled() ? kScriptTrue : 0);
}

void BindLoggableSummationCollectionSetLogEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // The collection has its own log switch, set and read independently of the switch on each
    // loggable summation.
    BindingSelf<CLoggableSummationCollection>(a)->SetLogEnabled(a.Bool(1) != 0);
}

void BindLoggableSummationCollectionGetLogEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CLoggableSummationCollection>(a)->GetLogEnabled() ? kScriptTrue : 0);
}

namespace
{

// An element handed out only as a loggable summation, else Nothing.
void ReturnLoggable(const CBSArgs& a, CRteObject* item)
{
    // A non-loggable element is released before null takes its place, so the script gets either a
    // loggable summation or Nothing.
    if (item && !dynamic_cast<CLoggableSummation*>(item))
    {
        item->Release();
        item = nullptr;
    }
    a.ReturnObject(item);
}

} // namespace

void BindLoggableSummationCollectionItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    ReturnLoggable(a, BindingSelf<CLoggableSummationCollection>(a)->GetItem(std::string_view(a.Str(1))));
}

void BindLoggableSummationCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    const int32_t index = a.Long(1);
    // Negative indexes are clamped to 0 before the unsigned cast, so -5 reads item 0 rather than
    // wrapping to 4294967291.
    ReturnLoggable(a, BindingSelf<CLoggableSummationCollection>(a)->GetItem(index < 0 ? 0u : uint32_t(index)));
}

void BindLoggableSummationCollectionGetKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    const int32_t index = a.Long(1);
    // An index with no key comes back as an empty string through value_or. The same clamping to 0
    // applies to negative indexes.
    a.ReturnStr(BindingSelf<CLoggableSummationCollection>(a)->GetKey(index < 0 ? 0u : uint32_t(index)).value_or(""));
}
