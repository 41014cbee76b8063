// The media-graph presenter on every kind of sound a researcher brings:
// files made by sox and ffmpeg in the test (WAV, FLAC, MP3 with and without
// an ID3 tag, AAC, Ogg Vorbis, a movie with an AAC track), decoded through
// the graph with and without a sound device's format and compared with
// ffmpeg's own 16-bit decoding of the same file; every load is bounded, so
// that a graph that never prerolls fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "common/rte_exception.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"
#include "sound/graph_presenter.h"
#include "sound/tests/support/sound_test_support.h"

namespace fs = std::filesystem;
using tonetest::Shell;

namespace
{

constexpr uint32_t kRate = 44100;

class GraphPresenterTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        if (!tonetest::HaveTool("ffmpeg") || !tonetest::HaveTool("sox"))
            GTEST_SKIP() << "ffmpeg or sox is not installed (scripts/setup.sh installs them)";
        // ClipRender beside the test and a codec map that maps nothing, so
        // that every element is found by rank.
        CZvkGraphBuilder::SetClipRenderFolder(CLIPRENDER_FOLDER);
        const fs::path mapFolder = m_root / "data-home" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
        fs::create_directories(mapFolder);
        setenv("XDG_DATA_HOME", (m_root / "data-home").c_str(), 1);
        std::ofstream(mapFolder / "CodecMap.xml") << "<CodecMap><Extensions/></CodecMap>";
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        SoundTest::TearDown();
    }
    fs::path Make(const std::string& name, const std::string& command)
    {
        const fs::path path = m_root / name;
        EXPECT_EQ(0, Shell(command + " >/dev/null 2>&1")) << command;
        return path;
    }
    static std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }
    // ffmpeg's decoding of the file's first sound stream, 16-bit stereo.
    std::vector<int16_t> FfmpegS16(const fs::path& file)
    {
        const fs::path raw = m_root / "reference.raw";
        EXPECT_EQ(0, Shell("ffmpeg -nostdin -y -v error -i " + Q(file) + " -map 0:a:0 -f s16le -ac 2 -ar " +
                           std::to_string(kRate) + " " + Q(raw)));
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    // The presenter's Load on a thread of its own: the error number (0 on
    // success). A load that does not return within the bound ends the test
    // program, since the thread holding it can be neither joined nor left.
    static uint32_t LoadWithinBound(CSoundPresenterDirectShow& p, const fs::path& file)
    {
        std::packaged_task<uint32_t()> task(
            [&]
            {
                try
                {
                    p.Load(file.string());
                    return 0u;
                }
                catch (const CRteException& e)
                {
                    return e.ErrNum();
                }
            });
        std::future<uint32_t> result = task.get_future();
        std::thread loader(std::move(task));
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            std::fprintf(stderr, "FAILED: loading %s through the media graph never returned\n", file.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        loader.join();
        return result.get();
    }
};

// How the graph's samples stand against ffmpeg's: the offset (in sample
// frames) at which they agree best, the largest difference there over the
// samples both have, and how many frames longer the graph's sound is.
struct Agreement
{
    int32_t offset = 0;
    int32_t worst = 0;
    int64_t longer = 0;
    int64_t worstAt = 0;
};

Agreement Compare(const std::vector<int16_t>& reference, const std::vector<int16_t>& got, int32_t maxOffset,
                  int64_t edgeFrames)
{
    Agreement a;
    a.longer = (static_cast<int64_t>(got.size()) - static_cast<int64_t>(reference.size())) / 2;
    // Aligned on a stretch from the middle of the reference.
    const int64_t from = static_cast<int64_t>(reference.size()) / 4 & ~int64_t(1);
    const int64_t span = std::min<int64_t>(4096, static_cast<int64_t>(reference.size()) / 4);
    double best = -1;
    for (int32_t offset = -maxOffset; offset <= maxOffset; ++offset)
    {
        double sum = 0;
        for (int64_t i = from; i < from + span; ++i)
        {
            const int64_t j = i + 2 * int64_t(offset);
            sum += j >= 0 && j < static_cast<int64_t>(got.size()) ? std::fabs(double(reference[i]) - got[j])
                                                                  : 65536.0;
        }
        if (best < 0 || sum < best)
        {
            best = sum;
            a.offset = offset;
        }
    }
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(reference.size()),
                                          static_cast<int64_t>(got.size()) - 2 * int64_t(a.offset)) -
                        2 * edgeFrames;
    for (int64_t i = 2 * edgeFrames; i < end; ++i)
    {
        const int64_t j = i + 2 * int64_t(a.offset);
        if (j >= 0 && j < static_cast<int64_t>(got.size()))
        {
            if (std::abs(int32_t(reference[i]) - got[j]) > a.worst)
                a.worstAt = i / 2;
            a.worst = std::max(a.worst, std::abs(int32_t(reference[i]) - got[j]));
        }
    }
    return a;
}

} // namespace

