// The outputs without a sound device: periods paced by the virtual clock
// (tests) or by a real-time thread, and handed to a sink that keeps them in
// memory, writes them to a WAV file or drops them.
#pragma once

#include "platform/sound/sound_output.h"
#include "platform/sound/wav_writer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly::sound
{

class PacedOutput : public SoundOutput
{
public:
    explicit PacedOutput(Backend backend) : m_backend(backend) {}
    ~PacedOutput() override;

    bool Open(const OutputParams& params) override;
    const OutputInfo& Info() const override { return m_info; }
    bool Start(IRenderClient* client) override;
    void Stop() override;
    void Close() override;
    std::string LastError() const override;

    // One period: ask the client and hand the block to the sink. Called by
    // the virtual clock or the pacing thread.
    void RenderOne();
    std::vector<uint8_t> Capture() const;

private:
    void PaceInRealTime();

    const Backend m_backend;
    OutputInfo m_info;
    bool m_open = false;
    bool m_virtual = false;
    IRenderClient* m_client = nullptr;
    std::vector<uint8_t> m_period;
    WavWriter m_wav;
    std::vector<uint8_t> m_capture;
    mutable std::mutex m_mutex;
    std::string m_error;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
};

} // namespace tessaly::sound
