// Carrying pictures to the screen: the drawing clip, copies into the working
// surface and onto the primary surface cut to both surfaces, the bands of a
// segmented copy, the back-buffer update and the mapping of screen points.
#include <gtest/gtest.h>

#include "core/runtime/runtime_state.h"
#include "display/engine/display_platform.h"
#include "display/engine/overlay_manager.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/offscreen_backend.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

class PresentationTest : public DisplayTest
{
protected:
    TestDisplay* Start(int32_t width, int32_t height)
    {
        TestDisplay* d = OpenDevice("Display", 1, width, height);
        d->Init();
        return d;
    }
    // A system-memory surface whose pixel at x, y is x + 4096 * y.
    static std::shared_ptr<Surface> Numbered(int32_t width, int32_t height)
    {
        std::shared_ptr<Surface> s;
        EXPECT_EQ(Surface::Create({width, height, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s),
                  kOk);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                s->SetPixel(x, y, static_cast<uint32_t>(x + 4096 * y));
        return s;
    }
};

// An opaque overlay of one colour over rows that several bands share.
class BandCrossingOverlay : public CRteObject, public IDisplayOverlayItem
{
public:
    static constexpr uint32_t kColour = 0x00C0FFEE;
    bool IsOverlayChanged() override { return false; }
    Rect GetOverlayRect() override { return {10, 100, 200, 300}; }
    bool IsOverlayShown() override { return true; }
    bool IsOverlayTransparent() override { return false; }
    void DrawOverlay(Surface* surface, const Rect* clip) override
    {
        const Rect r = clip ? Intersect(GetOverlayRect(), *clip) : GetOverlayRect();
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                surface->SetPixel(x, y, kColour);
    }
};

struct BandCase
{
    int32_t top, rows, height, scanLine;
    std::vector<CDisplayDevice::Band> bands;
};

TEST(CopyBands, BandsAboveTheScanLineAndOneBlitFromThere)
{
    const BandCase cases[] = {
        // A full 768-row display, bands of 192 above row 384.
        {0, 768, 192, 384, {{0, 192}, {192, 192}, {384, 384}}},
        // Starting at or below the scan line: one blit.
        {384, 100, 192, 384, {{384, 100}}},
        {400, 368, 192, 384, {{400, 368}}},
        // Shorter than one band: one blit.
        {0, 100, 192, 384, {{0, 100}}},
        // No band height: the whole region at once, never nothing.
        {0, 768, 0, 384, {{0, 768}}},
        {0, 768, -5, 384, {{0, 768}}},
        {0, 0, 192, 384, {}},
    };
    for (const BandCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.top << "+" << c.rows << " by " << c.height);
        EXPECT_EQ(CDisplayDevice::CopyBands(c.top, c.rows, c.height, c.scanLine), c.bands);
    }
}

TEST_F(PresentationTest, TheClipIsTheDisplayAndAClipOutsideShowsNothing)
{
    TestDisplay* d = Start(1024, 768);
    EXPECT_EQ(d->GetClipRect(), (Rect{0, 0, 1024, 768}));
    d->SetClipRect(nullptr);
    const Rect partly{1000, 700, 2000, 2000};
    d->SetClipRect(&partly);
    EXPECT_EQ(d->GetClipRect(), (Rect{1000, 700, 1024, 768}));
    const Rect outside{2000, 2000, 2100, 2100};
    d->SetClipRect(&outside);
    EXPECT_EQ(d->GetClipRect(), Rect{});

    auto picture = Numbered(64, 64);
    const uint32_t before = d->GetPrimarySurface()->GetPixel(5, 5);
    d->UpdateDisplayRegion(picture.get(), 0, 0, 0, 0, 64, 64);
    EXPECT_EQ(d->GetPrimarySurface()->GetPixel(5, 5), before);
    d->SetClipRect(nullptr);
    d->UpdateDisplayRegion(picture.get(), 0, 0, 0, 0, 64, 64);
    EXPECT_EQ(d->GetPrimarySurface()->GetPixel(5, 5), picture->GetPixel(5, 5));
}

