// ToneKit's errors as the run reports them when a script raises them
// through tessaly-run: each number with its published text, with its fields
// filled. An error of ToneKit's own members ends the run whatever the
// script's handlers, so each such case runs alone; the errors that reach
// the script through a run, a definition or a collection of the base
// module are the script's to handle, and all of those run in one script.
// The numbers of the module's code that no script can raise are named with
// the reason, so that a new number is either given a case here or named
// there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "media/soundpath/tests/support/sound_servers.h"
#include "platform/settings/settings_store.h"
#include "platform/text/format.h"
#include "sound/tests/run/graph_map.h"
#include "tests/support/environment_variable.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const char* const kKeyNotFound =
    "The value for the KEY parameter is either invalid or cannot be found in this collection";
const char* const kIndexOutOfRange =
    "The value for the INDEX parameter is either invalid or is not within range for this collection";
const char* const kCaptureKey = "Software\\Halvane\\Tessaly\\SoundCapture";

// The sounds the cases load, in `folder`: a second and three seconds of a
// tone, the second again under the extension the codec map sends to the
// media graph, a transport stream of nothing but stuffing (FFmpeg opens it
// but finds no stream in it), a WMA sound whose block size is 0, which its
// decoder refuses to open, WAVE headers that name no channels (no sound
// stream) and no bits per sample (no codec), and text.
void WriteSounds(const fs::path& folder)
{
    const auto tone = [](size_t seconds)
    {
        std::vector<int16_t> samples(48000 * 2 * seconds);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i % 3000 + 1);
        return e2e::Wave(samples);
    };
    e2e::WriteFile(folder / "tone.wav", tone(1));
    e2e::WriteFile(folder / "tone.graph", tone(1));
    e2e::WriteFile(folder / "long.wav", tone(3));
    std::string stuffing;
    for (int i = 0; i < 5; ++i)
        stuffing += std::string("\x47\x1f\xff\x10", 4) + std::string(184, '\xff');
    e2e::WriteFile(folder / "stuffing.ts", stuffing);
    std::string wma = e2e::Wave(std::vector<int16_t>(2000));
    wma[20] = '\x61'; // the format tag of WMA version 2, 0x0161
    wma[21] = '\x01';
    wma[32] = wma[33] = '\0'; // the block alignment
    e2e::WriteFile(folder / "nocodecdata.wav", wma);
    std::string channels = e2e::Wave(std::vector<int16_t>(2000));
    channels[22] = channels[23] = '\0';
    e2e::WriteFile(folder / "nochannels.wav", channels);
    std::string bits = e2e::Wave(std::vector<int16_t>(2000));
    bits[34] = bits[35] = '\0';
    e2e::WriteFile(folder / "nobits.wav", bits);
    e2e::WriteFile(folder / "text.wav", "not a sound at all");
}

