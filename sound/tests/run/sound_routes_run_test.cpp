// What a participant hears of a sound, by the route the codec map sends its
// file along (FFmpeg, or the media graph) and the buffer's sound mode: Quill
// scripts run headless through tessaly-run with the sound output written to
// a WAV file, and that file is held against ffmpeg's own decoding of each
// file. The fixtures are made by ffmpeg at test time, a few tenths of a
// second each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/soundpath/tests/support/sound_servers.h"
#include "platform/settings/settings_store.h"
#include "sound/tests/run/graph_map.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;
constexpr size_t kRate = 48000;
// 10 ms windows of stereo frames.
constexpr size_t kWindow = 480;

// A rising sweep: its cross-correlation with itself has one sharp peak, so
// a sound found in the output is found at its own place.
const std::string kSweep = "aevalsrc='0.4*sin(2*PI*(300*t+1500*t*t))':s=48000:d=";

// ffmpeg's decoding of a file as the output plays it: 16-bit stereo at
// 48 kHz (a mono file spread over both channels by ffmpeg's own rule).
std::vector<int16_t> Decoded(const fs::path& file, const fs::path& raw)
{
    std::string output;
    EXPECT_EQ(0, e2e::RunCommand("ffmpeg -nostdin -v error -y -i " + e2e::Quote(file) +
                                     " -map 0:a:0 -f s16le -ac 2 -ar 48000 " + e2e::Quote(raw),
                                 output))
        << output;
    const std::string bytes = e2e::ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double WindowEnergy(const std::vector<int16_t>& stereo, size_t window)
{
    double sum = 0;
    for (size_t i = window * kWindow * 2; i < (window + 1) * kWindow * 2 && i < stereo.size(); ++i)
        sum += double(stereo[i]) * stereo[i];
    return sum;
}

bool Loud(const std::vector<int16_t>& stereo, size_t window)
{
    // Silence, dither and the codecs' faint lead-ins are quiet.
    return WindowEnergy(stereo, window) >= double(kWindow) * 2 * 100 * 100;
}

// The sounds heard, as spans of whole 10 ms windows [first, last] that are
// loud, split where 50 ms or more are quiet.
struct Span
{
    size_t first = 0;
    size_t last = 0;
    size_t quietInside = 0;
};

std::vector<Span> Spans(const std::vector<int16_t>& stereo)
{
    std::vector<Span> spans;
    const size_t windows = stereo.size() / 2 / kWindow;
    size_t quiet = 0;
    for (size_t w = 0; w < windows; ++w)
    {
        if (!Loud(stereo, w))
        {
            ++quiet;
            continue;
        }
        if (spans.empty() || quiet >= 5)
            spans.push_back({w, w, 0});
        else
            spans.back().quietInside += quiet;
        spans.back().last = w;
        quiet = 0;
    }
    return spans;
}

// Frames from the first to the last sample of the span (and the window
// either side) that is loud on its own.
long LoudLength(const std::vector<int16_t>& stereo, const Span& span)
{
    const size_t from = (span.first > 0 ? span.first - 1 : 0) * kWindow * 2;
    const size_t to = std::min(stereo.size(), (span.last + 2) * kWindow * 2);
    long first = -1, last = -1;
    for (size_t i = from; i < to; ++i)
        if (std::abs(stereo[i]) > 300)
        {
            if (first < 0)
                first = long(i / 2);
            last = long(i / 2);
        }
    return first < 0 ? 0 : last - first + 1;
}

double Rms(const std::vector<int16_t>& stereo, size_t firstFrame, size_t frames)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = firstFrame * 2; i < (firstFrame + frames) * 2 && i < stereo.size(); ++i, ++n)
        sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

size_t FirstLoudFrame(const std::vector<int16_t>& stereo)
{
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::abs(stereo[i]) > 300)
            return i / 2;
    return 0;
}

// The best normalised cross-correlation of the reference's left channel
// with the heard one's, over the lags near where their first loud samples
// meet that keep the reference inside.
double BestCorrelation(const std::vector<int16_t>& heard, const std::vector<int16_t>& reference)
{
    const size_t h = heard.size() / 2, r = reference.size() / 2;
    if (r == 0 || h < r)
        return 0;
    double rr = 0;
    for (size_t i = 0; i < r; ++i)
        rr += double(reference[2 * i]) * reference[2 * i];
    const long meet = long(FirstLoudFrame(heard)) - long(FirstLoudFrame(reference));
    double best = 0;
    for (size_t lag = size_t(std::max(0L, meet - 240)); lag + r <= h && long(lag) <= meet + 240; ++lag)
    {
        double hr = 0, hh = 0;
        for (size_t i = 0; i < r; ++i)
        {
            const double a = heard[2 * (lag + i)];
            hr += a * reference[2 * i];
            hh += a * a;
        }
        if (hh > 0 && rr > 0)
            best = std::max(best, hr / std::sqrt(hh * rr));
    }
    return best;
}

class SoundRoutesRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = m_temp.Path() / "home";
        fs::create_directories(m_home / "Documents" / "My Experiments" / "3.0");
        fs::create_directories(m_temp.Path() / "xdg" / "Tessaly");
    }
    // `environment` (assignments) comes last, so it overrides the rest.
    int Run(const std::string& design, std::string& output, const std::string& environment = "")
    {
        const fs::path script = m_temp.Path() / "sound.qzs";
        e2e::WriteFile(script, e2e::Sectioned(design));
        return e2e::RunCommand("HOME=" + e2e::Quote(m_home) +
                                   " XDG_CONFIG_HOME=" + e2e::Quote(m_temp.Path() / "xdg") +
                                   " TESSALY_SOUND_OUTPUT=" + e2e::Quote("file:" + Heard().string()) +
                                   " JACK_NO_START_SERVER=1 " + environment + " " +
                                   e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(script),
                               output);
    }
    fs::path Heard() const { return m_temp.Path() / "out.wav"; }
    std::vector<int16_t> HeardSamples() const { return e2e::Samples(e2e::ReadFile(Heard())); }
    // Files named *.graph go to the media graph, from GStreamer's file
    // source; every other file to FFmpeg.
    void MapGraphFiles() { ASSERT_FALSE(tonerun::MapExtensionToGraph(kBin, m_home, ".graph").empty()); }
    void Make(const std::string& arguments)
    {
        std::string made;
        ASSERT_EQ(0, e2e::RunCommand("ffmpeg -nostdin -v error -y " + arguments, made)) << made;
    }
    // A device on the callback-driver output: 48 kHz, the rate it asks its
    // sounds for, so what is heard is what was decoded, sample for sample.
    static std::string OpenDevice(const std::string& api = "qzSoundApiASIO")
    {
        return "    Dim dev As New SoundDevice\r\n"
               "    dev.Name = \"Sound\"\r\n"
               "    Dim sinfo As SoundDeviceInfo\r\n"
               "    sinfo.API = " +
               api +
               "\r\n"
               "    dev.Open sinfo\r\n";
    }

    // A capture device recording 16-bit stereo at 48 kHz.
    static std::string OpenMic()
    {
        return "    Dim mic As New SoundCaptureDevice\r\n"
               "    mic.Name = \"Mic\"\r\n"
               "    Dim info As SoundCaptureDeviceInfo\r\n"
               "    info.Channels = 2\r\n"
               "    info.SamplesPerSecond = 48000\r\n"
               "    info.BitsPerSample = 16\r\n"
               "    mic.Open info\r\n";
    }

    // A script that records 300 ms into a buffer of `bufferMs` right after
    // the microphone's open and saves the take into `take`.
    static std::string TakeOf300Ms(const fs::path& take, int bufferMs)
    {
        return "Sub Main()\r\n" + OpenMic() +
               "    Dim c As SoundCaptureBuffer\r\n    Set c = mic.CreateCaptureBuffer(" +
               std::to_string(bufferMs) + ")\r\n    c.Filename = \"" + take.string() +
               "\"\r\n"
               "    c.Record\r\n"
               "    Sleep 300\r\n"
               "    c.Stop\r\n"
               "    c.SaveToFile\r\n"
               "    Print \"Saved\"\r\n"
               "    mic.Close\r\n"
               "End Sub\r\n";
    }

    e2e::TempFolder m_temp;
    fs::path m_home;
};

} // namespace

