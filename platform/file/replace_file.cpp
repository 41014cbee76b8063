// Safe replacement of result files: hidden temporary, fsync, rename, fsync of
// the folder.
#include "platform/file/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly
{

bool WriteAll(int fd, const void* bytes, size_t size)
{
    const char* p = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n > 0)
        {
            p += n;
            size -= static_cast<size_t>(n);
        }
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

namespace
{

// mkstemp's six characters.
constexpr size_t kTempSuffix = 6;
// A writer touches its file far more often than this.
constexpr time_t kStaleAfterSeconds = 60;

bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
    {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the entry when it is a leftover: a regular file of ours, untouched
// for a while and locked by no writer. The check and the removal happen
// under the lock, and the name must still be the file that was checked.
bool RemoveIfStale(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        held.st_mtime + kStaleAfterSeconds <= std::time(nullptr) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

size_t RemoveStaleTemporaries(const std::filesystem::path& path)
{
    const int saved = errno;
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const std::string prefix = "." + path.filename().string() + ".";
    size_t removed = 0;
    DIR* dir = path.filename().empty() ? nullptr : ::opendir(folder.c_str());
    if (dir != nullptr)
    {
        while (const dirent* entry = ::readdir(dir))
            if (IsTemporaryName(entry->d_name, prefix) && RemoveIfStale(::dirfd(dir), entry->d_name))
                ++removed;
        ::closedir(dir);
    }
    errno = saved;
    return removed;
}

ReplacementFile::ReplacementFile(const std::filesystem::path& path, mode_t newMode)
    : m_path(path), m_newMode(newMode)
{
    if (path.filename().empty())
    {
        errno = EISDIR;
        return;
    }
    RemoveStaleTemporaries(path);
    m_folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    m_temp = (m_folder / ("." + path.filename().string() + ".XXXXXX")).string();
    m_fd = ::mkstemp(m_temp.data());
    if (m_fd < 0)
    {
        m_temp.clear();
        return;
    }
    // Held until the file is closed: while it is, no later writer takes the
    // file for a leftover. A file system without locks still gets the
    // minute's grace.
    (void)::flock(m_fd, LOCK_EX | LOCK_NB);
}

ReplacementFile::~ReplacementFile()
{
    Abandon();
}

void ReplacementFile::Abandon()
{
    // The reason of the failure that led here stays for the caller to tell.
    const int reason = errno;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    errno = reason;
}

namespace
{
// Large enough that a writeback is one long run on the disk, small enough
// that the disk keeps pace with the writer.
constexpr size_t kWritebackStep = 8u << 20;
} // namespace

void ReplacementFile::CountWritten(size_t bytes)
{
    m_unsynced += bytes;
    if (m_unsynced < kWritebackStep || m_fd < 0)
        return;
    m_unsynced = 0;
    // A hint: a failure here shows up at Commit's flush.
    (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool ReplacementFile::Flush()
{
    return m_fd >= 0 && ::fdatasync(m_fd) == 0;
}

namespace
{

// Puts from under the name to only where no name stands, in one step. A file
// system without that kind of rename gets a hard link, made the same way,
// and the temporary name goes afterwards.
bool RenameNoReplace(const std::string& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

bool ReplacementFile::Commit()
{
    return Publish(true);
}

bool ReplacementFile::CommitNew()
{
    return Publish(false);
}

bool ReplacementFile::Publish(bool replace)
{
    if (m_fd < 0)
        return false;
    struct stat existing
    {
    };
    const mode_t mode = ::stat(m_path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : m_newMode;
    bool ok = ::fchmod(m_fd, mode) == 0;
    // Closing gives up the lock: a fresh time keeps other writers' cleanup
    // off the file for the moment until the rename.
    (void)::futimens(m_fd, nullptr);
    ok = ok && ::fsync(m_fd) == 0;
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    if (replace)
        ok = ok && std::rename(m_temp.c_str(), m_path.c_str()) == 0;
    else
        ok = ok && RenameNoReplace(m_temp, m_path);
    if (!ok)
    {
        Abandon();
        return false;
    }
    m_temp.clear();
    // The rename itself must reach the disk too.
    const int dirFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes, mode_t newMode)
{
    ReplacementFile file(path, newMode);
    return file.IsOpen() && WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Commit();
}

bool CreateFileContents(const std::filesystem::path& path, std::string_view bytes, mode_t newMode)
{
    ReplacementFile file(path, newMode);
    return file.IsOpen() && WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.CommitNew();
}

} // namespace tessaly