std::string Quoted(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

// The errors of ToneKit's own members: each ends the run.
std::vector<ScriptErrorCase> Cases(const fs::path& folder)
{
    const auto loadFile = [&](const char* name)
    {
        return "    Set b = dev.CreateBuffer(binfo)\r\n    b.Filename = " + Quoted(folder / name) +
               "\r\n    b.Load\r\n";
    };
    const std::string load = loadFile("tone.wav");
    const std::string playLong = loadFile("long.wav") + "    b.Play\r\n";
    const std::string openCapture = "    Dim mic As New SoundCaptureDevice\r\n"
                                    "    mic.Name = \"Mic\"\r\n"
                                    "    Dim cinfo As SoundCaptureDeviceInfo\r\n"
                                    "    cinfo.Channels = 2\r\n"
                                    "    cinfo.SamplesPerSecond = 48000\r\n"
                                    "    cinfo.BitsPerSample = 16\r\n"
                                    "    mic.Open cinfo\r\n";
    return {
        {10051, "    dev.Open sinfo\r\n",
         tessaly::Format("An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
                         "0x%08x\nMessage: '%s'",
                         "Sound", uint32_t(EBUSY), CDevice::kAlreadyOpenMessage)},
        // An output API the sound layer has no creator for: the open's
        // last error, 901, carries the creator's failure.
        {10051,
         "    Dim other As New SoundDevice\r\n"
         "    other.Name = \"Other\"\r\n"
         "    sinfo.API = \"Bogus\"\r\n"
         "    other.Open sinfo\r\n",
         tessaly::Format("An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
                         "0x%08x\nMessage: '%s'",
                         "Other", 901u,
                         tessaly::Format("Unable to create the DirectX object: 0x%08x", -104))},
        {10069, "    Dim made As New SoundBuffer\r\n    made.Load\r\n",
         "Can not create new instance of abstract object"},
        {10053,
         "    Dim closed As New SoundDevice\r\n"
         "    closed.Name = \"Closed\"\r\n"
         "    Set b = closed.CreateBuffer(binfo)\r\n",
         tessaly::Format("The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s",
                         "Closed", "CreateBuffer")},
        {10041, "    Dim so As New SoundOut\r\n    so.Play\r\n", kIndexOutOfRange},
        {18007, "    Dim so As New SoundOut\r\n    so.ActiveBuffer = 2\r\n", "Invalid Buffer Index"},
        {10039, "    Dim so As New SoundOut\r\n    Set b = so.Buffers.Item(\"x\")\r\n", kKeyNotFound},
        {18014, "    Set b = dev.CreateBuffer(binfo)\r\n    b.PositionTimeFormat = 99\r\n",
         "Invalid TimeFormat"},
        {18015, "    Set b = dev.CreateBuffer(binfo)\r\n    b.SoundMode = 99\r\n", "Invalid SoundMode"},
        {18016, playLong + "    b.Pause\r\n    b.SoundMode = qzSoundModeBuffered\r\n",
         "Unable to change SoundMode while the SoundBuffer is playing or paused"},
        {18030,
         "    Set b = dev.CreateBuffer(binfo)\r\n    b.SoundMode = qzSoundModeBuffered\r\n    b.Play\r\n",
         "No sound has been loaded."},
        {18010, "    binfo.MaxLength = 0\r\n    Set b = dev.CreateBuffer(binfo)\r\n",
         "The value for MaxLength is invalid"},
        {18008, "    Set b = dev.CreateBuffer(binfo)\r\n    b.CurrentPosition = 5\r\n",
         "Cannot set the current position unless the sound buffer is playing"},
        {10054, playLong + "    b.CurrentPosition = 5\r\n",
         "The operation invoked is currently not supported"},
        // Out of the output's range: the buffer refuses the level with
        // E_INVALIDARG.
        {18001, load + "    b.Volume = 100\r\n", "Error Setting Volume Value: 80070057"},
        {18000, load + "    b.Pan = 10001\r\n", "Error setting Pan Value: 80070057"},
        {18023,
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.SoundMode = qzSoundModeBuffered\r\n"
         "    Dim streaming As SoundBuffer\r\n"
         "    Set streaming = dev.CreateBuffer(binfo)\r\n"
         "    b.Copy streaming\r\n",
         "Both buffers must be set to buffered mode to copy."},
        {18025,
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.SoundMode = qzSoundModeBuffered\r\n"
         "    Dim unloaded As SoundBuffer\r\n"
         "    Set unloaded = dev.CreateBuffer(binfo)\r\n"
         "    unloaded.SoundMode = qzSoundModeBuffered\r\n"
         "    b.Copy unloaded\r\n",
         "Can't copy buffer"},
        {18026,
         openCapture + "    Set b = dev.CreateBuffer(binfo)\r\n    b.Copy mic.CreateCaptureBuffer(1000)\r\n",
         "Buffer must be set to buffered mode to copy."},
        {18018,
         openCapture +
             "    Dim take As SoundCaptureBuffer\r\n    Set take = mic.CreateCaptureBuffer(60001)\r\n",
         "The given value for MaxLength is too large (max 60000)"},
        {18029,
         "    Open \"there.wav\" For Output As #1\r\n"
         "    Print #1, \"x\"\r\n"
         "    Close #1\r\n"
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.SoundMode = qzSoundModeBuffered\r\n"
         "    b.Loop = True\r\n"
         "    b.Filename = \"there.wav\"\r\n"
         "    b.Load\r\n",
         "Loop=Yes requires SoundMode=Streaming"},
        {18028,
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.Filename = \"missing.wav\"\r\n"
         "    b.Load\r\n",
         "Unable to find the sound file specified"},
        {18044, loadFile("stuffing.ts"), "Unable to load sound 18"},
        {18045, loadFile("nocodecdata.wav"), "Unable to load sound 20"},
        // Loading failures with texts of their own.
        {101, "    Set b = dev.CreateBuffer(binfo)\r\n    b.Load\r\n", "Sound filename is empty."},
        {109, loadFile("nochannels.wav"),
         tessaly::Format("Could not load %s because it does not contain an audio stream",
                         (folder / "nochannels.wav").string())},
        {-999, loadFile("text.wav"),
         tessaly::Format("Could not load %s because it is not a valid multimedia file",
                         (folder / "text.wav").string())},
        // The codec tag 1 (PCM) with no sample size: FFmpeg has no codec
        // for it, and names none.
        {-999, loadFile("nobits.wav"),
         tessaly::Format("Could not load %s because the system has no codec for %s (0x%04X) %s",
                         (folder / "nobits.wav").string(), "????", 1, "none")},
    };
}

// The errors that reach the script through the base module's members (a
// run, a definition loaded, an item added to a collection): each is the
// script's to handle, so that one script raises them all. The sound device
// is made only after the definitions that must find none.
std::vector<ScriptErrorCase> CasesThroughTheRun(const fs::path& folder)
{
    const auto offsets = [&](const char* out, const char* start, const char* stop)
    {
        return std::string("    ") + out + ".Buffers(1).StartOffset = " + start + "\r\n    " + out +
               ".Buffers(1).StopOffset = " + stop + "\r\n    " + out + ".Run\r\n";
    };
    const auto presenter = [](const std::string& rest)
    { return "Cannot set sound presenter positions since " + rest; };
    const std::string capture = "    Set mic = New SoundCaptureDevice\r\n"
                                "    mic.Name = \"Mic\"\r\n"
                                "    mic.Open cinfo\r\n"
                                "    Set take = mic.CreateCaptureBuffer(1000)\r\n"
                                "    si.Buffers.Add take\r\n";
    // The procedure's end saves what was recorded and not yet saved.
    const std::string recordAndEnd = "    si.Record\r\n    si.Stop\r\n    si.EndOfProcedure\r\n";
    std::vector<ScriptErrorCase> cases = {
        {18043,
         "    Set x = New SoundOut\r\n    x.Guid = \"{5A0C1B11-0005-4C1E-9A52-5D1E7F0000AA}\"\r\n"
         "    x.LoadProperties\r\n",
         "Unable to load because no SoundDevice avaliable"},
        {18042,
         "    Set x = New SoundIn\r\n    x.Guid = \"{5A0C1B11-0006-4C1E-9A52-5D1E7F0000AA}\"\r\n"
         "    x.LoadProperties\r\n",
         "Unable to load because no SoundCaptureDevice is available"},
        {18002,
         "    Set dev = New SoundDevice\r\n"
         "    dev.Name = \"Sound\"\r\n"
         "    dev.Open sinfo\r\n"
         "    so.Buffers.Add dev\r\n",
         "Collection only supports SoundBuffer objects"},
        {18002, "    si.Buffers.Add dev.CreateBuffer(binfo)\r\n",
         "Collection only supports SoundBuffer objects"},
        // A copy holds the sound but not its decoder: asked to start
        // elsewhere in it, the run has nothing to fill the buffer from.
        {18027,
         "    Set b = dev.CreateBuffer(binfo)\r\n    b.Filename = " + Quoted(folder / "tone.wav") +
             "\r\n"
             "    b.SoundMode = qzSoundModeBuffered\r\n"
             "    b.Load\r\n"
             "    Set c = dev.CreateBuffer(binfo)\r\n"
             "    c.SoundMode = qzSoundModeBuffered\r\n"
             "    c.Copy b\r\n"
             "    c.StartOffset = 10\r\n"
             "    copied.Buffers.Add c\r\n"
             "    copied.Run\r\n",
         "Internal SoundBuffer error."},
        // A capture device of a format no input records.
        {18020,
         "    Dim odd As New SoundCaptureDevice\r\n"
         "    odd.Name = \"Odd\"\r\n"
         "    cinfo.BitsPerSample = 12\r\n"
         "    odd.Open cinfo\r\n"
         "    cinfo.BitsPerSample = 16\r\n"
         "    si.Buffers.Add odd.CreateCaptureBuffer(1000)\r\n"
         "    si.Run\r\n",
         "The device format is invalid (2 Channel, 48000Hz, 12Bit)"},
        // A recording the procedure's end saves: without a file name, and
        // (the test's input delivers nothing) without a sound.
        {18038, capture + "    si.ActiveBuffer = 2\r\n" + recordAndEnd, "No filename set"},
        {18037, "    take.Filename = " + Quoted(folder / "take") + "\r\n" + recordAndEnd,
         "No sound recorded"},
    };
    // Offsets the sound does not have, met when the run fills the buffer:
    // FFmpeg's presenter and the media graph's, each with its own numbers
    // and the stop's name as each writes it.
    struct Route
    {
        const char* out;
        const char* file;
        int32_t afterDuration, afterStop, stopAfterDuration;
        const char* stop;
    };
    for (const Route& r : {Route{"so", "tone.wav", 1234, 1234, 1234, "Stop"},
                           Route{"graph", "tone.graph", 18056, 18055, 18057, "stop"}})
    {
        const std::string loaded =
            "    Set b = dev.CreateBuffer(binfo)\r\n    b.Filename = " + Quoted(folder / r.file) +
            "\r\n    b.Load\r\n    " + r.out + ".Buffers.Add b\r\n";
        cases.push_back({r.afterDuration, loaded + offsets(r.out, "5000", "0"),
                         presenter("start is greater than duration")});
        cases.push_back({r.afterStop, offsets(r.out, "600", "300"), presenter("start is greater than stop")});
        cases.push_back({r.stopAfterDuration, offsets(r.out, "0", "3000"),
                         presenter(std::string(r.stop) + " is greater than duration")});
    }
    return cases;
}

// The data sections of the definitions the cases load: a sound out and a
// sound in, each with its object data.
void AddDefinitions(std::string& script)
{
    std::string sections;
    for (const char* section : {"5", "6"})
        sections += std::string("  <DataSection Guid=\"{5A0C1B11-000") + section +
                    "-4C1E-9A52-5D1E7F0000AA}\">\r\n    <ComposaItem><Name>Sound" + section +
                    "</Name><ObjectData><BufferSize>1000</BufferSize></ObjectData></ComposaItem>\r\n"
                    "  </DataSection>\r\n";
    e2e::ReplaceEvery(script, "</DataSections>", sections + "</DataSections>");
}

// A recording on a real input (a JACK server the test starts) saved into a
// folder that is not there: the script waits until the recording has
// filled its buffer, which then stops by itself.
std::vector<ScriptErrorCase> RecordingCases(const fs::path& folder)
{
    return {
        {18039,
         "    take.Filename = " + Quoted(folder / "no" / "folder" / "take") +
             "\r\n"
             "    take.Record\r\n"
             "    For i = 1 To 6000\r\n"
             "        If Not take.IsRecording() Then Exit For\r\n"
             "        Sleep 10\r\n"
             "    Next\r\n"
             "    si.EndOfProcedure\r\n",
         "Writing captured audio to file failed"},
    };
}

// Raised only where the sound layer or the machine fails, or by steps no
// script call reaches:
// - 901 is the last error of a device whose output or input cannot be made,
//   which the open's 10051 carries in its text (a case above);
// - 10110 is an exception of another kind escaping a member, or a call of
//   the module that names no member of it;
// - 18004 is CreateBuffer without its record, which a script's call always
//   hands it;
// - 18006 is an active item that is not the stimulus's kind of buffer,
//   which the collections refuse to take (18002, cases above);
// - 18031, 18032 and 18053 are a fill thread that does not begin or end in
//   time and a media graph that refuses to play once it loaded;
// - 18019, 18033, 18034 and 18035 are an input that fails when a recording
//   is set up after its device opened (the open proved it there), a poll of
//   a recording that fails (the poll never does), a recording whose device
//   was released (only at its own shutdown) and an input that fails between
//   a recording's set-up and its start, within one step of the run.
const std::set<int32_t> kNotFromAScript = {901,   10110, 18004, 18006, 18019, 18031,
                                           18032, 18033, 18034, 18035, 18053};

const std::string kFatalSetUp = "    Dim dev As New SoundDevice\r\n"
                                "    dev.Name = \"Sound\"\r\n"
                                "    Dim sinfo As SoundDeviceInfo\r\n"
                                "    dev.Open sinfo\r\n"
                                "    Dim binfo As SoundBufferInfo\r\n"
                                "    binfo.MaxLength = 1000\r\n"
                                "    binfo.VolumeControl = 1\r\n"
                                "    binfo.PanControl = 1\r\n"
                                "    Dim b As SoundBuffer\r\n";

// No sound device is made here: the first cases load definitions that must
// find none.
const std::string kRunSetUp = "    Dim x\r\n"
                              "    Dim dev As SoundDevice\r\n"
                              "    Dim sinfo As SoundDeviceInfo\r\n"
                              "    Dim binfo As SoundBufferInfo\r\n"
                              "    binfo.MaxLength = 1000\r\n"
                              "    Dim b As SoundBuffer\r\n"
                              "    Dim c As SoundBuffer\r\n"
                              "    Dim so As New SoundOut\r\n"
                              "    Dim graph As New SoundOut\r\n"
                              "    Dim copied As New SoundOut\r\n"
                              "    Dim mic As SoundCaptureDevice\r\n"
                              "    Dim cinfo As SoundCaptureDeviceInfo\r\n"
                              "    cinfo.Channels = 2\r\n"
                              "    cinfo.SamplesPerSecond = 48000\r\n"
                              "    cinfo.BitsPerSample = 16\r\n"
                              "    Dim take As SoundCaptureBuffer\r\n"
                              "    Dim si As New SoundIn\r\n"
                              "    si.Duration = 100\r\n";

// The environment of this process for the runs: a home of the test's own
// (its codec map sends the .graph files to the media graph), its own
// settings, and the sound written to a file.
class RunEnvironment
{
public:
    explicit RunEnvironment(const fs::path& folder)
    {
        m_home.Set((folder / "home").c_str());
        m_config.Set((folder / "xdg").c_str());
        m_output.Set(("file:" + (folder / "out.wav").string()).c_str());
        m_noJack.Set("1");
        fs::create_directories(folder / "xdg" / "Tessaly");
        m_graphSource = tonerun::MapExtensionToGraph(kBin, folder / "home", ".graph");
    }
    fs::path Settings() const { return tessaly::SettingsStore::DefaultFile(); }
    bool Mapped() const { return !m_graphSource.empty(); }

private:
    EnvironmentVariable m_home{"HOME"};
    EnvironmentVariable m_config{"XDG_CONFIG_HOME"};
    EnvironmentVariable m_output{"TESSALY_SOUND_OUTPUT"};
    EnvironmentVariable m_noJack{"JACK_NO_START_SERVER"};
    std::string m_graphSource;
};

std::vector<ScriptErrorCase> AllCases()
{
    std::vector<ScriptErrorCase> all = Cases({});
    for (const std::vector<ScriptErrorCase>& more : {CasesThroughTheRun({}), RecordingCases({})})
        all.insert(all.end(), more.begin(), more.end());
    return all;
}
} // namespace

