// The system device beneath the pass-through, on the virtual clock: buffers
// played at another rate (resampled against a reference computed here) and
// position notifications; and the pass-through's own wrapping.
#include "media/soundpath/direct_sound_dsound.h"
#include "media/soundpath/exports.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "platform/sound/sound_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace dsound;
using namespace soundtest;
namespace snd = tessaly::sound;

namespace
{

// Notifications are checked by counting: each Set call adds one.
struct CountingEvent : INotifyEvent
{
    void Set() override { ++count; }
    int count = 0;
};

class SystemDeviceTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // The system device on the virtual backend. Its output advances only when a test calls
        // VirtualSoundClock::Advance, and what it plays can be read from VirtualOutputCapture.
        m_device = SoundPath::CreateSystemDirectSound(snd::Backend::Virtual);
        ASSERT_NE(nullptr, m_device);
        DSBUFFERDESC p = PrimaryDesc();
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&p, &m_primary, nullptr));
        m_format = Stereo16();
        // The output starts with the format: 256-frame periods.
        ASSERT_EQ(S_OK, m_primary->SetFormat(&m_format));
    }
    void TearDown() override
    {
        // m_buffer is set only by tests that call Create.
        if (m_buffer)
            m_buffer->Release();
        m_primary->Release();
        m_device->Release();
        SoundFixture::TearDown();
    }
    void Create(const std::vector<int16_t>& samples, uint32_t flags)
    {
        // Two bytes per 16-bit sample; the buffer is exactly as long as the samples.
        DSBUFFERDESC d = SecondaryDesc(&m_format, uint32_t(samples.size() * 2), flags);
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&d, &m_buffer, nullptr));
        // The fill returns the number of bytes written, which must be the whole buffer.
        ASSERT_EQ(int32_t(samples.size() * 2),
                  DirectSoundFillBuffer(m_buffer, 0, uint32_t(samples.size() * 2), samples.data()));
    }

    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
    WAVEFORMATEX m_format{};
};

} // namespace

TEST_F(SystemDeviceTest, ABufferAtAnotherRateIsResampledLinearly)
{
    // A stereo signal that is no straight line: a slow sine on the left, a
    // faster one on the right.
    constexpr size_t kFrames = 3000;
    // Interleaved frames: left at even indexes, right at odd ones.
    std::vector<int16_t> source(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i)
    {
        source[2 * i] = static_cast<int16_t>(std::lround(20000 * std::sin(double(i) * 0.013)));
        source[2 * i + 1] = static_cast<int16_t>(std::lround(15000 * std::sin(double(i) * 0.21)));
    }
    Create(source, DSBCAPS_CTRLFREQUENCY);
    for (uint32_t rate : {44100u, 24000u, 96000u, 31337u})
    {
        SCOPED_TRACE(rate);
        // The buffer is stopped before each rate is set and played again from offset 0. The
        // reference below maps output frame 0 to source frame 0.
        m_buffer->Stop();
        ASSERT_EQ(S_OK, m_buffer->SetFrequency(rate));
        uint32_t got = 0;
        EXPECT_EQ(S_OK, m_buffer->GetFrequency(&got));
        EXPECT_EQ(rate, got);
        // The capture's length before playing, so only this rate's output is compared.
        const size_t before = snd::VirtualOutputCapture().size();
        m_buffer->Play(0, 0, DSBPLAY_LOOPING);
        // Eight 256-frame periods give 2048 stereo frames, which is 4096 samples.
        snd::VirtualSoundClock::Advance(8);
        const std::vector<uint8_t> all = snd::VirtualOutputCapture();
        const std::vector<int16_t> out = Samples(std::vector<uint8_t>(all.begin() + long(before), all.end()));
        ASSERT_EQ(2u * 256 * 8, out.size());
        size_t worst = 0;
        for (size_t j = 0; j < out.size() / 2; ++j)
        {
            // Output frame j lies at source position j * rate / 48000. For example, at 24000 Hz, j
            // = 3 gives 1.5: halfway between frames 1 and 2. The modulo follows the looping
            // buffer; at 96000 Hz, 2048 output frames reach source frame 4096, past the 3000
            // frames.
            const double at = double(j) * rate / 48000.0;
            const size_t i0 = size_t(at) % kFrames;
            const size_t i1 = (i0 + 1) % kFrames;
            const double t = at - std::floor(at);
            for (size_t c = 0; c < 2; ++c)
            {
                const double expected = source[2 * i0 + c] + (source[2 * i1 + c] - source[2 * i0 + c]) * t;
                // The error is rounded to whole steps; at most one step is allowed, for the
                // rounding of each side.
                worst = std::max(worst, size_t(std::fabs(out[2 * j + c] - expected) + 0.5));
            }
        }
        EXPECT_LE(worst, 1u);
    }
    // A rate of 99 is refused. DSBFREQUENCY_ORIGINAL puts the buffer back at its format's rate.
    EXPECT_EQ(E_INVALIDARG, m_buffer->SetFrequency(99));
    EXPECT_EQ(S_OK, m_buffer->SetFrequency(DSBFREQUENCY_ORIGINAL));
}

