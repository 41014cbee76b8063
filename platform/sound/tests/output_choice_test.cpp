// The run's sound switch (TESSALY_SOUND_OUTPUT) as it is read, and the audio
// libraries' own messages kept off standard error.
#include "platform/sound/library_chatter.h"
#include "platform/sound/output_choice.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace snd = tessaly::sound;

// An accepted text must give its backend and device and keep the whole text in `choice->text`; for
// a refused one only `why` is checked.
TEST(OutputChoice, EveryValueNamesItsOutputAndAnythingElseIsRefusedWithTheValues)
{
    struct Case
    {
        const char* text;
        bool accepted;
        snd::Backend backend;
        const char* device;
        const char* why;
    };
    // "file:out dir/a:b.wav" shows that only the first colon splits off the kind, so spaces and
    // later colons stay in the path; "alsa:hw:1,0" keeps "hw:1,0" whole. Names match case for case
    // ("Default" is refused), and "virtual" is refused although Backend::Virtual exists.
    const Case cases[] = {
        {"default", true, snd::Backend::PortAudioDefault, "", ""},
        {"null", true, snd::Backend::Null, "", ""},
        {"jack", true, snd::Backend::PortAudioJack, "", ""},
        {"jack:system", true, snd::Backend::PortAudioJack, "system", ""},
        {"alsa:hw:1,0", true, snd::Backend::PortAudioAlsaHardware, "hw:1,0", ""},
        {"file:out dir/a:b.wav", true, snd::Backend::WavFile, "out dir/a:b.wav", ""},
        {"file:", false, snd::Backend::WavFile, "", "TESSALY_SOUND_OUTPUT=file: names no file"},
        {"alsa:", false, snd::Backend::WavFile, "", "TESSALY_SOUND_OUTPUT=alsa: names no device"},
        {"Default", false, snd::Backend::WavFile, "", "not \"Default\""},
        {"speakers", false, snd::Backend::WavFile, "",
         "TESSALY_SOUND_OUTPUT must be \"default\", \"jack\", \"jack:<device>\", \"alsa:<device>\", \"null\" "
         "or \"file:<path>\", not \"speakers\""},
        {"virtual", false, snd::Backend::WavFile, "", "not \"virtual\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto choice = snd::ParseOutputChoice(c.text, why);
        // An ASSERT inside the loop ends the whole test at the first mismatching case, printing
        // the reason.
        ASSERT_EQ(choice.has_value(), c.accepted) << why;
        if (c.accepted)
        {
            EXPECT_EQ(choice->backend, c.backend);
            EXPECT_EQ(choice->device, c.device);
            EXPECT_EQ(choice->text, c.text);
            EXPECT_TRUE(why.empty());
        }
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The variable's value is saved and put back at the end, so later tests in the same process see it
// as it was.
TEST(OutputChoice, TheEnvironmentChoosesOnlyWhenTheVariableHasAValue)
{
    const char* saved = std::getenv(snd::kSoundOutputVariable);
    // Copied, because a later setenv or unsetenv may invalidate the pointer getenv returned.
    const std::string previous = saved ? saved : "";
    std::string why;
    unsetenv(snd::kSoundOutputVariable);
    EXPECT_FALSE(snd::ChosenOutput(why).has_value());
    // An empty value counts as unset: no choice, and no reason either.
    setenv(snd::kSoundOutputVariable, "", 1);
    EXPECT_FALSE(snd::ChosenOutput(why).has_value());
    EXPECT_TRUE(why.empty());
    setenv(snd::kSoundOutputVariable, "file:x.wav", 1);
    const auto chosen = snd::ChosenOutput(why);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->backend, snd::Backend::WavFile);
    // A value that names nothing gives no choice and puts the refused text into `why`.
    setenv(snd::kSoundOutputVariable, "loud", 1);
    EXPECT_FALSE(snd::ChosenOutput(why).has_value());
    EXPECT_NE(why.find("not \"loud\""), std::string::npos);
    if (saved)
        setenv(snd::kSoundOutputVariable, previous.c_str(), 1);
    else
        unsetenv(snd::kSoundOutputVariable);
}

// ALSA reports a device it cannot find on standard error by itself; once the
// libraries are quieted that report reaches the sink, and standard error
// stays empty.
TEST(LibraryChatter, AlsasOwnErrorLinesGoToTheSinkNotToStandardError)
{
    // Every line the sink receives is collected here; the sink returned as `previous` is put back
    // further down.
    std::vector<std::string> said;
    const auto previous =
        snd::SetAudioLibraryChatterSink([&](std::string_view text) { said.emplace_back(text); });
    // Quieting comes before the failing open, so ALSA's error report takes the sink's path.
    snd::QuietAudioLibraries();

    char path[] = "/tmp/tessaly-chatter-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    // Flushing before the swap keeps earlier buffered output out of the capture file; the flush
    // after the open makes sure anything the library wrote lands in it before standard error is
    // restored.
    std::fflush(stderr);
    // `saved` keeps the real standard error while descriptor 2 points at the temporary file.
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, "tessaly_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Seeking to the end gives the file's size, which is how many bytes reached standard error
    // during the open.
    const off_t written = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(path);
    // The sink is put back before any assertion, because ASSERT_FALSE below may return early and
    // would otherwise leave installed a lambda that refers to the local `said`.
    snd::SetAudioLibraryChatterSink(previous);

    EXPECT_LT(opened, 0);
    EXPECT_EQ(written, 0) << "nothing on standard error";
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.front().find("tessaly_no_such_pcm"), std::string::npos) << said.front();
    // rfind at position 0 tests for a prefix.
    EXPECT_EQ(said.front().rfind("ALSA lib ", 0), 0u) << said.front();
}
