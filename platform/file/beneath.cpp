// Opening below a held folder, never through a link, "..", or an absolute
// name.
#include "platform/file/beneath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define TESSALY_HAVE_OPENAT2_HEADER 1
#endif

namespace tessaly
{

namespace
{

std::atomic<bool> g_openat2Allowed{true};

// The names of the way, or EXDEV for a ".." or an absolute name; "." and
// empty names (doubled separators) are no step.
int StepsOf(const std::filesystem::path& relative, std::vector<std::string>& steps)
{
    if (relative.has_root_path())
        return EXDEV;
    for (const std::filesystem::path& part : relative)
    {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return EXDEV;
        steps.push_back(name);
    }
    return 0;
}

int CloseKeepingErrno(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// One step down from the folder at: a real folder, never a link.
int StepInto(int at, const std::string& name, bool create)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        const int error = errno;
        if (error == ENOENT && create && attempt == 0)
        {
            if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST)
                return -1;
            continue; // a folder someone made meanwhile is opened like ours
        }
        if (error == ENOTDIR || error == ELOOP)
        {
            // A link to a folder reads as either, depending on the kernel:
            // it is told as the link it is.
            struct stat st
            {
            };
            if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                errno = ELOOP;
            else
                errno = error;
        }
        return -1;
    }
    errno = ENOENT;
    return -1;
}

#if defined(TESSALY_HAVE_OPENAT2_HEADER) && defined(SYS_openat2)
// -1 with errno ENOSYS where the kernel (or a filter in front of it) does
// not offer openat2; the caller then walks the way itself.
int OpenWithOpenat2(int rootFd, const std::filesystem::path& relative, int flags, mode_t mode)
{
    struct open_how how
    {
    };
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EAGAIN || errno == EINTR)
            continue; // a rename elsewhere on the file system meanwhile
        if (errno == EPERM || errno == E2BIG)
            errno = ENOSYS; // a seccomp filter that refuses the call
        return -1;
    }
    return -1;
}
#else
int OpenWithOpenat2(int, const std::filesystem::path&, int, mode_t)
{
    errno = ENOSYS;
    return -1;
}
#endif

} // namespace

int OpenFolderBeneath(int rootFd, const std::filesystem::path& relative, bool create)
{
    std::vector<std::string> steps;
    if (const int error = StepsOf(relative, steps); error != 0)
    {
        errno = error;
        return -1;
    }
    int fd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : steps)
    {
        if (fd < 0)
            return -1;
        const int next = StepInto(fd, name, create);
        if (next < 0)
            return CloseKeepingErrno(fd);
        ::close(fd);
        fd = next;
    }
    return fd;
}

int OpenBeneath(int rootFd, const std::filesystem::path& relative, int flags, mode_t mode)
{
    std::vector<std::string> steps;
    if (const int error = StepsOf(relative, steps); error != 0)
    {
        errno = error;
        return -1;
    }
    if (steps.empty())
    {
        errno = EISDIR;
        return -1;
    }
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (g_openat2Allowed.load(std::memory_order_relaxed))
        if (const int fd = OpenWithOpenat2(rootFd, relative, flags, mode); fd >= 0 || errno != ENOSYS)
            return fd;
    std::filesystem::path folder;
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        folder /= steps[i];
    const int folderFd = OpenFolderBeneath(rootFd, folder, false);
    if (folderFd < 0)
        return -1;
    const int fd = ::openat(folderFd, steps.back().c_str(), flags, mode);
    if (fd < 0)
        return CloseKeepingErrno(folderFd);
    ::close(folderFd);
    return fd;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

HeldFolder::~HeldFolder()
{
    Close();
}

void HeldFolder::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int HeldFolder::Open(const std::filesystem::path& root, const std::filesystem::path& relative, bool create)
{
    Close();
    const int rootFd = ::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return errno != 0 ? errno : EIO;
    m_fd = OpenFolderBeneath(rootFd, relative, create);
    const int error = m_fd < 0 ? (errno != 0 ? errno : EIO) : 0;
    ::close(rootFd);
    return error;
}

int HeldFolder::OpenFor(const std::filesystem::path& root, const std::filesystem::path& file, bool create,
                        std::string& leaf)
{
    Close();
    std::filesystem::path relative = file;
    if (file.is_absolute())
    {
        // An absolute name is taken by its text: plainly inside root, or not
        // at all. Its ".." steps then mean what they say, as the walk below
        // takes no link.
        std::error_code ec;
        const std::filesystem::path base =
            root.is_absolute() ? root : std::filesystem::absolute(root.empty() ? "." : root, ec);
        relative = file.lexically_normal().lexically_relative(base.lexically_normal());
        if (ec || relative.empty() || *relative.begin() == "..")
            return EXDEV;
    }
    leaf = relative.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..")
        return leaf == ".." ? EXDEV : EISDIR;
    return Open(root, relative.parent_path(), create);
}

std::string HeldFolder::Reach(std::string_view leaf) const
{
    std::string path = "/proc/self/fd/" + std::to_string(m_fd);
    if (!leaf.empty())
    {
        path += '/';
        path += leaf;
    }
    return path;
}

std::string HeldFolder::Unreach(std::string text, const std::string& folder) const
{
    if (m_fd < 0)
        return text;
    const std::string through = Reach();
    size_t at = text.find(through);
    while (at != std::string::npos)
    {
        // "/proc/self/fd/1" is no reach of "/proc/self/fd/12".
        const size_t end = at + through.size();
        if (end < text.size() && text[end] >= '0' && text[end] <= '9')
        {
            at = text.find(through, end);
            continue;
        }
        text.replace(at, through.size(), folder);
        at = text.find(through, at + folder.size());
    }
    return text;
}

std::string BeneathRefusalText(int error)
{
    if (error == ELOOP)
        return "a symbolic link stands on the way to it, and files are written only inside the run's folder, "
               "never through a linked folder";
    if (error == EXDEV)
        return "its name leads outside the run's folder, and files are written only inside it";
    return std::strerror(error != 0 ? error : EIO);
}

void AllowOpenat2(bool allowed)
{
    g_openat2Allowed.store(allowed, std::memory_order_relaxed);
}

} // namespace tessaly
