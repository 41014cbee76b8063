// Audio-in takes whose data comes late, as from a starved host or a slow
// bus: each take still lands whole in the file it was armed with, and a name
// set back to the file being written leaves that file alone.
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

constexpr uint8_t kAudioIn = 0x86;

class AudioInTake : public ::testing::Test, public ScriptedFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(device->Open(""), 0);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        device.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string File(const char* name) const { return (folder / name).string(); }
    // The box's chunk of a take, delivered `ms` from now on another thread.
    std::thread Later(int ms, std::vector<uint8_t> chunk)
    {
        return std::thread(
            [this, ms, chunk = std::move(chunk)]() mutable
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                fake->PushIn(kAudioIn, std::move(chunk));
            });
    }
    bool WaitUntilWritten(const std::string& file, uintmax_t size)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code ec;
        while (device->IsAudioInFileOpen() || fs::file_size(file, ec) != size || ec)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The data after the 44-byte header, and the header's data size.
    static std::vector<uint8_t> Data(const std::string& file, uint32_t& dataSize)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        dataSize = all.size() >= 44 ? uint32_t(all[40]) | uint32_t(all[41]) << 8 | uint32_t(all[42]) << 16 |
                                          uint32_t(all[43]) << 24
                                    : 0xFFFFFFFFu;
        return all.size() >= 44 ? std::vector<uint8_t>(all.begin() + 44, all.end()) : std::vector<uint8_t>{};
    }

    fs::path folder = fs::temp_directory_path() / ("tempra_takes_" + std::to_string(getpid()));
};
} // namespace

TEST_F(AudioInTake, ATakeWhoseEndComesAfterTheNextNameIsSetKeepsItsOwnFile)
{
    const std::string take1 = File("take1.wav"), take2 = File("take2.wav");
    ASSERT_EQ(device->SetAudioInFilename(take1), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    ASSERT_EQ(device->StopAudioIn(), 0);
    // The stopped take's short chunk is still on its way when the script
    // names the next take and arms it.
    std::thread late = Later(300, std::vector<uint8_t>(1000, 0x11));
    ASSERT_EQ(device->SetAudioInFilename(take2), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    late.join();
    fake->PushIn(kAudioIn, std::vector<uint8_t>(2000, 0x22));
    ASSERT_TRUE(WaitUntilWritten(take2, 2044));

    uint32_t size1 = 0, size2 = 0;
    EXPECT_EQ(Data(take1, size1), std::vector<uint8_t>(1000, 0x11));
    EXPECT_EQ(size1, 1000u);
    EXPECT_EQ(Data(take2, size2), std::vector<uint8_t>(2000, 0x22));
    EXPECT_EQ(size2, 2000u);
}

TEST_F(AudioInTake, ATakeArmedUnderOneNameIsWrittenThereWhenTheNameChangesBeforeItsData)
{
    const std::string take1 = File("take1.wav"), other = File("other.wav");
    ASSERT_EQ(device->SetAudioInFilename(take1), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    ASSERT_EQ(device->SetAudioInFilename(other), 0);
    fake->PushIn(kAudioIn, std::vector<uint8_t>(500, 0x66));
    ASSERT_TRUE(WaitUntilWritten(take1, 544));
    uint32_t size = 0;
    EXPECT_EQ(Data(take1, size), std::vector<uint8_t>(500, 0x66));
    EXPECT_EQ(size, 500u);
    EXPECT_EQ(fs::file_size(other), 44u) << "only the empty file that reports a bad path early";
}

TEST_F(AudioInTake, ATakeThatEndsBeforeItsArmingIsAcknowledgedLeavesNothingRecording)
{
    // A starved host hears back from the box after the whole take: the box
    // armed it, recorded it and sent its short last chunk, all before the
    // write that armed it returns. The take is then over, not pending for
    // the rest of the run.
    const std::string take = File("take.wav");
    ASSERT_EQ(device->SetAudioInFilename(take), 0);
    bool ended = false;
    tempra->answers[0] = [&](const std::vector<uint8_t>& p) -> std::vector<uint8_t>
    {
        // The write that sets the trigger bits; the stop before it clears them.
        for (size_t i = 0; i < p[3] && 6 + 3 * i < p.size(); ++i)
            if (p[4 + 3 * i] == 0x81 && p[5 + 3 * i] == 193 && (p[6 + 3 * i] & 0x04))
            {
                fake->PushIn(kAudioIn, std::vector<uint8_t>(1000, 0x55));
                ended = WaitUntilWritten(take, 1044);
            }
        return {};
    };
    ASSERT_EQ(device->RecordAudioIn(), 0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(device->IsAudioInRecordingNow(), 0);
    EXPECT_EQ(device->IsAudioInRecordingPending(), 0);
}

TEST_F(AudioInTake, CloseWritesOutTheTakeItsClearedTriggersEnded)
{
    const std::string take = File("take.wav");
    ASSERT_EQ(device->SetAudioInFilename(take), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    std::thread late = Later(300, std::vector<uint8_t>(1000, 0x33));
    EXPECT_EQ(device->Close(), 0);
    late.join();
    uint32_t size = 0;
    EXPECT_EQ(Data(take, size), std::vector<uint8_t>(1000, 0x33));
    EXPECT_EQ(size, 1000u);
}

TEST_F(AudioInTake, ANameSetBackToTheFileBeingWrittenDoesNotEmptyIt)
{
    const std::string take = File("take.wav"), other = File("other.wav");
    ASSERT_EQ(device->SetAudioInFilename(take), 0);
    ASSERT_EQ(device->RecordAudioIn(), 0);
    // A first chunk that fills its read: the file stays open for more.
    fake->PushIn(kAudioIn, std::vector<uint8_t>(65536 - 44, 0x44));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!device->IsAudioInFileOpen() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(device->IsAudioInFileOpen());
    // Each name handled on its own by the thread (the first makes its empty
    // file), before the take's last chunk comes.
    ASSERT_EQ(device->SetAudioInFilename(other), 0);
    std::error_code ec;
    while (fs::file_size(other, ec) != 44 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(fs::file_size(other), 44u);
    ASSERT_EQ(device->SetAudioInFilename(take), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake->PushIn(kAudioIn, std::vector<uint8_t>(100, 0x55));
    ASSERT_TRUE(WaitUntilWritten(take, 44 + 65492 + 100));
    uint32_t size = 0;
    std::vector<uint8_t> expected(65492, 0x44);
    expected.insert(expected.end(), 100, 0x55);
    const std::vector<uint8_t> data = Data(take, size);
    EXPECT_EQ(size, 65592u);
    EXPECT_TRUE(data == expected) << "the take's first chunk was emptied: " << int(data.empty() ? -1 : data[0]);
}
