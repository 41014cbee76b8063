// The display's close: the timing dumps checked against what happened (the
// blanks recorded, the flips and their times, their suspicion), the file
// names made from the data file's name and kept inside the data folder, and
// a target that never reports closed, which delays the close by a second of
// the monotonic clock only, and the back-end kept for a target whose thread
// still runs after the close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/runtime/runtime_state.h"
#include "display/engine/display_platform.h"
#include "display/engine/flip_request.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/engine/tests/support/fake_target.h"
#include "platform/display/display_backend.h"

using namespace displaytest;
using namespace tessaly::display;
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

// A back-end that tells when it is destroyed.
class TrackedBackend final : public DisplayBackend
{
public:
    TrackedBackend(std::unique_ptr<DisplayBackend> inner, std::shared_ptr<std::atomic<bool>> destroyed)
        : m_inner(std::move(inner)), m_destroyed(std::move(destroyed))
    {
    }
    ~TrackedBackend() override { *m_destroyed = true; }
    std::string_view GetName() const override { return m_inner->GetName(); }
    const DisplayTopology& GetTopology() const override { return m_inner->GetTopology(); }
    VerticalBlankSource* GetVerticalBlank(int32_t monitor) override
    {
        return m_inner->GetVerticalBlank(monitor);
    }
    std::shared_ptr<VideoMemory> GetVideoMemory() override { return m_inner->GetVideoMemory(); }
    using DisplayBackend::CreateFlipChain;
    HResult CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                            std::unique_ptr<FlipChain>& out) override
    {
        return m_inner->CreateFlipChain(monitor, format, width, height, out);
    }
    ScanOutPlacement GetPlacement(int32_t monitor) const override { return m_inner->GetPlacement(monitor); }
    ScanOut* GetScanOut(int32_t monitor) override { return m_inner->GetScanOut(monitor); }
    bool PumpEvents() override { return m_inner->PumpEvents(); }

private:
    std::unique_ptr<DisplayBackend> m_inner;
    std::shared_ptr<std::atomic<bool>> m_destroyed;
};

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
    // The target let go is kept alive for the back-end's sake, and closes
    // later, so that the back-end goes with the test.
    ASSERT_TRUE(FakeTarget::last);
    FakeTarget::last->closes = true;
    FakeTarget::last->Close();
}

} // namespace

namespace
{
template <class P> bool WaitFor(P done, std::chrono::seconds bound)
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The run's clock over the test's virtual time. Once armed, the first
// reading on another thread than the test's is held, as the system holds a
// starved thread, until the test lets it go (or a bound passes), and notes
// whether the back-end was gone by then.
class HoldingClock final : public tessaly::ReadingClock
{
public:
    HoldingClock(VirtualTime& time, std::shared_ptr<std::atomic<bool>> destroyed)
        : m_time(time), m_destroyed(std::move(destroyed)), m_owner(std::this_thread::get_id())
    {
    }
    uint64_t GetTimeMicrosec() override
    {
        if (armed && std::this_thread::get_id() != m_owner)
        {
            if (!held.exchange(true))
            {
                WaitFor([&] { return release.load(); }, std::chrono::seconds(3));
                backendGoneMeanwhile = m_destroyed->load();
                ended = true;
            }
            // Meanwhile the test's thread replaces the blank source the
            // virtual time reads: other threads read the time it was armed
            // at, never the source being replaced.
            return m_armedAt;
        }
        return Read();
    }
    void Arm()
    {
        m_armedAt = Read();
        armed = true;
    }

    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> backendGoneMeanwhile{false};

private:
    uint64_t Read() { return static_cast<uint64_t>(m_time.ReadNs() / 1000) + 1000000; }

    VirtualTime& m_time;
    const std::shared_ptr<std::atomic<bool>> m_destroyed;
    const std::thread::id m_owner;
    std::atomic<uint64_t> m_armedAt{0};
};
} // namespace

// A target whose thread is still held up when the close stops waiting for
// it (a second) goes on with the back-end's blank source until it ends:
// replacing the back-end meanwhile does not destroy it under the thread,
// and it goes once the thread has ended.
TEST_F(DisplayCloseTest, TheBackendOutlivesATargetThreadThatEndsAfterTheClose)
{
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    {
        BackendOptions options;
        options.name = "offscreen";
        options.topology = DisplayTopology::Single();
        options.virtualTime = true;
        std::string error;
        auto inner = CreateDisplayBackend(options, error);
        ASSERT_TRUE(inner) << error;
        m_time.Attach({static_cast<VirtualBlankSource*>(inner->GetVerticalBlank(0))});
        CDisplayPlatform::SetBackend(std::make_unique<TrackedBackend>(std::move(inner), destroyed));
    }
    // The target takes the run's clock as it opens.
    HoldingClock clock(m_time, destroyed);
    qzxSetRealtimeClock(&clock);
    TestDisplay* d = StartFlippingDisplay("DX11");
    ASSERT_TRUE(d->GetTarget());
    d->OnRunLoop();
    CRef<CFlipRequest> request;
    request.Attach(d->Flip());
    ASSERT_TRUE(request);
    d->WaitForPendingFlip();
    // The target's thread reads the clock as it wakes for the stop.
    clock.Arm();
    d->Close();
    EXPECT_TRUE(clock.held) << "the target's thread did not read the clock at its stop";
    UseTopology(DisplayTopology::Single());
    clock.release = true;
    ASSERT_TRUE(WaitFor([&] { return clock.ended.load(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(clock.backendGoneMeanwhile) << "the back-end went while the target's thread still ran";
    EXPECT_TRUE(WaitFor([&] { return destroyed->load(); }, std::chrono::seconds(1)))
        << "the back-end goes once the thread has ended";
    qzxSetRealtimeClock(m_clock.get());
}
