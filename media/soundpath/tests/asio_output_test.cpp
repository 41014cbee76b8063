// The callback-driver emulation on drivers of the virtual clock and the WAV
// file: asio.ini's choices, the buffer switch's conversion into every
// sample type, the first periods, and asio.log.
#include "media/soundpath/asio.h"
#include "media/soundpath/exports.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "media/soundpath/tests/support/sound_fixture.h"
#include "platform/sound/sample_format.h"
#include "platform/sound/sound_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

using namespace dsound;
using namespace soundtest;
namespace snd = tessaly::sound;

namespace
{

// Class identifiers for RegisterDriver: kVirtual for drivers whose periods run on
// snd::VirtualSoundClock and land in VirtualOutputCapture, kWav for the driver that writes the mix
// into the file named by its "File" value.
const char* kVirtual = "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A11}";
const char* kWav = "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A12}";

// Tests register their drivers and write asio.ini before Open, because SetFormat and Play are
// where the driver is looked up. m_device and m_primary stay null until Open is called, which is
// why TearDown checks them.
class AsioOutputTest : public SoundFixture
{
protected:
    // A device with its primary (16-bit stereo, 48000) and the folder set.
    HRESULT Open(int32_t volume = 0)
    {
        OpenDevice(&DirectSoundCreateAsio, &m_device, &m_primary);
        m_primary->SetVolume(volume);
        m_format = Stereo16();
        // The result is SetFormat's, so a missing or unnamed driver shows up here as E_NOT_FOUND
        // rather than when the device is created.
        return m_primary->SetFormat(&m_format);
    }
    // Creates a secondary buffer in m_format holding exactly the given samples, fills it and
    // starts it looping, so the output repeats those samples for as long as it plays. Each int16_t
    // is two bytes, so {0x1234, -0x1234} makes a 4-byte buffer holding one stereo frame. The
    // caller releases the returned buffer.
    IDirectSoundBuffer* Looping(const std::vector<int16_t>& samples)
    {
        DSBUFFERDESC d = SecondaryDesc(&m_format, uint32_t(samples.size() * 2));
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(S_OK, m_device->CreateSoundBuffer(&d, &b, nullptr));
        EXPECT_EQ(int32_t(samples.size() * 2),
                  DirectSoundFillBuffer(b, 0, uint32_t(samples.size() * 2), samples.data()));
        b->Play(0, 0, DSBPLAY_LOOPING);
        return b;
    }
    // Releases the primary before the device that created it. The pointers are not cleared here,
    // so a test that calls TearDown by hand must null them itself.
    void TearDown() override
    {
        if (m_primary)
            m_primary->Release();
        if (m_device)
            m_device->Release();
        SoundFixture::TearDown();
    }
    // Binary mode keeps the log's \r\n and the WAV bytes unchanged; a missing file yields an empty
    // string.
    std::string ReadText(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    IDirectSound* m_device = nullptr;
    IDirectSoundBuffer* m_primary = nullptr;
    // Kept as a member because Looping builds every secondary in the primary's format, which the
    // device requires secondaries to match.
    WAVEFORMATEX m_format{};
};

} // namespace

TEST_F(AsioOutputTest, NoRegisteredDriverMeansNotFound)
{
    EXPECT_EQ(E_NOT_FOUND, Open());
    RegisterDriver("Other", kVirtual);
    // A registered driver that asio.ini does not name is not chosen in its place.
    WriteConfig("asio.ini", "[ASIO]\nDriverName=Missing\n");
    WAVEFORMATEX f = Stereo16();
    EXPECT_EQ(E_NOT_FOUND, m_primary->SetFormat(&f));
    EXPECT_EQ(E_NOT_FOUND, m_primary->Play(0, 0, DSBPLAY_LOOPING));
    // Preset to a nonzero value, so the check proves GetStatus wrote 0 (not playing) after the
    // failed Play.
    uint32_t status = 9;
    m_primary->GetStatus(&status);
    EXPECT_EQ(0u, status);
}

TEST_F(AsioOutputTest, EverySampleTypeGetsAllItsBytes)
{
    // The frame (0x1234, -0x1234) in each driver sample type: the 16 bits in
    // the most significant bytes, every lower byte zero; a float is the value
    // over 32768 (0x1234 / 32768 = 0.1422119140625 = 0x3E11A000).
    struct Case
    {
        const char* type;
        SoundPath::ASIOSampleType asio;
        std::vector<uint8_t> left;
    } cases[] = {
        {"int16", SoundPath::ASIOSTInt16LSB, {0x34, 0x12}},
        {"int24", SoundPath::ASIOSTInt24LSB, {0x00, 0x34, 0x12}},
        {"int32", SoundPath::ASIOSTInt32LSB, {0x00, 0x00, 0x34, 0x12}},
        {"float32", SoundPath::ASIOSTFloat32LSB, {0x00, 0xA0, 0x11, 0x3E}},
        {"int16be", SoundPath::ASIOSTInt16MSB, {0x12, 0x34}},
        {"int24be", SoundPath::ASIOSTInt24MSB, {0x12, 0x34, 0x00}},
        {"int32be", SoundPath::ASIOSTInt32MSB, {0x12, 0x34, 0x00, 0x00}},
        {"float32be", SoundPath::ASIOSTFloat32MSB, {0x3E, 0x11, 0xA0, 0x00}},
    };
    // Each case gets a fresh fixture with its own registration, asio.ini and device, because the
    // sample type belongs to the registered driver.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        TearDown();
        SetUp();
        // TearDown released these without clearing them; without this line, the next TearDown
        // would release them a second time.
        m_device = nullptr;
        m_primary = nullptr;
        RegisterDriver("Virtual", kVirtual, {{"SampleType", c.type}});
        WriteConfig("asio.ini", "[ASIO]\nBufferSize=4\n");
        ASSERT_EQ(S_OK, Open());
        IDirectSoundBuffer* b = Looping({0x1234, -0x1234});
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, DSBPLAY_LOOPING));
        snd::VirtualSoundClock::Advance(1);
        const std::vector<uint8_t> out = snd::VirtualOutputCapture();
        const size_t width = c.left.size();
        // One Advance yields one period of 4 frames × 2 channels; for int24 that is 4 × 2 × 3 = 24
        // bytes.
        ASSERT_EQ(4 * 2 * width, out.size());
        EXPECT_EQ(c.left, std::vector<uint8_t>(out.begin(), out.begin() + long(width)));
        // The case's index in the array doubles as the snd::SampleType, so the cases must stay in
        // the order of that type's values.
        const snd::SampleType type = snd::SampleType(&c - cases);
        // out + width is the right sample of frame 0. At 6 × width sits the left sample of frame
        // 3, which equals frame 0 because the one-frame buffer loops.
        EXPECT_EQ(-0x1234, snd::ReadAs16(out.data() + width, type));
        EXPECT_EQ(0x1234, snd::ReadAs16(out.data() + 6 * width, type));
        m_primary->Stop();
        b->Release();
    }
}

