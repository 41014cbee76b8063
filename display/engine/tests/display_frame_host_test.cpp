// Display frame hosts and their manager against a scripted display and a
// frozen virtual clock: scheduling and dropping frames, the per-refresh
// pass's timing window and reason codes, the stimulus update on flipping
// and blitting displays, host removal, and the update-host log. On a real
// display in virtual time: canvas drawing and stimulus regions reaching the
// monitor through the hosts, the current stimulus holding passes back, and a
// display frame shown at the blank its flip was requested for.
#include "display/engine/display_frame_host.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/runtime/runnable_input.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame.h"
#include "display/engine/display_platform.h"
#include "display/engine/flip_request.h"
#include "display/engine/surface_pool.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/offscreen_backend.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

struct ScriptedDisplay : IFrameHostDisplay
{
    bool flipping = true;
    bool ready = true;
    bool pending = false;
    bool backCurrent = true;
    bool updateMakesCurrent = true;
    bool flipOk = true;
    uint64_t next = 0;
    double durationMs = 0;
    Stimulus stimulus;
    int flips = 0, updates = 0, waits = 0;
    std::vector<Rect> copies;
    std::vector<CDisplayFrame*> lastShown;

    bool IsFlipping() override { return flipping; }
    bool IsReadyToFlip() override { return ready; }
    bool HasPendingFlip() override { return pending; }
    bool IsBackBufferCurrent() override { return backCurrent; }
    void UpdateBackBuffer() override
    {
        ++updates;
        backCurrent = updateMakesCurrent;
    }
    uint64_t GetNextRefreshTime() override { return next; }
    double GetRefreshDuration() override { return durationMs; }
    bool RequestFlip(const std::vector<CDisplayFrame*>& shown) override
    {
        ++flips;
        lastShown = shown;
        return flipOk;
    }
    void WaitForVerticalBlank() override { ++waits; }
    void CopyToScreen(const Rect& r) override { copies.push_back(r); }
    void PaintChildWindows(Surface*) override {}
    Stimulus GetCurrentStimulus() override { return stimulus; }
};

// A rendered 64x48 frame of one colour from the pool, for the rectangle.
CRtePtr<CDisplayFrame> FilledFrame(CSurfaceBufferManager& pool, int32_t number, uint32_t pixel, Rect where)
{
    CRtePtr<CDisplayFrame> f;
    f.Attach(new CDisplayFrame());
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(pool.TakeFreeBuffer());
    BltFx fx;
    fx.fillColor = pixel;
    buffer->GetSurface()->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    f->SetSurfaceBuffer(buffer.Get());
    f->SetContentRect({0, 0, 64, 48});
    f->SetDisplayRect(where);
    f->SetFrameNumber(number);
    f->SetState(CDisplayFrame::StatusRendered);
    return f;
}

class FrameHostTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_time.SetStepNs(0);
    }
    void TearDown() override
    {
        m_frames.clear();
        m_host = nullptr;
        if (m_manager)
            m_manager->Shutdown();
        m_manager = nullptr;
        if (m_pool)
            m_pool->Shutdown();
        m_pool = nullptr;
        DisplayTest::TearDown();
    }
    void Start()
    {
        m_display = OpenDevice("Display", 1, 640, 480);
        m_display->Init();
        m_manager.Attach(m_display->GetDisplayFrameHostManager(true));
        m_scripted = std::make_shared<ScriptedDisplay>();
        m_manager->SetDisplay(m_scripted);
        m_host.Attach(m_manager->CreateHost());
        m_pool.Attach(new CSurfaceBufferManager(m_display, 64, 48));
    }
    uint64_t Now() { return m_clock->GetTimeMicrosec(); }
    CDisplayFrame* Frame(int32_t number, uint32_t pixel = 0x00FF00, Rect where = {100, 100, 164, 148})
    {
        CRtePtr<CDisplayFrame> f = FilledFrame(*m_pool, number, pixel, where);
        m_frames.push_back(f);
        return f;
    }
    // A refresh pass with now placed at the fraction of the refresh period
    // after the last refresh (flipping) or the given µs before the next.
    int32_t PassAt(double fractionAfterLast)
    {
        const double period = 16666.666666666668;
        m_scripted->next = Now() + static_cast<uint64_t>(period * (1.0 - fractionAfterLast));
        m_manager->SetUpdatePending(true);
        return m_manager->OnRefresh();
    }
    int32_t BlitPassWithNextIn(uint64_t microsAhead)
    {
        m_scripted->next = Now() + microsAhead;
        return m_manager->OnRefresh();
    }

    TestDisplay* m_display = nullptr;
    CRtePtr<CDisplayFrameHostManager> m_manager;
    CRtePtr<CDisplayFrameHost> m_host;
    CRef<CSurfaceBufferManager> m_pool;
    std::shared_ptr<ScriptedDisplay> m_scripted;
    std::vector<CRtePtr<CDisplayFrame>> m_frames;
};

