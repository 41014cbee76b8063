// The presenters on files made by sox and ffmpeg in the test: durations
// within one sample frame of ffprobe's, the decoded samples of lossless files
// equal to ffmpeg's own 16-bit output, looping, positions and the loading
// errors; the WAVE reader's refusal of a damaged format.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "common/rte_exception.h"
#include "media/codecmap/codec_configuration.h"
#include "media/ffmpeg/ffmpeg_binding.h"
#include "sound/ffmpeg_presenter.h"
#include "sound/graph_presenter.h"
#include "sound/tests/support/sound_test_support.h"
#include "sound/wave_presenter.h"

namespace fs = std::filesystem;
using tonetest::Shell;

namespace
{

class PresenterTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (!tonetest::HaveTool("ffmpeg") || !tonetest::HaveTool("ffprobe") || !tonetest::HaveTool("sox"))
            GTEST_SKIP() << "ffmpeg, ffprobe or sox is not installed (scripts/setup.sh installs them)";
        if (CSoundPresenterFFmpeg::GetLibraryStatus() != 0)
            GTEST_SKIP() << "the FFmpeg libraries are not installed (scripts/setup.sh installs them)";
    }
    fs::path Make(const std::string& name, const std::string& command)
    {
        const fs::path path = m_root / name;
        EXPECT_EQ(0, Shell(command + " >/dev/null 2>&1")) << command;
        return path;
    }
    std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
    // The presenter delivers 16-bit stereo at the rate.
    static void ExpectStereo16(CSoundPresenterBase& presenter, uint32_t rate)
    {
        dsound::WAVEFORMATEX format{};
        presenter.GetFormat(&format);
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, rate);
        EXPECT_EQ(format.wBitsPerSample, 16);
    }
    // Every sample the FFmpeg presenter decodes from a file.
    static std::vector<int16_t> FfmpegSamples(const fs::path& file,
                                              const dsound::WAVEFORMATEX* format = nullptr)
    {
        CSoundPresenterFFmpeg ffmpeg(5000, 7500);
        if (format)
            ffmpeg.SetFormat(format);
        ffmpeg.Load(file.string());
        ffmpeg.SetPositions(0, 0);
        ffmpeg.Start();
        return Drain(ffmpeg);
    }
    // The media graph with ClipRender beside the test and a codec map of its
    // own that maps nothing (XDG_DATA_HOME is unset again by the test).
    void UseMediaGraphWithEmptyCodecMap()
    {
        CZvkGraphBuilder::SetClipRenderFolder(CLIPRENDER_FOLDER);
        const fs::path mapFolder = m_root / "data-home" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
        fs::create_directories(mapFolder);
        setenv("XDG_DATA_HOME", (m_root / "data-home").c_str(), 1);
        std::ofstream(mapFolder / "CodecMap.xml") << "<CodecMap><Extensions/></CodecMap>";
    }
    // Everything the presenter delivers from its start until it has no more.
    static std::vector<int16_t> Drain(CSoundPresenterBase& p, size_t limit = SIZE_MAX)
    {
        return tonetest::Drain(p, limit, std::chrono::seconds(20));
    }
    double ProbeSeconds(const fs::path& file)
    {
        const fs::path out = m_root / "probe.txt";
        Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " + Q(file) +
              " > " + Q(out));
        double seconds = 0;
        std::ifstream(out) >> seconds;
        // A container that keeps no duration per stream has one for the file.
        if (seconds == 0)
        {
            Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Q(file) + " > " + Q(out));
            std::ifstream(out) >> seconds;
        }
        return seconds;
    }
};

} // namespace

