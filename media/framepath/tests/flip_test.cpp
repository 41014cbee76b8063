// Flip requests against the virtual vertical blank: the times of each step,
// the order of requests and redraws, the history, and the ways a present can
// fail (occluded, never shown, a blank source that fails or never answers),
// each of which still completes its request.
#include <gtest/gtest.h>

#include "media/framepath/tests/support/target_fakes.h"

using namespace framepath_test;
using namespace tessaly::display;
using FramePath::CDxTarget;

namespace
{

// Holds one reference to a flip request and releases it when destroyed, and a null pointer is
// allowed, so any result of Flip or GetFlipRequest can be wrapped directly and checked with
// operator bool, including a refused flip.
struct RequestRef
{
    explicit RequestRef(DxTarget::IFlipRequest* r) : p(r) {}
    ~RequestRef()
    {
        if (p)
            p->Release();
    }
    DxTarget::IFlipRequest* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // Public so that tests can compare request identity directly, for example the current request
    // against the first flip's request.
    DxTarget::IFlipRequest* p;
};

constexpr int64_t kBlank1Us = 16'666; // the first blank after 5 ms at 60 Hz

} // namespace

// With GPU logging on, the test expects every stamp up to the GPU-done time to read 5000 us, the
// clock's reading at Initialize. The presented time and the vertical-blank time both fall on the
// first blank at 60 Hz.
TEST(Flip, AShownRequestCarriesTheTimesOfItsBlank)
{
    TargetRig rig;
    rig.context.Set("Display.LogGPURender", "1");
    rig.SetSource(0x00336699);
    ASSERT_TRUE(rig.Initialize());
    RequestRef r(rig.FlipAndWait());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetRequestTime(), 5000);
    EXPECT_EQ(r->GetStartTime(), 5000);
    EXPECT_EQ(r->GetRenderedTime(), 5000);
    EXPECT_EQ(r->GetPresentCallTime(), 5000);
    EXPECT_EQ(r->GetPresentReturnTime(), 5000);
    EXPECT_EQ(r->GetGpuDoneTime(), 5000);
    EXPECT_EQ(r->GetPresentedTime(), kBlank1Us);
    EXPECT_EQ(r->GetVerticalBlankTime(), kBlank1Us);
    EXPECT_FALSE(r->IsTimingSuspect());
    // The request statistics are read before the present, so their count is 0. The presented
    // statistics are read after it, so their present count is 1 and the sync refresh count is that
    // of the first blank.
    EXPECT_EQ(r->GetRequestStatistics()->presentCount, 0u);
    EXPECT_EQ(r->GetPresentedStatistics()->presentCount, 1u);
    EXPECT_EQ(r->GetPresentedStatistics()->syncRefreshCount, 1u);
    EXPECT_TRUE(rig.target->IsFlipRendered());
    // The monitor shows the source.
    auto shown = rig.backend.GetScanOutImage(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetPixel(0, 0), 0x00336699u);
    EXPECT_EQ(shown->GetPixel(63, 47), 0x00336699u);
    // Initialize's time, then the blank of the frame.
    ASSERT_EQ(rig.target->GetVerticalBlankCount(), 2u);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(0), 5000);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(1), kBlank1Us);
}

// The target is built by hand instead of with TargetRig so that its blank source is the
// SilentBlankSource. The context value disables the vertical-blank thread, whereas the Close test
// below sets it to "1".
TEST(Flip, ASecondFlipIsRefusedWhileTheFirstIsCurrent)
{
    // A blank that never comes keeps the first request current.
    SilentBlankSource silent;
    SourceBackend backend(silent);
    FakeClock clock(silent);
    FakeContextValues context;
    context.Set("Display.EnableDXGIVerticalBlankThreadProc", "0");
    auto* target = new CDxTarget();
    target->SetReservedString(DxTarget::kReservedDeviceName, u"Display");
    target->SetContextValue(&context);
    DxTarget::Monitor monitor{&backend, 0};
    ASSERT_TRUE(target->Initialize(&clock, &monitor, nullptr, 64, 48, 60));
    RequestRef first(target->Flip());
    ASSERT_TRUE(first);
    // While a request is current, Flip gives back null instead of a second request; the temporary
    // RequestRef accepts that null and releases nothing.
    EXPECT_FALSE(RequestRef(target->Flip()));
    RequestRef current(target->GetCurrentFlipRequest());
    EXPECT_EQ(current.p, first.p);
    // Drawn (the source may be drawn into again) while still waiting for its blank.
    EXPECT_TRUE(WaitFor([&] { return target->IsFlipRendered() != 0; }));
    EXPECT_TRUE(target->IsFlipPending());
    EXPECT_NE(first->GetRenderedTime(), 0);
    EXPECT_EQ(first->GetPresentedTime(), 0);
    // Close is called while the request is still pending. The test then waits up to ten seconds
    // for the target to report closed before it drops its own reference.
    target->Close();
    EXPECT_TRUE(DxTarget::WaitUntilClosed(*target, std::chrono::seconds(10)));
    target->Release();
}

