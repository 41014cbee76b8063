// The box's sound emulation and its mixer against a stream that stands for
// the box: each posted block is kept, the test says when the box has taken
// it, and where the box has got to. The blocks are checked against a mix
// computed here.
#include "tempra/objects/tempra_direct_sound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dsound;

namespace
{

constexpr uint32_t kMixerBlock = CDirectSoundTempra::kDefaultMixBytes;

class MixerBoxStream final : public ITempraSoundStream
{
public:
    int32_t StartStream() override { return 0; }
    int32_t StopStream() override { return 0; }
    int32_t ResetStreamPosition() override { return 0; }
    int32_t PostStreamTransfer(const uint8_t* data, uint32_t size) override
    {
        std::chrono::milliseconds returnAfter{};
        {
            std::lock_guard lock(m_lock);
            if (m_pending)
                return -40;
            m_writes.emplace_back(data, data + size);
            m_pending = std::make_unique<TempraEvent>();
            if (m_breakWait)
            {
                // A descriptor the wait cannot use: poll answers POLLNVAL.
                m_brokenFd = m_pending->Fd();
                ::close(m_brokenFd);
            }
            m_changed.notify_all();
            returnAfter = m_postReturnsAfter;
        }
        std::this_thread::sleep_for(returnAfter);
        return 0;
    }
    int32_t FinishStreamTransfer() override
    {
        std::lock_guard lock(m_lock);
        RestoreBrokenFd();
        m_pending.reset();
        return 0;
    }
    int32_t AbortStreamTransfer() override
    {
        std::lock_guard lock(m_lock);
        ++m_aborts;
        if (m_pending && m_brokenFd < 0)
            m_pending->Set();
        return 0;
    }
    int32_t GetStreamPosition(uint64_t& frames) override
    {
        std::lock_guard lock(m_lock);
        frames = m_frames;
        return 0;
    }
    TempraEvent* GetStreamTransferEvent() override
    {
        std::lock_guard lock(m_lock);
        return m_pending.get();
    }

    // The box takes the pending block.
    void Take()
    {
        std::lock_guard lock(m_lock);
        if (m_pending)
            m_pending->Set();
    }
    void SetFrames(uint64_t frames)
    {
        std::lock_guard lock(m_lock);
        m_frames = frames;
    }
    void BreakNextWait()
    {
        std::lock_guard lock(m_lock);
        m_breakWait = true;
    }
    // A post returns to the mixer only this long after the box has the
    // block, as from a slow driver or a mixer thread preempted there.
    void SetPostReturnsAfter(std::chrono::milliseconds time)
    {
        std::lock_guard lock(m_lock);
        m_postReturnsAfter = time;
    }
    bool WaitForWrites(size_t count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_writes.size() >= count; });
    }
    std::vector<uint8_t> Write(size_t n)
    {
        std::lock_guard lock(m_lock);
        return m_writes.at(n);
    }
    size_t WriteCount()
    {
        std::lock_guard lock(m_lock);
        return m_writes.size();
    }
    ~MixerBoxStream() { RestoreBrokenFd(); }

private:
    void RestoreBrokenFd()
    {
        // The event closes its descriptor itself: give it one to close.
        if (m_brokenFd >= 0)
        {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd >= 0 && fd != m_brokenFd)
            {
                ::dup2(fd, m_brokenFd);
                ::close(fd);
            }
            m_brokenFd = -1;
            m_breakWait = false;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_writes;
    std::unique_ptr<TempraEvent> m_pending;
    uint64_t m_frames = 0;
    int m_aborts = 0;
    bool m_breakWait = false;
    int m_brokenFd = -1;
    std::chrono::milliseconds m_postReturnsAfter{};
};

const WAVEFORMATEX kMixerFormat{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};

// An emulation with its primary buffer in the mix format, not yet playing.
struct MixerRig
{
    MixerBoxStream stream;
    // Microseconds of the fake clock; the mixer thread reads it.
    std::atomic<uint64_t> now{1000};
    CDirectSoundTempra* sound = nullptr;
    IDirectSoundBuffer* primary = nullptr;

    MixerRig()
    {
        sound = new CDirectSoundTempra(nullptr, &stream, [this] { return now.load(); });
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &primary, nullptr), S_OK);
        EXPECT_EQ(primary->SetFormat(&kMixerFormat), S_OK);
    }
    ~MixerRig()
    {
        for (IDirectSoundBuffer* b : buffers)
            b->Release();
        primary->Stop();
        primary->Release();
        sound->Release();
    }
    // A secondary buffer of 16-bit samples, every one from sample(i).
    template <class F> IDirectSoundBuffer* Buffer(uint32_t bytes, F sample)
    {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
        desc.dwBufferBytes = bytes;
        WAVEFORMATEX format = kMixerFormat;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), S_OK);
        void *p1, *p2;
        uint32_t n1, n2;
        EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), S_OK);
        auto* samples = static_cast<int16_t*>(p1);
        for (uint32_t i = 0; i < n1 / 2; ++i)
            samples[i] = static_cast<int16_t>(sample(i));
        EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), S_OK);
        buffers.push_back(buffer);
        return buffer;
    }
    std::vector<IDirectSoundBuffer*> buffers;
};

