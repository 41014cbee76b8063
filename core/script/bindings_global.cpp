// Bindings of the global script functions: run-control states, priorities,
// random numbers, text and bit functions, UTC time and NTP time stamps.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

#include "common/random_number_generator.h"
#include "core/object/int64.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/priority_definition.h"
#include "core/runtime/priority_scheduling.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/binding_list.h"
#include "platform/text/utf.h"

namespace
{

// The longest text Bin writes: more digits than this only repeat the sign
// bit, and a script asking for millions of them is a mistake, not a need.
constexpr int32_t kMaxBinDigits = 65536;

// The error number that RandomizeArray raises for both of its index-bound errors.
constexpr int32_t kSubscriptOutOfRange = 26;

// Folds only the ASCII capitals A to Z. Other characters, including accented capitals, keep their
// case, so InStrRev's case-insensitive search ignores case only for ASCII letters.
std::u16string Lower(std::u16string text)
{
    for (char16_t& c : text)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// The array of a call, locked while the binding works on it.
class CLockedArray
{
public:
    // The descriptor is locked as soon as an array handle is given. A null handle leaves both
    // descriptor and data null, which callers check through Desc and Data.
    CLockedArray(qzHTHREAD thread, qzHARRAY array)
        : m_hThread(thread), m_hArray(array), m_pDesc(array ? QzvmLockArray(thread, array) : nullptr)
    {
    }
    // The data is unlocked before the descriptor, the reverse of the locking order; the data
    // unlock takes the descriptor as its argument.
    ~CLockedArray()
    {
        if (m_pData)
        {
            QzvmUnlockArrayData(m_hThread, m_pDesc);
        }
        if (m_pDesc)
        {
            QzvmUnlockArray(m_hThread, m_hArray);
        }
    }
    // Copying is deleted so that each lock is released exactly once.
    CLockedArray(const CLockedArray&) = delete;
    CLockedArray& operator=(const CLockedArray&) = delete;

    QzvmArrayDesc* Desc() const { return m_pDesc; }
    // Locks the element data on first use only and caches the pointer, so later calls return the
    // same pointer. It returns null when there is no descriptor or the lock fails.
    uint8_t* Data()
    {
        if (!m_pData && m_pDesc)
        {
            m_pData = static_cast<uint8_t*>(QzvmLockArrayData(m_hThread, m_pDesc));
        }
        return m_pData;
    }

private:
    qzHTHREAD m_hThread;
    qzHARRAY m_hArray;
    QzvmArrayDesc* m_pDesc;
    uint8_t* m_pData = nullptr;
};

// The seed that Randomize and SetSeed take without an argument.
uint32_t PerformanceCounterSeed()
{
    // Nanoseconds of the raw monotonic clock, cut to the low 32 bits, so the seed changes from
    // call to call without depending on wall time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    const uint64_t ns = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    return static_cast<uint32_t>(ns);
}

const char kNetworkClockGuid[] = "{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}";

// Compares byte by byte with tolower on unsigned char, so GUID text in either case matches;
// unequal lengths fail at once.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The NTP time stamp of the network clock's time 0 (seconds in the high
// word, the fraction in the low word).
uint64_t NetworkClockReference()
{
    // Any clock other than the network clock, identified by its GUID text, raises 10091. The NTP
    // conversions therefore work only while that clock is the realtime clock.
    CClock* clock = qzxGetRealtimeClock();
    if (!clock || !EqualIgnoringCase(clock->GetGuidString(), kNetworkClockGuid))
    {
        ThrowRteException(10091);
    }
    // The two reserved values form the high and low 32-bit words. Each is cut to 32 bits first, so
    // a negative low word cannot spill into the high word.
    return (static_cast<uint64_t>(static_cast<uint32_t>(clock->GetReservedValue(1001))) << 32) |
           static_cast<uint32_t>(clock->GetReservedValue(1002));
}

// Computed on the NTP fixed-point difference: going through 100-ns units
// truncates twice and turns a round trip from RTTimeToNTP into t - 1. The
// one NTP unit (2^-32 s) added back covers the truncation of the stamp's
// own fraction when it was made.
int32_t NtpToRealtime(const CBSArgs& a, uint64_t unitsPerSecond)
{
    // The clock is checked before the argument, so with the wrong clock the script sees 10091 even
    // when no stamp was passed.
    CBindingObjectArg<CInt64> ntp(a, 1);
    const uint64_t reference = NetworkClockReference();
    if (!ntp)
    {
        ThrowRteException(10048);
    }
    // Unsigned subtraction, so a stamp earlier than the reference wraps around instead of going
    // negative.
    const uint64_t elapsed = static_cast<uint64_t>(ntp->GetValueInt64()) - reference;
    // Worked in ms: a stamp made from 1 ms has fraction 4294967 (4294967.296 truncated). 4294967 *
    // 1000 >> 32 gives 0, but (4294967 + 1) * 1000 = 4294968000 passes 2^32 = 4294967296 and gives
    // 1. The 128-bit product keeps large elapsed times from overflowing.
    const unsigned __int128 units = (static_cast<unsigned __int128>(elapsed) + 1) * unitsPerSecond >> 32;
    // Only the low 32 bits return to the script, so long spans wrap like the script's Long.
    return static_cast<int32_t>(static_cast<uint32_t>(units));
}

void RealtimeToNtp(const CBSArgs& a, uint64_t unitsPerSecond)
{
    const uint64_t reference = NetworkClockReference();
    // The script Long is read as unsigned 32 bits, so a negative time counts as a time past 2^31
    // units.
    const uint64_t time = static_cast<uint32_t>(a.Long(1));
    const uint64_t seconds = time / unitsPerSecond;
    // The remainder becomes a truncated 32-bit binary fraction. For 1500 ms, seconds is 1 and the
    // fraction is (500 << 32) / 1000 = 2147483648, half a second.
    const uint64_t fraction = ((time % unitsPerSecond) << 32) / unitsPerSecond;
    auto* result = new CInt64();
    // Seconds fill the high word and the fraction the low word before the reference is added.
    result->Assign(static_cast<int64_t>(reference + ((seconds << 32) | fraction)));
    // The stamp object is returned read-only, so the script cannot change it.
    result->SetReadOnly(true);
    a.ReturnObject(result);
}

// Days since 1899-12-30 with fraction, from the system's UTC time.
double UtcNowAsDate()
{
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    // Milliseconds since the Unix epoch in UTC.
    const double ms = static_cast<double>(now.time_since_epoch().count());
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    return 25569.0 + ms / 86400000.0;
}

std::string UtcText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // If the time cannot be broken down into UTC fields, the result is an empty text.
    if (!gmtime_r(&now, &utc))
    {
        return {};
    }
    std::ostringstream out;
    try
    {
        // locale("") is the environment's user locale, so %x and %X follow its date and time
        // layout; std::locale throws std::runtime_error when that locale does not exist.
        out.imbue(std::locale(""));
    }
    catch (const std::exception&)
    {
        // No usable user locale: the classic one formats instead.
    }
    out << std::put_time(&utc, format);
    return out.str();
}

int32_t ShiftCount(int32_t bits)
{
    // Counts below 1 raise 10070. Above 31 only the low five bits count, so 32 shifts by 0 and 33
    // by 1.
    if (bits < 1)
    {
        ThrowRteException(10070);
    }
    return bits & 31;
}

} // namespace

