// The output stand-in's own parts: sample conversion, the WAV file, and the
// outputs paced by the virtual clock and in real time.
#include "platform/sound/sample_format.h"
#include "platform/sound/sound_output.h"
#include "platform/sound/wav_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace snd = tessaly::sound;

namespace
{

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id and a random number keep names from colliding across parallel runs and repeated
// calls; the file itself is not created.
std::filesystem::path TempFile(const char* name)
{
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
}

// Each period is filled with its own 1-based number, written as frames * 2 16-bit samples, which
// fits the default two-channel Int16 output. The counter is atomic because the Null output calls
// from its own thread while the test reads it.
class CountingClient : public snd::IRenderClient
{
public:
    void RenderPeriod(uint8_t* data, uint32_t frames) override
    {
        const int16_t value = static_cast<int16_t>(++m_periods);
        for (uint32_t i = 0; i < frames * 2; ++i)
            std::memcpy(data + 2 * i, &value, 2);
    }
    std::atomic<int> m_periods{0};
};

} // namespace

TEST(SampleFormatTest, ExtremesRoundTripThroughEveryType)
{
    // Runs over every sample type from the first through Float32BigEndian.
    for (int t = 0; t <= int(snd::SampleType::Float32BigEndian); ++t)
    {
        const auto type = snd::SampleType(t);
        for (int16_t v : {int16_t(-32768), int16_t(-1), int16_t(0), int16_t(1), int16_t(32767)})
        {
            uint8_t bytes[4];
            // Bytes are primed with 0xEE so a write past the sample's width shows up.
            std::memset(bytes, 0xEE, sizeof bytes);
            snd::ConvertFrom16(&v, 1, 1, type, bytes, 4);
            EXPECT_EQ(v, snd::ReadAs16(bytes, type)) << snd::SampleTypeName(type) << " " << v;
            // Nothing beyond the sample's width is touched.
            for (uint32_t k = snd::SampleWidth(type); k < 4; ++k)
                EXPECT_EQ(0xEE, bytes[k]);
        }
    }
}

TEST(WavWriterTest, TheHeaderDescribesEveryCompleteBlock)
{
    const auto path = TempFile("wav");
    snd::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, 48000, 2, snd::SampleType::Int16, error)) << error;
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(wav.Write(block, 8));
    ASSERT_TRUE(wav.Write(block, 8));
    // Read before Close: a killed run leaves a whole file.
    const std::string text = ReadFile(path);
    // RIFF size 52 = 36 + 16 data bytes; 0x80,0xBB is 48000; 0x00,0xEE,0x02 is 192000 bytes per
    // second (48000 × 4); block align 4, 16 bits, and data size 16, for 60 bytes in all.
    const uint8_t expected[44] = {'R',  'I', 'F', 'F', 52, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                  ' ',  16,  0,   0,   0,  1, 0,   2,   0,   0x80, 0xBB, 0,   0,   0x00, 0xEE,
                                  0x02, 0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  16,   0,   0,   0};
    ASSERT_EQ(60u, text.size());
    EXPECT_EQ(0, std::memcmp(text.data(), expected, 44));
    wav.Close();
    // Open refuses a big-endian sample type.
    EXPECT_FALSE(wav.Open(path, 48000, 2, snd::SampleType::Int16BigEndian, error));
    std::filesystem::remove(path);
}

TEST(WavWriterTest, AFullDiskKeepsTheBlocksWrittenBefore)
{
    const auto path = TempFile("wavfull");
    // In a child, so the file-size limit binds nothing else.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 1044 bytes hold the header and two 400-byte blocks (844); a third would reach 1244 and
        // fails. The later 4-byte write would fit (848), so expecting it to fail shows that a
        // writer stays failed once a write has failed.
        rlimit limit{44 + 1000, 44 + 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        snd::WavWriter wav;
        std::string error;
        if (!wav.Open(path, 48000, 2, snd::SampleType::Int16, error))
            _exit(2);
        std::vector<uint8_t> block(400, 7);
        int written = 0;
        while (wav.Write(block.data(), 400))
            ++written;
        // The reason names the file and the system's words for it.
        const std::string reason = "cannot write " + path.string() + ": " + std::strerror(EFBIG);
        // Exit 0 when every check holds, 1 when one fails, 2 when the file cannot be opened.
        _exit(written == 2 && !wav.Write(block.data(), 4) && wav.Error() == reason ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WIFEXITED is false if the child died of a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string text = ReadFile(path);
    ASSERT_EQ(44u + 800, text.size());
    uint32_t dataBytes;
    // Offset 40 is the data chunk's size field: 800 bytes, the two blocks written whole, with
    // nothing of the failed third block.
    std::memcpy(&dataBytes, text.data() + 40, 4);
    EXPECT_EQ(800u, dataBytes);
    std::filesystem::remove(path);
}

TEST(PacedOutputTest, VirtualPeriodsComeOnlyWhenTheClockAdvances)
{
    auto output = snd::CreateSoundOutput(snd::Backend::Virtual);
    snd::OutputParams params;
    params.framesPerPeriod = 4;
    ASSERT_TRUE(output->Open(params));
    CountingClient client;
    // A null client is refused, and so is a second Start while already running.
    EXPECT_FALSE(output->Start(nullptr));
    ASSERT_TRUE(output->Start(&client));
    EXPECT_FALSE(output->Start(&client));
    EXPECT_EQ(0, client.m_periods);
    snd::VirtualSoundClock::Advance(3);
    EXPECT_EQ(3, client.m_periods);
    // 3 periods × 4 frames × 4 bytes (two Int16 channels) = 48 bytes.
    EXPECT_EQ(3u * 4 * 4, snd::VirtualOutputCapture().size());
    output->Stop();
    snd::VirtualSoundClock::Advance(1);
    EXPECT_EQ(3, client.m_periods);
}

TEST(PacedOutputTest, TheNullOutputRendersUntilStopReturns)
{
    auto output = snd::CreateSoundOutput(snd::Backend::Null);
    snd::OutputParams params;
    params.framesPerPeriod = 48;
    ASSERT_TRUE(output->Open(params));
    CountingClient client;
    ASSERT_TRUE(output->Start(&client));
    // Waits until the Null output's own thread has rendered two periods.
    while (client.m_periods < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    output->Stop();
    const int seen = client.m_periods;
    // A period of 48 frames at 48000 Hz lasts 1 ms, so an output still running after Stop would
    // add about five periods during this sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen, client.m_periods);
}

TEST(PacedOutputTest, ABadOpenIsRefusedWithAReason)
{
    auto wav = snd::CreateSoundOutput(snd::Backend::WavFile);
    snd::OutputParams params;
    // The default params name no file, so WavFile refuses; so does a path in a folder that is not
    // there, and the Null output refuses zero channels.
    EXPECT_FALSE(wav->Open(params));
    EXPECT_FALSE(wav->LastError().empty());
    params.device = "/nonexistent-folder/x.wav";
    EXPECT_FALSE(wav->Open(params));
    params.channels = 0;
    auto null = snd::CreateSoundOutput(snd::Backend::Null);
    EXPECT_FALSE(null->Open(params));
}
