// The emulation objects as callers see them through the exports: identity,
// the primary buffer's rules, secondary buffers, the fill function.
#include "media/soundpath/exports.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"

#include <gtest/gtest.h>

using namespace dsound;
using namespace soundtest;

namespace
{

using Creator = HRESULT (*)(void*, IDirectSound**, void*);

// Runs each test against both emulations. SetUp creates the device with the test's creator, and
// CreatePrimary makes the primary only where a test needs it.
class DeviceTest : public SoundFixture, public ::testing::WithParamInterface<Creator>
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(S_OK, GetParam()(nullptr, &m_device, nullptr));
    }
    void TearDown() override
    {
        if (m_primary)
            m_primary->Release();
        if (m_device)
            m_device->Release();
        SoundFixture::TearDown();
    }
    void CreatePrimary()
    {
        DSBUFFERDESC desc = PrimaryDesc();
        ASSERT_EQ(S_OK, m_device->CreateSoundBuffer(&desc, &m_primary, nullptr));
    }

    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
};

// These wrappers give each export an address of type Creator to serve as the test parameter.
HRESULT CreateAsio(void* a, IDirectSound** out, void* b)
{
    return DirectSoundCreateAsio(a, out, b);
}

HRESULT CreateExclusive(void* a, IDirectSound** out, void* b)
{
    return DirectSoundCreateExclusive(a, out, b);
}

} // namespace

TEST_P(DeviceTest, AnswersItsInterfacesAndNoOthers)
{
    void* out = nullptr;
    EXPECT_EQ(E_POINTER, m_device->QueryInterface(IID_IDirectSound, nullptr));
    const IID other = {1, 2, 3, {4}};
    // An unknown interface is refused, and the output pointer is set to null.
    EXPECT_EQ(E_NOINTERFACE, m_device->QueryInterface(other, &out));
    EXPECT_EQ(nullptr, out);
    for (const IID& iid :
         {IID_IDirectSound, IID_IDirectSoundBuffer, SoundPath::IID_IRuntimeDirectSound, IID_IUnknown})
    {
        // Each successful query adds a reference, which is released at once.
        ASSERT_EQ(S_OK, m_device->QueryInterface(iid, &out));
        static_cast<IUnknown*>(out)->Release();
    }
    SoundPath::IRuntimeDirectSound* runtime = nullptr;
    ASSERT_EQ(S_OK, m_device->QueryInterface(SoundPath::IID_IRuntimeDirectSound,
                                             reinterpret_cast<void**>(&runtime)));
    EXPECT_EQ(VariantTrue, runtime->GetEmulated());
    EXPECT_EQ(0, runtime->GetLastErrorCode());
    runtime->SetConfigurationFolder(u"/some/folder");
    // The caller frees the returned string with FreeBstr.
    BSTR folder = runtime->GetConfigurationFolder();
    EXPECT_EQ(std::u16string(u"/some/folder"), std::u16string(folder));
    FreeBstr(folder);
    runtime->Release();
    // The creator refuses a null output pointer.
    EXPECT_EQ(E_POINTER, GetParam()(nullptr, nullptr, nullptr));
}

TEST_P(DeviceTest, OnePrimaryWhoseFormatSecondaryBuffersMustShare)
{
    WAVEFORMATEX f = Stereo16();
    DSBUFFERDESC secondary = SecondaryDesc(&f, 4800);
    IDirectSoundBuffer* b = nullptr;
    // A secondary buffer created before any primary is refused.
    EXPECT_EQ(E_FAIL, m_device->CreateSoundBuffer(&secondary, &b, nullptr));
    DSBUFFERDESC wrong = PrimaryDesc();
    wrong.dwFlags |= DSBCAPS_STATIC;
    // A primary with DSBCAPS_STATIC is refused as an invalid argument.
    EXPECT_EQ(E_INVALIDARG, m_device->CreateSoundBuffer(&wrong, &b, nullptr));
    CreatePrimary();
    DSBUFFERDESC again = PrimaryDesc();
    // A device allows only one primary.
    EXPECT_EQ(E_FAIL, m_device->CreateSoundBuffer(&again, &b, nullptr));
    // No primary format yet.
    EXPECT_EQ(E_FAIL, m_device->CreateSoundBuffer(&secondary, &b, nullptr));
}

TEST_P(DeviceTest, ThePrimaryRefusesFormatsAndLevelsOutsideItsRange)
{
    CreatePrimary();
    uint32_t written = 0;
    // GetFormat before any SetFormat returns E_UNEXPECTED, and the refused formats below do not
    // change that.
    EXPECT_EQ(E_UNEXPECTED, m_primary->GetFormat(nullptr, 0, &written));
    WAVEFORMATEX eight = Stereo16();
    eight.wBitsPerSample = 8;
    WAVEFORMATEX slow = Stereo16(22050);
    WAVEFORMATEX extra = Stereo16();
    extra.cbSize = 2;
    for (WAVEFORMATEX* f : {&eight, &slow, &extra})
        EXPECT_EQ(E_INVALIDARG, m_primary->SetFormat(f));
    EXPECT_EQ(E_POINTER, m_primary->SetFormat(nullptr));
    EXPECT_EQ(E_UNEXPECTED, m_primary->GetFormat(nullptr, 0, &written));
    EXPECT_EQ(E_INVALIDARG, m_primary->SetVolume(1));
    EXPECT_EQ(S_OK, m_primary->SetVolume(-10000));
    EXPECT_EQ(E_INVALIDARG, m_primary->SetPan(10001));
    EXPECT_EQ(S_OK, m_primary->SetPan(-10000));
    // Only the exclusive cooperative level is accepted.
    EXPECT_EQ(E_INVALIDARG, m_device->SetCooperativeLevel(this, DSSCL_PRIORITY));
    EXPECT_EQ(S_OK, m_device->SetCooperativeLevel(this, DSSCL_EXCLUSIVE));
    for (HRESULT hr :
         {m_primary->Lock(0, 0, nullptr, nullptr, nullptr, nullptr, 0), m_primary->SetFrequency(1),
          m_device->Compact(), m_device->DuplicateSoundBuffer(nullptr, nullptr)})
        EXPECT_EQ(E_NOTIMPL, hr);
    DSBCAPS caps;
    // Filled with 0xAB, so the checked fields must have been written by GetCaps.
    std::memset(&caps, 0xAB, sizeof caps);
    EXPECT_EQ(S_OK, m_primary->GetCaps(&caps));
    EXPECT_EQ(sizeof(DSBUFFERDESC1), caps.dwSize);
    EXPECT_EQ(0xC1u, caps.dwFlags);
}

