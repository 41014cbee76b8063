// An event that threads wait on: manual reset (stays set and releases every
// waiter until reset) or auto reset (releases exactly one waiter per set and
// clears itself; setting it while set changes nothing).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tessaly
{

class Event
{
public:
    enum class ResetMode
    {
        Manual,
        Auto,
    };
    enum class WaitResult
    {
        Signalled,
        TimedOut,
    };
    // A timeout that never runs out.
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    explicit Event(ResetMode mode, bool initiallySet = false)
        : m_auto(mode == ResetMode::Auto), m_set(initiallySet)
    {
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set or timeoutMs milliseconds have passed on
    // the steady clock (0 only looks). An auto-reset event is cleared by the
    // wait that it releases.
    WaitResult Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

private:
    const bool m_auto;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set;
};

} // namespace tessaly