TEST(Flip, ConsecutiveFlipsAreShownAtConsecutiveBlanks)
{
    TargetRig rig;
    rig.SetSource(0x00FFFFFF);
    ASSERT_TRUE(rig.Initialize());
    RequestRef first(rig.FlipAndWait());
    RequestRef second(rig.FlipAndWait());
    ASSERT_TRUE(first && second);
    // FlipAndWait returned only after the first frame appeared, so the second request is stamped
    // at that first blank.
    EXPECT_EQ(second->GetRequestTime(), kBlank1Us);
    // The thread's clock runs on from its reference reading (16 666 us at
    // 16 666 666 ns) by whole microseconds: 16 666 + 16 666.667, truncated.
    EXPECT_EQ(second->GetPresentedTime(), 33'332);
    EXPECT_FALSE(second->IsTimingSuspect());
    // Once both frames have been shown, no request is current, so the getter yields null.
    EXPECT_FALSE(RequestRef(rig.target->GetCurrentFlipRequest()));
}

// The target does not accept a history shorter than 100 requests, since the length still reads 100
// after asking for 10. After 101 flips the first one has been dropped from the history, but the
// reference held here keeps it alive with the same presented time. Index 0 is now a later request,
// and both -1 and 100 fall outside the range.
TEST(Flip, HistoryKeepsTheNewestHundredAndARequestHeldByTheCallerStaysReadable)
{
    TargetRig rig;
    rig.SetSource(0);
    ASSERT_TRUE(rig.Initialize());
    rig.target->SetFlipRequestHistoryLength(10);
    EXPECT_EQ(rig.target->GetFlipRequestHistoryLength(), 100u);
    RequestRef oldest(rig.FlipAndWait());
    ASSERT_TRUE(oldest);
    const int64_t oldestPresented = oldest->GetPresentedTime();
    for (int i = 0; i < 100; ++i)
        RequestRef(rig.FlipAndWait());
    EXPECT_EQ(rig.target->GetFlipRequestCount(), 100u);
    EXPECT_EQ(oldest->GetPresentedTime(), oldestPresented);
    RequestRef first(rig.target->GetFlipRequest(0));
    ASSERT_TRUE(first);
    EXPECT_NE(first.p, oldest.p);
    EXPECT_FALSE(RequestRef(rig.target->GetFlipRequest(-1)));
    EXPECT_FALSE(RequestRef(rig.target->GetFlipRequest(100)));
    // Every request was shown one blank after the one before.
    RequestRef last(rig.target->GetFlipRequest(99));
    RequestRef before(rig.target->GetFlipRequest(98));
    // One 60 Hz period is about 16 666.7 us. The 1 us tolerance absorbs the truncation to whole
    // microseconds, so consecutive gaps can be 16 666 or 16 667.
    EXPECT_NEAR(double(last->GetVerticalBlankTime() - before->GetVerticalBlankTime()), 16'666.7, 1.0);
}

// Both "0" and an empty value count as off. The GPU-done time stays 0, and a missing GPU time
// alone does not mark the request as suspect.
TEST(Flip, GpuLoggingOffLeavesTheGpuTimeUnrecorded)
{
    for (const char* value : {"0", ""})
    {
        TargetRig rig;
        rig.context.Set("Display.LogGPURender", value);
        rig.SetSource(0);
        ASSERT_TRUE(rig.Initialize());
        RequestRef r(rig.FlipAndWait());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetGpuDoneTime(), 0);
        EXPECT_FALSE(r->IsTimingSuspect());
    }
}

// The values include some outside the run 0 to 4. Whatever the method, the request must still
// report the first blank at kBlank1Us.
TEST(Flip, EveryBusyWaitMethodEndsAtTheBlank)
{
    for (const char* method : {"-1", "0", "1", "2", "3", "4", "77"})
    {
        SCOPED_TRACE(method);
        TargetRig rig;
        rig.context.Set("Display.DXGIBusyWaitMethod", method);
        rig.SetSource(0);
        ASSERT_TRUE(rig.Initialize());
        RequestRef r(rig.FlipAndWait());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetVerticalBlankTime(), kBlank1Us);
    }
}

