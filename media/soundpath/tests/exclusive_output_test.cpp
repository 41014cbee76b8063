// The exclusive emulation's render thread on the virtual endpoint: how a run
// starts, mixes, stalls and stops, which period it asks the device for, the
// retry with an aligned period, the stage recorded where each step fails,
// the endpoint fallback; and what happens where no hardware device exists.
#include "media/soundpath/direct_sound_exclusive.h"
#include "media/soundpath/exports.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "platform/sound/exclusive_endpoint.h"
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
        // Opening an endpoint enumerates the system's sound devices through
        // ALSA's plugins, which under the thread sanitizer on a loaded
        // machine took longer than a run's five seconds to start.
        SoundPath::CDirectSoundExclusive::SetStartTimeout(60000);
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
        SoundPath::CDirectSoundExclusive::SetStartTimeout(5000);
        snd::SetVirtualEndpointSettings({});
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

TEST_F(ExclusiveOutputTest, ThePeriodComesFromTheSettingsFileAndTheDevicesOwnPeriods)
{
    // A device whose least period is 2.9167 ms (140 frames at 48 kHz) and
    // whose default is 5.3333 ms (256 frames).
    snd::VirtualEndpointSettings device;
    device.minimumPeriod = 29167;
    device.defaultPeriod = 53333;
    snd::SetVirtualEndpointSettings(device);
    struct Case
    {
        const char* line;
        uint32_t frames;
    } cases[] = {{"RequestedDurationMilli=10\n", 480},
                 {"", 140},
                 {"RequestedDurationMilli=-1\n", 140},
                 {"RequestedDurationMilli=0\n", 256},
                 {"RequestedDurationMilli=-7\n", 256}};
    for (const Case& c : cases)
    {
        // Every Play reads the file afresh.
        WriteConfig("CoreAudio.ini", std::string("[CoreAudio]\nEndpointId=virtual\n") + c.line);
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0)) << c.line;
        snd::VirtualSoundClock::Advance(1);
        EXPECT_EQ(c.frames * 4, snd::VirtualOutputCapture().size()) << c.line;
        m_primary->Stop();
    }
    // A period the device cannot take fails at the initialisation with the
    // device's answer.
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=virtual\nRequestedDurationMilli=99999999\n");
    EXPECT_EQ(snd::endpoint_result::kBufferSizeError, m_primary->Play(0, 0, 0));
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageInitialise, m_runtime->GetLastErrorCode());
    EXPECT_EQ(snd::endpoint_result::kBufferSizeError, m_runtime->GetLastErrorResult());
}

TEST_F(ExclusiveOutputTest, APeriodTheDeviceCannotAlignIsTriedAgainWithTheAlignedOne)
{
    // Periods of whole 32-frame steps: 3 ms (144 frames) is refused, the
    // nearest step is 160 frames.
    snd::VirtualEndpointSettings device;
    device.frameStep = 32;
    snd::SetVirtualEndpointSettings(device);
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=virtual\nRequestedDurationMilli=3\n");
    Tone(77);
    testing::internal::CaptureStdout();
    const HRESULT played = m_primary->Play(0, 0, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(S_OK, played);
    EXPECT_EQ("Trying again with periodicity of 33333 hundred-nanoseconds, or 160 frames.\n", printed);
    snd::VirtualSoundClock::Advance(1);
    const std::vector<int16_t> out = Samples(snd::VirtualOutputCapture());
    EXPECT_EQ(std::vector<int16_t>(2 * 160, 77), out);
    EXPECT_EQ(S_OK, m_primary->Stop());
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageStopped, m_runtime->GetLastErrorCode());
}

