// Quill scripts run through tessaly-run with ToneKit beside the host: a
// sound device on SoundPath's callback-driver output writing a WAV file in
// real time (the run's sound switch, TESSALY_SOUND_OUTPUT, chooses it), a sound buffer played from a start
// offset by a SoundOut in a procedure's run, every bound member called, and the module's errors as the script
// sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/persist_xml.h"
#include "media/soundpath/tests/support/sound_servers.h"
#include "platform/settings/settings_store.h"
#include "platform/text/format.h"
#include "sound/tests/run/graph_map.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;

using e2e::Samples;
using e2e::Wave;

// Python's own WAVE reader takes the file, and the condition holds of its
// frame count n, its samples a and stereo16at48k (its format).
void WaveHolds(const fs::path& wav, const std::string& condition)
{
    const std::string check =
        "python3 -c \"import wave,sys,array; w=wave.open(sys.argv[1]); n=w.getnframes(); "
        "a=array.array('h', w.readframes(n)); "
        "stereo16at48k=(w.getnchannels(),w.getsampwidth(),w.getframerate())==(2,2,48000); "
        "print(w.getparams(), max(a or [0]), min(a or [0])); sys.exit(0 if " +
        condition + " else 1)\" " + e2e::Quote(wav);
    std::string result;
    EXPECT_EQ(0, e2e::RunCommand(check, result)) << condition << "\n" << result;
}

class ToneKitRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = m_temp.Path() / "home";
        const fs::path experiments = m_home / "Documents" / "My Experiments" / "3.0";
        fs::create_directories(experiments);
        fs::create_directories(m_temp.Path() / "xdg" / "Tessaly");
    }
    // `environment` (assignments) comes last, so it overrides the rest.
    int Run(const std::string& design, std::string& output, const std::string& environment = "")
    {
        const fs::path script = m_temp.Path() / "sound.qzs";
        e2e::WriteFile(script, e2e::Sectioned(design));
        return e2e::RunCommand(
            "HOME=" + e2e::Quote(m_home) + " XDG_CONFIG_HOME=" + e2e::Quote(m_temp.Path() / "xdg") +
                // Every sound device of the run writes this file, whatever
                // output API the script asks for.
                " TESSALY_SOUND_OUTPUT=" + e2e::Quote("file:" + (m_temp.Path() / "out.wav").string()) +
                " JACK_NO_START_SERVER=1 " + environment + " " + e2e::Quote(kBin / "tessaly-run") + " " +
                e2e::Quote(script),
            output);
    }
    // A JACK dummy server of the test's own, and recordings taken from it.
    bool RecordFromJack(soundtest::JackServer& jack, std::string& why)
    {
        if (!jack.Start(256, why))
            return false;
        tessaly::SettingsStore store(m_temp.Path() / "xdg" / "Tessaly" / "settings.ini");
        return store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Host", "jack");
    }
    // A sound device on the system's output (the DirectSound API) and a
    // buffer `b` with the sound loaded, up to 4 s of it.
    static std::string SpeakerLines(const fs::path& sound)
    {
        return "    Dim dev As New SoundDevice\r\n"
               "    dev.Name = \"Speakers\"\r\n"
               "    Dim sinfo As SoundDeviceInfo\r\n"
               "    sinfo.API = qzSoundApiDirectSound\r\n"
               "    dev.Open sinfo\r\n"
               "    Dim binfo As SoundBufferInfo\r\n"
               "    binfo.MaxLength = 4000\r\n"
               "    Dim b As SoundBuffer\r\n"
               "    Set b = dev.CreateBuffer(binfo)\r\n"
               "    b.SoundMode = qzSoundModeBuffered\r\n"
               "    b.Filename = \"" +
               sound.string() +
               "\"\r\n"
               "    b.Load\r\n";
    }
    static std::string OpenLines()
    {
        return "    Dim dev As New SoundDevice\r\n"
               "    dev.Name = \"Sound\"\r\n"
               "    Dim sinfo As SoundDeviceInfo\r\n"
               "    sinfo.API = qzSoundApiASIO\r\n"
               "    sinfo.DeviceIndex = 3\r\n"
               "    dev.Open sinfo\r\n"
               "    Dim binfo As SoundBufferInfo\r\n"
               "    binfo.MaxLength = 4000\r\n"
               "    binfo.VolumeControl = 1\r\n"
               "    binfo.PanControl = 1\r\n";
    }

    e2e::TempFolder m_temp;
    fs::path m_home;
};

} // namespace

TEST_F(ToneKitRun, ASoundOutPlaysTheSoundFromItsStartOffsetSampleExactly)
{
    std::vector<int16_t> samples(48000 * 2 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 30000 + 1);
    e2e::WriteFile(m_temp.Path() / "in.wav", Wave(samples));
    const std::string design =
        "Sub Main()\r\n" + OpenLines() +
        "    Dim b As SoundBuffer\r\n"
        "    Set b = dev.CreateBuffer(binfo)\r\n"
        "    b.Filename = \"" +
        (m_temp.Path() / "in.wav").string() +
        "\"\r\n"
        "    b.SoundMode = qzSoundModeBuffered\r\n"
        "    b.StartOffset = 1500\r\n"
        "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
        "    b.Load\r\n"
        "    Print \"Loaded \"; b.LoadTime >= 0; b.Size; b.Status\r\n"
        "    Dim so As New SoundOut\r\n"
        "    so.Name = \"Tone\"\r\n"
        "    so.Buffers.Add b\r\n"
        "    so.Duration = 5000\r\n"
        "    so.Run\r\n"
        "    Print \"Ran \"; so.RTTime; b.Status; so.ActiveBuffer; so.Buffers.Count\r\n"
        "    dev.Close\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Loaded True 288000  0 \n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Ran ")) << output;
    std::vector<int16_t> heard = Samples(e2e::ReadFile(m_temp.Path() / "out.wav"));
    heard.erase(heard.begin(), std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; }));
    while (!heard.empty() && heard.back() == 0)
        heard.pop_back();
    const std::vector<int16_t> expected(samples.begin() + 48000 * 2 * 3 / 2, samples.end());
    ASSERT_EQ(expected.size(), heard.size());
    EXPECT_TRUE(expected == heard);
}