int16_t MixerSample(const std::vector<uint8_t>& block, size_t i)
{
    int16_t s;
    std::memcpy(&s, block.data() + 2 * i, 2);
    return s;
}

// The sample a ramp buffer holds at byte offset b.
int16_t MixerRamp(uint32_t i)
{
    return static_cast<int16_t>(i % 30000);
}

} // namespace

TEST(TempraMixer, TwoBuffersMixWithSaturationAndThePrimaryVolume)
{
    struct SaturationCase
    {
        int16_t a, b;
        int32_t primaryVolume;
        int16_t expected;
    };
    const SaturationCase cases[] = {
        {30000, 30000, 0, 32767},
        {-30000, -30000, 0, -32768},
        {1000, -3000, 0, -2000},
        {30000, 30000, -10000, 0},
    };
    for (const SaturationCase& c : cases)
    {
        MixerRig rig;
        rig.Buffer(4 * kMixerBlock, [&](uint32_t) { return c.a; })->Play(0, 0, 0);
        rig.Buffer(4 * kMixerBlock, [&](uint32_t) { return c.b; })->Play(0, 0, 0);
        ASSERT_EQ(rig.primary->SetVolume(c.primaryVolume), S_OK);
        ASSERT_EQ(rig.primary->Play(0, 0, DSBPLAY_LOOPING), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(1));
        const std::vector<uint8_t> block = rig.stream.Write(0);
        ASSERT_EQ(block.size(), kMixerBlock);
        for (size_t i = 0; i < kMixerBlock / 2; ++i)
            ASSERT_EQ(MixerSample(block, i), c.expected) << c.a << "+" << c.b << " at " << i;
        EXPECT_TRUE(rig.sound->IsPlaying());
    }
}

TEST(TempraMixer, ABlockTakenByTheBoxIsFollowedByTheNextAndAWakeReMixesFromTheBoxsPosition)
{
    MixerRig rig;
    rig.Buffer(8 * kMixerBlock, [](uint32_t i) { return MixerRamp(i); })->Play(0, 0, 0);
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    ASSERT_TRUE(rig.stream.WaitForWrites(1));
    rig.stream.Take();
    ASSERT_TRUE(rig.stream.WaitForWrites(2));
    for (size_t k = 0; k < 2; ++k)
    {
        const std::vector<uint8_t> block = rig.stream.Write(k);
        for (size_t i = 0; i < kMixerBlock / 2; ++i)
            ASSERT_EQ(MixerSample(block, i), MixerRamp(static_cast<uint32_t>(k * kMixerBlock / 2 + i)))
                << k << " " << i;
    }
    // The box has played 400 bytes of the second block: the queued block is
    // aborted and the next starts after the last byte heard, taken from
    // the history and then read on.
    const uint64_t frames = (kMixerBlock + 400) / 4;
    rig.stream.SetFrames(frames);
    rig.buffers[0]->SetVolume(0);
    ASSERT_TRUE(rig.stream.WaitForWrites(3));
    const std::vector<uint8_t> remixed = rig.stream.Write(2);
    const uint32_t first = static_cast<uint32_t>(4 * frames / 2);
    for (size_t i = 0; i < kMixerBlock / 2; ++i)
        ASSERT_EQ(MixerSample(remixed, i), MixerRamp(first + static_cast<uint32_t>(i))) << i;
}

TEST(TempraMixer, ABoxMoreThanABlockBehindTheHistoryGetsSilenceNotAnOverrun)
{
    MixerRig rig;
    rig.Buffer(8 * kMixerBlock, [](uint32_t i) { return static_cast<int16_t>(1 + i % 1000); })->Play(0, 0, 0);
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    for (size_t k = 1; k <= 3; ++k)
    {
        ASSERT_TRUE(rig.stream.WaitForWrites(k));
        rig.stream.Take();
    }
    ASSERT_TRUE(rig.stream.WaitForWrites(4));
    // The history now starts two blocks after the box's position.
    rig.stream.SetFrames(0);
    rig.buffers[0]->SetPan(0);
    ASSERT_TRUE(rig.stream.WaitForWrites(5));
    const std::vector<uint8_t> block = rig.stream.Write(4);
    ASSERT_EQ(block.size(), kMixerBlock);
    for (size_t i = 0; i < kMixerBlock / 2; ++i)
        ASSERT_EQ(MixerSample(block, i), 0) << i;
    // The mixer goes on from there.
    rig.stream.Take();
    ASSERT_TRUE(rig.stream.WaitForWrites(6));
    EXPECT_TRUE(rig.sound->IsMixerRunning());
}

