// Appending whole lines to the text data log.
#include "design/datafile/text_log_output.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/replace_file.h"

namespace tessaly::datafile
{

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
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_size > 2)
    {
        // link() never replaces a file, so no earlier copy is lost either.
        for (int n = 1; n < 10000 && m_keptAside.empty(); ++n)
        {
            const std::string aside = path + ".previous-" + std::to_string(n);
            if (::link(path.c_str(), aside.c_str()) == 0)
                m_keptAside = aside;
            else if (errno != EEXIST)
                return errno;
        }
        if (m_keptAside.empty() || ::unlink(path.c_str()) != 0)
            return errno != 0 ? errno : EEXIST;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    m_fd = fd;
    m_size = 0;
    m_failed = false;
    m_failureErrno = 0;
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
        return true;
    }
    // A part of the line may have reached the file: take it back, so the log
    // ends in a whole line, and write nothing more, so that no later line can
    // stand where lines are missing.
    m_failureErrno = errno != 0 ? errno : EIO;
    m_failed = true;
    (void)::ftruncate(m_fd, static_cast<off_t>(m_size));
    (void)::fdatasync(m_fd);
    return false;
}

bool TextLogOutput::Sync()
{
    if (m_fd < 0)
        return false;
    return ::fdatasync(m_fd) == 0;
}

bool TextLogOutput::Close()
{
    if (m_fd < 0)
        return true;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return synced && closed;
}

} // namespace tessaly::datafile