TEST_F(FrameHostTest, ASecondFrameBeforeAPassDropsTheFirst)
{
    Start();
    CDisplayFrame* first = Frame(2, 0x0000FF);
    CDisplayFrame* second = Frame(3, 0x00FF00);
    m_host->ScheduleFrame(first);
    EXPECT_EQ(first->GetStatus(), CDisplayFrame::StatusScheduled);
    EXPECT_NE(first->GetTimeScheduled(), 0u);
    m_host->ScheduleFrame(second);
    EXPECT_EQ(first->GetStatus(), CDisplayFrame::StatusDropped);
    EXPECT_EQ(first->GetReasonDropped(), 2);
    EXPECT_NE(first->GetTimeDropped(), 0u);

    EXPECT_EQ(PassAt(0.3), kReasonCompleted);
    EXPECT_EQ(second->GetStatus(), CDisplayFrame::StatusDisplayed);
    EXPECT_EQ(second->GetCopyTime(), second->GetTimeDisplayed());
    EXPECT_EQ(m_scripted->flips, 1);
    ASSERT_EQ(m_scripted->lastShown.size(), 1u);
    EXPECT_EQ(m_scripted->lastShown[0], second);
    EXPECT_EQ(m_manager->GetTargetSurface()->GetPixel(120, 120), 0x00FF00u);
    EXPECT_FALSE(m_manager->IsUpdatePending());
}

TEST_F(FrameHostTest, TheFirstFrameOfAStreamLeavesItsAreaToTheStimulus)
{
    Start();
    m_host->ScheduleFrame(Frame(1));
    EXPECT_FALSE(m_host->OwnsArea());
    EXPECT_FALSE(m_manager->IsUpdatePending());
    m_host->ScheduleFrame(Frame(2));
    EXPECT_TRUE(m_host->OwnsArea());
    EXPECT_TRUE(m_manager->IsUpdatePending());
    EXPECT_FALSE(m_host->SetSurfaceSize(64, 48)) << "the same size keeps the surface";
    EXPECT_TRUE(m_host->SetSurfaceSize(32, 48));
}

TEST_F(FrameHostTest, RefreshPassReasonsOnAFlippingDisplay)
{
    Start();
    struct Case
    {
        const char* what;
        double at;
        int32_t reason;
    };
    // Window: 0.25 to 0.5 of the period after the last refresh.
    const Case cases[] = {
        {"too early", 0.2, kReasonTooEarly},
        {"inside", 0.3, kReasonCompleted},
        {"at the end", 0.49, kReasonCompleted},
        {"too late", 0.6, kReasonTooLate},
    };
    for (const Case& c : cases)
    {
        m_host->ScheduleFrame(Frame(2));
        EXPECT_EQ(PassAt(c.at), c.reason) << c.what;
        EXPECT_EQ(m_manager->IsUpdatePending(), c.reason != kReasonCompleted) << c.what;
    }
}

