// Flip requests: their listeners, and the completion rules of the display's
// run-loop step on the legacy flip chain and through the presentation
// target, against the virtual vertical blank: a frame the target shows
// completes at its presented time, one it cannot show (occluded) or never
// reports completes as timing-suspect, and nothing waits for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "display/engine/display_frame.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_window_proc.h"
#include "display/engine/flip_request.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/engine/tests/support/fake_target.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

class FlipRequestTest : public DisplayTest
{
protected:
    // Runs the display's run-loop step until no flip is pending (a bound of
    // real time only against a fault).
    static void RunUntilComplete(TestDisplay* d)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true)
        {
            CRef<CFlipRequest> pending;
            pending.Attach(d->GetPendingFlip());
            if (!pending || std::chrono::steady_clock::now() > limit)
                return;
            d->OnRunLoop();
        }
    }
};

class RecordingListener : public CFlipRequestNotifyBase
{
public:
    std::vector<int32_t> states;
    CFlipRequest* leaveOn = nullptr;
    void OnFlipRequest(CFlipRequest* request, int32_t state) override
    {
        states.push_back(state);
        if (leaveOn == request)
            request->RemoveListener(this);
    }
};

TEST(FlipRequestListeners, AListenerThatLeavesMakesNoneMissItsTurn)
{
    CRef<CFlipRequest> request;
    request.Attach(new CFlipRequest());
    CRef<RecordingListener> first, second;
    first.Attach(new RecordingListener());
    second.Attach(new RecordingListener());
    first->leaveOn = request.Get();
    request->AddListener(first.Get());
    request->AddListener(second.Get());
    request->Notify(CFlipRequest::StateRequested);
    EXPECT_EQ(first->states, std::vector<int32_t>{1});
    EXPECT_EQ(second->states, std::vector<int32_t>{1});
    EXPECT_EQ(request->GetListenerCount(), 1u);
}

TEST(FlipRequestListeners, ADisplayFrameLearnsItsShownTimeAtCompletionOnly)
{
    CRtePtr<CDisplayFrame> frame;
    frame.Attach(new CDisplayFrame());
    CRef<CFlipRequest> request, other;
    request.Attach(new CFlipRequest());
    other.Attach(new CFlipRequest());
    CRef<CFlipRequestNotifyDisplayFrame> listener;
    listener.Attach(new CFlipRequestNotifyDisplayFrame(frame.Get(), request.Get()));
    request->AddListener(listener.Get());
    request->m_tCompleted = 123456;
    request->Notify(CFlipRequest::StateAcknowledged);
    listener->OnFlipRequest(other.Get(), CFlipRequest::StateCompleted);
    EXPECT_EQ(frame->GetTimeDisplayed(), 0u);
    EXPECT_EQ(request->GetListenerCount(), 1u) << "still attached";
    request->Notify(CFlipRequest::StateCompleted);
    EXPECT_EQ(frame->GetTimeDisplayed(), 123456u);
    EXPECT_EQ(request->GetListenerCount(), 0u);
    EXPECT_EQ(listener->GetFrame(), nullptr);

    // Any other object is no frame: nothing to tell.
    CRef<CFlipRequestNotifyDisplayFrame> none;
    none.Attach(new CFlipRequestNotifyDisplayFrame(nullptr, request.Get()));
    none->OnFlipRequest(request.Get(), CFlipRequest::StateCompleted);
}

TEST(FlipRequestListeners, ARequestThatNeverCompletesLetsGoOfItsFramesWithItsLastHolder)
{
    // A display closed while its flip was pending never completes it: the
    // request, its listeners and their frames go when the last holder of
    // the request lets go, not never.
    CRtePtr<CDisplayFrame> frame;
    frame.Attach(new CDisplayFrame());
    CRef<CFlipRequest> request;
    request.Attach(new CFlipRequest());
    auto* listener = new CFlipRequestNotifyDisplayFrame(frame.Get(), request.Get());
    request->AddListener(listener);
    CReferencedObject::DropReference(listener);
    EXPECT_EQ(frame->AddRef(), 3u) << "held by the listener";
    frame->Release();
    request->Notify(CFlipRequest::StateAcknowledged);
    request = nullptr;
    EXPECT_EQ(frame->AddRef(), 2u) << "let go with the request";
    frame->Release();
    EXPECT_EQ(frame->GetTimeDisplayed(), 0u);
}

TEST_F(FlipRequestTest, WithoutABackBufferThereIsNoFlip)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    d->SetBackBufferCurrent(true);
    EXPECT_EQ(d->Flip(), nullptr);
    EXPECT_FALSE(d->IsBackBufferCurrent());
}