// In the first case a nonzero Rgb565 source is set and should not be copied. In the second case
// SetSource is never called. Either way the scan-out must read 0, and the request must not be
// suspect.
TEST(Flip, ASourceThatCannotBeCopiedPresentsABlackFrame)
{
    // 16 bits per pixel: not copied; no source at all: the same.
    for (bool sixteenBit : {true, false})
    {
        TargetRig rig;
        if (sixteenBit)
            rig.SetSource(0xFFFF, 64, 48, PixelFormat::Rgb565);
        ASSERT_TRUE(rig.Initialize());
        RequestRef r(rig.FlipAndWait());
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->IsTimingSuspect());
        auto shown = rig.backend.GetScanOutImage(0);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->GetPixel(10, 10), 0u);
    }
}

// The cases cover a source smaller in both dimensions, larger in both, shorter only, and narrower
// only. On the 64x48 target, every third pixel is checked. For example, in the 7x48 case, x = 0, 3
// and 6 must show the colour while x = 9 must be black.
TEST(Flip, ASourceOfAnotherSizeIsCopiedWhereBothOverlap)
{
    struct Case
    {
        int32_t width, height;
    };
    for (Case c : {Case{32, 20}, Case{100, 90}, Case{64, 10}, Case{7, 48}})
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TargetRig rig;
        rig.SetSource(0x00ABCDEF, c.width, c.height);
        ASSERT_TRUE(rig.Initialize());
        RequestRef r(rig.FlipAndWait());
        ASSERT_TRUE(r);
        auto shown = rig.backend.GetScanOutImage(0);
        ASSERT_TRUE(shown);
        for (int32_t y = 0; y < 48; y += 3)
            for (int32_t x = 0; x < 64; x += 3)
            {
                const bool inside = x < c.width && y < c.height;
                ASSERT_EQ(shown->GetPixel(x, y), inside ? 0x00ABCDEFu : 0u) << x << "," << y;
            }
    }
}

// A target smaller than its monitor is never stretched over it: its frames
// keep its own size, pixel for pixel (the offscreen monitor takes a mode of
// that size).
TEST(Flip, ATargetSmallerThanTheMonitorKeepsItsOwnSize)
{
    // The target and its source are both 32x24. The scan-out must have that size, and its far
    // corner (31, 23) must hold the source colour. The placement must report a mode switch rather
    // than any scaling.
    TargetRig rig;
    rig.SetSource(0x00102030, 32, 24);
    ASSERT_TRUE(rig.Initialize(32, 24));
    RequestRef r(rig.FlipAndWait());
    ASSERT_TRUE(r);
    auto shown = rig.backend.GetScanOutImage(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetWidth(), 32);
    EXPECT_EQ(shown->GetHeight(), 24);
    EXPECT_EQ(shown->GetPixel(0, 0), 0x00102030u);
    EXPECT_EQ(shown->GetPixel(31, 23), 0x00102030u);
    EXPECT_EQ(rig.backend.GetPlacement(0), tessaly::display::ScanOutPlacement::ModeSwitched);
}

// Only the next present is occluded. That request ends without pending, is marked suspect, and has
// a presented time but no blank time. Because the occluded frame used no blank, the next flip
// still lands on the first blank at kBlank1Us.
TEST(Flip, AnOccludedPresentCompletesItsRequestAsSuspectAndTheNextFlipIsShown)
{
    TargetRig rig;
    rig.SetSource(0x00FF0000);
    ASSERT_TRUE(rig.Initialize());
    rig.target->GetSwapChain()->InjectPresentResults(DxTarget::DXGI_STATUS_OCCLUDED, 1);
    RequestRef occluded(rig.FlipAndWait());
    ASSERT_TRUE(occluded);
    EXPECT_FALSE(rig.target->IsFlipPending());
    EXPECT_TRUE(occluded->IsTimingSuspect());
    EXPECT_NE(occluded->GetPresentedTime(), 0);
    EXPECT_EQ(occluded->GetVerticalBlankTime(), 0);
    RequestRef next(rig.FlipAndWait());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->IsTimingSuspect());
    EXPECT_EQ(next->GetVerticalBlankTime(), kBlank1Us);
}

