// The gate the pacing threads wait at.
#include "media/soundpath/tests/support/held_pacing.h"

#include "platform/sound/paced_output.h"

#include <condition_variable>
#include <mutex>

namespace soundtest
{

namespace
{

// Shared by every pacing thread that waits in Gate and by Hold; g_held is only read or written
// under this mutex.
std::mutex g_mutex;
std::condition_variable g_open;
bool g_held = false;

// Runs on a pacing thread before it renders: it returns at once while g_held is false, and
// otherwise blocks until Hold(false) clears it and notifies. The predicate form rechecks g_held
// after every wakeup, so a spurious wakeup cannot let a held thread through.
void Gate()
{
    std::unique_lock lock(g_mutex);
    g_open.wait(lock, [] { return !g_held; });
}

} // namespace

HeldPacing::HeldPacing()
{
    tessaly::sound::SetRealTimePacingGate(&Gate);
}

HeldPacing::~HeldPacing()
{
    // Releases any thread still waiting in Gate before the gate is taken away, so none stays
    // blocked once this object is gone.
    Hold(false);
    tessaly::sound::SetRealTimePacingGate(nullptr);
}

void HeldPacing::Hold(bool held)
{
    {
        std::lock_guard lock(g_mutex);
        g_held = held;
    }
    // notify_all because any number of pacing threads may be waiting; it is called after the lock
    // is released, so woken threads can take the mutex at once.
    g_open.notify_all();
}

} // namespace soundtest

namespace soundtest
{

std::pair<int64_t, int64_t> LandingFrames(const Moment& start, const Moment& change, uint32_t rate,
                                          uint32_t period)
{
    auto frames = [rate](std::chrono::steady_clock::duration d)
    { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * int64_t(rate) / 1'000'000'000; };
    // The earliest frame takes the shortest time the change could have come after the start
    // (change.before - start.after), and the latest takes the longest (change.after -
    // start.before) plus one period. For example, 10 ms at 48000 Hz is 480 frames.
    return {frames(change.before - start.after), frames(change.after - start.before) + period};
}

Extent FindLevel(const std::vector<int16_t>& samples, int16_t level, size_t channels)
{
    Extent e;
    // Only the first channel of each frame is examined: frame f is at samples[f * channels], and
    // the loop stops at the first frame whose index reaches the end.
    for (size_t f = 0; f * channels < samples.size(); ++f)
    {
        if (samples[f * channels] != level)
            continue;
        if (e.first < 0)
            e.first = int64_t(f);
        e.last = int64_t(f);
        ++e.count;
    }
    return e;
}

} // namespace soundtest
