// The system device writing to a WAV file in real time while the output's
// own thread is held back, as on a starved machine: every sound must still
// be in the file at the moment it was played, for as long as it played,
// and a buffer's position must follow the clock, not the late thread.
#include "media/soundpath/direct_sound_dsound.h"
#include "media/soundpath/exports.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "media/soundpath/tests/support/held_pacing.h"
#include "platform/sound/sound_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

using namespace dsound;
using namespace soundtest;
namespace snd = tessaly::sound;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 256;

// The first channel of a 16-bit stereo WAV file's data.
std::vector<int16_t> LeftChannel(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0)
        {
            const size_t frames = std::min<size_t>(size, bytes.size() - at - 8) / 4;
            std::vector<int16_t> left(frames);
            for (size_t f = 0; f < frames; ++f)
                std::memcpy(&left[f], bytes.data() + at + 8 + 4 * f, 2);
            return left;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

void WaitUntil(Clock::time_point t)
{
    std::this_thread::sleep_until(t);
}

class FileInRealTimeTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        m_file = m_root / "heard.wav";
        setenv("TESSALY_SOUND_OUTPUT", ("file:" + m_file.string()).c_str(), 1);
        m_device = SoundPath::CreateSystemDirectSound(snd::Backend::PortAudioDefault);
        ASSERT_NE(nullptr, m_device);
        DSBUFFERDESC p = PrimaryDesc();
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&p, &m_primary, nullptr));
        m_format = Stereo16(kRate);
    }
    void TearDown() override
    {
        m_pacing.Hold(false);
        for (IDirectSoundBuffer* b : m_buffers)
            b->Release();
        if (m_primary)
            m_primary->Release();
        if (m_device)
            m_device->Release();
        unsetenv("TESSALY_SOUND_OUTPUT");
        SoundFixture::TearDown();
    }
    // A sound of `ms` milliseconds whose every sample is `value`.
    IDirectSoundBuffer* Sound(int16_t value, uint32_t ms)
    {
        std::vector<int16_t> samples(size_t(kRate) * ms / 1000 * 2, value);
        DSBUFFERDESC d = SecondaryDesc(&m_format, uint32_t(samples.size() * 2), 0);
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateSoundBuffer(&d, &buffer, nullptr));
        if (!buffer)
            return nullptr;
        m_buffers.push_back(buffer);
        EXPECT_EQ(int32_t(samples.size() * 2),
                  DirectSoundFillBuffer(buffer, 0, uint32_t(samples.size() * 2), samples.data()));
        return buffer;
    }
    std::pair<int64_t, int64_t> Frames(const Moment& m) const { return LandingFrames(m_start, m, kRate, kPeriod); }

    HeldPacing m_pacing;
    std::filesystem::path m_file;
    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    std::vector<IDirectSoundBuffer*> m_buffers;
    WAVEFORMATEX m_format{};
    Moment m_start;
};

} // namespace

TEST_F(FileInRealTimeTest, EverySoundIsWrittenWhereItWasPlayedWhileTheOutputThreadIsHeldBack)
{
    struct Case
    {
        const char* what;
        int16_t value;
        uint32_t length;
        // From the output's start; a stop of 0 lets the sound play out.
        uint32_t play;
        uint32_t stop;
        // The output's thread is held from the start until then.
        bool whileHeld;
    };
    const Case cases[] = {
        {"played and stopped while held", 1000, 300, 100, 160, true},
        {"played while held, heard whole", 2000, 50, 250, 0, true},
        {"played once the thread runs again", 3000, 50, 480, 0, false},
    };
    const uint32_t release = 400;
    m_pacing.Hold(true);
    m_start = At([&] { ASSERT_EQ(S_OK, m_primary->SetFormat(&m_format)); });
    std::vector<IDirectSoundBuffer*> sounds;
    for (const Case& c : cases)
        sounds.push_back(Sound(c.value, c.length));
    std::vector<Moment> played(std::size(cases));
    std::vector<std::optional<Moment>> stopped(std::size(cases));
    // The requests in the order of their times; the thread let go between.
    struct Step
    {
        uint32_t at;
        int what; // case index; -1 releases the thread
        bool stop;
    };
    std::vector<Step> steps{{release, -1, false}};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        steps.push_back({cases[i].play, int(i), false});
        if (cases[i].stop)
            steps.push_back({cases[i].stop, int(i), true});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    // Each request comes its time after the one before has returned: one
    // that takes long on a busy machine shifts those after it.
    Clock::time_point last = m_start.after;
    uint32_t lastAt = 0;
    for (const Step& s : steps)
    {
        WaitUntil(last + std::chrono::milliseconds(s.at - lastAt));
        last = Clock::now();
        lastAt = s.at;
        if (s.what < 0)
            m_pacing.Hold(false);
        else if (s.stop)
        {
            stopped[s.what] = At([&] { sounds[s.what]->Stop(); });
            last = stopped[s.what]->after;
        }
        else
        {
            played[s.what] = At([&] { sounds[s.what]->Play(0, 0, 0); });
            last = played[s.what].after;
        }
    }
    // Each sound still playing is waited for: its status follows the clock.
    for (IDirectSoundBuffer* b : sounds)
    {
        uint32_t status = DSBSTATUS_PLAYING;
        while (b->GetStatus(&status) == S_OK && (status & DSBSTATUS_PLAYING))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Closing the device closes the file.
    for (IDirectSoundBuffer* b : m_buffers)
        b->Release();
    m_buffers.clear();
    m_primary->Release();
    m_primary = nullptr;
    m_device->Release();
    m_device = nullptr;

    const std::vector<int16_t> left = LeftChannel(m_file);
    ASSERT_FALSE(left.empty());
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [first, last, count] = FindLevel(left, c.value);
        EXPECT_GE(first, 0) << "the sound is not in the file";
        if (first < 0)
            continue;
        EXPECT_EQ(last - first + 1, count) << "the sound is broken up";
        const auto [earliest, latest] = Frames(played[i]);
        EXPECT_GE(first, earliest) << "the sound is early";
        EXPECT_LE(first, latest) << "the sound is late";
        if (stopped[i])
        {
            const auto [stopEarliest, stopLatest] = Frames(*stopped[i]);
            EXPECT_GE(last + 1, stopEarliest) << "the sound is cut before its stop";
            EXPECT_LE(last + 1, stopLatest) << "the sound goes on after its stop";
        }
        else
        {
            EXPECT_EQ(int64_t(kRate) * c.length / 1000, count) << "the sound is not whole";
        }
    }
}

TEST_F(FileInRealTimeTest, ABuffersPositionFollowsTheClockWhileTheOutputThreadIsHeldBack)
{
    m_pacing.Hold(true);
    m_start = At([&] { ASSERT_EQ(S_OK, m_primary->SetFormat(&m_format)); });
    IDirectSoundBuffer* sound = Sound(500, 1000);
    const Moment played = At([&] { ASSERT_EQ(S_OK, sound->Play(0, 0, 0)); });
    WaitUntil(played.after + std::chrono::milliseconds(200));
    uint32_t cursor = 0;
    const Moment read = At([&] { ASSERT_EQ(S_OK, sound->GetCurrentPosition(&cursor, nullptr)); });
    // The cursor has moved as far as the clock since the play, to within a
    // period either way.
    const auto frames = [](Clock::duration d)
    { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() * int64_t(kRate) / 1'000'000'000; };
    const int64_t moved = cursor / 4;
    EXPECT_GE(moved, frames(read.before - played.after) - int64_t(kPeriod));
    EXPECT_LE(moved, frames(read.after - played.before) + int64_t(kPeriod));
}
