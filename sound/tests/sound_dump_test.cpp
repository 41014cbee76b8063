// The raw dump of what a sound buffer wrote into its output ("Sound.DumpBuffers"):
// off by default, exactly the bytes of the sound in both modes, never
// replacing a file, and a full disk leaving nothing behind.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "common/rte_ptr.h"
#include "platform/sound/sound_output.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"
#include "sound/tests/support/sound_test_support.h"
#include "tests/fake_context/fake_context.h"

namespace fs = std::filesystem;
namespace snd = tessaly::sound;

namespace
{

// Reads the whole file in binary, so a dump compares byte for byte with the samples; a file that
// cannot be opened reads as empty.
std::string SoundDumpReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists every entry with no filter, so the pre-made "earlier" files count too; the order is the
// directory's, and callers only count entries or compare their contents.
std::vector<fs::path> Dumps(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path());
    return found;
}

class SoundDumpTest : public tonetest::SoundTest
{
protected:
    // The device opens with the ASIO API through the File driver, and the working directory moves
    // into m_data, the folder whose files the tests count.
    void SetUp() override
    {
        SoundTest::SetUp();
        UseWavDriver(m_root / "out.wav");
        m_device.Attach(new CSoundDevice());
        m_device->SetApi("ASIO");
        ASSERT_EQ(0u, m_device->Open());
        m_data = m_root / "data";
        fs::create_directories(m_data);
        m_oldFolder = fs::current_path();
        fs::current_path(m_data);
        m_values.Attach(new tessaly::FakeContext());
    }
    void TearDown() override
    {
        // The working directory goes back first, since the base TearDown removes m_root, which
        // holds m_data.
        fs::current_path(m_oldFolder);
        if (m_device)
            m_device->Close();
        m_device = nullptr;
        m_values = nullptr;
        SoundTest::TearDown();
    }
    // Plays the sound of in.wav to its end in the mode, through a buffer of
    // maxLength.
    void PlayThrough(int32_t mode, int32_t maxLength)
    {
        // MaxLength from the caller, with neither volume nor pan control.
        _SOUNDBUFFERINFO info{maxLength, 0, 0};
        CSoundBuffer* raw = nullptr;
        m_device->CreateBuffer(&info, &raw);
        CRtePtr<CSoundBuffer> b;
        b.Attach(raw);
        b->SetFilename((m_root / "in.wav").string());
        b->SetSoundMode(mode);
        b->Load(true);
        b->Play();
        // At most 4000 steps of one clock unit, polling after each, so a sound that never stops
        // fails the check below instead of hanging.
        for (int i = 0; i < 4000 && b->GetStatus() != CSoundBuffer::Stopped; ++i)
        {
            snd::VirtualSoundClock::Advance(1);
            b->SoundBufferInstancePoll();
        }
        EXPECT_EQ(CSoundBuffer::Stopped, b->GetStatus());
    }

    CRtePtr<CSoundDevice> m_device;
    CRtePtr<tessaly::FakeContext> m_values;
    fs::path m_data;
    fs::path m_oldFolder;
};

} // namespace

TEST_F(SoundDumpTest, IsOffByDefault)
{
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(4800));
    PlayThrough(CSoundBuffer::Buffered, 1000);
    EXPECT_TRUE(Dumps(m_data).empty());
}

TEST_F(SoundDumpTest, HoldsExactlyTheBytesWrittenInBothModesAndReplacesNoFile)
{
    m_values->values["Sound.DumpBuffers"] = "1";
    // Files of this and the next seconds' names stand there already.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Files named for now, now + 1 and now + 2 seconds hold "earlier", so a dump started within
    // those seconds finds its name taken; each listing must still show exactly three of them
    // unchanged.
    for (int64_t t = now; t < now + 3; ++t)
        std::ofstream(m_data / ("SoundBuffer" + std::to_string(t) + ".wavbin")) << "earlier";
    // 48000 frames of two channels, twice over: 192000 samples, two seconds of stereo at 48000 Hz,
    // 384000 bytes.
    const auto samples = tonetest::Counting(48000 * 2 * 2);
    const std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    const struct
    {
        int32_t mode;
        int32_t maxLength;
    } cases[] = {{CSoundBuffer::Buffered, 3000}, {CSoundBuffer::Streaming, 400}};
    tonetest::WriteWave(m_root / "in.wav", samples);
    size_t expectedFiles = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        PlayThrough(c.mode, c.maxLength);
        ++expectedFiles;
        const auto files = Dumps(m_data);
        ASSERT_EQ(expectedFiles, files.size());
        size_t earlier = 0;
        for (const fs::path& file : files)
            earlier += SoundDumpReadAll(file) == "earlier" ? 1 : 0;
        EXPECT_EQ(3u, earlier);
    }
    // Each dump is the whole sound, byte for byte.
    for (const fs::path& file : Dumps(m_data))
    {
        const std::string text = SoundDumpReadAll(file);
        EXPECT_TRUE(text == "earlier" || text == bytes) << file << " " << text.size();
    }
}

TEST_F(SoundDumpTest, AFullDiskLeavesNoFileAndTheStopStillStops)
{
    m_values->values["Sound.DumpBuffers"] = "1";
    tonetest::WriteWave(m_root / "in.wav", tonetest::Counting(48000));
    // 4096 bytes is far below the 96000 bytes of 48000 samples, so the dump's writes fail; no file
    // may remain, and PlayThrough still requires Stopped.
    tonetest::WithFileSizeLimit(4096, [&] { PlayThrough(CSoundBuffer::Buffered, 1000); });
    for (const fs::path& file : Dumps(m_data))
        ADD_FAILURE() << file << " " << fs::file_size(file);
}