TEST_F(PresenterTest, DecodedFilesLastAsLongAsFfprobeSaysAndLosslessOnesMatchFfmpeg)
{
    const fs::path tone = Make("tone.wav", "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "tone.wav") +
                                               " synth 2.5 sine 440 sine 660 vol 0.5");
    struct Case
    {
        fs::path file;
        bool lossless;
    } cases[] = {
        {tone, true},
        {Make("tone.flac", "sox " + Q(tone) + " " + Q(m_root / "tone.flac")), true},
        {Make("tone.mp3", "ffmpeg -y -i " + Q(tone) + " " + Q(m_root / "tone.mp3")), false},
        {Make("tone.ogg", "ffmpeg -y -i " + Q(tone) + " -c:a libvorbis " + Q(m_root / "tone.ogg")), false},
        {Make("movie.mkv", "ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=25:duration=2.5 -i " + Q(tone) +
                               " -c:v mpeg4 -c:a flac -shortest " + Q(m_root / "movie.mkv")),
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file.filename().string());
        ASSERT_TRUE(fs::exists(c.file));
        CSoundPresenterFFmpeg p(5000, 7500);
        p.Load(c.file.string());
        const double probed = ProbeSeconds(c.file);
        EXPECT_NEAR(probed, p.GetDuration() / 1e7, 1.0 / 44100 + 1e-6);
        p.SetPositions(0, 0);
        p.Start();
        const std::vector<int16_t> got = Drain(p);
        if (c.lossless)
        {
            const fs::path raw = m_root / "ref.raw";
            ASSERT_EQ(0, Shell("ffmpeg -y -v error -i " + Q(c.file) +
                               " -map 0:a:0 -f s16le -ac 2 -ar 44100 " + Q(raw)));
            const std::string bytes = [&]
            {
                std::ifstream in(raw, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            }();
            std::vector<int16_t> expected(bytes.size() / 2);
            std::memcpy(expected.data(), bytes.data(), expected.size() * 2);
            ASSERT_EQ(expected.size(), got.size());
            EXPECT_TRUE(expected == got);
        }
        else
            EXPECT_NEAR(double(got.size()) / 2 / 44100, probed, 0.1);
    }
}

TEST_F(PresenterTest, ALoopingPresenterStartsAgainAtItsStartWhenRewound)
{
    std::vector<int16_t> samples = tonetest::Counting(44100 * 2 / 2);
    tonetest::WriteWave(m_root / "half.wav", samples, 44100);
    CSoundPresenterFFmpeg p(1000, 1500);
    p.Load((m_root / "half.wav").string());
    p.SetLoop(true);
    p.SetPositions(2500000, 0);
    p.Start();
    std::vector<int16_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<uint8_t> chunk(4096);
    while (got.size() < samples.size() * 2 && std::chrono::steady_clock::now() < deadline)
    {
        p.Rewind();
        const int32_t n = p.Read(chunk.data(), 4096);
        got.insert(got.end(), reinterpret_cast<int16_t*>(chunk.data()),
                   reinterpret_cast<int16_t*>(chunk.data()) + n / 2);
        EXPECT_TRUE(p.HasPendingData());
    }
    // From 0.25 s to the end, then from 0.25 s again.
    const std::vector<int16_t> pass(samples.begin() + 44100 / 4 * 2, samples.end());
    ASSERT_GE(got.size(), pass.size() * 2);
    EXPECT_TRUE(std::equal(pass.begin(), pass.end(), got.begin()));
    EXPECT_TRUE(std::equal(pass.begin(), pass.end(), got.begin() + pass.size()));
}

TEST_F(PresenterTest, LoadingAndPositionErrorsAreTheSystemsOwn)
{
    tonetest::WriteWave(m_root / "a.wav", tonetest::Counting(44100 * 2), 44100);
    std::ofstream(m_root / "junk.wav") << "not a sound at all";
    Make("silent.mkv", "ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 " +
                           Q(m_root / "silent.mkv"));
    struct Case
    {
        std::function<void(CSoundPresenterFFmpeg&)> call;
        uint32_t number;
    } cases[] = {
        {[&](CSoundPresenterFFmpeg& p) { p.Load((m_root / "junk.wav").string()); }, uint32_t(-999)},
        {[&](CSoundPresenterFFmpeg& p) { p.Load((m_root / "silent.mkv").string()); }, 109},
        {[&](CSoundPresenterFFmpeg& p) { p.Start(); }, uint32_t(-999)},
        {[&](CSoundPresenterFFmpeg& p)
         {
             p.Load((m_root / "a.wav").string());
             p.SetPositions(5000000, 4000000);
         },
         1234},
        {[&](CSoundPresenterFFmpeg& p)
         {
             p.Load((m_root / "a.wav").string());
             p.SetPositions(20000000, 0);
         },
         1234},
        {[&](CSoundPresenterFFmpeg& p)
         {
             p.Load((m_root / "a.wav").string());
             p.SetPositions(0, 20000000);
         },
         1234},
    };
    for (const Case& c : cases)
    {
        CSoundPresenterFFmpeg p(1000, 1500);
        try
        {
            c.call(p);
            ADD_FAILURE() << "no error " << int32_t(c.number);
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(c.number, e.ErrNum()) << e.ErrMsg();
        }
    }
}

// A file FFmpeg opens but whose streams it cannot make out is the system's
// error 18044, not the catch-all of a file that is no media at all; the
// presenter stays usable for the next file.
TEST_F(PresenterTest, StreamsFFmpegCannotMakeOutAreError18044)
{
    tonetest::WriteWave(m_root / "a.wav", tonetest::Counting(44100), 44100);
    CSoundPresenterFFmpeg p(1000, 1500);
    CFFmpegBinding& binding = *CFFmpegBinding::Get();
    const auto findStreamInfo = binding.avformat_find_stream_info;
    binding.avformat_find_stream_info = [](AVFormatContext*, AVDictionary**) { return -1; };
    struct Restore
    {
        CFFmpegBinding& binding;
        decltype(findStreamInfo) real;
        ~Restore() { binding.avformat_find_stream_info = real; }
    } restore{binding, findStreamInfo};
    try
    {
        p.Load((m_root / "a.wav").string());
        ADD_FAILURE() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 18044u);
        EXPECT_STREQ(e.ErrMsg(), "Unable to load sound 18");
    }
    binding.avformat_find_stream_info = findStreamInfo;
    EXPECT_NO_THROW(p.Load((m_root / "a.wav").string()));
    EXPECT_GT(p.GetDuration(), 0);
}

