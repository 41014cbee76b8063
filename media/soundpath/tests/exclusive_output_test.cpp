// The exclusive emulation's render thread on the virtual clock: how a run
// starts, mixes, stalls and stops, and what it records; and what happens
// where no hardware device exists.
#include "media/soundpath/direct_sound_exclusive.h"
#include "media/soundpath/exports.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "platform/sound/sound_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dsound;
using namespace soundtest;
namespace snd = tessaly::sound;

namespace
{

class ExclusiveOutputTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(S_OK, DirectSoundCreateExclusive(nullptr, &m_device, nullptr));
        m_device->QueryInterface(SoundPath::IID_IRuntimeDirectSound, reinterpret_cast<void**>(&m_runtime));
        m_runtime->SetConfigurationFolder(Folder16().c_str());
        DSBUFFERDESC p = PrimaryDesc();
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&p, &m_primary, nullptr));
        m_format = Stereo16();
        ASSERT_EQ(S_OK, m_primary->SetFormat(&m_format));
    }
    void TearDown() override
    {
        SoundPath::CDirectSoundExclusive::SetStallTimeout(2000);
        for (IUnknown* object : {static_cast<IUnknown*>(m_buffer), static_cast<IUnknown*>(m_runtime),
                                 static_cast<IUnknown*>(m_primary), static_cast<IUnknown*>(m_device)})
            if (object)
                object->Release();
        SoundFixture::TearDown();
    }
    void Tone(int16_t value)
    {
        DSBUFFERDESC d = SecondaryDesc(&m_format, 4 * 480);
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&d, &m_buffer, nullptr));
        std::vector<int16_t> samples(2 * 480, value);
        DirectSoundFillBuffer(m_buffer, 0, 4 * 480, samples.data());
        m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    }

    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    SoundPath::IRuntimeDirectSound* m_runtime = nullptr;
    WAVEFORMATEX m_format{};
};

} // namespace

TEST_F(ExclusiveOutputTest, ARunMixesEveryPeriodAndStopsWithItsStage)
{
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=virtual\nRequestedDurationMilli=2\n");
    Tone(1111);
    ASSERT_EQ(S_OK, m_primary->Play(0, 0, DSBPLAY_LOOPING));
    uint32_t status = 0;
    m_primary->GetStatus(&status);
    EXPECT_EQ(DSBSTATUS_PLAYING, status);
    // 2 ms at 48000 Hz: 96 frames a period, the first one mixed as well.
    snd::VirtualSoundClock::Advance(2);
    const std::vector<int16_t> out = Samples(snd::VirtualOutputCapture());
    ASSERT_EQ(2u * 2 * 96, out.size());
    EXPECT_EQ(std::vector<int16_t>(out.size(), 1111), out);
    EXPECT_EQ(S_OK, m_primary->Stop());
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageStopped, m_runtime->GetLastErrorCode());
    EXPECT_EQ(0, m_runtime->GetLastErrorResult());
    EXPECT_EQ(0u, snd::VirtualSoundClock::Running());
    m_primary->GetStatus(&status);
    EXPECT_EQ(0u, status);
}

TEST_F(ExclusiveOutputTest, ThePeriodComesFromTheSettingsFile)
{
    struct Case
    {
        const char* line;
        uint32_t frames;
    } cases[] = {
        {"RequestedDurationMilli=10\n", 480},
        {"", SoundPath::CDirectSoundExclusive::kMinimumPeriodFrames},
        {"RequestedDurationMilli=-1\n", SoundPath::CDirectSoundExclusive::kMinimumPeriodFrames},
        {"RequestedDurationMilli=0\n", SoundPath::CDirectSoundExclusive::kDefaultPeriodFrames},
        {"RequestedDurationMilli=99999999\n", SoundPath::CDirectSoundExclusive::kDefaultPeriodFrames}};
    for (const Case& c : cases)
    {
        // Every Play reads the file afresh.
        WriteConfig("CoreAudio.ini", std::string("[CoreAudio]\nEndpointId=virtual\n") + c.line);
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
        snd::VirtualSoundClock::Advance(1);
        EXPECT_EQ(c.frames * 4, snd::VirtualOutputCapture().size()) << c.line;
        m_primary->Stop();
    }
}

TEST_F(ExclusiveOutputTest, ADeviceThatStopsAskingEndsTheRunAsStalled)
{
    SoundPath::CDirectSoundExclusive::SetStallTimeout(50);
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=virtual\n");
    ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
    // The virtual clock is never advanced: no period comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_runtime->GetLastErrorCode() != SoundPath::CDirectSoundExclusive::StageStalled &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageStalled, m_runtime->GetLastErrorCode());
    EXPECT_EQ(0u, snd::VirtualSoundClock::Running());
    // The playing flag stays until Stop.
    uint32_t status = 0;
    m_primary->GetStatus(&status);
    EXPECT_EQ(DSBSTATUS_PLAYING, status);
    EXPECT_EQ(S_OK, m_primary->Stop());
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageStalled, m_runtime->GetLastErrorCode());
}

TEST_F(ExclusiveOutputTest, PlayFailsWhenTheOutputNeverStarted)
{
    // No hardware device on this machine, or one the test cannot hold: the
    // run ends before it starts, and Play says so.
    if (!snd::EnumerateDevices(snd::Backend::PortAudioAlsaHardware).empty())
        GTEST_SKIP() << "this machine has an ALSA hardware device; the missing-device path cannot be shown";
    EXPECT_TRUE(Failed(m_primary->Play(0, 0, 0)));
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageEndpoint, m_runtime->GetLastErrorCode());
    uint32_t status = 9;
    m_primary->GetStatus(&status);
    EXPECT_EQ(0u, status);
    HRESULT enumerated = EnumerateCoreAudioDevices(nullptr, nullptr);
    EXPECT_EQ(S_OK, enumerated);
}

TEST_F(ExclusiveOutputTest, StopAndDestructionWaitForARunningPeriod)
{
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=virtual\nRequestedDurationMilli=1\n");
    Tone(5);
    // Periods mixed on another thread while the caller stops, plays and
    // finally destroys the device.
    std::atomic<bool> done{false};
    std::thread clock(
        [&]
        {
            while (!done)
                snd::VirtualSoundClock::Advance(1);
        });
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
        ASSERT_EQ(S_OK, m_primary->Stop());
    }
    ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
    for (IUnknown** object :
         {reinterpret_cast<IUnknown**>(&m_buffer), reinterpret_cast<IUnknown**>(&m_runtime),
          reinterpret_cast<IUnknown**>(&m_primary), reinterpret_cast<IUnknown**>(&m_device)})
    {
        (*object)->Release();
        *object = nullptr;
    }
    done = true;
    clock.join();
    EXPECT_EQ(0u, snd::VirtualSoundClock::Running());
}