// Every kind of compressed sound reaches the sound-path renderer through
// the graph's converter, with and without a device format to deliver, and
// decodes to ffmpeg's samples: lossless files exactly, lossy ones within a
// step of rounding (the same decoders, rounded alike). An MP3 loses the
// encoder's lead-in and tail by its LAME header on both routes. Where the
// two differ the table says so: the movie's track starts one frame later
// and ends where its edit list ends it, up to one AAC frame before
// ffmpeg's end.
TEST_F(GraphPresenterTest, EveryKindOfSoundDecodesThroughTheGraphAsFfmpegDecodesIt)
{
    const fs::path tone = Make("tone.wav", "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "tone.wav") +
                                               " synth 1.5 sine 440 sine 660 vol 0.5");
    const std::string ffmpeg = "ffmpeg -nostdin -y -i " + Q(tone) + " ";
    struct Case
    {
        fs::path file;
        int32_t offset;  // the graph's lead over ffmpeg, in frames
        int64_t edge;    // frames left out of the comparison at each end
        int32_t worst;   // the largest sample difference
        int64_t shorter; // the graph's sound is at most this many frames shorter
        int64_t longer;  // and at most this many longer
    } cases[] = {
        {tone, 0, 0, 0, 0, 0},
        {Make("tone.flac", "sox " + Q(tone) + " " + Q(m_root / "tone.flac")), 0, 0, 0, 0, 0},
        {Make("plain.mp3",
              ffmpeg + "-c:a libmp3lame -id3v2_version 0 -write_id3v1 0 " + Q(m_root / "plain.mp3")),
         0, 0, 1, 0, 1},
        {Make("tagged.mp3", ffmpeg +
                                "-c:a libmp3lame -id3v2_version 3 -metadata title=Tone -metadata "
                                "artist=Lab " +
                                Q(m_root / "tagged.mp3")),
         0, 0, 1, 0, 1},
        {Make("tone.aac", ffmpeg + "-c:a aac " + Q(m_root / "tone.aac")), 0, 0, 1, 0, 0},
        {Make("tone.ogg", ffmpeg + "-c:a libvorbis " + Q(m_root / "tone.ogg")), 0, 0, 1, 0, 1},
        {Make("movie.mp4", "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1.5 -i " +
                               Q(tone) + " -c:v mpeg4 -c:a aac -shortest " + Q(m_root / "movie.mp4")),
         1, 0, 1, 1024, 0},
    };
    dsound::WAVEFORMATEX device{};
    device.wFormatTag = dsound::WAVE_FORMAT_PCM;
    device.nChannels = 2;
    device.nSamplesPerSec = kRate;
    device.wBitsPerSample = 16;
    device.nBlockAlign = 4;
    device.nAvgBytesPerSec = kRate * 4;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(fs::exists(c.file)) << c.file;
        const std::vector<int16_t> reference = FfmpegS16(c.file);
        ASSERT_GT(reference.size(), kRate) << c.file;
        for (const bool withDevice : {false, true})
        {
            SCOPED_TRACE(c.file.filename().string() + (withDevice ? " with the device's format" : " alone"));
            CSoundPresenterDirectShow graph(1000, 1500);
            if (withDevice)
                graph.SetFormat(&device);
            ASSERT_EQ(0u, LoadWithinBound(graph, c.file)) << [&]
            {
                std::ifstream report(c.file.string() + "-AudioLoadReport.xml");
                return std::string(std::istreambuf_iterator<char>(report), {});
            }();
            dsound::WAVEFORMATEX format{};
            graph.GetFormat(&format);
            EXPECT_EQ(format.nChannels, 2);
            EXPECT_EQ(format.nSamplesPerSec, kRate);
            EXPECT_EQ(format.wBitsPerSample, 16);
            graph.Start();
            const std::vector<int16_t> got = tonetest::Drain(graph);
            const Agreement a = Compare(reference, got, 2 * 1152, c.edge);
            EXPECT_EQ(a.offset, c.offset);
            EXPECT_LE(a.worst, c.worst) << "at frame " << a.worstAt << " of " << reference.size() / 2;
            EXPECT_GE(a.longer, -c.shorter);
            EXPECT_LE(a.longer, c.longer);
        }
    }
}

// A graph that fails to load says why: errors the builder recorded (every
// splitter of a WAV file barred) send the researcher to the load report,
// written beside the file; a file no source knows reaches no sound renderer.
TEST_F(GraphPresenterTest, AGraphThatFailsToLoadRaisesTheErrorOfItsCause)
{
    const fs::path tone =
        Make("tone.wav", "sox -n -r 44100 -c 2 -b 16 " + Q(m_root / "tone.wav") + " synth 0.2 sine 440");
    {
        std::ofstream noise(m_root / "noise.snd", std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            noise.put(static_cast<char>((i * 7919) % 251));
    }
    std::string barred;
    for (const char* splitter : {"wavparse", "avdemux_wav"})
        barred += "<BlacklistFilter><Guid>" + CanonicalGuidText(mediagraph::FactoryClassId(splitter)) +
                  "</Guid></BlacklistFilter>";
    std::ofstream(m_root / "data-home" / "Zvk" / "Tessaly" / "3.0" / "Mapwright" / "CodecMap.xml")
        << "<CodecMap><Extensions/><BlacklistFilters>" << barred << "</BlacklistFilters></CodecMap>";
    const fs::path missing = m_root / "missing.wav";
    const std::string named = "Unable to find the sound file specified\n\nName: " + missing.string() +
                              "\nPath: " + missing.string();
    const struct
    {
        fs::path file;
        uint32_t error;
        std::string text;
        bool reported;
    } cases[] = {
        {tone, 18049, "Unable to load sound 203 - please view the AudioReport in your experiment folder",
         true},
        {m_root / "noise.snd", 18051,
         "Unable to load sound 205\nSound: '" + (m_root / "noise.snd").string() + "'\nReport: '" +
             (m_root / "noise.snd").string() + "-AudioLoadReport.xml'",
         true},
        // Named as FFmpeg's presenter names it; there is nothing to report.
        {missing, 18028, named, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.filename().string());
        CSoundPresenterDirectShow graph(1000, 1500);
        try
        {
            graph.Load(c.file.string());
            ADD_FAILURE() << "loaded";
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(c.error, e.ErrNum());
            EXPECT_EQ(c.text, e.ErrMsg());
            EXPECT_FALSE(e.IsFatal());
        }
        EXPECT_EQ(c.reported, fs::exists(c.file.string() + "-AudioLoadReport.xml"));
    }
}