TEST_F(FrameHostTest, RefreshPassGivesUpEarlyWithItsReason)
{
    Start();
    m_host->ScheduleFrame(Frame(2));
    m_scripted->ready = false;
    EXPECT_EQ(PassAt(0.3), kReasonNotReadyFirst);
    m_scripted->ready = true;

    m_scripted->backCurrent = false;
    m_scripted->updateMakesCurrent = false;
    EXPECT_EQ(PassAt(0.3), kReasonBackNotCurrent);
    EXPECT_EQ(m_display->GetReservedValue(98765), 1);
    m_scripted->updateMakesCurrent = true;

    m_manager->GetTargetSurface()->BusyNextStatusQueries(1);
    EXPECT_EQ(PassAt(0.3), kReasonTargetBusy);

    m_scripted->stimulus.present = true;
    EXPECT_EQ(PassAt(0.3), kReasonNoOnset);
    m_scripted->stimulus.absorbingPreRelease = true;
    m_scripted->stimulus.adjustedTargetOnsetMicro = Now();
    EXPECT_EQ(PassAt(0.3), kReasonPreRelease);
    m_scripted->stimulus = {};

    m_manager->SetActive(false);
    EXPECT_EQ(PassAt(0.3), kReasonRaised) << "an inactive manager does nothing";
    m_manager->SetActive(true);
    EXPECT_EQ(PassAt(0.3), kReasonCompleted);
}

TEST_F(FrameHostTest, RefreshPassOnABlittingDisplayWantsTheNextRefresh2To4MsAway)
{
    Start();
    m_scripted->flipping = false;
    const std::pair<uint64_t, int32_t> cases[] = {
        {1999, kReasonOutsideBlitWindow},
        {2000, kReasonCompleted},
        {4000, kReasonCompleted},
        {4001, kReasonOutsideBlitWindow},
    };
    for (const auto& [ahead, reason] : cases)
    {
        m_host->ScheduleFrame(Frame(2));
        EXPECT_EQ(BlitPassWithNextIn(ahead), reason) << ahead;
    }
    EXPECT_EQ(m_scripted->waits, 2);
    ASSERT_EQ(m_scripted->copies.size(), 2u);
    EXPECT_EQ(m_scripted->copies[0], (Rect{100, 100, 164, 148}));
    EXPECT_EQ(m_scripted->flips, 0);
}

TEST_F(FrameHostTest, UpdateOverAHostOwningTheWholeTargetSkipsTheStimulusCopy)
{
    Start();
    CDisplayFrame* whole = Frame(2, 0x00FF00, {0, 0, 640, 480});
    m_host->ScheduleFrame(whole);
    std::shared_ptr<Surface> stimulus;
    ASSERT_EQ(Surface::Create({640, 480, m_manager->GetTargetSurface()->GetFormat(), MemoryKind::System},
                              nullptr, stimulus),
              kOk);
    BltFx fx;
    fx.fillColor = 0xFF0000;
    stimulus->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    m_manager->UpdateHosts(stimulus.get(), 0, 0, 0, 0, 640, 480);
    EXPECT_EQ(m_manager->GetTargetSurface()->GetPixel(5, 5), 0x00FF00u)
        << "the host's picture, not the stimulus";
    EXPECT_EQ(whole->GetStatus(), CDisplayFrame::StatusDisplayed);
    EXPECT_EQ(m_scripted->flips, 1);

    m_scripted->flipOk = false;
    EXPECT_EQ(ErrorOf([&] { m_manager->UpdateHosts(stimulus.get(), 0, 0, 0, 0, 640, 480); }), 11090);
    EXPECT_EQ(ErrorOf([&] { m_manager->UpdateHosts(nullptr, 0, 0, 0, 0, 640, 480); }), 11033);
    EXPECT_EQ(ErrorOf([&] { m_manager->UpdateHosts(stimulus.get(), 0, 0, 0, 0, 0, 480); }), 11035);
}