// The play cursor the mixer's buffers answer for the box's stream position
// once the clock has run far past all the box was sent, waited for
// (bounded). The mixer records what it sent just after the write; a send
// recorded after the clock ran past the end of the blocks before it finds
// the box run dry and starts it on the block then, so the clock moves on at
// every look, as time does.
uint32_t MixerCursorLongAfter(MixerRig& rig, IDirectSoundBuffer* buffer, uint32_t expected)
{
    uint32_t play = 0, write = 0;
    for (int i = 0; i < 2500; ++i)
    {
        rig.now += 10'000'000;
        buffer->GetCurrentPosition(&play, &write);
        if (play == expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return play;
}

TEST(TempraMixer, ThePlayCursorIsWhereTheBoxIsNotWhereTheMixerRead)
{
    // However late the mixer records a send after its write.
    for (const auto postReturnsAfter : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)})
    {
        SCOPED_TRACE(std::to_string(postReturnsAfter.count()) + " ms a post");
        MixerRig rig;
        rig.stream.SetPostReturnsAfter(postReturnsAfter);
        IDirectSoundBuffer* buffer = rig.Buffer(8 * kMixerBlock, [](uint32_t i) { return MixerRamp(i); });
        buffer->Play(0, 0, 0);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(1));
        uint32_t play = 1, write = 0;
        // A whole block is read and sent, but the box has played none of it.
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 0u);
        EXPECT_EQ(write, kMixerBlock);
        // The box takes the block (it holds what it has not played yet) and
        // says it played 1000 frames: the cursor is there, and between reports
        // the clock moves it on by whole frames, 192 bytes a millisecond.
        rig.stream.SetFrames(1000);
        rig.stream.Take();
        ASSERT_TRUE(rig.stream.WaitForWrites(2));
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 4000u);
        rig.now += 2001;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 4384u);
        // Never past what the box was sent: two blocks.
        EXPECT_EQ(MixerCursorLongAfter(rig, buffer, 2 * kMixerBlock), 2 * kMixerBlock);
        // A stop is taken where the box says it got to, and the cursor stays.
        rig.stream.SetFrames(1500);
        buffer->Stop();
        ASSERT_TRUE(rig.stream.WaitForWrites(3));
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 6000u);
        rig.now += 5000;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 6000u);
    }
}

