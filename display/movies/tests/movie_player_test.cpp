// The FFmpeg player on an offscreen display in virtual time: each frame of a
// movie reaches the screen at the refresh its time falls on, and every frame
// is counted as shown or dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "common/persist_xml.h"
#include "core/runtime/module_singletons.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/movies/movie_player_ffmpeg.h"
#include "display/movies/movie_player_graph.h"
#include "display/movies/movie_player_manager.h"
#include "display/movies/tests/support/movie_fixtures.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"
#include "platform/display/monitor.h"
#include "platform/display/offscreen_backend.h"
#include "tests/support/environment_variable.h"

using namespace tessaly::display;
using namespace movietest;
using displaytest::TestDisplay;

namespace
{

std::shared_ptr<const Surface> ScanOut()
{
    return static_cast<OffscreenBackend*>(CDisplayPlatform::GetBackend())->GetScanOutImage(0);
}

// The number a fixture picture shows with its top left corner at (x, y).
int32_t NumberOnScreen(const Surface& s, int32_t x, int32_t y)
{
    uint8_t row[64 * 4];
    for (int32_t i = 0; i < 64; ++i)
    {
        const uint32_t pixel = s.GetPixel(x + i, y);
        row[i * 4] = static_cast<uint8_t>(pixel);
        row[i * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
        row[i * 4 + 2] = static_cast<uint8_t>(pixel >> 16);
        row[i * 4 + 3] = 0;
    }
    return ReadFrameNumber(row);
}

// The codec map of a folder of its own sends one extension to the
// media-graph player; the earlier data folder comes back at the end.
class GraphPlayerForExtension
{
public:
    GraphPlayerForExtension(const std::string& folder, const std::string& extension)
    {
        m_dataHome.Set((FixtureFolder() + "/" + folder).c_str());
        std::filesystem::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
        CZvkGraphBuilder::SetClipRenderFolder(CLIPRENDER_FOLDER);
        std::ofstream(CZvkGraphBuilder::GetCodecMapPath())
            << "<CodecMap><Extensions><Extension><When>" << extension << "</When><Use>"
            << CanonicalGuidText(mediagraph::FactoryClassId("filesrc"))
            << "</Use></Extension></Extensions></CodecMap>";
    }

private:
    EnvironmentVariable m_dataHome{"XDG_DATA_HOME"};
};

// What the players print to the debug output, one line each.
class DebugLines final : public IHostDebugOutput
{
public:
    bool IsOutputEnabled() override { return true; }
    void OutputText(const std::string& line) override
    {
        std::lock_guard<std::mutex> hold(lock);
        text += line + "\n";
    }
    std::mutex lock;
    std::string text;
};

class MoviePlayerTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        displaytest::DisplayTest::SetUp();
        qzxSetHostDebugOutput(&m_debug);
    }
    void TearDown() override
    {
        qzxSetHostDebugOutput(nullptr);
        displaytest::DisplayTest::TearDown();
    }
    DebugLines m_debug;

    struct Shown
    {
        int64_t blankMicro;
        int32_t number;
    };

    TestDisplay* Start(Fraction refresh)
    {
        UseTopology(DisplayTopology::Single(1920, 1080, refresh));
        TestDisplay* d = StartFlippingDisplay("DX7");
        for (int step = 0; step < 20000 && !d->IsReadyToFlip(); ++step)
            d->OnRunLoop();
        return d;
    }

    CRef<CMoviePlayerBase> Load(TestDisplay* d, const std::string& path, const Rect& dest)
    {
        auto* manager = dynamic_cast<CMoviePlayerManager*>(d->GetMovieManager());
        EXPECT_TRUE(manager) << "every open display has a player manager";
        CRef<CMoviePlayerBase> player;
        if (!manager)
            return player;
        player.Attach(manager->CreatePlayer(path));
        player->SetSourceRect({0, 0, player->GetNativeWidth(), player->GetNativeHeight()});
        player->SetDestRect(dest);
        player->PrepareFrames();
        player->ShowFirstFrame();
        return player;
    }

