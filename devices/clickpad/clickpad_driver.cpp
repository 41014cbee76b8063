/*
 * Drives the Clickpad box over a serial line. The server opens and sets up the line, sends the
 * first lamp and trip-level commands and starts a reader thread that decodes each batch of bytes
 * into events in a bounded ring. The script thread's client takes one event per ReadEvent call and
 * wraps it in a new record. The ring's timed lock is the only state the two threads share besides
 * the server's atomics. The kernel clients' Open always fails and records an error.
 */
#include "devices/clickpad/clickpad_driver.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "common/realtime_thread.h"
#include "core/runtime/context_values.h"
#include "devices/clickpad/clickpad_strings.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace clickpad
{

namespace
{
// Takes the lock within the wait. A timed wait on the steady clock is a
// pthread_mutex_clocklock, which the thread sanitizer of g++ 12 does not
// see: in that build it is told of the lock here, or it would take the
// ring for unguarded and every unlock for one of a free lock.
bool TryLockFor(std::timed_mutex& lock, std::chrono::milliseconds wait)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(lock.native_handle(), __tsan_mutex_try_lock);
    const bool locked = lock.try_lock_for(wait);
    __tsan_mutex_post_lock(lock.native_handle(),
                           __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    return locked;
#else
    return lock.try_lock_for(wait);
#endif
}
} // namespace

bool ClickpadEventRing::Put(const ClickpadEvent& event)
{
    // A false return drops just this event; the reader loop does not look at the result.
    if (!TryLockFor(m_lock, std::chrono::milliseconds(10)))
        return false;
    // adopt_lock hands the lock already taken over to the guard, so it is released on every
    // return.
    std::unique_lock lock(m_lock, std::adopt_lock);
    // A full ring drops its oldest event rather than the new one. With count 1024 and read 5, read
    // becomes 6 and count 1023, and the new event goes to slot (6 + 1023) % 1024 = 5, the slot
    // just freed.
    if (m_nCount == kSize)
    {
        m_nRead = (m_nRead + 1) % kSize;
        --m_nCount;
    }
    m_events[(m_nRead + m_nCount) % kSize] = event;
    ++m_nCount;
    return true;
}

uint32_t ClickpadEventRing::Take(ClickpadEvent* out, uint32_t count)
{
    // The script thread never waits for the reader. When the reader holds the lock, this returns
    // 0, just as for an empty ring, and the events are picked up at a later poll.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;
    uint32_t taken = 0;
    while (taken < count && m_nCount > 0)
    {
        out[taken++] = m_events[m_nRead];
        m_nRead = (m_nRead + 1) % kSize;
        --m_nCount;
    }
    return taken;
}

uint32_t ClickpadEventRing::GetCount()
{
    // Unlike Put and Take, this waits for the lock without limit.
    std::lock_guard lock(m_lock);
    return m_nCount;
}

} // namespace clickpad

using namespace clickpad;

