// The exclusive endpoint over ALSA, opened on ALSA's own null device (every
// ALSA configuration has it; it takes periods as fast as they come): the
// device's period limits, the exact period, the steps' refusals, and a
// stream of a few periods; and the period event's wait.
#include "platform/sound/exclusive_endpoint.h"

#include <gtest/gtest.h>

#include <thread>

namespace snd = tessaly::sound;
using namespace snd::endpoint_result;

namespace
{

std::unique_ptr<snd::ExclusiveAudioClient> ActivateNull()
{
    std::unique_ptr<snd::ExclusiveAudioClient> client;
    EXPECT_EQ(kOk, snd::AlsaExclusiveEndpoint("null")->Activate(&client));
    return client;
}

} // namespace

TEST(AlsaExclusiveEndpoint, ThePeriodsAreTheDevicesOwnAndThePeriodIsSetExactly)
{
    std::unique_ptr<snd::ExclusiveAudioClient> client = ActivateNull();
    ASSERT_TRUE(client);
    const snd::EndpointFormat format{48000, 2, 16};
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    ASSERT_EQ(kOk, client->GetDevicePeriod(format, &defaultPeriod, &minimumPeriod));
    // The null device takes periods down to one frame (20.8 us, rounded up)
    // and gives 10 ms when asked for the period nearest it.
    EXPECT_EQ(209, minimumPeriod);
    EXPECT_EQ(100000, defaultPeriod);

    uint32_t frames = 0;
    EXPECT_EQ(kNotInitialized, client->GetBufferSize(&frames));
    EXPECT_EQ(kBufferSizeError, client->Initialize(0, format));
    EXPECT_EQ(kUnsupportedFormat, client->Initialize(100000, snd::EndpointFormat{48000, 2, 8}));
    ASSERT_EQ(kOk, client->Initialize(29167, format));
    EXPECT_EQ(kAlreadyInitialized, client->Initialize(29167, format));
    ASSERT_EQ(kOk, client->GetBufferSize(&frames));
    EXPECT_EQ(140u, frames);
    ASSERT_EQ(kOk, client->GetRenderClient());
    snd::PeriodEvent event, stop;
    ASSERT_TRUE(event.Valid());
    ASSERT_EQ(kOk, client->SetEventHandle(&event));
    uint8_t* data = nullptr;
    EXPECT_EQ(kBufferSizeError, client->GetBuffer(frames + 1, &data));
    ASSERT_EQ(kOk, client->GetBuffer(frames, &data));
    ASSERT_EQ(kOk, client->ReleaseBuffer(frames));
    ASSERT_EQ(kOk, client->Start());
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(snd::PeriodEvent::Wake::Period, event.Wait(stop, 2000));
        ASSERT_EQ(kOk, client->GetBuffer(frames, &data));
        std::fill(data, data + frames * 4, uint8_t(i));
        ASSERT_EQ(kOk, client->ReleaseBuffer(frames));
    }
    stop.Signal();
    EXPECT_EQ(snd::PeriodEvent::Wake::Stop, event.Wait(stop, 2000));
    EXPECT_EQ(kOk, client->Stop());
}

TEST(AlsaExclusiveEndpoint, AnOutputThatDoesNotExistIsNotFound)
{
    std::unique_ptr<snd::ExclusiveAudioClient> client;
    EXPECT_EQ(kNotFound, snd::AlsaExclusiveEndpoint("hw:97,0")->Activate(&client));
    EXPECT_FALSE(client);
}

TEST(PeriodEvent, WaitsForThePeriodOrTheStopAndGivesUpInTime)
{
    snd::PeriodEvent event, stop;
    EXPECT_EQ(snd::PeriodEvent::Wake::Timeout, event.Wait(stop, 20));
    event.Signal();
    event.Signal();
    // Auto reset: one wait takes both signals.
    EXPECT_EQ(snd::PeriodEvent::Wake::Period, event.Wait(stop, 20));
    EXPECT_EQ(snd::PeriodEvent::Wake::Timeout, event.Wait(stop, 0));
    std::thread later([&] { stop.Signal(); });
    EXPECT_EQ(snd::PeriodEvent::Wake::Stop, event.Wait(stop, 5000));
    later.join();
    // The stop stays set, and wins over a period.
    event.Signal();
    EXPECT_TRUE(stop.IsSignalled());
    EXPECT_EQ(snd::PeriodEvent::Wake::Stop, event.Wait(stop, 0));
    stop.Reset();
    EXPECT_FALSE(stop.IsSignalled());
}