// Named by the emulation, so a case keeps its name from one run to the next.
INSTANTIATE_TEST_SUITE_P(Emulations, DeviceTest, ::testing::Values(&CreateAsio, &CreateExclusive),
                         [](const auto& info)
                         { return std::string(info.param == &CreateAsio ? "Asio" : "Exclusive"); });

// The exclusive emulation stores the format without opening anything, so
// the secondary-buffer rules that need a format are checked on it.
class ExclusiveDeviceTest : public SoundFixture
{
};

TEST_F(ExclusiveDeviceTest, SecondaryBuffersMatchThePrimaryFormatByteForByte)
{
    IDirectSound* device = nullptr;
    ASSERT_EQ(S_OK, DirectSoundCreateExclusive(nullptr, &device, nullptr));
    DSBUFFERDESC p = PrimaryDesc();
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&p, &primary, nullptr));
    WAVEFORMATEX f = Stereo16();
    ASSERT_EQ(S_OK, primary->SetFormat(&f));
    uint32_t written = 0;
    EXPECT_EQ(S_OK, primary->GetFormat(nullptr, 0, &written));
    // 18 bytes is the size of a WAVEFORMATEX with no extra bytes; a 17-byte destination is
    // refused.
    EXPECT_EQ(18u, written);
    WAVEFORMATEX back{};
    EXPECT_EQ(E_FAIL, primary->GetFormat(&back, 17, &written));
    WAVEFORMATEX rate = Stereo16(44100);
    WAVEFORMATEX mono = Stereo16(48000, 1);
    WAVEFORMATEX align = f;
    align.nBlockAlign = 8;
    // A different rate, channel count or block alignment each makes the secondary fail.
    for (WAVEFORMATEX* other : {&rate, &mono, &align})
    {
        DSBUFFERDESC d = SecondaryDesc(other, 4800);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(E_FAIL, device->CreateSoundBuffer(&d, &b, nullptr));
    }
    DSBUFFERDESC flags = SecondaryDesc(&f, 4800, DSBCAPS_CTRLFREQUENCY);
    IDirectSoundBuffer* b = nullptr;
    // A secondary asking for DSBCAPS_CTRLFREQUENCY is refused as an invalid argument.
    EXPECT_EQ(E_INVALIDARG, device->CreateSoundBuffer(&flags, &b, nullptr));
    DSBUFFERDESC empty = SecondaryDesc(&f, 0);
    // A zero-size secondary is refused.
    EXPECT_EQ(E_FAIL, device->CreateSoundBuffer(&empty, &b, nullptr));
    DSBUFFERDESC good = SecondaryDesc(&f, 4800, DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_EQ(S_OK, device->CreateSoundBuffer(&good, &b, nullptr));

    // The fill function: at an offset, at the write cursor, the whole buffer.
    std::vector<uint8_t> source(4800);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 7);
    // Negative results mark the failures: -1 for a null buffer, -4 for a null source, -2 for more
    // bytes than the buffer holds. A count of 0xFFFFFFFF bytes means the whole buffer, 4800.
    EXPECT_EQ(-1, DirectSoundFillBuffer(nullptr, 0, 10, source.data()));
    EXPECT_EQ(-4, DirectSoundFillBuffer(b, 0, 10, nullptr));
    EXPECT_EQ(-2, DirectSoundFillBuffer(b, 0, 4801, source.data()));
    EXPECT_EQ(4800, DirectSoundFillBuffer(b, 0, 0xFFFFFFFFu, source.data()));
    b->SetCurrentPosition(4000);
    // Offset 0xFFFFFFFF writes at the write cursor, here 4000. Source bytes 0..799 fill
    // 4000..4799, and 800..999 wrap to 0..199; byte 1000 keeps source[1000] from the whole-buffer
    // fill.
    EXPECT_EQ(1000, DirectSoundFillBuffer(b, 0xFFFFFFFFu, 1000, source.data()));
    void *a1, *a2;
    uint32_t l1, l2;
    ASSERT_EQ(S_OK, b->Lock(0, 4800, &a1, &l1, &a2, &l2, 0));
    const auto* bytes = static_cast<const uint8_t*>(a1);
    EXPECT_EQ(source[0], bytes[4000]);
    EXPECT_EQ(source[799], bytes[4799]);
    EXPECT_EQ(source[800], bytes[0]);
    EXPECT_EQ(source[1000], bytes[1000]);
    b->Unlock(a1, l1, a2, l2);
    b->Release();
    primary->Release();
    device->Release();
}
