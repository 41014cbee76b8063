// Safe replacement of result files: hidden temporary, fsync, rename, fsync of
// the folder.
#include "platform/file/replace_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Six letters or digits, as mkstemp makes them.
constexpr size_t kTempSuffix = 6;
static_assert(kTemporaryNameExtra == 1 + 1 + kTempSuffix,
              "the leading dot, the dot before the suffix, the suffix");
// Tries at a free temporary name before giving up.
constexpr int kNameAttempts = 100;

bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kTempSuffix || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!IsNameCharacter(name[i]))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The mark of a temporary file the system made: a name in the user's
// namespace of extended attributes, which nothing a script calls can set.
constexpr const char* kTemporaryMark = "user.tessaly.temporary";

bool IsMarked(int fd)
{
    char value[2];
    return ::fgetxattr(fd, kTemporaryMark, value, sizeof value) >= 0;
}

// Removes the entry when it is a leftover: a regular file of ours that no
// writer holds locked (a writer locks it before the name can be seen and
// keeps it locked until the file has its real name, so an unlocked one
// belongs to a writer that died). The check and the removal happen under
// the lock, and the name must still be the file that was checked.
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
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() && IsMarked(fd) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, held))
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

template <typename Match>
size_t RemoveMatchingLeftovers(const std::filesystem::path& folder, Match&& match,
                               std::vector<std::filesystem::path>* paths = nullptr)
{
    const int saved = errno;
    size_t removed = 0;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            if (match(std::string(entry->d_name)) && RemoveIfStale(::dirfd(dir), entry->d_name))
            {
                ++removed;
                if (paths != nullptr)
                    paths->push_back(folder / entry->d_name);
            }
        ::closedir(dir);
    }
    errno = saved;
    return removed;
}

void RandomName(char* out)
{
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempSuffix];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
    {
        // Only the name's freshness is at stake: a clash is tried again.
        static std::atomic<uint32_t> counter{0};
        uint64_t mix = static_cast<uint64_t>(std::time(nullptr)) * 2654435761u ^
                       (static_cast<uint64_t>(::getpid()) << 20) ^ counter.fetch_add(7919);
        for (unsigned char& b : bytes)
        {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    for (size_t i = 0; i < kTempSuffix; ++i)
        out[i] = kCharacters[bytes[i] % (sizeof kCharacters - 1)];
}

// Creates "<folder>/<prefix>XXXXXX" anew with mode (less the umask, as for
// any new file), locked. A cleaner can open the file in the moment between
// its creation and its lock and take it for a dead writer's: the name is
// checked to be still this file once the lock is held, and a new one is
// made when it is not. -1 with errno on failure.
int CreateLockedTemporary(const std::filesystem::path& folder, const std::string& prefix, mode_t mode,
                          std::string& path)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::string name = prefix + std::string(kTempSuffix, 'X');
        RandomName(name.data() + prefix.size());
        std::string candidate = (folder / name).string();
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            // Someone else holds it: a cleaner that is about to remove it.
            if (errno == EWOULDBLOCK)
            {
                ::close(fd);
                continue;
            }
            // A file system without locks: nobody removes a file there.
            (void)MarkTemporary(fd);
            path = std::move(candidate);
            return fd;
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 && ::lstat(candidate.c_str(), &named) == 0 && SameFile(held, named))
        {
            // Marked before anyone but a cleaner can judge it; a file system
            // without the mark keeps the file as a result if it is left.
            (void)MarkTemporary(fd);
            path = std::move(candidate);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int CreateLockedFile(const std::filesystem::path& path, mode_t newMode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            // Held already: a cleaner that is about to remove it. Anything
            // else: nothing would keep a cleaner from removing it later.
            if (error != EWOULDBLOCK)
                ::unlink(path.c_str());
            ::close(fd);
            if (error == EWOULDBLOCK)
                continue;
            errno = error;
            return -1;
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named))
        {
            (void)MarkTemporary(fd);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool RemoveUnlockedFile(const std::filesystem::path& path)
{
    const int saved = errno;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool removed = false;
    if (dirFd >= 0)
    {
        removed = RemoveIfStale(dirFd, path.filename().c_str());
        ::close(dirFd);
    }
    errno = saved;
    return removed;
}

size_t NameLimitIn(const std::filesystem::path& folder)
{
    const int saved = errno;
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    errno = saved;
    return limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
}

size_t RemoveStaleTemporaries(const std::filesystem::path& path)
{
    if (path.filename().empty())
        return 0;
    const std::string prefix = "." + path.filename().string() + ".";
    return RemoveMatchingLeftovers(path.parent_path(),
                                   [&](const std::string& name) { return IsTemporaryName(name, prefix); });
}

bool MarkTemporary(int fd)
{
    return ::fsetxattr(fd, kTemporaryMark, "1", 1, 0) == 0;
}

bool IsSystemTemporary(const std::filesystem::path& path)
{
    if (!IsTemporaryFileName(path.filename().string()))
        return false;
    const int saved = errno;
    char value[2];
    const bool marked = ::lgetxattr(path.c_str(), kTemporaryMark, value, sizeof value) >= 0;
    errno = saved;
    return marked;
}

bool IsTemporaryFileName(std::string_view name)
{
    if (name.size() < kTempSuffix + 3 || name.front() != '.' || name[name.size() - kTempSuffix - 1] != '.')
        return false;
    for (size_t i = name.size() - kTempSuffix; i < name.size(); ++i)
        if (!IsNameCharacter(name[i]))
            return false;
    return true;
}

size_t RemoveStaleTemporariesIn(const std::filesystem::path& folder,
                                std::initializer_list<std::string_view> endings,
                                std::vector<std::filesystem::path>* removed)
{
    return RemoveStaleTemporariesIn(
        folder,
        [&](std::string_view target)
        {
            for (const std::string_view ending : endings)
                if (target.size() > ending.size() && target.ends_with(ending))
                    return true;
            return false;
        },
        removed);
}

size_t RemoveStaleTemporariesIn(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view target)>& isTarget,
                                std::vector<std::filesystem::path>* removed)
{
    return RemoveMatchingLeftovers(
        folder,
        [&](const std::string& name)
        {
            // "." + target + "." + six characters.
            return IsTemporaryFileName(name) &&
                   isTarget(std::string_view(name).substr(1, name.size() - kTempSuffix - 2));
        },
        removed);
}

