// What the display offers the stimuli while they present: the scan line in
// and out of the blank, the state line of error reports, the working
// surface's stale mark, echo clients redrawn over a region, and the slide
// buttons registered once with the overlays and taken off again.
#include <gtest/gtest.h>

#include <regex>

#include "display/engine/echo_client.h"
#include "display/engine/overlay_manager.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// In COLORREF byte order the red byte is lowest and blue is highest, so this value is pure blue
// even though it would read as red in the surfaces' XRGB order.
constexpr uint32_t kBlue = 0xFF0000; // COLORREF
// Green sits in the middle byte in both orders, so it compares the same whichever way
// GetPixelColor reports.
constexpr uint32_t kStimulusPresentationGreen = 0x00FF00;

// An overlay item that only takes up a fixed 20-by-20 square and draws nothing. The button tests
// below only count where it is registered.
class FakeButton : public CRteObject, public IDisplayOverlayItem
{
public:
    bool IsOverlayChanged() override { return false; }
    Rect GetOverlayRect() override { return {10, 10, 30, 30}; }
    bool IsOverlayShown() override { return true; }
    bool IsOverlayTransparent() override { return false; }
    void DrawOverlay(Surface*, const Rect*) override {}
};

using StimulusPresentationTest = DisplayTest;

TEST_F(StimulusPresentationTest, TheScanLineIsTheBeamsLineAndMinusTwoInTheBlank)
{
    TestDisplay* closed = MakeDevice("Closed");
    // A device made but never opened has no blank source to ask, so it answers -1.
    EXPECT_EQ(closed->GetScanLine(), -1) << "no back-end before the open";

    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    VirtualBlankSource* source = m_time.Source();
    ASSERT_EQ(d->GetBlankSource(), source);
    // The blank of frame 10 starts at `blank` and ends just before `visible`. `middle` is half way
    // between the end of that blank and the start of blank 11.
    const int64_t blank = source->TimeOfBlank(10);
    const int64_t visible = blank + source->BlankLength(10);
    const int64_t middle = (visible + source->TimeOfBlank(11)) / 2;
    struct Case
    {
        const char* what;
        int64_t at;
        int32_t line;
    };
    const Case cases[] = {
        {"the blank starts", blank, -2},
        {"the blank's end", visible - 1, -2},
        {"the first visible line", visible, 0},
        {"half way down", middle, source->ScanLineAt(middle)},
    };
    for (const Case& c : cases)
    {
        source->SetNow(c.at);
        EXPECT_EQ(d->GetScanLine(), c.line) << c.what;
    }
    // This keeps the mid-frame case meaningful: its expected line must lie well inside the visible
    // lines, not at 0 or in the blank.
    EXPECT_GT(cases[3].line, 100);
    EXPECT_LT(cases[3].line, source->GetTiming().visibleLines);
}

TEST_F(StimulusPresentationTest, TheStateLineNamesSurfacesFlipsAndTheBlitState)
{
    TestDisplay* closed = MakeDevice("Closed");
    // A closed device has no surfaces, so its nine fields hold zeros, the fixed 255 and a scan
    // line of -1.
    EXPECT_EQ(closed->GetDebugStateText(), "0, 0, 0, 0, 0, 0, 255, 0, -1");

    TestDisplay* d = StartFlippingDisplay("DX7");
    const std::string text = d->GetDebugStateText();
    // The first three fields are captured as hex addresses. Three more hex fields follow, then the
    // fixed 255, a 0-or-1 flag and a signed scan line.
    const std::regex shape(
        "([0-9a-f]+), ([0-9a-f]+), ([0-9a-f]+), [0-9a-f]+, [0-9a-f]+, [0-9a-f]+, 255, [01], -?\\d+");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, shape)) << text;
    // Formats an address as lowercase hex with no prefix, the same way the state line writes it,
    // so the captures compare as strings.
    auto hex = [](const void* p)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
        return std::string(b);
    };
    EXPECT_EQ(parts[1], hex(d->GetFlipSurface().get()));
    EXPECT_EQ(parts[2], hex(d->GetWorkingSurface().get()));
    EXPECT_EQ(parts[3], hex(d->GetPrimarySurface().get()));
}