    // Plays until the player stops (or the time runs out), noting the
    // number on the screen at each new scan-out.
    std::vector<Shown> Play(TestDisplay* d, CMoviePlayerBase* player, const Rect& dest, double seconds)
    {
        // Started early in a refresh, as a stimulus is, so that its first
        // frame can be shown at the next blank.
        const uint64_t blank = d->GetNextRefreshTime();
        while (d->GetNextRefreshTime() == blank)
            d->OnRunLoop();
        player->Start();
        // As at a stimulus onset: the movie is timed from the blank that
        // shows its first frame.
        CMovieFrameTime onset;
        onset.SetMicro(static_cast<int64_t>(d->GetNextRefreshTime()));
        player->SetOnsetTime(onset);
        return Watch(d, player, dest, seconds);
    }

    // Runs the display until the player stops or the time runs out, noting
    // each new number on the screen.
    std::vector<Shown> Watch(TestDisplay* d, CMoviePlayerBase* player, const Rect& dest, double seconds,
                             std::vector<Shown> shown = {})
    {
        const uint64_t end = m_clock->GetTimeMicrosec() + static_cast<uint64_t>(seconds * 1e6);
        int32_t last = shown.empty() ? -2 : shown.back().number;
        auto* source = dynamic_cast<IFramePathRenderer*>(player);
        while (player->GetState() != qzMovieStatusStopped && m_clock->GetTimeMicrosec() < end)
        {
            // Virtual time stands still while the decode thread, which runs
            // in real time, catches up: this machine's decoding speed is no
            // part of these tests.
            // A producer that stalls ends the wait after a while, so the
            // test fails on the pictures rather than hanging.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (source && source->IsStreaming() && source->GetQueuedFrameCount() == 0 &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (source && source->IsStreaming() && source->GetQueuedFrameCount() == 0)
            {
                ADD_FAILURE() << "the producer stalled";
                return shown;
            }
            d->OnRunLoop();
            const auto image = ScanOut();
            const int32_t number =
                image ? NumberOnScreen(*image, dest.left, dest.top + dest.Height() / 2) : -2;
            if (number != last)
            {
                last = number;
                shown.push_back({static_cast<int64_t>(m_clock->GetTimeMicrosec()), number});
            }
        }
        return shown;
    }
};

TEST_F(MoviePlayerTest, EachFrameReachesTheScreenAtItsRefresh)
{
    struct Case
    {
        const char* file;
        const char* codec;
        const char* rate;
        double fps;
        Fraction refresh;
    };
    for (const Case& c :
         {Case{"p25.mp4", "libx264", "25", 25.0, {60, 1}},
          Case{"p30.avi", "mpeg4", "30", 30.0, {60000, 1001}}, Case{"p24.mkv", "ffv1", "24", 24.0, {60, 1}},
          Case{"p60.webm", "libvpx-vp9", "60", 60.0, {60, 1}}})
    {
        SCOPED_TRACE(c.file);
        const int32_t frames = 40;
        const std::string path =
            MakeMovie({c.file, c.codec, c.rate, frames, 64, 32,
                       std::string(c.codec) == "libvpx-vp9" ? "-deadline realtime" : ""});
        ASSERT_FALSE(path.empty());
        TestDisplay* d = Start(c.refresh);
        const Rect dest{200, 100, 264, 132};
        CRef<CMoviePlayerBase> player = Load(d, path, dest);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->GetNativeWidth(), 64);
        const std::vector<Shown> shown = Play(d, player.Get(), dest, frames / c.fps + 1);
        EXPECT_EQ(player->GetState(), qzMovieStatusStopped) << "the movie ended by itself";

        // What the screen showed: every number in order, each at the
        // refresh its time falls on (start of play + its time, within one
        // refresh and one frame), never drifting.
        const double period = 1e6 * c.refresh.den / c.refresh.num;
        int32_t previous = -1;
        int64_t firstBlank = -1;
        std::map<int32_t, int32_t> refreshesOf;
        for (const Shown& s : shown)
        {
            if (s.number < 0)
                continue;
            if (firstBlank < 0)
                firstBlank = s.blankMicro;
            EXPECT_GE(s.number, previous) << "frames in order";
            previous = s.number;
            ++refreshesOf[s.number];
            const double due = firstBlank + s.number * 1e6 / c.fps;
            EXPECT_NEAR(static_cast<double>(s.blankMicro), due, period + 1e6 / c.fps + 2000)
                << "frame " << s.number;
        }
        EXPECT_EQ(previous, frames - 1) << "the last frame is shown";
        // Displayed and dropped frames add up to all frames; a frame rate
        // the refresh can show drops none.
        const int32_t displayed = player->GetFramesDisplayed();
        const int32_t dropped = player->GetFramesDropped();
        EXPECT_EQ(displayed + dropped, frames);
        EXPECT_EQ(static_cast<int32_t>(refreshesOf.size()), displayed);
        if (c.fps <= 30)
        {
            EXPECT_EQ(dropped, 0);
        }
        player->Close();
        d->Close();
    }
}

