/*
 * Counts performance-counter ticks from a start counter and turns them into milliseconds or
 * microseconds, using factors derived from the counter's frequency and the clock's scale. Every
 * change made under the clock's recursive lock ends in Publish, which writes a snapshot guarded by
 * an odd/even sequence. GetTimeMillisec and GetTimeMicrosec first try that snapshot through
 * ReadPublished. They fall back to the locked Read when the snapshot was mid-write, the counter's
 * generation moved, or the counter fell below the start. The locked path is where a new frequency
 * is noticed and logged, and where a counter wrap is folded into the carry.
 */
#include "clocks/TickKit/qp_clock.h"

#include <ctime>
#include <limits>
#include <mutex>

#include "clocks/common/clock_report.h"
#include "common/guid.h"
#include "common/persist_xml.h"
#include "core/runtime/clock_counter.h"
#include "core/runtime/runtime_state.h"
#include "platform/text/format.h"
#include "platform/xml/xml_document.h"

using tessaly::xml::XmlTypedValue;

namespace
{

using Guard = std::lock_guard<std::recursive_mutex>;

// The top of the signed counter range; a wrap carry is measured up to here.
constexpr int64_t kMaxCounter = std::numeric_limits<int64_t>::max();

// The counter every realtime clock of the run reads (the virtual time of a
// display on the virtual vertical blank, else the performance counter).
int64_t CounterNow()
{
    // Read through the runtime so every clock of the run sees the same counter; the unsigned value
    // is taken as signed.
    return static_cast<int64_t>(qzxGetClockCounter());
}

CDateTime WallClockNow()
{
    CDateTime now;
    // Whole seconds from std::time; used for start stamps and frequency-change records.
    now.SetValue(static_cast<int64_t>(std::time(nullptr)));
    return now;
}

const GUID& OwnGuid()
{
    // Parsed once, on first use, from kGuidText; the function-local static gives a single
    // initialisation even with concurrent callers.
    static const GUID guid = []
    {
        GUID g{};
        ParseCanonicalGuid(CQPClock::kGuidText, g);
        return g;
    }();
    return guid;
}

} // namespace

CQPClock::CQPClock()
{
    SetDescription(kDescription);
}

CQPClock::CQPClock(const CQPClock& other) : CClock()
{
    SetDescription(kDescription);
    CopyFrom(other);
}

CQPClock& CQPClock::operator=(const CQPClock& other)
{
    // Self-assignment is skipped rather than copied onto itself.
    if (this != &other)
    {
        CopyFrom(other);
    }
    return *this;
}

CQPClock::~CQPClock() = default;

void CQPClock::CopyFrom(const CQPClock& other)
{
    // The other clock's lock is taken first so its state cannot change mid-copy, then ours, under
    // which every change of this clock is made.
    Guard theirs(other.GetClockLock());
    Guard ours(GetClockLock());
    // Stored directly, without OnSetScale, because the copied factors already match this scale.
    StoreScale(other.GetScale());
    m_dFrequency = other.m_dFrequency;
    m_dTicksPerMillisecond = other.m_dTicksPerMillisecond;
    m_dTicksPerMicrosecond = other.m_dTicksPerMicrosecond;
    m_dMillisecondsPerTick = other.m_dMillisecondsPerTick;
    m_dMicrosecondsPerTick = other.m_dMicrosecondsPerTick;
    m_nFrequency = other.m_nFrequency;
    m_nInitialCounter = other.m_nInitialCounter;
    m_nStartCounter = other.m_nStartCounter;
    m_nStopCounter = other.m_nStopCounter;
    m_nWrapCarry = other.m_nWrapCarry;
    m_nPauseCounter = other.m_nPauseCounter;
    m_nPausedTotal = other.m_nPausedTotal;
    m_bPaused = other.m_bPaused;
    m_nChangeCount = other.m_nChangeCount;
    m_changes = other.m_changes;
    // The copy reads the frequency afresh on its first reading.
    m_nGeneration = 0;
    // Publishes generation 0, so a reading whose counter generation is not 0 takes the locked path
    // first.
    Publish();
}