TEST_F(AsioOutputTest, BufferSizeComesFromTheSettingsFile)
{
    RegisterDriver("Virtual", kVirtual);
    // A positive size is used as given. An absent size or -1 gives 16 frames, -2 gives 8192 and 0
    // gives 256, the Min, Max and Preferred sizes reported in the WAV test's log.
    struct Case
    {
        const char* line;
        uint32_t frames;
    } cases[] = {{"BufferSize=100\n", 100},
                 {"", 16},
                 {"BufferSize=-1\n", 16},
                 {"BufferSize=-2\n", 8192},
                 {"BufferSize=0\n", 256}};
    for (const Case& c : cases)
    {
        WriteConfig("asio.ini", std::string("[ASIO]\n") + c.line);
        // The device is opened once; later cases rely on Play reading asio.ini again.
        if (!m_device)
        {
            ASSERT_EQ(S_OK, Open());
        }
        ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
        snd::VirtualSoundClock::Advance(1);
        // Four bytes per 16-bit stereo frame, so 100 frames capture 400 bytes.
        EXPECT_EQ(c.frames * 4, snd::VirtualOutputCapture().size()) << c.line;
        // The next Play reads the file again.
        m_primary->Stop();
    }
}

TEST_F(AsioOutputTest, OddSettingsAreRefusedOrIgnoredWithoutHarm)
{
    RegisterDriver("Virtual", kVirtual);
    // A size far past the driver's range fails with E_NOT_FOUND, while -7 and a non-number still
    // open. An overlong name still opens the one registered driver, but a path-like name does not.
    // A byte-order mark, \r\n line endings and an uppercase name are all accepted.
    struct Case
    {
        std::string text;
        HRESULT setFormat;
    } cases[] = {
        {"[ASIO]\nBufferSize=100000000\n", E_NOT_FOUND},
        {"[ASIO]\nBufferSize=-7\n", S_OK},
        {"[ASIO]\nBufferSize=abc\n", S_OK},
        {"[ASIO]\nDriverName=" + std::string(2000, 'v') + "\n", S_OK},
        {"[ASIO]\nDriverName=../../Virtual\n", E_NOT_FOUND},
        {std::string("\xEF\xBB\xBF[ASIO]\r\nDriverName=VIRTUAL\r\n"), S_OK},
    };
    for (const Case& c : cases)
    {
        WriteConfig("asio.ini", c.text);
        IDirectSound* device = nullptr;
        IDirectSoundBuffer* primary = nullptr;
        // These local pointers are released at the end of each case, so m_device stays null until
        // the Open below.
        OpenDevice(&DirectSoundCreateAsio, &device, &primary);
        WAVEFORMATEX f = Stereo16();
        EXPECT_EQ(c.setFormat, primary->SetFormat(&f)) << c.text.substr(0, 40);
        // Play opens the driver the same way and answers the same.
        EXPECT_EQ(c.setFormat, primary->Play(0, 0, 0)) << c.text.substr(0, 40);
        if (c.setFormat == S_OK)
            snd::VirtualSoundClock::Advance(1);
        primary->Release();
        device->Release();
    }
    // A primary with an absurd channel count is refused at Play rather
    // than converted from a block too small for it.
    WriteConfig("asio.ini", "[ASIO]\nBufferSize=64\n");
    ASSERT_EQ(S_OK, Open());
    WAVEFORMATEX wide = Stereo16();
    wide.nChannels = 65535;
    ASSERT_EQ(S_OK, m_primary->SetFormat(&wide));
    EXPECT_EQ(E_FAIL, m_primary->Play(0, 0, 0));
}