namespace
{

std::string AsideName(const std::filesystem::path& path, int n)
{
    return path.string() + ".previous-" + std::to_string(n);
}

} // namespace

std::string FreeAsideName(const std::filesystem::path& path)
{
    struct stat existing
    {
    };
    int n = 1;
    while (::lstat(AsideName(path, n).c_str(), &existing) == 0)
        ++n;
    return AsideName(path, n);
}

int KeepAside(const std::filesystem::path& path, std::string& aside)
{
    aside.clear();
    struct stat existing
    {
    };
    if (::lstat(path.c_str(), &existing) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(existing.st_mode))
        return EISDIR;
    for (int n = 1; n < 10000; ++n)
    {
        const std::string candidate = AsideName(path, n);
        // A second name never replaces a file, and leaves the first in place;
        // a link is linked, not followed. Where files have only one name, the
        // file moves to the new one instead, again never over another.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), 0) == 0 ||
            ((errno == EPERM || errno == EOPNOTSUPP) &&
             ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0))
        {
            aside = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

ReplacementFile::ReplacementFile(const std::filesystem::path& path, mode_t newMode) : m_path(path)
{
    if (path.filename().empty())
    {
        errno = EISDIR;
        return;
    }
    RemoveStaleTemporaries(path);
    m_folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    m_fd = CreateLockedTemporary(m_folder, "." + path.filename().string() + ".", newMode, m_temp);
    if (m_fd < 0)
        m_temp.clear();
}

ReplacementFile::~ReplacementFile()
{
    Abandon();
}

void ReplacementFile::Abandon()
{
    // The reason of the failure that led here stays for the caller to tell.
    const int reason = errno;
    // The name goes while the lock still holds it for this writer.
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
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
    // The old file's permission bits, when a file stands there that this one
    // replaces (a link is replaced, not followed); a new file, and one that
    // sets the old aside, keeps those it was created with.
    struct stat existing
    {
    };
    bool ok = true;
    if (!m_keepOld && ::lstat(m_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ok = ::fchmod(m_fd, existing.st_mode & 07777) == 0;
    // Under its real name it is a result: the mark goes before the name.
    if (ok && ::fremovexattr(m_fd, kTemporaryMark) != 0 && errno != ENODATA && errno != ENOTSUP)
        ok = false;
    ok = ok && ::fsync(m_fd) == 0;
    m_keptAside.clear();
    if (ok && m_keepOld)
    {
        if (const int error = KeepAside(m_path, m_keptAside); error != 0)
        {
            errno = error;
            ok = false;
        }
    }
    // Renamed while still open and locked, so that no other writer's cleanup
    // takes it for a leftover on its way.
    if (replace)
        ok = ok && std::rename(m_temp.c_str(), m_path.c_str()) == 0;
    else
        ok = ok && RenameNoReplace(m_temp, m_path);
    if (!ok)
    {
        const int reason = errno;
        if (!m_keptAside.empty())
        {
            // The old file is back as it was: under its name only.
            struct stat still
            {
            };
            if (::lstat(m_path.c_str(), &still) == 0)
                ::unlink(m_keptAside.c_str());
            else
                (void)::renameat2(AT_FDCWD, m_keptAside.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE);
            m_keptAside.clear();
        }
        errno = reason;
        Abandon();
        return false;
    }
    m_temp.clear();
    // Its data reached the disk with the fsync above.
    ::close(m_fd);
    m_fd = -1;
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
