// The run's realtime clock on the monotonic clock, which the simulated
// vertical-blank source follows too: the display benchmarks' clock.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/clock.h"
#include "platform/display/vertical_blank.h"

namespace bench
{

class MonotonicClock final : public CClock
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
    uint64_t GetTimeMicrosec() override
    {
        return static_cast<uint64_t>(tessaly::display::MonotonicNowNs() / 1000);
    }
    const GUID& GetGuid() const override { return m_guid; }
    std::string GetStartTimeNative() override { return "0"; }
    bool IsPaused() const override { return false; }

private:
    GUID m_guid{};
};

} // namespace bench
