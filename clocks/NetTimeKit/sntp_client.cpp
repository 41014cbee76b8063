// The network-time client: time reading, publication under the locks, and
// the life of the polling thread.
#include "clocks/NetTimeKit/sntp_client.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/sntp_discipline.h"
#include "platform/text/format.h"

namespace
{

constexpr int32_t kDefaultPollInterval = 500;
constexpr int32_t kDefaultTimeout = 50;
// Below this the waits between polls (a tenth of the interval at the
// shortest) would round to nothing.
constexpr int32_t kMinPollInterval = 10;

// Out-of-range values fall back to their defaults: the discipline divides by
// the poll interval and its tenth, and a zero timeout never lets a reply in.
SntpClientSettings Checked(SntpClientSettings settings)
{
    // A value that is too short is replaced, not clamped: a PollInterval of 5 ms becomes 500, not
    // 10.
    if (settings.pollInterval < kMinPollInterval)
    {
        SntpDebugText(tessaly::Format("*** PollInterval %i is below %i ms; using %i\n", settings.pollInterval,
                                      kMinPollInterval, kDefaultPollInterval));
        settings.pollInterval = kDefaultPollInterval;
    }
    if (settings.timeout <= 0)
    {
        SntpDebugText(
            tessaly::Format("*** Timeout %i is not positive; using %i\n", settings.timeout, kDefaultTimeout));
        settings.timeout = kDefaultTimeout;
    }
    // Cut to 15 characters, the length of the longest dotted address.
    if (settings.server.size() > CSNTPClient::kMaxServerChars)
    {
        settings.server.resize(CSNTPClient::kMaxServerChars);
    }
    return settings;
}

// The polling thread runs above normal priority where the process may raise
// it; elsewhere it stays as it is.
void RaiseCurrentThreadPriority()
{
    // -10 is a nice value; without the right to raise priority the call fails, and that result is
    // ignored.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

void SetCurrentThreadAffinity(uint32_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit n of the mask selects CPU n, and only CPUs 0 to 31 can be named: 0x5 allows CPUs 0 and
    // 2. The call's result is ignored.
    for (int cpu = 0; cpu < 32; ++cpu)
    {
        if (mask & (uint32_t{1} << cpu))
        {
            CPU_SET(cpu, &set);
        }
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

} // namespace

CSNTPClient::CSNTPClient(const SntpClientSettings& given, tessaly::ICounter& counter,
                         SntpTransportFactory transportFactory)
    : m_counter(counter), m_nominalFrequency(static_cast<int64_t>(counter.Frequency())),
      m_transportFactory(std::move(transportFactory))
{
    // Checked first, so every field stored below is within range.
    const SntpClientSettings settings = Checked(given);
    m_server = settings.server;
    m_port = settings.port;
    m_pollInterval = settings.pollInterval;
    m_timeout = settings.timeout;
    m_logLevel = settings.logLevel;
    m_folder = settings.folder;

    const int64_t nominal = m_nominalFrequency;
    const int64_t stored = settings.storedTrueFrequency;
    CTimeBase base;
    // Strictly within 0.1 %: for a nominal 10 000 000 Hz the stored value must lie between 9 990
    // 000 and 10 010 000; 0 or anything outside keeps the nominal frequency.
    base.frequency = (stored != 0 && nominal - nominal / 1000 < stored && stored < nominal + nominal / 1000)
                         ? stored
                         : nominal;
    // Stored before any thread exists, so no lock is taken here.
    m_timeBase.Store(base);
    // With room for the first 3600 rows reserved, AddRow does not reallocate before then.
    m_rows.reserve(kReservedRows);
}

CSNTPClient::~CSNTPClient()
{
    StopPolling();
}

uint64_t CSNTPClient::GetNtpTimeAt(int64_t counter) const
{
    // Takes no lock, unlike the setters; the base is loaded once, so every field used comes from
    // the same snapshot.
    return ExtrapolateTimeBase(m_timeBase.Load(), counter, m_nominalFrequency);
}

void CSNTPClient::SetTimeBase(const CTimeBase& base)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    m_timeBase.Store(base);
}

void CSNTPClient::SetNtpTime(uint64_t ntpTime)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    // Each setter loads the base, changes one field and stores it under the lock, so two writers
    // cannot lose each other's change.
    CTimeBase base = m_timeBase.Load();
    base.ntpTime = ntpTime;
    m_timeBase.Store(base);
}

void CSNTPClient::SetCounterValue(int64_t counter)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    CTimeBase base = m_timeBase.Load();
    base.counter = counter;
    m_timeBase.Store(base);
}

void CSNTPClient::SetFrequency(int64_t frequency)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    CTimeBase base = m_timeBase.Load();
    base.frequency = frequency;
    m_timeBase.Store(base);
}

void CSNTPClient::SetJumpOffset(int64_t jumpOffset)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    CTimeBase base = m_timeBase.Load();
    base.jumpOffset = jumpOffset;
    m_timeBase.Store(base);
}