TEST_F(SystemDeviceTest, NotificationsFireAsTheCursorPassesAndAtTheStop)
{
    // 1000 stereo frames are 4000 bytes. The positions are byte offsets: 2000 is frame 500, and
    // 3999 is the last byte, in frame 999.
    std::vector<int16_t> samples(2 * 1000, 100);
    Create(samples, DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(S_OK, m_buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
    CountingEvent start, middle, last, stop;
    const DSBPOSITIONNOTIFY positions[] = {
        {0, &start}, {2000, &middle}, {3999, &last}, {DSBPN_OFFSETSTOP, &stop}};
    const DSBPOSITIONNOTIFY outside[] = {{4000, &start}};
    // Offset 4000 is one past the end, so it is refused.
    EXPECT_EQ(E_INVALIDARG, notify->SetNotificationPositions(1, outside));
    ASSERT_EQ(S_OK, notify->SetNotificationPositions(4, positions));
    m_buffer->Play(0, 0, 0);
    // The positions cannot be changed while the buffer plays.
    EXPECT_EQ(DSERR_INVALIDCALL, notify->SetNotificationPositions(0, nullptr));
    // 1000 frames at 256 a period: the middle passes in the second period,
    // the end and the stop in the fourth.
    snd::VirtualSoundClock::Advance(1);
    // The first period covers frames 0 to 255, so only the start position has been passed.
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0}),
              (std::vector<int>{start.count, middle.count, last.count, stop.count}));
    snd::VirtualSoundClock::Advance(1);
    EXPECT_EQ(1, middle.count);
    // The fourth period covers frames 768 to 1023, which holds frame 999. The one-shot play ends
    // there, so the last position and the stop both fire, each once.
    snd::VirtualSoundClock::Advance(2);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}),
              (std::vector<int>{start.count, middle.count, last.count, stop.count}));
    notify->Release();
}

TEST_F(SystemDeviceTest, EmulatedBuffersRefuseTheSystemControls)
{
    // The emulations keep their buffers at the primary's rate.
    IDirectSound* emulation = nullptr;
    // The exclusive emulation refuses the frequency and notification controls that the system
    // device grants.
    ASSERT_EQ(S_OK, DirectSoundCreateExclusive(nullptr, &emulation, nullptr));
    DSBUFFERDESC p = PrimaryDesc();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(S_OK, emulation->CreateSoundBuffer(&p, &primary, nullptr));
    // The result is not checked: the test is about the secondary buffers.
    primary->SetFormat(&m_format);
    for (uint32_t flag : {DSBCAPS_CTRLFREQUENCY, DSBCAPS_CTRLPOSITIONNOTIFY})
    {
        DSBUFFERDESC d = SecondaryDesc(&m_format, 400, flag);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(E_INVALIDARG, emulation->CreateSoundBuffer(&d, &b, nullptr));
    }
    DSBUFFERDESC d = SecondaryDesc(&m_format, 400);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(S_OK, emulation->CreateSoundBuffer(&d, &b, nullptr));
    EXPECT_EQ(E_NOTIMPL, b->SetFrequency(44100));
    void* notify = nullptr;
    EXPECT_EQ(E_NOINTERFACE, b->QueryInterface(IID_IDirectSoundNotify, &notify));
    b->Release();
    primary->Release();
    emulation->Release();
}