// The box's reports come after the clock, and a box slower than the clock
// is behind it: a report at a block the box took, or at a wake that mixes
// again from where the box is, puts the box before where the cursor was.
// The cursor waits there for the box instead of going back (an application
// refilling a ring behind the cursor took one gone back over the ring's
// start for one a lap ahead), and the box still hears every byte in order.
TEST(TempraMixer, ThePlayCursorNeverGoesBackForABoxThatReportsItIsBehindTheClock)
{
    MixerRig rig;
    IDirectSoundBuffer* buffer = rig.Buffer(8 * kMixerBlock, [](uint32_t i) { return MixerRamp(i); });
    buffer->Play(0, 0, 0);
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    ASSERT_TRUE(rig.stream.WaitForWrites(1));
    auto cursor = [&]
    {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        return play;
    };
    // 20 ms by the clock: 3840 bytes.
    rig.now += 20'000;
    EXPECT_EQ(cursor(), 3840u);
    enum class Box
    {
        TakesTheBlock,
        ReportsAtAWake,
        Plays,
    };
    struct Report
    {
        const char* what;
        Box box;
        uint64_t frames;   // the box's played frames
        uint64_t laterUs;  // the clock then runs on
        uint32_t expected; // the cursor
    };
    const Report reports[] = {
        {"the box takes the block, 2000 bytes played", Box::TakesTheBlock, 500, 0, 3840},
        {"the box catches up with the cursor", Box::Plays, 500, 5000, 3840},
        {"and passes it", Box::Plays, 500, 10'000, 4880},
        {"a wake: the box 2800 bytes into the stream", Box::ReportsAtAWake, 700, 0, 4880},
        {"the clock runs on from the box's report", Box::Plays, 700, 15'000, 5680},
    };
    size_t writes = 1;
    for (const Report& r : reports)
    {
        SCOPED_TRACE(r.what);
        rig.stream.SetFrames(r.frames);
        if (r.box == Box::ReportsAtAWake)
            buffer->SetVolume(0);
        else if (r.box == Box::TakesTheBlock)
            rig.stream.Take();
        if (r.box != Box::Plays)
        {
            ASSERT_TRUE(rig.stream.WaitForWrites(++writes));
        }
        rig.now += r.laterUs;
        EXPECT_EQ(cursor(), r.expected);
    }
    // The block mixed again at the wake starts with the box's next byte.
    const std::vector<uint8_t> remixed = rig.stream.Write(writes - 1);
    for (size_t i = 0; i < kMixerBlock / 2; ++i)
        ASSERT_EQ(MixerSample(remixed, i), MixerRamp(static_cast<uint32_t>(2800 / 2 + i))) << i;
}

// The clock says the box has played all it was sent, but the box is behind
// (a starved or slow box): it has played 400 bytes of the second block, and
// the sound ends 1000 bytes into it. Stopped at its end, or ended by
// itself where the sound fills a buffer not looped (and then stopped, as
// ToneKit's end does), the buffer is mixed again from the box's position
// to the sound's last byte, then silence; a plain stop cuts it where the
// box is, also once the buffer has been read to its end.
TEST(TempraMixer, ASoundStoppedAtItsEndReachesABoxBehindTheCursorToItsLastByte)
{
    constexpr uint32_t kEnd = kMixerBlock + 1000;
    constexpr uint32_t kBox = kMixerBlock + 400;
    struct EndCase
    {
        const char* what;
        uint32_t size;
        bool atEnd;
        bool clockPastEnd;
        uint32_t heardTo; // buffer offset
    };
    const EndCase cases[] = {
        {"at its end", 8 * kMixerBlock, true, true, kEnd},
        {"plainly", 8 * kMixerBlock, false, true, kBox},
        {"by itself", kEnd, false, true, kEnd},
        {"plainly before the cursor reached its end", kEnd, false, false, kBox},
    };
    for (const EndCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        MixerRig rig;
        // After the sound the buffer holds what must never be heard.
        IDirectSoundBuffer* buffer =
            rig.Buffer(c.size, [](uint32_t i) { return 2 * i < kEnd ? MixerRamp(i) + 1 : -5; });
        buffer->Play(0, 0, 0);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(1));
        rig.stream.Take();
        ASSERT_TRUE(rig.stream.WaitForWrites(2));
        // A buffer read to its end has its cursor stay there.
        const uint32_t sent = std::min(2 * kMixerBlock, c.size) % c.size;
        if (c.clockPastEnd)
        {
            ASSERT_EQ(MixerCursorLongAfter(rig, buffer, sent), sent);
        }
        rig.stream.SetFrames(kBox / 4);
        if (c.atEnd)
        {
            IDirectSoundBufferEnd* ending = nullptr;
            ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBufferEnd, reinterpret_cast<void**>(&ending)),
                      S_OK);
            EXPECT_EQ(ending->StopAtEnd(8 * kMixerBlock + 1), E_INVALIDARG);
            EXPECT_EQ(ending->StopAtEnd(kEnd), S_OK);
            ending->Release();
        }
        else
            EXPECT_EQ(buffer->Stop(), S_OK);
        uint32_t status = 1;
        EXPECT_EQ(buffer->GetStatus(&status), S_OK);
        EXPECT_EQ(status, 0u);
        ASSERT_TRUE(rig.stream.WaitForWrites(3));
        const std::vector<uint8_t> remixed = rig.stream.Write(2);
        for (uint32_t i = 0; i < kMixerBlock / 2; ++i)
        {
            const uint32_t at = kBox / 2 + i;
            ASSERT_EQ(MixerSample(remixed, i), 2 * at < c.heardTo ? MixerRamp(at) + 1 : 0) << i;
        }
        EXPECT_EQ(rig.sound->IsPlaying(), c.heardTo > kBox);
        // The cursor stays where the box stops hearing the buffer.
        uint32_t play = 0, write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, c.heardTo % c.size);
        // The caller's own stop of the stopped buffer (as ToneKit's end
        // makes) mixes the block again, the same.
        EXPECT_EQ(buffer->Stop(), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(4));
        EXPECT_EQ(rig.stream.Write(3), remixed);
        // Once the box says it heard the end, a block mixed again from an
        // earlier position has nothing of it.
        rig.stream.SetFrames(kEnd / 4);
        rig.stream.Take();
        ASSERT_TRUE(rig.stream.WaitForWrites(5));
        rig.stream.SetFrames(kBox / 4);
        rig.buffers[0]->SetVolume(0);
        ASSERT_TRUE(rig.stream.WaitForWrites(6));
        const std::vector<uint8_t> after = rig.stream.Write(5);
        for (uint32_t i = 0; i < kMixerBlock / 2; ++i)
            ASSERT_EQ(MixerSample(after, i), 0) << i;
        EXPECT_FALSE(rig.sound->IsPlaying());
    }
}

