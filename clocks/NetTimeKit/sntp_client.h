// The network-time client: a time base that turns the performance counter
// into NTP time for readers on any thread, the polling thread that keeps it
// aligned with an SNTP server, and the statistics and log rows that thread
// publishes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "clocks/NetTimeKit/sntp_statistics.h"
#include "clocks/NetTimeKit/sntp_transport.h"
#include "clocks/NetTimeKit/time_base.h"
#include "platform/clock/counter.h"
#include "platform/thread/event.h"
#include "platform/thread/thread.h"

// Settings of one client as the clock hands them over.
struct SntpClientSettings
{
    std::string folder; // the experiments folder (kept, not used)
    int32_t port = 123;
    int32_t pollInterval = 500; // ms
    int32_t timeout = 50;       // ms
    int64_t storedTrueFrequency = 0;
    int32_t logLevel = 1;
    std::string server; // dotted IPv4, at most 15 characters
};

class CSNTPClient
{
public:
    static constexpr size_t kReservedRows = 3600;
    static constexpr size_t kMaxServerChars = 15;

    // The counter and the transport factory default to the process's
    // performance counter and a UDP socket. A stored true frequency within
    // 0.1 % of the counter's nominal frequency becomes the time base's
    // frequency; anything else leaves the nominal one.
    explicit CSNTPClient(const SntpClientSettings& settings,
                         tessaly::ICounter& counter = tessaly::CurrentCounter(),
                         SntpTransportFactory transportFactory = {});
    // Stops a polling thread that still runs.
    ~CSNTPClient();
    CSNTPClient(const CSNTPClient&) = delete;
    CSNTPClient& operator=(const CSNTPClient&) = delete;

    // The current time in client units; never blocks, never allocates.
    uint64_t GetNtpTime() const { return GetNtpTimeAt(CounterValue()); }
    // The time the current base gives for a counter value.
    uint64_t GetNtpTimeAt(int64_t counter) const;
    int64_t CounterValue() const { return static_cast<int64_t>(m_counter.Value()); }
    int64_t GetNominalFrequency() const { return m_nominalFrequency; }
    tessaly::ICounter& GetCounter() const { return m_counter; }

    // The time base (all writers are serialised by the time-base lock).
    int64_t GetTrueFrequency() const { return m_timeBase.Load().frequency; }
    CTimeBase GetTimeBase() const { return m_timeBase.Load(); }
    void SetTimeBase(const CTimeBase& base);
    void SetNtpTime(uint64_t ntpTime);
    void SetCounterValue(int64_t counter);
    void SetFrequency(int64_t frequency);
    void SetJumpOffset(int64_t jumpOffset);
    // Sets the frequency from the current counter value on, re-anchoring the
    // base there first so that the time does not jump.
    void SetFrequencyFromNow(int64_t frequency);

    // Under the data lock.
    std::string GetServer() const;
    int32_t GetPort() const;
    int32_t GetPollInterval() const;
    int32_t GetTimeout() const;
    int32_t GetLogLevel() const;
    CSntpStatistics GetStatistics() const;
    void SetStatistics(const CSntpStatistics& statistics);
    std::vector<CSntpLogRow> GetRows() const;
    void AddRow(const CSntpLogRow& row);
    void ClearRows();
    const std::string& GetFolder() const { return m_folder; }

    // Where the polling thread writes its timing log (the current folder
    // unless set).
    void SetLogFolder(std::filesystem::path folder);
    std::filesystem::path GetLogFolder() const;

    // Starts the polling thread and waits until it reports its first
    // synchronisation (true) or ends (false). False at once when a thread
    // runs already.
    bool StartPolling(uint32_t affinity);
    // Asks the thread to end and waits for it, including its log writing.
    void StopPolling();
    bool IsPolling() const { return m_thread.IsJoinable(); }

    // For the polling thread: a transport of its own, the stop request, the
    // first synchronisation.
    std::unique_ptr<ISntpTransport> CreateTransport() const;
    bool StopRequested() const { return m_stopEvent.IsSet(); }
    // Waits up to ms for the stop request; true when it came.
    bool WaitForStop(uint32_t ms) { return m_stopEvent.Wait(ms) == tessaly::Event::WaitResult::Signalled; }
    void SignalReady();

private:
    void PollingThread(uint32_t affinity);
    void SignalEnded();

    tessaly::ICounter& m_counter;
    const int64_t m_nominalFrequency;
    SntpTransportFactory m_transportFactory;

    // Manual reset: the thread only ever needs to learn once that it must end.
    tessaly::Event m_stopEvent{tessaly::Event::ResetMode::Manual};
    tessaly::Thread m_thread;
    std::mutex m_startupLock;
    std::condition_variable m_startupChanged;
    enum class Startup
    {
        Running,
        Ready,
        Ended,
    } m_startup = Startup::Ended;

    std::string m_server;
    int32_t m_port;
    int32_t m_pollInterval;
    int32_t m_timeout;
    int32_t m_logLevel;
    std::string m_folder;
    std::filesystem::path m_logFolder;

    std::mutex m_timeBaseLock; // serialises writers; readers never take it
    CTimeBaseCell m_timeBase;

    mutable std::mutex m_dataLock;
    std::vector<CSntpLogRow> m_rows;
    CSntpStatistics m_statistics;
};
