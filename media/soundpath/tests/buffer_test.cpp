// Secondary buffers and the mixer: cursors, loops, locks, volume, pan and
// saturation, read as the output would read them.
#include "media/soundpath/direct_sound_buffer.h"
#include "media/soundpath/emulated_direct_sound.h"
#include "media/soundpath/sample_ops.h"
#include "media/soundpath/tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace dsound;
using SoundPath::CDirectSoundBuffer;
using namespace soundtest;

namespace
{

// A device whose output the test plays by hand: MixBuffers is called
// directly, as an output's period would.
class CTestDevice : public SoundPath::CEmulatedDirectSound
{
public:
    // Play and Stop do nothing, so no output runs, and a buffer is read only when the test itself
    // calls ReadForMix or MixBuffers.
    HRESULT Play(uint32_t, uint32_t, uint32_t) override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
};

// Holds a secondary buffer of the given size on its own test device; the destructor releases the
// buffer first, then the device.
struct Buffer
{
    explicit Buffer(uint32_t size, const WAVEFORMATEX& format = Stereo16())
    {
        // Stored before use because the descriptor refers to m_format by address.
        m_format = format;
        m_device = new CTestDevice();
        m_buffer = new CDirectSoundBuffer();
        DSBUFFERDESC desc = SecondaryDesc(&m_format, size);
        EXPECT_EQ(S_OK, m_buffer->Initialize(m_device, &desc));
    }
    ~Buffer()
    {
        m_buffer->Release();
        static_cast<IDirectSound*>(m_device)->Release();
    }
    // Writes byte values 0, 1, 2, ... (mod 256) over the whole buffer.
    void FillCounting(uint32_t size)
    {
        void* a;
        void* b;
        uint32_t la, lb;
        ASSERT_EQ(S_OK, m_buffer->Lock(0, size, &a, &la, &b, &lb, 0));
        for (uint32_t i = 0; i < la; ++i)
            static_cast<uint8_t*>(a)[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(S_OK, m_buffer->Unlock(a, la, b, lb));
    }
    // Returns only the play cursor; the write cursor is not asked for.
    uint32_t Play() const
    {
        uint32_t p = 0;
        m_buffer->GetCurrentPosition(&p, nullptr);
        return p;
    }
    WAVEFORMATEX m_format;
    CTestDevice* m_device;
    CDirectSoundBuffer* m_buffer;
};

} // namespace

TEST(SoundBufferTest, LoopingReadWrapsAndOneShotStopsAtItsEnd)
{
    Buffer looping(1000);
    looping.FillCounting(1000);
    // From 900, a 200-byte read takes bytes 900..999, wraps, then takes 0..99, so the cursor ends
    // at 100.
    looping.m_buffer->SetCurrentPosition(900);
    looping.m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<uint8_t> out(200);
    EXPECT_EQ(200u, looping.m_buffer->ReadForMix(out.data(), 200));
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(static_cast<uint8_t>((900 + i) % 1000), out[i]) << i;
    EXPECT_EQ(100u, looping.Play());

    Buffer oneShot(1000);
    oneShot.FillCounting(1000);
    oneShot.m_buffer->SetCurrentPosition(900);
    oneShot.m_buffer->Play(0, 0, 0);
    // Without looping, the read stops at the end after 100 bytes. The buffer then counts as
    // stopped with both cursors back at 0, and further reads return nothing.
    EXPECT_EQ(100u, oneShot.m_buffer->ReadForMix(out.data(), 200));
    uint32_t status = 9, play = 9, write = 9;
    oneShot.m_buffer->GetStatus(&status);
    oneShot.m_buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(0u, status);
    EXPECT_EQ(0u, play);
    EXPECT_EQ(0u, write);
    EXPECT_EQ(0u, oneShot.m_buffer->ReadForMix(out.data(), 200));
}

TEST(SoundBufferTest, LoopingBufferSmallerThanTheBlockRepeatsWithinIt)
{
    Buffer looping(8);
    looping.FillCounting(8);
    looping.m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<uint8_t> out(20);
    // Reading 20 bytes from an 8-byte loop passes its end twice; the cursor ends at 20 mod 8 = 4.
    EXPECT_EQ(20u, looping.m_buffer->ReadForMix(out.data(), 20));
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(i % 8, out[i]);
    EXPECT_EQ(4u, looping.Play());
}

TEST(SoundBufferTest, StopRewindsAndAPositionPastTheEndIsIgnored)
{
    Buffer b(1000);
    b.m_buffer->SetCurrentPosition(400);
    b.m_buffer->Play(0, 0, 0);
    b.m_buffer->Stop();
    EXPECT_EQ(0u, b.Play());
    // A position past the size is answered with S_OK but leaves the cursor where it was; a
    // position equal to the size is accepted.
    EXPECT_EQ(S_OK, b.m_buffer->SetCurrentPosition(1001));
    EXPECT_EQ(0u, b.Play());
    EXPECT_EQ(S_OK, b.m_buffer->SetCurrentPosition(1000));
    EXPECT_EQ(1000u, b.Play());
    // A one-shot buffer whose cursor sits at its end is stopped by GetStatus.
    b.m_buffer->Play(0, 0, 0);
    uint32_t status = 9;
    EXPECT_EQ(S_OK, b.m_buffer->GetStatus(&status));
    EXPECT_EQ(0u, status);
}

TEST(SoundBufferTest, LocksOverlapOnlyWhereTheyShareBytes)
{
    Buffer b(1000);
    void *a1, *a2, *c1, *c2;
    uint32_t l1, l2, m1, m2;
    // Bytes 0..99 stay locked through every case. Each case's range starts at offset and runs for
    // bytes, wrapping past 1000 to the start.
    ASSERT_EQ(S_OK, b.m_buffer->Lock(0, 100, &a1, &l1, &a2, &l2, 0));
    struct Case
    {
        uint32_t offset, bytes;
        HRESULT expected;
    } cases[] = {
        {50, 10, E_UNEXPECTED},   // inside
        {99, 10, E_UNEXPECTED},   // last byte shared
        {100, 100, S_OK},         // touching, no shared byte
        {950, 100, E_UNEXPECTED}, // wraps onto bytes 0..49
        {900, 100, S_OK},         // ends right before the locked bytes
        {0, 1000, E_UNEXPECTED},  // contains the locked region
        {1001, 1, E_INVALIDARG},  {0, 1001, E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        const HRESULT hr = b.m_buffer->Lock(c.offset, c.bytes, &c1, &m1, &c2, &m2, 0);
        EXPECT_EQ(c.expected, hr) << c.offset << "+" << c.bytes;
        // Successful locks are released at once, so one case never blocks the next.
        if (hr == S_OK)
        {
            EXPECT_EQ(S_OK, b.m_buffer->Unlock(c1, m1, c2, m2));
        }
    }
    // A region locked inside another one is refused as well.
    ASSERT_EQ(S_OK, b.m_buffer->Unlock(a1, l1, a2, l2));
    ASSERT_EQ(S_OK, b.m_buffer->Lock(100, 50, &a1, &l1, &a2, &l2, 0));
    EXPECT_EQ(E_UNEXPECTED, b.m_buffer->Lock(0, 1000, &c1, &m1, &c2, &m2, 0));
    EXPECT_EQ(S_OK, b.m_buffer->Unlock(a1, l1, a2, l2));
}

TEST(SoundBufferTest, UnlockWithFewerBytesThanLockedReleasesTheLock)
{
    Buffer b(1000);
    void *a1, *a2;
    uint32_t l1, l2;
    // 900 + 200 crosses the end, so the lock comes back in two parts of 100 bytes: 900..999 and
    // 0..99.
    ASSERT_EQ(S_OK, b.m_buffer->Lock(900, 200, &a1, &l1, &a2, &l2, 0));
    EXPECT_EQ(100u, l1);
    EXPECT_EQ(100u, l2);
    // Only 120 bytes were written: legal, and the lock is gone afterwards.
    EXPECT_EQ(S_OK, b.m_buffer->Unlock(a1, 100, a2, 20));
    EXPECT_FALSE(b.m_buffer->IsRangeLocked(0, 1000));
    ASSERT_EQ(S_OK, b.m_buffer->Lock(0, 1000, &a1, &l1, &a2, &l2, DSBLOCK_ENTIREBUFFER));
    // More than was locked, or a start that was never locked, is refused.
    EXPECT_EQ(E_INVALIDARG, b.m_buffer->Unlock(a1, 1001, nullptr, 0));
    EXPECT_EQ(E_INVALIDARG, b.m_buffer->Unlock(static_cast<uint8_t*>(a1) + 1, 10, nullptr, 0));
    // The refused Unlocks left the lock in place; unlocking 0 bytes from its start releases it, as
    // the Lock after it shows.
    EXPECT_EQ(S_OK, b.m_buffer->Unlock(a1, 0, nullptr, 0));
    EXPECT_EQ(S_OK, b.m_buffer->Lock(0, 10, &a1, &l1, &a2, &l2, 0));
}

TEST(SoundBufferTest, TheMixerSkipsBytesTheCallerHoldsLocked)
{
    Buffer b(1000);
    b.FillCounting(1000);
    b.m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    void *a1, *a2;
    uint32_t l1, l2;
    // Bytes 120..129 lie inside the 200 bytes the mixer would read from cursor 0.
    ASSERT_EQ(S_OK, b.m_buffer->Lock(120, 10, &a1, &l1, &a2, &l2, 0));
    std::vector<uint8_t> out(200, 0xEE);
    // The whole block is skipped rather than read around the lock: nothing is returned and the
    // cursor stays at 0.
    EXPECT_EQ(0u, b.m_buffer->ReadForMix(out.data(), 200));
    EXPECT_EQ(0u, b.Play());
    b.m_buffer->Unlock(a1, l1, a2, l2);
    EXPECT_EQ(200u, b.m_buffer->ReadForMix(out.data(), 200));
}

TEST(SoundBufferTest, FormatsAndLevelsOutsideTheirRangesAreRefused)
{
    Buffer b(1000);
    struct Case
    {
        uint16_t bits;
        uint32_t rate;
        uint16_t extra;
        HRESULT expected;
    } formats[] = {{16, 48000, 0, S_OK},
                   {16, 44100, 0, S_OK},
                   {8, 48000, 0, E_INVALIDARG},
                   {16, 22050, 0, E_INVALIDARG},
                   {16, 48000, 2, E_INVALIDARG}};
    for (const Case& c : formats)
    {
        // Only 16-bit samples at 48000 or 44100 with no extra format bytes are accepted.
        WAVEFORMATEX f = Stereo16(c.rate);
        f.wBitsPerSample = c.bits;
        f.cbSize = c.extra;
        EXPECT_EQ(c.expected, b.m_buffer->SetFormat(&f)) << c.bits << " " << c.rate << " " << c.extra;
    }
    // Volume runs from -10000 to 0 and pan from -10000 to 10000; SetFrequency is not implemented.
    EXPECT_EQ(E_INVALIDARG, b.m_buffer->SetVolume(1));
    EXPECT_EQ(S_OK, b.m_buffer->SetVolume(-10000));
    EXPECT_EQ(E_INVALIDARG, b.m_buffer->SetPan(10001));
    EXPECT_EQ(S_OK, b.m_buffer->SetPan(-10000));
    EXPECT_EQ(E_NOTIMPL, b.m_buffer->SetFrequency(44100));
}

TEST(SampleOpsTest, VolumeFactorsMatchTheDecibelTable)
{
    // Reference: gain 10^(level/2000) as 16.16 fixed point, rounded, with the
    // smallest factors taken as silence.
    for (int32_t level : {0, -1, -100, -600, -2000, -6000, -9280, -9281, -10000})
    {
        // At -600, 10^(-0.3) × 65536 + 0.5 gives 32846, so 1234 becomes (1234 × 32846) >> 16 =
        // 618. At -9280 the factor is 2 (1.501 + 0.5). At -9281 it is 1 (1.4996 + 0.5) and so
        // counts as silence, which is why both levels are listed.
        int64_t k = static_cast<int64_t>(std::pow(10.0, level / 2000.0) * 65536.0 + 0.5);
        if (k < 2)
            k = 0;
        const WAVEFORMATEX f = Stereo16();
        for (int16_t s : {int16_t(32767), int16_t(-32768), int16_t(1234), int16_t(-1)})
        {
            int16_t v = s;
            // Applied in place to a single 16-bit sample.
            SoundPath::ApplyVolume(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v), 2, 0, &f,
                                   level);
            EXPECT_EQ(static_cast<int16_t>((int64_t(s) * k) >> 16), v) << level << " " << s;
        }
    }
    // A level of 0 is full scale, since 65536 is 1.0 in 16.16 fixed point; -9281 is the first
    // level whose factor is zero.
    EXPECT_EQ(0, SoundPath::VolumeFactor(-9281, 16));
    EXPECT_EQ(65536, SoundPath::VolumeFactor(0, 16));
}

TEST(SampleOpsTest, PanSilencesOneSideAndLeavesTheOther)
{
    const WAVEFORMATEX f = Stereo16();
    struct Case
    {
        int32_t pan;
        int16_t left, right;
    } cases[] = {{10000, 0, 1000}, {-10000, 1000, 0}, {0, 1000, 1000}};
    for (const Case& c : cases)
    {
        std::vector<int16_t> block = {1000, 1000, 1000, 1000};
        // The block is two stereo frames in 8 bytes. A positive pan silences the left channel and
        // a negative one the right.
        SoundPath::ApplyPan(reinterpret_cast<uint8_t*>(block.data()), 8, &f, c.pan);
        EXPECT_EQ((std::vector<int16_t>{c.left, c.right, c.left, c.right}), block) << c.pan;
    }
}

// The mixer takes a whole block of a playing buffer at once, from its play
// cursor on, and says how far that reaches: the largest block reserved or
// mixed, in the primary format's time; nothing before it has a format.
TEST(MixerTest, TheReadAheadIsTheLargestBlockInTheFormatsTime)
{
    auto* device = new CTestDevice();
    IDirectSoundReadAhead* output = nullptr;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IDirectSoundReadAhead, reinterpret_cast<void**>(&output)));
    uint32_t readAhead = 1;
    // The 1024-byte reservation is remembered but counts only once a format exists: the read-ahead
    // is 0 here and 5334 after SetFormat.
    device->ReserveMix(1024);
    EXPECT_EQ(S_OK, output->GetReadAhead(&readAhead));
    EXPECT_EQ(0u, readAhead);
    WAVEFORMATEX f = Stereo16();
    DSBUFFERDESC primary = PrimaryDesc();
    IDirectSoundBuffer* p = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&primary, &p, nullptr));
    ASSERT_EQ(S_OK, p->SetFormat(&f));
    // 1024 bytes of 48 kHz stereo: 5333.3 microseconds, rounded up.
    EXPECT_EQ(S_OK, output->GetReadAhead(&readAhead));
    EXPECT_EQ(5334u, readAhead);
    std::vector<uint8_t> out(19200);
    // 19200 bytes at 4 bytes a frame are 4800 frames, or 100 ms at 48000. The smaller 512-byte
    // reservation after it does not lower the read-ahead, which stays at 100000 microseconds.
    device->MixBuffers(out.data(), 19200);
    device->ReserveMix(512);
    EXPECT_EQ(S_OK, output->GetReadAhead(&readAhead));
    EXPECT_EQ(100000u, readAhead);
    EXPECT_EQ(E_POINTER, output->GetReadAhead(nullptr));
    output->Release();
    p->Release();
    static_cast<IDirectSound*>(device)->Release();
}