// The matrix: each bundled format, mono and stereo, through FFmpeg and
// through the media graph, streaming through a 100 ms ring and buffered
// whole, each loaded once and played three times: whole, from 100 ms in,
// and whole again after its start offset was set back to 0 (a sound
// played every trial from one load). Each play is heard in one piece, as
// long and as loud as ffmpeg decodes that part, and its sweep lies in the
// output as ffmpeg's decoding holds it.
TEST_F(SoundRoutesRun, EveryFormatSoundsAsFFmpegDecodesItThroughEitherRouteInEitherMode)
{
    MapGraphFiles();
    struct Format
    {
        const char* name;
        const char* encode;
        const char* extension;
    };
    const Format formats[] = {
        {"wav8", "-c:a pcm_u8 -f wav", ".wav"},      {"wav16", "-c:a pcm_s16le -f wav", ".wav"},
        {"wav24", "-c:a pcm_s24le -f wav", ".wav"},  {"mp3", "-c:a libmp3lame -f mp3", ".mp3"},
        {"aac", "-c:a aac -f adts", ".aac"},         {"flac", "-c:a flac -f flac", ".flac"},
        {"vorbis", "-c:a libvorbis -f ogg", ".ogg"}, {"opus", "-c:a libopus -f ogg", ".opus"},
    };
    const fs::path folder = m_temp.Path();
    std::string make = "-f lavfi -i " + kSweep + "0.3 ";
    struct Case
    {
        std::string file;
        std::string label;
        size_t reference;
        size_t skippedFrames; // of the reference, by the start offset
    };
    std::vector<fs::path> files;
    for (const Format& f : formats)
        for (int channels : {1, 2})
        {
            const fs::path file =
                folder / (std::string(f.name) + (channels == 1 ? "-mono" : "-stereo") + f.extension);
            make +=
                "-map 0:a -ac " + std::to_string(channels) + " " + f.encode + " " + e2e::Quote(file) + " ";
            files.push_back(file);
        }
    Make(make);
    std::vector<std::vector<int16_t>> references;
    std::vector<Case> cases;
    std::string design = "Sub PlaySound(dev As SoundDevice, file As String, mode As Long)\r\n"
                         "    Dim binfo As SoundBufferInfo\r\n"
                         "    binfo.MaxLength = 100\r\n"
                         "    If mode = qzSoundModeBuffered Then binfo.MaxLength = 1000\r\n"
                         "    Dim b As SoundBuffer\r\n"
                         "    Set b = dev.CreateBuffer(binfo)\r\n"
                         "    b.Filename = file\r\n"
                         "    b.SoundMode = mode\r\n"
                         "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
                         "    b.Load\r\n"
                         "    PlayOnce b\r\n"
                         "    b.StartOffset = 100\r\n"
                         "    PlayOnce b\r\n"
                         "    b.StartOffset = 0\r\n"
                         "    PlayOnce b\r\n"
                         "End Sub\r\n"
                         "Sub PlayOnce(b As SoundBuffer)\r\n"
                         "    Dim so As New SoundOut\r\n"
                         "    so.Buffers.Add b\r\n"
                         "    so.Duration = 2000\r\n"
                         "    so.Run\r\n"
                         "    Sleep 100\r\n"
                         "End Sub\r\n"
                         "Sub Main()\r\n" +
                         e2e::OpenDisplayLines() + OpenDevice();
    for (const fs::path& file : files)
    {
        references.push_back(Decoded(file, folder / "reference.raw"));
        fs::copy_file(file, fs::path(file.string() + ".graph"));
        for (const char* route : {"", ".graph"})
            for (int mode : {1, 0})
            {
                const std::string played = file.string() + route;
                const std::string label = file.filename().string() +
                                          (route[0] ? " through the graph" : " through FFmpeg") +
                                          (mode == 1 ? ", streaming" : ", buffered");
                for (const auto& [play, skipped] : {std::pair<const char*, size_t>{", first play", 0},
                                                    {", from 100 ms", kRate / 10},
                                                    {", again from 0", 0}})
                    cases.push_back({played, label + play, references.size() - 1, skipped});
                design += "    PlaySound dev, \"" + played + "\", " + std::to_string(mode) + "\r\n";
            }
    }
    design += "    dev.Close\r\n"
              "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual"), 0) << output;
    const std::vector<int16_t> heard = HeardSamples();
    const std::vector<Span> spans = Spans(heard);
    ASSERT_EQ(spans.size(), cases.size()) << "one sound heard for each played";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].label);
        const std::vector<int16_t>& whole = references[cases[i].reference];
        const std::vector<int16_t> reference(
            whole.begin() + long(std::min(whole.size(), cases[i].skippedFrames * 2)), whole.end());
        const std::vector<Span> own = Spans(reference);
        ASSERT_EQ(own.size(), 1u);
        const Span& span = spans[i];
        // In one piece, and as long as ffmpeg's decoding from its first
        // loud sample to its last, within 5 ms (GStreamer's Vorbis decoder
        // keeps 128 samples at the start that ffmpeg's leaves out).
        EXPECT_EQ(span.quietInside, 0u);
        const long length = LoudLength(heard, span), expected = LoudLength(reference, own[0]);
        EXPECT_LE(std::abs(length - expected), 240) << length << " samples against " << expected;
        // As loud, within half a decibel.
        const size_t frames = (own[0].last - own[0].first + 1) * kWindow;
        const double level = 20 * std::log10(Rms(heard, span.first * kWindow, frames) /
                                             Rms(reference, own[0].first * kWindow, frames));
        EXPECT_LT(std::abs(level), 0.5) << level << " dB";
        // The same sound: the sweep of ffmpeg's decoding found in what was
        // heard (around the span, a window either side).
        const size_t from = (span.first > 0 ? span.first - 1 : 0) * kWindow * 2;
        const size_t to = std::min(heard.size(), (span.last + 2) * kWindow * 2);
        const std::vector<int16_t> around(heard.begin() + long(from), heard.begin() + long(to));
        const std::vector<int16_t> sound(
            reference.begin() + long(own[0].first * kWindow * 2),
            reference.begin() + long(std::min(reference.size(), (own[0].last + 1) * kWindow * 2)));
        EXPECT_GT(BestCorrelation(around, sound), 0.97);
    }
}

// A 5.1 sound (AAC in MP4, each channel a tone of its own) is mixed to two
// channels by FFmpeg's rule through either route: as loud as ffmpeg's own
// "-ac 2" makes it, and the same sound. The media graph mixed it by
// GStreamer's rule, 1 to 3 dB quieter.
TEST_F(SoundRoutesRun, ASurroundSoundIsMixedToTwoChannelsAsFFmpegMixesItThroughEitherRoute)
{
    MapGraphFiles();
    const fs::path surround = m_temp.Path() / "surround.m4a";
    Make("-f lavfi -i \"aevalsrc='0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
         "0.3*sin(2*PI*110*t)|0.3*sin(2*PI*770*t)|0.3*sin(2*PI*880*t)':s=48000:d=0.5:c=5.1\" -c:a aac " +
         e2e::Quote(surround));
    fs::copy_file(surround, fs::path(surround.string() + ".graph"));
    const std::vector<int16_t> reference = Decoded(surround, m_temp.Path() / "reference.raw");
    for (const char* route : {"", ".graph"})
    {
        SCOPED_TRACE(route[0] ? "through the graph" : "through FFmpeg");
        const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + OpenDevice() +
                                   "    Dim binfo As SoundBufferInfo\r\n"
                                   "    binfo.MaxLength = 1000\r\n"
                                   "    Dim b As SoundBuffer\r\n"
                                   "    Set b = dev.CreateBuffer(binfo)\r\n"
                                   "    b.Filename = \"" +
                                   surround.string() + route +
                                   "\"\r\n"
                                   "    b.SoundMode = qzSoundModeBuffered\r\n"
                                   "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
                                   "    b.Load\r\n"
                                   "    Dim so As New SoundOut\r\n"
                                   "    so.Buffers.Add b\r\n"
                                   "    so.Duration = 2000\r\n"
                                   "    so.Run\r\n"
                                   "    dev.Close\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual"), 0) << output;
        const std::vector<int16_t> heard = HeardSamples();
        const std::vector<Span> spans = Spans(heard), own = Spans(reference);
        ASSERT_EQ(spans.size(), 1u) << output;
        ASSERT_EQ(own.size(), 1u);
        // The middle 300 ms of each, clear of the codec's edges.
        const size_t frames = 30 * kWindow;
        const double level = 20 * std::log10(Rms(heard, (spans[0].first + 10) * kWindow, frames) /
                                             Rms(reference, (own[0].first + 10) * kWindow, frames));
        EXPECT_LT(std::abs(level), 0.3) << level << " dB";
        const std::vector<int16_t> sound(reference.begin() + long((own[0].first + 10) * kWindow * 2),
                                         reference.begin() + long((own[0].first + 40) * kWindow * 2));
        EXPECT_GT(BestCorrelation(heard, sound), 0.97);
    }
}