TEST_F(FrameHostTest, BlittingUpdateCopiesInBandsOrInOneWithoutABandHeight)
{
    Start();
    m_scripted->flipping = false;
    std::shared_ptr<Surface> stimulus;
    ASSERT_EQ(Surface::Create({640, 480, m_manager->GetTargetSurface()->GetFormat(), MemoryKind::System},
                              nullptr, stimulus),
              kOk);
    m_manager->UpdateHosts(stimulus.get(), 0, 0, 0, 0, 640, 480);
    EXPECT_EQ(m_scripted->copies,
              (std::vector<Rect>{{0, 0, 640, 120}, {0, 120, 640, 240}, {0, 240, 640, 480}}));

    m_scripted->copies.clear();
    m_display->SetSegmentCopyHeight(0);
    m_manager->UpdateHosts(stimulus.get(), 0, 0, 0, 0, 640, 480);
    EXPECT_EQ(m_scripted->copies, (std::vector<Rect>{{0, 0, 640, 480}})) << "the stimulus is still shown";

    m_scripted->copies.clear();
    m_manager->UpdateHosts(stimulus.get(), 0, 0, 600, 400, 100, 100);
    EXPECT_EQ(m_scripted->copies, (std::vector<Rect>{{600, 400, 640, 480}})) << "cut to the target";
}

TEST_F(FrameHostTest, RemovingAHostDrawsItsScheduledFrameOnceMore)
{
    Start();
    CRtePtr<CDisplayFrameHost> other;
    other.Attach(m_manager->CreateHost());
    CDisplayFrame* f = Frame(2);
    m_host->ScheduleFrame(f);
    other->ScheduleFrame(Frame(3, 0x0000FF, {300, 300, 364, 348}));
    m_manager->RemoveHost(m_host);
    EXPECT_EQ(f->GetStatus(), CDisplayFrame::StatusDisplayed);
    EXPECT_EQ(m_manager->GetHostCount(), 1u);
    EXPECT_TRUE(m_manager->IsUpdatePending()) << "the other host still has a frame to show";

    m_manager->BringHostToFront(other);
    EXPECT_EQ(ErrorOf([&] { other->ScheduleFrame(nullptr); }), 11029);
}

class UpdateHostLogTest : public FrameHostTest
{
protected:
    void SetUp() override
    {
        FrameHostTest::SetUp();
        m_folder = std::filesystem::temp_directory_path() / ("tessaly-uhl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        setenv("Tessaly-DataPath", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        FrameHostTest::TearDown();
        unsetenv("Tessaly-DataPath");
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
};

TEST_F(UpdateHostLogTest, OneLinePerPassInsideTheDataFolder)
{
    SetValue("Display.UpdateHostInfoFilename", "../../escape/hosts.txt");
    Start();
    m_host->ScheduleFrame(Frame(2));
    PassAt(0.1);
    PassAt(0.3);
    m_manager->Shutdown();
    std::ifstream in(m_folder / "hosts.txt");
    ASSERT_TRUE(in) << "written under its own name inside the data folder";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("NextRefresh\tReason\tTimeStart", 0), 0u);
    for (const std::string& line : lines)
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 16) << line;
    EXPECT_NE(lines[1].find("\t1004\t"), std::string::npos);
    EXPECT_NE(lines[2].find("\t4321\t"), std::string::npos);
}

TEST_F(UpdateHostLogTest, NoPassesNoFile)
{
    SetValue("Display.UpdateHostInfoFilename", "hosts.txt");
    Start();
    m_manager->Shutdown();
    EXPECT_FALSE(std::filesystem::exists(m_folder / "hosts.txt"));
}

} // namespace