// What the box plays of a buffer whose data fills it: one that is not
// looped is heard once, to its last byte, then silence, and stops once the
// box has played its end; a looped one starts again after its last byte.
// The buffer's end falls on a block's end, a frame before or after one, or
// inside the first block.
TEST(TempraMixer, ABufferNotLoopedIsHeardOnceToItsEndALoopedOneAgainAndAgain)
{
    struct OnceCase
    {
        uint32_t size;
        bool looping;
    };
    const OnceCase cases[] = {
        {2 * kMixerBlock, false}, {2 * kMixerBlock - 4, false}, {2 * kMixerBlock + 4, false},
        {kMixerBlock / 2, false}, {2 * kMixerBlock, true},      {2 * kMixerBlock - 4, true},
    };
    constexpr size_t kBlocks = 5;
    for (const OnceCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + (c.looping ? " looped" : " once"));
        MixerRig rig;
        // Never 0, so that every sample of the sound is told from silence.
        IDirectSoundBuffer* buffer = rig.Buffer(c.size, [](uint32_t i) { return MixerRamp(i) + 1; });
        ASSERT_EQ(buffer->Play(0, 0, c.looping ? DSBPLAY_LOOPING : 0), S_OK);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        // The box takes each block and plays it to its end.
        std::vector<int16_t> heard;
        for (size_t k = 1; k <= kBlocks; ++k)
        {
            ASSERT_TRUE(rig.stream.WaitForWrites(k));
            const std::vector<uint8_t> block = rig.stream.Write(k - 1);
            for (size_t i = 0; i < block.size() / 2; ++i)
                heard.push_back(MixerSample(block, i));
            rig.stream.SetFrames(k * kMixerBlock / 4);
            rig.stream.Take();
        }
        ASSERT_TRUE(rig.stream.WaitForWrites(kBlocks + 1));
        const uint32_t samples = c.size / 2;
        size_t onsets = 0, sounding = 0;
        for (size_t i = 0; i < heard.size(); ++i)
        {
            const int16_t expected =
                c.looping || i < samples ? MixerRamp(static_cast<uint32_t>(i % samples)) + 1 : 0;
            ASSERT_EQ(heard[i], expected) << i;
            onsets += i % samples == 0 && heard[i] != 0;
            sounding += heard[i] != 0;
        }
        if (!c.looping)
        {
            EXPECT_EQ(onsets, 1u);
            EXPECT_EQ(sounding, samples);
        }
        else
            EXPECT_GT(onsets, 2u);
        uint32_t status = 0;
        ASSERT_EQ(buffer->GetStatus(&status), S_OK);
        EXPECT_EQ(status, c.looping ? DSBSTATUS_PLAYING : 0u);
    }
}

// A looped buffer shorter than the block (a click or a short tone looped
// at a large mix size) is read round as often as the block needs: the box
// hears it over and over without a gap, also in a block mixed again from
// the box's position, and the play cursor is where the box is in it.
TEST(TempraMixer, ALoopedBufferShorterThanTheBlockIsHeardAgainAndAgainWithoutAGap)
{
    // Frames: none divides the block's 3840, one is a frame short of it.
    const uint32_t cases[] = {1, 7, 1000, kMixerBlock / 4 - 1};
    for (const uint32_t frames : cases)
    {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        MixerRig rig;
        const uint32_t samples = 2 * frames;
        const auto sound = [samples](uint64_t i)
        { return MixerRamp(static_cast<uint32_t>(i % samples)) + 1; };
        IDirectSoundBuffer* buffer = rig.Buffer(4 * frames, [](uint32_t i) { return MixerRamp(i) + 1; });
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        constexpr size_t kBlocks = 3;
        for (size_t k = 1; k <= kBlocks; ++k)
        {
            ASSERT_TRUE(rig.stream.WaitForWrites(k));
            const std::vector<uint8_t> block = rig.stream.Write(k - 1);
            ASSERT_EQ(block.size(), kMixerBlock);
            for (size_t i = 0; i < kMixerBlock / 2; ++i)
                ASSERT_EQ(MixerSample(block, i), sound((k - 1) * kMixerBlock / 2 + i)) << k << " " << i;
            rig.stream.SetFrames(k * kMixerBlock / 4);
            rig.stream.Take();
        }
        ASSERT_TRUE(rig.stream.WaitForWrites(kBlocks + 1));
        // The box is 101 frames into the queued block: it is mixed again
        // from there, part from the history and the rest read on.
        const uint64_t box = kBlocks * kMixerBlock / 4 + 101;
        rig.stream.SetFrames(box);
        ASSERT_EQ(buffer->SetVolume(0), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(kBlocks + 2));
        const std::vector<uint8_t> remixed = rig.stream.Write(kBlocks + 1);
        for (size_t i = 0; i < kMixerBlock / 2; ++i)
            ASSERT_EQ(MixerSample(remixed, i), sound(2 * box + i)) << i;
        uint32_t play = 0, write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
        EXPECT_EQ(play, 4 * box % (4 * frames));
    }
}

