// The pass-through on a real PulseAudio daemon with a null sink, started by
// the test: what is played through the wrapper is recorded from the sink's
// monitor and compared with the tone.
#include "media/soundpath/exports.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "media/soundpath/tests/support/sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace dsound;
using namespace soundtest;

namespace
{

std::vector<int16_t> ReadRaw(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PulsePassThroughTest : public SoundFixture
{
};

} // namespace

TEST_F(PulsePassThroughTest, PlaysTheToneOnTheDefaultOutput)
{
    PulseServer pulse;
    std::string why;
    if (!pulse.Start(why))
        GTEST_SKIP() << "no PulseAudio daemon: " << why;
    const auto raw = m_root / "monitor.raw";
    ASSERT_TRUE(pulse.StartRecording(raw));

    IDirectSound* device = nullptr;
    ASSERT_EQ(S_OK, DirectSoundCreateDSound(nullptr, &device, nullptr));
    DSBUFFERDESC p = PrimaryDesc();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&p, &primary, nullptr));
    WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, primary->SetFormat(&f)) << pulse.Log();
    // A 750 Hz tone (64 frames a cycle), left and right in opposite phase.
    constexpr size_t kCycle = 64;
    std::vector<int16_t> tone(kCycle * 2 * 750);
    for (size_t i = 0; i < tone.size() / 2; ++i)
    {
        const auto v =
            static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * double(i % kCycle) / kCycle)));
        tone[2 * i] = v;
        tone[2 * i + 1] = static_cast<int16_t>(-v);
    }
    DSBUFFERDESC d = SecondaryDesc(&f, uint32_t(tone.size() * 2));
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&d, &b, nullptr));
    ASSERT_EQ(int32_t(tone.size() * 2), DirectSoundFillBuffer(b, 0, 0xFFFFFFFFu, tone.data()));
    ASSERT_EQ(S_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // Line the recording up with the tone's cycle from its first sound and
    // follow it frame by frame (a rounding step of slack for the server). A
    // loaded machine may make the server miss a period: silence there, or a
    // jump to another phase, is followed; any other sample is wrong data.
    // The phase after a jump is found from a whole cycle of the tone, or from
    // the piece of it heard before the next silence: a starved stream can
    // play a few frames between two gaps (14 frames, under the sanitizers).
    size_t firstSound = 0;
    std::vector<int16_t> recorded;
    // Two zero frames in a row: the tone never has them.
    auto silentAt = [&](size_t at)
    {
        return at + 4 <= recorded.size() && recorded[at] == 0 && recorded[at + 1] == 0 &&
               recorded[at + 2] == 0 && recorded[at + 3] == 0;
    };
    auto phaseAt = [&](size_t at)
    {
        for (size_t k = 0; k < kCycle; ++k)
        {
            bool match = at + 2 * kCycle <= recorded.size();
            for (size_t i = 0; i < 2 * kCycle && match; ++i)
            {
                if (i > 0 && i % 2 == 0 && silentAt(at + i))
                    break;
                match = std::abs(recorded[at + i] - tone[(2 * k + i) % (2 * kCycle)]) <= 1;
            }
            if (match)
                return k;
        }
        return kCycle;
    };
    struct Followed
    {
        size_t startPhase = kCycle;
        size_t matched = 0;
        std::vector<std::string> mismatches;
    };
    auto follow = [&]
    {
        Followed f;
        size_t at = (firstSound / 2) * 2;
        size_t phase = f.startPhase = phaseAt(at);
        if (phase == kCycle)
            return f;
        for (; at + 2 * kCycle <= recorded.size(); at += 2)
        {
            const int16_t* frame = &recorded[at];
            const int16_t* expected = &tone[2 * phase];
            if (std::abs(frame[0] - expected[0]) <= 1 && std::abs(frame[1] - expected[1]) <= 1)
            {
                ++f.matched;
                phase = (phase + 1) % kCycle;
                continue;
            }
            if (frame[0] == 0 && frame[1] == 0)
                continue;
            const size_t again = phaseAt(at);
            if (again < kCycle)
            {
                phase = again;
                at -= 2;
                continue;
            }
            f.mismatches.push_back("frame " + std::to_string(at / 2) + ": " + std::to_string(frame[0]) +
                                   ", " + std::to_string(frame[1]) + " vs " + std::to_string(expected[0]) +
                                   ", " + std::to_string(expected[1]));
        }
        return f;
    };
    // Wait until the monitor holds at least half a second from the first
    // sound on and a quarter second of it is the tone: a slow process (a
    // sanitizer's, a loaded machine) leaves the server periods of silence,
    // so how long that takes is the machine's matter; bounded, so a tone
    // that is never heard fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Followed followed;
    while (std::chrono::steady_clock::now() < deadline)
    {
        recorded = ReadRaw(raw);
        firstSound = 0;
        while (firstSound < recorded.size() && recorded[firstSound] == 0)
            ++firstSound;
        if (recorded.size() > firstSound + 2 * 24000 + 2 * kCycle)
        {
            followed = follow();
            if (followed.startPhase == kCycle || followed.matched >= 12000u || !followed.mismatches.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    b->Stop();
    b->Release();
    primary->Release();
    device->Release();
    pulse.StopRecording();
    ASSERT_GT(recorded.size(), firstSound + 2 * 24000 + 2 * kCycle)
        << "too little sound recorded: " << pulse.Log();
    ASSERT_LT(followed.startPhase, kCycle) << "the recording does not begin with the tone";
    const size_t matched = followed.matched;
    for (size_t i = 0; i < followed.mismatches.size() && i < 5; ++i)
        ADD_FAILURE() << followed.mismatches[i];
    const size_t mismatches = followed.mismatches.size();
    EXPECT_GE(matched, 12000u);
    EXPECT_EQ(0u, mismatches);
}
