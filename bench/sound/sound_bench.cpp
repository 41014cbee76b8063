// The mixer's time per output period, as a fraction of the period, with 1,
// 8 and 32 playing buffers at 48 kHz stereo and periods of 64 and 256
// frames (goal: at most 5 % with 32 buffers); then the deadline misses per
// minute of the whole path on a JACK server's dummy driver at 64 frames
// (goal: none), against the same run with nothing to mix.
// Run: sound_bench [--jack-seconds=N] [google benchmark flags]
#include "media/soundpath/emulated_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "media/soundpath/tests/support/sound_servers.h"
#include "platform/sound/sound_output.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace dsound;
namespace snd = tessaly::sound;

namespace
{

class CBenchDevice : public SoundPath::CEmulatedDirectSound
{
public:
    HRESULT Play(uint32_t, uint32_t, uint32_t) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
};

// A device with `count` looping buffers of one second of tone each, with
// volume and pan set so the whole arithmetic runs.
struct MixSetup
{
    explicit MixSetup(int count)
    {
        device = new CBenchDevice();
        DSBUFFERDESC p = soundtest::PrimaryDesc();
        device->CreateSoundBuffer(&p, &primary, nullptr);
        format = soundtest::Stereo16();
        primary->SetFormat(&format);
        std::vector<int16_t> tone(48000 * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(3000 * std::sin(double(i) * 0.05));
        for (int i = 0; i < count; ++i)
        {
            DSBUFFERDESC d = soundtest::SecondaryDesc(&format, uint32_t(tone.size() * 2),
                                                      DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
            IDirectSoundBuffer* b = nullptr;
            device->CreateSoundBuffer(&d, &b, nullptr);
            void *a1, *a2;
            uint32_t l1, l2;
            b->Lock(0, uint32_t(tone.size() * 2), &a1, &l1, &a2, &l2, 0);
            std::memcpy(a1, tone.data(), l1);
            b->Unlock(a1, l1, a2, l2);
            b->SetVolume(-600);
            b->SetPan(i % 2 ? 2000 : -2000);
            b->SetCurrentPosition(uint32_t(i * 400 * 4));
            b->Play(0, 0, DSBPLAY_LOOPING);
            buffers.push_back(b);
        }
    }
    ~MixSetup()
    {
        for (auto* b : buffers)
            b->Release();
        primary->Release();
        static_cast<IDirectSound*>(device)->Release();
    }
    CBenchDevice* device;
    IDirectSoundBuffer* primary = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
    WAVEFORMATEX format{};
};

void BM_MixPeriod(benchmark::State& state)
{
    const int count = int(state.range(0));
    const uint32_t frames = uint32_t(state.range(1));
    MixSetup setup(count);
    std::vector<uint8_t> block(frames * 4);
    setup.device->ReserveMix(uint32_t(block.size()));
    for (auto _ : state)
    {
        setup.device->MixBuffers(block.data(), uint32_t(block.size()));
        benchmark::DoNotOptimize(block.data());
    }
    const double periodSeconds = double(frames) / 48000.0;
    // Elapsed time over the audio time the iterations produced.
    state.counters["period_fraction"] =
        benchmark::Counter(double(state.iterations()) * periodSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixPeriod)->ArgsProduct({{1, 8, 32}, {64, 256}});

// The JACK dummy driver pulls 64-frame periods; each callback mixes 32
// buffers. A miss: a period the server reported it could not fill in time,
// or a mix that took longer than the period.
class CDeadlineClient : public snd::IRenderClient
{
public:
    CDeadlineClient(SoundPath::CEmulatedDirectSound* device, uint32_t frames)
        : m_device(device), m_frames(frames)
    {
        m_block.resize(frames * 4);
    }
    void RenderPeriod(uint8_t* data, uint32_t frames) override
    {
        const auto start = std::chrono::steady_clock::now();
        m_device->MixBuffers(m_block.data(), frames * 4);
        std::memcpy(data, m_block.data(), frames * 4);
        const auto took = std::chrono::steady_clock::now() - start;
        const auto period = std::chrono::nanoseconds(1'000'000'000ll * m_frames / 48000);
        if (took > period)
            ++m_lateMixes;
        if (took > m_worst.load())
            m_worst = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
        ++m_periods;
    }
    SoundPath::CEmulatedDirectSound* m_device;
    uint32_t m_frames;
    std::vector<uint8_t> m_block;
    std::atomic<uint64_t> m_periods{0};
    std::atomic<uint64_t> m_lateMixes{0};
    std::atomic<std::chrono::nanoseconds> m_worst{std::chrono::nanoseconds(0)};
};

void RunJackDeadlines(int seconds, int buffers)
{
    soundtest::JackServer jack;
    std::string why;
    if (!jack.Start(64, why))
    {
        std::printf("JACK deadline run skipped: %s\n", why.c_str());
        return;
    }
    MixSetup setup(buffers);
    // The mix format is 16-bit: the client mixes into its own block and the
    // float conversion is left to PortAudio here.
    auto output = snd::CreateSoundOutput(snd::Backend::PortAudioJack);
    snd::OutputParams params;
    params.framesPerPeriod = 64;
    if (!output->Open(params))
    {
        std::printf("JACK deadline run skipped: %s\n", output->LastError().c_str());
        return;
    }
    setup.device->ReserveMix(64 * 4);
    CDeadlineClient client(setup.device, 64);
    // The client writes 16-bit samples; the output runs in float, so the
    // block goes through the output's own conversion.
    struct Converting : snd::IRenderClient
    {
        CDeadlineClient* inner;
        std::vector<uint8_t> block;
        void RenderPeriod(uint8_t* data, uint32_t frames) override
        {
            block.resize(frames * 4);
            inner->RenderPeriod(block.data(), frames);
            snd::ConvertFrom16(reinterpret_cast<const int16_t*>(block.data()), frames * 2, 1,
                               snd::SampleType::Float32, data, 4);
        }
    } converting;
    converting.inner = &client;
    converting.block.reserve(64 * 4 * 4);
    output->Start(&converting);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    output->Stop();
    const uint64_t underflows = output->Underflows();
    output->Close();
    const double minutes = seconds / 60.0;
    std::printf("JACK dummy driver, 64 frames at 48000 Hz, %d buffers, %d s: %llu periods (%.0f expected), "
                "%llu reported underflows, %llu mixes longer than the period, worst mix %.1f us of %.1f us; "
                "deadline misses per minute: %.2f\n",
                buffers, seconds, static_cast<unsigned long long>(client.m_periods.load()),
                seconds * 48000.0 / 64, static_cast<unsigned long long>(underflows),
                static_cast<unsigned long long>(client.m_lateMixes.load()),
                client.m_worst.load().count() / 1000.0, 64 * 1e6 / 48000,
                (underflows + client.m_lateMixes) / minutes);
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--jack-seconds=", 15) == 0)
            seconds = std::atoi(argv[i] + 15);
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The same path with nothing to mix first: the misses the server and
    // the machine cause by themselves, for comparison.
    if (seconds > 0)
    {
        RunJackDeadlines(seconds, 0);
        RunJackDeadlines(seconds, 32);
    }
    return 0;
}