// ---- Run control, timing and priorities ----

void BindGetOSThreadPriority(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnLong(GetOSThreadPriority());
}

void BindSetOSThreadPriority(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // IdOf maps the script value to a priority id, and 0 makes the call do nothing.
    const int32_t id = CPriorityDefinition::IdOf(a.Long(1));
    if (id == 0)
        return;
    // An id with no definition is ignored too. Otherwise the id is stored first, then the
    // definition is applied to the thread, then the change is recorded under the name "Script"
    // with the scheduler's current value.
    if (CPriorityDefinition* definition = CPriorityDefinition::Find(id))
    {
        SetOSThreadPriorityId(id);
        ApplyPriorityDefinition(*definition);
        RecordThreadPriority({"Script", id, definition->GetPriorityClass(), definition->GetThreadPriority(),
                              CurrentThreadScheduler().Current()});
    }
}

void BindGetUserBreakState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnLong(qzxGetUserBreakState());
}

void BindSetUserBreakState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    qzxSetUserBreakState(a.Long(1));
}

void BindGetConditionalExitState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnLong(qzxGetConditionalExitState());
}

void BindSetConditionalExitState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    qzxSetConditionalExitState(a.Long(1));
}

void BindGetTerminateMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnLong(qzxGetTerminateMode());
}

void BindSetTerminateMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    qzxSetTerminateMode(a.Long(1));
}

void BindSleep(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    qzxSleep(a.Long(1));
}

void BindSetPcodeSleepDuration(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    SetPcodeSleepDuration(a.Long(1));
}

void BindSetPcodeSleepFrequency(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    SetPcodeSleepFrequency(a.Long(1));
}

void BindSetNextTargetOnsetTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // The other timing fields stay zero-initialized and are passed that way; only the next target
    // onset time is set.
    RteTimingModeInfo info{};
    info.nextTargetOnsetTime = static_cast<uint32_t>(a.Long(1));
    qzxSetTimingModeInfo(&info);
}

void BindGetNextTargetOnsetTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    RteTimingModeInfo info{};
    qzxGetTimingModeInfo(&info);
    // The stored unsigned time is returned as the script's signed Long.
    a.ReturnLong(static_cast<int32_t>(info.nextTargetOnsetTime));
}

// ---- Random numbers ----

void BindRandomize(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false, count);
    if (CRandomNumberGenerator* generator = qzxGetRandomNumberGenerator())
    {
        // With an argument, its bits become the seed, so negative values wrap; without one, the
        // monotonic clock supplies the seed.
        generator->SetSeed(count >= 1 ? static_cast<uint32_t>(a.Long(1)) : PerformanceCounterSeed());
    }
}

void BindRnd(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false, count);
    CRandomNumberGenerator* generator = qzxGetRandomNumberGenerator();
    if (!generator)
    {
        // Without a generator the script gets 0 instead of an error.
        a.ReturnDouble(0.0);
        return;
    }
    // No argument acts as 1 and draws the next number. 0 repeats the previous number, and a
    // negative value reseeds with its magnitude before drawing.
    const int32_t n = count >= 1 ? a.Long(1) : 1;
    if (n == 0)
    {
        a.ReturnDouble(generator->GetPrev());
        return;
    }
    if (n < 0)
    {
        // The value is negated in 64 bits, so -2147483648 gives seed 2147483648 without overflow.
        generator->SetSeed(static_cast<uint32_t>(-static_cast<int64_t>(n)));
    }
    a.ReturnDouble(generator->GetRandom());
}

// Also the method Random of PRNG: the range is in the last two filled slots.
void BindRandom(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The range is found from the count of filled slots; for example, with count 2, min is read
    // from slot 1 and max from slot 2.
    const int32_t minSlot = count - 1;
    const int32_t min = QzvmGetArgLong(args, minSlot);
    const int32_t max = QzvmGetArgLong(args, minSlot + 1);
    CBSArgs a(args, nullptr, thread, false);
    // Negative bounds or a reversed range raise -401, so Random(5, 3) fails.
    if (min < 0 || max < 0 || max < min)
    {
        throw CRteException(-401, "Random Number Generator: Invalid Range Specified", false);
    }
    CRandomNumberGenerator* generator = qzxGetRandomNumberGenerator();
    if (!generator)
    {
        // Without a generator the script gets -1.
        a.ReturnLong(-1);
    }
    else if (min == max)
    {
        // Equal bounds answer that value without drawing, so the generator's state does not
        // advance.
        a.ReturnLong(min);
    }
    else
    {
        a.ReturnLong(generator->GetRandom(min, max));
    }
}

