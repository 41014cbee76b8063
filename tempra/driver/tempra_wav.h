// The WAVE files of the audio paths: the recording header and its final
// sizes, and the reader of a file to play out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kTempraWavHeaderSize = 44;

// The 44-byte mono 16-bit PCM header with zero sizes; -33 for a null buffer
// or one shorter than the header.
int32_t TempraWriteWavHeader(uint8_t* buffer, uint32_t size, uint32_t sampleRate);
// Writes the final sizes into a recording and cuts it after its data; the
// name gets "-index.wav" appended when index is not 0. 0, or -33 when the
// file cannot be opened.
int32_t TempraFinalizeWav(const std::string& name, int index, uint64_t dataBytes);
// Writes the sizes of dataBytes into the header of an open recording, in
// place, leaving the file position alone; false when the write failed.
bool TempraPatchWavSizes(int fd, uint64_t dataBytes);
// Reads a stereo 48000 Hz 16-bit PCM file's sample data for the audio-out
// buffer. Chunks are walked one by one and the data size is clamped to what
// the file holds. 0, or -33 for a missing or unsuitable file.
int32_t TempraReadWavData(const std::string& path, std::vector<uint8_t>& data);