TEST_F(FlipRequestTest, TheFlipChainCompletesTwoMillisecondsPastTheNextRefresh)
{
    // The test moves the time itself: driven by its thread, the flip's
    // deadline is on that time too, not on a real clock that a loaded
    // machine runs past between two steps.
    m_time.Drive();
    TestDisplay* d = StartFlippingDisplay("DX7");
    d->OnRunLoop(); // the back buffer takes the working surface
    EXPECT_TRUE(d->IsBackBufferCurrent());
    EXPECT_TRUE(d->IsReadyToFlip());
    m_time.SetStepNs(0);
    CRef<CFlipRequest> request;
    request.Attach(d->Flip());
    ASSERT_TRUE(request);
    EXPECT_FALSE(d->IsBackBufferCurrent());
    EXPECT_FALSE(d->IsReadyToFlip()) << "a flip is pending";
    const uint64_t next = request->m_tNextTargetRefresh;
    ASSERT_GT(next, request->m_tRequested);
    // Clock microseconds are the source's nanoseconds / 1000 plus a second.
    auto setClock = [&](uint64_t us) { m_time.Source()->SetNow(static_cast<int64_t>(us - 1000000) * 1000); };
    setClock(next + 1500);
    d->OnRunLoop();
    EXPECT_EQ(request->m_tAcknowledged, next + 1500) << "the chain reports it done";
    EXPECT_EQ(request->m_tCompleted, 0u);
    setClock(next + 2001);
    d->OnRunLoop();
    EXPECT_EQ(request->m_tCompleted, next + 1001);
    EXPECT_FALSE(request->IsTimingSuspect());
    CRef<CFlipRequest> pending;
    pending.Attach(d->GetPendingFlip());
    EXPECT_FALSE(pending);
    m_time.SetStepNs(10000);
}

TEST_F(FlipRequestTest, TheTargetCompletesAtItsPresentedTimeWithItsStatistics)
{
    TestDisplay* d = StartFlippingDisplay("DX11");
    ASSERT_TRUE(d->GetTarget());
    // Time moves only with the target's waits for the blank, as on a
    // display: the run loop's own clock readings cannot overtake a target
    // thread that the system is slow to run.
    m_time.SetStepNs(0);
    uint32_t lastCount = 0;
    uint64_t lastCompleted = 0;
    for (int i = 0; i < 3; ++i)
    {
        CRef<CFlipRequest> request;
        CDxPtr<DxTarget::IFlipRequest> target;
        // With the clock frozen between blanks, a request made just after the
        // target's wait returned carries the same time as the blank it is
        // shown at, which the target rightly calls suspect. That tie exists
        // only on the frozen clock: flip again rather than read it as a fault.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            d->OnRunLoop();
            request.Attach(d->Flip());
            ASSERT_TRUE(request);
            target.Reset(d->GetTargetFlipRequest());
            target->AddRef();
            RunUntilComplete(d);
            const int64_t requested = target->GetRequestTime();
            if (target->GetPresentedTime() != requested && target->GetVerticalBlankTime() != requested)
                break;
        }
        EXPECT_EQ(request->m_tCompleted, static_cast<uint64_t>(target->GetPresentedTime()));
        EXPECT_EQ(request->m_nSuspicion, CFlipRequest::SuspectNone)
            << "requested " << target->GetRequestTime() << ", presented " << target->GetPresentedTime()
            << ", blank " << target->GetVerticalBlankTime();
        EXPECT_GE(request->m_tAcknowledged, request->m_tExecuted);
        EXPECT_GE(request->m_tExecuted, request->m_tRequested);
        EXPECT_GT(request->m_tCompleted, request->m_tRequested);
        // Each flip is one more frame shown, at a later blank.
        const uint32_t count = target->GetPresentedStatistics()->presentCount;
        if (i > 0)
        {
            EXPECT_EQ(count, lastCount + 1);
            EXPECT_GT(request->m_tCompleted, lastCompleted);
        }
        lastCount = count;
        lastCompleted = request->m_tCompleted;
    }
    m_time.SetStepNs(10000);
}