TEST_F(ToneKitRun, EveryBoundMemberAnswersFromAScript)
{
    std::vector<int16_t> samples(48000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 30000 + 1);
    e2e::WriteFile(m_temp.Path() / "in.wav", Wave(samples));
    const std::string design =
        "Sub Main()\r\n" + OpenLines() +
        "    Print \"Dev \"; dev.Channels; dev.BitsPerSample; dev.SamplesPerSecond; dev.DeviceIndex; "
        "dev.API\r\n"
        "    dev.Volume = -300\r\n"
        "    Print \"DevVol \"; dev.Volume\r\n"
        "    dev.Volume = 0\r\n"
        "    Dim b As SoundBuffer\r\n"
        "    Set b = dev.CreateBuffer(binfo)\r\n"
        "    Print \"New \"; b.Status; b.SoundMode; b.MaxLength; b.StopAfter; b.StopAfterMode; b.LoadTime; "
        "b.Size; b.CurrentPosition; b.VolumeControl = True; b.VolumeControl; b.PanControl\r\n"
        "    b.Filename = \"" +
        (m_temp.Path() / "in.wav").string() +
        "\"\r\n"
        "    b.StopAfter = False\r\n"
        "    b.StopAfterMode = \"offsettime\"\r\n"
        "    b.PositionTimeFormat = qzTimeFormatBytes\r\n"
        "    b.StartOffset = 4\r\n"
        "    b.StopOffset = 0\r\n"
        "    b.EndSoundAction = 77\r\n"
        "    b.SoundMode = qzSoundModeStreaming\r\n"
        "    b.Loop = True\r\n"
        "    Print \"Props \"; b.Filename = \"" +
        (m_temp.Path() / "in.wav").string() +
        "\"; b.StopAfter; b.StopAfterMode; b.PositionTimeFormat; b.StartOffset; b.StopOffset; "
        "b.EndSoundAction; b.SoundMode; b.Loop\r\n"
        "    b.Loop = False\r\n"
        "    b.PositionTimeFormat = qzTimeFormatMilli\r\n"
        "    b.Load\r\n"
        "    b.Volume = -600\r\n"
        "    b.Pan = 2000\r\n"
        "    Print \"Loaded \"; b.Size; b.Volume; b.Pan; b.StartOffset\r\n"
        "    b.Play\r\n"
        "    Print \"Playing \"; b.Status = qzBufferStatusPlaying\r\n"
        "    Sleep 100\r\n"
        "    b.Pause\r\n"
        "    Dim pausedAt As Long\r\n"
        "    pausedAt = b.CurrentPosition\r\n"
        "    Sleep 50\r\n"
        "    Print \"Paused \"; b.Status = qzBufferStatusPaused; pausedAt > 0; b.CurrentPosition = "
        "pausedAt\r\n"
        "    b.Continue\r\n"
        "    b.Stop\r\n"
        "    Print \"Stopped \"; b.Status\r\n"
        "    Dim c As SoundBuffer\r\n"
        "    binfo.VolumeControl = 0\r\n"
        "    binfo.PanControl = 0\r\n"
        "    Set c = dev.CreateBuffer(binfo)\r\n"
        "    c.SoundMode = qzSoundModeBuffered\r\n"
        "    b.SoundMode = qzSoundModeBuffered\r\n"
        "    b.Load\r\n"
        "    c.Copy b\r\n"
        "    Print \"Copy \"; c.Status; c.Volume; c.Pan\r\n"
        "    Dim so As New SoundOut\r\n"
        "    so.Buffers.Add b\r\n"
        "    so.Buffers.Add c, \"second\"\r\n"
        "    so.ActiveBuffer = 2\r\n"
        "    Print \"Out \"; so.ActiveBuffer; so.Buffers.Count; so.Buffers.Item(\"second\") Is c; "
        "so.Buffers.Item(1) Is b; so.Buffers(2) Is c\r\n"
        "    so.Play\r\n"
        "    Print \"OutPlay \"; c.Status\r\n"
        "    so.Stop\r\n"
        "    Print \"OutStop \"; c.Status\r\n"
        "    Print \"Casts \"; CSoundDevice(dev) Is dev; CSoundBuffer(dev) Is Nothing; CSoundBuffer(b) Is b; "
        "CSoundOut(so) Is so; CSoundBufferCollection(so.Buffers) Is Nothing; CSoundIn(so) Is Nothing; "
        "CSoundCaptureDevice(dev) Is Nothing\r\n"
        "    Print \"Consts \"; qzTimeFormatReferenceTime; qzTimeFormatMicro; qzEndSoundActionJump; "
        "qzBufferStatusCapturing; qzSoundApiDirectSound; qzSoundApiCoreAudio; qzSoundApiTempra\r\n"
        "    dev.Close\r\n"
        "    Print \"Closed \"; dev.Channels; dev.Volume\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    for (const char* line : {"Dev  2  16  48000  3 ASIO\n", "DevVol -300 \n",
                             "New  0  1  4000 TrueNextOnsetTime-999999  0 -1 FalseTrueTrue\n",
                             "Props TrueFalseOffsetTime 2  4  0  77  1 True\n",
                             "Loaded  192000 -600  2000  0 \n", "Playing True\n", "Paused TrueTrueTrue\n",
                             "Stopped  0 \n", "Copy  0  0  0 \n", "Out  2  2 TrueTrueTrue\n", "OutPlay  1 \n",
                             "OutStop  0 \n", "Casts TrueTrueTrueTrueFalseTrueTrue\n",
                             "Consts  3  1  2  4 DirectSoundCoreAudioTempra\n", "Closed  0 -2147483648 \n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
}

TEST_F(ToneKitRun, SoundErrorsEndTheScriptAsFatalErrors)
{
    struct Case
    {
        const char* lines;
        const char* number;
    } cases[] = {
        {"    Dim b As New SoundBuffer\r\n    b.Load\r\n", "10069"},
        {"    Dim d As New SoundDevice\r\n    Dim i As SoundBufferInfo\r\n    i.MaxLength = 1000\r\n"
         "    Dim b As SoundBuffer\r\n    Set b = d.CreateBuffer(i)\r\n",
         "10053"},
        {"    Dim so As New SoundOut\r\n    so.Play\r\n", "10041"},
        {"    Dim so As New SoundOut\r\n    so.ActiveBuffer = 2\r\n", "18007"},
        {"    Dim so As New SoundOut\r\n    Dim b As SoundBuffer\r\n    Set b = so.Buffers.Item(\"x\")\r\n",
         "10039"},
        {"    Dim c As New SoundCaptureDevice\r\n    Dim b As SoundCaptureBuffer\r\n"
         "    Set b = c.CreateCaptureBuffer(1000)\r\n",
         "10053"},
        {"    Dim s As New SoundOut\r\n    Dim b As New SoundBuffer\r\n    s.Buffers.Add b\r\n", "10069"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        std::string output;
        EXPECT_NE(Run("Sub Main()\r\n    On Error Resume Next\r\n" + std::string(c.lines) +
                          "    Print \"survived\"\r\nEnd Sub\r\n",
                      output),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, c.number)) << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
    }
}

// A sound output that is not there: the open fails with the error for a
// missing device (18022, 0x4666 in the open's message), followed by what was
// tried, whatever output API the script asks for; the sound libraries'
// own messages stay off the terminal.
TEST_F(ToneKitRun, AnOutputThatIsNotThereFailsTheOpenWith18022SayingWhatWasTried)
{
    const std::string missingFile =
        "TESSALY_SOUND_OUTPUT=" +
        e2e::Quote("file:" + (m_temp.Path() / "no" / "folder" / "out.wav").string());
    // A machine without sound: ALSA's default a card that is not there, no
    // PulseAudio and no JACK server.
    e2e::WriteFile(m_temp.Path() / "no-card.conf",
                   "pcm.!default { type hw card 97 }\nctl.!default { type hw card 97 }\n");
    const std::string noSound = "ALSA_CONFIG_PATH=" + e2e::Quote(m_temp.Path() / "no-card.conf") +
                                " PULSE_SERVER=unix:/nonexistent TESSALY_SOUND_OUTPUT=default";
    struct Case
    {
        const char* api;
        std::string environment;
        const char* tried;
    };
    const Case cases[] = {
        {"qzSoundApiDirectSound", missingFile, "Tried the WAV file "},
        {"qzSoundApiASIO", missingFile, "Tried the WAV file "},
        {"qzSoundApiCoreAudio", missingFile, "Tried the WAV file "},
        {"qzSoundApiDirectSound", "TESSALY_SOUND_OUTPUT=alsa:hw:97,0", "Tried the ALSA device hw:97,0: "},
        {"qzSoundApiDirectSound", "TESSALY_SOUND_OUTPUT=speakers",
         "TESSALY_SOUND_OUTPUT must be \"default\", \"jack\""},
        {"qzSoundApiASIO", "TESSALY_SOUND_OUTPUT=speakers", "TESSALY_SOUND_OUTPUT must be "},
        {"qzSoundApiDirectSound", noSound, "Tried the default sound output"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.api) + " " + c.environment);
        std::string output;
        EXPECT_NE(Run(std::string("Sub Main()\r\n"
                                  "    Dim dev As New SoundDevice\r\n"
                                  "    dev.Name = \"Sound\"\r\n"
                                  "    Dim sinfo As SoundDeviceInfo\r\n"
                                  "    sinfo.API = ") +
                          c.api +
                          "\r\n"
                          "    dev.Open sinfo\r\n"
                          "    Print \"opened\"\r\n"
                          "End Sub\r\n",
                      output, c.environment),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, "Error: 0x00004666\nMessage: 'Audio device not present\n"))
            << output;
        EXPECT_TRUE(e2e::Contains(output, c.tried)) << output;
        EXPECT_FALSE(e2e::Contains(output, "opened")) << output;
        for (const char* chatter : {"ALSA lib", "Cannot connect to server", "JackShm", "jack server"})
            EXPECT_FALSE(e2e::Contains(output, chatter)) << chatter << "\n" << output;
    }
}

// The researcher's page's sound example, run as printed there from a
// folder laid out as the repository is: the tone, whole, in the file the
// switch names.
TEST_F(ToneKitRun, TheResearchersSoundExampleWritesTheWholeToneToTheFileTheSwitchNames)
{
    const std::string page = e2e::ReadFile(fs::path(SOURCE_ROOT) / "docs" / "researcher.md");
    const std::string prefix = "\n    TESSALY_SOUND_OUTPUT=file:";
    const size_t at = page.find(prefix);
    ASSERT_NE(at, std::string::npos);
    const std::string command = page.substr(at + 5, page.find('\n', at + 1) - at - 5);
    ASSERT_TRUE(e2e::Contains(command, "build/bin/tessaly-run examples/sound/tone.qzs")) << command;
    const fs::path work = m_temp.Path() / "repository";
    fs::create_directories(work / "build");
    // A copy: the run writes its load report beside the sound file.
    fs::copy(fs::path(SOURCE_ROOT) / "examples", work / "examples", fs::copy_options::recursive);
    fs::create_directory_symlink(kBin, work / "build" / "bin");
    std::string output;
    ASSERT_EQ(e2e::RunCommand("cd " + e2e::Quote(work) + " && HOME=" + e2e::Quote(m_home) +
                                  " XDG_CONFIG_HOME=" + e2e::Quote(m_temp.Path() / "xdg") +
                                  " JACK_NO_START_SERVER=1 " + command,
                              output),
              0)
        << command << "\n"
        << output;
    // The sound keeps its decoded format: 0.3 s of 44.1 kHz 16-bit stereo.
    EXPECT_TRUE(e2e::Contains(output, "Tone loaded: 52920 bytes\n")) << output;
    EXPECT_TRUE(e2e::Contains(page, "It prints `Tone loaded: 52920 bytes`"))
        << "the page says what it prints";
    EXPECT_TRUE(e2e::Contains(output, "Tone played, onset delay ")) << output;
    // 0.3 s of the tone at the output's 48000 Hz, in both channels: from
    // its first sound to its last, give or take the resampler's few frames.
    const fs::path heard = work / "tone-heard.wav";
    WaveHolds(heard, "stereo16at48k and max(a) > 8000 and all(a[i] == a[i + 1] for i in "
                     "range(0, len(a) - 1, 2))");
    std::vector<int16_t> samples = Samples(e2e::ReadFile(heard));
    const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, samples.end());
    const long frames = (samples.rend() - last - (first - samples.begin())) / 2;
    EXPECT_NEAR(frames, 14400, 8) << "the tone's frames in the file";
}