TEST_F(AsioOutputTest, TheDriverEnumerationStopsAtTheFirstKeyItCannotRead)
{
    struct Seen
    {
        std::vector<std::u16string> names, descriptions;
        std::vector<uint32_t> first;
    } seen;
    // Captures nothing; everything it records goes through the context pointer into seen.
    auto collect = [](const GUID* id, const char16_t* name, const char16_t* description, void* context)
    {
        auto* s = static_cast<Seen*>(context);
        s->names.emplace_back(name);
        s->descriptions.emplace_back(description);
        s->first.push_back(id->Data1);
    };
    // No key at all: the registry's "file not found", and no call.
    EXPECT_EQ(2u, EnumerateASIODrivers(collect, &seen));
    EXPECT_TRUE(seen.names.empty());
    RegisterDriver("One", kVirtual, {{"Description", "first"}});
    RegisterDriver("Two", "{2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A12}");
    RegisterDriver("Bare", "2F3B6E61-5D2C-4B8E-9E51-6A1F0C3D7A13");
    RegisterDriver("After", kVirtual);
    // Only One and Two reach the callback; neither Bare, whose identifier lacks braces, nor After
    // does.
    EXPECT_EQ(13u, EnumerateASIODrivers(collect, &seen));
    EXPECT_EQ((std::vector<std::u16string>{u"One", u"Two"}), seen.names);
    EXPECT_EQ((std::vector<std::u16string>{u"first", u""}), seen.descriptions);
    EXPECT_EQ((std::vector<uint32_t>{0x2F3B6E61u, 0x2F3B6E61u}), seen.first);
    // A bare identifier is still a driver AsioCreate opens by name.
    SoundPath::IASIO* driver = nullptr;
    // The lookup by name ignores case, so "bare" opens the driver registered as "Bare".
    ASSERT_EQ(S_OK, ::AsioCreate(u"bare", &driver));
    char name[32] = {};
    EXPECT_EQ(S_OK, driver->getDriverName(name));
    EXPECT_STREQ("Bare", name);
    driver->Release();
    // An unknown name gives E_NOINTERFACE here, where the device's SetFormat gave E_NOT_FOUND.
    EXPECT_EQ(E_NOINTERFACE, ::AsioCreate(u"Missing", &driver));
}

