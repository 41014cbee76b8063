// One sound output: a device that asks its client for one period of
// interleaved samples at a time, on the output's own thread (or, for the
// virtual clock, on the thread that advances that clock). The back-ends are
// PortAudio (JACK, ALSA hardware, the default output), the virtual clock, a
// null output and a WAV file.
#pragma once

#include "platform/clock/run_timeline.h"
#include "platform/sound/sample_format.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::sound
{

enum class Backend : uint8_t
{
    // Periods rendered only when the test advances VirtualSoundClock.
    Virtual,
    // Periods rendered in real time and discarded.
    Null,
    // Periods written to a WAV file, on the virtual clock or in real time.
    WavFile,
    // PortAudio over JACK: one callback per server period.
    PortAudioJack,
    // PortAudio over an ALSA hardware device, which only one client opens.
    PortAudioAlsaHardware,
    // PortAudio's default output (PulseAudio where it runs, else ALSA).
    PortAudioDefault,
};

struct OutputParams
{
    uint32_t sampleRate = 48000;
    uint32_t channels = 2;
    // 0 takes the device's preferred period.
    uint32_t framesPerPeriod = 0;
    // What the caller asks for; Info() tells what the output uses.
    SampleType sampleType = SampleType::Int16;
    // PortAudio: the device's name as EnumerateDevices lists it (empty: the
    // host's default output). WavFile: the file to write.
    std::string device;
    // WavFile only: pace periods in the run's time (virtual or real) instead
    // of the test's virtual clock.
    bool realTime = false;
};

struct OutputInfo
{
    std::string name;
    SampleType sampleType = SampleType::Int16;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t framesPerPeriod = 0;
    uint32_t minFrames = 0;
    uint32_t maxFrames = 0;
    uint32_t preferredFrames = 0;
    uint32_t granularity = 0;
    // In frames.
    uint32_t outputLatency = 0;
};

class IRenderClient
{
public:
    // Fills `frames` interleaved frames of the output's sample type and
    // channel count. Called once per period, never twice at once.
    virtual void RenderPeriod(uint8_t* data, uint32_t frames) = 0;

protected:
    ~IRenderClient() = default;
};

class SoundOutput
{
public:
    virtual ~SoundOutput() = default;

    // Opens the device; false (with LastError) when it cannot be opened with
    // these parameters. Nothing is rendered before Start.
    virtual bool Open(const OutputParams& params) = 0;
    // What the open output uses; zeros before Open.
    virtual const OutputInfo& Info() const = 0;
    // Starts asking `client` for periods; false when not open or refused.
    virtual bool Start(IRenderClient* client) = 0;
    // Returns once no RenderPeriod runs and none will follow. Never call it
    // from inside RenderPeriod.
    virtual void Stop() = 0;
    // Stops and closes the device; Open may be called again.
    virtual void Close() = 0;
    virtual std::string LastError() const = 0;
    // After a failed Open: the device (or file) asked for is not there, as
    // opposed to one that refused the parameters.
    virtual bool DeviceMissing() const { return false; }
    // Periods the device reported it could not be given in time since Open.
    virtual uint64_t Underflows() const { return 0; }
    // An output that renders on demand against the real clock (a file or
    // the null output in real time) renders here, on the calling thread,
    // the periods its clock has reached that its own thread has not yet: a
    // change to what the client renders, made after this call, then falls
    // at the moment it was made, however late the output's thread runs.
    // Nothing for an output a device paces, or one on a virtual clock.
    // Never call it from inside RenderPeriod or under a lock RenderPeriod
    // takes.
    virtual void CatchUp() {}
};

// A new, closed output of the back-end.
std::unique_ptr<SoundOutput> CreateSoundOutput(Backend backend);

struct DeviceInfo
{
    std::string name;
    std::string hostApi;
    uint32_t maxOutputChannels = 0;
    uint32_t defaultSampleRate = 0;
};

// The output devices of a PortAudio back-end (empty for the others, or when
// PortAudio finds no such host). ALSA hardware lists only "hw:" devices.
std::vector<DeviceInfo> EnumerateDevices(Backend backend);

// The virtual clock of the Virtual and WavFile back-ends: every open,
// started output of those kinds renders `periods` periods per Advance, on
// the calling thread, in the order they were started.
class VirtualSoundClock
{
public:
    static void Advance(uint32_t periods = 1);
    // How many virtual outputs run now.
    static size_t Running();
};

// Where the outputs that pace themselves (the null output, a WAV file in
// real time) find the run's virtual time: while it gives one, each period
// is rendered when the run's time reaches it, in step with the frames the
// run shows, instead of on the real clock. The source is asked once per
// period and may return null (the run is in real time).
using RunTimelineSource = std::shared_ptr<IRunTimeline> (*)();
void SetRunTimelineSource(RunTimelineSource source);

// What a Virtual output rendered since it started, for tests: the bytes of
// the most recently started virtual output that is still open.
std::vector<uint8_t> VirtualOutputCapture();

} // namespace tessaly::sound