void CSNTPClient::SetFrequencyFromNow(int64_t frequency)
{
    std::lock_guard<std::mutex> guard(m_timeBaseLock);
    CTimeBase base = m_timeBase.Load();
    // The counter is read and the base extrapolated under the lock, so no writer can move the base
    // in between. The new anchor is the old base's time at now, so only the slope changes.
    const int64_t now = CounterValue();
    base.ntpTime = ExtrapolateTimeBase(base, now, m_nominalFrequency);
    base.counter = now;
    base.frequency = frequency;
    m_timeBase.Store(base);
}

std::string CSNTPClient::GetServer() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_server;
}

int32_t CSNTPClient::GetPort() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_port;
}

int32_t CSNTPClient::GetPollInterval() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_pollInterval;
}

int32_t CSNTPClient::GetTimeout() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_timeout;
}

int32_t CSNTPClient::GetLogLevel() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_logLevel;
}

CSntpStatistics CSNTPClient::GetStatistics() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_statistics;
}

void CSNTPClient::SetStatistics(const CSntpStatistics& statistics)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_statistics = statistics;
}

std::vector<CSntpLogRow> CSNTPClient::GetRows() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_rows;
}

void CSNTPClient::AddRow(const CSntpLogRow& row)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_rows.push_back(row);
}

void CSNTPClient::ClearRows()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_rows.clear();
    // Reserved again, so the capacity stays at least 3600 rows.
    m_rows.reserve(kReservedRows);
}

void CSNTPClient::SetLogFolder(std::filesystem::path folder)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_logFolder = std::move(folder);
}

std::filesystem::path CSNTPClient::GetLogFolder() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_logFolder;
}

std::unique_ptr<ISntpTransport> CSNTPClient::CreateTransport() const
{
    if (m_transportFactory)
    {
        return m_transportFactory();
    }
    return std::make_unique<CUdpSntpTransport>();
}

bool CSNTPClient::StartPolling(uint32_t affinity)
{
    // A second start while a thread runs fails and leaves that thread alone.
    if (m_thread.IsJoinable())
    {
        return false;
    }
    // The event is manual-reset, so a stop left over from an earlier StopPolling would end the new
    // thread at once.
    m_stopEvent.Reset();
    {
        std::lock_guard<std::mutex> guard(m_startupLock);
        // Set before the thread exists, so the wait below cannot see a Ready or Ended left over
        // from an earlier run.
        m_startup = Startup::Running;
    }
    try
    {
        m_thread = tessaly::Thread("SNTP polling", [this, affinity] { PollingThread(affinity); });
    }
    catch (...)
    {
        // No thread: the clock reports that it could not connect.
        std::lock_guard<std::mutex> guard(m_startupLock);
        m_startup = Startup::Ended;
        return false;
    }
    std::unique_lock<std::mutex> lock(m_startupLock);
    // The predicate rules out spurious wakes; the wait ends at Ready, after the first
    // synchronisation, or at Ended.
    m_startupChanged.wait(lock, [this] { return m_startup != Startup::Running; });
    if (m_startup == Startup::Ended)
    {
        // Ended is signalled as the thread's last step, so the join is short; the thread object is
        // reset so that IsPolling reports false.
        lock.unlock();
        m_thread.Join();
        m_thread = tessaly::Thread();
        return false;
    }
    return true;
}

void CSNTPClient::StopPolling()
{
    if (!m_thread.IsJoinable())
    {
        return;
    }
    // Set wakes the thread's WaitForStop; Join then waits for Finish and the transport's Close.
    m_stopEvent.Set();
    m_thread.Join();
    m_thread = tessaly::Thread();
}

void CSNTPClient::SignalReady()
{
    std::lock_guard<std::mutex> guard(m_startupLock);
    m_startup = Startup::Ready;
    m_startupChanged.notify_all();
}

void CSNTPClient::SignalEnded()
{
    std::lock_guard<std::mutex> guard(m_startupLock);
    m_startup = Startup::Ended;
    m_startupChanged.notify_all();
}

void CSNTPClient::PollingThread(uint32_t affinity)
{
    RaiseCurrentThreadPriority();
    if (affinity != 0)
    {
        SetCurrentThreadAffinity(affinity);
    }
    try
    {
        // Created on this thread, so the transport lives only as long as the thread.
        std::unique_ptr<ISntpTransport> transport = CreateTransport();
        CSntpDiscipline discipline(*this, *transport);
        // When Startup fails, Ready is never signalled and StartPolling returns false.
        if (discipline.Startup())
        {
            SignalReady();
            do
            {
                discipline.Pass();
            } while (!WaitForStop(discipline.GetNextWait()));
            discipline.Finish();
        }
        // Closed whether or not startup succeeded.
        transport->Close();
    }
    catch (...)
    {
        // Out of memory while keeping rows: the thread ends; readers go on
        // with the last published base.
        SntpDebugText("**** SNTP polling thread ended by an error\n");
    }
    // Reached after success, failure or an exception, so the wait in StartPolling ends however the
    // thread leaves.
    SignalEnded();
}