TEST_F(AsioOutputTest, TheWavDriverRecordsTheMixExactly)
{
    const auto wav = m_root / "out.wav";
    RegisterDriver("File", kWav, {{"File", wav.string()}});
    WriteConfig("asio.ini", "[ASIO]\nBufferSize=8\n");
    ASSERT_EQ(S_OK, Open(-600));
    std::vector<int16_t> tone(24);
    // 24 samples make 12 stereo frames, running from -12000 up to 11000 in steps of 1000.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(i * 1000 - 12000);
    IDirectSoundBuffer* b = Looping(tone);
    // The first block is mixed before anything reaches the file.
    ASSERT_EQ(S_OK, m_primary->Play(0, 0, DSBPLAY_LOOPING));
    // Three periods of 8 frames give 3 × 8 × 4 = 96 data bytes after the 44-byte header.
    snd::VirtualSoundClock::Advance(3);
    m_primary->Stop();
    const std::string file = ReadText(wav);
    ASSERT_EQ(44u + 3 * 8 * 4, file.size());
    EXPECT_EQ(std::string("RIFF"), file.substr(0, 4));
    // Reference: the looping tone through the primary volume's factor.
    const int64_t k = static_cast<int64_t>(std::pow(10.0, -600 / 2000.0) * 65536.0 + 0.5);
    for (size_t i = 0; i < 48; ++i)
    {
        int16_t s;
        std::memcpy(&s, file.data() + 44 + 2 * i, 2);
        // i % 24 because the looping tone repeats every 24 samples; the 48 samples checked cover
        // all three periods.
        ASSERT_EQ(static_cast<int16_t>((int64_t(tone[i % 24]) * k) >> 16), s) << i;
    }
    const std::string log = ReadText(m_config / "asio.log");
    EXPECT_NE(std::string::npos, log.find("DriverName: File\r\n"));
    EXPECT_NE(std::string::npos,
              log.find("BufferSize: InUse=8, Min=16, Max=8192, Preferred=256, Granularity=-1\r\n"));
    EXPECT_NE(std::string::npos, log.find("Format: 2-16-48000\r\n"));
    // The log ends with a 34-character line that has no closing \r\n.
    EXPECT_EQ(34u, log.size() - log.rfind("\r\n") - 2);
    b->Release();
}

TEST_F(AsioOutputTest, StopBeforePlayWritesNoLogAndStopWaitsForTheSwitch)
{
    RegisterDriver("Virtual", kVirtual);
    ASSERT_EQ(S_OK, Open());
    EXPECT_EQ(S_OK, m_primary->Stop());
    // Stop on its own does not create asio.log.
    EXPECT_FALSE(std::filesystem::exists(m_config / "asio.log"));
    ASSERT_EQ(S_OK, m_primary->Play(0, 0, 0));
    // Running counts the outputs on the virtual clock: one after Play, none after the final Stop.
    EXPECT_EQ(1u, snd::VirtualSoundClock::Running());
    // A buffer switch on another thread while the caller stops the output:
    // Stop must not hold the device lock while it waits for the driver.
    std::thread clock(
        []
        {
            // These 200 buffer switches race against the 20 Stop/Play pairs below; the test passes
            // only if neither side blocks for good and the output ends stopped.
            for (int i = 0; i < 200; ++i)
                snd::VirtualSoundClock::Advance(1);
        });
    for (int i = 0; i < 20; ++i)
    {
        m_primary->Stop();
        m_primary->Play(0, 0, 0);
    }
    clock.join();
    m_primary->Stop();
    EXPECT_EQ(0u, snd::VirtualSoundClock::Running());
}
