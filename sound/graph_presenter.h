// The presenter of files that the codec configuration maps to a media graph
// rather than to FFmpeg: the graph builder (ToneKit's own, with its own
// graph, blocks and names) renders the file into ClipRender's sound-path
// renderer, whose streaming buffer the presenter reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/sound_presenter.h"

class CZvkGraphBuilder;
namespace SoundPath
{
class ISoundPathRenderer;
}

class TESSALY_EXPORT CSoundPresenterDirectShow final : public CSoundPresenterBase
{
public:
    CSoundPresenterDirectShow(int32_t thresholdTime, int32_t bufferSizeTime);
    ~CSoundPresenterDirectShow() override;

    // True when the codec configuration (the user's CodecMap.xml) names no
    // class for the file's extension, a text that is no class id, or the
    // FFmpeg pseudo-filter: then FFmpeg decodes the file.
    static bool UsesFFmpeg(const std::string& path);

    // Builds the graph (writing "-AudioLoadReport.xml" beside the file when
    // the configuration asks): 18049 when the builder recorded errors (the
    // report says which), 18048 without a graph, 18051 when no sound
    // renderer was reached in plain PCM.
    void Load(const std::string& path) override;
    // 18053 without a graph.
    void Start() override;
    void Stop(bool whenReady) override;
    void Unload() override;
    int32_t Read(uint8_t* to, int32_t maxBytes) override;
    bool HasPendingData() override;
    void Rewind() override;
    int32_t GetPresentedBytes() override;
    void GetFormat(dsound::WAVEFORMATEX* format) override;
    bool IsPresenting() override;
    // 18055 for a start after the stop; positions beyond the duration:
    // 18056 (start) and 18057 (stop).
    void SetPositions(int64_t start, int64_t stop) override;
    int64_t GetLength() override;
    int64_t GetDuration() override;
    int32_t GetThreshold() override;
    int32_t GetBufferSize() override;
    int32_t GetAvailable() override;
    std::optional<GraphReport> GetGraphReport() override;

private:
    // Back to the start position; with `flushRenderer` also drops what
    // the renderer received before the seek took effect.
    void Seek(bool flushRenderer);

    std::unique_ptr<CZvkGraphBuilder> m_pBuilder;
    SoundPath::ISoundPathRenderer* m_pRenderer = nullptr; // a reference
    dsound::WAVEFORMATEX m_format{};
    int64_t m_nDuration = 0;
    int64_t m_nStopPosition = 0;
    // An MP3's priming before the sound's first sample, and the end of its
    // last, in the graph's nanoseconds (0: none known).
    int64_t m_nLead = 0;
    int64_t m_nSoundEnd = 0;
    int32_t m_nPresented = 0;
    bool m_bPresenting = false;
    // The end of a looping sound's pass, taken out of the renderer when its
    // stream ended: read before the next pass.
    std::vector<uint8_t> m_passEnd;
    // A looping sound's first pass, kept as it is read (up to a bound):
    // the later passes are played from it, without a seek of the graph.
    std::vector<uint8_t> m_pass;
    bool m_bRecordingPass = false;
    bool m_bReplaying = false;
    size_t m_nReplayAt = 0;
    // The graph stands at the start position (loaded, or just sought).
    bool m_bAtPassStart = false;
    // Copies bytes of the kept pass, round and round.
    int32_t Replay(uint8_t* to, int32_t maxBytes);
};