TEST_F(PresentationTest, CopiesKeepInsideBothSurfaces)
{
    TestDisplay* d = Start(1024, 768);
    auto picture = Numbered(64, 64);
    Surface& working = *d->GetWorkingSurface();

    // Partly left of the display: the visible part, its source shifted.
    d->SetDeferBackBufferCopy(true);
    d->CopyToWorkingSurface(picture.get(), 0, 0, -10, 5, 64, 64);
    EXPECT_FALSE(d->GetDeferBackBufferCopy());
    EXPECT_EQ(working.GetPixel(0, 5), picture->GetPixel(10, 0));
    EXPECT_EQ(working.GetPixel(53, 68), picture->GetPixel(63, 63));

    // Reaching past the bottom right, and past the source's own edge.
    d->CopyToWorkingSurface(picture.get(), 32, 32, 1000, 750, 64, 64);
    EXPECT_EQ(working.GetPixel(1000, 750), picture->GetPixel(32, 32));
    EXPECT_EQ(working.GetPixel(1023, 767), picture->GetPixel(55, 49));

    // Wholly outside: nothing, and no error.
    const uint32_t before = working.GetPixel(0, 0);
    d->SetDeferBackBufferCopy(true);
    d->CopyToWorkingSurface(picture.get(), 0, 0, 2000, 2000, 64, 64);
    EXPECT_FALSE(d->GetDeferBackBufferCopy());
    EXPECT_EQ(working.GetPixel(0, 0), before);
}

TEST_F(PresentationTest, AWindowReachingPastTheScreenShowsWhatFits)
{
    qzxSetWindowed(true);
    TestDisplay* d = Start(1920, 1080);
    ASSERT_EQ(d->GetWindowRect(), (Rect{100, 100, 2020, 1180}));
    auto picture = Numbered(1920, 1080);
    for (int32_t height : {0, 270})
    {
        d->SetSegmentCopyHeight(height);
        EXPECT_NO_THROW(d->CopyRegionToPrimary(picture.get(), 0, 0, 0, 0, 1920, 1080));
        Surface& primary = *d->GetPrimarySurface();
        EXPECT_EQ(primary.GetPixel(100, 100), picture->GetPixel(0, 0));
        EXPECT_EQ(primary.GetPixel(1919, 1079), picture->GetPixel(1819, 979));
    }
}

TEST_F(PresentationTest, BandsShowTheSamePixelsAsOneCopyWithOverlaysOnTop)
{
    TestDisplay* d = Start(640, 480);
    CRtePtr<BandCrossingOverlay> overlay;
    overlay.Attach(new BandCrossingOverlay());
    d->AddButton(overlay);
    auto picture = Numbered(640, 480);
    // One copy of the whole region is the reference; bands of 120 rows above
    // the scan line at 240 cut the overlay at rows 120 and 240.
    d->SetSegmentCopyHeight(0);
    d->CopyRegionToPrimary(picture.get(), 0, 0, 0, 0, 640, 480);
    const std::vector<uint8_t> once(d->GetPrimarySurface()->Bits(),
                                    d->GetPrimarySurface()->Bits() + d->GetPrimarySurface()->GetByteSize());
    Surface& primary = *d->GetPrimarySurface();
    EXPECT_EQ(primary.GetPixel(50, 110) & 0xFFFFFF, BandCrossingOverlay::kColour);
    EXPECT_EQ(primary.GetPixel(50, 299) & 0xFFFFFF, BandCrossingOverlay::kColour);
    EXPECT_EQ(primary.GetPixel(300, 110), picture->GetPixel(300, 110));

    for (int32_t height : {120, 1, 7})
    {
        SCOPED_TRACE(height);
        primary.SetPixel(50, 110, 0);
        primary.SetPixel(300, 110, 0);
        d->SetSegmentCopyHeight(height);
        d->SetSegmentCopyVerticalOffset(240);
        d->CopyRegionToPrimary(picture.get(), 0, 0, 0, 0, 640, 480);
        EXPECT_TRUE(std::equal(once.begin(), once.end(), primary.Bits())) << "pixels differ from one copy";
    }
}