TEST_F(MoviePlayerTest, APausedMovieGoesOnFromTheFrameThatWasDue)
{
    const int32_t frames = 45;
    // The same movie under two names: the codec map gives the second to the
    // media-graph player.
    const std::string path = MakeMovie({"pause.mp4", "libx264", "30", frames, 64, 32, ""});
    ASSERT_FALSE(path.empty());
    const std::string graphPath = MakeMovie({"pause.mov", "libx264", "30", frames, 64, 32, ""});
    ASSERT_FALSE(graphPath.empty());
    GraphPlayerForExtension graphForMov("xdg-pause", ".mov");
    for (const std::string& file : {path, graphPath})
    {
        SCOPED_TRACE(file);
        TestDisplay* d = Start({60, 1});
        const Rect dest{100, 100, 164, 132};
        CRef<CMoviePlayerBase> player = Load(d, file, dest);
        ASSERT_TRUE(player);
        EXPECT_EQ(dynamic_cast<CMoviePlayerGraph*>(player.Get()) != nullptr, file == graphPath);
        std::vector<Shown> shown = Play(d, player.Get(), dest, 0.5);
        ASSERT_EQ(player->GetState(), qzMovieStatusPlaying);
        // The producer is held waiting for room in its queue when the pause
        // comes (it waits from the queue's limit until the queue falls below
        // the resume threshold): the pause must not end its stream.
        auto* source = dynamic_cast<IFramePathRenderer*>(player.Get());
        ASSERT_TRUE(source);
        const auto filled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (source->GetQueuedFrameCount() < source->GetResumeThreshold() &&
               std::chrono::steady_clock::now() < filled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player->Pause();
        EXPECT_EQ(player->GetState(), qzMovieStatusPaused);
        const size_t before = shown.size();
        const int32_t held = shown.back().number;
        shown = Watch(d, player.Get(), dest, 1.0, shown);
        EXPECT_EQ(shown.size(), before) << "a paused movie holds its picture";
        EXPECT_EQ(player->GetState(), qzMovieStatusPaused);
        const uint64_t resumed = m_clock->GetTimeMicrosec();
        player->Start();
        shown = Watch(d, player.Get(), dest, 3.0, shown);
        EXPECT_EQ(player->GetState(), qzMovieStatusStopped) << "the movie ended by itself";
        // Every picture once, in order; the one after the pause comes a frame
        // after the resume, not as late as the movie had played.
        std::vector<int32_t> numbers;
        for (const Shown& s : shown)
            if (s.number >= 0)
                numbers.push_back(s.number);
        std::vector<int32_t> all(frames);
        for (int32_t n = 0; n < frames; ++n)
            all[n] = n;
        EXPECT_EQ(numbers, all);
        const auto after =
            std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.number == held + 1; });
        ASSERT_NE(after, shown.end());
        EXPECT_LT(after->blankMicro - static_cast<int64_t>(resumed), 70000);
        EXPECT_EQ(player->GetFramesDropped(), 0);
        EXPECT_EQ(player->GetFramesDisplayed(), frames);
        player->Close();
        d->Close();
    }
}