void CQPClock::Publish()
{
    const uint32_t sequence = m_published.sequence.load(std::memory_order_relaxed);
    m_published.sequence.store(sequence + 1, std::memory_order_relaxed);
    // The odd sequence goes out before the field stores; a reader that sees any new field then
    // sees a changed sequence and retries under the lock.
    std::atomic_thread_fence(std::memory_order_release);
    // With no frequency known, 0 is published as the nothing-published mark.
    m_published.generation.store(m_nFrequency != 0 ? m_nGeneration : 0, std::memory_order_relaxed);
    m_published.start.store(m_nStartCounter, std::memory_order_relaxed);
    // Folding carry, paused total and start into one base gives a reader the elapsed ticks with
    // one addition: ticks = base + now.
    m_published.base.store(m_nWrapCarry - m_nPausedTotal - m_nStartCounter, std::memory_order_relaxed);
    m_published.pausedAt.store(m_nPauseCounter, std::memory_order_relaxed);
    m_published.paused.store(m_bPaused, std::memory_order_relaxed);
    m_published.microsecondsPerTick.store(m_dMicrosecondsPerTick, std::memory_order_relaxed);
    m_published.millisecondsPerTick.store(m_dMillisecondsPerTick, std::memory_order_relaxed);
    // The even value with release ends the write; a reader that acquires it sees every field
    // above.
    m_published.sequence.store(sequence + 2, std::memory_order_release);
}

bool CQPClock::ReadPublished(double& ticks, bool microseconds, double& factor)
{
    // An odd sequence means Publish is mid-write.
    const uint32_t sequence = m_published.sequence.load(std::memory_order_acquire);
    if (sequence & 1u)
    {
        return false;
    }
    uint64_t generation = 0;
    // Counter and generation come from one call, so the generation check below applies to this
    // very counter value.
    const int64_t counter = static_cast<int64_t>(qzxGetClockCounterWithGeneration(&generation));
    // While paused the time holds at the pause counter.
    const int64_t now = m_published.paused.load(std::memory_order_relaxed)
                            ? m_published.pausedAt.load(std::memory_order_relaxed)
                            : counter;
    const int64_t start = m_published.start.load(std::memory_order_relaxed);
    const int64_t base = m_published.base.load(std::memory_order_relaxed);
    factor = (microseconds ? m_published.microsecondsPerTick : m_published.millisecondsPerTick)
                 .load(std::memory_order_relaxed);
    const uint64_t published = m_published.generation.load(std::memory_order_relaxed);
    // Orders the field loads before the second sequence load; an unchanged sequence means none
    // came from a write in progress.
    std::atomic_thread_fence(std::memory_order_acquire);
    // A counter below the start (a wrap) changes the state: the lock's turn.
    if (m_published.sequence.load(std::memory_order_relaxed) != sequence || generation != published ||
        now < start)
    {
        return false;
    }
    // Example: carry 0, paused total 1,000,000, start 2,000,000 give base -3,000,000; a counter of
    // 5,000,000 gives 2,000,000 ticks.
    ticks = static_cast<double>(base + now);
    return true;
}

void CQPClock::ComputeFactors()
{
    const double scale = GetScale();
    // The scale divides the rate: at 10,000,000 Hz and scale 2, ticks per millisecond is 20,000,
    // so 1,000,000 ticks read as 50 ms.
    m_dTicksPerMillisecond = m_dFrequency / 1000.0 * scale;
    m_dTicksPerMicrosecond = m_dFrequency / 1000000.0 * scale;
    // With no frequency the factors fall back to 1000 ms per tick and 1 us per tick instead of
    // dividing by zero.
    m_dMillisecondsPerTick = 1.0 / (m_dTicksPerMillisecond != 0.0 ? m_dTicksPerMillisecond : 0.001);
    m_dMicrosecondsPerTick = 1.0 / (m_dTicksPerMicrosecond != 0.0 ? m_dTicksPerMicrosecond : 1.0);
}