TEST_F(StimulusPresentationTest, ACopyIntoTheWorkingSurfaceClearsItsStaleMark)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(d->CreateSurfaces(), 0);
    // Surfaces that have just been created are not marked stale.
    EXPECT_FALSE(d->IsWorkingSurfaceStale());
    d->SetWorkingSurfaceStale();
    EXPECT_TRUE(d->IsWorkingSurfaceStale());
    std::shared_ptr<Surface> source;
    ASSERT_EQ(Surface::Create({8, 8, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, source), kOk);
    d->CopyToWorkingSurface(source.get(), 0, 0, 0, 0, 8, 8);
    EXPECT_FALSE(d->IsWorkingSurfaceStale());
}

TEST_F(StimulusPresentationTest, EchoClientsAreRedrawnOnlyOverTheRegionTheyMeet)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(d->CreateSurfaces(), 0);
    // With no echo clients registered, a whole-display redraw must do nothing and must not fail.
    d->RedrawEchoClients(nullptr); // none yet: nothing to do
    CRtePtr<CDisplayEchoClient> client;
    // Position and size are given as strings. Pixel 110,110, used below, lies inside the client's
    // area.
    client.Attach(d->GetEchoClientManager()->CreateEchoClient("100", "100", "50", "20"));
    ASSERT_TRUE(client);
    client->SetBackColor(kStimulusPresentationGreen);
    client->SetEnabled(true);
    std::shared_ptr<Surface> working = d->GetWorkingSurface();
    client->Draw(working.get());

    struct Case
    {
        const char* what;
        bool withRect;
        Rect rect;
        bool drawn;
    };
    const Case cases[] = {
        {"all", false, {}, true},
        {"a region over it", true, {90, 90, 120, 120}, true},
        {"a region beside it", true, {0, 0, 99, 99}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case first paints the surface blue, so green at 110,110 can only come from the
        // redraw being checked.
        d->FillWorkingRect(kBlue, nullptr);
        d->RedrawEchoClients(c.withRect ? &c.rect : nullptr);
        EXPECT_EQ(working->GetPixelColor(110, 110), c.drawn ? kStimulusPresentationGreen : kBlue);
    }
    // Only the part inside the region is drawn.
    d->FillWorkingRect(kBlue, nullptr);
    const Rect part{90, 90, 120, 120};
    d->RedrawEchoClients(&part);
    // Pixel 130,110 lies inside the client but right of the region's edge at 120. It stays blue
    // because only the overlapping part is drawn.
    EXPECT_EQ(working->GetPixelColor(130, 110), kBlue);
}

TEST_F(StimulusPresentationTest, ButtonsAreKeptOnceAndRegisteredOnceWithTheOverlays)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    d->Init();
    CRtePtr<FakeButton> button;
    button.Attach(new FakeButton());
    CRtePtr<CRteCollection> buttons;
    buttons.Attach(d->GetButtons());
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->GetCount(), 0u);

    d->AddButton(button);
    // Adding the same button a second time adds it neither to the button collection nor to the
    // overlays.
    d->AddButton(button); // set up again
    EXPECT_EQ(buttons->GetCount(), 1u);
    CRtePtr<CDisplayOverlayManager> overlays;
    // Passing false only asks for the manager. It is present here because the first AddButton on
    // an open display made it.
    overlays.Attach(d->GetOverlayManager(false));
    ASSERT_TRUE(overlays) << "made for the first button";
    EXPECT_EQ(overlays->GetItemCount(), 1u);

    // Removing a button takes it off both the button collection and the overlay manager.
    EXPECT_TRUE(d->RemoveButton(button));
    EXPECT_EQ(buttons->GetCount(), 0u);
    EXPECT_EQ(overlays->GetItemCount(), 0u);
    EXPECT_FALSE(d->RemoveButton(button)) << "no longer there";
    EXPECT_FALSE(d->RemoveButton(nullptr));
}

TEST_F(StimulusPresentationTest, AClosedDisplayKeepsButtonsWithoutMakingOverlays)
{
    // Without an open, the button is stored but no overlay manager is created, and removal still
    // finds the button.
    TestDisplay* d = MakeDevice("Closed");
    CRtePtr<FakeButton> button;
    button.Attach(new FakeButton());
    d->AddButton(button);
    CRtePtr<CRteCollection> buttons;
    buttons.Attach(d->GetButtons());
    EXPECT_EQ(buttons->GetCount(), 1u);
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(d->GetOverlayManager(false));
    EXPECT_FALSE(overlays);
    EXPECT_TRUE(d->RemoveButton(button));
}

} // namespace