TEST_F(MoviePlayerTest, OpenErrorsLeaveTheManagerAsItWas)
{
    TestDisplay* d = Start({60, 1});
    auto* manager = dynamic_cast<CDisplayMoviePlayerManager*>(d->GetMovieManager());
    ASSERT_TRUE(manager);
    EXPECT_EQ(ErrorOf([&] { manager->CreatePlayer(FixtureFolder() + "/none.mp4"); }), 11067);
    EXPECT_EQ(manager->GetPlayerCount(), 0u);
    // A movie of one picture has a frame to show.
    const std::string one = MakeMovie({"one.mp4", "libx264", "25", 1, 64, 32, ""});
    CRef<CMoviePlayerBase> player = Load(d, one, {0, 0, 64, 32});
    ASSERT_TRUE(player);
    EXPECT_EQ(manager->GetPlayerCount(), 1u);
    CRtePtr<CMovieDisplayFrameManager> collected;
    collected.Attach(player->GetFrames());
    EXPECT_EQ(collected->GetCount(), 1u);
    manager->RemovePlayer(player.Get());
    EXPECT_EQ(manager->GetPlayerCount(), 0u);
    // A source rectangle outside the picture.
    CRef<CMoviePlayerBase> again = Load(d, one, {0, 0, 64, 32});
    EXPECT_EQ(ErrorOf([&] { again->SetSourceRect({0, 0, 65, 32}); }), 11055);
    d->Close();
    EXPECT_EQ(d->GetMovieManager(), nullptr) << "closing drops the manager";
}

