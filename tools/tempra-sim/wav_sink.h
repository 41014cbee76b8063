// A WAVE file that grows while the simulator plays audio out: the header's
// sizes are brought up to date after every append, so the file is valid
// whenever the simulator is stopped or killed.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::tempra::sim
{

class WavSink
{
public:
    WavSink() = default;
    ~WavSink();
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    // Creates (replaces) the file with an empty PCM header; false with the
    // reason in Error() when it cannot be created.
    bool Open(const std::string& path, uint16_t channels, uint32_t rate);
    // Appends sample bytes; after a failed write (disk full) the file keeps
    // what was written before and later appends are ignored.
    void Append(const uint8_t* data, size_t size);
    void Close();

    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    uint64_t DataBytes() const { return m_data; }

private:
    bool WriteAll(const void* data, size_t size, int64_t at);
    void Fail(const char* what);

    int m_fd = -1;
    uint64_t m_data = 0;
    bool m_failed = false;
    std::string m_path;
    std::string m_error;
};

} // namespace tessaly::tempra::sim
