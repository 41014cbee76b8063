// A WAV file written period by period: the header's sizes are brought up to
// date after every block, so a run that is killed leaves a file that plays
// everything written so far.
#pragma once

#include "platform/sound/sample_format.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessaly::sound
{

class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file with an empty data chunk. Big-endian
    // sample types are refused: WAV data is little-endian.
    bool Open(const std::filesystem::path& path, uint32_t sampleRate, uint32_t channels, SampleType type,
              std::string& error);
    // Appends the bytes and updates the sizes; false when the file cannot
    // take them (the file then keeps what it held before this call, and
    // further writes are refused).
    bool Write(const uint8_t* data, uint32_t bytes);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Why the file took no more: the file and the system's reason.
    const std::string& Error() const { return m_error; }
    uint64_t DataBytes() const { return m_dataBytes; }

private:
    int m_fd = -1;
    uint64_t m_dataBytes = 0;
    bool m_failed = false;
    std::filesystem::path m_path;
    std::string m_error;
};

} // namespace tessaly::sound