// A mix size changed while a sound plays is taken at the next block, which
// goes on with the sound's next sample: a block larger than the last took
// the rest of its start from the history's room past the last block, a gap
// of silence or bytes of an earlier, larger block.
TEST(TempraMixer, AMixSizeChangedWhileASoundPlaysGoesOnWithItsNextSample)
{
    const std::vector<uint32_t> sequences[] = {
        {1024, 1024, 2 * kMixerBlock, 2 * kMixerBlock},
        {kMixerBlock, 1024, 1024, kMixerBlock, kMixerBlock},
    };
    for (const std::vector<uint32_t>& sizes : sequences)
    {
        SCOPED_TRACE(std::to_string(sizes[0]) + " then " + std::to_string(sizes[1]));
        MixerRig rig;
        rig.sound->SetRequestedMixSize(sizes[0]);
        rig.Buffer(16 * kMixerBlock, [](uint32_t i) { return MixerRamp(i) + 1; })->Play(0, 0, 0);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        size_t i = 0;
        for (size_t k = 0; k < sizes.size(); ++k)
        {
            ASSERT_TRUE(rig.stream.WaitForWrites(k + 1));
            const std::vector<uint8_t> block = rig.stream.Write(k);
            ASSERT_EQ(block.size(), sizes[k]) << k;
            for (size_t j = 0; j < block.size() / 2; ++j, ++i)
                ASSERT_EQ(MixerSample(block, j), MixerRamp(static_cast<uint32_t>(i)) + 1) << k << " " << j;
            if (k + 1 < sizes.size())
                rig.sound->SetRequestedMixSize(sizes[k + 1]);
            rig.stream.Take();
        }
    }
}

// A block mixed again at a wake, begun in the last block but one, holds the
// rest of it and of the last block, and reads on from the buffer after them
// when it is larger (the mix size raised). A second wake before the box
// takes it mixes again from the box's position once more: the bytes read
// for the first are not read past, and what the box hears next goes on
// with the byte after, whatever the block sizes.
TEST(TempraMixer, TwoWakesWhileTheBoxPlaysTheBlockButOneKeepEveryByteInOrder)
{
    for (const uint32_t size : {kMixerBlock, 2 * kMixerBlock})
    {
        SCOPED_TRACE(std::to_string(size) + "-byte blocks after the wakes");
        MixerRig rig;
        rig.Buffer(16 * kMixerBlock, [](uint32_t i) { return MixerRamp(i) + 1; })->Play(0, 0, 0);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(1));
        rig.stream.Take();
        ASSERT_TRUE(rig.stream.WaitForWrites(2));
        rig.sound->SetRequestedMixSize(size);
        // The box 400, then 200 bytes before the end of the first block;
        // then it takes the block.
        const uint32_t before[] = {400, 200, 0};
        for (size_t k = 0; k < std::size(before); ++k)
        {
            SCOPED_TRACE(k);
            uint32_t first = (kMixerBlock - before[k]) / 2;
            if (before[k] != 0)
            {
                rig.stream.SetFrames((kMixerBlock - before[k]) / 4);
                rig.buffers[0]->SetVolume(0);
            }
            else
            {
                first = (kMixerBlock - before[k - 1] + size) / 2;
                rig.stream.Take();
            }
            ASSERT_TRUE(rig.stream.WaitForWrites(3 + k));
            const std::vector<uint8_t> block = rig.stream.Write(2 + k);
            ASSERT_EQ(block.size(), size);
            for (size_t i = 0; i < block.size() / 2; ++i)
                ASSERT_EQ(MixerSample(block, i), MixerRamp(first + static_cast<uint32_t>(i)) + 1) << i;
        }
    }
}

TEST(TempraMixer, AFailedWaitEndsTheMixerInsteadOfSpinning)
{
    MixerRig rig;
    rig.stream.BreakNextWait();
    rig.sound->SetIdle(false);
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    ASSERT_TRUE(rig.stream.WaitForWrites(1));
    for (int i = 0; i < 500 && rig.sound->IsMixerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(rig.sound->IsMixerRunning());
    EXPECT_EQ(rig.stream.WriteCount(), 1u);
    EXPECT_EQ(rig.primary->Stop(), S_OK);
}

TEST(TempraMixer, WhileIdleNothingIsWrittenUntilABufferPlays)
{
    MixerRig rig;
    rig.sound->SetIdle(true);
    IDirectSoundBuffer* buffer = rig.Buffer(4 * kMixerBlock, [](uint32_t) { return 7; });
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.stream.WriteCount(), 0u);
    EXPECT_FALSE(rig.sound->IsPlaying());
    buffer->Play(0, 0, 0);
    ASSERT_TRUE(rig.stream.WaitForWrites(1));
    EXPECT_EQ(MixerSample(rig.stream.Write(0), 0), 7);
    // Without the idle switch a silent block goes out even with nothing
    // playing.
    buffer->Stop();
    rig.sound->SetIdle(false);
    rig.stream.Take();
    ASSERT_TRUE(rig.stream.WaitForWrites(2));
    EXPECT_EQ(MixerSample(rig.stream.Write(1), 0), 0);
}

