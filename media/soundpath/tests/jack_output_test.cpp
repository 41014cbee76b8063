// The callback-driver emulation on a real JACK server (its dummy driver),
// started by the test: PortAudio's JACK host calls the buffer switch once
// per server period, in float samples.
#include "media/soundpath/exports.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "media/soundpath/tests/support/sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

using namespace dsound;
using namespace soundtest;

namespace
{

const char* kJack = "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A10}";

class JackOutputTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        std::string why;
        if (!m_jack.Start(64, why))
            GTEST_SKIP() << "no JACK server: " << why;
        RegisterDriver("JACK", kJack, {{"Description", "JACK through PortAudio"}});
        WriteConfig("asio.ini", "[ASIO]\nDriverName=jack\nBufferSize=64\n");
    }
    void TearDown() override
    {
        m_jack.Stop();
        SoundFixture::TearDown();
    }

    JackServer m_jack;
};

uint32_t PlayCursor(IDirectSoundBuffer* b)
{
    uint32_t play = 0;
    b->GetCurrentPosition(&play, nullptr);
    return play;
}

} // namespace

TEST_F(JackOutputTest, TheServerPullsTheMixPeriodByPeriod)
{
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenDevice(&DirectSoundCreateAsio, &device, &primary));
    WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, primary->SetFormat(&f));
    // One second of a tone, played once.
    std::vector<int16_t> tone(48000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * double(i / 2) / 48000.0));
    DSBUFFERDESC d = SecondaryDesc(&f, uint32_t(tone.size() * 2));
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&d, &b, nullptr));
    ASSERT_EQ(int32_t(tone.size() * 2), DirectSoundFillBuffer(b, 0, 0xFFFFFFFFu, tone.data()));
    b->Play(0, 0, 0);
    ASSERT_EQ(S_OK, primary->Play(0, 0, DSBPLAY_LOOPING));
    // The cursor moves in whole periods of 64 frames (256 bytes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PlayCursor(b) < 256 * 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint32_t cursor = PlayCursor(b);
    EXPECT_GE(cursor, 256u * 20) << m_jack.Log();
    EXPECT_EQ(0u, cursor % 256);
    EXPECT_EQ(S_OK, primary->Stop());
    // Stopped: the cursor stays where the last period left it.
    const uint32_t stopped = PlayCursor(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stopped, PlayCursor(b));
    std::ifstream in(m_config / "asio.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(std::string::npos, log.str().find("DriverName: JACK\r\n")) << log.str();
    EXPECT_NE(std::string::npos, log.str().find("Type=19\r\n")) << log.str();
    EXPECT_NE(std::string::npos, log.str().find("InUse=64,")) << log.str();
    // Play again after Stop opens the driver anew.
    ASSERT_EQ(S_OK, primary->Play(0, 0, DSBPLAY_LOOPING));
    b->Play(0, 0, 0);
    // A bound of its own: a slow first play (the thread sanitizer's, on a
    // loaded machine) must not use up the second's.
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PlayCursor(b) < stopped + 256 * 4 && std::chrono::steady_clock::now() < again)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(PlayCursor(b), stopped + 256 * 4);
    b->Release();
    primary->Release();
    // Destruction stops the running output first.
    device->Release();
}

TEST_F(JackOutputTest, TheDriverListComesFromTheMachineSettingsOnly)
{
    // An asio.ini in the experiments folder can only name a registered
    // driver; it cannot bring one of its own.
    WriteConfig("asio.ini",
                "[ASIO]\nDriverName=Evil\n[Software\\ASIO\\Evil]\nCLSID=" + std::string(kJack) + "\n");
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenDevice(&DirectSoundCreateAsio, &device, &primary));
    WAVEFORMATEX f = Stereo16();
    EXPECT_EQ(E_NOT_FOUND, primary->SetFormat(&f));
    primary->Release();
    device->Release();

    struct Seen
    {
        std::vector<std::u16string> names, descriptions;
    } seen;
    EXPECT_EQ(0u, EnumerateASIODrivers(
                      [](const GUID*, const char16_t* name, const char16_t* description, void* context)
                      {
                          static_cast<Seen*>(context)->names.emplace_back(name);
                          static_cast<Seen*>(context)->descriptions.emplace_back(description);
                      },
                      &seen));
    EXPECT_EQ(std::vector<std::u16string>{u"JACK"}, seen.names);
    EXPECT_EQ(std::vector<std::u16string>{u"JACK through PortAudio"}, seen.descriptions);
}
