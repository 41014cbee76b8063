/*
 * Keeps test-driven time as a base reading plus the real microseconds counted since that base,
 * which every reading divides by the scale in use. Setters and advances change these under the
 * clock's recursive lock, and each reading also adds the per-read advance unless paused. Pause, a
 * new scale and ResetScale first rebase, folding the counted time into the base at the old scale,
 * so each change applies only from then on. The lock must be recursive because those calls hold it
 * while Rebase reads the clock, which takes it again.
 */
#include "tests/fake_clock/fake_clock.h"

#include <cmath>
#include <mutex>

namespace tessaly
{

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;

// {5E7A1C3D-0B2F-4C8E-9D61-7F3A2B4C5D6E}: an identity of the fake's own.
constexpr GUID kFakeClockGuid = {
    0x5E7A1C3D, 0x0B2F, 0x4C8E, {0x9D, 0x61, 0x7F, 0x3A, 0x2B, 0x4C, 0x5D, 0x6E}};
} // namespace

FakeClock::FakeClock() : m_guid(kFakeClockGuid), m_strInformation("<Clock><Name>Fake clock</Name></Clock>")
{
    SetDescription("Fake clock");
}

void FakeClock::SetMilliseconds(uint32_t ms)
{
    SetMicroseconds(uint64_t{ms} * 1000u);
}

void FakeClock::SetMicroseconds(uint64_t us)
{
    Guard guard(GetClockLock());
    // Zeroing the counted real time makes the next reading exactly us, whatever the scale.
    m_baseUs = us;
    m_realSinceBaseUs = 0;
}

void FakeClock::AdvanceMilliseconds(uint32_t ms)
{
    AdvanceMicroseconds(uint64_t{ms} * 1000u);
}

void FakeClock::AdvanceMicroseconds(uint64_t us)
{
    Guard guard(GetClockLock());
    // While paused, advanced real time is dropped, not saved for Resume.
    if (!m_bPaused)
        m_realSinceBaseUs += us;
}

void FakeClock::SetAdvancePerRead(uint64_t us)
{
    Guard guard(GetClockLock());
    m_advancePerReadUs = us;
}

void FakeClock::SetOnInitResult(int result)
{
    Guard guard(GetClockLock());
    m_onInitResult = result;
}

void FakeClock::SetMinutesUntilRollover(int64_t minutes)
{
    Guard guard(GetClockLock());
    m_minutesUntilRollover = minutes;
}

void FakeClock::SetGuid(const GUID& guid)
{
    Guard guard(GetClockLock());
    m_guid = guid;
}

void FakeClock::SetInformation(std::string information)
{
    Guard guard(GetClockLock());
    m_strInformation = std::move(information);
}

int FakeClock::GetInitCount() const
{
    Guard guard(GetClockLock());
    return m_initCount;
}

int FakeClock::GetStartCount() const
{
    Guard guard(GetClockLock());
    return m_startCount;
}

int FakeClock::GetStopCount() const
{
    Guard guard(GetClockLock());
    return m_stopCount;
}

int FakeClock::GetUnInitCount() const
{
    Guard guard(GetClockLock());
    return m_unInitCount;
}

int FakeClock::GetRolloverWarningCount() const
{
    Guard guard(GetClockLock());
    return m_rolloverWarningCount;
}

int FakeClock::OnInit()
{
    Guard guard(GetClockLock());
    ++m_initCount;
    return m_onInitResult;
}

void FakeClock::Start()
{
    Guard guard(GetClockLock());
    ++m_startCount;
}

void FakeClock::Stop()
{
    Guard guard(GetClockLock());
    ++m_stopCount;
}

bool FakeClock::Pause()
{
    Guard guard(GetClockLock());
    if (m_bPaused)
        return false;
    // Rebasing before pausing fixes the reading the pause holds; after it, neither advances nor
    // reads add real time.
    Rebase();
    m_bPaused = true;
    return true;
}

bool FakeClock::Resume()
{
    Guard guard(GetClockLock());
    if (!m_bPaused)
        return false;
    // No rebase is needed: nothing was counted while paused, so the reading resumes from the
    // paused value.
    m_bPaused = false;
    return true;
}

int FakeClock::OnUnInit()
{
    Guard guard(GetClockLock());
    ++m_unInitCount;
    return 1;
}

std::string FakeClock::GetInformation()
{
    Guard guard(GetClockLock());
    return m_strInformation;
}

int64_t FakeClock::GetNumberOfMinutesUntilRollover()
{
    Guard guard(GetClockLock());
    return m_minutesUntilRollover;
}

uint32_t FakeClock::GetTime()
{
    // Milliseconds are truncated and wrap past 2^32 in the cast; each call also counts as one read
    // for the per-read advance.
    return static_cast<uint32_t>(ReadMicroseconds() / 1000u);
}

uint32_t FakeClock::GetTimeMillisec()
{
    return static_cast<uint32_t>(ReadMicroseconds() / 1000u);
}

uint64_t FakeClock::GetTimeMicrosec()
{
    return ReadMicroseconds();
}

void FakeClock::OnSetScale()
{
    // SetScale stored the new scale already; the real time counted since the
    // last rebase still runs at the old one.
    Guard guard(GetClockLock());
    Rebase();
    // From here the counted time, zero after the rebase, runs at the new scale.
    m_scaleInUse = GetScale();
}

void FakeClock::ResetScale()
{
    Guard guard(GetClockLock());
    // The rebase fixes the time counted at the old scale before both stored scales become 1.0.
    Rebase();
    StoreScale(1.0);
    m_scaleInUse = 1.0;
}

const GUID& FakeClock::GetGuid() const
{
    Guard guard(GetClockLock());
    return m_guid;
}

std::string FakeClock::GetStartTimeNative()
{
    return "0";
}

bool FakeClock::IsPaused() const
{
    Guard guard(GetClockLock());
    return m_bPaused;
}

void FakeClock::WarnUserOfRollover()
{
    {
        Guard guard(GetClockLock());
        // Only the count is taken under the lock; the base warning runs after it is released.
        ++m_rolloverWarningCount;
    }
    CClock::WarnUserOfRollover();
}

uint64_t FakeClock::ReadMicroseconds()
{
    Guard guard(GetClockLock());
    const double scale = m_scaleInUse;
    // Example: base 1000 us, 3000 us counted and scale 2.0 give 1000 + 1500 = 2500 us; a zero,
    // negative or non-finite scale counts no real time at all.
    const uint64_t scaled = scale > 0 && std::isfinite(scale)
                                ? static_cast<uint64_t>(static_cast<double>(m_realSinceBaseUs) / scale)
                                : 0;
    const uint64_t now = m_baseUs + scaled;
    // The per-read advance comes after the value is taken, so the first read after a set or rebase
    // is unchanged; with 500 us per read the next reading above is 1000 + 3500 / 2 = 2750.
    if (!m_bPaused)
        m_realSinceBaseUs += m_advancePerReadUs;
    return now;
}

void FakeClock::Rebase()
{
    // The per-read advance is held at zero so this reading does not itself move real time, then
    // restored for later reads.
    const uint64_t advance = m_advancePerReadUs;
    m_advancePerReadUs = 0;
    m_baseUs = ReadMicroseconds();
    m_advancePerReadUs = advance;
    m_realSinceBaseUs = 0;
}

} // namespace tessaly