// On the virtual blank the sound output follows the run's time: a tone is
// written whole, sample for sample, from the first period at or after its
// onset; a movie's sound track is written to its end.
TEST_F(ToneKitRun, OnTheVirtualBlankEverySoundIsWrittenWholeInStepWithTheRun)
{
    std::vector<int16_t> tone(48000 * 2 * 3 / 10);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(i % 30000 + 1);
    e2e::WriteFile(m_temp.Path() / "tone.wav", Wave(tone));
    const fs::path movie = m_temp.Path() / "movie.mp4";
    std::string made;
    ASSERT_EQ(e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=64x32:r=30:d=3 "
                              "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 "
                              "-c:a aac -ac 2 " +
                                  e2e::Quote(movie),
                              made),
              0)
        << made;
    // The callback-driver output: its sounds are converted to its 48 kHz
    // as they load, so the file holds the tone sample for sample.
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() +
                               "    Dim dev As New SoundDevice\r\n"
                               "    dev.Name = \"Sound\"\r\n"
                               "    Dim sinfo As SoundDeviceInfo\r\n"
                               "    sinfo.API = qzSoundApiASIO\r\n"
                               "    Dim opened As Long\r\n"
                               "    opened = Clock.Read\r\n"
                               "    dev.Open sinfo\r\n"
                               "    Dim binfo As SoundBufferInfo\r\n"
                               "    binfo.MaxLength = 1000\r\n"
                               "    Dim b As SoundBuffer\r\n"
                               "    Set b = dev.CreateBuffer(binfo)\r\n"
                               "    b.Filename = \"" +
                               (m_temp.Path() / "tone.wav").string() +
                               "\"\r\n"
                               "    b.Load\r\n"
                               "    Dim so As New SoundOut\r\n"
                               "    so.Buffers.Add b\r\n"
                               "    so.Duration = 500\r\n"
                               "    so.Run\r\n"
                               "    Print \"Onset \"; so.OnsetTime - opened\r\n"
                               "    Dim mv As New MovieDisplay\r\n"
                               "    Set mv.DisplayDevice = d\r\n"
                               "    mv.Width = \"64\"\r\n"
                               "    mv.Height = \"32\"\r\n"
                               "    mv.Filename = \"" +
                               movie.string() +
                               "\"\r\n"
                               "    mv.Load\r\n"
                               "    mv.Duration = 3500\r\n"
                               "    mv.Run\r\n"
                               "    Print \"Movie \"; mv.FramesDisplayed\r\n"
                               "    dev.Close\r\n"
                               "End Sub\r\n";
    {
        std::string output;
        ASSERT_EQ(Run(design, output, "TESSALY_DISPLAY_BLANK=virtual"), 0) << output;
        ASSERT_TRUE(e2e::Contains(output, "Movie  90 \n")) << output;
        const size_t at = output.find("Onset ");
        ASSERT_NE(at, std::string::npos) << output;
        const double onsetMs = std::stod(output.substr(at + 6));
        const std::vector<int16_t> heard = Samples(e2e::ReadFile(m_temp.Path() / "out.wav"));
        // The tone: whole, and starting on the first 256-frame period at or
        // after its onset (the clock reads whole milliseconds).
        const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; });
        ASSERT_NE(first, heard.end());
        const size_t start = static_cast<size_t>(first - heard.begin());
        ASSERT_GE(heard.size(), start + tone.size());
        EXPECT_TRUE(std::equal(tone.begin(), tone.end(), first)) << "the tone whole, sample for sample";
        const double startMs = start / 2 / 48.0;
        EXPECT_GE(startMs, onsetMs - 1) << output;
        EXPECT_LT(startMs, onsetMs + 1 + 256 / 48.0) << output;
        // The movie's 440 Hz track after the tone: its 3 s, less at most the
        // last picture's 33 ms.
        const auto trackFirst = std::find_if(first + static_cast<long>(tone.size()), heard.end(),
                                             [](int16_t v) { return std::abs(v) > 50; });
        const auto trackLast =
            std::find_if(heard.rbegin(), heard.rend(), [](int16_t v) { return std::abs(v) > 50; });
        ASSERT_NE(trackFirst, heard.end());
        const double trackSeconds =
            double(heard.rend() - trackLast - (trackFirst - heard.begin())) / 2 / 48000;
        EXPECT_GT(trackSeconds, 2.9) << "the movie's sound track in the file";
        EXPECT_LE(trackSeconds, 3.0);
    }
}

TEST_F(ToneKitRun, ASoundInRecordsFromTheJackDummyServerIntoAWaveFile)
{
    soundtest::JackServer jack;
    std::string why;
    if (!RecordFromJack(jack, why))
        GTEST_SKIP() << why;
    const fs::path take = m_temp.Path() / "take";
    const std::string design =
        "Sub Main()\r\n"
        "    Dim mic As New SoundCaptureDevice\r\n"
        "    mic.Name = \"Mic\"\r\n"
        "    Dim info As SoundCaptureDeviceInfo\r\n"
        "    info.Channels = 2\r\n"
        "    info.SamplesPerSecond = 48000\r\n"
        "    info.BitsPerSample = 16\r\n"
        "    mic.Open info\r\n"
        "    Print \"Mic \"; mic.Channels; mic.SamplesPerSecond; mic.BitsPerSample\r\n"
        "    Dim c As SoundCaptureBuffer\r\n"
        "    Set c = mic.CreateCaptureBuffer(3000)\r\n"
        "    c.Filename = \"" +
        take.string() +
        "\"\r\n"
        "    c.StopAfter = True\r\n"
        "    c.StopAfterMode = \"offsettime\"\r\n"
        "    Print \"Buffer \"; c.MaxLength; c.DeviceName; c.Device Is mic; c.StopAfter; c.StopAfterMode; "
        "c.IsRecording(); c.GetNextCaptureIndex(); Right(c.Filename, 8)\r\n"
        "    Dim si As New SoundIn\r\n"
        "    si.Name = \"Record\"\r\n"
        "    si.Buffers.Add c\r\n"
        "    si.ActiveBuffer = 1\r\n"
        "    si.Duration = 1000\r\n"
        "    si.Run\r\n"
        "    Print \"Ran \"; c.IsRecording(); c.GetNextCaptureIndex(); si.ActiveBuffer; si.Buffers.Count; "
        "si.Buffers(1) Is c; si.Buffers.Item(1) Is c; CSoundIn(si) Is si; CSoundCaptureBuffer(c) Is c; "
        "CSoundCaptureDevice(mic) Is mic; CSoundCaptureBufferCollection(si.Buffers) Is Nothing\r\n"
        "    c.SaveToFile\r\n"
        "    c.Filename = c.Filename & \".again.wav\"\r\n"
        "    si.Record\r\n"
        "    Print \"Again \"; c.IsRecording()\r\n"
        "    si.Stop\r\n"
        "    c.Record\r\n"
        "    c.Stop\r\n"
        "    mic.Close\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    for (const char* line : {"Mic  2  48000  16 \n", "Buffer  3000 MicTrueTrueOffsetTimeFalse 1 take.wav\n",
                             "Ran False 2  1  1 TrueTrueTrueTrueTrueFalse\n", "Again True\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    // The run's offset stopped the recording after its second; Python's own
    // reader takes the file.
    WaveHolds(m_temp.Path() / "take.wav", "stereo16at48k and 24000<=n<=60000");
}

