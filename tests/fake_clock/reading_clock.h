// A realtime clock whose time a test or benchmark reads from a source of its
// own (a counter, the monotonic clock, a virtual time): every operation but
// the reading does nothing and succeeds, and the millisecond readings follow
// the microsecond one.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/clock.h"

namespace tessaly
{

class ReadingClock : public CClock
{
public:
    int OnInit() override { return 1; }
    void Start() override {}
    void Stop() override {}
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    int OnUnInit() override { return 1; }
    std::string GetInformation() override { return {}; }
    int64_t GetNumberOfMinutesUntilRollover() override { return 1000000; }
    uint32_t GetTime() override { return static_cast<uint32_t>(GetTimeMicrosec() / 1000); }
    uint32_t GetTimeMillisec() override { return GetTime(); }
    // The source's time, in microseconds.
    uint64_t GetTimeMicrosec() override = 0;
    const GUID& GetGuid() const override { return m_guid; }
    std::string GetStartTimeNative() override { return "0"; }
    bool IsPaused() const override { return false; }

private:
    GUID m_guid{};
};

} // namespace tessaly