void BindRandomizeArray(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // "all" means the array plus an optional lower index and an optional upper index.
    CBSArgs a(args, "all", thread, false, count);
    CRandomNumberGenerator* generator = qzxGetRandomNumberGenerator();
    if (!generator)
    {
        return;
    }
    CLockedArray array(thread, QzvmGetArgArray(args, 1));
    QzvmArrayDesc* desc = array.Desc();
    // Only one-dimensional arrays are shuffled; null and multi-dimensional arrays are left alone
    // without an error.
    if (!desc || desc->dimensions != 1)
    {
        return;
    }
    const int32_t arrayLower = desc->bounds[0].lower;
    const int32_t arrayUpper = desc->bounds[0].upper;
    int32_t lower = arrayLower;
    int32_t upper = arrayUpper;
    if (count >= 2)
    {
        lower = a.Long(2);
        // The indices are script subscripts checked against the array's own bounds; for an array 1
        // to 10, a lower index of 0 raises kSubscriptOutOfRange.
        if (lower < arrayLower || lower > arrayUpper)
        {
            throw CRteException(kSubscriptOutOfRange, "Lower index out of bounds", false);
        }
    }
    if (count >= 3)
    {
        upper = a.Long(3);
        if (upper > arrayUpper || upper < lower)
        {
            throw CRteException(kSubscriptOutOfRange, "Upper index out of bounds", false);
        }
    }
    // The data is locked only after the bounds have passed.
    uint8_t* data = array.Data();
    const size_t size = desc->elementSize;
    // A range of one element has nothing to shuffle.
    if (!data || size == 0 || upper <= lower)
    {
        return;
    }
    std::vector<uint8_t> scratch(size);
    // Each element i is swapped with one picked from i to upper. For lower 1 and upper 4: at i =
    // 1, k = 4 and the partner is one of 1..4; at i = 3, k = 2 and the partner is 3 or 4.
    for (int32_t i = lower; i < upper; ++i)
    {
        const int32_t k = upper - i + 1;
        // The generator may answer k itself for a uniform value of exactly
        // 1; the partner must still lie inside the range.
        const int32_t r = std::clamp(generator->GetRandom(k), 0, k - 1);
        // Offsets are counted from the array's own lower bound, not from the shuffle range.
        uint8_t* x = data + static_cast<size_t>(i - arrayLower) * size;
        uint8_t* y = data + static_cast<size_t>(i + r - arrayLower) * size;
        if (x != y)
        {
            // Elements are swapped as raw bytes of elementSize through a scratch buffer;
            // self-swaps are skipped.
            std::memcpy(scratch.data(), x, size);
            std::memcpy(x, y, size);
            std::memcpy(y, scratch.data(), size);
        }
    }
}

// ---- Text ----

void BindCLogical(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    // A nonzero result is mapped to kScriptTrue.
    a.ReturnBool(qzxGetLogical(a.Str(1)) ? kScriptTrue : 0);
}

void BindCColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    // The colour value is passed back bit for bit as a signed Long.
    a.ReturnLong(static_cast<int32_t>(qzxGetColor(a.Str(1))));
}

void BindRGB(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "iii", thread, false);
    // Red goes in the low byte, green in the middle byte and blue in the high byte, each cut to
    // 0..255. RGB(255, 0, 0) is 255, RGB(0, 0, 255) is 16711680, and 256 counts as 0.
    a.ReturnLong((a.Int(3) & 255) * 65536 + (a.Int(2) & 255) * 256 + (a.Int(1) & 255));
}

void BindInStrRev(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ssll", thread, false, count);
    // The search works in UTF-16 code units, so positions count those units rather than UTF-8
    // bytes.
    std::u16string text = tessaly::Utf8ToUtf16(a.Str(1));
    std::u16string find = tessaly::Utf8ToUtf16(a.Str(2));
    // Without a start value the whole text is searched.
    const int32_t start = count >= 3 ? a.Long(3) : -1;
    if (count >= 4 && a.Long(4) != 0)
    {
        text = Lower(std::move(text));
        find = Lower(std::move(find));
    }
    // An empty text or an empty search string gives 0, meaning not found.
    if (find.empty() || text.empty())
    {
        a.ReturnLong(0);
        return;
    }
    const auto length = static_cast<int64_t>(text.size());
    std::reverse(text.begin(), text.end());
    std::reverse(find.begin(), find.end());
    // Searching the reversed text forward from length - start finds the last match that ends at or
    // before position start. Starts below 1, and starts at or past the length, search everything.
    const size_t from = (start >= 1 && start < length) ? static_cast<size_t>(length - start) : 0;
    const size_t p = text.find(find, from);
    // Converts the reversed hit back to a 1-based start. "abcabc" with "bc" and no start reverses
    // to "cbacba" and "cb"; the hit is at 0, giving 6 + 1 - 0 - 2 = 5. With start 4, from is 2,
    // the hit is at 3 and the answer is 2.
    a.ReturnLong(p == std::u16string::npos
                     ? 0
                     : static_cast<int32_t>(length + 1 - static_cast<int64_t>(p) - static_cast<int64_t>(find.size())));
}

void BindCGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "liiili", thread, false);
    // Writes the low digits*4 bits in uppercase hex with leading zeros and drops higher bits, so
    // the 4-digit parts keep only the value's low 16 bits.
    auto hex = [](int32_t value, int digits) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out(static_cast<size_t>(digits), '0');
        auto v = static_cast<uint32_t>(value);
        for (int i = digits - 1; i >= 0; --i, v >>= 4)
        {
            out[static_cast<size_t>(i)] = kDigits[v & 15];
        }
        return out;
    };
    // The result is a braced text of six parts, with the last two joined without a dash, giving
    // groups of 8-4-4-4-12 digits.
    a.ReturnStr("{" + hex(a.Long(1), 8) + "-" + hex(a.Int(2), 4) + "-" + hex(a.Int(3), 4) + "-" + hex(a.Int(4), 4) +
                "-" + hex(a.Long(5), 8) + hex(a.Int(6), 4) + "}");
}

void BindBin(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, false, count);
    const int32_t value = a.Long(1);
    // The width defaults to 8 digits.
    const int32_t digits = count >= 2 ? a.Long(2) : 8;
    if (digits > kMaxBinDigits)
    {
        ThrowRteException(10048);
    }
    // A negative width gives an empty text.
    std::string text(static_cast<size_t>(std::max(digits, 0)), '0');
    for (int32_t i = 0; i < digits; ++i)
    {
        // Digits past bit 31 repeat the sign bit. Value 5 with width 4 gives "0101", and value -1
        // with width 34 gives 34 ones.
        const int32_t bit = std::min(i, 31);
        if ((static_cast<uint32_t>(value) >> bit) & 1u)
        {
            text[static_cast<size_t>(digits - 1 - i)] = '1';
        }
    }
    a.ReturnStr(text);
}

void BindReplace(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ssslll", thread, false, count);
    std::u16string text = tessaly::Utf8ToUtf16(a.Str(1));
    const std::u16string find = tessaly::Utf8ToUtf16(a.Str(2));
    const std::u16string replacement = tessaly::Utf8ToUtf16(a.Str(3));
    if (count >= 4)
    {
        const int32_t start = a.Long(4);
        if (start > 1)
        {
            // A start past 1 drops the text before it, and only the remaining part is returned; a
            // start beyond the end leaves an empty text.
            text.erase(0, std::min(text.size(), static_cast<size_t>(start - 1)));
        }
    }
    if (count >= 5)
    {
        // Five or more arguments raise 10054 before any replacing is done.
        ThrowRteException(10054);
    }
    // An empty search text leaves the text unchanged.
    if (!find.empty())
    {
        std::u16string out;
        size_t at = 0;
        // Scans left to right without overlaps and resumes after each match, so replacing "aa" in
        // "aaa" with "b" gives "ba".
        for (size_t p; (p = text.find(find, at)) != std::u16string::npos; at = p + find.size())
        {
            out.append(text, at, p - at);
            out += replacement;
        }
        out.append(text, at, std::u16string::npos);
        text = std::move(out);
    }
    a.ReturnStr(tessaly::Utf16ToUtf8(text));
}

void BindDelimitText(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // There are up to 30 argument slots: the delimiter and 29 texts.
    CBSArgs a(args, "ssssssssssssssssssssssssssssss", thread, false, count);
    const std::string delimiter = a.Str(1);
    std::string out;
    // Joins arguments 2 to count with the delimiter between them. ("-", "a", "b", "c") gives
    // "a-b-c"; a delimiter alone gives an empty text.
    for (int32_t n = 2; n <= count; ++n)
    {
        if (n > 2)
        {
            out += delimiter;
        }
        out += a.Str(n);
    }
    a.ReturnStr(out);
}

