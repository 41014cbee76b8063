/*
 * Measures time as scaled elapsed milliseconds of the process-wide millisecond timer. Init checks
 * that the timer supports a 1 ms period, takes one hold of it and records the start. Read returns
 * the wrapped difference from the start multiplied by the scale. GetTimeMillisec and
 * GetTimeMicrosec divide that by divisors derived from the scale. UnInit, which the destructor
 * also calls, releases the period only if this object holds one.
 */
#include "clocks/TickKit/mm_clock.h"

#include "clocks/TickKit/millisecond_timer.h"

using tickkit::CurrentMillisecondTimer;

CMMClock::CMMClock()
{
    SetDescription(kDescription);
}

// The base is default-constructed, then assignment copies the scale and timing state.
CMMClock::CMMClock(const CMMClock& other) : CClock()
{
    SetDescription(kDescription);
    *this = other;
}

CMMClock& CMMClock::operator=(const CMMClock& other)
{
    if (this != &other)
    {
        StoreScale(other.GetScale());
        m_dMillisecondDivisor = other.m_dMillisecondDivisor;
        m_dMicrosecondDivisor = other.m_dMicrosecondDivisor;
        m_nInitialTime = other.m_nInitialTime;
        m_nStartTime = other.m_nStartTime;
        m_nStopTime = other.m_nStopTime;
        // The copy holds no period of its own.
        m_bPeriodHeld = false;
    }
    return *this;
}

CMMClock::~CMMClock()
{
    UnInit();
}

int CMMClock::Init()
{
    uint32_t minPeriod = 0;
    uint32_t maxPeriod = 0;
    tickkit::IMillisecondTimer& timer = CurrentMillisecondTimer();
    // The timer must report a minimum period of at most 1 ms and a nonzero maximum. Otherwise Init
    // returns 0 and takes no period.
    if (!timer.GetCaps(minPeriod, maxPeriod) || minPeriod > 1 || maxPeriod == 0)
    {
        return 0;
    }
    // Calling Init again takes no second hold; it only resets the divisors and the start.
    if (!m_bPeriodHeld)
    {
        if (!timer.BeginPeriod(1))
        {
            return 0;
        }
        m_bPeriodHeld = true;
    }
    // Read multiplies by the scale, so dividing by the scale gives milliseconds and dividing by
    // scale × 0.001 gives microseconds. With scale 2 and 5 ms elapsed, Read gives 10, which is 5
    // ms or 5000 µs.
    m_dMillisecondDivisor = GetScale();
    m_dMicrosecondDivisor = GetScale() * 0.001;
    m_nInitialTime = timer.GetTime();
    m_nStartTime = m_nInitialTime;
    return 1;
}

void CMMClock::UnInit()
{
    // Holding the period is counted, so only a period this clock took is
    // given back.
    if (m_bPeriodHeld)
    {
        CurrentMillisecondTimer().EndPeriod(1);
        m_bPeriodHeld = false;
    }
}

void CMMClock::Start()
{
    m_nStartTime = CurrentMillisecondTimer().GetTime();
}

void CMMClock::Stop()
{
    m_nStopTime = CurrentMillisecondTimer().GetTime();
}

double CMMClock::Read()
{
    // Unsigned subtraction stays right across a wrap of the 32-bit count. A start of 4,294,967,290
    // and a reading of 4 give 10.
    const uint32_t elapsed = CurrentMillisecondTimer().GetTime() - m_nStartTime;
    return static_cast<double>(elapsed) * GetScale();
}

uint32_t CMMClock::GetTimeMillisec()
{
    // Before Init, or with a zero scale, the divisor is 0, and 0 is returned instead of dividing.
    if (m_dMillisecondDivisor == 0.0)
    {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(Read() / m_dMillisecondDivisor));
}

uint64_t CMMClock::GetTimeMicrosec()
{
    if (m_dMicrosecondDivisor == 0.0)
    {
        return 0;
    }
    const double us = Read() / m_dMicrosecondDivisor;
    // A zero or negative result is clamped to 0 before the unsigned conversion.
    return us > 0.0 ? static_cast<uint64_t>(us) : 0;
}

void CMMClock::OnSetScale()
{
    // The divisors are kept in step with a new scale, so elapsed times still divide back to real
    // milliseconds and microseconds.
    m_dMillisecondDivisor = GetScale();
    m_dMicrosecondDivisor = GetScale() * 0.001;
}

void CMMClock::ResetScale()
{
    StoreScale(1.0);
    m_dMillisecondDivisor = 1.0;
    m_dMicrosecondDivisor = 0.001;
}