// A shown frame's time on screen is its blank, which the target measured
// before the thread that presents saw the frame done; a target that says
// the time is an estimate is counted, for the advisor's report.
TEST_F(FlipRequestTest, AShownFrameCarriesItsBlankAndWhetherThatIsAnEstimate)
{
    FakeTargetScope fake;
    for (const bool estimated : {false, true})
    {
        SCOPED_TRACE(estimated ? "estimated" : "measured");
        TestDisplay* d = StartFlippingDisplay("DX11");
        ASSERT_TRUE(FakeTarget::last);
        FakeTarget::last->blankBeforePresented = 1200;
        FakeTarget::last->estimated = estimated;
        d->OnRunLoop();
        CRef<CFlipRequest> request;
        request.Attach(d->Flip());
        ASSERT_TRUE(request);
        d->WaitForPendingFlip();
        EXPECT_EQ(request->m_nSuspicion, CFlipRequest::SuspectNone);
        EXPECT_EQ(request->m_tShown, request->m_tCompleted - 1200);
        EXPECT_EQ(request->m_bShownEstimated, estimated);
        EXPECT_EQ(d->GetEstimatedShownFlips(), estimated ? 1 : 0);
        d->Close();
    }
    // A frame not seen on screen has no time on screen.
    TestDisplay* d = StartFlippingDisplay("DX11");
    FakeTarget::last->mode = FakeTarget::Mode::Occluded;
    d->OnRunLoop();
    CRef<CFlipRequest> request;
    request.Attach(d->Flip());
    d->WaitForPendingFlip();
    EXPECT_EQ(request->m_tShown, 0u);
    d->Close();
}

// On the legacy flip chain the frame's blank comes from the chain, on the
// performance counter, taken onto the run's clock: the blank itself, not
// the moment the run loop noticed the flip done.
TEST_F(FlipRequestTest, TheFlipChainsFrameIsShownAtItsBlank)
{
    m_time.Drive(); // the deadline on the time the test moves, as above
    TestDisplay* d = StartFlippingDisplay("DX7");
    d->OnRunLoop();
    CRef<CFlipRequest> request;
    request.Attach(d->Flip());
    ASSERT_TRUE(request);
    const uint64_t next = request->m_tNextTargetRefresh;
    // Noticed 5 ms after the blank.
    m_time.SetStepNs(0);
    m_time.Source()->SetNow(static_cast<int64_t>(next + 5000 - 1000000) * 1000);
    d->OnRunLoop();
    EXPECT_NE(request->m_tCompleted, 0u);
    // The blank on the virtual source, in clock microseconds (a second
    // past the source's zero), to the microsecond.
    const int64_t blankNs =
        m_time.Source()->TimeOfBlank(m_time.Source()->BlankIndexAt(m_time.Source()->Now()));
    EXPECT_NEAR(static_cast<double>(request->m_tShown), static_cast<double>(blankNs / 1000 + 1000000), 1.0);
    EXPECT_FALSE(request->m_bShownEstimated);
    m_time.SetStepNs(10000);
}

struct EndCase
{
    FakeTarget::Mode mode;
    int32_t suspicion;
};

TEST_F(FlipRequestTest, AnOccludedOrNeverPresentedFrameEndsAsTimingSuspect)
{
    FakeTargetScope fake;
    for (EndCase c : {EndCase{FakeTarget::Mode::Shown, CFlipRequest::SuspectNone},
                      EndCase{FakeTarget::Mode::Occluded, CFlipRequest::SuspectTarget},
                      EndCase{FakeTarget::Mode::Never, CFlipRequest::SuspectDeadline}})
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TestDisplay* d = StartFlippingDisplay("DX11");
        ASSERT_TRUE(FakeTarget::last);
        FakeTarget::last->mode = c.mode;
        d->OnRunLoop();
        CRef<CFlipRequest> request;
        request.Attach(d->Flip());
        ASSERT_TRUE(request);
        const auto before = std::chrono::steady_clock::now();
        // Waiting for it, as the next flip does, always ends.
        d->WaitForPendingFlip();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(request->m_nSuspicion, c.suspicion);
        EXPECT_NE(request->m_tCompleted, 0u);
        EXPECT_NE(request->m_tAcknowledged, 0u);
        EXPECT_EQ(d->GetTargetFlipRequest(), nullptr);
        CRef<CFlipRequest> next;
        next.Attach(d->Flip());
        EXPECT_TRUE(next) << "the next flip is not held up";
        d->WaitForPendingFlip();
        d->Close();
    }
}