// The one lost present reports success, but the frame never appears, so the request has to end by
// its deadline instead of at a blank.
TEST(Flip, APresentThatNeverReachesTheScreenEndsAtItsDeadline)
{
    TargetRig rig;
    rig.SetSource(0);
    ASSERT_TRUE(rig.Initialize());
    rig.target->GetSwapChain()->InjectLostPresents(1);
    RequestRef lost(rig.FlipAndWait());
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->IsTimingSuspect());
    EXPECT_EQ(lost->GetVerticalBlankTime(), 0);
    // Four refresh periods after the present call, on the virtual clock.
    EXPECT_EQ(lost->GetPresentedTime(), 5000 + CDxTarget::kDeadlinePeriods * 16'666'666 / 1000);
    RequestRef next(rig.FlipAndWait());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->IsTimingSuspect());
}

// A million injected failures covers every wait this test makes. Each of the three flips must
// still finish, not be pending, and be marked suspect.
TEST(Flip, ABlankSourceThatFailsEndsEveryRequestAsSuspect)
{
    TargetRig rig;
    rig.SetSource(0);
    ASSERT_TRUE(rig.Initialize());
    rig.source.InjectFailingWaits(1'000'000);
    for (int i = 0; i < 3; ++i)
    {
        RequestRef r(rig.FlipAndWait());
        ASSERT_TRUE(r);
        EXPECT_FALSE(rig.target->IsFlipPending());
        EXPECT_TRUE(r->IsTimingSuspect());
    }
}

// Here the vertical-blank thread is enabled, with busy-wait method "3", and the blank never comes.
// Close alone must finish the request: it is no longer pending as soon as Close returns, before
// WaitUntilClosed. The request then has a presented time but is suspect, and the clock is back to
// the test's single reference.
TEST(Flip, CloseEndsARequestWhoseBlankNeverComes)
{
    SilentBlankSource silent;
    SourceBackend backend(silent);
    FakeClock clock(silent);
    FakeContextValues context;
    context.Set("Display.EnableDXGIVerticalBlankThreadProc", "1");
    context.Set("Display.DXGIBusyWaitMethod", "3");
    auto* target = new CDxTarget();
    target->SetReservedString(DxTarget::kReservedDeviceName, u"Display");
    target->SetContextValue(&context);
    DxTarget::Monitor monitor{&backend, 0};
    ASSERT_TRUE(target->Initialize(&clock, &monitor, nullptr, 64, 48, 60));
    RequestRef r(target->Flip());
    ASSERT_TRUE(r);
    // The thread is inside a wait that only the stop ends.
    ASSERT_TRUE(WaitFor([&] { return silent.waits.load() >= 2; }));
    EXPECT_TRUE(target->IsFlipPending());
    target->Close();
    EXPECT_FALSE(target->IsFlipPending());
    EXPECT_TRUE(r->IsTimingSuspect());
    EXPECT_NE(r->GetPresentedTime(), 0);
    EXPECT_TRUE(DxTarget::WaitUntilClosed(*target, std::chrono::seconds(10)));
    EXPECT_EQ(clock.References(), 1u);
    target->Release();
}

// The target was never initialized, yet Flip still gives a request. The request ends at once as
// suspect and is still counted in the history.
TEST(Flip, AFlipOnATargetThatDoesNotPresentEndsAtOnce)
{
    TargetRig rig;
    RequestRef r(rig.target->Flip());
    ASSERT_TRUE(r);
    EXPECT_FALSE(rig.target->IsFlipPending());
    EXPECT_TRUE(r->IsTimingSuspect());
    EXPECT_EQ(rig.target->GetFlipRequestCount(), 1u);
}