TEST(WavePresenter, AFormatWithoutBlockAlignmentIsRefused)
{
    const fs::path path = fs::temp_directory_path() / ("tonekit-align-" + std::to_string(getpid()) + ".wav");
    tonetest::WriteWave(path, tonetest::Counting(100));
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(32);
        f.put(0).put(0);
    }
    CSoundPresenterWave p(1000, 1500);
    try
    {
        p.Load(path.string());
        ADD_FAILURE() << "loaded";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(101u, e.ErrNum());
    }
    fs::remove(path);
}

// A stream whose channels change on the way (here two MP3 files one after
// the other, stereo then mono) plays to its end: the resampler follows each
// frame's own channels, where one made for two channels read a second
// channel the mono frames do not have.
TEST_F(PresenterTest, AStreamWhoseChannelsChangeOnTheWayPlaysToItsEnd)
{
    const fs::path stereo = Make("stereo.mp3", "ffmpeg -y -f lavfi -i sine=frequency=660:duration=0.5 -ac 2 "
                                               "-c:a libmp3lame -b:a 32k " +
                                                   Q(m_root / "stereo.mp3"));
    const fs::path mono = Make("mono.mp3", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.5 -ac 1 "
                                           "-c:a libmp3lame -b:a 32k " +
                                               Q(m_root / "mono.mp3"));
    const fs::path both = m_root / "stereo-then-mono.mp3";
    ASSERT_EQ(0, Shell("cat " + Q(stereo) + " " + Q(mono) + " > " + Q(both)));
    const std::vector<int16_t> samples = FfmpegSamples(both);
    // Both halves, 44100 frames a second of two samples each.
    EXPECT_GT(samples.size(), size_t(0.95 * 44100 * 2));
    // The mono half is there: its last samples are not silence.
    const auto tail = samples.end() - std::min<ptrdiff_t>(4410, ptrdiff_t(samples.size()));
    EXPECT_TRUE(std::any_of(tail, samples.end(), [](int16_t v) { return std::abs(v) > 1000; }));
}

// A damaged header may claim any sample rate; one past the highest in use is
// refused by both readers at once (FFmpeg's resampler worked on a billion
// samples per second for longer than the loader waits), and the highest
// loads.
TEST_F(PresenterTest, ASampleRatePastTheHighestInUseIsRefusedByBothReaders)
{
    struct RateCase
    {
        uint32_t rate;
        uint32_t ffmpegError; // 0: loads
        uint32_t waveError;
    };
    for (const RateCase& c : {RateCase{768000, 0, 0}, RateCase{768001, uint32_t(-999), 101},
                              RateCase{1073789824, uint32_t(-999), 101}})
    {
        const fs::path path = m_root / ("rate" + std::to_string(c.rate) + ".wav");
        tonetest::WriteWave(path, tonetest::Counting(2000), c.rate);
        const auto errorOf = [&path](CSoundPresenterBase& presenter) -> uint32_t
        {
            try
            {
                presenter.Load(path.string());
                return 0;
            }
            catch (const CRteException& e)
            {
                if (e.ErrNum() == uint32_t(-999))
                {
                    EXPECT_NE(std::string(e.ErrMsg()).find("sample rate"), std::string::npos) << e.ErrMsg();
                }
                return e.ErrNum();
            }
        };
        CSoundPresenterFFmpeg ffmpeg(1000, 1500);
        CSoundPresenterWave wave(1000, 1500);
        EXPECT_EQ(errorOf(ffmpeg), c.ffmpegError) << c.rate;
        EXPECT_EQ(errorOf(wave), c.waveError) << c.rate;
    }
}