void CQPClock::UpdateFrequency()
{
    uint64_t generation = 0;
    qzxGetClockCounterWithGeneration(&generation);
    // The frequency is read again only when the counter was replaced or none is known yet.
    if (generation == m_nGeneration && m_nFrequency != 0)
    {
        return;
    }
    // Stored even when the frequency turns out unchanged, so the next call returns early.
    m_nGeneration = generation;
    const int64_t frequency = static_cast<int64_t>(qzxGetClockCounterFrequency());
    if (frequency == m_nFrequency)
    {
        return;
    }
    // The first frequency is logged by OnInit, not here; a change logs the elapsed count without
    // the paused total, e.g. 100 ms at 10,000 ticks per ms gives 1,000,000.
    if (m_nFrequency != 0)
    {
        const int64_t counter = CounterNow();
        m_changes.push_back(
            CFrequencyChange{frequency, counter, m_nWrapCarry + counter - m_nStartCounter, WallClockNow()});
        ++m_nChangeCount;
    }
    m_nFrequency = frequency;
    m_dFrequency = static_cast<double>(frequency);
    // Ticks already elapsed are converted at the new rate from here on.
    ComputeFactors();
}

double CQPClock::Read()
{
    UpdateFrequency();
    const int64_t now = m_bPaused ? m_nPauseCounter : CounterNow();
    // A counter below the start is taken as a wrap: start max-10,000 with counter 20,000 gives
    // carry 10,000, start 0, and 30,000 ticks.
    if (now < m_nStartCounter)
    {
        m_nWrapCarry = kMaxCounter - m_nStartCounter;
        m_nStartCounter = 0;
    }
    const double ticks = static_cast<double>(m_nWrapCarry - m_nPausedTotal - m_nStartCounter + now);
    // Republishing lets later readings take the lock-free path again after a wrap or a frequency
    // change.
    Publish();
    return ticks;
}

double CQPClock::ReadScaled(bool microseconds)
{
    double ticks = 0.0;
    double factor = 0.0;
    if (!ReadPublished(ticks, microseconds, factor))
    {
        Guard guard(GetClockLock());
        ticks = Read();
        // Read after Read, so the factor matches any frequency it just picked up.
        factor = microseconds ? m_dMicrosecondsPerTick : m_dMillisecondsPerTick;
    }
    return ticks * factor;
}

uint32_t CQPClock::GetTimeMillisec()
{
    // Going through int64 to uint32 keeps the low 32 bits: 4,294,967,296 ms reads as 0.
    return static_cast<uint32_t>(static_cast<int64_t>(ReadScaled(false)));
}

uint64_t CQPClock::GetTimeMicrosec()
{
    const double us = ReadScaled(true);
    // Zero or less gives 0; the cast drops fractions, so 0.3 us is lost.
    return us > 0.0 ? static_cast<uint64_t>(us) : 0;
}

void CQPClock::OnSetScale()
{
    Guard guard(GetClockLock());
    // Recomputes for the scale now stored and republishes, so lock-free readers switch rate at
    // once.
    ComputeFactors();
    Publish();
}

void CQPClock::ResetScale()
{
    Guard guard(GetClockLock());
    StoreScale(1.0);
    ComputeFactors();
    Publish();
}

int CQPClock::OnInit()
{
    Guard guard(GetClockLock());
    UpdateFrequency();
    if (m_nFrequency == 0)
    {
        // With no frequency the counting state is left untouched.
        return 0;
    }
    SetDateTimeStart(WallClockNow());
    SetSystemTimeStart(CurrentClockSystemTime());
    m_nInitialCounter = CounterNow();
    // The start equals the initial counter and pause state is cleared, so a reading right after
    // Init gives 0.
    m_nStartCounter = m_nInitialCounter;
    m_nPauseCounter = 0;
    m_nPausedTotal = 0;
    m_bPaused = false;
    // The first change-list entry, which UpdateFrequency leaves out; its elapsed count is the
    // current wrap carry.
    m_changes.push_back(CFrequencyChange{m_nFrequency, m_nStartCounter, m_nWrapCarry, WallClockNow()});
    const uint64_t initial = static_cast<uint64_t>(m_nInitialCounter);
    const uint64_t frequency = static_cast<uint64_t>(m_nFrequency);
    // Each 64-bit value is split into high and low 32-bit halves in slots 1001 to 1004: a counter
    // of 5,000,000,000 gives 1 and 705,032,704.
    SetReservedValue(1001, static_cast<int32_t>(initial >> 32));
    SetReservedValue(1002, static_cast<int32_t>(initial & 0xFFFFFFFFu));
    SetReservedValue(1003, static_cast<int32_t>(frequency >> 32));
    SetReservedValue(1004, static_cast<int32_t>(frequency & 0xFFFFFFFFu));
    Publish();
    return 1;
}