namespace
{

// Bytes taken in one read.
constexpr size_t kReadChunk = 32;

int64_t SteadyMicroseconds()
{
    using namespace std::chrono;
    // The steady clock, so the batch's one-millisecond deadline does not move when the wall clock
    // is set.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The reader at the top of the ordinary priorities where the system lets
// it; unchanged where not.
void RaiseReaderPriority()
{
    // On Linux, even the lowest SCHED_FIFO priority runs ahead of every normal-policy thread.
    tessaly::RaiseThreadToFifo(pthread_self(), sched_get_priority_min(SCHED_FIFO));
}

} // namespace

CClickpadServerDriverUM::CClickpadServerDriverUM(int32_t port, int32_t configuration)
{
    // On failure nothing is sent and no reader starts; m_bRunning stays false and the destructor
    // skips the closing command and the join.
    m_nOpenError = m_port.Open(tessaly::serial::ComPortPath(port));
    if (m_nOpenError != 0)
        return;
    // The setting's name keeps its historical spelling: experiments set it so.
    m_bReadImmediate = qzxGetContextValueLong("CLICKPAD.ReadImmeadiate") != 0;
    tessaly::serial::LineSettings line{kBaudRate, 8, 0, 0};
    if (m_port.ReadLine() == 0)
        m_port.WriteLine(line);
    // m_nLamps starts as unknown, so this first lamp command is always sent.
    SetLamps(0);
    SetVoiceKeyTripLevel(31);
    SetConfiguration(configuration);
    SetFifoDepth(1);
    // Set before the thread starts, so the reader's first check of the flag already sees true.
    m_bRunning = true;
    m_reader = std::thread([this] { ReaderLoop(); });
}

CClickpadServerDriverUM::~CClickpadServerDriverUM()
{
    // The closing command goes out while the line is still open and the reader still runs.
    if (m_port.IsOpen())
        Send(kCommandClosing);
    m_bRunning = false;
    // Each read of the reader waits a millisecond at most, so this ends
    // soon; the line and the ring stay until it has.
    if (m_reader.joinable())
        m_reader.join();
    m_port.Close();
}

void CClickpadServerDriverUM::Send(uint8_t command)
{
    m_port.Write(&command, 1, 1000);
}

void CClickpadServerDriverUM::SetLamps(uint32_t bits)
{
    // Only the five lamp bits count: 0x25 becomes 0x05. An unchanged pattern sends nothing.
    bits &= 0x1F;
    if (bits == m_nLamps)
        return;
    Send(LampCommand(bits));
    m_nLamps = bits;
}

void CClickpadServerDriverUM::SetVoiceKeyTripLevel(int32_t level)
{
    const int32_t clamped = ClampTripLevel(level);
    Send(LevelCommand(clamped));
    m_nLevel = clamped;
}

void CClickpadServerDriverUM::SetConfiguration(int32_t value)
{
    // A value outside the range is ignored and the earlier configuration stays.
    if (value >= ConfigStandard && value <= ConfigBRUDuplicate)
        m_nConfiguration = value;
}

bool CClickpadServerDriverUM::SetFifoDepth(int32_t depth)
{
    if (!m_port.IsOpen())
        return false;
    return depth == 1 || depth == 4 || depth == 8 || depth == 14;
}

uint32_t CClickpadServerDriverUM::ReadEvents(ClickpadEvent* buffer, uint32_t count)
{
    return m_ring.Take(buffer, count);
}

void CClickpadServerDriverUM::ReaderLoop()
{
    RaiseReaderPriority();
    ClickpadDecoder decoder;
    std::vector<ClickpadEvent> events;
    // Room for eight events per byte of a full read, so the vector does not grow inside the loop.
    events.reserve(kReadChunk * 8);
    uint8_t bytes[kReadChunk];
    while (m_bRunning.load())
    {
        const int n = clickpad::ReadClickpadBatch([this](uint8_t* to, size_t size, int waitMs)
                                                  { return m_port.Read(to, size, waitMs); },
                                                  &SteadyMicroseconds, m_bReadImmediate, bytes, sizeof bytes);
        // The thread ends here while m_bRunning is still true; the destructor's join still returns
        // at once.
        if (n < 0)
        {
            // The line is gone (the box unplugged): nothing more will come.
            m_bLineLost = true;
            return;
        }
        // Nothing came within the millisecond: loop so that m_bRunning is checked again.
        if (n == 0)
            continue;
        // Re-read for each batch, so a change from the script thread applies from the next batch
        // on.
        decoder.SetConfiguration(m_nConfiguration.load());
        events.clear();
        // The decoder lives outside the loop, so any state it keeps carries from one batch to the
        // next.
        decoder.Decode(bytes, static_cast<size_t>(n), events);
        for (const ClickpadEvent& e : events)
            m_ring.Put(e);
    }
}

CClickpadClientDriverUM::~CClickpadClientDriverUM()
{
    Close();
}

bool CClickpadClientDriverUM::Open(const ClickpadOpenSettings* settings)
{
    // Any earlier server is destroyed first, which stops its reader and closes its line before the
    // port is opened again.
    Close();
    if (!settings)
        return false;
    auto server = std::make_unique<CClickpadServerDriverUM>(static_cast<int32_t>(settings->port),
                                                            static_cast<int32_t>(settings->configuration));
    if (!server->IsPortOpen())
    {
        SetLastError(9001, ClickpadText(9001, static_cast<uint32_t>(server->GetOpenError()), 0u, 0u, 0u));
        return false;
    }
    // A context value of 0 leaves the depth of 1 set by the constructor.
    const int32_t depth = qzxGetContextValueLong("CLICKPAD.FIFODepth");
    if (depth != 0)
        server->SetFifoDepth(depth);
    m_pServer = std::move(server);
    return true;
}

void CClickpadClientDriverUM::Close()
{
    m_pServer.reset();
}

bool CClickpadClientDriverUM::IsOpen()
{
    return m_pServer && m_pServer->IsPortOpen();
}

uint32_t CClickpadClientDriverUM::GetLamps()
{
    return m_pServer ? m_pServer->GetLamps() : 0;
}

void CClickpadClientDriverUM::SetLamps(uint32_t bits)
{
    if (m_pServer)
        m_pServer->SetLamps(bits);
}

int32_t CClickpadClientDriverUM::GetVoiceKeyTripLevel()
{
    return m_pServer ? m_pServer->GetVoiceKeyTripLevel() : 0;
}

void CClickpadClientDriverUM::SetVoiceKeyTripLevel(int32_t level)
{
    if (m_pServer)
        m_pServer->SetVoiceKeyTripLevel(level);
}

int32_t CClickpadClientDriverUM::GetConfiguration()
{
    return m_pServer ? m_pServer->GetConfiguration() : 0;
}

void CClickpadClientDriverUM::SetConfiguration(int32_t value)
{
    if (m_pServer)
        m_pServer->SetConfiguration(value);
}

CRawInputData* CClickpadClientDriverUM::ReadEvent()
{
    ClickpadEvent event;
    // One event per call; the caller polls again for the next.
    if (!m_pServer || m_pServer->ReadEvents(&event, 1) != 1)
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(event.key);
    record->SetState(event.pressed);
    // Time holds the event's lag, not a clock reading.
    record->SetTime(event.lag);
    return record;
}

void CClickpadClientDriverKernel::SetVoiceKeyTripLevel(int32_t level)
{
    // The unsigned cast makes negative levels throw too: -1 becomes 4294967295.
    if (static_cast<uint32_t>(level) > 31)
        ThrowClickpadError(19005);
}

bool CClickpadClientDriverWdm::Open(const ClickpadOpenSettings*)
{
    SetLastError(19013, ClickpadText(9004, static_cast<uint32_t>(ENODEV)));
    return false;
}

bool CClickpadClientDriverVxd::Open(const ClickpadOpenSettings*)
{
    SetLastError(9001, ClickpadText(9001, static_cast<uint32_t>(ENODEV), 0u, 0u, 0u));
    return false;
}
