// The presenter of files that the codec configuration maps to a media graph
// rather than to FFmpeg, and the codec configuration's lookup of a file's
// extension. This build has no media-graph layer, so such a file fails its
// load with the presenter's "no graph builder" error.
#pragma once

#include <string>

#include "sound/sound_presenter.h"

class CSoundPresenterDirectShow final : public CSoundPresenterBase
{
public:
    using CSoundPresenterBase::CSoundPresenterBase;

    // True when the codec configuration (the user's CodecMap.xml) names no
    // class for the file's extension, a text that is no class id, or the
    // FFmpeg pseudo-filter: then FFmpeg decodes the file.
    static bool UsesFFmpeg(const std::string& path);

    // 18047: there is no graph builder to render the file with.
    void Load(const std::string& path) override;
    // 18053: there is no graph to run.
    void Start() override;
    // Nothing to stop without a graph.
    void Stop(bool) override {}
    void Unload() override {}
    int32_t Read(uint8_t*, int32_t) override { return 0; }
    bool HasPendingData() override { return false; }
    void Rewind() override {}
    int32_t GetPresentedBytes() override { return 0; }
    void GetFormat(dsound::WAVEFORMATEX* format) override;
    bool IsPresenting() override { return false; }
    // Checked against a duration of 0 (18055, 18056, 18057).
    void SetPositions(int64_t start, int64_t stop) override;
    int64_t GetLength() override { return 0; }
    int64_t GetDuration() override { return 0; }
    int32_t GetThreshold() override { return 0; }
    int32_t GetBufferSize() override { return 0; }
    int32_t GetAvailable() override { return 0; }
};
