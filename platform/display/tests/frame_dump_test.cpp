// The frame images a run writes: which present counts its settings choose,
// the cap, the writer thread that keeps encoding off the presenting thread,
// and a failure told once without stopping later frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/display/png_writer.h"
#include "tests/support/full_disk.h"

using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

std::shared_ptr<Surface> Frame()
{
    std::shared_ptr<Surface> s;
    EXPECT_EQ(Surface::Create({8, 4, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s), kOk);
    return s;
}

std::vector<uint32_t> Chosen(const char* text, uint32_t upTo = 12)
{
    std::function<bool(uint32_t)> chosen;
    std::string error;
    EXPECT_TRUE(ParseFrameChoice(text, chosen, error)) << text << ": " << error;
    std::vector<uint32_t> out;
    for (uint32_t n = 1; n <= upTo; ++n)
        if (!chosen || chosen(n))
            out.push_back(n);
    return out;
}

struct TempFolder
{
    fs::path path = fs::temp_directory_path() / ("tessaly-dump-" + std::to_string(::getpid()));
    TempFolder() { fs::remove_all(path); }
    ~TempFolder() { fs::remove_all(path); }
};

} // namespace

TEST(FrameDump, ChoicesName)
{
    EXPECT_EQ(Chosen("all", 3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Chosen("every:5"), (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(Chosen("every:1", 2), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Chosen("2,7-9,12"), (std::vector<uint32_t>{2, 7, 8, 9, 12}));
    EXPECT_EQ(Chosen("3"), (std::vector<uint32_t>{3}));
}

TEST(FrameDump, BadChoicesAreRefusedWithTheirReason)
{
    for (const char* bad :
         {"", "every:0", "every:", "every:x", "1,,2", "5-3", "1-", "-4", "a", "1;2", "99999999999"})
    {
        std::function<bool(uint32_t)> chosen;
        std::string error;
        EXPECT_FALSE(ParseFrameChoice(bad, chosen, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(FrameDump, EnvironmentSwitchesFramesOnAndShapesThem)
{
    ::unsetenv("TESSALY_DISPLAY_FRAMES");
    std::string error;
    EXPECT_TRUE(FrameDumpSettingsFromEnvironment(error).folder.empty());
    ::setenv("TESSALY_DISPLAY_FRAMES", "2,4", 1);
    ::unsetenv("TESSALY_DISPLAY_FRAMES_FOLDER");
    ::unsetenv("TESSALY_DISPLAY_FRAMES_MAX");
    FrameDumpSettings s = FrameDumpSettingsFromEnvironment(error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(s.folder, "frames");
    EXPECT_EQ(s.limit, 1000u);
    EXPECT_TRUE(s.background);
    ASSERT_TRUE(s.chosen);
    EXPECT_TRUE(s.chosen(4));
    EXPECT_FALSE(s.chosen(3));
    ::setenv("TESSALY_DISPLAY_FRAMES_FOLDER", "shots", 1);
    ::setenv("TESSALY_DISPLAY_FRAMES_MAX", "0", 1);
    s = FrameDumpSettingsFromEnvironment(error);
    EXPECT_EQ(s.folder, "shots");
    EXPECT_EQ(s.limit, 0u);
    // A setting that does not parse leaves the frames off, never the run.
    for (const auto& [name, value] :
         {std::pair{"TESSALY_DISPLAY_FRAMES_MAX", "many"}, std::pair{"TESSALY_DISPLAY_FRAMES", "every:-1"}})
    {
        ::setenv(name, value, 1);
        error.clear();
        EXPECT_TRUE(FrameDumpSettingsFromEnvironment(error).folder.empty()) << value;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    for (const char* name :
         {"TESSALY_DISPLAY_FRAMES", "TESSALY_DISPLAY_FRAMES_FOLDER", "TESSALY_DISPLAY_FRAMES_MAX"})
        ::unsetenv(name);
}

TEST(FrameDump, WriterThreadWritesTheChosenFramesUpToTheCap)
{
    TempFolder t;
    FrameDumpSettings s;
    s.folder = t.path;
    std::string error;
    ASSERT_TRUE(ParseFrameChoice("every:2", s.chosen, error));
    s.limit = 2;
    s.background = true;
    auto frame = Frame();
    {
        FrameDumper dumper(s, "monitor1");
        for (uint32_t n = 1; n <= 8; ++n)
        {
            EXPECT_TRUE(dumper.OnFrame(*frame, {}, n));
            // The writer may fall behind; it is never allowed to lose a
            // chosen frame within the cap when given time.
            dumper.Flush();
        }
        EXPECT_EQ(dumper.GetWritten(), 2u);
        EXPECT_TRUE(fs::exists(dumper.PathFor(2)));
        EXPECT_TRUE(fs::exists(dumper.PathFor(4)));
        EXPECT_FALSE(fs::exists(dumper.PathFor(6)));
        EXPECT_FALSE(fs::exists(dumper.PathFor(1)));
    }
}

// Chosen by onset, the frames are those on screen at the chosen stimulus
// onsets, named by their present count, whatever the presents before them
// (a display that opens with one blank present or with two).
TEST(FrameDump, FramesChosenByOnsetAreTheOnsetsFramesWhateverCameBefore)
{
    ::setenv("TESSALY_DISPLAY_FRAMES", "onsets:2-3", 1);
    std::string error;
    FrameDumpSettings s = FrameDumpSettingsFromEnvironment(error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(s.byOnset);
    ::setenv("TESSALY_DISPLAY_FRAMES", "onsets", 1);
    EXPECT_TRUE(FrameDumpSettingsFromEnvironment(error).byOnset);
    ::setenv("TESSALY_DISPLAY_FRAMES", "onsets:x", 1);
    error.clear();
    EXPECT_TRUE(FrameDumpSettingsFromEnvironment(error).folder.empty());
    EXPECT_NE(error.find("TESSALY_DISPLAY_FRAMES"), std::string::npos) << error;
    ::unsetenv("TESSALY_DISPLAY_FRAMES");

    for (const uint32_t blankPresents : {1u, 2u})
    {
        SCOPED_TRACE(blankPresents);
        TempFolder t;
        s.folder = t.path;
        s.background = false;
        auto frame = Frame();
        FrameDumper dumper(s, "monitor1");
        uint32_t count = 0;
        for (uint32_t i = 0; i < blankPresents; ++i)
            dumper.OnFrame(*frame, {}, ++count);
        std::vector<uint32_t> onsetFrames;
        for (int onset = 1; onset <= 4; ++onset)
        {
            // A redraw between onsets is no onset.
            dumper.OnFrame(*frame, {}, ++count);
            dumper.OnFrame(*frame, {}, ++count);
            EXPECT_TRUE(dumper.OnOnset(*frame, {}, count));
            onsetFrames.push_back(count);
        }
        EXPECT_EQ(dumper.GetWritten(), 2u);
        EXPECT_TRUE(fs::exists(dumper.PathFor(onsetFrames[1])));
        EXPECT_TRUE(fs::exists(dumper.PathFor(onsetFrames[2])));
        EXPECT_FALSE(fs::exists(dumper.PathFor(onsetFrames[0])));
        EXPECT_FALSE(fs::exists(dumper.PathFor(onsetFrames[3])));
    }
}

TEST(FrameDump, AFailedWriteIsToldOnceAndLaterFramesAreStillTried)
{
    TempFolder t;
    fs::create_directories(t.path.parent_path());
    // A file where the folder should be: no frame can be written there.
    {
        std::ofstream(t.path) << "x";
    }
    FrameDumpSettings s;
    s.folder = t.path / "frames";
    s.background = true;
    std::vector<std::string> told;
    s.onFirstFailure = [&told](const std::string& why) { told.push_back(why); };
    auto frame = Frame();
    FrameDumper dumper(s, "monitor1");
    for (uint32_t n = 1; n <= 3; ++n)
    {
        EXPECT_TRUE(dumper.OnFrame(*frame, {}, n));
        dumper.Flush();
    }
    EXPECT_EQ(dumper.GetWritten(), 0u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("monitor1-000001"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(": Not a directory"), std::string::npos) << told[0];
    fs::remove(t.path);
    EXPECT_TRUE(dumper.OnFrame(*frame, {}, 4));
    dumper.Flush();
    EXPECT_EQ(dumper.GetWritten(), 1u);
    EXPECT_EQ(told.size(), 1u);
}

// A full disk (a file-size limit here) names the image and the system's
// reason, and leaves no part of an image behind.
TEST(FrameDump, AFullDiskNamesTheImageAndTheSystemsReason)
{
    TempFolder t;
    FrameDumpSettings s;
    s.folder = t.path;
    std::vector<std::string> told;
    s.onFirstFailure = [&told](const std::string& why) { told.push_back(why); };
    auto frame = Frame();
    FrameDumper dumper(s, "monitor1");
    {
        FullDisk disk(64);
        EXPECT_FALSE(dumper.OnFrame(*frame, {}, 1));
        dumper.Flush();
    }
    EXPECT_EQ(dumper.GetWritten(), 0u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(dumper.PathFor(1).string() + ": File too large"), std::string::npos) << told[0];
    EXPECT_TRUE(!fs::exists(t.path) || fs::is_empty(t.path));
}

TEST(FrameDump, QueuedFramesAreWrittenBeforeTheDumperGoes)
{
    TempFolder t;
    FrameDumpSettings s;
    s.folder = t.path;
    s.background = true;
    auto frame = Frame();
    {
        FrameDumper dumper(s, "monitor1");
        for (uint32_t n = 1; n <= 3; ++n)
            dumper.OnFrame(*frame, {}, n);
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(t.path))
    {
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
        ++files;
    }
    // Up to the queue's depth every frame offered at once is kept.
    EXPECT_EQ(files, 3u);
}

// In virtual time the display's wait costs the run no time: frames offered
// faster than the disk takes them are all kept, more than the queue holds.
TEST(FrameDump, InVirtualTimeNoFrameIsLeftOut)
{
    TempFolder t;
    FrameDumpSettings s;
    s.folder = t.path;
    s.background = true;
    // A full-screen frame: its encoding takes far longer than its offer.
    std::shared_ptr<Surface> frame;
    ASSERT_EQ(Surface::Create({1920, 1080, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, frame), kOk);
    FrameTiming timing;
    timing.source = FrameTimeSource::Virtual;
    {
        FrameDumper dumper(s, "monitor1");
        for (uint32_t n = 1; n <= 8; ++n)
            EXPECT_TRUE(dumper.OnFrame(*frame, timing, n));
        dumper.Flush();
        EXPECT_EQ(dumper.GetWritten(), 8u);
    }
}

// Holds the writer thread at its next frame until let go, so that a test
// can fill its queue.
struct WriterGate
{
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    void Hold()
    {
        std::unique_lock l(lock);
        held = true;
        changed.notify_all();
        changed.wait(l, [&] { return release; });
    }
    void WaitUntilHeld()
    {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return held; });
    }
    void LetGo()
    {
        {
            std::lock_guard l(lock);
            release = true;
        }
        changed.notify_all();
    }
};

// In virtual time a frame offered while the writer is behind is written by
// the caller itself, at once, rather than after the writer thread has room:
// a presenting thread asleep on a slow disk would look stuck to the virtual
// timeline, which then lets the run's time go on without it.
TEST(FrameDump, InVirtualTimeTheCallerWritesAFrameTheWriterHasNoRoomFor)
{
    TempFolder t;
    WriterGate gate;
    FrameDumpSettings s;
    s.folder = t.path;
    s.background = true;
    s.beforeBackgroundWrite = [&](uint32_t) { gate.Hold(); };
    auto frame = Frame();
    FrameTiming timing;
    timing.source = FrameTimeSource::Virtual;
    FrameDumper dumper(s, "monitor1");
    auto letGo = [&] { gate.LetGo(); };
    // However the test ends, the writer is let go before the dumper ends.
    std::unique_ptr<void, std::function<void(void*)>> guard(&gate, [&](void*) { letGo(); });
    EXPECT_TRUE(dumper.OnFrame(*frame, timing, 1));
    // The writer holds frame 1; four more fill its queue.
    gate.WaitUntilHeld();
    for (uint32_t n = 2; n <= 5; ++n)
        EXPECT_TRUE(dumper.OnFrame(*frame, timing, n));
    auto offered = std::async(std::launch::async, [&] { return dumper.OnFrame(*frame, timing, 6); });
    const bool returned = offered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the offer waited for the writer";
    EXPECT_TRUE(fs::exists(dumper.PathFor(6))) << "written by the caller while the writer was held";
    letGo();
    EXPECT_TRUE(offered.get());
    dumper.Flush();
    EXPECT_EQ(dumper.GetWritten(), 6u);
}

// In real time a frame offered while the writer is behind is left out rather
// than holding up the display, and the dumper says how many as it ends.
TEST(FrameDump, InRealTimeFramesTheWriterHasNoRoomForAreLeftOutAndCounted)
{
    TempFolder t;
    WriterGate gate;
    uint32_t toldLeftOut = 0, toldChosen = 0;
    FrameDumpSettings s;
    s.folder = t.path;
    s.background = true;
    s.beforeBackgroundWrite = [&](uint32_t) { gate.Hold(); };
    s.onLeftOut = [&](uint32_t leftOut, uint32_t chosen)
    {
        toldLeftOut = leftOut;
        toldChosen = chosen;
    };
    auto frame = Frame();
    FrameTiming timing;
    timing.source = FrameTimeSource::Simulated;
    {
        FrameDumper dumper(s, "monitor1");
        EXPECT_TRUE(dumper.OnFrame(*frame, timing, 1));
        // The writer holds frame 1; four more fill its queue, two more find
        // no room.
        gate.WaitUntilHeld();
        for (uint32_t n = 2; n <= 7; ++n)
            EXPECT_TRUE(dumper.OnFrame(*frame, timing, n));
        EXPECT_EQ(dumper.GetLeftOut(), 2u);
        EXPECT_FALSE(fs::exists(dumper.PathFor(6)));
        gate.LetGo();
        dumper.Flush();
        EXPECT_EQ(dumper.GetWritten(), 5u);
        EXPECT_EQ(toldLeftOut, 0u) << "told only as the dumper ends";
    }
    EXPECT_EQ(toldLeftOut, 2u);
    EXPECT_EQ(toldChosen, 7u);
}

// A run leaves no empty frame folder behind: none is made until an image is
// written, and those made for an image that could not be written (a full
// disk) go again; a folder that holds anything stays.
TEST(FrameDump, NoEmptyFolderIsLeftBehind)
{
    TempFolder t;
    FrameDumpSettings s;
    s.folder = t.path / "frames" / "deep";
    std::string error;
    ASSERT_TRUE(ParseFrameChoice("5", s.chosen, error));
    auto frame = Frame();
    {
        FrameDumper dumper(s, "monitor1");
        for (uint32_t n = 1; n <= 3; ++n)
            EXPECT_TRUE(dumper.OnFrame(*frame, {}, n));
    }
    EXPECT_FALSE(fs::exists(t.path));

    struct Case
    {
        const char* what;
        bool heldAFile;
    } cases[] = {{"nothing there before", false}, {"a file of its own in frames", true}};
    for (const Case& c : cases)
    {
        fs::remove_all(t.path);
        if (c.heldAFile)
        {
            fs::create_directories(t.path / "frames");
            std::ofstream(t.path / "frames" / "notes.txt") << "keep";
        }
        bool written = true;
        {
            // Files may grow to a few bytes only: the image cannot be written.
            FullDisk full(16);
            FrameDumper dumper(s, "monitor1");
            written = dumper.OnFrame(*frame, {}, 5);
        }
        EXPECT_FALSE(written) << c.what;
        EXPECT_FALSE(fs::exists(s.folder)) << c.what;
        EXPECT_EQ(fs::exists(t.path / "frames" / "notes.txt"), c.heldAFile) << c.what;
        EXPECT_EQ(fs::exists(t.path), c.heldAFile) << c.what;
    }
}
