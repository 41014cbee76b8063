// Holds back the thread that paces an output in real time (a WAV file, the
// null output), as a starved machine does, for as long as a test says.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace soundtest
{

// While one exists, every real-time pacing thread stops before it renders
// for as long as Hold(true) holds; the destructor lets every thread go.
class HeldPacing
{
public:
    HeldPacing();
    ~HeldPacing();
    HeldPacing(const HeldPacing&) = delete;
    HeldPacing& operator=(const HeldPacing&) = delete;
    void Hold(bool held);
};

// A moment between two readings of the steady clock, around an action.
struct Moment
{
    std::chrono::steady_clock::time_point before;
    std::chrono::steady_clock::time_point after;
};

template <typename F>
Moment At(F&& action)
{
    Moment m{std::chrono::steady_clock::now(), {}};
    action();
    m.after = std::chrono::steady_clock::now();
    return m;
}

// The frames of a file whose output started at `start` at which a change
// made at `change` may land: not before its moment, and at the latest one
// period after it.
std::pair<int64_t, int64_t> LandingFrames(const Moment& start, const Moment& change, uint32_t rate,
                                          uint32_t period);

// Where a level stands in one channel's samples: its first and last sample
// and how many samples hold it (first is -1 when none does).
struct Extent
{
    int64_t first = -1;
    int64_t last = -1;
    int64_t count = 0;
};
Extent FindLevel(const std::vector<int16_t>& samples, int16_t level, size_t channels = 1);

} // namespace soundtest