// A click of 24 sample frames at 48 kHz, decoded by FFmpeg for a device that
// takes 44.1 kHz: what the resampler holds at the end is the whole click.
// It is heard, and its buffer ends, streaming as buffered.
TEST_F(SoundRoutesRun, AClickOfAFewSamplesIsHeardWholeAndEndsInEitherMode)
{
    const fs::path click = m_temp.Path() / "click.wav";
    Make("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.0005 -af volume=8 -ac 2 -c:a "
         "pcm_s16le " +
         e2e::Quote(click));
    const std::vector<int16_t> reference = Decoded(click, m_temp.Path() / "reference.raw");
    ASSERT_EQ(reference.size(), 24u * 2);
    std::string design = "Sub Main()\r\n" + OpenDevice("qzSoundApiDirectSound") +
                         "    Dim binfo As SoundBufferInfo\r\n"
                         "    binfo.MaxLength = 1000\r\n"
                         "    Dim b As SoundBuffer\r\n"
                         "    Dim t As Long\r\n";
    for (int mode : {1, 0})
        design += "    Set b = dev.CreateBuffer(binfo)\r\n"
                  "    b.Filename = \"" +
                  click.string() +
                  "\"\r\n"
                  "    b.SoundMode = " +
                  std::to_string(mode) +
                  "\r\n"
                  "    b.Load\r\n"
                  "    b.Play\r\n"
                  "    t = Clock.Read\r\n"
                  "    Do While b.Status = qzBufferStatusPlaying And Clock.Read - t < 5000\r\n"
                  "        Sleep 5\r\n"
                  "    Loop\r\n"
                  "    Print \"Mode " +
                  std::to_string(mode) +
                  " status \"; b.Status\r\n"
                  "    Sleep 50\r\n";
    design += "    dev.Close\r\n"
              "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Mode 1 status  0 \n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Mode 0 status  0 \n")) << output;
    // Both clicks, each with about the energy of the file's: resampled
    // twice (to the buffer's rate and back to the output's) by linear steps.
    const std::vector<int16_t> heard = HeardSamples();
    double expected = 0, got = 0;
    for (int16_t s : reference)
        expected += double(s) * s;
    for (int16_t s : heard)
        got += double(s) * s;
    EXPECT_NEAR(got / (2 * expected), 1.0, 0.3) << got << " against twice " << expected;
}

// A 0.25 s sound looped for 1.6 s, streaming, through the media graph with
// rings of 100, 1000 and 3000 ms, and through FFmpeg: each is heard for the
// 1.6 s in one piece.
TEST_F(SoundRoutesRun, ALoopingSoundPlaysWithoutAGapThroughEitherRoute)
{
    MapGraphFiles();
    const fs::path tone = m_temp.Path() / "tone.wav";
    Make("-f lavfi -i sine=frequency=600:sample_rate=48000:duration=0.25 -ac 2 -c:a pcm_s16le " +
         e2e::Quote(tone));
    fs::copy_file(tone, m_temp.Path() / "tone.graph");
    const std::vector<std::pair<std::string, int>> plays = {
        {"tone.graph", 100}, {"tone.graph", 1000}, {"tone.graph", 3000}, {"tone.wav", 100}};
    std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + OpenDevice() +
                         "    Dim binfo As SoundBufferInfo\r\n"
                         "    Dim b As SoundBuffer\r\n"
                         "    Dim so As SoundOut\r\n";
    for (const auto& [file, ring] : plays)
        design += "    binfo.MaxLength = " + std::to_string(ring) +
                  "\r\n"
                  "    Set b = dev.CreateBuffer(binfo)\r\n"
                  "    b.Filename = \"" +
                  (m_temp.Path() / file).string() +
                  "\"\r\n"
                  "    b.Loop = True\r\n"
                  "    b.StopAfterMode = \"OffsetTime\"\r\n"
                  "    b.Load\r\n"
                  "    Set so = New SoundOut\r\n"
                  "    so.Buffers.Add b\r\n"
                  "    so.Duration = 1600\r\n"
                  "    so.Run\r\n"
                  "    Print \"Looped \"; b.Status\r\n"
                  "    Sleep 200\r\n";
    design += "    dev.Close\r\n"
              "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual"), 0) << output;
    const std::vector<Span> spans = Spans(HeardSamples());
    ASSERT_EQ(spans.size(), plays.size()) << output;
    for (size_t i = 0; i < plays.size(); ++i)
    {
        SCOPED_TRACE(plays[i].first + " with a ring of " + std::to_string(plays[i].second) + " ms");
        EXPECT_EQ(spans[i].quietInside, 0u);
        const long windows = long(spans[i].last - spans[i].first + 1);
        EXPECT_NEAR(windows, 160, 2);
    }
}