TEST_F(MoviePlayerTest, TheCodecMapChoosesThePlayerByExtension)
{
    TestDisplay* d = Start({60, 1});
    auto* manager = dynamic_cast<CDisplayMoviePlayerManager*>(d->GetMovieManager());
    ASSERT_TRUE(manager);
    const std::string home = FixtureFolder() + "/xdg-player";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::filesystem::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
    std::ofstream(CZvkGraphBuilder::GetCodecMapPath())
        << "<CodecMap><Extensions><Extension><When>.mp4</When>"
           "<Use>{E436EBB5-524F-11CE-9F53-0020AF0BA770}</Use></Extension>"
           "<Extension><When>.mkv</When><Use>{777B09FE-3980-4F01-BD77-F7F9A08A9594}</Use></Extension>"
           "</Extensions></CodecMap>";
    const std::string mp4 = MakeMovie({"mapped.mp4", "libx264", "25", 5, 64, 32, ""});
    const std::string mkv = MakeMovie({"mapped.mkv", "libx264", "25", 5, 64, 32, ""});
    // A source the graph builder cannot make: the media-graph player
    // finds no picture.
    std::string text;
    try
    {
        manager->CreatePlayer(mp4);
    }
    catch (const CRteException& e)
    {
        text = e.ErrMsg();
    }
    EXPECT_EQ(text.rfind("An error occurred while attempting to load the movie\nMarker: 236", 0), 0u) << text;
    EXPECT_EQ(manager->GetPlayerCount(), 0u);
    CRef<CMoviePlayerBase> player = Load(d, mkv, {0, 0, 64, 32});
    EXPECT_TRUE(player);
    EXPECT_EQ(manager->GetPlayerCount(), 1u);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(MoviePlayerTest, BothPlayersGiveAMovieTheSameSchedule)
{
    const int32_t frames = 30;
    const std::string path = MakeMovie({"both.mp4", "libx264", "25", frames, 64, 32, ""});
    ASSERT_FALSE(path.empty());
    const std::string home = FixtureFolder() + "/xdg-both";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::filesystem::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
    CZvkGraphBuilder::SetClipRenderFolder(CLIPRENDER_FOLDER);
    const Rect dest{200, 100, 264, 132};
    struct Run
    {
        std::vector<int32_t> numbers; // refresh and number of each picture shown
        int32_t displayed = 0;
        int32_t dropped = 0;
        bool graph = false;
    };
    std::vector<Run> runs;
    for (const char* use : {"{777B09FE-3980-4F01-BD77-F7F9A08A9594}", "filesrc"})
    {
        const bool graph = std::string(use) == "filesrc";
        SCOPED_TRACE(graph ? "media graph" : "FFmpeg");
        std::ofstream(CZvkGraphBuilder::GetCodecMapPath())
            << "<CodecMap><Extensions><Extension><When>.mp4</When><Use>"
            << (graph ? CanonicalGuidText(mediagraph::FactoryClassId("filesrc")) : std::string(use))
            << "</Use></Extension></Extensions></CodecMap>";
        TestDisplay* d = Start({60, 1});
        CRef<CMoviePlayerBase> player = Load(d, path, dest);
        ASSERT_TRUE(player);
        EXPECT_EQ(dynamic_cast<CMoviePlayerGraph*>(player.Get()) != nullptr, graph);
        const std::vector<Shown> shown = Play(d, player.Get(), dest, frames / 25.0 + 1);
        EXPECT_EQ(player->GetState(), qzMovieStatusStopped) << "the movie ended by itself";
        Run run;
        run.graph = graph;
        // Each new picture on the screen by the refresh it came at, counted
        // from the first picture's.
        const double period = 1e6 / 60;
        int64_t first = -1;
        for (const Shown& x : shown)
        {
            if (x.number < 0)
                continue;
            if (first < 0)
                first = x.blankMicro;
            run.numbers.push_back(static_cast<int32_t>(std::llround((x.blankMicro - first) / period)));
            run.numbers.push_back(x.number);
        }
        run.displayed = player->GetFramesDisplayed();
        run.dropped = player->GetFramesDropped();
        EXPECT_EQ(run.displayed + run.dropped, frames);
        runs.push_back(run);
        player->Close();
        d->Close();
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].numbers, runs[0].numbers) << "every picture at the same refresh";
    EXPECT_EQ(runs[1].displayed, runs[0].displayed);
    EXPECT_EQ(runs[1].dropped, runs[0].dropped);
    EXPECT_EQ(runs[0].numbers.back(), frames - 1);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(MoviePlayerTest, DamagedFilesEndWithTheirErrorOrPlayToWhereTheyBreak)
{
    const std::string path = MakeMovie({"dmgplay.mp4", "libx264", "25", 50, 64, 32, "-g 5"});
    ASSERT_FALSE(path.empty());
    TestDisplay* d = Start({60, 1});
    std::vector<std::string> files = {TruncatedCopy(path, 0.5), TruncatedCopy(path, 0.02)};
    for (uint32_t seed = 11; seed <= 14; ++seed)
        files.push_back(BitFlippedCopy(path, 89 + seed, seed));
    // Pictures the decoder refuses from the second key picture on.
    const std::string keyed = MakeMovie({"dmgkey.webm", "libvpx", "25", 20, 64, 32, "-g 5"});
    ASSERT_FALSE(keyed.empty());
    files.push_back(HugeKeyPictureCopy(keyed, 2));
    auto* manager = dynamic_cast<CMoviePlayerManager*>(d->GetMovieManager());
    ASSERT_TRUE(manager);
    int32_t allFaults = 0;
    int32_t allWarned = 0;
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        CRef<CMoviePlayerBase> player;
        {
            std::lock_guard<std::mutex> hold(m_debug.lock);
            m_debug.text.clear();
        }
        const int32_t error = ErrorOf([&] { player = Load(d, file, {0, 0, 64, 32}); });
        if (error)
        {
            EXPECT_TRUE(error == 11116 || error == 11117 || error == 11053 || error == 11119 ||
                        error == 11120)
                << error;
            continue;
        }
        Play(d, player.Get(), {0, 0, 64, 32}, 3);
        EXPECT_EQ(player->GetState(), qzMovieStatusStopped) << "the movie ends, it does not hang";
        // What decoding met reaches the load report beside the file as its
        // warnings, and each refused packet a warning of its own.
        const int32_t faults = dynamic_cast<CMoviePlayerFFmpeg*>(player.Get())->GetDecodeFaults();
        allFaults += faults;
        XmlDocument report;
        ASSERT_TRUE(report.LoadFile(file + "-VideoLoadReport.xml"));
        EXPECT_EQ(PersistXML_GetLong(report.AsNode(), "MediaFile/Reports/Report/NumWarnings", -1), faults);
        EXPECT_EQ(PersistXML_GetLong(report.AsNode(),
                                     "MediaFile/Reports/Report/FilterBlocks/FilterBlock/NumWarnings", -1),
                  faults);
        int32_t warned = 0;
        for (size_t at = m_debug.text.find("Bad decode ("); at != std::string::npos;
             at = m_debug.text.find("Bad decode (", at + 1))
            ++warned;
        EXPECT_LE(warned, faults);
        allWarned += warned;
        manager->RemovePlayer(player.Get());
    }
    EXPECT_GT(allFaults, 0) << "the damaged files have faults to count";
    EXPECT_GT(allWarned, 0);
    EXPECT_NE(m_debug.text.find("), skipping video frame\n"), std::string::npos) << m_debug.text;
    d->Close();
}

} // namespace

