// ToneKit's timing and decoding figures, printed as lines that
// bench/tonekit/tonekit_bench.py reads:
//   decode FILE RATE  the FFmpeg presenter decoding the whole file at its
//                   own rate in stereo, as a sound buffer reads it: the wall
//                   time, against which the script times `ffmpeg -f null`;
//   virtual         a sound buffer started at chosen periods of the virtual
//                   sound clock (SoundPath's callback driver writing a WAV
//                   file): how many samples its first sample lies off the
//                   requested one (goal 0);
//   reload FILE N   the FFmpeg presenter made and loaded N times as the only
//                   FFmpeg user of the process, against N times while
//                   another presenter stays (goal: a ratio near 1, the
//                   libraries loaded once per run);
//   jack            the same buffer started at random moments on a JACK
//                   dummy server of 64-frame periods: the samples from the
//                   request until the mixer takes the sound's first period
//                   (goal: at most one period).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/rte_ptr.h"
#include "media/ffmpeg/ffmpeg_binding.h"
#include "media/soundpath/tests/support/sound_servers.h"
#include "platform/settings/settings_store.h"
#include "platform/sound/sound_output.h"
#include "sound/ffmpeg_presenter.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/tests/support/sound_test_support.h"

namespace snd = tessaly::sound;
using Clock = std::chrono::steady_clock;

namespace
{

int Decode(const char* file, uint32_t rate)
{
    if (CSoundPresenterFFmpeg::GetLibraryStatus() != 0)
    {
        std::printf("error the FFmpeg libraries are missing\n");
        return 1;
    }
    // The file's own rate in stereo, as a device of that rate asks for it:
    // no resampling, as the ffmpeg tool does none.
    const dsound::WAVEFORMATEX own{dsound::WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    const auto start = Clock::now();
    CSoundPresenterFFmpeg presenter(5000, 7500);
    presenter.SetFormat(&own);
    presenter.Load(file);
    const int64_t duration = presenter.GetDuration();
    presenter.Start();
    std::vector<uint8_t> chunk(1 << 16);
    int64_t bytes = 0;
    for (;;)
    {
        const int32_t n = presenter.Read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (n > 0)
            bytes += n;
        else if (!presenter.HasPendingData())
            break;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    presenter.Unload();
    std::printf("decode seconds=%.4f audio=%.3f bytes=%lld rate=%u\n", seconds, duration / 1e7,
                static_cast<long long>(bytes), own.nSamplesPerSec);
    return 0;
}

// The test support's private folders and in-process outputs, outside a test.
class Rig : public tonetest::SoundTest
{
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    using SoundTest::m_experiments;
    using SoundTest::m_root;
    using SoundTest::UseWavDriver;
};

CRtePtr<CSoundBuffer> PreparedTone(CSoundDevice& device, const std::filesystem::path& folder)
{
    std::vector<int16_t> tone(4800 * 2, 12000);
    tonetest::WriteWave(folder / "tone.wav", tone);
    _SOUNDBUFFERINFO info{1000, 0, 0};
    CSoundBuffer* raw = nullptr;
    device.CreateBuffer(&info, &raw);
    CRtePtr<CSoundBuffer> b;
    b.Attach(raw);
    b->SetFilename((folder / "tone.wav").string());
    b->SetSoundMode(CSoundBuffer::Buffered);
    b->Load(true);
    return b;
}

// The frame of the WAV file's first sample that is not silence.
int64_t FirstSound(const std::filesystem::path& wav)
{
    const std::vector<int16_t> samples = tonetest::ReadWaveSamples(wav);
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0)
            return static_cast<int64_t>(i / 2);
    return -1;
}

int Virtual()
{
    constexpr uint32_t kPeriod = 256;
    int64_t worst = 0;
    int64_t base = -1;
    for (uint32_t periods : {0u, 1u, 7u, 40u, 333u})
    {
        Rig rig;
        rig.Begin();
        const auto out = rig.m_root / "out.wav";
        rig.UseWavDriver(out, kPeriod);
        CRtePtr<CSoundDevice> device;
        device.Attach(new CSoundDevice());
        device->SetApi("ASIO");
        device->Open();
        {
            CRtePtr<CSoundBuffer> b = PreparedTone(*device, rig.m_root);
            snd::VirtualSoundClock::Advance(periods);
            b->Play();
            for (int i = 0; i < 100; ++i)
            {
                snd::VirtualSoundClock::Advance(1);
                b->SoundBufferInstancePoll();
            }
        }
        device->Close();
        const int64_t first = FirstSound(out);
        if (base < 0)
            base = first; // the output's own start, before any request
        const int64_t off = first - base - int64_t(periods) * kPeriod;
        std::printf("virtual period=%u requested=%lld first=%lld off=%lld\n", periods,
                    static_cast<long long>(base + int64_t(periods) * kPeriod), static_cast<long long>(first),
                    static_cast<long long>(off));
        worst = std::max(worst, off < 0 ? -off : off);
        device = nullptr;
        rig.End();
    }
    std::printf("virtual worst=%lld\n", static_cast<long long>(worst));
    return 0;
}

int Jack(int starts)
{
    Rig rig;
    rig.Begin();
    soundtest::JackServer jack;
    std::string why;
    if (!jack.Start(64, why))
    {
        std::printf("error no JACK server: %s\n", why.c_str());
        rig.End();
        return 1;
    }
    tessaly::SettingsStore store(rig.m_root / "xdg" / "Tessaly" / "settings.ini");
    store.SetString("Software\\ASIO\\JACK", "CLSID", "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A10}");
    std::FILE* ini = std::fopen((rig.m_experiments / "asio.ini").c_str(), "w");
    std::fputs("[ASIO]\nDriverName=JACK\nBufferSize=64\n", ini);
    std::fclose(ini);
    CRtePtr<CSoundDevice> device;
    device.Attach(new CSoundDevice());
    device->SetApi("ASIO");
    device->Open();
    std::mt19937 random(47);
    std::vector<double> offs;
    {
        CRtePtr<CSoundBuffer> b = PreparedTone(*device, rig.m_root);
        b->SetPositionTimeFormat(CSoundBuffer::Bytes);
        for (int i = 0; i < starts; ++i)
        {
            b->Stop();
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 3000));
            const auto requested = Clock::now();
            b->Play();
            auto taken = requested;
            while (b->GetCurrentPosition() <= 0 && Clock::now() - requested < std::chrono::seconds(1))
                taken = Clock::now();
            offs.push_back(std::chrono::duration<double>(taken - requested).count() * 48000.0);
        }
        b->Stop();
    }
    device->Close();
    device = nullptr;
    jack.Stop();
    rig.End();
    std::sort(offs.begin(), offs.end());
    const double mean = std::accumulate(offs.begin(), offs.end(), 0.0) / offs.size();
    std::printf("jack starts=%zu period=64 mean=%.1f median=%.1f p95=%.1f worst=%.1f\n", offs.size(), mean,
                offs[offs.size() / 2], offs[offs.size() * 95 / 100], offs.back());
    return 0;
}