TEST_F(ExclusiveOutputTest, EveryStepThatFailsLeavesItsStageAndResult)
{
    using SoundPath::CDirectSoundExclusive;
    constexpr HRESULT kFault = static_cast<HRESULT>(0x88890099u);
    struct Case
    {
        const char* step;
        uint32_t call;
        int32_t stage;
        HRESULT result;
        // The period is refused as not aligned first.
        bool realign = false;
        // The step fails once the stream runs.
        bool streaming = false;
    } cases[] = {
        {"CreateEnumerator", 1, CDirectSoundExclusive::StageEnumerator, kFault},
        {"GetDefaultEndpoint", 1, CDirectSoundExclusive::StageEndpoint, kFault},
        {"Activate", 1, CDirectSoundExclusive::StageActivate, kFault},
        {"GetDevicePeriod", 1, CDirectSoundExclusive::StageDevicePeriod, kFault},
        {"Initialize", 1, CDirectSoundExclusive::StageInitialise, kFault},
        // The aligned size cannot be read: the run goes on and the device
        // refuses a period of nothing.
        {"GetBufferSize", 1, CDirectSoundExclusive::StageInitialise, snd::endpoint_result::kBufferSizeError,
         true},
        {"Activate", 2, CDirectSoundExclusive::StageRealignActivate, kFault, true},
        {"Initialize", 2, CDirectSoundExclusive::StageInitialise, kFault, true},
        {"GetBufferSize", 1, CDirectSoundExclusive::StageBufferSize, kFault},
        {"GetBufferSize", 2, CDirectSoundExclusive::StageBufferSizeAgain, kFault},
        {"GetRenderClient", 1, CDirectSoundExclusive::StageRenderClient, kFault},
        {"SetEventHandle", 1, CDirectSoundExclusive::StageSetEvent, kFault},
        {"GetBuffer", 1, CDirectSoundExclusive::StageFirstBuffer, kFault},
        {"ReleaseBuffer", 1, CDirectSoundExclusive::StageFirstRelease, kFault},
        {"Start", 1, CDirectSoundExclusive::StageStart, kFault},
        {"GetBuffer", 2, CDirectSoundExclusive::StageStreamBuffer, kFault, false, true},
        {"ReleaseBuffer", 2, CDirectSoundExclusive::StageStreamBuffer, kFault, false, true},
    };
    for (const Case& c : cases)
    {
        const std::string row = std::string(c.step) + " call " + std::to_string(c.call);
        snd::VirtualEndpointSettings device;
        device.virtualDefault = true;
        device.frameStep = c.realign ? 32 : 1;
        device.faults = {{c.step, c.call, c.result}};
        snd::SetVirtualEndpointSettings(device);
        WriteConfig("CoreAudio.ini", "[CoreAudio]\nRequestedDurationMilli=3\n");
        testing::internal::CaptureStdout();
        const HRESULT played = m_primary->Play(0, 0, 0);
        testing::internal::GetCapturedStdout();
        if (c.streaming)
        {
            ASSERT_EQ(S_OK, played) << row;
            snd::VirtualSoundClock::Advance(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (m_runtime->GetLastErrorCode() != c.stage && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The output is silent from then on, and playing until Stop.
            uint32_t status = 0;
            m_primary->GetStatus(&status);
            EXPECT_EQ(DSBSTATUS_PLAYING, status) << row;
        }
        else
        {
            EXPECT_EQ(c.result, played) << row;
        }
        EXPECT_EQ(c.stage, m_runtime->GetLastErrorCode()) << row;
        EXPECT_EQ(c.result, m_runtime->GetLastErrorResult()) << row;
        m_primary->Stop();
        EXPECT_EQ(0u, snd::VirtualSoundClock::Running()) << row;
    }
}

TEST_F(ExclusiveOutputTest, AnEndpointIdThatNamesNoEndpointPlaysOnTheDefaultOne)
{
    snd::VirtualEndpointSettings device;
    device.virtualDefault = true;
    const std::string tooLong(256, 'x');
    device.extraIds = {"hw:5,0", tooLong};
    snd::SetVirtualEndpointSettings(device);
    struct Case
    {
        std::string id;
        const char* played;
    } cases[] = {
        {"hw:5,0", "hw:5,0"},
        {"hw:6,0", "virtual"},
        // ALSA names that are no listed device are never opened.
        {"file:FILE=/tmp/exclusive-output.raw", "virtual"},
        {"", "virtual"},
        // An identifier longer than 255 characters is no identifier.
        {tooLong, "virtual"},
    };
    for (const Case& c : cases)
    {
        WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=" + c.id + "\n");
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0)) << c.id;
        EXPECT_EQ(c.played, snd::LastVirtualEndpointId()) << c.id;
        m_primary->Stop();
        EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageStopped, m_runtime->GetLastErrorCode());
    }
    // Neither the configured nor a default endpoint: stage 3 with the
    // default endpoint's answer.
    device.faults = {{"GetDefaultEndpoint", 1, snd::endpoint_result::kNotFound}};
    snd::SetVirtualEndpointSettings(device);
    WriteConfig("CoreAudio.ini", "[CoreAudio]\nEndpointId=hw:6,0\n");
    EXPECT_EQ(snd::endpoint_result::kNotFound, m_primary->Play(0, 0, 0));
    EXPECT_EQ(SoundPath::CDirectSoundExclusive::StageEndpoint, m_runtime->GetLastErrorCode());
    EXPECT_EQ(snd::endpoint_result::kNotFound, m_runtime->GetLastErrorResult());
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