// An MP3 starts at the first sample ffmpeg decodes, through FFmpeg and
// through the media graph: the encoder's priming is dropped, and nothing
// after it. On the virtual blank both routes' sounds start at the same
// sample of the output; the graph's decoder gave the 23 ms of priming too,
// and its sound started that much later.
TEST_F(SoundRoutesRun, AnMp3StartsAtItsFirstDecodedSampleThroughEitherRoute)
{
    MapGraphFiles();
    const fs::path mp3 = m_temp.Path() / "sweep.mp3";
    Make("-f lavfi -i " + kSweep + "0.3 -ac 2 -c:a libmp3lame " + e2e::Quote(mp3));
    fs::copy_file(mp3, m_temp.Path() / "sweep.mp3.graph");
    const std::vector<int16_t> reference = Decoded(mp3, m_temp.Path() / "reference.raw");
    std::vector<long> onsets;
    for (const char* route : {"", ".graph"})
    {
        SCOPED_TRACE(route[0] ? "through the graph" : "through FFmpeg");
        const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + OpenDevice() +
                                   "    Dim binfo As SoundBufferInfo\r\n"
                                   "    binfo.MaxLength = 1000\r\n"
                                   "    Dim b As SoundBuffer\r\n"
                                   "    Set b = dev.CreateBuffer(binfo)\r\n"
                                   "    b.Filename = \"" +
                                   mp3.string() + route +
                                   "\"\r\n"
                                   "    b.SoundMode = qzSoundModeBuffered\r\n"
                                   "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
                                   "    b.Load\r\n"
                                   "    Dim so As New SoundOut\r\n"
                                   "    so.Buffers.Add b\r\n"
                                   "    so.Duration = 2000\r\n"
                                   "    so.Run\r\n"
                                   "    dev.Close\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual"), 0) << output;
        const std::vector<int16_t> heard = HeardSamples();
        // From the first sample either holds above the faint priming tail,
        // the two agree sample for sample for 100 ms.
        const auto start = [](const std::vector<int16_t>& s)
        { return std::find_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 200; }) - s.begin(); };
        const long h = start(heard), r = start(reference);
        ASSERT_LT(size_t(h + 9600), heard.size());
        ASSERT_LT(size_t(r + 9600), reference.size());
        long differing = 0;
        for (long i = 0; i < 9600; ++i)
            differing += std::abs(heard[size_t(h + i)] - reference[size_t(r + i)]) > 2;
        EXPECT_EQ(differing, 0);
        // And what comes before that sample is what ffmpeg decodes before
        // it, the priming's faint tail, not more of it: the sound starts
        // as far into the output as into ffmpeg's decoding.
        ASSERT_GE(h, r);
        long differingBefore = 0;
        for (long i = 1; i <= r; ++i)
            differingBefore += std::abs(heard[size_t(h - i)] - reference[size_t(r - i)]) > 2;
        EXPECT_EQ(differingBefore, 0);
        onsets.push_back(h);
    }
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_LE(std::abs(onsets[1] - onsets[0]), 2)
        << "the graph's sound starts " << onsets[1] - onsets[0] << " samples after FFmpeg's";
}

// A recording copied from a script into a sound buffer: into a buffered
// one it plays; a capture buffer that holds no recording is refused with
// 18025, and a streaming target with 18026 (sound errors end the script).
TEST_F(SoundRoutesRun, ARecordingIsCopiedIntoASoundBufferFromAScript)
{
    soundtest::JackServer jack;
    std::string why;
    if (!jack.Start(256, why))
        GTEST_SKIP() << why;
    tessaly::SettingsStore store(m_temp.Path() / "xdg" / "Tessaly" / "settings.ini");
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", "jack"));
    const std::string open = "Sub Main()\r\n" + OpenDevice() + OpenMic() +
                             "    Dim c As SoundCaptureBuffer\r\n"
                             "    Set c = mic.CreateCaptureBuffer(1000)\r\n"
                             "    Dim binfo As SoundBufferInfo\r\n"
                             "    binfo.MaxLength = 1000\r\n"
                             "    Dim b As SoundBuffer\r\n"
                             "    Set b = dev.CreateBuffer(binfo)\r\n";
    const std::string record = "    c.Record\r\n"
                               "    Sleep 300\r\n"
                               "    c.Stop\r\n";
    struct Case
    {
        std::string lines;
        const char* printed;
        const char* error;
    } cases[] = {
        {record + "    b.SoundMode = qzSoundModeBuffered\r\n    b.Copy c\r\n"
                  "    Print \"Copied \"; b.Status\r\n    b.Play\r\n    Print \"Playing \"; b.Status\r\n"
                  "    b.Stop\r\n",
         "Copied  0 \nPlaying  1 \n", nullptr},
        {"    b.SoundMode = qzSoundModeBuffered\r\n    b.Copy c\r\n", nullptr, "18025: Can't copy buffer"},
        {record + "    b.Copy c\r\n", nullptr, "18026: Buffer must be set to buffered mode to copy."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lines);
        std::string output;
        const int status = Run(open + c.lines +
                                   "    Print \"survived\"\r\n"
                                   "    mic.Close\r\n"
                                   "    dev.Close\r\n"
                                   "End Sub\r\n",
                               output);
        if (c.error)
        {
            EXPECT_NE(status, 0) << output;
            EXPECT_TRUE(e2e::Contains(output, c.error)) << output;
            EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
        }
        else
        {
            EXPECT_EQ(status, 0) << output;
            EXPECT_TRUE(e2e::Contains(output, c.printed)) << output;
        }
    }
}