TEST_F(ToneKitRun, ASlidePlaysItsSoundAndRecordsWithItsSubObjects)
{
    soundtest::JackServer jack;
    std::string why;
    if (!RecordFromJack(jack, why))
        GTEST_SKIP() << why;
    std::vector<int16_t> samples(48000 * 2 / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i % 30000 + 1);
    e2e::WriteFile(m_temp.Path() / "in.wav", Wave(samples));
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + OpenLines() +
                               "    Dim mic As New SoundCaptureDevice\r\n"
                               "    Dim minfo As SoundCaptureDeviceInfo\r\n"
                               "    minfo.Channels = 2\r\n"
                               "    minfo.SamplesPerSecond = 48000\r\n"
                               "    minfo.BitsPerSample = 16\r\n"
                               "    mic.Open minfo\r\n"
                               "    binfo.VolumeControl = 0\r\n"
                               "    binfo.PanControl = 0\r\n"
                               "    Dim b As SoundBuffer\r\n"
                               "    Set b = dev.CreateBuffer(binfo)\r\n"
                               "    b.Filename = \"" +
                               (m_temp.Path() / "in.wav").string() +
                               "\"\r\n"
                               "    b.SoundMode = qzSoundModeBuffered\r\n"
                               "    b.Load\r\n"
                               "    Dim c As SoundCaptureBuffer\r\n"
                               "    Set c = mic.CreateCaptureBuffer(2000)\r\n"
                               "    c.Filename = \"" +
                               (m_temp.Path() / "slide").string() +
                               "\"\r\n"
                               "    Dim sl As New Slide\r\n"
                               "    Dim st As New SlideState\r\n"
                               "    st.Name = \"Default\"\r\n"
                               "    sl.States.Add st, \"Default\"\r\n"
                               "    sl.DisplayName = \"Display\"\r\n"
                               "    Dim so As New SlideSoundOut\r\n"
                               "    so.Name = \"Snd\"\r\n"
                               "    st.Objects.Add so, \"Snd\"\r\n"
                               "    so.Buffers.Add b\r\n"
                               "    Dim si As New SlideSoundIn\r\n"
                               "    si.Name = \"Rec\"\r\n"
                               "    st.Objects.Add si, \"Rec\"\r\n"
                               "    si.Buffers.Add c\r\n"
                               "    sl.Duration = 1000\r\n"
                               "    sl.Run\r\n"
                               "    Print \"Slide \"; sl.OnsetTime > 0; so.ActiveBuffer; si.Buffers.Count\r\n"
                               "    c.SaveToFile\r\n"
                               "    dev.Close\r\n"
                               "    mic.Close\r\n"
                               "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Slide True 1  1 \n")) << output;
    std::vector<int16_t> heard = Samples(e2e::ReadFile(m_temp.Path() / "out.wav"));
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    EXPECT_TRUE(samples == heard) << heard.size();
    WaveHolds(m_temp.Path() / "slide.wav", "n>=24000");
}

TEST_F(ToneKitRun, AFeedbackFilterPlaysTheSoundOfTheResponse)
{
    // Two sounds of one constant value each; the keyboard's automatic
    // response picks 1 or 2, and the output holds that one's sound only.
    e2e::WriteFile(m_temp.Path() / "one.wav", Wave(std::vector<int16_t>(9600, 1000)));
    e2e::WriteFile(m_temp.Path() / "two.wav", Wave(std::vector<int16_t>(9600, 2000)));
    const std::string design =
        "Sub Main()\r\n" + OpenLines() +
        "    binfo.VolumeControl = 0\r\n"
        "    binfo.PanControl = 0\r\n"
        "    Dim one As SoundBuffer, two As SoundBuffer\r\n"
        "    Set one = dev.CreateBuffer(binfo)\r\n"
        "    one.SoundMode = qzSoundModeBuffered\r\n"
        "    one.Filename = \"" +
        (m_temp.Path() / "one.wav").string() +
        "\"\r\n"
        "    one.Load\r\n"
        "    Set two = dev.CreateBuffer(binfo)\r\n"
        "    two.SoundMode = qzSoundModeBuffered\r\n"
        "    two.Filename = \"" +
        (m_temp.Path() / "two.wav").string() +
        "\"\r\n"
        "    two.Load\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    kinfo.CollectionMode = 1\r\n"
        "    k.Open kinfo\r\n"
        "    Rte.AutoResponseEnabled = True\r\n"
        "    Dim f As New SoundFeedbackInputMaskFilter\r\n"
        "    f.Add \"\", one\r\n"
        "    f.Add \"1\", one\r\n"
        "    f.Add \"2\", two\r\n"
        "    f.Add \"3\", Nothing\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Duration = 1500\r\n"
        "    Dim km As InputMask\r\n"
        "    Set km = k.CreateInputMask(\"12\", \"1\", 1000, 1, qzEndResponseActionNone, True, \"\", "
        "\"\")\r\n"
        "    km.AttachFilter f\r\n"
        "    stim.InputMasks.Add km\r\n"
        "    stim.Run\r\n"
        "    Print \"Resp \" & km.RESP & \" \" & (CSoundFeedbackInputMaskFilter(f) Is f)\r\n"
        "    dev.Close\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    const bool first = e2e::Contains(output, "Resp 1 True\n");
    ASSERT_TRUE(first || e2e::Contains(output, "Resp 2 True\n")) << output;
    std::vector<int16_t> heard = Samples(e2e::ReadFile(m_temp.Path() / "out.wav"));
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    EXPECT_EQ(std::vector<int16_t>(9600, first ? 1000 : 2000), heard);
}

TEST_F(ToneKitRun, ASlideButtonPlaysItsThemesFeedbackSoundWhenAnswered)
{
    // The feedback sound is a cached sound: decoded once, played at each
    // click of the button (the automatic responses click it twice).
    std::vector<int16_t> click(4800 * 2);
    for (size_t i = 0; i < click.size(); ++i)
        click[i] = static_cast<int16_t>(i % 3000 + 1);
    e2e::WriteFile(m_temp.Path() / "click.wav", Wave(click));
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() + OpenLines() +
                               "    Dim m As New MouseDevice\r\n"
                               "    m.Name = \"Mouse\"\r\n"
                               "    Dim minfo As MouseDeviceInfo\r\n"
                               "    m.Open minfo\r\n"
                               "    Dim bd As New ButtonDevice\r\n"
                               "    bd.Name = \"Buttons\"\r\n"
                               "    Dim bdinfo As ButtonDeviceInfo\r\n"
                               "    bdinfo.ResponseTypes = qzButtonResponseTypeClick\r\n"
                               "    bd.Open bdinfo\r\n"
                               "    bd.AttachDevice m\r\n"
                               "    Rte.AutoResponseEnabled = True\r\n"
                               "    bd.AutoResponseCorrectProbability = \"100%\"\r\n"
                               "    bd.AutoResponseTimeLimitWhenInfinite = 200\r\n"
                               "    Dim sl As New Slide\r\n"
                               "    Dim st As New SlideState\r\n"
                               "    st.Name = \"Default\"\r\n"
                               "    sl.States.Add st, \"Default\"\r\n"
                               "    sl.DisplayName = \"Display\"\r\n"
                               "    sl.Duration = -1\r\n"
                               "    Dim btn As New SlideButton\r\n"
                               "    btn.Name = \"Go\"\r\n"
                               "    btn.Width = \"200\"\r\n"
                               "    btn.Height = \"100\"\r\n"
                               "    st.Objects.Add btn, \"Go\"\r\n"
                               "    Dim fb As SlideButtonFeedback\r\n"
                               "    Set fb = btn.Theme.Feedback.GetOrAdd(qzButtonResponseTypeClick, 0, 0)\r\n"
                               "    fb.SoundFilename = \"" +
                               (m_temp.Path() / "click.wav").string() +
                               "\"\r\n"
                               "    btn.Theme.Update\r\n"
                               "    Dim i As Long\r\n"
                               "    For i = 1 To 2\r\n"
                               "        sl.InputMasks.Reset\r\n"
                               "        sl.InputMasks.Add bd.CreateInputMask(\"{Go}\", \"{Go}\", -1, 1, "
                               "qzEndResponseActionTerminate, "
                               "True, \"\", \"\")\r\n"
                               "        sl.Run\r\n"
                               "        Print \"Answer \" & i & \" \" & sl.RESP\r\n"
                               "        Sleep 300\r\n"
                               "    Next\r\n"
                               "    dev.Close\r\n"
                               "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Answer 2 {Go}\n")) << output;
    std::vector<int16_t> heard = Samples(e2e::ReadFile(m_temp.Path() / "out.wav"));
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    std::vector<int16_t> twice = click;
    twice.insert(twice.end(), click.begin(), click.end());
    EXPECT_TRUE(twice == heard) << heard.size();
}

