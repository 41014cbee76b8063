// A realtime clock for tests: its time moves only when the test moves it.
// Time can be set or advanced in milliseconds or microseconds; advancing
// stands for real time passing, so a scale of 2.0 makes the clock move half
// as far and a paused clock does not move at all. Setting the time puts the
// clock's reading there directly. Safe to read and move from several threads.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/clock.h"

namespace tessaly
{

class FakeClock final : public CClock
{
public:
    FakeClock();

    // The clock's reading becomes exactly this time.
    void SetMilliseconds(uint32_t ms);
    void SetMicroseconds(uint64_t us);
    // Real time passes: the reading moves by elapsed / scale unless paused.
    void AdvanceMilliseconds(uint32_t ms);
    void AdvanceMicroseconds(uint64_t us);
    // Real time that passes on every reading of the clock (0 by default), for
    // code that waits for the clock in a loop.
    void SetAdvancePerRead(uint64_t us);

    // What the overridable operations report.
    void SetOnInitResult(int result);
    void SetMinutesUntilRollover(int64_t minutes);
    void SetGuid(const GUID& guid);
    void SetInformation(std::string information);
    using CClock::SetDescription;
    using CClock::SetReservedValue;
    using CClock::SetReservedValueString;
    using CClock::SetTimeUntilRolloverSeconds;

    // How often the operations were called.
    int GetInitCount() const;
    int GetStartCount() const;
    int GetStopCount() const;
    int GetUnInitCount() const;
    int GetRolloverWarningCount() const;

    int OnInit() override;
    void Start() override;
    void Stop() override;
    bool Pause() override;
    bool Resume() override;
    int OnUnInit() override;
    std::string GetInformation() override;
    int64_t GetNumberOfMinutesUntilRollover() override;
    uint32_t GetTime() override;
    uint32_t GetTimeMillisec() override;
    uint64_t GetTimeMicrosec() override;
    void OnSetScale() override;
    void ResetScale() override;
    const GUID& GetGuid() const override;
    std::string GetStartTimeNative() override;
    bool IsPaused() const override;

protected:
    void WarnUserOfRollover() override;

private:
    uint64_t ReadMicroseconds();
    // Folds the real time passed so far into the base reading, so that a new
    // scale or a pause applies from now on.
    void Rebase();

    uint64_t m_baseUs = 0;
    uint64_t m_realSinceBaseUs = 0;
    uint64_t m_advancePerReadUs = 0;
    double m_scaleInUse = 1.0; // the scale m_realSinceBaseUs runs at
    bool m_bPaused = false;
    int m_onInitResult = 1;
    int64_t m_minutesUntilRollover = 1'000'000;
    GUID m_guid{};
    std::string m_strInformation;
    int m_initCount = 0;
    int m_startCount = 0;
    int m_stopCount = 0;
    int m_unInitCount = 0;
    int m_rolloverWarningCount = 0;
};

} // namespace tessaly
