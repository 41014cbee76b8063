// The display's close: the timing dumps checked against what happened (the
// blanks recorded, the flips and their times, their suspicion), the file
// names made from the data file's name and kept inside the data folder, and
// a target that never reports closed, which delays the close by a second of
// the monotonic clock only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/engine/tests/support/display_fixture.h"
#include "display/engine/tests/support/fake_target.h"

using namespace displaytest;
namespace fs = std::filesystem;

namespace
{

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

class DisplayCloseTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_folder = fs::temp_directory_path() / ("display-close-" + std::to_string(getpid()));
        fs::create_directories(m_folder / "data");
        m_previous = fs::current_path();
        fs::current_path(m_folder / "data");
        SetValue("DataFile.Basename", "Exp-1-1");
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        fs::remove_all(m_folder);
        DisplayTest::TearDown();
    }
    fs::path Data(const std::string& name) const { return m_folder / "data" / name; }

    fs::path m_folder;
    fs::path m_previous;
};

TEST_F(DisplayCloseTest, TheBlankDumpListsEachBlankWithItsDistance)
{
    for (const char* afterMicro : {"0", "1000"})
    {
        SCOPED_TRACE(afterMicro);
        SetValue("Display.DumpVerticalBlank.FileSuffix", "-blanks.txt");
        SetValue("Display.DumpAfterMicro", afterMicro);
        TestDisplay* d = OpenDevice("Display", 1);
        for (uint64_t t : {1000, 17666, 34333})
            d->AddVerticalBlankTime(t);
        d->Close();
        std::vector<std::string> expected = {"1000\t0", "17666\t16666", "34333\t16667"};
        if (std::string(afterMicro) != "0")
            expected.erase(expected.begin());
        EXPECT_EQ(ReadLines(Data("Exp-1-1-blanks.txt")), expected);
        EXPECT_EQ(d->GetVerticalBlankCount(), 0u) << "the close empties the list";
    }
}

TEST_F(DisplayCloseTest, FlipDumpsFollowTheFlipsAndSayWhichAreSuspect)
{
    FakeTargetScope fake;
    SetValue("Display.DumpFlipRequests.FileSuffix", "-flips.txt");
    TestDisplay* d = StartFlippingDisplay("DX11");
    ASSERT_EQ(d->GetDumpFlipRequestsMax(), 10000);
    FakeTarget* target = FakeTarget::last;
    target->AddRef();
    std::vector<CRef<CFlipRequest>> flips;
    for (FakeTarget::Mode mode : {FakeTarget::Mode::Shown, FakeTarget::Mode::Never})
    {
        target->mode = mode;
        d->OnRunLoop();
        flips.emplace_back();
        flips.back().Attach(d->Flip());
        d->WaitForPendingFlip();
    }
    d->Close();

    const auto lines = ReadLines(Data("Exp-1-1-flips.txt"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Dumping 2 flip requests");
    EXPECT_EQ(lines[1],
              "Requested\tExecuted\tAcknowledged\tCompleted\tNextTargetRefresh\tLastRefresh\tSuspect");
    for (size_t i = 0; i < 2; ++i)
    {
        const CFlipRequest& r = *flips[i];
        const auto f = Split(lines[2 + i]);
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[0], std::to_string(r.m_tRequested));
        EXPECT_EQ(f[1], std::to_string(r.m_tExecuted));
        EXPECT_EQ(f[2], std::to_string(r.m_tAcknowledged));
        EXPECT_EQ(f[3], std::to_string(r.m_tCompleted));
        EXPECT_EQ(f[4], std::to_string(r.m_tNextTargetRefresh));
        EXPECT_EQ(f[5], std::to_string(r.m_tLastRefresh));
        EXPECT_LE(r.m_tRequested, r.m_tExecuted);
        EXPECT_LE(r.m_tExecuted, r.m_tAcknowledged);
    }
    EXPECT_EQ(Split(lines[2])[6], "0");
    EXPECT_EQ(Split(lines[3])[6], std::to_string(CFlipRequest::SuspectDeadline));
    // The shown frame completed at the time the target says it was shown.
    EXPECT_EQ(flips[0]->m_tCompleted,
              static_cast<uint64_t>(target->history[target->history.size() - 2]->presented.load()));

    const auto targetLines = ReadLines(Data("Exp-1-1-flips-DxTarget.txt"));
    ASSERT_EQ(targetLines.size(), 4u);
    EXPECT_EQ(targetLines[0], "Dumping 2 flip requests");
    EXPECT_EQ(Split(targetLines[1]).size(), 25u);
    EXPECT_EQ(Split(targetLines[1]).back(), "TimingSuspect");
    for (size_t i = 0; i < 2; ++i)
    {
        const FakeFlipRequest& r = *target->history[target->history.size() - 2 + i];
        const auto f = Split(targetLines[2 + i]);
        ASSERT_EQ(f.size(), 25u);
        EXPECT_EQ(f[0], std::to_string(r.request.load()));
        EXPECT_EQ(f[6], std::to_string(r.presented.load()));
        EXPECT_EQ(f[19], std::to_string(r.stats[2].presentCount));
    }
    EXPECT_EQ(Split(targetLines[2]).back(), "0");
    target->Release();
}

TEST_F(DisplayCloseTest, DumpNamesStayInTheDataFolder)
{
    struct Case
    {
        const char* base;
        const char* suffix;
        const char* file;       // the flip dump written, or null
        const char* targetFile; // the target's
    };
    FakeTargetScope fake;
    for (Case c : {Case{"Exp-1-1", "flips", "Exp-1-1flips", "-DxTargetExp-1-1flips"},
                   Case{"../escape", "-flips.txt", nullptr, nullptr},
                   Case{"Exp", "/../../escape.txt", nullptr, nullptr}})
    {
        SCOPED_TRACE(c.base);
        SetValue("DataFile.Basename", c.base);
        SetValue("Display.DumpFlipRequests.FileSuffix", c.suffix);
        TestDisplay* d = StartFlippingDisplay("DX11");
        CRef<CFlipRequest> flip;
        flip.Attach(d->Flip());
        d->WaitForPendingFlip();
        d->Close();
        if (c.file)
        {
            EXPECT_TRUE(fs::exists(Data(c.file)));
            EXPECT_TRUE(fs::exists(Data(c.targetFile)));
        }
        EXPECT_FALSE(fs::exists(m_folder / "escape-flips.txt"));
        EXPECT_FALSE(fs::exists(m_folder / "escape-flips-DxTarget.txt"));
        EXPECT_FALSE(fs::exists(m_folder.parent_path() / "escape.txt"));
    }
}

TEST_F(DisplayCloseTest, ADisplayNeverOpenedWritesNoDump)
{
    SetValue("Display.DumpVerticalBlank.FileSuffix", "-blanks.txt");
    SetValue("Display.DumpFlipRequests.FileSuffix", "-flips.txt");
    TestDisplay* d = MakeDevice("Display");
    d->CloseDevice();
    EXPECT_TRUE(fs::is_empty(m_folder / "data"));
}

TEST_F(DisplayCloseTest, ATargetThatNeverClosesDelaysTheCloseBySecondOnly)
{
    FakeTargetScope fake;
    TestDisplay* d = StartFlippingDisplay("DX11");
    FakeTarget::last->closes = false;
    m_time.SetStepNs(0); // the run's clock stands still, as while paused
    const auto start = std::chrono::steady_clock::now();
    d->Close();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(d->GetTarget(), nullptr);
    m_time.SetStepNs(10000);
}

} // namespace
