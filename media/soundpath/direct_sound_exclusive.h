// The emulation whose sound goes to one output device held exclusively (an
// ALSA hardware device), fed by a render thread of its own; the endpoint and
// period come from "CoreAudio.ini" in the configuration folder.
#pragma once

#include "media/soundpath/emulated_direct_sound.h"
#include "platform/sound/exclusive_endpoint.h"

#include <condition_variable>
#include <thread>

namespace SoundPath
{

class CDirectSoundExclusive : public CEmulatedDirectSound
{
public:
    // Stage codes of the render thread: where a run failed, recorded with
    // the result of the step that failed.
    enum Stage : int32_t
    {
        StageFormatSize = 104,
        StageFormatCopy = 105,
        StageEnumerator = 2,
        StageEndpoint = 3,
        StageActivate = 4,
        StageDevicePeriod = 5,
        StageRealignSize = 220,
        StageRealignActivate = 221,
        StageInitialise = 23,
        StageBufferSize = 24,
        StageEvent = 7,
        StageBufferSizeAgain = 8,
        StageRenderClient = 9,
        StageSetEvent = 11,
        StageFirstBuffer = 10,
        StageFirstRelease = 12,
        StageStart = 13,
        StageStreamBuffer = 100,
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
    // How long Play waits for the render thread to open the endpoint and
    // start (5000 ms unless a test running slowly, under a sanitizer on a
    // loaded machine, lengthens it).
    static void SetStartTimeout(uint32_t milliseconds);

private:
    ~CDirectSoundExclusive() override;
    void Render();
    // The steps of a run up to the stream's start; false (with the stage
    // recorded) when one fails.
    bool OpenStream(tessaly::sound::ExclusiveEnumerator& enumerator,
                    std::unique_ptr<tessaly::sound::ExclusiveAudioClient>& client,
                    tessaly::sound::PeriodEvent& audioEvent, uint32_t& frames);
    // One period mixed into the device's buffer; the stage that failed, or 0.
    int32_t FillPeriod(tessaly::sound::ExclusiveAudioClient& client, uint32_t frames, int32_t bufferStage,
                       int32_t releaseStage, dsound::HRESULT& result);
    void Finish(int32_t stage, dsound::HRESULT result);

    std::thread m_thread;
    // The stop event; started and finished are the flags below.
    tessaly::sound::PeriodEvent m_stopEvent;
    std::mutex m_runLock;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_finished = false;
    uint32_t m_periodBytes = 0;
    dsound::WAVEFORMATEX m_runFormat{};
};

} // namespace SoundPath
