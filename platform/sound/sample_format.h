// Sample types an output can take, and the conversion of the 16-bit samples
// that the mixers produce into them: every byte of a wider sample is written
// (the 16-bit value in the most significant bytes, the rest zero).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly::sound
{

enum class SampleType : uint8_t
{
    Int16,
    Int24,
    Int32,
    Float32,
    Int16BigEndian,
    Int24BigEndian,
    Int32BigEndian,
    Float32BigEndian,
};

// Bytes per sample of the type.
uint32_t SampleWidth(SampleType type);
bool IsBigEndian(SampleType type);
bool IsFloat(SampleType type);
const char* SampleTypeName(SampleType type);

// Writes `count` samples read `srcStride` samples apart from `src` into `dst`,
// `dstStride` bytes apart, as samples of `type`. A float sample is the value
// divided by 32768.
void ConvertFrom16(const int16_t* src, size_t count, size_t srcStride, SampleType type, uint8_t* dst,
                   size_t dstStride);

// The 16-bit value a sample of `type` stands for (the inverse of
// ConvertFrom16 for what it writes; wider integers keep their top 16 bits,
// floats are scaled and saturated).
int16_t ReadAs16(const uint8_t* sample, SampleType type);

} // namespace tessaly::sound
