/*
 * Little-endian helpers write and read the 44-byte mono PCM WAVE header. A recording begins with
 * TempraWriteWavHeader, whose two size fields are zero. It ends with TempraFinalizeWav, which
 * reopens the file, fills both sizes through TempraPatchWavSizes and truncates the file after the
 * data. TempraReadWavData walks a file's chunks for playback and accepts only stereo 48000 Hz
 * 16-bit PCM.
 */
#include "tempra/driver/tempra_wav.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p)
{
    // The top byte is widened before its 24-bit shift so that a value above 0x7F cannot overflow
    // the promoted int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
} // namespace

int32_t TempraWriteWavHeader(uint8_t* b, uint32_t size, uint32_t rate)
{
    if (!b || size < kTempraWavHeaderSize)
        return -33;
    std::memcpy(b, "RIFF", 4);
    Put32(b + 4, 0);
    std::memcpy(b + 8, "WAVEfmt ", 8);
    Put32(b + 16, 16);
    Put16(b + 20, 1);
    Put16(b + 22, 1);
    Put32(b + 24, rate);
    // Byte rate is the sample rate times 2 bytes per mono 16-bit frame, e.g. 48000 Hz gives 96000;
    // the block align below is those same 2 bytes.
    Put32(b + 28, rate * 2);
    Put16(b + 32, 2);
    Put16(b + 34, 16);
    std::memcpy(b + 36, "data", 4);
    Put32(b + 40, 0);
    return 0;
}

namespace
{
// The size fields are 32-bit: a longer recording keeps its data on disk and
// says the most the fields can hold.
uint32_t DataField(uint64_t dataBytes)
{
    // The RIFF field stores data + 36, so data is capped at 0xFFFFFFFF - 36 to keep that sum
    // within 32 bits.
    return dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
}
} // namespace

bool TempraPatchWavSizes(int fd, uint64_t dataBytes)
{
    uint8_t word[4];
    uint32_t data = DataField(dataBytes);
    Put32(word, data + 36);
    // pwrite leaves the file offset alone; the data-size write below is still tried when this one
    // fails.
    bool ok = pwrite(fd, word, 4, 4) == 4;
    Put32(word, data);
    return pwrite(fd, word, 4, 40) == 4 && ok;
}

int32_t TempraFinalizeWav(const std::string& name, int index, uint64_t dataBytes)
{
    std::string file = index == 0 ? name : name + "-" + std::to_string(index) + ".wav";
    FILE* f = nullptr;
    // The open is tried up to ten times, 1 ms apart, before -33 is returned.
    for (int tries = 0; tries < 10 && !f; ++tries)
    {
        f = std::fopen(file.c_str(), "r+b");
        if (!f)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!f)
        return -33;
    TempraPatchWavSizes(fileno(f), dataBytes);
    // Cutting at header plus data drops any bytes written past the counted data; neither this
    // result nor the patch's result changes the return value.
    int ok = ftruncate(fileno(f), static_cast<off_t>(dataBytes + kTempraWavHeaderSize));
    (void)ok;
    std::fclose(f);
    return 0;
}

int32_t TempraReadWavData(const std::string& path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -33;
    std::fseek(f, 0, SEEK_END);
    long end = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    auto fail = [&]
    {
        std::fclose(f);
        return -33;
    };
    uint8_t head[12];
    if (end < 12 || std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail();
    bool formatOk = false;
    long pos = 12;
    while (pos + 8 <= end)
    {
        uint8_t chunk[8];
        std::fseek(f, pos, SEEK_SET);
        if (std::fread(chunk, 1, 8, f) != 8)
            return fail();
        uint32_t size = Get32(chunk + 4);
        long body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            uint8_t fmt[18] = {};
            // Bodies of 16 to 18 bytes fit the zeroed buffer; a body that claims to run past the
            // end of the file is rejected.
            if (size < 16 || size > 18 || body + size > end || std::fread(fmt, 1, size, f) != size)
                return fail();
            // Format tag 1 (PCM), 2 channels, 48000 Hz, and bits per sample at offset 14 must all
            // match.
            if (Get16(fmt) != 1 || Get16(fmt + 2) != 2 || Get32(fmt + 4) != 48000 || Get16(fmt + 14) != 16)
                return fail();
            formatOk = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!formatOk)
                return fail();
            uint64_t available = static_cast<uint64_t>(end - body);
            // A size beyond the file is clamped, e.g. a header claiming 1000 bytes with 600 left
            // reads 600.
            uint64_t n = size < available ? size : available;
            data.resize(n);
            if (n && std::fread(data.data(), 1, n, f) != n)
                return fail();
            std::fclose(f);
            return 0;
        }
        // Chunks are word-aligned: an odd size carries a pad byte.
        pos = body + static_cast<long>(size) + (size & 1);
    }
    // The chunks ran out without a data chunk.
    return fail();
}
