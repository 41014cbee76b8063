// Opening files of results without following a link at their name.
#include "platform/file/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly
{

int OpenOutputFile(const std::filesystem::path& path, OutputOpen how, mode_t newMode)
{
    // No O_TRUNC: a file is emptied only once it is known to be this name's
    // alone. O_NONBLOCK keeps a pipe without a reader from hanging the open.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (how == OutputOpen::Append)
        flags |= O_APPEND;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::open(path.c_str(), flags, newMode);
        if (fd < 0)
            return -1;
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0)
        {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        {
            ::close(fd);
            if (how == OutputOpen::Append)
            {
                errno = EMLINK;
                return -1;
            }
            // Only this name goes; the file stays whole under its others.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                return -1;
            flags |= O_EXCL;
            continue;
        }
        if ((S_ISREG(st.st_mode) && how == OutputOpen::Replace && ::ftruncate(fd, 0) != 0) ||
            ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0)
        {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string OutputOpenFailureText(int error)
{
    if (error == ELOOP)
        return "a symbolic link stands at its name, and a file is never written through one";
    if (error == EMLINK)
        return "the file has other names (hard links), and a file is appended to only under a name of its own";
    return std::strerror(error != 0 ? error : EIO);
}

std::FILE* OpenOutputStream(const std::filesystem::path& path, OutputOpen how, mode_t newMode)
{
    const int fd = OpenOutputFile(path, how, newMode);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, how == OutputOpen::Append ? "ab" : "wb");
    if (stream == nullptr)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

} // namespace tessaly