TEST_F(SystemDeviceTest, TheDeviceEnumerationBeginsWithThePrimaryDeviceAndStopsWhenAsked)
{
    struct Seen
    {
        int calls = 0;
        bool firstWasPrimary = false;
    } seen;
    EXPECT_EQ(S_OK, EnumerateDSoundDevices(
                        [](const GUID* id, const char16_t* description, const char16_t*, void* context)
                        {
                            auto* s = static_cast<Seen*>(context);
                            // The context carries the Seen record. Returning false stops the
                            // enumeration after the first device, so calls stays at 1.
                            if (s->calls++ == 0)
                                s->firstWasPrimary =
                                    !id && std::u16string(description) == u"Primary Sound Driver";
                            return false;
                        },
                        &seen));
    EXPECT_EQ(1, seen.calls);
    EXPECT_TRUE(seen.firstWasPrimary);
    EXPECT_EQ(E_INVALIDARG, EnumerateDSoundDevices(nullptr, nullptr));
}

TEST_F(SystemDeviceTest, ThePassThroughHandsOnWhatTheSystemDeviceSays)
{
    // The pass-through's backend is a global setting; it is set back to PortAudioDefault at the
    // end of the test.
    SoundPath::SetPassThroughBackend(snd::Backend::Virtual);
    IDirectSound* device = nullptr;
    ASSERT_EQ(S_OK, DirectSoundCreateDSound(nullptr, &device, nullptr));
    void* other = nullptr;
    // The device does not answer for the buffer interface.
    EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(IID_IDirectSoundBuffer, &other));
    DSBUFFERDESC p = PrimaryDesc();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&p, &primary, nullptr));
    IDirectSoundBuffer* second = nullptr;
    // Only one primary buffer per device: a second is refused with E_FAIL, and a null out pointer
    // with E_POINTER.
    EXPECT_EQ(E_FAIL, device->CreateSoundBuffer(&p, &second, nullptr));
    EXPECT_EQ(E_POINTER, device->CreateSoundBuffer(&p, nullptr, nullptr));
    ASSERT_EQ(S_OK, primary->SetFormat(&m_format));
    DSBUFFERDESC d = SecondaryDesc(&m_format, 1024);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&d, &b, nullptr));
    // 512 samples are 256 stereo frames, exactly one period, and 1024 bytes.
    std::vector<int16_t> samples(512, 321);
    EXPECT_EQ(1024, DirectSoundFillBuffer(b, 0, 1024, samples.data()));
    b->Play(0, 0, DSBPLAY_LOOPING);
    snd::VirtualSoundClock::Advance(1);
    // The whole capture is compared, so after one period it must hold exactly this buffer's period
    // and nothing else.
    EXPECT_EQ(std::vector<int16_t>(512, 321), Samples(snd::VirtualOutputCapture()));
    b->Release();
    primary->Release();
    device->Release();
    SoundPath::SetPassThroughBackend(snd::Backend::PortAudioDefault);
}

