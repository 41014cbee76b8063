// Line reading of the text data log.
#include "design/datafile/text_log_reader.h"

#include <algorithm>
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

// The index of the first UTF-16LE unit 0x000A among units, or units. A
// byte search finds candidates; one at an odd offset or with a high byte is
// part of another character.
size_t FindLineFeedUnit(const char* start, size_t units)
{
    const size_t bytes = units * 2;
    size_t at = 0;
    while (at < bytes)
    {
        const void* hit = std::memchr(start + at, '\n', bytes - at);
        if (hit == nullptr)
            break;
        const size_t i = static_cast<size_t>(static_cast<const char*>(hit) - start);
        if (i % 2 == 0 && start[i + 1] == '\0')
            return i / 2;
        at = i + 1;
    }
    return units;
}
} // namespace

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
    Reset();
    // The log is UTF-16LE; a UTF-8 mark, or a file whose first character is
    // plainly a one-byte one, is read as UTF-8.
    Fill();
    m_utf8 = false;
    const char* bytes = Bytes();
    if (m_end >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        m_utf8 = true;
        m_pos = 3;
    }
    else if (m_end >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
        m_pos = 2;
    else if (m_end >= 2 && bytes[1] != '\0')
        m_utf8 = true;
    return 0;
}

void TextLogReader::SetContinuation(uint64_t at, std::string bytes)
{
    m_continueAt = at;
    m_continuation = std::move(bytes);
}

int TextLogReader::OpenSame(const TextLogReader& other)
{
    Close();
    const int fd = other.m_fd >= 0 ? ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return other.m_fd < 0 ? EBADF : (errno != 0 ? errno : EIO);
    m_fd = fd;
    Reset();
    m_utf8 = other.m_utf8;
    m_continueAt = other.m_continueAt;
    m_continuation = other.m_continuation;
    return 0;
}

void TextLogReader::Reset()
{
    m_buffer.assign(kBufferSize / 2, u'\0');
    m_pos = m_end = 0;
    m_bufferStart = 0;
    m_readAt = 0;
    m_lineCount = 0;
    m_readFailed = false;
    m_unended = false;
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
        std::memmove(Bytes(), Bytes() + m_pos, keep);
    m_bufferStart += m_pos;
    m_pos = 0;
    m_end = keep;
    for (;;)
    {
        const size_t room = m_buffer.size() * 2 - m_end;
        if (m_readAt >= m_continueAt)
        {
            const uint64_t from = m_readAt - m_continueAt;
            if (from >= m_continuation.size())
                return false;
            const size_t n = std::min<size_t>(room, m_continuation.size() - static_cast<size_t>(from));
            std::memcpy(Bytes() + m_end, m_continuation.data() + from, n);
            m_end += n;
            m_readAt += n;
            return true;
        }
        // Reads at its own place: another reader may share the descriptor.
        const ssize_t n = ::pread(m_fd, Bytes() + m_end, std::min<uint64_t>(room, m_continueAt - m_readAt),
                                  static_cast<off_t>(m_readAt));
        if (n > 0)
        {
            m_end += static_cast<size_t>(n);
            m_readAt += static_cast<uint64_t>(n);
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
    m_readAt = position;
    m_bufferStart = position;
    m_pos = m_end = 0;
}

bool TextLogReader::ReadLine(std::u16string_view& line)
{
    ++m_lineCount;
    line = {};
    m_unended = false;
    if (m_fd < 0 || m_readFailed)
        return false;
    const size_t unit = m_utf8 ? 1 : 2;
    bool any = false;
    // A line that runs past the buffer's end is gathered in m_line, since
    // the refill moves the buffer's bytes.
    bool gathering = false;
    m_pending.clear();
    m_line.clear();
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
            const char* start = Bytes() + m_pos;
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
            m_line = Utf8ToUtf16(m_pending);
            line = m_line;
            return true;
        }
        // A UTF-16 line starts at an even offset: after the mark, after a
        // line feed unit, at the start of a refill or at a position Seek
        // was given. The machine is little-endian like the file.
        const size_t units = (m_end - m_pos) / 2;
        const char16_t* start = m_buffer.data() + m_pos / 2;
        const size_t n = FindLineFeedUnit(Bytes() + m_pos, units);
        if (n < units)
        {
            m_pos += n * 2 + 2;
            std::u16string_view found(start, n);
            if (gathering)
            {
                m_line.append(found);
                found = m_line;
            }
            if (!found.empty() && found.back() == u'\r')
                found.remove_suffix(1);
            line = found;
            return true;
        }
        m_line.append(start, n);
        gathering = true;
        m_pos += n * 2;
    }
    if (m_utf8)
        m_line = Utf8ToUtf16(m_pending);
    std::u16string_view found = m_line;
    if (!found.empty() && found.back() == u'\r')
        found.remove_suffix(1);
    line = found;
    // A last line without a line end is still a line.
    m_unended = any;
    return any;
}

} // namespace tessaly::datafile
