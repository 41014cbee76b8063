// Writes PCM sound into a RIFF WAVE file ("fmt ", "fact" and "data"
// chunks). The file is written under a temporary name beside the target and
// renamed when Close completes it, so no half-written recording ever stands
// under the real name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/soundpath/direct_sound.h"

class CWaveFileWriter
{
public:
    CWaveFileWriter() = default;
    ~CWaveFileWriter();
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

    // E_FAIL when the file cannot be created (a folder that does not exist).
    dsound::HRESULT Open(const std::string& path, const dsound::WAVEFORMATEX& format);
    // CO_E_NOTINITIALIZED without an open file, E_INVALIDARG for null data,
    // E_FAIL when the bytes cannot be written (a full disk).
    dsound::HRESULT Write(uint32_t bytes, const uint8_t* data, uint32_t* written);
    // Completes the chunk sizes and puts the file in place; E_FAIL when that
    // fails, and nothing is left under either name.
    dsound::HRESULT Close();

    static constexpr dsound::HRESULT CO_E_NOTINITIALIZED = static_cast<dsound::HRESULT>(0x800401F0u);

private:
    void Abandon();

    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
    std::string m_strTemporary;
    uint32_t m_nDataOffset = 0;
    uint64_t m_nDataBytes = 0;
    bool m_bFailed = false;
};
