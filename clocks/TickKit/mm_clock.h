// CMMClock: the secondary realtime clock over the system millisecond timer.
// It leaves the clock's identity, pausing and reporting to a derived clock,
// so it is a base class only; no clock definition offers it.
#pragma once

#include <cstdint>

#include "core/runtime/clock.h"
#include "platform/export.h"

class TESSALY_EXPORT CMMClock : public CClock
{
public:
    static constexpr const char* kDescription = "Tessaly Secondary Realtime Clock";

    CMMClock();
    CMMClock(const CMMClock& other);
    CMMClock& operator=(const CMMClock& other);
    ~CMMClock() override;

    // Raises the timer resolution to 1 ms and takes the start; 0 when the
    // timer cannot run at 1 ms (the resolution is then left as it was).
    // Callers use this, not the base's Init.
    int Init();
    // Gives the 1 ms resolution back; only after a successful Init.
    void UnInit();

    void Start() override;
    void Stop() override;
    uint32_t GetTime() override { return GetTimeMillisec(); }
    // Elapsed timer milliseconds since Start, whatever the scale.
    uint32_t GetTimeMillisec() override;
    uint64_t GetTimeMicrosec() override;
    void OnSetScale() override;
    void ResetScale() override;

private:
    double Read();

    double m_dMillisecondDivisor = 0.0;
    double m_dMicrosecondDivisor = 0.0;
    uint32_t m_nInitialTime = 0;
    uint32_t m_nStartTime = 0;
    uint32_t m_nStopTime = 0;
    bool m_bPeriodHeld = false;
};
