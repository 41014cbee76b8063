/*
 * Plays integer PCM straight from a RIFF WAVE file. Load walks the chunks to find fmt and data,
 * checks the format and keeps the file open. Start arms playback at the start byte. Read then
 * copies whole frames from the data, wrapping at the stop byte when looping. SetPositions turns
 * start and stop times in 100-nanosecond units into byte offsets through FramesToBytes, and the
 * length and buffer queries convert between bytes and time the same way. State is read and changed
 * under m_lock.
 */
#include "sound/wave_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/tonekit_strings.h"

// Converts a time to a whole number of frames (rounded to nearest), times the frame size. At 44100
// Hz with 4-byte frames, 10,000,000 units give 44100 frames, or 176400 bytes, while 1 unit rounds
// to 0 bytes.
int64_t FramesToBytes(const dsound::WAVEFORMATEX& format, int64_t time)
{
    if (format.nBlockAlign == 0 || time <= 0)
        return 0;
    const double frames = std::llround(static_cast<double>(time) * format.nSamplesPerSec / 10000000.0);
    return static_cast<int64_t>(frames) * format.nBlockAlign;
}

namespace
{

// Reads a little-endian field, the byte order RIFF uses.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

} // namespace

CSoundPresenterWave::~CSoundPresenterWave()
{
    Unload();
}

// Checks only the 12-byte RIFF header; Load validates the chunks later.
bool CSoundPresenterWave::IsWaveFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t head[12] = {};
    const bool wave = std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                      std::memcmp(head + 8, "WAVE", 4) == 0;
    std::fclose(f);
    return wave;
}

