// The open text data log as the writers see it: whole lines appended and
// handed to the operating system at once, so a killed process loses nothing;
// the sync to the disk (against power loss or a crashed system) runs on a
// thread of its own, at most every 100 ms and on request, never inside a
// write. On a failed write the file is cut back to its last whole line, after
// which nothing more is written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tessaly::datafile
{

class TextLogOutput
{
public:
    // How a file's data goes to the disk: 0 on success, else -1 with errno.
    // A given function also takes the new file's folder to the disk (by
    // default fdatasync for the file and fsync for the folder), so that an
    // output under test never waits for the real disk.
    using SyncFunction = std::function<int(int fd)>;
    static constexpr std::chrono::milliseconds kSyncPeriod{100};

    explicit TextLogOutput(SyncFunction sync = {}, std::chrono::milliseconds period = kSyncPeriod);
    TextLogOutput(const TextLogOutput&) = delete;
    TextLogOutput& operator=(const TextLogOutput&) = delete;
    ~TextLogOutput();

    // Creates the file anew (a new file, with the umask's permissions) and
    // starts its syncing thread. A file that already stands there with more
    // than a byte-order mark in it (an earlier run's log under the same
    // name) is first moved to a free name beside it, "<name>.previous-<n>",
    // never deleted; that name is kept in KeptAside. A symbolic link at the
    // name is never followed: ELOOP. 0 on success, else the errno.
    int Create(const std::string& path);
    const std::string& KeptAside() const { return m_keptAside; }
    // Appends the bytes in one write call and returns; the syncing thread
    // takes them to the disk within the sync period. false when the write
    // failed now or earlier; a failure leaves the file as it was before this
    // call. Takes no lock and never waits for the disk.
    bool Append(std::string_view bytes);
    // Has the syncing thread take everything appended so far to the disk
    // and waits until it has; false when a sync failed.
    bool Sync();
    // The final sync, then the file is closed and the thread ends; false
    // when a sync or the close failed.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    // The bytes the file holds: every byte appended so far.
    uint64_t Size() const { return m_size; }
    bool HasFailed() const { return m_failed; }
    // The errno of the failed write, 0 before one.
    int FailureErrno() const { return m_failureErrno; }
    // The errno of the first failed sync (the disk did not take the data,
    // for example a full disk that showed only at writeback); 0 before one.
    int SyncErrno() const { return m_syncErrno.load(std::memory_order_acquire); }

private:
    void SyncLoop(std::string folder);
    // Syncs what was changed up to now; called on the syncing thread with
    // the lock held, which it drops around the sync itself.
    void SyncChanges(std::unique_lock<std::mutex>& lock);

    bool m_syncGiven; // before m_sync, which takes the function given
    SyncFunction m_sync;
    std::chrono::milliseconds m_period;
    int m_fd = -1;
    uint64_t m_size = 0;
    bool m_failed = false;
    int m_failureErrno = 0;
    std::string m_keptAside;

    // Counts the changes the writer made; the syncing thread compares it
    // with the count it last synced.
    std::atomic<uint64_t> m_changes{0};
    std::atomic<int> m_syncErrno{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_synced;
    uint64_t m_syncedChanges = 0; // guarded by m_mutex
    uint64_t m_requested = 0;     // guarded by m_mutex
    bool m_stop = false;          // guarded by m_mutex
    std::thread m_syncer;
};

} // namespace tessaly::datafile
