// The presenter of plain RIFF WAVE files (integer PCM), read straight from
// the file without a decoder: the path that needs no media library.
#pragma once

#include <cstdio>
#include <memory>

#include "sound/sound_presenter.h"

class CSoundPresenterWave final : public CSoundPresenterBase
{
public:
    using CSoundPresenterBase::CSoundPresenterBase;
    ~CSoundPresenterWave() override;

    // True when the file starts as a RIFF WAVE file.
    static bool IsWaveFile(const std::string& path);

    void Load(const std::string& path) override;
    void Start() override;
    void Stop(bool whenReady) override;
    void Unload() override;
    int32_t Read(uint8_t* to, int32_t maxBytes) override;
    bool HasPendingData() override;
    void Rewind() override;
    int32_t GetPresentedBytes() override;
    void GetFormat(dsound::WAVEFORMATEX* format) override;
    bool IsPresenting() override;
    void SetPositions(int64_t start, int64_t stop) override;
    int64_t GetLength() override;
    int64_t GetDuration() override;
    int32_t GetThreshold() override;
    int32_t GetBufferSize() override;
    int32_t GetAvailable() override;

private:
    int64_t StopByte() const;
    int32_t TimeToBytes(int32_t ms) const;

    std::FILE* m_pFile = nullptr;
    dsound::WAVEFORMATEX m_format{};
    int64_t m_nDataOffset = 0;
    int64_t m_nDataBytes = 0;
    int64_t m_nStartByte = 0;
    int64_t m_nStopByte = 0; // 0: the end of the data
    int64_t m_nPosition = 0; // bytes into the data
    int64_t m_nPresented = 0;
    bool m_bPresenting = false;
};