void CQPClock::Start()
{
    Guard guard(GetClockLock());
    SetDateTimeStart(WallClockNow());
    SetSystemTimeStart(CurrentClockSystemTime());
    // Only the start counter and start stamps move; ticks before this drop out of readings.
    m_nStartCounter = CounterNow();
    Publish();
}

void CQPClock::Stop()
{
    Guard guard(GetClockLock());
    // Not published, because no reading uses the stop counter.
    m_nStopCounter = CounterNow();
}

bool CQPClock::Pause()
{
    Guard guard(GetClockLock());
    // A second pause keeps the first pause counter, so the held time does not move.
    if (!m_bPaused)
    {
        m_nPauseCounter = CounterNow();
        m_bPaused = true;
        Publish();
    }
    return true;
}

bool CQPClock::Resume()
{
    Guard guard(GetClockLock());
    if (m_bPaused)
    {
        // The paused span joins the paused total that base subtracts: 60 ms paused adds 600,000
        // ticks at 10,000 per ms.
        m_nPausedTotal += CounterNow() - m_nPauseCounter;
        m_bPaused = false;
        Publish();
    }
    return true;
}

int64_t CQPClock::GetNumberOfMinutesUntilRollover()
{
    // Headroom is the counter maximum less the current millisecond reading; none left gives 0.
    const int64_t left = kMaxCounter - static_cast<int64_t>(GetTimeMillisec());
    if (left <= 0)
    {
        return 0;
    }
    SetTimeUntilRolloverSeconds(left);
    return left / 60;
}

const GUID& CQPClock::GetGuid() const
{
    return OwnGuid();
}

std::string CQPClock::GetStartTimeNative()
{
    // The signed 64-bit initial counter as decimal, e.g. 5000000000.
    return tessaly::Format("%I64i", m_nInitialCounter);
}

std::string CQPClock::GetInformation()
{
    // Holding the lock keeps the change list and start stamps still while the report is built.
    Guard guard(GetClockLock());
    std::optional<tessaly::xml::XmlDocument> document = PersistXML_CreateDocument("Clock", true);
    if (!document)
    {
        return std::string();
    }
    const XmlNode root = document->GetDocumentElement();
    PersistXML_SetString(root, "Description", GetDescription().c_str(), false);
    const XmlNode start = PersistXML_GetOrCreateChild(root, "StartTime", false);
    PersistXML_SetInt(start, "Timestamp", static_cast<int32_t>(GetZeroTime()), false);
    PersistXML_SetString(start, "DateUtc", FormatClockDateTextUtc(GetDateTimeStart().GetValue()).c_str(),
                         false);
    const XmlNode changes = PersistXML_GetOrCreateChild(root, "FrequencyChanges", false);
    // One FrequencyChange element per recorded entry, the Init entry first.
    for (const CFrequencyChange& change : m_changes)
    {
        const XmlNode item = PersistXML_GetOrCreateChild(changes, "FrequencyChange", false);
        PersistXML_SetDouble(item, "Frequency", static_cast<double>(change.frequency), false);
        PersistXML_SetDouble(item, "Timestamp", static_cast<double>(change.counter), false);
        PersistXML_SetDouble(item, "Current", static_cast<double>(change.current), false);
        PersistXML_SetString(item, "DateUtc", FormatClockDateTextUtc(change.time.GetValue()).c_str(), false);
    }
    // The root element's XML is returned, not the whole document's.
    return root.GetXml();
}

void CQPClock::SaveClockInfo(const XmlNode& node)
{
    // A null node writes nothing; otherwise five typed properties are added in this order.
    if (!node)
    {
        return;
    }
    AddClockProperty(node, "Description", "string", XmlTypedValue::String(GetDescription()));
    AddClockProperty(node, "Scale", "r8", XmlTypedValue::Double(GetScale()));
    AddClockProperty(node, "StartTimestamp", "ui4", XmlTypedValue::UInt32(GetZeroTime()));
    AddClockProperty(node, "StartDateUtc", "string",
                     XmlTypedValue::String(FormatClockDateTextUtc(GetDateTimeStart().GetValue())));
    AddClockProperty(node, "Guid", "string", XmlTypedValue::String(GetGuidString()));
}