namespace
{

class FrameHostOnDeviceTest : public DisplayTest
{
protected:
    static bool FlipPending(TestDisplay* d)
    {
        CRef<CFlipRequest> pending;
        pending.Attach(d->GetPendingFlip());
        return static_cast<bool>(pending);
    }
    // Run-loop steps until the last flip completed and the next may come.
    static void Settle(TestDisplay* d)
    {
        for (int step = 0; step < 20000 && (FlipPending(d) || !d->IsReadyToFlip()); ++step)
            d->OnRunLoop();
    }
    static std::shared_ptr<const Surface> ScanOut()
    {
        return static_cast<OffscreenBackend*>(CDisplayPlatform::GetBackend())->GetScanOutImage(0);
    }
    // A rectangle drawn on the display's canvas is shown by the next flip.
    void CanvasDrawingReachesTheScanOut(const std::string& api)
    {
        // Driven by the test's thread, the time waits for the presenting
        // thread, and the flips' deadlines are on that time: a loaded
        // machine that holds the presenting thread back no longer ends the
        // flip unshown.
        m_time.Drive();
        TestDisplay* d = StartFlippingDisplay(api);
        CRtePtr<CDisplayFrameHostManager> manager;
        manager.Attach(d->GetDisplayFrameHostManager(false));
        ASSERT_TRUE(manager) << "a flipping display presents through its frame hosts";
        Settle(d);
        CRtePtr<CCanvas> canvas;
        canvas.Attach(d->Canvas());
        ASSERT_TRUE(canvas);
        canvas->SetFillColor(0x0000FF);
        canvas->Rectangle(10, 10, 100, 100);
        Settle(d);
        const auto shown = ScanOut();
        ASSERT_TRUE(shown);
        const uint32_t drawn = d->GetWorkingSurface()->GetPixel(50, 50);
        EXPECT_NE(drawn, d->GetWorkingSurface()->GetPixel(500, 500))
            << "the rectangle is in the working surface";
        EXPECT_EQ(shown->GetPixel(50, 50), drawn);
        EXPECT_EQ(shown->GetPixel(500, 500), d->GetWorkingSurface()->GetPixel(500, 500));
    }
};

TEST_F(FrameHostOnDeviceTest, CanvasDrawingOnAFlippingLegacyDisplayReachesTheScanOut)
{
    CanvasDrawingReachesTheScanOut("DX7");
}

TEST_F(FrameHostOnDeviceTest, CanvasDrawingThroughThePresentationTargetReachesTheScanOut)
{
    CanvasDrawingReachesTheScanOut("DX11");
}

TEST_F(FrameHostOnDeviceTest, AStimulusRegionOnADisplayWithHostsThatDoesNotFlipReachesTheScanOut)
{
    SetValue("Display.API", "DX7");
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    d->Init();
    ASSERT_FALSE(d->GetFlippingEnabled());
    CRtePtr<CDisplayFrameHostManager> manager;
    manager.Attach(d->GetDisplayFrameHostManager(true));
    // A pass over the working surface alone leaves the hosts asleep; the
    // stimulus's region wakes them and is copied to the screen.
    manager->SetActive(false);
    std::shared_ptr<Surface> picture;
    ASSERT_EQ(Surface::Create({64, 64, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture), kOk);
    BltFx fx;
    fx.fillColor = 0x00ABCDEF;
    picture->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    d->UpdateDisplayRegion(picture.get(), 0, 0, 20, 30, 64, 64);
    EXPECT_TRUE(manager->IsActive());
    const auto shown = ScanOut();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetPixel(40, 50), 0x00ABCDEFu);
    EXPECT_NE(shown->GetPixel(10, 10), 0x00ABCDEFu);
}

// A stimulus that lets the test look in at the steps of its run.
class StepStimulus : public CRteRunnableInputObject
{
public:
    std::function<void(const char* step)> onStep;
    // While set, the onset the stimulus says it is released for.
    std::optional<uint32_t> adjustedOnset;