// The mixer reads a block and what the box holds (at most 2040 bytes)
// ahead of the play cursor, and says so: a block of the size asked for
// too, before it is taken.
TEST(TempraMixer, AMixSizeChangeIsTakenAtTheNextBlockAndTheReadAheadFollowsIt)
{
    MixerRig rig;
    IDirectSoundReadAhead* output = nullptr;
    ASSERT_EQ(rig.sound->QueryInterface(IID_IDirectSoundReadAhead, reinterpret_cast<void**>(&output)), S_OK);
    // 192 bytes a millisecond.
    const auto microseconds = [](uint32_t bytes) { return (uint64_t(bytes) * 1000 + 191) / 192; };
    uint32_t readAhead = 0;
    EXPECT_EQ(output->GetReadAhead(&readAhead), S_OK);
    EXPECT_EQ(readAhead, microseconds(kMixerBlock + 2040));
    rig.sound->SetIdle(false);
    EXPECT_EQ(rig.sound->GetCurrentMixSize(), kMixerBlock);
    rig.sound->SetRequestedMixSize(2 * kMixerBlock);
    EXPECT_EQ(rig.sound->GetCurrentMixSize(), kMixerBlock);
    EXPECT_EQ(output->GetReadAhead(&readAhead), S_OK);
    EXPECT_EQ(readAhead, microseconds(2 * kMixerBlock + 2040));
    rig.sound->SetRequestedMixSize(1024);
    EXPECT_EQ(output->GetReadAhead(&readAhead), S_OK);
    EXPECT_EQ(readAhead, microseconds(kMixerBlock + 2040));
    ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
    ASSERT_TRUE(rig.stream.WaitForWrites(1));
    EXPECT_EQ(rig.stream.Write(0).size(), 1024u);
    EXPECT_EQ(rig.sound->GetCurrentMixSize(), 1024u);
    EXPECT_EQ(output->GetReadAhead(&readAhead), S_OK);
    EXPECT_EQ(readAhead, microseconds(1024 + 2040));
    EXPECT_EQ(output->GetReadAhead(nullptr), E_POINTER);
    output->Release();
}

// A buffer that may be read only so far ahead of its play cursor (a
// streaming ring sized for a smaller block than the one asked for later)
// gets blocks no larger while it plays: the most whole 512-byte units that
// stay within its limit with what the box holds, never fewer than two, and
// never more than the mix size asked for. Read on without a break; once it
// stops, the box gets the mix size asked for. A buffer with a limit that
// does not play changes nothing, and the read-ahead answered stays the one
// asked for, for rings loaded later.
TEST(TempraMixer, ABufferThatLimitsItsReadAheadGetsNoLargerBlocksWhileItPlays)
{
    constexpr uint32_t kAsked = 2 * kMixerBlock;
    struct LimitCase
    {
        uint32_t limit; // microseconds
        uint32_t block;
    };
    // 100 ms: 19200 bytes, less the box's 2040, in whole units.
    const LimitCase cases[] = {{0, kAsked}, {100000, 33 * 512}, {1, 1024}, {1000000, kAsked}};
    for (const LimitCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.limit) + " us");
        MixerRig rig;
        rig.sound->SetRequestedMixSize(kAsked);
        IDirectSoundBuffer* idle = rig.Buffer(kMixerBlock, [](uint32_t) { return 3; });
        IDirectSoundBuffer* ring = rig.Buffer(8 * kMixerBlock, [](uint32_t i) { return MixerRamp(i) + 1; });
        for (const auto& [buffer, limit] : {std::pair{idle, 1u}, std::pair{ring, c.limit}})
        {
            IDirectSoundBufferReadAheadLimit* limited = nullptr;
            ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundBufferReadAheadLimit,
                                             reinterpret_cast<void**>(&limited)),
                      S_OK);
            EXPECT_EQ(limited->SetReadAheadLimit(limit), S_OK);
            limited->Release();
        }
        ASSERT_EQ(ring->Play(0, 0, DSBPLAY_LOOPING), S_OK);
        ASSERT_EQ(rig.primary->Play(0, 0, 0), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(1));
        rig.stream.Take();
        ASSERT_TRUE(rig.stream.WaitForWrites(2));
        size_t i = 0;
        for (size_t k = 0; k < 2; ++k)
        {
            const std::vector<uint8_t> block = rig.stream.Write(k);
            ASSERT_EQ(block.size(), c.block) << k;
            for (size_t j = 0; j < block.size() / 2; ++j, ++i)
                ASSERT_EQ(MixerSample(block, j), MixerRamp(static_cast<uint32_t>(i)) + 1) << k << " " << j;
        }
        EXPECT_EQ(rig.sound->GetCurrentMixSize(), c.block);
        IDirectSoundReadAhead* output = nullptr;
        ASSERT_EQ(rig.sound->QueryInterface(IID_IDirectSoundReadAhead, reinterpret_cast<void**>(&output)),
                  S_OK);
        uint32_t readAhead = 0;
        EXPECT_EQ(output->GetReadAhead(&readAhead), S_OK);
        EXPECT_EQ(readAhead, (uint64_t(kAsked + 2040) * 1000 + 191) / 192);
        output->Release();
        ASSERT_EQ(ring->Stop(), S_OK);
        ASSERT_TRUE(rig.stream.WaitForWrites(3));
        EXPECT_EQ(rig.stream.Write(2).size(), kAsked);
        EXPECT_EQ(rig.sound->GetCurrentMixSize(), kAsked);
    }
}

