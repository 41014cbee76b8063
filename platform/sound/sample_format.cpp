// Conversion of 16-bit samples into the sample types of outputs.
#include "platform/sound/sample_format.h"

#include <cmath>
#include <cstring>

namespace tessaly::sound
{

// Gives 2, 3 or 4 bytes. A value outside the enumerators falls through to 2.
uint32_t SampleWidth(SampleType type)
{
    switch (type)
    {
    case SampleType::Int16:
    case SampleType::Int16BigEndian:
        return 2;
    case SampleType::Int24:
    case SampleType::Int24BigEndian:
        return 3;
    case SampleType::Int32:
    case SampleType::Int32BigEndian:
    case SampleType::Float32:
    case SampleType::Float32BigEndian:
        return 4;
    }
    return 2;
}

bool IsBigEndian(SampleType type)
{
    return type == SampleType::Int16BigEndian || type == SampleType::Int24BigEndian ||
           type == SampleType::Int32BigEndian || type == SampleType::Float32BigEndian;
}

bool IsFloat(SampleType type)
{
    return type == SampleType::Float32 || type == SampleType::Float32BigEndian;
}

const char* SampleTypeName(SampleType type)
{
    switch (type)
    {
    case SampleType::Int16:
        return "int16";
    case SampleType::Int24:
        return "int24";
    case SampleType::Int32:
        return "int32";
    case SampleType::Float32:
        return "float32";
    case SampleType::Int16BigEndian:
        return "int16be";
    case SampleType::Int24BigEndian:
        return "int24be";
    case SampleType::Int32BigEndian:
        return "int32be";
    case SampleType::Float32BigEndian:
        return "float32be";
    }
    // A value outside the enumerators gives "?".
    return "?";
}

namespace
{

// The sample's bits as an unsigned word whose top `width` bytes are stored.
uint32_t Bits(int16_t value, SampleType type)
{
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0. All four bytes of
    // the float's bit pattern are stored.
    if (IsFloat(type))
    {
        const float f = static_cast<float>(value) / 32768.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    // The 16-bit value takes the top half of the word and the rest is zero. For example, 0x1234 as
    // Int24 gives the word 0x12340000, stored as bytes 00 34 12.
    return static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
}

} // namespace

void ConvertFrom16(const int16_t* src, size_t count, size_t srcStride, SampleType type, uint8_t* dst,
                   size_t dstStride)
{
    const uint32_t width = SampleWidth(type);
    const bool big = IsBigEndian(type);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t bits = Bits(src[i * srcStride], type);
        uint8_t* out = dst + i * dstStride;
        // Byte k of a little-endian sample of `width` bytes is bit group
        // (32 - 8 * width + 8 * k) of the word.
        for (uint32_t k = 0; k < width; ++k)
        {
            const uint8_t byte = static_cast<uint8_t>(bits >> (32 - 8 * width + 8 * k));
            // Big-endian types write the same bytes in reverse order.
            out[big ? width - 1 - k : k] = byte;
        }
    }
}

int16_t ReadAs16(const uint8_t* sample, SampleType type)
{
    const uint32_t width = SampleWidth(type);
    const bool big = IsBigEndian(type);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < width; ++k)
    {
        const uint8_t byte = sample[big ? width - 1 - k : k];
        // The same shifts as ConvertFrom16 rebuild the word, so a value written by it reads back
        // unchanged.
        bits |= static_cast<uint32_t>(byte) << (32 - 8 * width + 8 * k);
    }
    if (IsFloat(type))
    {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        // Rounding follows the current mode (nearest by default). The negated comparison sends
        // NaN, along with anything at or below -1.0, to -32768. At the top, 1.0 scales to 32768
        // and saturates to 32767.
        const float scaled = std::nearbyint(f * 32768.0f);
        if (!(scaled > -32768.0f))
        {
            return -32768;
        }
        if (scaled > 32767.0f)
        {
            return 32767;
        }
        return static_cast<int16_t>(scaled);
    }
    // Integer types keep their top 16 bits as a signed value. For example, the Int24 bytes 00 34
    // 12 give 0x1234, and the bytes below the top two are dropped.
    return static_cast<int16_t>(bits >> 16);
}

} // namespace tessaly::sound