TEST_F(PresentationTest, TheBackBufferIsCopiedOncePerChange)
{
    TestDisplay* d = Start(640, 480);
    Surface& working = *d->GetWorkingSurface();
    Surface& back = *d->GetFlipSurface();
    working.SetPixel(1, 1, 0x123456);
    d->UpdateBackBuffer();
    EXPECT_TRUE(d->IsBackBufferCurrent());
    EXPECT_EQ(back.GetPixel(1, 1), 0x123456u);
    // Current: a change the engine was not told of is not copied.
    working.SetPixel(1, 1, 0x654321);
    d->UpdateBackBuffer();
    EXPECT_EQ(back.GetPixel(1, 1), 0x123456u);
    // Drawing through the device makes it copy again.
    auto picture = Numbered(8, 8);
    d->CopyToWorkingSurface(picture.get(), 0, 0, 0, 0, 8, 8);
    EXPECT_FALSE(d->IsBackBufferCurrent());
    d->UpdateBackBuffer();
    EXPECT_EQ(back.GetPixel(1, 1), picture->GetPixel(1, 1));
    // So does a fill (a stimulus cleared after its duration): the back
    // buffer must not keep the cleared picture for the next frame.
    ASSERT_TRUE(d->IsBackBufferCurrent());
    const Rect cleared{0, 0, 4, 4};
    d->FillWorkingRect(0x0000FF, &cleared);
    EXPECT_FALSE(d->IsBackBufferCurrent());
    d->UpdateBackBuffer();
    EXPECT_EQ(back.GetPixel(1, 1), working.GetPixel(1, 1));
    EXPECT_NE(back.GetPixel(1, 1), picture->GetPixel(1, 1));
    EXPECT_EQ(back.GetPixel(5, 5), picture->GetPixel(5, 5));
}

TEST_F(PresentationTest, ScreenPointsMapToTheDisplayWhateverTheWindowSize)
{
    qzxSetWindowed(true);
    SetValue("Experiment.WindowScale", "0.5");
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    const Rect w = d->GetWindowRect();
    ASSERT_EQ(w.Width(), 400);
    int32_t x = -1, y = -1;
    const Rect monitor = d->GetMonitorRect();
    EXPECT_TRUE(d->ScreenToDisplayPoint(monitor.left + w.left + 200, monitor.top + w.top + 150, x, y));
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    EXPECT_FALSE(d->ScreenToDisplayPoint(monitor.left + w.right, monitor.top + w.top, x, y));
    EXPECT_EQ(d->ClientToDisplayRect({0, 0, 200, 150}), (Rect{0, 0, 400, 300}));
}

} // namespace

TEST_F(PresentationTest, WhatTheDisplayDrawsReachesTheMonitorsScanOut)
{
    // Without flipping the picture goes straight into the front buffer; the
    // monitor (and the offscreen back-end's frame images) must see it.
    SetValue("Display.API", "DX7");
    TestDisplay* d = nullptr;
    ASSERT_EQ(ErrorOf([&] { d = Start(640, 480); }), 0);
    ASSERT_FALSE(d->GetFlippingEnabled());
    auto* backend = static_cast<OffscreenBackend*>(CDisplayPlatform::GetBackend());
    auto picture = Numbered(8, 8);
    d->UpdateDisplayRegion(picture.get(), 0, 0, 4, 4, 8, 8);
    const auto shown = backend->GetScanOutImage(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetWidth(), 640);
    EXPECT_EQ(shown->GetPixel(5, 6), picture->GetPixel(1, 2));
}