// What a sound buffer reads back of its definition: VolumeControl and
// PanControl, and a capture buffer's IsRecording, are 1 for true, so a
// comparison with True (-1) is false.
TEST_F(SoundRoutesRun, TheControlsOfABufferReadOneForTrue)
{
    const std::string design = "Sub Main()\r\n" + OpenDevice() +
                               "    Dim binfo As SoundBufferInfo\r\n"
                               "    binfo.MaxLength = 1000\r\n"
                               "    binfo.VolumeControl = 1\r\n"
                               "    binfo.PanControl = 1\r\n"
                               "    Dim b As SoundBuffer\r\n"
                               "    Set b = dev.CreateBuffer(binfo)\r\n"
                               "    Print \"Controls \"; CLng(b.VolumeControl); CLng(b.PanControl); "
                               "b.VolumeControl = True; b.PanControl = True; CBool(b.VolumeControl)\r\n"
                               "    binfo.VolumeControl = 0\r\n"
                               "    binfo.PanControl = 0\r\n"
                               "    Set b = dev.CreateBuffer(binfo)\r\n"
                               "    Print \"None \"; CLng(b.VolumeControl); CLng(b.PanControl); "
                               "b.VolumeControl = False\r\n"
                               "    dev.Close\r\n"
                               "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    for (const char* line : {"Controls  1  1 FalseFalseTrue\n", "None  0  0 True\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
}

// Files with no sound in them. A WAV of a header and no samples loads
// through FFmpeg and fails as it starts with code 7 (no duration); through
// the media graph it fails with the graph's errors (18049). A file of no
// bytes fails through the graph with 18051, whose text names the file and
// its load report.
TEST_F(SoundRoutesRun, AFileWithNoSoundFailsWithItsOwnError)
{
    MapGraphFiles();
    const fs::path empty = m_temp.Path() / "empty.wav";
    e2e::WriteFile(empty, e2e::Wave({}));
    fs::copy_file(empty, m_temp.Path() / "empty.graph");
    e2e::WriteFile(m_temp.Path() / "nothing.graph", "");
    for (const char* file : {"empty.wav", "empty.graph", "nothing.graph"})
    {
        SCOPED_TRACE(file);
        const fs::path path = m_temp.Path() / file;
        const std::string design = "Sub Main()\r\n" + OpenDevice() +
                                   "    Dim binfo As SoundBufferInfo\r\n"
                                   "    binfo.MaxLength = 1000\r\n"
                                   "    Dim b As SoundBuffer\r\n"
                                   "    Set b = dev.CreateBuffer(binfo)\r\n"
                                   "    b.Filename = \"" +
                                   path.string() +
                                   "\"\r\n"
                                   "    b.Load\r\n"
                                   "    Print \"survived\"\r\n"
                                   "End Sub\r\n";
        std::string output;
        EXPECT_NE(Run(design, output), 0) << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
        if (path.extension() == ".wav")
        {
            EXPECT_TRUE(e2e::Contains(output, "-999: Invalid state for Start, call Load first 7")) << output;
            continue;
        }
        if (std::string(file) == "empty.graph")
        {
            // A WAV the graph reads and that holds nothing fails as a graph
            // with errors, which its report names.
            EXPECT_TRUE(e2e::Contains(
                output,
                "18049: Unable to load sound 203 - please view the AudioReport in your experiment folder"))
                << output;
            // The report says why, at once: the stream ended before its
            // first sample (the graph was waited for until it gave up).
            const std::string report = e2e::ReadFile(path.string() + "-AudioLoadReport.xml");
            EXPECT_TRUE(e2e::Contains(report, "The stream ended before its first sample")) << report;
            continue;
        }
        const size_t at = output.find("18051: Unable to load sound 205");
        ASSERT_NE(at, std::string::npos) << output;
        const std::string text = output.substr(at, output.find("Run failed", at) - at);
        EXPECT_TRUE(e2e::Contains(text, path.string())) << text;
        EXPECT_TRUE(e2e::Contains(text, path.string() + "-AudioLoadReport.xml")) << text;
    }
}

// A capture device opened where nothing records (no server of the test's,
// no sound card): the open fails with 10051, whose text says what the host
// lacks and how to record without it, and the audio libraries' own
// messages stay off the terminal, for capture as for output.
TEST_F(SoundRoutesRun, ACaptureDeviceWithNothingToRecordFailsItsOpenWithoutTheLibrariesMessages)
{
    for (const char* host : {"default", "alsa", "jack"})
    {
        SCOPED_TRACE(host);
        tessaly::SettingsStore store(m_temp.Path() / "xdg" / "Tessaly" / "settings.ini");
        ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", host));
        ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Device", "no such input"));
        const std::string design = "Sub Main()\r\n" + OpenMic() +
                                   "    Print \"survived\"\r\n"
                                   "End Sub\r\n";
        std::string output;
        EXPECT_NE(Run(design, output), 0) << output;
        EXPECT_TRUE(e2e::Contains(output, "10051")) << output;
        EXPECT_TRUE(e2e::Contains(output, "Device Name: Mic\nError: 0x00000385\nMessage: 'No sound input to "
                                          "record from: "))
            << output;
        EXPECT_TRUE(e2e::Contains(output,
                                  "\nTo record without a microphone, set TESSALY_SOUND_INPUT to silence, "
                                  "tone:<Hz> or file:<path of a WAV file>'"))
            << output;
        EXPECT_FALSE(e2e::Contains(output, "DirectX")) << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
        for (const char* chatter : {"ALSA lib", "Jack", "JACK", "jack server", "Cannot connect"})
            EXPECT_FALSE(e2e::Contains(output, chatter)) << chatter << "\n" << output;
    }
}