TEST(ToneKitErrorTexts, TheRunReportsEachErrorOfToneKitsMembersWithItsPublishedText)
{
    e2e::TempFolder t;
    WriteSounds(t.Path());
    RunEnvironment environment(t.Path());
    // Recordings from the test's input, which delivers nothing.
    ASSERT_TRUE(tessaly::SettingsStore(environment.Settings()).SetString(kCaptureKey, "Host", "virtual"));
    for (const std::string& fault :
         testsupport::RunFatalScriptErrorCases(kBin / "tessaly-run", kFatalSetUp, Cases(t.Path())))
        ADD_FAILURE() << fault;
}

TEST(ToneKitErrorTexts, AScriptReadsEachErrorOfARunOrADefinitionWithItsPublishedText)
{
    e2e::TempFolder t;
    WriteSounds(t.Path());
    RunEnvironment environment(t.Path());
    ASSERT_TRUE(environment.Mapped());
    // Recordings from the test's input, which delivers nothing.
    ASSERT_TRUE(tessaly::SettingsStore(environment.Settings()).SetString(kCaptureKey, "Host", "virtual"));
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", kRunSetUp, CasesThroughTheRun(t.Path()), "", AddDefinitions))
        ADD_FAILURE() << fault;
}

TEST(ToneKitErrorTexts, AScriptReadsTheErrorOfARecordingItCannotSaveWithItsPublishedText)
{
    soundtest::JackServer jack;
    std::string why;
    if (!jack.Start(256, why))
        GTEST_SKIP() << why;
    e2e::TempFolder t;
    RunEnvironment environment(t.Path());
    ASSERT_TRUE(tessaly::SettingsStore(environment.Settings()).SetString(kCaptureKey, "Host", "jack"));
    const std::string setUp = kRunSetUp + "    Dim i\r\n"
                                          "    Set mic = New SoundCaptureDevice\r\n"
                                          "    mic.Name = \"Mic\"\r\n"
                                          "    mic.Open cinfo\r\n"
                                          "    Set take = mic.CreateCaptureBuffer(100)\r\n"
                                          "    si.Buffers.Add take\r\n";
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, RecordingCases(t.Path())))
        ADD_FAILURE() << fault;
}

