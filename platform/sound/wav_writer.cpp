// Writing the WAV back-end's file.
#include "platform/sound/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file/output_file.h"
#include <cerrno>
#include <cstring>

namespace tessaly::sound
{

namespace
{

// 12 bytes of RIFF header, a 24-byte fmt chunk and the 8-byte data chunk header; sample data
// starts at this offset.
constexpr uint32_t kHeaderBytes = 44;

// Writes little-endian, the byte order WAV uses for every header field.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// pwrite takes an explicit offset, so the header sizes can be rewritten without moving any file
// position. Interrupted calls are retried and short writes continue where they stopped. A zero
// return counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t bytes, off_t offset)
{
    while (bytes > 0)
    {
        const ssize_t n = pwrite(fd, data, bytes, offset);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        data += n;
        bytes -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels,
                     SampleType type, std::string& error)
{
    // Any file still open is closed first, so one writer can be reused for a new file.
    Close();
    if (IsBigEndian(type))
    {
        error = std::string("a WAV file cannot hold ") + SampleTypeName(type) + " samples";
        return false;
    }
    // Never through a link at its name: the file it points to is not ours
    // to empty.
    m_fd = tessaly::OpenOutputFile(path, tessaly::OutputOpen::Replace);
    if (m_fd < 0)
    {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    const uint32_t width = SampleWidth(type);
    uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size covers everything after its own 8 bytes; with no data yet it is 36.
    Put32(header + 4, kHeaderBytes - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    // Format tag 3 marks floating-point samples and 1 marks integer PCM.
    Put16(header + 20, IsFloat(type) ? 3 : 1);
    Put16(header + 22, static_cast<uint16_t>(channels));
    Put32(header + 24, sampleRate);
    // For example, 48000 Hz stereo 16-bit gives 192000 bytes per second and 4-byte blocks.
    Put32(header + 28, sampleRate * channels * width);
    Put16(header + 32, static_cast<uint16_t>(channels * width));
    Put16(header + 34, static_cast<uint16_t>(8 * width));
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, 0);
    m_dataBytes = 0;
    m_failed = false;
    m_path = path;
    m_error.clear();
    // The state is reset before the header is written, so a failure here leaves a closed writer
    // whose next Write is refused.
    if (!WriteAll(m_fd, header, sizeof header, 0))
    {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

bool WavWriter::Write(const uint8_t* data, uint32_t bytes)
{
    if (m_fd < 0 || m_failed)
    {
        return false;
    }
    // The RIFF sizes are 32-bit: a file that would pass them takes no more.
    if (m_dataBytes + bytes > 0xFFFFFFFFull - kHeaderBytes)
    {
        m_error = "cannot write " + m_path.string() + ": a WAV file holds at most 4 GB";
        m_failed = true;
        return false;
    }
    // Each block lands right after the data written so far.
    if (!WriteAll(m_fd, data, bytes, static_cast<off_t>(kHeaderBytes + m_dataBytes)))
    {
        m_error = "cannot write " + m_path.string() + ": " + std::strerror(errno);
        // Cut back to what the header describes, so the file stays whole.
        if (ftruncate(m_fd, static_cast<off_t>(kHeaderBytes + m_dataBytes)) != 0)
        {
            // The header still describes only the complete blocks.
        }
        m_failed = true;
        return false;
    }
    // Both sizes are rewritten after each block. After 1000 data bytes, the RIFF size at offset 4
    // becomes 1036 and the data size at offset 40 becomes 1000.
    m_dataBytes += bytes;
    uint8_t size[4];
    Put32(size, static_cast<uint32_t>(kHeaderBytes - 8 + m_dataBytes));
    bool ok = WriteAll(m_fd, size, 4, 4);
    Put32(size, static_cast<uint32_t>(m_dataBytes));
    ok = ok && WriteAll(m_fd, size, 4, 40);
    // A failed size update also refuses further writes, although m_dataBytes already counts this
    // block.
    if (!ok)
    {
        m_error = "cannot write " + m_path.string() + ": " + std::strerror(errno);
        m_failed = true;
    }
    return ok;
}

// Only the descriptor is closed: the sizes are already current after every Write. m_error stays
// readable afterwards.
void WavWriter::Close()
{
    if (m_fd >= 0)
    {
        close(m_fd);
        m_fd = -1;
    }
}

} // namespace tessaly::sound
