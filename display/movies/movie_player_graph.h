// The media-graph movie player: the graph builder makes a GStreamer graph of
// the file whose video ends in ClipRender's frame-path renderer; the player
// takes the renderer's frames through the same scheduling as the FFmpeg
// player, so both give a movie the same frame schedule.
#pragma once

#include <memory>

#include "display/movies/movie_player_ffmpeg.h"
#include "media/codecmap/codec_configuration.h"

namespace SoundPath
{
class IFramePathRenderer;
}

class CMoviePlayerGraph final : public CMoviePlayerFFmpeg
{
public:
    CMoviePlayerGraph() = default;
    ~CMoviePlayerGraph() override;

    // The frame source: the frame-path renderer's queue.
    CRenderFrame* GetNextFrame() override;
    int32_t GetQueuedFrameCount() override;
    bool IsStreaming() override { return !ProducerEnded(); }
    int32_t GetResumeThreshold() override;
    void SetResumeThreshold(int32_t count) override;
    int32_t GetQueueLimit() override;
    void SetQueueLimit(int32_t count) override;

    // The builder of the last open, or null.
    const CZvkGraphBuilder* GetGraphBuilder() const { return m_pBuilder.get(); }

protected:
    // Builds the graph: 11067 for a missing file, 11053 with marker 237 for
    // the renderless video renderer (not built here), 242 when the build
    // reports errors, 243 without a graph, 236 without a picture size.
    void OpenProducer(const std::string& fileName) override;
    void StartProducer() override;
    void StopProducer() override;
    // Runs the graph (from the start and up to the stop position the first
    // time) or pauses it. In virtual time the run waits until the renderer
    // has filled its queue, as the FFmpeg player's decode thread holds
    // virtual time while it works.
    bool SetDecodeEnabled(bool enabled) override;
    // 11092 when the stop position lies at or before where the graph
    // starts; then buffering as the FFmpeg player does.
    void PrepareFrames() override;
    bool ProducerEnded() const override;
    // A flushing seek of the graph; the stop stays where it was.
    bool SeekProducer(int64_t time) override;
    int64_t LastDeliveredTime() const override { return m_nLastDelivered; }

private:
    // In virtual time: waits until the renderer has filled its queue (or
    // the stream ended), as time stands still while a decoder works.
    void WaitForQueueInVirtualTime();
    int32_t RendererValue(HRESULT (SoundPath::IFramePathRenderer::*get)(int32_t*));

    std::unique_ptr<CZvkGraphBuilder> m_pBuilder;
    SoundPath::IFramePathRenderer* m_pRenderer = nullptr; // a reference
    GstElement* m_pPipeline = nullptr;                    // a reference
    bool m_bStarted = false;
    bool m_bRunning = false;
    int64_t m_nLastDelivered = 0;
};