TEST_F(ToneKitRun, AFileTheCodecConfigurationSendsToAMediaGraphFailsItsLoadWithTheGraphError)
{
    const fs::path map = m_home / ".local" / "share" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    fs::create_directories(map);
    e2e::WriteFile(map / "CodecMap.xml",
                   "<CodecMap><Extensions><Extension><When>.wav</When>"
                   "<Use>{E436EBB5-524F-11CE-9F53-0020AF0BA770}</Use></Extension></Extensions></CodecMap>");
    e2e::WriteFile(m_temp.Path() / "in.wav", Wave(std::vector<int16_t>(9600, 1000)));
    const std::string design = "Sub Main()\r\n" + OpenLines() +
                               "    Dim b As SoundBuffer\r\n"
                               "    Set b = dev.CreateBuffer(binfo)\r\n"
                               "    b.Filename = \"" +
                               (m_temp.Path() / "in.wav").string() +
                               "\"\r\n"
                               "    b.Load\r\n"
                               "    Print \"survived\"\r\n"
                               "End Sub\r\n";
    std::string output;
    EXPECT_NE(Run(design, output), 0) << output;
    // The mapped source is no element of the graph's: no sound renderer.
    EXPECT_TRUE(e2e::Contains(output, "18051")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Unable to load sound 205")) << output;
    EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
}

// Compressed sounds the codec map sends to the media graph load and play
// whole on an open device: an MP3 with an ID3 tag, an AAC file and a
// movie's AAC track. The map is the researcher's page's, with the file
// source's id as the page's command prints it.
TEST_F(ToneKitRun, CompressedSoundsTheCodecMapSendsToTheMediaGraphPlayWhole)
{
    const std::string page = e2e::ReadFile(fs::path(SOURCE_ROOT) / "docs" / "researcher.md");
    const std::string command = "    build/bin/tessaly-graph-ids filesrc mp3\n";
    ASSERT_NE(page.find(command), std::string::npos);
    std::string ids;
    ASSERT_EQ(0, e2e::RunCommand(e2e::Quote(kBin / "tessaly-graph-ids") + " filesrc mp3", ids)) << ids;
    const size_t named = ids.find(" filesrc ");
    ASSERT_NE(named, std::string::npos) << ids;
    const size_t line = ids.rfind('\n', named) + 1;
    const std::string source = ids.substr(line, 38);
    ASSERT_EQ(source.front(), '{') << ids;
    const size_t begin = page.find("    <CodecMap>\n");
    const size_t end = page.find("    </CodecMap>\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::string codecMap = page.substr(begin, end + 16 - begin);
    const std::string placeholder = "{id of filesrc}";
    const size_t id = codecMap.find(placeholder);
    ASSERT_NE(id, std::string::npos) << codecMap;
    codecMap.replace(id, placeholder.size(), source);
    // The same entry for the other two extensions.
    const size_t entry = codecMap.find("<Extension>");
    const std::string mp3 = codecMap.substr(entry, codecMap.find("</Extension>") + 12 - entry);
    std::string more;
    for (const char* extension : {".aac", ".mp4"})
    {
        std::string copy = mp3;
        copy.replace(copy.find(".mp3"), 4, extension);
        more += copy;
    }
    codecMap.insert(entry, more);
    const fs::path map = m_home / ".local" / "share" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    fs::create_directories(map);
    e2e::WriteFile(map / "CodecMap.xml", codecMap);
    const fs::path folder = m_temp.Path();
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2 ";
    std::string made;
    ASSERT_EQ(0,
              e2e::RunCommand("ffmpeg -nostdin -v error -y " + tone +
                                  "-c:a libmp3lame -id3v2_version 3 "
                                  "-metadata title=Tone " +
                                  e2e::Quote(folder / "tagged.mp3") + " && ffmpeg -nostdin -v error -y " +
                                  tone + "-c:a aac " + e2e::Quote(folder / "tone.aac") +
                                  " && ffmpeg -nostdin -v error -y -f lavfi -i "
                                  "testsrc=size=64x48:rate=10:duration=0.5 " +
                                  tone + "-c:v mpeg4 -c:a aac -shortest " + e2e::Quote(folder / "movie.mp4"),
                              made))
        << made;
    std::string design = "Sub Main()\r\n" + OpenLines() +
                         "    Dim b As SoundBuffer\r\n"
                         "    Dim so As New SoundOut\r\n"
                         "    so.Name = \"Tone\"\r\n"
                         "    so.Duration = 3000\r\n";
    for (const char* file : {"tagged.mp3", "tone.aac", "movie.mp4"})
        design += "    Set b = dev.CreateBuffer(binfo)\r\n"
                  "    b.Filename = \"" +
                  (folder / file).string() +
                  "\"\r\n"
                  "    b.SoundMode = qzSoundModeBuffered\r\n"
                  "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
                  "    b.Load\r\n"
                  "    Print \"Loaded " +
                  std::string(file) +
                  " \"; b.Size > 0\r\n"
                  "    so.Buffers.RemoveAll\r\n"
                  "    so.Buffers.Add b\r\n"
                  "    so.Run\r\n";
    design += "    dev.Close\r\n"
              "End Sub\r\n";
    std::string output;
    ASSERT_EQ(Run(design, output), 0) << output;
    for (const char* file : {"tagged.mp3", "tone.aac", "movie.mp4"})
        EXPECT_TRUE(e2e::Contains(output, std::string("Loaded ") + file + " True\n")) << output;
    // Each sound whole: the output holds the energy of ffmpeg's decoding of
    // the three files (the graph's decoders agree with it within rounding;
    // their lead-in and tail are silence).
    const auto energy = [](const std::vector<int16_t>& samples)
    {
        double sum = 0;
        for (int16_t s : samples)
            sum += double(s) * s;
        return sum;
    };
    double expected = 0;
    for (const char* file : {"tagged.mp3", "tone.aac", "movie.mp4"})
    {
        std::string decoded;
        ASSERT_EQ(0, e2e::RunCommand("ffmpeg -nostdin -v error -y -i " + e2e::Quote(folder / file) +
                                         " -map 0:a:0 -f s16le -ac 2 -ar 48000 " +
                                         e2e::Quote(folder / "ref.raw"),
                                     decoded))
            << decoded;
        decoded = e2e::ReadFile(folder / "ref.raw");
        std::vector<int16_t> samples(decoded.size() / 2);
        std::memcpy(samples.data(), decoded.data(), samples.size() * 2);
        expected += energy(samples);
    }
    const std::vector<int16_t> heard = Samples(e2e::ReadFile(folder / "out.wav"));
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(energy(heard) / expected, 1.0, 0.01) << heard.size();
}

TEST_F(ToneKitRun, ASoundInRecordsThePulseAudioNullSinksMonitorIntoAWaveFile)
{
    // A PulseAudio daemon of the test's own: a sound device on the system's
    // output (the DirectSound API) plays a tone into its null sink while a
    // SoundIn records the default input, the sink's monitor.
    soundtest::PulseServer pulse;
    std::string why;
    if (!pulse.Start(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(pulse.MonitorAsDefaultSource());
    // At 44.1 kHz, the rate the system output's sounds are decoded to: its
    // mixer's conversion to 48 kHz keeps the square wave's plateaus.
    std::vector<int16_t> tone(44100 * 2 * 39 / 10);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i / 2) % 96 < 48 ? 8000 : -8000);
    e2e::WriteFile(m_temp.Path() / "tone.wav", Wave(tone, 44100));
    const fs::path take = m_temp.Path() / "monitor";
    const std::string design = "Sub Main()\r\n" + SpeakerLines(m_temp.Path() / "tone.wav") +
                               "    Dim mic As New SoundCaptureDevice\r\n"
                               "    mic.Name = \"Monitor\"\r\n"
                               "    Dim info As SoundCaptureDeviceInfo\r\n"
                               "    info.Channels = 2\r\n"
                               "    info.SamplesPerSecond = 48000\r\n"
                               "    info.BitsPerSample = 16\r\n"
                               "    mic.Open info\r\n"
                               "    Dim c As SoundCaptureBuffer\r\n"
                               "    Set c = mic.CreateCaptureBuffer(4000)\r\n"
                               "    c.Filename = \"" +
                               take.string() +
                               "\"\r\n"
                               "    b.Play\r\n"
                               "    Dim si As New SoundIn\r\n"
                               "    si.Buffers.Add c\r\n"
                               "    si.Duration = 3000\r\n"
                               "    si.Run\r\n"
                               "    c.Stop\r\n"
                               "    c.SaveToFile\r\n"
                               "    Print \"Recorded \"; c.IsRecording()\r\n"
                               "    mic.Close\r\n"
                               "    dev.Close\r\n"
                               "End Sub\r\n";
    std::string output;
    // The system's output is the daemon's sink here, not the test's file.
    ASSERT_EQ(Run(design, output, "TESSALY_SOUND_OUTPUT=default"), 0) << output << pulse.Log();
    EXPECT_TRUE(e2e::Contains(output, "Recorded False\n")) << output;
    // Python's own reader takes the file: the format asked for, and the
    // tone in it unchanged (the sink passes it at full volume). PulseAudio's
    // capture through its ALSA plugin starts late, so the take is shorter
    // than the SoundIn's run, and on a busy machine much shorter (70 ms of a
    // 1.5 s run was seen): 3 s of recording, of which 50 ms are asked for.
    WaveHolds(m_temp.Path() / "monitor.wav",
              "stereo16at48k and n>=2400 and max(a)==8000 and min(a)==-8000 and a.count(8000)>=960");
}

// A capture buffer keeps the format it was made in when its device is
// closed and opened again in another: what it records is in that format
// (channels and rate as its file says), whatever the input's format at the
// open. The sink plays a one-second square tone (630 Hz) into each
// recording; an independent reader (ffprobe) reads each file's format, and
// Python's reader measures in its samples how long the tone lasts and how
// long its period is, both in the file's own frames: a file that says one
// format and holds another shows a tone of the wrong length or pitch.
TEST_F(ToneKitRun, ACaptureBufferRecordsInItsOwnFormatAfterItsDeviceIsOpenedInAnother)
{
    std::string found;
    if (e2e::RunCommand("command -v ffprobe", found) != 0)
        GTEST_SKIP() << "ffprobe is not installed (scripts/setup.sh installs it)";
    soundtest::PulseServer pulse;
    std::string why;
    if (!pulse.Start(why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(pulse.MonitorAsDefaultSource());
    std::vector<int16_t> tone(44100 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i / 2) % 70 < 35 ? 8000 : -8000);
    e2e::WriteFile(m_temp.Path() / "tone.wav", Wave(tone, 44100));
    struct Case
    {
        const char* name;
        int made[2];     // channels, samples per second of the buffer's making
        int reopened[2]; // and of the device's second open
    };
    const Case cases[] = {
        {"stereo_then_mono", {2, 48000}, {1, 48000}},
        {"mono_then_stereo", {1, 48000}, {2, 48000}},
        {"rate_halved", {2, 48000}, {2, 24000}},
    };
    std::string design = "Sub Main()\r\n" + SpeakerLines(m_temp.Path() / "tone.wav") +
                         "    Dim mic As New SoundCaptureDevice\r\n"
                         "    mic.Name = \"Monitor\"\r\n"
                         "    Dim info As SoundCaptureDeviceInfo\r\n"
                         "    info.BitsPerSample = 16\r\n"
                         "    Dim c As SoundCaptureBuffer\r\n"
                         "    Dim w As New Wait\r\n"
                         "    w.Duration = 2500\r\n";
    for (const Case& one : cases)
        design += tessaly::Format(
            "    info.Channels = %i\r\n"
            "    info.SamplesPerSecond = %i\r\n"
            "    mic.Open info\r\n"
            "    Set c = mic.CreateCaptureBuffer(4000)\r\n"
            "    c.Filename = \"%s\"\r\n"
            "    mic.Close\r\n"
            "    info.Channels = %i\r\n"
            "    info.SamplesPerSecond = %i\r\n"
            "    mic.Open info\r\n"
            "    c.Record\r\n"
            "    b.Play\r\n"
            "    w.Run\r\n"
            "    c.Stop\r\n"
            "    c.SaveToFile\r\n"
            "    Print \"Recorded %s \"; mic.Channels; mic.SamplesPerSecond; c.IsRecording()\r\n"
            "    mic.Close\r\n",
            one.made[0], one.made[1], (m_temp.Path() / one.name).string(), one.reopened[0], one.reopened[1],
            one.name);
    design += "    dev.Close\r\n"
              "End Sub\r\n";
    std::string output;
    // The system's output is the daemon's sink here, not the test's file.
    ASSERT_EQ(Run(design, output, "TESSALY_SOUND_OUTPUT=default"), 0) << output << pulse.Log();
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.name);
        EXPECT_TRUE(e2e::Contains(output, tessaly::Format("Recorded %s  %i  %i False\n", one.name,
                                                          one.reopened[0], one.reopened[1])))
            << output;
        const fs::path wav = m_temp.Path() / (std::string(one.name) + ".wav");
        std::string probed;
        ASSERT_EQ(0, e2e::RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                     "stream=sample_rate,channels,duration -of csv=p=0 " +
                                         e2e::Quote(wav),
                                     probed))
            << probed;
        int probedRate = 0, probedChannels = 0;
        double probedSeconds = 0;
        ASSERT_EQ(3, std::sscanf(probed.c_str(), "%i,%i,%lf", &probedRate, &probedChannels, &probedSeconds))
            << probed;
        EXPECT_EQ(one.made[1], probedRate) << probed;
        EXPECT_EQ(one.made[0], probedChannels) << probed;
        // Channel 0's rising edges between the tone's first loud frame and
        // its last, and the median distance between them.
        std::string measured;
        ASSERT_EQ(0, e2e::RunCommand(
                         "python3 -c \"import wave,sys,array,statistics as st; w=wave.open(sys.argv[1]); "
                         "c=w.getnchannels(); a=array.array('h', w.readframes(w.getnframes()))[::c]; "
                         "loud=[i for i,x in enumerate(a) if abs(x)>=4000]; "
                         "up=[i for i in range(max(1,loud[0]),loud[-1]) if a[i-1]<0<=a[i]] if loud else []; "
                         "d=[y-x for x,y in zip(up,up[1:])]; "
                         "print(w.getframerate(), w.getnframes(), len(up), "
                         "st.median(d) if d else 0)\" " +
                             e2e::Quote(wav),
                         measured))
            << measured;
        double rate = 0, frames = 0, edges = 0, periodFrames = 0;
        ASSERT_EQ(4, std::sscanf(measured.c_str(), "%lf %lf %lf %lf", &rate, &frames, &edges, &periodFrames))
            << measured;
        // Both readers find the same length; the take holds the whole tone
        // and no more than the buffer's 4 s.
        EXPECT_NEAR(frames / rate, probedSeconds, 0.001) << measured << probed;
        EXPECT_GT(frames / rate, 1.0) << measured;
        EXPECT_LE(frames / rate, 4.0) << measured;
        // The tone's 630 periods (one rising edge between each two) are all
        // there, each as long as it is at the file's rate: one second of
        // tone. Its length from first to last loud frame is no measure: a
        // busy machine's output may pause inside it.
        EXPECT_NEAR(edges, 629, 629 * 0.02) << measured;
        EXPECT_NEAR(periodFrames / rate * 630.0, 1.0, 0.02) << measured;
    }
}