TEST(MixerTest, PlayingBuffersAreSummedWithSaturation)
{
    auto* device = new CTestDevice();
    WAVEFORMATEX f = Stereo16();
    DSBUFFERDESC primary = PrimaryDesc();
    IDirectSoundBuffer* p = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&primary, &p, nullptr));
    ASSERT_EQ(S_OK, p->SetFormat(&f));
    // Two buffers at 30000 (saturating at each step), one at -5, one stopped.
    struct
    {
        int16_t value;
        bool play;
    } inputs[] = {{30000, true}, {30000, true}, {-5, true}, {100, false}};
    std::vector<IDirectSoundBuffer*> buffers;
    for (const auto& in : inputs)
    {
        DSBUFFERDESC d = SecondaryDesc(&f, 64);
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(S_OK, device->CreateSoundBuffer(&d, &b, nullptr));
        std::vector<int16_t> samples(32, in.value);
        void *a1, *a2;
        uint32_t l1, l2;
        ASSERT_EQ(S_OK, b->Lock(0, 64, &a1, &l1, &a2, &l2, 0));
        std::memcpy(a1, samples.data(), 64);
        b->Unlock(a1, l1, a2, l2);
        if (in.play)
            b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    device->ReserveMix(32);
    std::vector<uint8_t> out(32, 0xCD);
    EXPECT_EQ(32u, device->MixBuffers(out.data(), 32));
    // 30000 + 30000 clamps to 32767 before -5 is added, giving 32762. Summing everything first
    // would give 59995, which would clamp to 32767 instead.
    for (int16_t s : Samples(out))
        EXPECT_EQ(32767 - 5, s);
    // -30000 twice goes to the bottom.
    for (auto* b : buffers)
        b->Stop();
    for (int i = 0; i < 2; ++i)
    {
        std::vector<int16_t> low(32, -30000);
        void *a1, *a2;
        uint32_t l1, l2;
        buffers[i]->Lock(0, 64, &a1, &l1, &a2, &l2, 0);
        std::memcpy(a1, low.data(), 64);
        buffers[i]->Unlock(a1, l1, a2, l2);
        buffers[i]->Play(0, 0, DSBPLAY_LOOPING);
    }
    // Only the first two buffers play now; the -5 buffer stays stopped.
    device->MixBuffers(out.data(), 32);
    for (int16_t s : Samples(out))
        EXPECT_EQ(-32768, s);
    // Nothing playing: silence. A one-shot buffer ending mid-block leaves
    // silence behind its last byte.
    for (auto* b : buffers)
        b->Stop();
    std::fill(out.begin(), out.end(), 0xCD);
    device->MixBuffers(out.data(), 32);
    EXPECT_EQ(std::vector<uint8_t>(32, 0), out);
    // Starting at 48 of 64 bytes, the one-shot buffer has 16 bytes (8 samples of -5) before its
    // end; the remaining 8 samples are silence.
    buffers[2]->SetCurrentPosition(48);
    buffers[2]->Play(0, 0, 0);
    device->MixBuffers(out.data(), 32);
    EXPECT_EQ((std::vector<int16_t>{-5, -5, -5, -5, -5, -5, -5, -5, 0, 0, 0, 0, 0, 0, 0, 0}), Samples(out));
    // The primary volume and pan act on the sum.
    buffers[2]->Play(0, 0, DSBPLAY_LOOPING);
    // Full pan to the right on the primary silences the left samples of the sum.
    p->SetPan(10000);
    device->MixBuffers(out.data(), 32);
    EXPECT_EQ(0, Samples(out)[0]);
    EXPECT_EQ(-5, Samples(out)[1]);
    for (auto* b : buffers)
        b->Release();
    p->Release();
    static_cast<IDirectSound*>(device)->Release();
}