TEST_F(PresenterTest, AMediaGraphDeliversTheSameSamplesAsFfmpegForLosslessFiles)
{
    const fs::path tone = Make("graph.wav", "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "graph.wav") +
                                                " synth 1.5 sine 440 sine 660 vol 0.5");
    const fs::path flac = Make("graph.flac", "sox " + Q(tone) + " " + Q(m_root / "graph.flac"));
    UseMediaGraphWithEmptyCodecMap();
    for (const fs::path& file : {tone, flac})
    {
        SCOPED_TRACE(file.filename().string());
        const std::vector<int16_t> expected = FfmpegSamples(file);
        CSoundPresenterDirectShow graph(1000, 1500);
        graph.Load(file.string());
        ExpectStereo16(graph, 44100);
        EXPECT_NEAR(graph.GetDuration() / 1e7, 1.5, 0.001);
        const auto report = graph.GetGraphReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->errors, 0);
        EXPECT_TRUE(report->autoConnected);
        EXPECT_TRUE(fs::exists(file.string() + "-AudioLoadReport.xml"));
        graph.Start();
        const std::vector<int16_t> got = Drain(graph);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(graph.GetPresentedBytes(), static_cast<int32_t>(got.size() * 2));
    }
    unsetenv("XDG_DATA_HOME");
}

// A sound stopped while the graph's streaming thread waits for room in the
// renderer's buffer, and started again, goes on where it stopped: the pause
// must not end the graph's stream.
TEST_F(PresenterTest, AMediaGraphStoppedWithAFullBufferGoesOnWhereItStopped)
{
    const fs::path tone =
        Make("graph-stop.wav",
             "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "graph-stop.wav") + " synth 3 sine 440 vol 0.5");
    UseMediaGraphWithEmptyCodecMap();
    const std::vector<int16_t> expected = FfmpegSamples(tone);
    // A buffer of half a second, far shorter than the sound.
    CSoundPresenterDirectShow graph(500, 250);
    graph.Load(tone.string());
    graph.Start();
    std::vector<int16_t> got = Drain(graph, 8192);
    for (int32_t stop = 0; stop < 3; ++stop)
    {
        // Time enough for the streaming thread to fill the buffer and wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        graph.Stop(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        graph.Start();
        const std::vector<int16_t> more = Drain(graph, 16384);
        got.insert(got.end(), more.begin(), more.end());
    }
    const std::vector<int16_t> rest = Drain(graph);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    unsetenv("XDG_DATA_HOME");
}

// A presenter asked for the device's own format delivers a file in another
// rate and sample size in that format through the graph's converter, as
// long and as loud as FFmpeg's conversion of it.
TEST_F(PresenterTest, AMediaGraphConvertsToTheRequestedFormatAsFfmpegDoes)
{
    const fs::path tone = Make("graph-u8.wav", "sox -D -n -r 22050 -c 2 -b 8 " + Q(m_root / "graph-u8.wav") +
                                                   " synth 1 sine 440 vol 0.5");
    UseMediaGraphWithEmptyCodecMap();
    dsound::WAVEFORMATEX device{};
    device.wFormatTag = dsound::WAVE_FORMAT_PCM;
    device.nChannels = 2;
    device.nSamplesPerSec = 48000;
    device.wBitsPerSample = 16;
    device.nBlockAlign = 4;
    device.nAvgBytesPerSec = 48000 * 4;
    const std::vector<int16_t> expected = FfmpegSamples(tone, &device);
    CSoundPresenterDirectShow graph(1000, 1500);
    graph.SetFormat(&device);
    graph.Load(tone.string());
    ExpectStereo16(graph, 48000);
    graph.Start();
    const std::vector<int16_t> got = Drain(graph);
    // One second in either: the resamplers' filters differ in the last
    // few samples, never in the length.
    EXPECT_NEAR(static_cast<double>(got.size()), 96000.0, 64);
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()), 64);
    const auto rms = [](const std::vector<int16_t>& samples)
    {
        double sum = 0;
        for (int16_t s : samples)
            sum += double(s) * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
    };
    EXPECT_NEAR(rms(got), rms(expected), rms(expected) * 0.02);
    EXPECT_NEAR(rms(got), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 * 0.05);
    // Sample by sample within the 8-bit source's own step.
    const size_t common = std::min(got.size(), expected.size());
    double worst = 0;
    for (size_t i = 0; i < common; ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - expected[i]));
    EXPECT_LT(worst, 2 * 256.0 + 1);
    unsetenv("XDG_DATA_HOME");
}

// The FFmpeg libraries are loaded once in a run: a sound loaded after the
// last one has gone finds them loaded, as a run that reloads its only FFmpeg
// sound for every trial does.
TEST_F(PresenterTest, TheFFmpegLibrariesStayLoadedWhenTheLastFFmpegSoundGoes)
{
    const fs::path tone =
        Make("once.wav", "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "once.wav") + " synth 0.1 sine 440");
    const auto load = [&]
    {
        CSoundPresenterFFmpeg presenter(1000, 1500);
        presenter.Load(tone.string());
    };
    load();
    const int32_t loads = CFFmpegBinding::GetLoadCount();
    EXPECT_GE(loads, 1);
    for (int i = 0; i < 3; ++i)
        load();
    EXPECT_EQ(CFFmpegBinding::GetLoadCount(), loads);
}