namespace
{
// The first block of the debug output that begins with the line, up to its
// closing line; empty when there is none.
std::string FirstBlock(const std::string& output, const std::string& begin, const std::string& end)
{
    const size_t at = output.find(begin + "\n");
    if (at == std::string::npos)
        return {};
    const size_t close = output.find(end, at);
    return close == std::string::npos ? std::string() : output.substr(at, close + end.size() - at);
}
} // namespace

// FFmpeg's diagnostics of a sound, switched on by the script's context: each
// packet and each frame printed to the debug output (the packet's numbers as
// ffprobe reads them), and the load report beside the file at every load.
TEST_F(ToneKitRun, FFmpegPrintsASoundsPacketsAndFramesWhenAskedAndReportsEveryLoad)
{
    const fs::path tone = m_temp.Path() / "tone.flac";
    std::string made;
    ASSERT_EQ(e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                              "sine=frequency=440:sample_rate=44100:duration=0.5 -ac 1 " +
                                  e2e::Quote(tone),
                              made),
              0)
        << made;
    const auto design = [&](const char* on)
    {
        return "Dim c As Context\r\n"
               "Sub Main()\r\n"
               "    Set c = New Context\r\n"
               "    c.PushNewFrame\r\n"
               "    c.SetAttrib \"FFmpeg.Audio.show_packets\", \"" +
               std::string(on) +
               "\"\r\n"
               "    c.SetAttrib \"FFmpeg.Audio.show_frames\", \"" +
               on +
               "\"\r\n"
               // The script thread's sleep step while the fill thread begins.
               "    c.SetAttrib \"Sound.LoadFactor\", \"3\"\r\n" +
               OpenLines() +
               "    Dim b As SoundBuffer\r\n"
               "    Set b = dev.CreateBuffer(binfo)\r\n"
               "    b.Filename = \"" +
               tone.string() +
               "\"\r\n"
               "    b.Load\r\n"
               "    Print \"Loaded \"; b.Size > 0\r\n"
               "    dev.Close\r\n"
               "End Sub\r\n";
    };
    std::string output;
    ASSERT_EQ(Run(design("1"), output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Loaded True")) << output;
    const std::string packet = FirstBlock(output, "[PACKET]", "[/PACKET]");
    ASSERT_FALSE(packet.empty()) << output;
    EXPECT_EQ(0u, packet.find("[PACKET]\ncodec_type audio\nstream_index 0\npts 0\npts_time 0\ndts 0\n"))
        << packet;
    EXPECT_TRUE(e2e::Contains(packet, "\nsize " + e2e::FirstPacketField(tone, "size") + "\npos " +
                                          e2e::FirstPacketField(tone, "pos") + "\n"))
        << packet;
    const std::string frame = FirstBlock(output, "[FRAME]", "[/FRAME]");
    EXPECT_EQ(0u, frame.find("[FRAME]\ncodec_type audio\nstream_index 0\nkey_frame 1\npts 0\n")) << frame;
    EXPECT_TRUE(e2e::Contains(frame, "\nsample_fmt 1\nnb_samples ")) << frame; // FLAC decodes to 16 bits
    EXPECT_TRUE(e2e::Contains(frame, "\nchannels 1\nchannel_layout 4\n[/FRAME]")) << frame;

    // The load report: the file's one stream as FFmpeg found it.
    XmlDocument report;
    ASSERT_TRUE(report.LoadFile((tone.string() + "-AudioLoadReport.xml")));
    const XmlNode root = report.AsNode();
    EXPECT_EQ("{777B09FE-3980-4F01-BD77-F7F9A08A9594}",
              PersistXML_GetText(root, "MediaFile/Reports/Report/FilterBlocks/FilterBlock/Source", ""));
    EXPECT_EQ(1, PersistXML_GetLong(root, "MediaFile/Reports/Report/HasAudio", -1));
    EXPECT_EQ(0, PersistXML_GetLong(root, "MediaFile/Reports/Report/HasVideo", -1));
    EXPECT_EQ("Audio", PersistXML_GetText(root, "MediaFile/Reports/Report/Streams/Stream1/StreamType", ""));
    EXPECT_EQ("flac", PersistXML_GetText(root, "MediaFile/Reports/Report/Streams/Stream1/Codec", ""));
    EXPECT_EQ("0x0000", PersistXML_GetText(root, "MediaFile/Reports/Report/Streams/Stream1/FourCC", ""));
    EXPECT_EQ(44100, PersistXML_GetLong(root, "MediaFile/Reports/Report/Streams/Stream1/SampleRate", -1));
    EXPECT_EQ(1, PersistXML_GetLong(root, "MediaFile/Reports/Report/Streams/Stream1/Channels", -1));
    EXPECT_FALSE(root.SelectSingleNode("MediaFile/Reports/Report/Streams/Stream2"));

    // Switched off, nothing is printed; the report is written all the same.
    fs::remove(tone.string() + "-AudioLoadReport.xml");
    ASSERT_EQ(Run(design("0"), output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Loaded True")) << output;
    EXPECT_FALSE(e2e::Contains(output, "[PACKET]")) << output;
    EXPECT_FALSE(e2e::Contains(output, "[FRAME]")) << output;
    EXPECT_TRUE(fs::exists(tone.string() + "-AudioLoadReport.xml"));
}

// A sound file that is not there is named in the error, as the script gave
// it and as it was looked for; a capture device with no input to record
// from does not open, and says what to plug in. Both end the script.
TEST_F(ToneKitRun, AMissingFileAndAMissingInputAreNamedWhenTheyAreMet)
{
    // The same for FFmpeg's files and for those the codec map sends to the
    // media graph, with its number and text as the run reports them.
    const fs::path map = m_home / ".local" / "share" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    fs::create_directories(map);
    e2e::WriteFile(map / "CodecMap.xml", "<CodecMap><Extensions><Extension><When>.mp3</When>"
                                         "<Use>{FCFF6EF2-055D-5B80-84E9-D0D001E185FE}</Use></Extension>"
                                         "</Extensions></CodecMap>");
    std::string output;
    for (const char* file : {"missing.wav", "missing.mp3"})
    {
        SCOPED_TRACE(file);
        const std::string missing = (m_temp.Path() / "sub" / ".." / file).string();
        EXPECT_NE(Run("Sub Main()\r\n" + OpenLines() +
                          "    Dim b As SoundBuffer\r\n"
                          "    Set b = dev.CreateBuffer(binfo)\r\n"
                          "    b.Filename = \"" +
                          missing +
                          "\"\r\n"
                          "    b.Load\r\n"
                          "    Print \"survived\"\r\n"
                          "End Sub\r\n",
                      output),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, "Error number: 18028\nError text: Unable to find the sound file "
                                          "specified\n\nName: " +
                                              missing + "\nPath: " + (m_temp.Path() / file).string()))
            << output;
        EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
    }

    tessaly::SettingsStore store(m_temp.Path() / "xdg" / "Tessaly" / "settings.ini");
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\SoundCapture", "Device", "no such input"));
    EXPECT_NE(Run("Sub Main()\r\n"
                  "    Dim mic As New SoundCaptureDevice\r\n"
                  "    mic.Name = \"Mic\"\r\n"
                  "    Dim minfo As SoundCaptureDeviceInfo\r\n"
                  "    minfo.Channels = 1\r\n"
                  "    minfo.SamplesPerSecond = 48000\r\n"
                  "    minfo.BitsPerSample = 16\r\n"
                  "    mic.Open minfo\r\n"
                  "    Print \"survived\"\r\n"
                  "End Sub\r\n",
                  output),
              0)
        << output;
    EXPECT_TRUE(e2e::Contains(output, "10051")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Device Name: Mic")) << output;
    EXPECT_TRUE(e2e::Contains(output, "No sound input to record from: no such input device: no such input\n"
                                      "To record without a microphone, set TESSALY_SOUND_INPUT"))
        << output;
    EXPECT_FALSE(e2e::Contains(output, "survived")) << output;
}

namespace
{
// The marker tones of the sounds below, in the order the script plays them:
// whole multiples of 100 Hz, so that each fills a 10 ms window at 48 kHz
// with whole periods and reads nothing in another's bin.
constexpr int kMarkers[] = {600, 1000, 1400, 1800, 2200, 2600, 3000, 3400};
constexpr size_t kWindow = 480;

// For each marker, the 10 ms windows of the left channel where it is the
// sound: the first and last such window and how many there are. A window
// counts when the marker's tone holds at least half of its energy.
struct MarkerSpan
{
    long first = -1;
    long last = -1;
    long count = 0;
};

std::vector<MarkerSpan> MarkerSpans(const std::vector<int16_t>& stereo)
{
    std::vector<MarkerSpan> spans(std::size(kMarkers));
    const size_t frames = stereo.size() / 2;
    for (size_t at = 0; at + kWindow <= frames; at += kWindow)
    {
        double energy = 0;
        for (size_t i = 0; i < kWindow; ++i)
            energy += double(stereo[2 * (at + i)]) * stereo[2 * (at + i)];
        // Silence and the codecs' faint lead-ins and tails are no sound.
        if (energy < double(kWindow) * 200 * 200)
            continue;
        for (size_t m = 0; m < std::size(kMarkers); ++m)
        {
            double re = 0, im = 0;
            for (size_t i = 0; i < kWindow; ++i)
            {
                const double phase = 2 * M_PI * kMarkers[m] * double(i) / 48000;
                re += stereo[2 * (at + i)] * std::cos(phase);
                im += stereo[2 * (at + i)] * std::sin(phase);
            }
            if (2 * (re * re + im * im) / kWindow >= 0.5 * energy)
            {
                MarkerSpan& span = spans[m];
                const long window = static_cast<long>(at / kWindow);
                if (span.first < 0)
                    span.first = window;
                span.last = window;
                ++span.count;
            }
        }
    }
    return spans;
}
} // namespace

// The whole chain, as a researcher runs it headless: a WAV, an MP3
// and an AAC sound through FFmpeg and through the media graph (the codec map
// sends the files named *.graph there), and a movie with sound through each
// of the two movie players, with the documented sound switch, on the virtual
// blank and in simulated time. Each sound carries a tone of its own; the
// output holds each one whole, in one piece, in the order played: as long as
// ffmpeg's own decoding of its file holds it. On the virtual blank the
// sounds stream through a 100 ms buffer, half their length or less, and two
// runs write the same file and read the same times.
TEST_F(ToneKitRun, EverySoundAndMovieSoundPlaysWholeThroughFFmpegAndTheGraphInVirtualAndSimulatedTime)
{
    const std::string source = tonerun::MapExtensionToGraph(kBin, m_home, ".graph");
    ASSERT_FALSE(source.empty());

    // The files, in playing order with their markers; a movie's sound track
    // is 0.4 s long, a tone 0.2 s.
    struct Media
    {
        const char* file;
        const char* encode;
        bool movie;
    };
    const Media media[] = {
        {"tone.wav", "-c:a pcm_s16le -f wav", false},
        {"wav.graph", "-c:a pcm_s16le -f wav", false},
        {"tone.mp3", "-c:a libmp3lame -id3v2_version 3 -f mp3", false},
        {"mp3.graph", "-c:a libmp3lame -id3v2_version 3 -f mp3", false},
        {"tone.aac", "-c:a aac -f adts", false},
        {"aac.graph", "-c:a aac -f adts", false},
        {"movie.mp4", "-c:v mpeg4 -c:a aac -shortest -f mp4", true},
        {"movie.graph", "-c:v mpeg4 -c:a aac -shortest -f mp4", true},
    };
    const fs::path folder = m_temp.Path();
    std::string design = "Sub PlaySound(dev As SoundDevice, file As String, name As String)\r\n"
                         "    Dim binfo As SoundBufferInfo\r\n"
                         "    binfo.MaxLength = 100\r\n"
                         "    Dim b As SoundBuffer\r\n"
                         "    Set b = dev.CreateBuffer(binfo)\r\n"
                         "    b.Filename = file\r\n"
                         "    b.EndSoundAction = qzEndSoundActionTerminate\r\n"
                         "    b.Load\r\n"
                         "    Dim so As New SoundOut\r\n"
                         "    so.Buffers.Add b\r\n"
                         "    so.Duration = 2000\r\n"
                         "    so.Run\r\n"
                         "    Print \"Played \"; name; so.OnsetTime; Clock.Read\r\n"
                         "End Sub\r\n"
                         "Sub PlayMovie(d As DisplayDevice, file As String, name As String)\r\n"
                         "    Dim mv As New MovieDisplay\r\n"
                         "    Set mv.DisplayDevice = d\r\n"
                         "    mv.Width = \"64\"\r\n"
                         "    mv.Height = \"48\"\r\n"
                         "    mv.Filename = file\r\n"
                         "    mv.Load\r\n"
                         "    mv.Duration = 600\r\n"
                         "    mv.Run\r\n"
                         "    Print \"Movie \"; name; mv.FramesDisplayed; "
                         "mv.OnsetTime; Clock.Read\r\n"
                         "End Sub\r\n"
                         "Sub Main()\r\n" +
                         e2e::OpenDisplayLines() +
                         "    Dim dev As New SoundDevice\r\n"
                         "    dev.Name = \"Sound\"\r\n"
                         "    Dim sinfo As SoundDeviceInfo\r\n"
                         "    sinfo.API = qzSoundApiASIO\r\n"
                         "    dev.Open sinfo\r\n";
    // One ffmpeg makes them all, and one decodes them again.
    std::string make = "ffmpeg -nostdin -v error -y ";
    std::string decode = "ffmpeg -nostdin -v error -y ";
    for (size_t i = 0; i < std::size(media); ++i)
    {
        make += "-f lavfi -i sine=frequency=" + std::to_string(kMarkers[i]) +
                ":sample_rate=48000:duration=" + (media[i].movie ? "0.4 " : "0.2 ");
        decode += "-i " + e2e::Quote(folder / media[i].file) + " ";
    }
    make += "-f lavfi -i testsrc=size=64x48:rate=10:duration=0.4 ";
    for (size_t i = 0; i < std::size(media); ++i)
    {
        make += (media[i].movie ? "-map " + std::to_string(std::size(media)) + ":v " : std::string()) +
                "-map " + std::to_string(i) + ":a -ac 2 " + media[i].encode + " " +
                e2e::Quote(folder / media[i].file) + " ";
        decode += "-map " + std::to_string(i) + ":a:0 -f s16le -ac 2 -ar 48000 " +
                  e2e::Quote(folder / (std::to_string(i) + ".raw")) + " ";
        design += std::string(media[i].movie ? "    PlayMovie d, \"" : "    PlaySound dev, \"") +
                  (folder / media[i].file).string() + "\", \"" + media[i].file + "\"\r\n";
    }
    std::string made;
    ASSERT_EQ(0, e2e::RunCommand(make, made)) << made;
    ASSERT_EQ(0, e2e::RunCommand(decode, made)) << made;
    // The graph player's sound track ends after its last picture.
    design += "    Sleep 200\r\n"
              "    dev.Close\r\n"
              "End Sub\r\n";

    // What ffmpeg's decoding of each file holds of its marker.
    std::vector<long> whole;
    for (size_t i = 0; i < std::size(media); ++i)
    {
        const std::string decoded = e2e::ReadFile(folder / (std::to_string(i) + ".raw"));
        std::vector<int16_t> samples(decoded.size() / 2);
        std::memcpy(samples.data(), decoded.data(), samples.size() * 2);
        whole.push_back(MarkerSpans(samples)[i].count);
        EXPECT_EQ(whole.back(), media[i].movie ? 40 : 20) << media[i].file;
    }

    const auto run = [&](const std::string& blank, std::string& output, std::string& heard)
    {
        // In real time a streaming buffer is refilled by the run's turns,
        // which a loaded machine delays past what 100 ms hold (a quarter is
        // then heard twice, as on any sound card): there the buffers hold
        // the whole sound.
        std::string script = design;
        if (blank == "simulated")
        {
            ASSERT_TRUE(e2e::ReplaceEvery(script, "binfo.MaxLength = 100\r\n", "binfo.MaxLength = 1000\r\n"));
        }
        ASSERT_EQ(Run(script, output, "TESSALY_DISPLAY_BLANK=" + blank), 0) << output;
        heard = e2e::ReadFile(folder / "out.wav");
        for (const Media& m : media)
        {
            SCOPED_TRACE(m.file);
            EXPECT_TRUE(e2e::Contains(output, std::string(m.movie ? "Movie " : "Played ") + m.file +
                                                  (m.movie ? " 4 " : " ")))
                << output;
            // The route the file took: FFmpeg, or the graph from the file
            // source the map names.
            const std::string report = e2e::ReadFile(folder / (std::string(m.file) + "-AudioLoadReport.xml"));
            const bool graph = fs::path(m.file).extension() == ".graph";
            EXPECT_TRUE(e2e::Contains(report, graph ? source : "{777B09FE-3980-4F01-BD77-F7F9A08A9594}"))
                << report;
        }
        const std::vector<MarkerSpan> spans = MarkerSpans(Samples(heard));
        long previous = -1;
        for (size_t i = 0; i < std::size(media); ++i)
        {
            SCOPED_TRACE(std::string(media[i].file) + " on the " + blank + " blank");
            const MarkerSpan& span = spans[i];
            // In one piece, after the sound before it.
            EXPECT_GT(span.first, previous);
            EXPECT_EQ(span.count, span.last - span.first + 1);
            previous = span.last;
            // Whole, give or take the window a sound's edges share with
            // silence. GStreamer's own decoding of an MP4 file's AAC track
            // leaves out its last frame, which the file's edit list ends
            // partway (1024 samples, 21 ms, of which 16 ms of this track):
            // the graph plays what GStreamer decodes.
            if (media[i].movie && fs::path(media[i].file).extension() == ".graph")
            {
                EXPECT_GE(span.count, whole[i] - 2);
                EXPECT_LE(span.count, whole[i]);
            }
            else
                EXPECT_NEAR(span.count, whole[i], 1);
        }
    };
    std::string output, heard;
    run("virtual", output, heard);
    std::string again, heardAgain;
    run("virtual", again, heardAgain);
    EXPECT_EQ(output, again) << "the virtual blank's times differ from run to run";
    EXPECT_TRUE(heard == heardAgain) << "the virtual blank's sound differs from run to run";
    std::string simulated, heardSimulated;
    run("simulated", simulated, heardSimulated);
}

// A link at the sound output file's name is never followed: the file it
// points to keeps its bytes, and the open fails saying which file and why.
TEST_F(ToneKitRun, ALinkAtTheSoundOutputFilesNameIsNotFollowed)
{
    const fs::path target = m_temp.Path() / "someone-elses.wav";
    e2e::WriteFile(target, "someone else's recording");
    const fs::path link = m_temp.Path() / "linked.wav";
    fs::create_symlink(target, link);
    std::string output;
    EXPECT_NE(Run("Sub Main()\r\n"
                  "    Dim dev As New SoundDevice\r\n"
                  "    dev.Name = \"Sound\"\r\n"
                  "    Dim sinfo As SoundDeviceInfo\r\n"
                  "    sinfo.API = qzSoundApiDirectSound\r\n"
                  "    dev.Open sinfo\r\n"
                  "    Print \"opened\"\r\n"
                  "End Sub\r\n",
                  output, "TESSALY_SOUND_OUTPUT=" + e2e::Quote("file:" + link.string())),
              0)
        << output;
    EXPECT_EQ(e2e::ReadFile(target), "someone else's recording");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(e2e::Contains(output, "Tried the WAV file ")) << output;
    EXPECT_TRUE(e2e::Contains(output, link.string())) << output;
    EXPECT_FALSE(e2e::Contains(output, "opened")) << output;
}
