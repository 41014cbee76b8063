// Cached sounds on a device of SoundPath's callback-driver output writing a
// WAV file on the virtual clock: one entry per file and device, shared and
// released with its holders, the length limit, a closed device, the
// loading errors, and what a played entry puts out, sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/rte_ptr.h"
#include "platform/sound/sound_output.h"
#include "sound/cached_sound.h"
#include "sound/sound_device.h"
#include "sound/tests/support/sound_test_support.h"

namespace fs = std::filesystem;
namespace snd = tessaly::sound;

namespace
{

class CachedSoundTest : public tonetest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        m_out = m_root / "out.wav";
        UseWavDriver(m_out);
        m_device.Attach(new CSoundDevice());
        m_device->SetName("Speakers");
        m_device->SetApi("ASIO");
        ASSERT_EQ(0u, m_device->Open());
    }
    void TearDown() override
    {
        if (m_device)
            m_device->Close();
        m_device = nullptr;
        SoundTest::TearDown();
    }
    std::string Wave(const std::string& name, size_t frames)
    {
        tonetest::WriteWave(m_root / name, tonetest::Counting(frames * 2));
        return (m_root / name).string();
    }
    static size_t Entries()
    {
        size_t n = 0;
        for (CCachedSound* entry = CCachedSound::GetFirst(); entry; entry = entry->GetNext())
            ++n;
        return n;
    }
    static uint32_t Raised(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CRteException& e)
        {
            EXPECT_FALSE(e.IsFatal());
            return e.ErrNum();
        }
        return 0;
    }

    fs::path m_out;
    CRtePtr<CSoundDevice> m_device;
};

} // namespace

TEST_F(CachedSoundTest, OneEntryPerFileAndDeviceSharedByItsHolders)
{
    const std::string file = Wave("click.wav", 4800);
    CRef<CCachedSound> a, b, c;
    CCachedSound::Load(a, "Speakers", file);
    ASSERT_TRUE(a);
    CCachedSound* entry = a.Get();
    CCachedSound::Load(a, "Speakers", file); // the same holder: nothing changes
    EXPECT_EQ(entry, a.Get());
    CCachedSound::Load(b, "SPEAKERS", file);
    EXPECT_EQ(entry, b.Get());
    CCachedSound::Load(c, nullptr, file); // no device name: any device's entry
    EXPECT_EQ(entry, c.Get());
    EXPECT_EQ(1u, Entries());
    EXPECT_TRUE(entry->Is(nullptr, file));
    EXPECT_FALSE(entry->Is("Other", file));
    EXPECT_FALSE(entry->Is(nullptr, file + "x"));

    // An empty file name empties a holder; the last one lets the entry go.
    CCachedSound::Load(a, "Speakers", "");
    CCachedSound::Load(b, "Speakers", "");
    EXPECT_FALSE(a);
    EXPECT_EQ(1u, Entries());
    c = nullptr;
    EXPECT_EQ(0u, Entries());
    EXPECT_FALSE(CCachedSound::Find(nullptr, file));
}

TEST_F(CachedSoundTest, AShortSoundFillsItsBufferExactlyAndALongOneIsRefused)
{
    CRef<CCachedSound> held;
    CCachedSound::Load(held, nullptr, Wave("three.wav", 48000 * 3));
    ASSERT_TRUE(held);
    EXPECT_EQ(48000u * 4 * 3, held->GetBytes());
    EXPECT_EQ(48000u, held->GetFormat().nSamplesPerSec);

    CRef<CCachedSound> kept = held;
    const std::string longFile = Wave("five.wav", 48000 * 5);
    try
    {
        CCachedSound::Load(held, nullptr, longFile);
        ADD_FAILURE() << "a five-second sound was cached";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(static_cast<uint32_t>(-999), e.ErrNum());
        EXPECT_EQ("Sound file is too large for buffer\nSound: '" + longFile + "'\nMax Duration 4000ms",
                  std::string(e.ErrMsg()));
    }
    // The holder keeps what it held, and nothing is cached for the long one.
    EXPECT_EQ(kept.Get(), held.Get());
    EXPECT_EQ(1u, Entries());
}

TEST_F(CachedSoundTest, LoadingErrors)
{
    CRef<CCachedSound> held;
    EXPECT_EQ(18028u, Raised([&] { CCachedSound::Load(held, nullptr, (m_root / "missing.wav").string()); }));
    const std::string file = Wave("click.wav", 480);
    EXPECT_EQ(18043u, Raised([&] { CCachedSound::Load(held, "Headphones", file); }));
    EXPECT_FALSE(held);
    // A damaged file and a folder under a sound's name are refused too.
    std::ofstream(m_root / "damaged.wav") << "RIFF\x10\0\0\0WAVEfmt garbage that is no sound";
    EXPECT_NE(0u, Raised([&] { CCachedSound::Load(held, nullptr, (m_root / "damaged.wav").string()); }));
    fs::create_directories(m_root / "folder.wav");
    EXPECT_EQ(18028u, Raised([&] { CCachedSound::Load(held, nullptr, (m_root / "folder.wav").string()); }));
    EXPECT_FALSE(held);
    EXPECT_EQ(0u, Entries());
}

TEST_F(CachedSoundTest, APlayedEntryPutsOutItsSoundAndAClosedDeviceStaysSilent)
{
    const auto samples = tonetest::Counting(4800 * 2);
    tonetest::WriteWave(m_root / "click.wav", samples);
    CRef<CCachedSound> held;
    CCachedSound::Load(held, nullptr, (m_root / "click.wav").string());
    // Played twice: a sound that played to its end is ready to play again.
    for (int i = 0; i < 2; ++i)
    {
        held->Play();
        snd::VirtualSoundClock::Advance(100);
    }
    m_device->Close();
    std::vector<int16_t> heard = tonetest::ReadWaveSamples(m_out);
    heard.erase(heard.begin(), std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; }));
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    std::vector<int16_t> twice = samples;
    twice.insert(twice.end(), samples.begin(), samples.end());
    EXPECT_EQ(twice, heard);

    held = nullptr;
    CRef<CCachedSound> silent;
    CCachedSound::Load(silent, nullptr, (m_root / "click.wav").string());
    ASSERT_TRUE(silent);
    EXPECT_EQ(0u, silent->GetBytes());
    EXPECT_NO_THROW(silent->Play());
}