void BindSplitStrings(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "assii", thread, false, count);
    qzHARRAY handle = QzvmGetArgArray(args, 1);
    std::u16string delimiters = u" ";
    int32_t limit = -1;
    {
        // The lock is scoped, so the descriptor is unlocked again before the array is resized
        // below.
        CLockedArray array(thread, handle);
        QzvmArrayDesc* desc = array.Desc();
        // The target must be a string array of at most one dimension with no flags set; otherwise
        // 10063 is raised before anything changes.
        if (!desc || desc->dimensions > 1 || desc->type != QZVT_STRING || desc->flags != 0)
        {
            ThrowRteException(10063);
        }
    }
    if (count == 5)
    {
        // Raised now, in effect when the call returns: the split still
        // happens with the defaults.
        const CRteException e = MakeRteException(10063, false);
        QzvmRaiseError(thread, 0, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    else
    {
        if (count >= 3)
        {
            delimiters = tessaly::Utf8ToUtf16(a.Str(3));
        }
        if (count >= 4)
        {
            limit = a.Int(4);
        }
    }
    const std::u16string text = tessaly::Utf8ToUtf16(a.Str(2));
    std::vector<std::u16string> words;
    // A limit of 0 is treated as 1, and a negative limit means no limit.
    const size_t most = limit >= 0 ? static_cast<size_t>(std::max(limit, 1)) : SIZE_MAX;
    // A run of delimiters counts as one separator, and leading delimiters are skipped. Once the
    // limit is reached, the rest of the text is dropped: "a  b c" with delimiter " " and limit 2
    // gives "a" and "b".
    for (size_t at = 0; words.size() < most;)
    {
        const size_t begin = text.find_first_not_of(delimiters, at);
        if (begin == std::u16string::npos)
        {
            break;
        }
        const size_t end = text.find_first_of(delimiters, begin);
        words.push_back(text.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin));
        if (end == std::u16string::npos)
        {
            break;
        }
        at = end;
    }
    // The array is resized to the word count first; if that fails, the array is left unfilled.
    if (QzvmRedimArray(thread, handle, static_cast<int32_t>(words.size())) != 0)
    {
        return;
    }
    CLockedArray array(thread, handle);
    auto* elements = reinterpret_cast<qzHSTRING*>(array.Data());
    if (!elements)
    {
        return;
    }
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string word = tessaly::Utf16ToUtf8(words[i]);
        // An old string in a reused slot is freed before the new one is stored.
        if (elements[i])
        {
            QzvmFreeString(thread, elements[i]);
        }
        elements[i] = QzvmCreateStringN(thread, word.data(), word.size());
    }
}

// ---- Bit operations ----

void BindLShift(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, false);
    const int32_t bits = ShiftCount(a.Long(2));
    // The value is shifted as unsigned, so bits move into the sign bit without signed overflow.
    a.ReturnLong(static_cast<int32_t>(static_cast<uint32_t>(a.Long(1)) << bits));
}

void BindRShift(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "llb", thread, false, count);
    const int32_t bits = ShiftCount(a.Long(2));
    const int32_t value = a.Long(1);
    const bool arithmetic = count >= 3 && a.Bool(3) != 0;
    // The arithmetic shift keeps the sign and the logical shift fills with zeros: -8 shifted by 1
    // gives -4 arithmetic and 2147483644 logical.
    a.ReturnLong(arithmetic ? (value >> bits) : static_cast<int32_t>(static_cast<uint32_t>(value) >> bits));
}

void BindBitwiseAnd(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, false);
    a.ReturnLong(a.Long(1) & a.Long(2));
}

void BindBitwiseOr(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, false);
    a.ReturnLong(a.Long(1) | a.Long(2));
}

void BindBitwiseXor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, false);
    a.ReturnLong(a.Long(1) ^ a.Long(2));
}

void BindBitwiseNot(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // Bitwise complement, so 0 gives -1 and -1 gives 0.
    a.ReturnLong(~a.Long(1));
}

// ---- UTC time ----

void BindTimeUtc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    const double now = UtcNowAsDate();
    // Only the fraction of the day, the UTC time of day, is written to slot 0 as a date.
    QzvmSetArgDate(args, 0, now - std::floor(now));
}

void BindDateUtc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    // Only the whole days are kept, which is midnight UTC of the current day.
    QzvmSetArgDate(args, 0, std::floor(UtcNowAsDate()));
}

void BindTimeUtcText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    // %X is the locale's time layout; the date bindings use %x.
    a.ReturnStr(UtcText("%X"));
}

void BindDateUtcText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    a.ReturnStr(UtcText("%x"));
}

void BindNowUtc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    // The date text and the time text are joined by one space.
    a.ReturnStr(UtcText("%x") + " " + UtcText("%X"));
}

// ---- NTP time stamps ----

void BindNTPToRTTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, false);
    // 1000 units per second gives milliseconds; the micro variant passes 1000000.
    a.ReturnLong(NtpToRealtime(a, 1000));
}

void BindNTPToRTTimeMicro(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, false);
    a.ReturnLong(NtpToRealtime(a, 1000000));
}

void BindRTTimeToNTP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // Converts a millisecond count into a read-only NTP stamp object.
    RealtimeToNtp(a, 1000);
}

void BindRTTimeMicroToNTP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    RealtimeToNtp(a, 1000000);
}