// The default input through a PulseAudio daemon of the test's own (its null
// sink's monitor, as on a machine without a microphone): the server hands
// over a new stream's first sound half a second after it starts, so the
// input records from the device's open on, and a recording of 300 ms made
// right after the open holds its sound. It was empty, and its save ended
// the run with 18037 "No sound recorded".
TEST_F(SoundRoutesRun, ARecordingMadeRightAfterTheOpenHoldsItsSound)
{
    soundtest::PulseServer pulse;
    std::string why;
    if (!pulse.Start(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(pulse.MonitorAsDefaultSource());
    const fs::path take = m_temp.Path() / "take.wav";
    const std::string design = TakeOf300Ms(take, 2000);
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Saved\n")) << output;
    // The monitor is no microphone, and the run says so.
    EXPECT_TRUE(
        e2e::Contains(output, "SoundCaptureDevice Mic: the default input is the monitor of the output '"))
        << output;
    EXPECT_TRUE(e2e::Contains(output, "', no microphone: it records what the computer plays")) << output;
    // At least a third of the 300 ms (the daemon hands its sound over in
    // pieces), and no more than the buffer.
    const size_t frames = e2e::Samples(e2e::ReadFile(take)).size() / 2;
    EXPECT_GE(frames, 4800u);
    EXPECT_LE(frames, 96000u);
}

// A PulseAudio server with no output and no input at all: the capture
// device's open fails with 10051, and the sound device's too (the server's
// default device is there, and refuses the stream), and
// PortAudio's own lines ("Expression ... failed in ...") stay off the
// terminal: three came with the capture and six with the output.
TEST_F(SoundRoutesRun, ASoundServerWithoutDevicesFailsTheOpensWithoutTheLibrariesMessages)
{
    soundtest::PulseServer pulse;
    std::string why;
    if (!pulse.Start(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(pulse.RemoveSink());
    struct Case
    {
        std::string lines;
        const char* error;
        const char* environment;
    } cases[] = {
        {OpenMic(), "10051", ""},
        {OpenDevice("qzSoundApiDirectSound"), "10051", "TESSALY_SOUND_OUTPUT=default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        std::string output;
        EXPECT_NE(
            Run("Sub Main()\r\n" + c.lines + "    Print \"survived\"\r\nEnd Sub\r\n", output, c.environment),
            0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, c.error)) << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
        for (const char* chatter : {"Expression '", "pa_linux_alsa.c", "ALSA lib"})
            EXPECT_FALSE(e2e::Contains(output, chatter)) << chatter << "\n" << output;
    }
}

namespace
{

// The sound a recording of `frames` stereo frames holds from each headless
// input the tests give: silence, a 440 Hz tone, and the file that
// InputFile writes, played again from its start where it ends.
enum class TakeSound
{
    Silence,
    Tone,
    File,
};

std::vector<int16_t> InputFileSamples()
{
    std::vector<int16_t> samples(48000 / 4 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 3000 + 1 - (i % 2) * 6000);
    return samples;
}

std::vector<int16_t> Expected(TakeSound heard, size_t frames)
{
    std::vector<int16_t> out(frames * 2, 0);
    const std::vector<int16_t> file = InputFileSamples();
    for (size_t n = 0; n < frames; ++n)
        for (size_t c = 0; c < 2; ++c)
            out[2 * n + c] =
                heard == TakeSound::Tone
                    ? int16_t(
                          std::lround(16384 * std::sin(2 * M_PI * std::fmod(440.0 * double(n) / 48000, 1.0))))
                : heard == TakeSound::File ? file[(2 * n + c) % file.size()]
                                           : 0;
    return out;
}

// The first frame where two recordings differ, or -1.
long FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return long(i / 2);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()) / 2);
}

} // namespace

// On the virtual blank a take lasts its virtual length and holds that many
// samples, the same every run, on a machine without a microphone: from the
// input TESSALY_SOUND_INPUT names, or silence without one; from an input
// that is there, as long. A SoundIn of 2 s
// stopped at its offset, a take the script stops after 300 ms, and one of
// 1 s left running for 1.5 s (it stops itself when full) each hold their
// length to the sample. Without a device, a SoundIn's take held nothing and
// its save ended the run with 18037 "No sound recorded".
TEST_F(SoundRoutesRun, ATakeOnTheVirtualBlankHoldsItsVirtualLengthFromTheHeadlessInput)
{
    tessaly::SettingsStore store(m_temp.Path() / "xdg" / "Tessaly" / "settings.ini");
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Device", "no such input"));
    const fs::path input = m_temp.Path() / "voice.wav";
    e2e::WriteFile(input, e2e::Wave(InputFileSamples()));
    const auto take = [&](const char* name) { return (m_temp.Path() / name).string(); };
    // The display's lines name their record as the microphone's do.
    std::string mic = OpenMic();
    e2e::ReplaceEvery(mic, "info", "minfo");
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + mic +
                               "    Dim c As SoundCaptureBuffer\r\n"
                               "    Set c = mic.CreateCaptureBuffer(5000)\r\n"
                               "    c.Filename = \"" +
                               take("soundin") + "\"\r\n" + e2e::SoundInLines(2000) +
                               "    si.Run\r\n"
                               "    c.SaveToFile\r\n"
                               "    c.Filename = \"" +
                               take("stopped") +
                               "\"\r\n"
                               "    c.Record\r\n"
                               "    Sleep 300\r\n"
                               "    c.Stop\r\n"
                               "    c.SaveToFile\r\n"
                               "    Dim full As SoundCaptureBuffer\r\n"
                               "    Set full = mic.CreateCaptureBuffer(1000)\r\n"
                               "    full.Filename = \"" +
                               take("full") +
                               "\"\r\n"
                               "    full.Record\r\n"
                               "    Sleep 1500\r\n"
                               "    Print \"Full \"; full.IsRecording()\r\n"
                               "    full.SaveToFile\r\n"
                               "    mic.Close\r\n"
                               "End Sub\r\n";
    struct Case
    {
        const char* host;
        std::string environment;
        TakeSound heard;
        const char* said;
    } cases[] = {
        // An input that is there but delivers nothing in the run's time
        // (the tests' own): its takes are as long, and silent.
        {"virtual", "", TakeSound::Silence, "Full False"},
        {"alsa", "", TakeSound::Silence,
         "SoundCaptureDevice Mic: no such input device: no such input; on the virtual blank it "
         "records silence"},
        {"alsa", "TESSALY_SOUND_INPUT=silence", TakeSound::Silence,
         "SoundCaptureDevice Mic: records silence (TESSALY_SOUND_INPUT)"},
        {"alsa", "TESSALY_SOUND_INPUT=tone:440", TakeSound::Tone,
         "SoundCaptureDevice Mic: records a 440 Hz tone (TESSALY_SOUND_INPUT)"},
        {"alsa", "TESSALY_SOUND_INPUT=" + e2e::Quote("file:" + input.string()), TakeSound::File,
         "SoundCaptureDevice Mic: records the WAV file "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.host) + " " + c.environment);
        ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", c.host));
        std::string output;
        ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual " + c.environment), 0) << output;
        EXPECT_TRUE(e2e::Contains(output, c.said)) << output;
        EXPECT_TRUE(e2e::Contains(output, "Full False\n")) << output;
        for (const auto& [name, frames] : {std::pair<const char*, size_t>{"soundin.wav", 96000},
                                           {"stopped.wav", 14400},
                                           {"full.wav", 48000}})
        {
            SCOPED_TRACE(name);
            const std::vector<int16_t> held = e2e::Samples(e2e::ReadFile(m_temp.Path() / name));
            EXPECT_EQ(held.size(), frames * 2);
            EXPECT_EQ(FirstDifference(held, Expected(c.heard, frames)), -1);
        }
    }
}

