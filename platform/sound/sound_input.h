// One sound input: a capture device that hands its client every period of
// interleaved 16-bit samples it records, on the input's own thread (or, for
// the virtual input, on the thread that feeds it). The back-ends are
// PortAudio (JACK, ALSA hardware, the default input: PulseAudio where it
// runs) and a virtual input that tests feed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/sound_output.h"

namespace tessaly::sound
{

struct InputParams
{
    uint32_t sampleRate = 22050;
    uint32_t channels = 2;
    // PortAudio: the device's name (empty: the host's default input).
    std::string device;
};

class ICaptureClient
{
public:
    // `frames` interleaved 16-bit frames of the input's channel count.
    // Called once per period, never twice at once.
    virtual void CapturePeriod(const int16_t* data, uint32_t frames) = 0;

protected:
    ~ICaptureClient() = default;
};

class SoundInput
{
public:
    virtual ~SoundInput() = default;

    // Whether the input device of the params is there, without opening a
    // stream (its formats are judged when it opens); false with LastError
    // when it is not, or when the host has none at all.
    virtual bool Probe(const InputParams& params) = 0;
    // False (with LastError) when the device cannot record in this format.
    virtual bool Open(const InputParams& params) = 0;
    // Starts handing periods to `client`; false when not open or refused.
    virtual bool Start(ICaptureClient* client) = 0;
    // Returns once no CapturePeriod runs and none will follow.
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual std::string LastError() const = 0;
    // What an input that opened should say of itself: an output's monitor
    // opened as the default input is no microphone. Empty when nothing.
    virtual std::string Notice() const { return {}; }
};

// A new, closed input of the back-end: Virtual or one of PortAudio's; null
// for the back-ends that only play.
std::unique_ptr<SoundInput> CreateSoundInput(Backend backend);

// The virtual input for tests: every open, started virtual input receives
// the frames (interleaved, of its own channel count), on the calling
// thread.
class VirtualSoundInput
{
public:
    static void Feed(const int16_t* data, uint32_t frames);
    static size_t Running();
};

} // namespace tessaly::sound