namespace
{

// Two minutes of movie against the refresh: the screen never drifts from
// the movie's time line, and frames that the refresh cannot show are
// counted as dropped, as many as the refresh count leaves no room for.
TEST_F(MoviePlayerTest, TwoMinutesWithoutDriftAndWithCountedDrops)
{
    struct Case
    {
        const char* file;
        const char* rate;
        double fps;
        Fraction refresh;
    };
    // Time moves 10 µs with each clock reading: far finer than a refresh's
    // scheduling window, and quick enough for two minutes.
    m_time.SetStepNs(10000);
    for (const Case& c :
         {Case{"long30.nut", "30", 30.0, {60000, 1001}}, Case{"long60.nut", "60", 60.0, {60000, 1001}}})
    {
        SCOPED_TRACE(c.file);
        const int32_t frames = static_cast<int32_t>(std::lround(120 * c.fps));
        const std::string path = MakeMovie({c.file, "ffv1", c.rate, frames, 64, 8, ""});
        ASSERT_FALSE(path.empty());
        TestDisplay* d = Start(c.refresh);
        const Rect dest{0, 0, 64, 8};
        CRef<CMoviePlayerBase> player = Load(d, path, dest);
        ASSERT_TRUE(player);
        const std::vector<Shown> shown = Play(d, player.Get(), dest, 125);
        EXPECT_EQ(player->GetState(), qzMovieStatusStopped);
        const double period = 1e6 * c.refresh.den / c.refresh.num;
        int64_t firstBlank = -1;
        double worst = 0;
        // The picture carries its number's low 8 bits: counted on here.
        int32_t base = 0;
        int32_t previous = 0;
        for (const Shown& s : shown)
        {
            if (s.number < 0)
                continue;
            if (firstBlank < 0)
                firstBlank = s.blankMicro;
            if (s.number < previous - 128)
                base += 256;
            previous = s.number;
            const int32_t number = base + s.number;
            worst = std::max(worst, std::fabs(s.blankMicro - (firstBlank + number * 1e6 / c.fps)));
        }
        EXPECT_LT(worst, period + 1e6 / c.fps + 2000) << "no drift";
        const int32_t displayed = player->GetFramesDisplayed();
        const int32_t dropped = player->GetFramesDropped();
        EXPECT_EQ(displayed + dropped, frames);
        // A refresh shows at most one frame: the frames beyond the
        // refreshes from the first frame's blank to the one that shows the
        // last (a frame due within the refresh alignment after a blank is
        // shown at that blank) are dropped, and no more.
        const double lastDue = (frames - 1) * 1e6 / c.fps;
        const double align = d->GetRefreshAlignment().GetValue() * period;
        const int32_t refreshes = static_cast<int32_t>(std::ceil((lastDue - align) / period)) + 1;
        const int32_t expected = std::max(0, frames - refreshes);
        EXPECT_GE(dropped, expected) << displayed << " displayed";
        EXPECT_LE(dropped, expected + 1) << displayed << " displayed";
        if (expected == 0)
        {
            EXPECT_EQ(dropped, 0) << "a refresh rate above the frame rate drops nothing";
        }
        player->Close();
        d->Close();
    }
}

} // namespace

