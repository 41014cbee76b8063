// A simulated Clickpad box on a pseudo-terminal: it sends its state byte at
// the box's character rate (800 a second), as a real box does whether or not
// the host listens, and records the commands the host sends (lamps, trip
// level, closing). Keys and the voice key change the state byte; timed
// presses can be scheduled, and a press can wait for the host to open the
// line. Tests use it in-process; tessaly-clickpad-sim lets a person point the
// module at it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::sim
{

class ClickpadBox
{
public:
    using Clock = std::chrono::steady_clock;

    // Opens the pseudo-terminal and starts sending; IsRunning tells whether
    // that worked.
    ClickpadBox();
    ~ClickpadBox();
    ClickpadBox(const ClickpadBox&) = delete;
    ClickpadBox& operator=(const ClickpadBox&) = delete;

    bool IsRunning() const { return m_peer >= 0; }
    // The terminal the host opens as the box's serial port.
    const std::string& DevicePath() const { return m_path; }

    // The state byte sent from the next character on.
    void SetState(uint8_t state);
    uint8_t GetState() const { return m_state.load(); }
    // Standard layout: keys '1' to '8' are bits 0 to 7.
    void Press(int bit);
    void Release(int bit);
    // From `delay` after the host's first command on (its open), the state
    // becomes `state` for `hold`, then `after`. One such step at a time.
    void ScheduleAfterOpen(std::chrono::milliseconds delay, uint8_t state, std::chrono::milliseconds hold,
                           uint8_t after);
    // The wall time the scheduled state went out in its first byte (the
    // byte's write), or the epoch while it has not.
    Clock::time_point GetScheduledSentAt() const;

    // Commands received, in order.
    std::vector<uint8_t> GetCommands() const;
    // The last lamp bits and trip level the host set (-1 before any).
    int32_t GetLamps() const;
    int32_t GetTripLevel() const;
    bool HasClosed() const;
    // Waits until the host sent at least `count` commands.
    bool WaitForCommands(size_t count, std::chrono::milliseconds timeout) const;
    // The box is unplugged: the line hangs up under the host.
    void Unplug();
    // Bytes sent so far.
    uint64_t GetBytesSent() const { return m_nSent.load(); }
    // When the last byte that differed from the one before it went out
    // (steady clock, nanoseconds since its epoch), and how many such
    // changes went out so far.
    int64_t GetLastChangeSentNs() const { return m_nChangeSentNs.load(); }
    uint64_t GetChangesSent() const { return m_nChanges.load(); }

private:
    void SendLoop();
    void Receive();

    int m_peer = -1;
    int m_device = -1;
    std::string m_path;
    std::atomic<uint8_t> m_state{0};
    std::atomic<bool> m_bRunning{false};
    std::atomic<uint64_t> m_nSent{0};
    std::atomic<int64_t> m_nChangeSentNs{0};
    std::atomic<uint64_t> m_nChanges{0};
    uint8_t m_lastSent = 0;
    std::thread m_sender;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<uint8_t> m_commands;
    int32_t m_nLamps = -1;
    int32_t m_nLevel = -1;
    bool m_bClosed = false;
    bool m_bScheduled = false;
    bool m_bScheduleStarted = false;
    Clock::time_point m_opened{};
    std::chrono::milliseconds m_delay{0};
    std::chrono::milliseconds m_hold{0};
    uint8_t m_scheduledState = 0;
    uint8_t m_afterState = 0;
    Clock::time_point m_sentAt{};
};

} // namespace tessaly::sim