    uint32_t GetAdjustedTargetOnsetTime(uint32_t target) override
    {
        return adjustedOnset ? *adjustedOnset : CRteRunnableInputObject::GetAdjustedTargetOnsetTime(target);
    }
    void DoSetup() override { onStep("setup"); }
    void DoActionPriorToOnsetSync() override { onStep("before onset"); }
    void DoAction() override { onStep("after onset"); }

protected:
    ~StepStimulus() override = default;
};

TEST_F(FrameHostOnDeviceTest, TheDisplaysCurrentStimulusHoldsTheRefreshPassBack)
{
    TestDisplay* d = StartFlippingDisplay("DX7");
    CRtePtr<CDisplayFrameHostManager> manager;
    manager.Attach(d->GetDisplayFrameHostManager(false));
    ASSERT_TRUE(manager);
    Settle(d);
    auto pass = [&]
    {
        manager->SetUpdatePending(true);
        return manager->OnRefresh();
    };
    auto isStimulusReason = [](int32_t reason)
    { return reason == kReasonPreRelease || reason == kReasonNoOnset; };
    EXPECT_FALSE(isStimulusReason(pass())) << "no stimulus holds nothing back";

    CRtePtr<StepStimulus> stimulus;
    stimulus.Attach(new StepStimulus());
    stimulus->SetName("Probe");
    stimulus->SetDuration(0);
    stimulus->SetOnsetSync(0);
    d->SetCurrentStimDisplay(stimulus.Get());
    struct Seen
    {
        std::string step;
        int32_t reason;
    };
    std::vector<Seen> seen;
    stimulus->onStep = [&](const char* step)
    {
        if (std::string(step) == "setup")
        {
            const uint64_t next = d->GetNextRefreshTime();
            // Released for a time before the next refresh, then for one
            // well after it.
            for (uint64_t micro : {next - 5000, next + 1000000})
            {
                stimulus->adjustedOnset = static_cast<uint32_t>(micro / 1000);
                seen.push_back({step, pass()});
            }
            stimulus->adjustedOnset.reset();
            return;
        }
        seen.push_back({step, pass()});
    };
    stimulus->Run(nullptr);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].reason, kReasonPreRelease) << "absorbing with its onset before the next refresh";
    EXPECT_FALSE(isStimulusReason(seen[1].reason)) << "absorbing with its onset after the next refresh";
    EXPECT_EQ(seen[2].step, "before onset");
    EXPECT_EQ(seen[2].reason, kReasonNoOnset);
    EXPECT_EQ(seen[3].step, "after onset");
    EXPECT_FALSE(isStimulusReason(seen[3].reason)) << seen[3].reason;
    d->SetCurrentStimDisplay(nullptr);
}

// A frame drawn into a display frame and handed to a host: the hosts' pass
// flips it, and the monitor shows it at the blank that flip was requested
// for (virtual blanks, the realtime clock reading their time). The flip
// request and the frame's own record carry the time it was shown.
class FrameAtTheIntendedBlankTest : public FrameHostOnDeviceTest
{
protected:
    struct Outcome
    {
        uint64_t intendedMicro = 0; // the first blank after the flip request
        int32_t frameStatus = -1;
        uint64_t frameDisplayedMicro = 0;
        uint32_t shownPixel = 0;
    };
    // While the flip is on its way time stands still unless a blank is
    // waited for, so the presenting thread stamps the blank itself.
    Outcome DrawFrameAndPresent(TestDisplay* d, bool freezeWhilePresenting)
    {
        Outcome out;
        CRtePtr<CDisplayFrameHostManager> manager;
        manager.Attach(d->GetDisplayFrameHostManager(false));
        EXPECT_TRUE(manager);
        if (!manager)
            return out;
        CRtePtr<CDisplayFrameHost> host;
        host.Attach(manager->CreateHost());
        CRef<CSurfaceBufferManager> pool;
        pool.Attach(new CSurfaceBufferManager(d, 64, 48));
        CRtePtr<CDisplayFrame> frame = FilledFrame(*pool, 2, kFramePixel, {100, 200, 164, 248});
        host->ScheduleFrame(frame);

        // The pass copies the frame into the flip surface and asks for the
        // flip at once: from the copy on time may stand still. Until then
        // it moves 10 µs a step.
        if (freezeWhilePresenting)
            m_time.SetStepNs(0);
        for (int step = 0; step < 20000 && frame->GetCopyTime() == 0; ++step)
        {
            if (freezeWhilePresenting)
                m_time.Source()->Advance(10000);
            d->OnRunLoop();
        }
        EXPECT_NE(frame->GetCopyTime(), 0u) << "the hosts' pass took the frame";
        out.intendedMicro = ToMicro(m_time.Source()->NextBlankAfter(ToNs(frame->GetCopyTime())));
        // Copied, the frame counts as shown at its copy until its flip
        // completes and dates it. Bounded on the real clock, not by a count
        // of passes: with the test's time frozen the presenting thread
        // needs real time to run, which a loaded machine gives it late
        // (200000 passes ran out under the address sanitizer).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (frame->GetTimeDisplayed() == frame->GetCopyTime() && std::chrono::steady_clock::now() < giveUp)
            d->OnRunLoop();
        m_time.SetStepNs(10000);
        out.frameStatus = frame->GetStatus();
        out.frameDisplayedMicro = frame->GetTimeDisplayed();
        if (const auto shown = ScanOut())
            out.shownPixel = shown->GetPixel(120, 220);
        manager->Shutdown();
        pool->Shutdown();
        return out;
    }
    static uint64_t ToMicro(int64_t ns) { return static_cast<uint64_t>(ns / 1000) + 1000000u; }
    static int64_t ToNs(uint64_t micro) { return static_cast<int64_t>(micro - 1000000u) * 1000; }