// Seconds for `count` loads of the file by a presenter made for each.
double Reloads(const char* file, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        CSoundPresenterFFmpeg presenter(1000, 1500);
        presenter.Load(file);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Reload(const char* file, int count)
{
    if (CSoundPresenterFFmpeg::GetLibraryStatus() != 0)
    {
        std::printf("error the FFmpeg libraries are missing\n");
        return 1;
    }
    const int32_t loadsBefore = CFFmpegBinding::GetLoadCount();
    const double alone = Reloads(file, count);
    const int32_t loadsAlone = CFFmpegBinding::GetLoadCount() - loadsBefore;
    double kept;
    {
        CSoundPresenterFFmpeg keeper(1000, 1500);
        kept = Reloads(file, count);
    }
    std::printf("reload count=%d alone=%.4f kept=%.4f libraryloads=%d\n", count, alone, kept,
                static_cast<int>(loadsAlone));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "decode") == 0)
        return Decode(argv[2], static_cast<uint32_t>(std::atoi(argv[3])));
    if (argc >= 2 && std::strcmp(argv[1], "virtual") == 0)
        return Virtual();
    if (argc >= 4 && std::strcmp(argv[1], "reload") == 0)
        return Reload(argv[2], std::atoi(argv[3]));
    if (argc >= 2 && std::strcmp(argv[1], "jack") == 0)
        return Jack(argc >= 3 ? std::atoi(argv[2]) : 200);
    std::fprintf(stderr, "usage: tonekit_bench decode FILE RATE | reload FILE N | virtual | jack [STARTS]\n");
    return 2;
}
