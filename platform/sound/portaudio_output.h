// The outputs through PortAudio: JACK (one callback per server period), an
// ALSA hardware device (which only one client can hold), and the default
// output (PulseAudio when it runs, else ALSA's default).
#pragma once

#include "platform/sound/sound_output.h"

#include <atomic>
#include <mutex>

namespace tessaly::sound
{

class PortAudioOutput : public SoundOutput
{
public:
    explicit PortAudioOutput(Backend backend);
    ~PortAudioOutput() override;

    bool Open(const OutputParams& params) override;
    const OutputInfo& Info() const override { return m_info; }
    bool Start(IRenderClient* client) override;
    void Stop() override;
    void Close() override;
    std::string LastError() const override;
    uint64_t Underflows() const override { return m_underflows.load(); }
    bool DeviceMissing() const override;

    static std::vector<DeviceInfo> Enumerate(Backend backend);

private:
    static int Callback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                        unsigned long flags, void* self);
    void Fail(std::string text, bool missing = false);

    const Backend m_backend;
    bool m_initialised = false;
    void* m_stream = nullptr;
    OutputInfo m_info;
    IRenderClient* m_client = nullptr;
    bool m_running = false;
    std::atomic<uint64_t> m_underflows{0};
    mutable std::mutex m_mutex;
    std::string m_error;
    bool m_missing = false;
};

} // namespace tessaly::sound