void CSoundPresenterWave::Load(const std::string& path)
{
    std::lock_guard lock(m_lock);
    // Unload takes m_lock too, while Load already holds it. Any earlier file is closed first.
    Unload();
    m_strFilename = path;
    m_nStartPosition = 0;
    m_pFile = std::fopen(path.c_str(), "rb");
    if (!m_pFile)
        throw tonekit::SoundFileNotFound(path, path);
    // The file size bounds the chunk walk and trims a data chunk that claims more bytes than the
    // file holds.
    std::fseek(m_pFile, 0, SEEK_END);
    const int64_t fileSize = std::ftell(m_pFile);
    std::fseek(m_pFile, 0, SEEK_SET);
    uint8_t head[12] = {};
    if (std::fread(head, 1, 12, m_pFile) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
    {
        Unload();
        throw tonekit::SoundErrorText(101, "Unsupported format");
    }
    bool haveFormat = false;
    bool haveData = false;
    int64_t at = 12;
    // Walks the chunk headers from byte 12 and stops at the data chunk. A fmt chunk placed after
    // the data is never seen, so such a file is rejected as unsupported.
    while (!haveData && at + 8 <= fileSize)
    {
        uint8_t chunk[8];
        std::fseek(m_pFile, static_cast<long>(at), SEEK_SET);
        if (std::fread(chunk, 1, 8, m_pFile) != 8)
            break;
        // The size is an unsigned 32-bit field; held in int64_t, at + 8 + size cannot overflow.
        const int64_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
        {
            uint8_t fmt[40] = {};
            // At most 40 bytes are read, enough to reach the extensible header's sub-format; n is
            // how many actually arrived.
            const size_t n = std::fread(fmt, 1, static_cast<size_t>(std::min<int64_t>(size, 40)), m_pFile);
            uint16_t tag = Le16(fmt);
            // An extensible format is plain PCM when its sub-format's first
            // two bytes say so.
            if (tag == kWaveFormatExtensible && n >= 26)
                tag = Le16(fmt + 24);
            // Fields are taken from their fmt offsets: channels at 2, rate at 4, block align at
            // 12, bits at 14. The average rate and extra size start at 0, and the average rate is
            // recomputed after validation.
            m_format = {tag, Le16(fmt + 2), Le32(fmt + 4), 0, Le16(fmt + 12), Le16(fmt + 14), 0};
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            m_nDataOffset = at + 8;
            // A size running past the end of the file is cut to what the file holds.
            m_nDataBytes = std::min(size, fileSize - m_nDataOffset);
            haveData = true;
        }
        // An odd size skips one pad byte; e.g. a 13-byte chunk at 12 moves the walk to 12 + 8 + 14
        // = 34.
        at += 8 + size + (size & 1);
    }
    // A block alignment of 0 would make every size and position a division
    // by zero; only integer PCM of whole bytes is read without a decoder.
    if (!haveFormat || !haveData || m_format.wFormatTag != dsound::WAVE_FORMAT_PCM ||
        m_format.nBlockAlign == 0 || m_format.nChannels == 0 || m_format.nSamplesPerSec == 0 ||
        m_format.nSamplesPerSec > kMaxSoundFileSampleRate || m_format.wBitsPerSample % 8 != 0 ||
        m_format.wBitsPerSample == 0 ||
        m_format.nBlockAlign != m_format.nChannels * m_format.wBitsPerSample / 8)
    {
        Unload();
        throw tonekit::SoundErrorText(101, "Unsupported format");
    }
    // Derived from the validated fields, not read from the file; e.g. 44100 Hz stereo 16-bit gives
    // 44100 × 4 = 176400.
    m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * m_format.nBlockAlign;
    // Drops a trailing partial frame so positions stay on frame boundaries; e.g. 1001 bytes of
    // 4-byte frames leave 1000.
    m_nDataBytes -= m_nDataBytes % m_format.nBlockAlign;
    m_nStartByte = 0;
    m_nStopByte = 0;
    m_nPosition = 0;
}

void CSoundPresenterWave::Start()
{
    std::lock_guard lock(m_lock);
    if (!m_pFile)
        return;
    // Each Start begins again at the start byte and restarts the presented count.
    m_nPosition = m_nStartByte;
    m_nPresented = 0;
    m_bPresenting = true;
}

void CSoundPresenterWave::Stop(bool)
{
    std::lock_guard lock(m_lock);
    m_bPresenting = false;
}

void CSoundPresenterWave::Unload()
{
    std::lock_guard lock(m_lock);
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bPresenting = false;
}

int64_t CSoundPresenterWave::StopByte() const
{
    // A stop past the data is capped at the data size; a stop of 0 means the end of the data.
    return m_nStopByte > 0 ? std::min(m_nStopByte, m_nDataBytes) : m_nDataBytes;
}

int32_t CSoundPresenterWave::TimeToBytes(int32_t ms) const
{
    // Milliseconds × 10000 give 100-nanosecond units, and negative values count as 0.
    return static_cast<int32_t>(FramesToBytes(m_format, int64_t(std::max(ms, 0)) * 10000));
}

int32_t CSoundPresenterWave::Read(uint8_t* to, int32_t maxBytes)
{
    std::lock_guard lock(m_lock);
    if (!m_pFile || !to || maxBytes <= 0 || !m_bPresenting)
        return 0;
    // Only whole frames are copied; e.g. 1023 bytes asked with 4-byte frames copy at most 1020,
    // and less than one frame copies nothing.
    maxBytes -= maxBytes % m_format.nBlockAlign;
    int32_t total = 0;
    while (total < maxBytes)
    {
        if (m_nPosition >= StopByte())
        {
            // A loop with nothing between start and stop ends the read instead of spinning.
            if (!m_bLoop || StopByte() <= m_nStartByte)
                break;
            m_nPosition = m_nStartByte;
        }
        const int64_t n = std::min<int64_t>(maxBytes - total, StopByte() - m_nPosition);
        // The file offset is recomputed from m_nPosition on every pass rather than relying on the
        // stream's own position.
        std::fseek(m_pFile, static_cast<long>(m_nDataOffset + m_nPosition), SEEK_SET);
        const size_t got = std::fread(to + total, 1, static_cast<size_t>(n), m_pFile);
        total += static_cast<int32_t>(got);
        m_nPosition += static_cast<int64_t>(got);
        if (got < static_cast<size_t>(n))
        {
            // A file cut short under us ends the sound where it ends.
            m_nDataBytes = m_nPosition - static_cast<int64_t>(got % m_format.nBlockAlign);
            break;
        }
    }
    // Counts every byte handed out, across loops.
    m_nPresented += total;
    return total;
}

bool CSoundPresenterWave::HasPendingData()
{
    std::lock_guard lock(m_lock);
    // A loop over a non-empty range always has more to give; otherwise data remains until the
    // position reaches the stop byte.
    return m_pFile && m_bPresenting && ((m_bLoop && StopByte() > m_nStartByte) || m_nPosition < StopByte());
}

void CSoundPresenterWave::Rewind()
{
    // Read wraps a looping sound at its stop position by itself.
}

int32_t CSoundPresenterWave::GetPresentedBytes()
{
    std::lock_guard lock(m_lock);
    // Clamped because the count is 64-bit and the interface answers 32 bits.
    return static_cast<int32_t>(std::min<int64_t>(m_nPresented, INT32_MAX));
}

void CSoundPresenterWave::GetFormat(dsound::WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    if (format)
        *format = m_pFile ? m_format : dsound::WAVEFORMATEX{};
}

bool CSoundPresenterWave::IsPresenting()
{
    return HasPendingData();
}

void CSoundPresenterWave::SetPositions(int64_t start, int64_t stop)
{
    std::lock_guard lock(m_lock);
    // A start of 5,000,000 units at 44100 Hz with 4-byte frames gives 22050 frames, or byte 88200,
    // capped at the data size. The stop is kept no earlier than the start, and a stop of 0 or less
    // means the end of the data.
    m_nStartPosition = std::max<int64_t>(start, 0);
    m_nStartByte = std::min(FramesToBytes(m_format, m_nStartPosition), m_nDataBytes);
    m_nStopByte = stop > 0 ? std::max(FramesToBytes(m_format, stop), m_nStartByte) : 0;
    // While playing, a position already past the new start is kept; otherwise playback moves to
    // the new start.
    if (m_nPosition < m_nStartByte || !m_bPresenting)
        m_nPosition = m_nStartByte;
}

int64_t CSoundPresenterWave::GetLength()
{
    std::lock_guard lock(m_lock);
    if (!m_pFile || m_format.nAvgBytesPerSec == 0)
        return 0;
    // The span from start to stop in 100-nanosecond units; e.g. 176400 bytes at 176400 bytes per
    // second give 10,000,000.
    return std::llround(static_cast<double>(StopByte() - m_nStartByte) * 10000000.0 /
                        m_format.nAvgBytesPerSec);
}

int64_t CSoundPresenterWave::GetDuration()
{
    std::lock_guard lock(m_lock);
    if (!m_pFile || m_format.nAvgBytesPerSec == 0)
        return 0;
    // The whole data's duration, ignoring start and stop.
    return std::llround(static_cast<double>(m_nDataBytes) * 10000000.0 / m_format.nAvgBytesPerSec);
}

int32_t CSoundPresenterWave::GetThreshold()
{
    std::lock_guard lock(m_lock);
    return TimeToBytes(m_nThresholdTime);
}

int32_t CSoundPresenterWave::GetBufferSize()
{
    std::lock_guard lock(m_lock);
    return TimeToBytes(m_nBufferSizeTime);
}

int32_t CSoundPresenterWave::GetAvailable()
{
    std::lock_guard lock(m_lock);
    if (!m_pFile || !m_bPresenting)
        return 0;
    const int64_t size = TimeToBytes(m_nBufferSizeTime);
    // A looping range can always fill the buffer; otherwise the answer is what remains before the
    // stop byte, clamped between 0 and the buffer size.
    if (m_bLoop && StopByte() > m_nStartByte)
        return static_cast<int32_t>(size);
    return static_cast<int32_t>(std::clamp<int64_t>(StopByte() - m_nPosition, 0, size));
}