// In real time the run's headless input records too: a take of 300 ms holds
// the tone from its first sample, for as long as the take ran.
TEST_F(SoundRoutesRun, ATakeInRealTimeHoldsTheHeadlessInputForAsLongAsItRan)
{
    const fs::path take = m_temp.Path() / "take.wav";
    const std::string design = TakeOf300Ms(take, 60000);
    std::string output;
    ASSERT_EQ(Run(design, output, "TESSALY_SOUND_INPUT=tone:440"), 0) << output;
    const std::vector<int16_t> held = e2e::Samples(e2e::ReadFile(take));
    const size_t frames = held.size() / 2;
    EXPECT_GE(frames, 14400u);
    EXPECT_EQ(FirstDifference(held, Expected(TakeSound::Tone, frames)), -1);
}

// A value of TESSALY_SOUND_INPUT that names no input fails the open with
// 10051 and the reason, before anything is recorded.
TEST_F(SoundRoutesRun, AHeadlessInputThatCannotBeReadFailsTheOpenWithItsReason)
{
    e2e::WriteFile(m_temp.Path() / "text.wav", "not a sound at all");
    const struct
    {
        std::string value;
        std::string said;
    } cases[] = {
        {"microphone", "TESSALY_SOUND_INPUT must be \"silence\", \"tone:<Hz>\" or \"file:<path>\", not "
                       "\"microphone\""},
        {"tone:loud",
         "TESSALY_SOUND_INPUT=tone:loud: the tone's frequency must be a number of Hz from 1 to 20000"},
        {"file:" + (m_temp.Path() / "none.wav").string(),
         "TESSALY_SOUND_INPUT: the WAV file " + (m_temp.Path() / "none.wav").string() + " is not there"},
        {"file:" + (m_temp.Path() / "text.wav").string(), "text.wav is not a WAV file (no RIFF WAVE header)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        std::string output;
        EXPECT_NE(Run("Sub Main()\r\n" + OpenMic() + "    Print \"survived\"\r\nEnd Sub\r\n", output,
                      "TESSALY_DISPLAY_BLANK=virtual TESSALY_SOUND_INPUT=" + e2e::Quote(c.value)),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, "10051")) << output;
        EXPECT_TRUE(e2e::Contains(output, "Message: 'No sound input to record from: TESSALY_SOUND_INPUT"))
            << output;
        EXPECT_TRUE(e2e::Contains(output, c.said)) << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
    }
}
