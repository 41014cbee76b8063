// The run's recording input without a microphone (TESSALY_SOUND_INPUT): each
// value as it is read, what each input gives a recording sample for sample,
// and the files it refuses with the reason.
#include "platform/sound/headless_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace snd = tessaly::sound;

namespace
{

struct Folder
{
    Folder()
    {
        char name[] = "/tmp/headless-input-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v)
{
    s += char(v);
    s += char(v >> 8);
}

// A WAV file: its format fields and sound as given, and the data chunk's
// size as written in its header (`dataSize`, or the sound's own).
std::string Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                 const std::vector<int16_t>& sound, int64_t dataSize = -1)
{
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * channels * bits / 8);
    Put16(fmt, uint16_t(channels * bits / 8));
    Put16(fmt, bits);
    std::string data;
    for (int16_t v : sound)
        Put16(data, uint16_t(v));
    std::string body = "WAVEfmt ";
    Put32(body, uint32_t(fmt.size()));
    body += fmt + "data";
    Put32(body, dataSize >= 0 ? uint32_t(dataSize) : uint32_t(data.size()));
    body += data;
    std::string file = "RIFF";
    Put32(file, uint32_t(body.size()));
    return file + body;
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<int16_t> Render(const snd::HeadlessInput& input, uint64_t first, uint32_t frames, uint32_t rate,
                            uint32_t channels)
{
    std::vector<int16_t> out(size_t(frames) * channels, -1);
    input.Render(first, frames, rate, channels, out.data());
    return out;
}

} // namespace

TEST(HeadlessInput, EveryValueIsReadAndAnythingElseIsRefusedWithTheReason)
{
    Folder folder;
    Write(folder.path / "ok.wav", Wave(1, 1, 8000, 16, {1, 2, 3}));
    Write(folder.path / "text.wav", "not a sound at all");
    Write(folder.path / "eight.wav", Wave(1, 1, 8000, 8, {1, 2}));
    Write(folder.path / "float.wav", Wave(3, 1, 8000, 16, {1, 2}));
    Write(folder.path / "six.wav", Wave(1, 6, 8000, 16, {1, 2, 3, 4, 5, 6}));
    Write(folder.path / "slow.wav", Wave(1, 1, 500, 16, {1, 2}));
    Write(folder.path / "empty.wav", Wave(1, 1, 8000, 16, {}));
    std::string noData = Wave(1, 1, 8000, 16, {});
    noData.resize(noData.size() - 8);
    Write(folder.path / "nodata.wav", noData);
    Write(folder.path / "cut.wav", Wave(1, 1, 8000, 16, {1, 2, 3}, 1 << 30));
    fs::create_directory(folder.path / "folder.wav");
    const std::string ok = (folder.path / "ok.wav").string();
    struct Case
    {
        std::string text;
        bool accepted;
        std::string said; // what Describe says, or a part of the reason
    };
    const Case cases[] = {
        {"silence", true, "silence"},
        {"tone:440", true, "a 440 Hz tone"},
        {"tone:1000.5", true, "a 1000.5 Hz tone"},
        {"file:" + ok, true, "the WAV file " + ok},
        {"file:" + (folder.path / "cut.wav").string(), true, "the WAV file "},
        {"Silence", false,
         "TESSALY_SOUND_INPUT must be \"silence\", \"tone:<Hz>\" or \"file:<path>\", not "
         "\"Silence\""},
        {"microphone", false, "not \"microphone\""},
        {"tone:", false,
         "TESSALY_SOUND_INPUT=tone:: the tone's frequency must be a number of Hz from 1 to 20000"},
        {"tone:0", false, "from 1 to 20000"},
        {"tone:30000", false, "from 1 to 20000"},
        {"tone:440Hz", false, "from 1 to 20000"},
        {"tone:nan", false, "from 1 to 20000"},
        {"file:", false, "TESSALY_SOUND_INPUT=file: names no file"},
        {"file:" + (folder.path / "missing.wav").string(), false,
         "TESSALY_SOUND_INPUT: the WAV file " + (folder.path / "missing.wav").string() + " is not there"},
        {"file:" + (folder.path / "folder.wav").string(), false, "folder.wav is not a file"},
        {"file:/dev/zero", false, "/dev/zero is not a file"},
        {"file:" + (folder.path / "text.wav").string(), false, "is not a WAV file (no RIFF WAVE header)"},
        {"file:" + (folder.path / "eight.wav").string(), false, "is not 16-bit PCM (format 1, 8 bits)"},
        {"file:" + (folder.path / "float.wav").string(), false, "is not 16-bit PCM (format 3, 16 bits)"},
        {"file:" + (folder.path / "six.wav").string(), false, "has 6 channels: it must have 1 or 2"},
        {"file:" + (folder.path / "slow.wav").string(), false, "has 500 samples per second"},
        {"file:" + (folder.path / "empty.wav").string(), false, "empty.wav holds no sound"},
        {"file:" + (folder.path / "nodata.wav").string(), false, "holds no sound (no data chunk)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto input = snd::HeadlessInput::Parse(c.text, why);
        ASSERT_EQ(input.has_value(), c.accepted) << why;
        if (c.accepted)
        {
            EXPECT_EQ(input->Describe().rfind(c.said, 0), 0u) << input->Describe();
            EXPECT_TRUE(why.empty()) << why;
        }
        else
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
}

TEST(HeadlessInput, UnsetOrEmptyChoosesNothingAndAValueIsReadFromTheEnvironment)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""})
    {
        if (value)
            ::setenv("TESSALY_SOUND_INPUT", value, 1);
        else
            ::unsetenv("TESSALY_SOUND_INPUT");
        std::string why;
        EXPECT_FALSE(snd::HeadlessInput::Chosen(why).has_value());
        EXPECT_TRUE(why.empty());
    }
    ::setenv("TESSALY_SOUND_INPUT", "tone:250", 1);
    std::string why;
    const auto tone = snd::HeadlessInput::Chosen(why);
    ASSERT_TRUE(tone.has_value()) << why;
    EXPECT_EQ(tone->Describe(), "a 250 Hz tone");
    ::setenv("TESSALY_SOUND_INPUT", "speakers", 1);
    EXPECT_FALSE(snd::HeadlessInput::Chosen(why).has_value());
    EXPECT_NE(why.find("not \"speakers\""), std::string::npos) << why;
    ::unsetenv("TESSALY_SOUND_INPUT");
}