// A presenting thread starved past a flip's deadline still shows what the
// run drew: the back buffer keeps the frame until the target has copied it,
// and a frame the target refused while it still held the one before is
// handed to it once it is free, instead of the screen keeping the older
// picture until something next changes.
TEST_F(FlipRequestTest, AFrameAStarvedTargetTakesLateStillReachesTheScreen)
{
    FakeTargetScope fake;
    TestDisplay* d = StartFlippingDisplay("DX11");
    FakeTarget* target = FakeTarget::last;
    ASSERT_TRUE(target);
    target->mode = FakeTarget::Mode::Starved;
    d->OnRunLoop();
    ASSERT_TRUE(d->IsReadyToFlip());
    const int64_t now = static_cast<int64_t>(d->GetClock()->GetTimeMicrosec());
    const size_t before = target->history.size(); // the start's own flips

    CRef<CFlipRequest> first;
    first.Attach(d->Flip());
    ASSERT_TRUE(first);
    d->WaitForPendingFlip();
    EXPECT_EQ(first->m_nSuspicion, CFlipRequest::SuspectDeadline);
    ASSERT_EQ(target->history.size(), before + 1);
    FakeFlipRequest* taken = target->history.back();
    d->OnRunLoop();
    EXPECT_FALSE(d->IsBackBufferCurrent()) << "the frame was replaced before the target copied it";

    // Copied, not yet presented: the back buffer is the run's again, and
    // the target refuses the next flip.
    taken->start = taken->rendered = now;
    d->OnRunLoop();
    ASSERT_TRUE(d->IsBackBufferCurrent());
    CRef<CFlipRequest> second;
    second.Attach(d->Flip());
    ASSERT_TRUE(second);
    d->WaitForPendingFlip();
    EXPECT_EQ(second->m_nSuspicion, CFlipRequest::SuspectDeadline);
    EXPECT_GE(target->refused, 1);
    d->OnRunLoop();
    EXPECT_FALSE(d->IsBackBufferCurrent()) << "the refused frame was replaced before it was shown";
    EXPECT_EQ(target->history.size(), before + 1);

    // Free again: the refused frame goes to the target.
    taken->presented = now + 1;
    d->OnRunLoop();
    EXPECT_EQ(target->history.size(), before + 2) << "the refused frame never reached the target";
    target->history.back()->start = target->history.back()->rendered = now + 2;
    target->history.back()->presented = now + 3;
    d->OnRunLoop();
    EXPECT_TRUE(d->IsBackBufferCurrent());
    d->Close();
}

} // namespace

struct HeldUpCase
{
    const char* api;
    // The test's thread drives the virtual time, as a run's script thread
    // does; otherwise nothing holds the time for the thread that shows the
    // frame, and the flip's deadline stays on the monotonic clock.
    bool driven;
    int32_t suspicion;
};

// The thread that shows a frame (the presentation target's, or the run's own
// on the legacy chain) held up in real time, as a loaded machine or a
// sanitizer build holds it while it draws a dialog or writes a frame image:
// with the time driven by the run, the time waits for it and the frame is
// shown at its blank, whatever the real clock did meanwhile. Without, the
// real-time deadline still ends the flip (on the legacy chain, where the
// run's own thread draws the frame, so that the drawing surely comes
// between the flip and its completion).
TEST_F(FlipRequestTest, AFrameHeldUpInRealTimeIsShownWhenTheRunDrivesTheTime)
{
    // Longer than the least flip deadline (a quarter second).
    constexpr auto kHeldUp = std::chrono::milliseconds(400);
    for (const HeldUpCase c : {HeldUpCase{"DX11", true, CFlipRequest::SuspectNone},
                               HeldUpCase{"DX7", true, CFlipRequest::SuspectNone},
                               HeldUpCase{"DX7", false, CFlipRequest::SuspectDeadline}})
    {
        SCOPED_TRACE(std::string(c.api) + (c.driven ? " driven" : " not driven"));
        UseTopology(DisplayTopology::Single());
        if (c.driven)
            m_time.Drive();
        TestDisplay* d = StartFlippingDisplay(c.api);
        d->OnRunLoop();
        // A child window over the display is drawn into each frame by the
        // thread that shows it; its first drawing takes long. Shared, as a
        // drawing may still run when the window has gone.
        tessaly::WindowTable& windows = CDisplayPlatform::Windows();
        const tessaly::WindowId child =
            windows.Create("Slow", {0, 0, 16, 16}, [](const tessaly::WindowMessage&) {});
        auto drawings = std::make_shared<std::atomic<int>>(0);
        AddDisplayChildWindow(d->GetWindow(), {child, "Slow",
                                               [drawings, kHeldUp](Surface&, int32_t, int32_t)
                                               {
                                                   if ((*drawings)++ == 0)
                                                       std::this_thread::sleep_for(kHeldUp);
                                               }});
        windows.Show(child, true);
        CRef<CFlipRequest> request;
        request.Attach(d->Flip());
        ASSERT_TRUE(request);
        d->WaitForPendingFlip();
        RemoveDisplayChildWindow(child);
        windows.Destroy(child);
        EXPECT_GE(drawings->load(), 1);
        EXPECT_EQ(request->m_nSuspicion, c.suspicion);
        if (c.suspicion == CFlipRequest::SuspectNone)
        {
            EXPECT_GT(request->m_tShown, request->m_tRequested);
            EXPECT_LE(request->m_tShown, request->m_tNextTargetRefresh + 1);
        }
        d->Close();
    }
}
