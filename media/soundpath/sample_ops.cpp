// Mixing, silence, volume and pan of 16- and 24-bit samples.
#include "media/soundpath/sample_ops.h"

#include <cmath>
#include <cstring>

namespace SoundPath
{

// Does the per-sample arithmetic that buffers share: saturating 16-bit mixing and silence, limited
// to the mix format. Levels in hundredths of a decibel become gains, applied as fixed-point
// factors from VolumeFactor to 16- or 24-bit little-endian samples. ApplyPan is ApplyVolume on one
// channel of each stereo frame, with the frame size as the stride. The remaining helpers check and
// store levels and formats.
bool IsMixFormat(const dsound::WAVEFORMATEX* format)
{
    return format && format->cbSize == 0 && format->wBitsPerSample == 16 &&
           (format->nSamplesPerSec == 44100 || format->nSamplesPerSec == 48000);
}

void MixPcm16(uint8_t* destination, const uint8_t* source, uint32_t bytes, const dsound::WAVEFORMATEX* format)
{
    if (!IsMixFormat(format))
    {
        return;
    }
    // An odd last byte is left as is; 30000 + 10000 saturates to 32767.
    for (uint32_t i = 0; i + 1 < bytes; i += 2)
    {
        int16_t a;
        int16_t b;
        std::memcpy(&a, destination + i, 2);
        std::memcpy(&b, source + i, 2);
        int32_t sum = int32_t(a) + int32_t(b);
        sum = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
        const int16_t out = static_cast<int16_t>(sum);
        std::memcpy(destination + i, &out, 2);
    }
}

void SilencePcm16(uint8_t* destination, uint32_t bytes, const dsound::WAVEFORMATEX* format)
{
    if (IsMixFormat(format))
    {
        // All-zero bytes are silence for signed 16-bit PCM.
        std::memset(destination, 0, bytes);
    }
}

int64_t VolumeFactor(int32_t level, uint32_t bits)
{
    // Level -600 gives 10^-0.3, about 0.501, and a 16-bit factor of 32846; level 0 gives exactly
    // 65536.
    const double gain = std::pow(10.0, level / 2000.0);
    if (bits == 16)
    {
        const int64_t k = static_cast<int64_t>(gain * 65536.0 + 0.5);
        // Rounded factors of 0 or 1 become 0, so the quietest levels mute 16-bit samples fully.
        return k < 2 ? 0 : k;
    }
    return static_cast<int64_t>(gain * 16777216.0 + 0.5);
}

void ApplyVolume(uint8_t* destination, const uint8_t* source, uint32_t bytes, uint32_t stride,
                 const dsound::WAVEFORMATEX* format, int32_t level)
{
    if (!format || (format->wBitsPerSample != 16 && format->wBitsPerSample != 24))
    {
        return;
    }
    const uint32_t width = format->wBitsPerSample / 8;
    if (stride == 0)
    {
        stride = width;
    }
    const int64_t k = VolumeFactor(level, format->wBitsPerSample);
    // A partial last step still takes one sample when a whole one is left.
    for (uint32_t at = 0; at + width <= bytes; at += stride)
    {
        if (width == 2)
        {
            int16_t s;
            std::memcpy(&s, source + at, 2);
            // With k = 32846 a sample of 10000 becomes 5011; the shift floors, so negative results
            // round toward minus infinity.
            const int16_t out = static_cast<int16_t>((int64_t(s) * k) >> 16);
            std::memcpy(destination + at, &out, 2);
        }
        else
        {
            // Three little-endian bytes, with the top byte sign-extended through int8_t.
            int32_t s =
                int32_t(source[at]) | int32_t(source[at + 1]) << 8 | int32_t(int8_t(source[at + 2])) << 16;
            const int64_t out = (int64_t(s) * k) >> 24;
            destination[at] = static_cast<uint8_t>(out);
            destination[at + 1] = static_cast<uint8_t>(out >> 8);
            destination[at + 2] = static_cast<uint8_t>(out >> 16);
        }
    }
}

void ApplyPan(uint8_t* block, uint32_t bytes, const dsound::WAVEFORMATEX* format, int32_t pan)
{
    if (!format || format->nChannels != 2 || pan == 0 || format->nBlockAlign == 0)
    {
        return;
    }
    const uint32_t width = format->wBitsPerSample / 8;
    // A positive pan scales the first sample of each frame and a negative one the second, stepping
    // by nBlockAlign so the other channel is untouched.
    const uint32_t offset = pan > 0 ? 0 : width;
    if (bytes <= offset)
    {
        return;
    }
    // The level is always minus the pan's magnitude, so a pan only ever lowers a channel.
    const int32_t level = pan > 0 ? -pan : pan;
    ApplyVolume(block + offset, block + offset, bytes - offset, format->nBlockAlign, format, level);
}

dsound::HRESULT ReadValue(int32_t value, int32_t* out)
{
    if (!out)
    {
        return dsound::E_POINTER;
    }
    *out = value;
    return dsound::S_OK;
}

dsound::HRESULT StoreLevel(int32_t value, int32_t minimum, int32_t maximum, int32_t& stored)
{
    if (value < minimum || value > maximum)
    {
        return dsound::E_INVALIDARG;
    }
    stored = value;
    return dsound::S_OK;
}

dsound::HRESULT StoreMixFormat(const dsound::WAVEFORMATEX* format, dsound::WAVEFORMATEX& stored, bool& has)
{
    if (!format)
    {
        return dsound::E_POINTER;
    }
    if (!IsMixFormat(format))
    {
        return dsound::E_INVALIDARG;
    }
    stored = *format;
    has = true;
    return dsound::S_OK;
}

} // namespace SoundPath