    static constexpr uint32_t kFramePixel = 0x0012AB34;
    static constexpr double kReferenceErrorMicro = 11;
    static constexpr uint64_t kPeriodMicro = 16667;
};

TEST_F(FrameAtTheIntendedBlankTest, ThroughThePresentationTargetTheFramesRecordIsTheBlanksTime)
{
    TestDisplay* d = StartFlippingDisplay("DX11");
    Settle(d);
    const Outcome o = DrawFrameAndPresent(d, true);
    EXPECT_EQ(o.shownPixel, kFramePixel) << "the monitor shows the frame";
    EXPECT_EQ(o.frameStatus, CDisplayFrame::StatusDisplayed);
    // The presenting thread dates the frame from its reading of the clock
    // when the flip was signalled, carried on by the blank source's clock:
    // exact to the microsecond of that reading's truncation, and to half
    // the split of the pair of readings (at most 20 µs) when the test's
    // thread moved the time in between, as a loaded machine lets it do.
    EXPECT_NEAR(static_cast<double>(o.frameDisplayedMicro), static_cast<double>(o.intendedMicro),
                kReferenceErrorMicro)
        << "presented at the intended blank, as its record says";
}

TEST_F(FrameAtTheIntendedBlankTest, OnTheLegacyFlipChainTheRecordFallsInTheRefreshOfTheIntendedBlank)
{
    // Without a presentation thread the flip counts as shown 1 ms before the
    // first look more than 2 ms past the refresh it was aimed at: within the
    // refresh that starts at the intended blank. Driven by the test's
    // thread, as a run's script thread drives it, the flip's deadline is on
    // the virtual time: a loaded machine that holds the test's thread back
    // for a quarter second no longer ends the flip at its deadline.
    m_time.Drive();
    TestDisplay* d = StartFlippingDisplay("DX7");
    Settle(d);
    const Outcome o = DrawFrameAndPresent(d, false);
    EXPECT_EQ(o.shownPixel, kFramePixel);
    EXPECT_EQ(o.frameStatus, CDisplayFrame::StatusDisplayed);
    EXPECT_GT(o.frameDisplayedMicro, o.intendedMicro);
    EXPECT_LT(o.frameDisplayedMicro, o.intendedMicro + kPeriodMicro);
}

TEST_F(FrameHostOnDeviceTest, AScheduledFrameIsFlippedAndDatedByItsFlip)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    d->SetFlippingEnabled(true);
    d->Init();
    CRtePtr<CDisplayFrameHostManager> manager;
    manager.Attach(d->GetDisplayFrameHostManager(true));
    CRtePtr<CDisplayFrameHost> host;
    host.Attach(manager->CreateHost());
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 64, 48));
    CRtePtr<CDisplayFrame> frame;
    frame.Attach(new CDisplayFrame());
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(pool->TakeFreeBuffer());
    frame->SetSurfaceBuffer(buffer.Get());
    frame->SetContentRect({0, 0, 64, 48});
    frame->SetDisplayRect({10, 10, 74, 58});
    frame->SetFrameNumber(2);
    host->ScheduleFrame(frame);
    ASSERT_TRUE(manager->IsUpdatePending());

    // The run loop passes until the frame was copied and its flip completed.
    for (int pass = 0; pass < 20000 && (frame->GetStatus() != CDisplayFrame::StatusDisplayed ||
                                        frame->GetTimeDisplayed() == frame->GetCopyTime());
         ++pass)
        d->OnRunLoop();
    EXPECT_EQ(frame->GetStatus(), CDisplayFrame::StatusDisplayed);
    EXPECT_GT(frame->GetTimeDisplayed(), frame->GetCopyTime()) << "dated by the flip, not by the copy";
    manager->Shutdown();
    pool->Shutdown();
}

} // namespace