// Redraw presents the same texture again. The chain's present count rises by exactly one, while
// the flip-request history stays at one entry.
TEST(Flip, RedrawPresentsTheTextureAgainWithoutARequest)
{
    TargetRig rig;
    rig.SetSource(0x00445566);
    ASSERT_TRUE(rig.Initialize());
    RequestRef r(rig.FlipAndWait());
    ASSERT_TRUE(r);
    const uint32_t before = rig.target->GetSwapChain()->GetFrameStatistics().presentCount;
    rig.target->Redraw();
    ASSERT_TRUE(WaitFor(
        [&]
        {
            auto chain = rig.target->GetSwapChain();
            // Before reading the statistics, the check lets any pending frame finish, waiting at
            // most 100 ms on the blank source's clock.
            chain->WaitUntilIdle(rig.source.Now() + 100'000'000, nullptr);
            return chain->GetFrameStatistics().presentCount == before + 1;
        }));
    EXPECT_EQ(rig.target->GetFlipRequestCount(), 1u);
    EXPECT_EQ(rig.backend.GetScanOutImage(0)->GetPixel(5, 5), 0x00445566u);
    // A flip after the redraw is still shown on a blank of its own.
    RequestRef next(rig.FlipAndWait());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->IsTimingSuspect());
    // A later flip must still wait for a blank after the redraw, so its blank time is later than
    // the first request's.
    EXPECT_GT(next->GetVerticalBlankTime(), r->GetVerticalBlankTime());
}

TEST(Flip, TheClockScaleStretchesTheThreadsTimes)
{
    TargetRig rig;
    rig.SetSource(0);
    FakeClock doubled(rig.source, 2.0);
    // Initialize is called directly with the doubled clock so that the thread's times are scaled.
    // The rig would otherwise supply its own clock.
    ASSERT_TRUE(rig.target->Initialize(&doubled, &rig.monitor, nullptr, 64, 48, 60));
    RequestRef r(rig.FlipAndWait());
    ASSERT_TRUE(r);
    // 5000 us at the reference, then 11 666.7 us of display time counted twice.
    EXPECT_EQ(r->GetPresentedTime(), 5000 + 23'333);
    // The target is closed and seen closed before doubled goes out of scope. Doubled was declared
    // after rig, so it is destroyed first.
    rig.target->Close();
    ASSERT_TRUE(WaitFor([&] { return rig.target->IsClosed() != 0; }));
}

// The caller drops its reference right after Close while a flip may still be running, so the
// threads finish on their own. Once the clock's count is back to 1, the request, which is still
// held here, must carry a presented time.
TEST(Lifetime, ATargetReleasedRightAfterCloseIsDestroyedByItsLastThread)
{
    OffscreenBackend backend(VirtualOptions());
    auto& source = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0));
    source.SetNow(5'000'000);
    FakeClock clock(source);
    auto* target = new CDxTarget();
    DxTarget::Monitor monitor{&backend, 0};
    ASSERT_TRUE(target->Initialize(&clock, &monitor, nullptr, 64, 48, 60)); // both threads run
    RequestRef r(target->Flip());
    ASSERT_TRUE(r);
    target->Close();
    target->Release();
    // The threads hand back the clock last of what the caller lent them.
    EXPECT_TRUE(WaitFor([&] { return clock.References() == 1; }));
    EXPECT_NE(r->GetPresentedTime(), 0);
}

// The target and its flip requests answer the published interface
// identifiers, each row copied from the published table.
TEST(Flip, TheTargetAndItsRequestsAnswerThePublishedInterfaceIdentifiers)
{
    // Parses a canonical GUID string and also records a test failure if the text does not parse.
    auto published = [](const char* text)
    {
        GUID guid{};
        EXPECT_TRUE(ParseCanonicalGuid(text, guid)) << text;
        return guid;
    };
    TargetRig rig;
    rig.SetSource(0x00336699);
    ASSERT_TRUE(rig.Initialize());
    void* p = nullptr;
    for (const char* text :
         {"{89E6A7CC-4791-442B-B2BD-FD518AEAFD17}", "{D37BD317-4498-4F6F-B389-005BC6B68A61}"})
    {
        // Each identifier must be answered, and each reference this gains is released right away.
        ASSERT_EQ(rig.target->QueryInterface(published(text), &p), DxTarget::S_OK) << text;
        static_cast<DxTarget::IUnknown*>(p)->Release();
    }
    RequestRef r(rig.FlipAndWait());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->QueryInterface(published("{0FC3A4C7-B5DD-43F7-AD49-66FBD26B2461}"), &p), DxTarget::S_OK);
    // The request answers with its own pointer, not a separate object.
    EXPECT_EQ(p, static_cast<void*>(r.p));
    static_cast<DxTarget::IUnknown*>(p)->Release();
    EXPECT_EQ(CanonicalGuidText(DxTarget::IID_IClock), "{CF9F6231-7A8A-4401-88AE-4D65A6DFD4BD}");
    EXPECT_EQ(CanonicalGuidText(DxTarget::IID_IDebug), "{617E59C2-DAB6-48B9-8828-58A1215102BD}");
}