// Silence is zeros, the tone a sine at half of full scale on every channel,
// and any stretch of either is the same rendered in one piece or in two.
TEST(HeadlessInput, SilenceAndTheToneAreTheSameSampleForSampleHoweverTheyAreTaken)
{
    std::string why;
    const auto silence = snd::HeadlessInput::Parse("silence", why);
    ASSERT_TRUE(silence.has_value());
    for (int16_t v : Render(*silence, 12345, 100, 22050, 2))
        EXPECT_EQ(v, 0);
    const auto tone = snd::HeadlessInput::Parse("tone:440", why);
    ASSERT_TRUE(tone.has_value());
    const std::vector<int16_t> whole = Render(*tone, 0, 48000, 48000, 2);
    for (uint32_t n = 0; n < 48000; ++n)
    {
        const auto expected =
            int16_t(std::lround(16384 * std::sin(2 * M_PI * std::fmod(440.0 * n / 48000, 1.0))));
        ASSERT_EQ(whole[2 * n], expected) << n;
        ASSERT_EQ(whole[2 * n + 1], expected) << n;
    }
    std::vector<int16_t> pieces = Render(*tone, 0, 17000, 48000, 2);
    const std::vector<int16_t> rest = Render(*tone, 17000, 31000, 48000, 2);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, whole);
    const std::vector<int16_t> mono = Render(*tone, 0, 100, 48000, 1);
    for (uint32_t n = 0; n < 100; ++n)
        EXPECT_EQ(mono[n], whole[2 * n]);
}

// A file plays from its start and again when it ends; its channels meet the
// recording's (mono on both, stereo evenly into one), and a file of another
// rate is read at the recording's times, between its samples where they
// fall there.
TEST(HeadlessInput, AFileIsTakenFromItsStartAgainAtItsEndInTheRecordingsChannelsAndRate)
{
    Folder folder;
    Write(folder.path / "stereo.wav", Wave(1, 2, 8000, 16, {100, -100, 200, 0, 300, 1000}));
    Write(folder.path / "mono.wav", Wave(1, 1, 8000, 16, {10, 20, 30, 40}));
    std::string why;
    const auto stereo = snd::HeadlessInput::Parse("file:" + (folder.path / "stereo.wav").string(), why);
    ASSERT_TRUE(stereo.has_value()) << why;
    EXPECT_EQ(Render(*stereo, 0, 5, 8000, 2),
              (std::vector<int16_t>{100, -100, 200, 0, 300, 1000, 100, -100, 200, 0}));
    EXPECT_EQ(Render(*stereo, 2, 3, 8000, 1), (std::vector<int16_t>{650, 0, 100}));
    const auto mono = snd::HeadlessInput::Parse("file:" + (folder.path / "mono.wav").string(), why);
    ASSERT_TRUE(mono.has_value()) << why;
    EXPECT_EQ(Render(*mono, 3, 3, 8000, 2), (std::vector<int16_t>{40, 40, 10, 10, 20, 20}));
    // At twice the file's rate every other frame falls between two of its
    // samples (the last one between the last and the first again).
    EXPECT_EQ(Render(*mono, 0, 8, 16000, 1), (std::vector<int16_t>{10, 15, 20, 25, 30, 35, 40, 25}));
    // A data chunk whose size runs past the file's end holds what the file
    // holds.
    Write(folder.path / "cut.wav", Wave(1, 1, 8000, 16, {1, 2, 3}, 1 << 30));
    const auto cut = snd::HeadlessInput::Parse("file:" + (folder.path / "cut.wav").string(), why);
    ASSERT_TRUE(cut.has_value()) << why;
    EXPECT_EQ(Render(*cut, 0, 4, 8000, 1), (std::vector<int16_t>{1, 2, 3, 1}));
}