namespace
{

// Writing the current position moves the picture, in either player the same
// way: the first picture after the write is the one at the new position, at
// the next refresh, and the movie goes on from there; a position past the
// end is the end.
TEST_F(MoviePlayerTest, APositionWriteMovesThePictureTheSameInBothPlayers)
{
    const int32_t frames = 60;
    const std::string path = MakeMovie({"move.mp4", "libx264", "30", frames, 64, 32, "-g 10"});
    ASSERT_FALSE(path.empty());
    const std::string graphPath = MakeMovie({"move.mov", "libx264", "30", frames, 64, 32, "-g 10"});
    ASSERT_FALSE(graphPath.empty());
    GraphPlayerForExtension graphForMov("xdg-move", ".mov");
    enum class MoveWhen
    {
        BeforePlay,
        Playing,
        Paused
    };
    struct MoveCase
    {
        MoveWhen when;
        double seconds;
        int32_t first; // the first picture after the write; -1 for none
    };
    const Rect dest{100, 100, 164, 132};
    for (const MoveCase& c : {MoveCase{MoveWhen::BeforePlay, 1.2, 36}, MoveCase{MoveWhen::Playing, 1.2, 36},
                              MoveCase{MoveWhen::Playing, 0.1, 3}, MoveCase{MoveWhen::Paused, 0.2, 6},
                              MoveCase{MoveWhen::Playing, 9.0, -1}})
    {
        SCOPED_TRACE(testing::Message() << "to " << c.seconds << " s, case " << static_cast<int>(c.when));
        std::vector<std::vector<int64_t>> runs;
        for (const std::string& file : {path, graphPath})
        {
            SCOPED_TRACE(file);
            TestDisplay* d = Start({60, 1});
            CRef<CMoviePlayerBase> player = Load(d, file, dest);
            ASSERT_TRUE(player);
            EXPECT_EQ(dynamic_cast<CMoviePlayerGraph*>(player.Get()) != nullptr, file == graphPath);
            const CMovieFrameTime to(static_cast<int64_t>(c.seconds * 1e7));
            std::vector<Shown> shown;
            size_t before = 0;
            uint64_t written = 0;
            if (c.when == MoveWhen::BeforePlay)
            {
                player->SetCurrentPosition(to);
                EXPECT_EQ(player->GetCurrentPosition().GetTime(), to.GetTime());
                written = m_clock->GetTimeMicrosec();
                shown = Play(d, player.Get(), dest, 3);
                // The dark screen before the first picture reads as 0.
                if (!shown.empty() && shown.front().number == 0)
                    before = 1;
            }
            else
            {
                shown = Play(d, player.Get(), dest, 0.5);
                if (c.when == MoveWhen::Paused)
                    player->Pause();
                player->SetCurrentPosition(to);
                if (c.when == MoveWhen::Paused)
                {
                    EXPECT_EQ(player->GetCurrentPosition().GetTime(), to.GetTime());
                    player->Start();
                }
                before = shown.size();
                written = m_clock->GetTimeMicrosec();
                shown = Watch(d, player.Get(), dest, 3, shown);
            }
            EXPECT_EQ(player->GetState(), qzMovieStatusStopped) << "the movie ended by itself";
            // Frames of the old position that the write passed over were
            // never due: none counts as dropped (virtual time: none is late).
            EXPECT_EQ(player->GetFramesDropped(), 0);
            // What came after the write: each picture by its refresh after
            // the write, and its number.
            std::vector<int64_t> after;
            for (size_t i = before; i < shown.size(); ++i)
                if (shown[i].number >= 0)
                {
                    after.push_back(
                        std::llround((shown[i].blankMicro - static_cast<int64_t>(written)) / (1e6 / 60)));
                    after.push_back(shown[i].number);
                }
            if (c.first < 0)
            {
                EXPECT_TRUE(after.empty()) << "nothing past the end";
            }
            else
            {
                ASSERT_GE(after.size(), 2u);
                EXPECT_EQ(after[1], c.first);
                EXPECT_LE(after[0], 2) << "the new position at once";
                // Then on in order to the last picture, none left out.
                for (size_t i = 3; i < after.size(); i += 2)
                    EXPECT_EQ(after[i], after[i - 2] + 1);
                EXPECT_EQ(after.back(), frames - 1);
            }
            runs.push_back(after);
            player->Close();
            d->Close();
        }
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[1], runs[0]) << "the same pictures at the same refreshes";
    }
}

} // namespace