TEST(ToneKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamed)
{
    // This folder is sound/tests/run: the module's sources are the sound
    // folder's.
    const std::set<int32_t> raised = testsupport::RaisedNumbers(fs::path(TESSALY_TEST_DIR) / "../..");
    ASSERT_GT(raised.size(), 20u) << "the module's sources were not found";
    const std::vector<ScriptErrorCase> all = AllCases();
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, all, kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    // A number a script reaches is not named as one it cannot.
    for (const ScriptErrorCase& c : all)
        EXPECT_FALSE(kNotFromAScript.count(c.number)) << c.number;
}

TEST(ToneKitErrorTexts, EveryNumberNoScriptReachesHasItsTextInTheModulesTable)
{
    // The reference page lists the module's table as the module hands it
    // out (a test holds the two together).
    const std::string page = e2e::ReadFile(fs::path(SOURCE_ROOT) / "docs" / "reference.md");
    const size_t begin = page.find("### Error numbers of ToneKit\n");
    ASSERT_NE(begin, std::string::npos);
    const std::string table = page.substr(begin, page.find("\n### ", begin + 1) - begin);
    for (const int32_t number : kNotFromAScript)
    {
        const std::string row = "\n| " + std::to_string(number) + " | ";
        const size_t at = table.find(row);
        ASSERT_NE(at, std::string::npos) << number << " has no text in the table";
        const std::string text = table.substr(at + row.size(), table.find(" |\n", at) - at - row.size());
        EXPECT_FALSE(text.empty()) << number;
        EXPECT_NE(text, testsupport::kGenericErrorText) << number;
    }
}
