// The emulation whose sound goes to one output device held exclusively (an
// ALSA hardware device), fed by a render thread of its own; the endpoint and
// period come from "CoreAudio.ini" in the configuration folder.
#pragma once

#include "media/soundpath/emulated_direct_sound.h"
#include "platform/sound/sound_output.h"

#include <condition_variable>
#include <thread>

namespace SoundPath
{

class CDirectSoundExclusive : public CEmulatedDirectSound, private tessaly::sound::IRenderClient
{
public:
    // Stage codes of the render thread, recorded with their result.
    enum Stage : int32_t
    {
        StageFormatSize = 104,
        StageFormatCopy = 105,
        StageEndpoint = 3,
        StageInitialise = 23,
        StageStart = 13,
        StageMixCount = 115,
        StageStalled = 99,
        StageStopped = 1235,
    };

    CDirectSoundExclusive();

    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    dsound::HRESULT Stop() override;

    // How long the render thread waits for the device to ask for a period
    // before it gives the run up (2000 ms unless a test shortens it).
    static void SetStallTimeout(uint32_t milliseconds);

    // The endpoints RequestedDurationMilli chooses among, in frames.
    static constexpr uint32_t kMinimumPeriodFrames = 64;
    static constexpr uint32_t kDefaultPeriodFrames = 480;

private:
    ~CDirectSoundExclusive() override;
    void Render();
    void RenderPeriod(uint8_t* data, uint32_t frames) override;
    void Finish(int32_t stage, dsound::HRESULT result);

    std::thread m_thread;
    std::mutex m_runLock;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_finished = false;
    bool m_stop = false;
    bool m_mixFailed = false;
    uint64_t m_periods = 0;
    uint32_t m_periodBytes = 0;
};

} // namespace SoundPath
