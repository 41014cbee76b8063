// Line reading of the text data log.
#include "design/datafile/text_log_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/text/utf.h"

namespace tessaly::datafile
{
namespace
{
constexpr size_t kBufferSize = 1 << 16;
}

TextLogReader::~TextLogReader()
{
    Close();
}

int TextLogReader::Open(const std::string& path)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    m_fd = fd;
    m_buffer.assign(kBufferSize, '\0');
    m_pos = m_end = 0;
    m_bufferStart = 0;
    m_lineCount = 0;
    m_readFailed = false;
    // The log is UTF-16LE; a UTF-8 mark, or a file whose first character is
    // plainly a one-byte one, is read as UTF-8.
    Fill();
    m_utf8 = false;
    if (m_end >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
    {
        m_utf8 = true;
        m_pos = 3;
    }
    else if (m_end >= 2 && static_cast<uint8_t>(m_buffer[0]) == 0xFF &&
             static_cast<uint8_t>(m_buffer[1]) == 0xFE)
        m_pos = 2;
    else if (m_end >= 2 && m_buffer[1] != '\0')
        m_utf8 = true;
    return 0;
}

void TextLogReader::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool TextLogReader::Fill()
{
    // Keeps an odd trailing byte of a UTF-16 unit for the next read.
    const size_t keep = m_end - m_pos;
    if (keep > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, keep);
    m_bufferStart += m_pos;
    m_pos = 0;
    m_end = keep;
    for (;;)
    {
        const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n > 0)
        {
            m_end += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_readFailed = true;
        return false;
    }
}

void TextLogReader::Seek(uint64_t position, int32_t lineCount)
{
    m_lineCount = lineCount;
    if (position >= m_bufferStart && position <= m_bufferStart + m_end)
    {
        m_pos = static_cast<size_t>(position - m_bufferStart);
        return;
    }
    ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET);
    m_bufferStart = position;
    m_pos = m_end = 0;
}

bool TextLogReader::ReadLine(std::u16string& line)
{
    ++m_lineCount;
    line.clear();
    m_unended = false;
    if (m_fd < 0 || m_readFailed)
        return false;
    const size_t unit = m_utf8 ? 1 : 2;
    bool any = false;
    m_pending.clear();
    for (;;)
    {
        if (m_end - m_pos < unit)
        {
            if (!Fill() || m_end - m_pos < unit)
            {
                if (m_readFailed)
                    return false;
                m_pos = m_end; // a lone trailing byte is no character
                break;
            }
        }
        any = true;
        if (m_utf8)
        {
            const char* start = m_buffer.data() + m_pos;
            const void* nl = std::memchr(start, '\n', m_end - m_pos);
            if (nl == nullptr)
            {
                m_pending.append(start, m_end - m_pos);
                m_pos = m_end;
                continue;
            }
            const size_t n = static_cast<const char*>(nl) - start;
            m_pending.append(start, n);
            m_pos += n + 1;
            if (!m_pending.empty() && m_pending.back() == '\r')
                m_pending.pop_back();
            line = Utf8ToUtf16(m_pending);
            return true;
        }
        // Whole units up to the line feed are copied at once; the machine is
        // little-endian like the file.
        const size_t units = (m_end - m_pos) / 2;
        const char* start = m_buffer.data() + m_pos;
        size_t n = 0;
        while (n < units && !(start[2 * n] == '\n' && start[2 * n + 1] == '\0'))
            ++n;
        const size_t old = line.size();
        line.resize(old + n);
        std::memcpy(line.data() + old, start, n * 2);
        m_pos += n * 2;
        if (n < units)
        {
            m_pos += 2;
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            return true;
        }
    }
    if (m_utf8)
    {
        if (!m_pending.empty() && m_pending.back() == '\r')
            m_pending.pop_back();
        line = Utf8ToUtf16(m_pending);
    }
    else if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    // A last line without a line end is still a line.
    m_unended = any;
    return any;
}

} // namespace tessaly::datafile
