// The sample arithmetic of the mixer on little-endian PCM: saturating sums,
// silence, and volume and pan as fixed-point gains.
#pragma once

#include "media/soundpath/direct_sound.h"

#include <cstdint>

namespace SoundPath
{

// True for the only format the mixer works in: no extra bytes, 16 bits per
// sample, 44100 or 48000 samples per second.
bool IsMixFormat(const dsound::WAVEFORMATEX* format);

// destination += source for bytes / 2 samples, saturated to 16 bits; nothing
// unless the format is the mix format.
void MixPcm16(uint8_t* destination, const uint8_t* source, uint32_t bytes,
              const dsound::WAVEFORMATEX* format);
// Zeros `bytes` bytes under the same condition.
void SilencePcm16(uint8_t* destination, uint32_t bytes, const dsound::WAVEFORMATEX* format);

// The fixed-point factor of a level in hundredths of a decibel for samples
// of `bits` bits (16: scaled by 65536, factors below 2 are 0; 24: by 2^24).
int64_t VolumeFactor(int32_t level, uint32_t bits);

// Scales 16- or 24-bit samples `stride` bytes apart (0: the sample width) by
// the level; other widths are left alone. destination and source may be the
// same memory.
void ApplyVolume(uint8_t* destination, const uint8_t* source, uint32_t bytes, uint32_t stride,
                 const dsound::WAVEFORMATEX* format, int32_t level);
// Pan on a two-channel block: p > 0 lowers the left channel by p, p < 0 the
// right by -p; other channel counts are left alone.
void ApplyPan(uint8_t* block, uint32_t bytes, const dsound::WAVEFORMATEX* format, int32_t pan);

// The getters and setters of stored values that every buffer shares: a
// null out pointer is E_POINTER; a value outside [minimum, maximum] is
// E_INVALIDARG and leaves the stored one; a format must be the mix format.
dsound::HRESULT ReadValue(int32_t value, int32_t* out);
dsound::HRESULT StoreLevel(int32_t value, int32_t minimum, int32_t maximum, int32_t& stored);
dsound::HRESULT StoreMixFormat(const dsound::WAVEFORMATEX* format, dsound::WAVEFORMATEX& stored, bool& has);

} // namespace SoundPath
