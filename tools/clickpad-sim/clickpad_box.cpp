/*
 * Simulates the box's side of a serial line on a pseudo-terminal. A sender thread writes the
 * current state byte once per character time and, before each byte, drains whatever the host
 * wrote, decoding lamp, trip-level and close commands. The setters touch only the atomic state
 * byte or, under m_lock, the schedule; the getters read the decoded values under the same lock,
 * and WaitForCommands sleeps on m_changed until Receive notifies it. The host's first command
 * stamps the open time that a scheduled press counts from. Unplug and the destructor clear
 * m_bRunning and join the thread before closing any descriptor.
 */
#include "tools/clickpad-sim/clickpad_box.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial/pseudo_terminal.h"

namespace tessaly::sim
{
namespace
{

// One character at 800 a second.
constexpr long kCharacterNs = 1'250'000;

// Pushes an absolute deadline forward, carrying whole seconds out of tv_nsec so clock_nanosleep
// gets a normalized time; at 1'250'000 ns a step, 800 steps add exactly one second.
void AddNs(timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000)
    {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

} // namespace

ClickpadBox::ClickpadBox()
{
    serial::PseudoTerminal pty;
    // On failure nothing is stored and no thread starts, so m_peer stays -1, IsRunning reports
    // false, and the destructor has nothing to join or close.
    if (!serial::OpenPseudoTerminal(pty))
        return;
    // The box's side never blocks: a line nobody reads drops characters.
    ::fcntl(pty.peer, F_SETFL, ::fcntl(pty.peer, F_GETFL) | O_NONBLOCK);
    m_peer = pty.peer;
    m_device = pty.device;
    m_path = pty.path;
    m_bRunning = true;
    // The thread starts last, after every field it reads has been set.
    m_sender = std::thread([this] { SendLoop(); });
}

ClickpadBox::~ClickpadBox()
{
    // The sender must stop before the descriptors close, or its next read or write would reach a
    // closed descriptor.
    m_bRunning = false;
    if (m_sender.joinable())
        m_sender.join();
    if (m_peer >= 0)
        ::close(m_peer);
    if (m_device >= 0)
        ::close(m_device);
}

void ClickpadBox::SetState(uint8_t state)
{
    m_state = state;
}

void ClickpadBox::Press(int bit)
{
    // Example: state 0x01 with bit 5 pressed becomes 0x21, sent from the sender's next character
    // on.
    m_state = static_cast<uint8_t>(m_state.load() | (1u << bit));
}

void ClickpadBox::Release(int bit)
{
    m_state = static_cast<uint8_t>(m_state.load() & ~(1u << bit));
}

void ClickpadBox::ScheduleAfterOpen(std::chrono::milliseconds delay, uint8_t state,
                                    std::chrono::milliseconds hold, uint8_t after)
{
    std::lock_guard lock(m_lock);
    m_bScheduled = true;
    m_bScheduleStarted = false;
    m_delay = delay;
    m_hold = hold;
    m_scheduledState = state;
    m_afterState = after;
    m_sentAt = {};
}

ClickpadBox::Clock::time_point ClickpadBox::GetScheduledSentAt() const
{
    std::lock_guard lock(m_lock);
    return m_sentAt;
}

std::vector<uint8_t> ClickpadBox::GetCommands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

int32_t ClickpadBox::GetLamps() const
{
    std::lock_guard lock(m_lock);
    return m_nLamps;
}

int32_t ClickpadBox::GetTripLevel() const
{
    std::lock_guard lock(m_lock);
    return m_nLevel;
}

bool ClickpadBox::HasClosed() const
{
    std::lock_guard lock(m_lock);
    return m_bClosed;
}

bool ClickpadBox::WaitForCommands(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
}

void ClickpadBox::Unplug()
{
    m_bRunning = false;
    if (m_sender.joinable())
        m_sender.join();
    if (m_peer >= 0)
    {
        ::close(m_peer);
        // Setting -1 keeps the destructor from closing the descriptor a second time and makes
        // IsRunning report false.
        m_peer = -1;
    }
    // The terminal side too: the host's reads now see the line hung up.
    if (m_device >= 0)
    {
        ::close(m_device);
        m_device = -1;
    }
}

void ClickpadBox::Receive()
{
    uint8_t bytes[64];
    for (;;)
    {
        // The peer is non-blocking, so once the host's bytes are drained read returns -1 and the
        // call ends; each call takes everything pending without waiting.
        const ssize_t n = ::read(m_peer, bytes, sizeof bytes);
        if (n <= 0)
            return;
        std::lock_guard lock(m_lock);
        for (ssize_t i = 0; i < n; ++i)
        {
            const uint8_t c = bytes[i];
            m_commands.push_back(c);
            // Commands are told apart by their top three bits: 111 carries lamp bits, so 0xE5 sets
            // lamps to 5; 101 carries the trip level inverted, so 0xA3 gives (~0xA3) & 0x1F = 28;
            // 0x60 is the close. Every byte, decoded or not, is kept in m_commands.
            if ((c & 0xE0) == 0xE0)
                m_nLamps = c & 0x1F;
            else if ((c & 0xE0) == 0xA0)
                m_nLevel = (~c) & 0x1F;
            else if (c == 0x60)
                m_bClosed = true;
            // The host's first byte of any kind marks the open that ScheduleAfterOpen counts from.
            if (m_opened == Clock::time_point{})
                m_opened = Clock::now();
        }
        // Wakes WaitForCommands once per batch read.
        m_changed.notify_all();
    }
}

void ClickpadBox::SendLoop()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (m_bRunning.load())
    {
        Receive();
        uint8_t byte = m_state.load();
        bool scheduledNow = false;
        {
            std::lock_guard lock(m_lock);
            // A schedule waits until the host has sent its first command.
            if (m_bScheduled && m_opened != Clock::time_point{})
            {
                const auto since = Clock::now() - m_opened;
                // Example: with delay 200 ms and hold 100 ms, the scheduled byte goes out from 200
                // ms after the open; from 300 ms the after byte becomes the lasting state and the
                // schedule ends.
                if (since >= m_delay + m_hold)
                {
                    m_state = m_afterState;
                    byte = m_afterState;
                    m_bScheduled = false;
                }
                else if (since >= m_delay)
                {
                    byte = m_scheduledState;
                    // True only on the first pass inside the window, so m_sentAt marks the first
                    // scheduled byte.
                    scheduledNow = !m_bScheduleStarted;
                    m_bScheduleStarted = true;
                }
            }
        }
        const auto writeAt = Clock::now();
        // When the host does not read and the line is full, the write fails; the byte is dropped
        // and not counted.
        const ssize_t n = ::write(m_peer, &byte, 1);
        if (n == 1)
        {
            // m_lastSent is touched only by this thread, so it needs no lock.
            if (byte != m_lastSent)
            {
                m_nChangeSentNs = writeAt.time_since_epoch().count();
                ++m_nChanges;
                m_lastSent = byte;
            }
            ++m_nSent;
            if (scheduledNow)
            {
                std::lock_guard lock(m_lock);
                m_sentAt = Clock::now();
            }
        }
        // Deadlines are absolute on the monotonic clock, so time lost in one pass does not slow
        // the average rate.
        AddNs(next, kCharacterNs);
        // A late sender catches up by sending at once, as the line would have.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR)
        {
        }
    }
}

} // namespace tessaly::sim