// A buffer of the system device keeps its own PCM format, whatever the
// primary's: 8-bit unsigned, 16, 24 and 32-bit samples, mono or with more
// channels than the output, at another rate, each converted into the
// primary's 16-bit stereo at 48 kHz as it is mixed.
TEST_F(SystemDeviceTest, ASystemBufferKeepsItsOwnFormatAndIsConvertedAsItIsMixed)
{
    SoundPath::SetPassThroughBackend(snd::Backend::Virtual);
    IDirectSound* device = nullptr;
    ASSERT_EQ(S_OK, DirectSoundCreateDSound(nullptr, &device, nullptr));
    DSBUFFERDESC p = PrimaryDesc();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&p, &primary, nullptr));
    ASSERT_EQ(S_OK, primary->SetFormat(&m_format));
    struct Case
    {
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
        // One frame of the sound: its channels' samples, little-endian.
        std::vector<uint8_t> frame;
        int16_t left;
        int16_t right;
    };
    // Each case gives the frame and the output it should give. 8-bit unsigned 0xA0 is 0x20 above
    // the midpoint, and 0x2000 once scaled. Mono goes to both sides. 24-bit 00 34 12 and 00 CC ED
    // keep their top 16 bits, 0x1234 and 0xEDCC (-0x1234). Of the four 32-bit channels, the output
    // expects the first two, whose top halves are 0x0101 and 0x0202.
    const Case cases[] = {
        {1, 8, 24000, {0x80 + 0x20}, 0x2000, 0x2000},
        {1, 16, 48000, {0x34, 0x12}, 0x1234, 0x1234},
        {2, 24, 96000, {0x00, 0x34, 0x12, 0x00, 0xCC, 0xED}, 0x1234, -0x1234},
        {4, 32, 12000, {0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0, 4, 4}, 0x0101, 0x0202},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + "x" + std::to_string(c.bits) + " at " +
                     std::to_string(c.rate));
        // Bytes per second is the rate times the frame size.
        WAVEFORMATEX format{WAVE_FORMAT_PCM,
                            c.channels,
                            c.rate,
                            c.rate * uint32_t(c.frame.size()),
                            static_cast<uint16_t>(c.frame.size()),
                            c.bits,
                            0};
        // As long in time as one 256-frame period of the output.
        const uint32_t frames = 256 * c.rate / 48000;
        DSBUFFERDESC d = SecondaryDesc(&format, frames * format.nBlockAlign);
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(S_OK, device->CreateSoundBuffer(&d, &b, nullptr));
        WAVEFORMATEX kept{};
        ASSERT_EQ(S_OK, b->GetFormat(&kept, sizeof kept, nullptr));
        // GetFormat must give back the buffer's own format byte for byte, not the primary's.
        EXPECT_EQ(0, std::memcmp(&kept, &format, sizeof kept));
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < frames; ++i)
            bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
        EXPECT_EQ(int32_t(bytes.size()), DirectSoundFillBuffer(b, 0, uint32_t(bytes.size()), bytes.data()));
        const size_t before = snd::VirtualOutputCapture().size();
        b->Play(0, 0, 0);
        // Two periods give 512 stereo frames, which is 1024 samples.
        snd::VirtualSoundClock::Advance(2);
        const std::vector<uint8_t> all = snd::VirtualOutputCapture();
        const std::vector<int16_t> heard =
            Samples(std::vector<uint8_t>(all.begin() + static_cast<long>(before), all.end()));
        ASSERT_EQ(heard.size(), 2u * 512);
        // The first period is the sound, converted; the second is silence,
        // the one-shot buffer having ended.
        for (size_t i = 0; i < 512; i += 2)
        {
            ASSERT_EQ(heard[i], c.left) << i;
            ASSERT_EQ(heard[i + 1], c.right) << i;
        }
        EXPECT_EQ(std::vector<int16_t>(heard.begin() + 512, heard.end()), std::vector<int16_t>(512, 0));
        // status starts at 1, so a GetStatus that writes nothing fails the check. 0 means the
        // one-shot buffer has stopped on its own.
        uint32_t status = 1;
        b->GetStatus(&status);
        EXPECT_EQ(status, 0u);
        b->Release();
    }
    primary->Release();
    device->Release();
    SoundPath::SetPassThroughBackend(snd::Backend::PortAudioDefault);
}
