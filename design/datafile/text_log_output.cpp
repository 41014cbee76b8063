// Appending whole lines to the text data log, and syncing it off the writer's
// thread.
#include "design/datafile/text_log_output.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/replace_file.h"

namespace tessaly::datafile
{

TextLogOutput::TextLogOutput(SyncFunction sync, std::chrono::milliseconds period)
    : m_syncGiven(static_cast<bool>(sync)),
      m_sync(sync ? std::move(sync) : SyncFunction([](int fd) { return ::fdatasync(fd); })), m_period(period)
{
}

TextLogOutput::~TextLogOutput()
{
    Close();
}

int TextLogOutput::Create(const std::string& path)
{
    Close();
    m_keptAside.clear();
    struct stat existing
    {
    };
    if (::lstat(path.c_str(), &existing) == 0)
    {
        // A link is never written through, wherever it leads.
        if (S_ISLNK(existing.st_mode))
            return ELOOP;
        if (S_ISREG(existing.st_mode) && existing.st_size > 2)
        {
            if (const int error = tessaly::KeepAside(path, m_keptAside); error != 0)
                return error;
        }
        // The log is always a file of its own, never one that shares its
        // data with another name.
        if (S_ISREG(existing.st_mode) && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            return errno;
    }
    else if (errno != ENOENT)
        return errno;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, tessaly::kNewFileMode);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    // Locked while it is written: a launcher starting beside this run tells
    // a live log from one whose writer is gone by this lock, which the
    // kernel drops with the process. A file system without locks goes on
    // without it.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    m_fd = fd;
    m_size = 0;
    m_failed = false;
    m_failureErrno = 0;
    m_changes.store(1, std::memory_order_release); // the new, empty file
    m_syncErrno.store(0, std::memory_order_release);
    m_syncedChanges = 0;
    m_requested = 0;
    m_stop = false;
    std::string folder = std::filesystem::path(path).parent_path().string();
    try
    {
        m_syncer = std::thread(&TextLogOutput::SyncLoop, this, std::move(folder));
    }
    catch (const std::system_error& e)
    {
        ::close(m_fd);
        m_fd = -1;
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    return 0;
}

bool TextLogOutput::Append(std::string_view bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    if (bytes.empty())
        return true;
    if (WriteAll(m_fd, bytes.data(), bytes.size()))
    {
        m_size += bytes.size();
        m_changes.fetch_add(1, std::memory_order_release);
        return true;
    }
    // A part of the line may have reached the file: take it back, so the log
    // ends in a whole line, and write nothing more, so that no later line can
    // stand where lines are missing.
    m_failureErrno = errno != 0 ? errno : EIO;
    m_failed = true;
    (void)::ftruncate(m_fd, static_cast<off_t>(m_size));
    m_changes.fetch_add(1, std::memory_order_release);
    return false;
}

bool TextLogOutput::Sync()
{
    if (m_fd < 0)
        return false;
    const uint64_t target = m_changes.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_requested < target)
        m_requested = target;
    m_wake.notify_one();
    m_synced.wait(lock, [&] { return m_syncedChanges >= target; });
    return SyncErrno() == 0;
}

bool TextLogOutput::Close()
{
    if (m_fd < 0)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_syncer.joinable())
        m_syncer.join();
    const bool synced = SyncErrno() == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return synced && closed;
}

void TextLogOutput::SyncChanges(std::unique_lock<std::mutex>& lock)
{
    const uint64_t target = m_changes.load(std::memory_order_acquire);
    if (target <= m_syncedChanges)
        return;
    lock.unlock();
    const int result = m_sync(m_fd);
    const int error = result != 0 ? (errno != 0 ? errno : EIO) : 0;
    lock.lock();
    if (error != 0)
    {
        int none = 0;
        m_syncErrno.compare_exchange_strong(none, error, std::memory_order_acq_rel);
    }
    m_syncedChanges = target;
    m_synced.notify_all();
}

void TextLogOutput::SyncLoop(std::string folder)
{
    pthread_setname_np(pthread_self(), "log-sync");
    std::unique_lock<std::mutex> lock(m_mutex);
    // The new file's name reaches the disk with its folder.
    SyncChanges(lock);
    if (!folder.empty())
    {
        lock.unlock();
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0)
        {
            (void)(m_syncGiven ? m_sync(dirFd) : ::fsync(dirFd));
            ::close(dirFd);
        }
        lock.lock();
    }
    while (!m_stop)
    {
        m_wake.wait_for(lock, m_period, [&] { return m_stop || m_requested > m_syncedChanges; });
        SyncChanges(lock);
    }
    // Close: whatever came since.
    SyncChanges(lock);
}

} // namespace tessaly::datafile