TEST(TempraDirectSound, BuffersAnswerAsTheInterfacesSay)
{
    MixerRig rig;
    IDirectSoundBuffer* buffer = rig.Buffer(1000, [](uint32_t) { return 0; });
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(buffer->Lock(960, 100, &p1, &n1, &p2, &n2, 0), S_OK);
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 60u);
    void *q1, *q2;
    uint32_t m1, m2;
    struct LockCase
    {
        uint32_t offset, bytes;
        HRESULT expected;
    };
    // A range whose start or end falls in the held one, ends included.
    for (const LockCase& c : {LockCase{900, 60, E_UNEXPECTED}, LockCase{1000, 0, E_UNEXPECTED},
                              LockCase{1001, 1, E_INVALIDARG}, LockCase{0, 1001, E_INVALIDARG}})
        EXPECT_EQ(buffer->Lock(c.offset, c.bytes, &q1, &m1, &q2, &m2, 0), c.expected) << c.offset;
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), S_OK);
    EXPECT_EQ(buffer->Lock(900, 60, &q1, &m1, &q2, &m2, 0), S_OK);
    EXPECT_EQ(buffer->Unlock(q1, m1, q2, m2), S_OK);
    EXPECT_EQ(buffer->Lock(5, 5, &q1, &m1, &q2, &m2, DSBLOCK_ENTIREBUFFER), S_OK);
    EXPECT_EQ(m1, 1000u);
    EXPECT_EQ(q1, static_cast<void*>(p2));
    EXPECT_EQ(buffer->Unlock(q1, m1, q2, m2), S_OK);
    EXPECT_EQ(buffer->Lock(0, 1, nullptr, &m1, &q2, &m2, 0), E_POINTER);

    EXPECT_EQ(buffer->SetVolume(1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetPan(10001), E_INVALIDARG);
    EXPECT_EQ(rig.primary->SetVolume(-10001), E_INVALIDARG);
    uint32_t play = 1, write = 1;
    EXPECT_EQ(buffer->SetCurrentPosition(300), S_OK);
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
    EXPECT_EQ(play, 300u);
    EXPECT_EQ(write, 300u);
    WAVEFORMATEX other = kMixerFormat;
    other.nSamplesPerSec = 22050;
    EXPECT_EQ(buffer->SetFormat(&other), E_INVALIDARG);

    void* found = nullptr;
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSoundBuffer, &found), S_OK);
    static_cast<IDirectSoundBuffer*>(found)->Release();
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound, &found), E_NOINTERFACE);

    // A second primary, and a secondary whose format differs in one byte.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* out = nullptr;
    EXPECT_EQ(rig.sound->CreateSoundBuffer(&desc, &out, nullptr), E_FAIL);
    WAVEFORMATEX aligned = kMixerFormat;
    aligned.nBlockAlign = 8;
    desc.dwFlags = DSBCAPS_STATIC;
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = &aligned;
    EXPECT_EQ(rig.sound->CreateSoundBuffer(&desc, &out, nullptr), E_FAIL);
    desc.dwFlags = DSBCAPS_CTRLFREQUENCY;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&kMixerFormat);
    EXPECT_EQ(rig.sound->CreateSoundBuffer(&desc, &out, nullptr), E_INVALIDARG);
}

TEST(TempraDirectSound, NoSecondaryBufferBeforeThePrimaryAndItsFormat)
{
    MixerBoxStream stream;
    CDirectSoundTempra* sound = new CDirectSoundTempra(nullptr, &stream, [] { return uint64_t(1); });
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 400;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&kMixerFormat);
    IDirectSoundBuffer* out = nullptr;
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &out, nullptr), E_FAIL);
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(sound->CreateSoundBuffer(&primaryDesc, &primary, nullptr), S_OK);
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &out, nullptr), E_FAIL);
    uint32_t written = 0;
    WAVEFORMATEX format{};
    EXPECT_EQ(primary->GetFormat(&format, sizeof format, &written), E_UNEXPECTED);
    ASSERT_EQ(primary->SetFormat(&kMixerFormat), S_OK);
    EXPECT_EQ(primary->GetFormat(nullptr, 0, &written), S_OK);
    EXPECT_EQ(written, 18u);
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &out, nullptr), S_OK);
    out->Release();
    // Without the box the format is kept but not found.
    sound->Detach();
    EXPECT_EQ(primary->SetFormat(&kMixerFormat), E_NOT_FOUND);
    EXPECT_EQ(primary->Play(0, 0, 0), E_FAIL);
    primary->Release();
    sound->Release();
}
