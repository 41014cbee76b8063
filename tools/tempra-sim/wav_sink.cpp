// A WAVE file that grows while the simulator plays audio out.
#include "tools/tempra-sim/wav_sink.h"

#include "platform/file/output_file.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tessaly::tempra::sim
{
namespace
{

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

WavSink::~WavSink()
{
    Close();
}

bool WavSink::Open(const std::string& path, uint16_t channels, uint32_t rate)
{
    Close();
    m_path = path;
    m_data = 0;
    m_failed = false;
    m_error.clear();
    m_fd = tessaly::OpenOutputFile(path, tessaly::OutputOpen::Replace);
    if (m_fd < 0)
    {
        Fail("cannot create");
        return false;
    }
    // The 44-byte header holds the RIFF chunk (bytes 0–11), a 16-byte fmt chunk (12–35) and the
    // data chunk header (36–43); fields not set here stay zero, including the data size.
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put32(h + 16, 16);
    h[20] = 1; // PCM
    h[22] = uint8_t(channels);
    Put32(h + 24, rate);
    // Byte rate assumes 16-bit samples, e.g. 2 channels at 48000 Hz gives 48000 * 2 * 2 = 192000.
    Put32(h + 28, rate * channels * 2);
    h[32] = uint8_t(channels * 2);
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    // The RIFF size counts everything after its own 8 bytes, so it is 36 while there is no data.
    Put32(h + 4, 36);
    if (!WriteAll(h, sizeof h, 0))
    {
        Fail("cannot write the header of");
        return false;
    }
    return true;
}

void WavSink::Append(const uint8_t* data, size_t size)
{
    // Keeps m_data + 36 within 32 bits, so the RIFF size written at offset 4 cannot wrap.
    if (m_fd < 0 || m_failed || size == 0)
        return;
    // The RIFF sizes are 32-bit: a file never grows past what they can say.
    if (m_data + size > 0xFFFFFFFFull - 36)
    {
        Fail("4 GB limit reached for");
        return;
    }
    // Samples go after the header at 44 + bytes so far; m_data advances only once they are all
    // written, and then both sizes at offsets 4 and 40 are rewritten.
    if (!WriteAll(data, size, int64_t(44 + m_data)))
    {
        Fail("cannot append to");
        return;
    }
    m_data += size;
    uint8_t sizes[4];
    Put32(sizes, uint32_t(m_data + 36));
    bool ok = WriteAll(sizes, 4, 4);
    Put32(sizes, uint32_t(m_data));
    if (!ok || !WriteAll(sizes, 4, 40))
        Fail("cannot update the header of");
}

void WavSink::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool WavSink::WriteAll(const void* data, size_t size, int64_t at)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size)
    {
        ssize_t n = ::pwrite(m_fd, p, size, at);
        // A zero return is a failure too, so the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

void WavSink::Fail(const char* what)
{
    m_failed = true;
    // When errno is 0, the text for EIO is used.
    m_error = std::string(what) + " " + m_path + ": " + std::strerror(errno ? errno : EIO);
}

} // namespace tessaly::tempra::sim
