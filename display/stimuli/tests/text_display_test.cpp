// The text display: font properties, loading from a definition, rendering
// checked by the text's extents and placement, and runs through the run
// sequence on a virtual clock with a virtual vertical blank: an onset that
// lands exactly on its blank, and one whose drawing misses it.
#include <gtest/gtest.h>

#include <functional>

#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/canvas.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/tests/support/ink_rows.h"
#include "display/stimuli/text_display.h"
#include "platform/display/display_backend.h"
#include "platform/gfx/draw_context.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

constexpr uint32_t kTextDisplayBlue = 0xFF0000;  // COLORREF
constexpr uint32_t kTextDisplayWhite = 0xFFFFFF; // COLORREF
constexpr uint32_t kTextDisplayGreen = 0x00FF00;

class TestText : public CTextDisplay
{
public:
    std::function<void()> onDraw;
    void Draw(CCanvas* canvas) override
    {
        if (onDraw)
            onDraw();
        CTextDisplay::Draw(canvas);
    }
    using CStimDisplay::Draw;
    using CStimDisplay::GetRenderingSurface;
};

// The bounding box of the pixels that differ from the colour.
Rect InkBox(const Surface& s, uint32_t background)
{
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        for (int32_t x = 0; x < s.GetWidth(); ++x)
            if (s.GetPixelColor(x, y) != background)
            {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.left == INT32_MAX ? Rect{} : box;
}

class TextDisplayTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        CStimDisplay::ResetPrepSetting();
    }
    void TearDown() override
    {
        // The run keeps the last stimulus it ran; the next test starts clean.
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
        RteTimingModeInfo info{0, 0};
        qzxSetTimingModeInfo(&info);
        DisplayTest::TearDown();
    }
    // A 640 x 480 display refreshing at exactly 50 Hz, its refresh measured.
    TestDisplay* OpenFiftyHertz()
    {
        UseTopology(DisplayTopology::Single(640, 480, {50, 1}));
        TestDisplay* d = OpenDevice("Display", 1, 640, 480);
        d->Init();
        return d;
    }
    // A 200 x 100 text box in the middle of the display.
    CRtePtr<TestText> Box(const char* text)
    {
        CRtePtr<TestText> t;
        t.Attach(new TestText());
        t->SetWidth("200");
        t->SetHeight("100");
        t->SetBackColor(kTextDisplayBlue);
        t->SetForeColor(kTextDisplayWhite);
        t->SetText(text);
        return t;
    }
    // The one-line height of the display's font, as the renderer lays it out.
    static int32_t LineHeight(CTextDisplay& t)
    {
        std::shared_ptr<Surface> scratch;
        Surface::Create({8, 8}, nullptr, scratch);
        std::unique_ptr<tessaly::gfx::DrawContext> dc;
        tessaly::gfx::DrawContext::Open(*scratch, dc);
        dc->SetFont(t.GetFont()->spec);
        return dc->GetTextExtent("Hg").cy;
    }
};

TEST_F(TextDisplayTest, FontSizeTexts)
{
    CRtePtr<CTextDisplay> t;
    t.Attach(new CTextDisplay());
    EXPECT_EQ(t->GetFontSize(), "18");
    struct Case
    {
        const char* text;
        int32_t tenths;
        const char* shown;
    };
    const Case cases[] = {{"12.25", 120, "12"}, {"12.5", 125, "12.5"}, {"12.7", 120, "12"}, {"0.5", 5, ".5"},
                          {"24", 240, "24"},    {"-3", 240, "24"},     {"abc", 0, ""}};
    for (const Case& c : cases)
    {
        t->SetFontSize(c.text);
        EXPECT_EQ(t->GetFontSizeTenths(), c.tenths) << c.text;
        EXPECT_EQ(t->GetFontSize(), c.shown) << c.text;
    }
}

TEST_F(TextDisplayTest, AnEmptyFontNameKeepsTheOldFont)
{
    CRtePtr<CTextDisplay> t;
    t.Attach(new CTextDisplay());
    ASSERT_TRUE(t->GetFont());
    const std::string face = t->GetFont()->spec.face;
    EXPECT_FALSE(t->SetFontName(""));
    EXPECT_EQ(t->GetFontName(), "Consolas");
    EXPECT_EQ(t->GetFont()->spec.face, face);
    EXPECT_TRUE(t->SetFontName("DejaVu Sans"));
    EXPECT_TRUE(t->SetFontItalic(true));
    EXPECT_TRUE(t->GetFont()->spec.italic);
}

TEST_F(TextDisplayTest, LoadingADefinition)
{
    OpenDevice("Display", 1, 640, 480);
    tessaly::xml::XmlDocument doc;
    ASSERT_TRUE(
        doc.LoadText("<Object><ComposaItem><ObjectData>"
                     "<Text>Press a key</Text><Width>50%</Width><X>[Where]</X>"
                     "<FontSize>12.5</FontSize><FontBold>no</FontBold><AlignHorizontal>left</AlignHorizontal>"
                     "<BackStyle>transparent</BackStyle><ClearAfter>yes</ClearAfter>"
                     "<BorderWidth>3</BorderWidth><OnsetSync>1</OnsetSync>"
                     "</ObjectData></ComposaItem></Object>"));
    CRtePtr<CTextDisplay> t;
    t.Attach(new CTextDisplay());
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    t->LoadXml(&root, 0);
    EXPECT_EQ(t->GetText(), "Press a key");
    EXPECT_EQ(t->GetWidth(), 320);
    EXPECT_EQ(t->GetXText(), "center") << "an attribute reference is left to the script";
    EXPECT_EQ(t->GetFontSize(), "12.5");
    EXPECT_FALSE(t->GetFontBold());
    EXPECT_EQ(t->GetAlignHorizontal(), CVisualStim::kAlignLeft);
    EXPECT_EQ(t->GetBackStyle(), CVisualStim::kBackStyleTransparent);
    EXPECT_TRUE(t->GetClearAfter());
    EXPECT_EQ(t->GetBorderWidth(), 3);
    EXPECT_FALSE(t->GetWordWrap()) << "no WordWrap element: no wrapping";
}

TEST_F(TextDisplayTest, FontSwitchesFromADefinition)
{
    // Written out, a switch is any logical text; left out or empty, it keeps
    // its value, so a definition naming no style gives the default: bold only.
    struct Case
    {
        const char* elements;
        bool bold, italic, underline, strikeout;
    };
    const Case cases[] = {
        {"", true, false, false, false},
        {"<FontBold>no</FontBold><FontItalic></FontItalic>", false, false, false, false},
        {"<FontUnderline>1</FontUnderline><FontStrikeout>no</FontStrikeout>", true, false, true, false},
        {"<FontItalic>[Style]</FontItalic><FontStrikeout>on</FontStrikeout>", true, false, false, true},
    };
    OpenDevice("Display", 1, 640, 480);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.elements);
        tessaly::xml::XmlDocument doc;
        ASSERT_TRUE(doc.LoadText(std::string("<Object><ComposaItem><ObjectData><Text>x</Text>") + c.elements +
                                 "</ObjectData></ComposaItem></Object>"));
        CRtePtr<CTextDisplay> t;
        t.Attach(new CTextDisplay());
        const tessaly::xml::XmlNode root = doc.GetDocumentElement();
        t->LoadXml(&root, 0);
        EXPECT_EQ(t->GetFontBold(), c.bold);
        EXPECT_EQ(t->GetFontItalic(), c.italic);
        EXPECT_EQ(t->GetFontUnderline(), c.underline);
        EXPECT_EQ(t->GetFontStrikeout(), c.strikeout);
    }
}

TEST_F(TextDisplayTest, PlacementByAlignment)
{
    OpenDevice("Display", 1, 640, 480)->CreateSurfaces();
    struct Case
    {
        const char* horizontal;
        const char* vertical;
    };
    const Case cases[] = {{"left", "top"},  {"center", "center"}, {"right", "bottom"},
                          {"right", "top"}, {"left", "bottom"},   {"center", "top"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.horizontal) + "/" + c.vertical);
        CRtePtr<TestText> t = Box("Hello");
        t->SetAlignHorizontal(c.horizontal);
        t->SetAlignVertical(c.vertical);
        t->DoSetup();
        ASSERT_TRUE(t->IsPrepared());
        Surface* s = t->GetRenderingSurface();
        ASSERT_EQ(s->GetWidth(), 200);
        ASSERT_EQ(s->GetHeight(), 100);
        const Rect ink = InkBox(*s, kTextDisplayBlue);
        ASSERT_FALSE(ink.IsEmpty()) << "text was drawn";
        const int32_t line = LineHeight(*t);
        ASSERT_GT(line, 10);
        EXPECT_LE(ink.Height(), line);
        // Horizontally: against the edge, or the ink's middle at 100.
        const std::string h = c.horizontal;
        if (h == "left")
            EXPECT_LE(ink.left, 3);
        else if (h == "right")
            EXPECT_GE(ink.right, 196);
        else
            EXPECT_NEAR((ink.left + ink.right) / 2.0, 100.0, 3.0);
        // Vertically: inside the line box the alignment gives.
        const std::string v = c.vertical;
        const int32_t top = v == "top" ? 0 : v == "bottom" ? 100 - line : 50 - line / 2;
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.bottom, top + line);
        t->DoFinish();
        EXPECT_FALSE(t->IsPrepared());
        EXPECT_EQ(t->GetRenderingSurface(), nullptr);
    }
}

TEST_F(TextDisplayTest, WordWrapBreaksLinesInsideTheBox)
{
    OpenDevice("Display", 1, 640, 480)->CreateSurfaces();
    CRtePtr<TestText> t = Box("alpha beta gamma delta epsilon");
    t->SetAlignVertical("top");
    t->SetFontSize("12");
    t->DoSetup();
    const int32_t line = LineHeight(*t);
    const Rect wrapped = InkBox(*t->GetRenderingSurface(), kTextDisplayBlue);
    EXPECT_GT(wrapped.Height(), line) << "more than one line";
    EXPECT_LE(wrapped.right, 200);
    t->DoFinish();
    t->SetWordWrap(false);
    t->DoSetup();
    const Rect single = InkBox(*t->GetRenderingSurface(), kTextDisplayBlue);
    EXPECT_LE(single.Height(), line);
    EXPECT_GE(single.right, 195) << "one line, cut at the box";
    EXPECT_LE(single.right, 200);
}

TEST_F(TextDisplayTest, StrikeoutDrawsALineThroughTheTextNotUnderIt)
{
    OpenDevice("Display", 1, 640, 480)->CreateSurfaces();
    // Two letters far apart: only a line through the text crosses the gap.
    for (bool strikeout : {false, true})
    {
        SCOPED_TRACE(strikeout ? "strikeout" : "plain");
        CRtePtr<TestText> t = Box("i        i");
        t->SetFontSize("24");
        t->SetFontStrikeout(strikeout);
        t->DoSetup();
        Surface* s = t->GetRenderingSurface();
        const Rect ink = InkBox(*s, kTextDisplayBlue);
        ASSERT_FALSE(ink.IsEmpty());
        const int32_t middle = (ink.left + ink.right) / 2;
        const std::vector<int32_t> rows = stimtest::RowsWithColor(*s, middle, 0, 100, kTextDisplayWhite);
        if (!strikeout)
        {
            EXPECT_TRUE(rows.empty()) << "nothing between the letters";
            continue;
        }
        ASSERT_FALSE(rows.empty()) << "a line crosses the gap";
        // Through the letters: below the dot, well above the baseline.
        EXPECT_GT(rows.front(), ink.top + 2);
        EXPECT_LT(rows.back(), ink.bottom - 3);
        // The line reaches from one letter to the other.
        for (int32_t x = middle - 20; x <= middle + 20; ++x)
            EXPECT_EQ(s->GetPixelColor(x, rows.front()), kTextDisplayWhite) << x;
        t->DoFinish();
    }
}

TEST_F(TextDisplayTest, BorderBackAndTransparency)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(d->CreateSurfaces(), 0);
    d->FillWorkingRect(kTextDisplayGreen, nullptr);
    CRtePtr<TestText> t = Box("");
    t->SetBorderWidth(4);
    t->SetBorderColor(kTextDisplayWhite);
    t->DoSetup();
    Surface* s = t->GetRenderingSurface();
    EXPECT_EQ(s->GetPixelColor(0, 0), kTextDisplayWhite);
    EXPECT_EQ(s->GetPixelColor(3, 50), kTextDisplayWhite);
    EXPECT_EQ(s->GetPixelColor(196, 99), kTextDisplayWhite);
    EXPECT_EQ(s->GetPixelColor(4, 4), kTextDisplayBlue);
    EXPECT_EQ(s->GetPixelColor(195, 95), kTextDisplayBlue);
    t->DoFinish();

    t->SetBackStyle("transparent");
    t->SetBorderWidth(0);
    t->SetText("Hi");
    t->DoSetup();
    s = t->GetRenderingSurface();
    EXPECT_EQ(s->GetPixelColor(0, 0), kTextDisplayGreen) << "what the display shows shows through";
    const Rect ink = InkBox(*s, kTextDisplayGreen);
    EXPECT_FALSE(ink.IsEmpty());
    EXPECT_EQ(s->GetPixelColor(ink.left + 1, 0), kTextDisplayGreen);
}

// A stimulus prepares on pixel storage that earlier stimuli gave back; an
// opaque one fills it whole instead of clearing it first, so nothing of
// what the storage held before may show.
TEST_F(TextDisplayTest, StorageGivenBackShowsNothingOfTheStimulusBefore)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(d->CreateSurfaces(), 0);
    d->FillWorkingRect(kTextDisplayGreen, nullptr);
    struct SpareCase
    {
        const char* name;
        int32_t border;
        bool transparent;
    };
    const SpareCase cases[] = {
        {"opaque", 0, false},
        {"opaque with a border", 4, false},
        {"border wider than half the box", 300, false},
        {"transparent", 0, true},
    };
    for (const SpareCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The whole display, the largest storage there is, so that the
        // spares these leave are the ones kept and taken next.
        std::vector<CRtePtr<TestText>> before;
        for (int i = 0; i < 4; ++i)
        {
            CRtePtr<TestText> t = Box("WWWWWWWW");
            t->SetWidth("640");
            t->SetHeight("480");
            t->SetBackColor(kTextDisplayWhite);
            t->SetForeColor(kTextDisplayBlue);
            t->DoSetup();
            before.push_back(t);
        }
        for (auto& t : before)
            t->DoFinish();

        CRtePtr<TestText> t = Box("");
        t->SetWidth("640");
        t->SetHeight("480");
        t->SetBorderWidth(c.border);
        t->SetBorderColor(kTextDisplayGreen);
        if (c.transparent)
            t->SetBackStyle("transparent");
        t->DoSetup();
        Surface* s = t->GetRenderingSurface();
        ASSERT_NE(s, nullptr);
        const uint32_t inside = c.transparent ? kTextDisplayGreen : kTextDisplayBlue;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
            {
                const bool edge = x < c.border || y < c.border || x >= 640 - c.border || y >= 480 - c.border;
                ASSERT_EQ(s->GetPixelColor(x, y), edge ? kTextDisplayGreen : inside) << x << "," << y;
            }
        t->DoFinish();
    }
}

TEST_F(TextDisplayTest, SetupWithoutADisplayIsAnInternalError)
{
    CRtePtr<TestText> t = Box("x");
    EXPECT_EQ(ErrorOf([&] { t->DoSetup(); }), 11103);
    OpenDevice("Display", 1, 640, 480)->CreateSurfaces();
    t->EnsureDisplayDevice();
    t->SetWidth("0");
    EXPECT_EQ(ErrorOf([&] { t->DoSetup(); }), 11103) << "no surface of no size";
}

TEST_F(TextDisplayTest, DrawingOnTheDisplayPreparesForItself)
{
    TestDisplay* d = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(d->CreateSurfaces(), 0);
    CRtePtr<TestText> t = Box("Hi");
    t->Draw();
    EXPECT_FALSE(t->IsPrepared()) << "finished again";
    EXPECT_EQ(d->GetPrimarySurface()->GetPixelColor(225, 195), kTextDisplayBlue);
    EXPECT_EQ(d->GetWorkingSurface()->GetPixelColor(225, 195), kTextDisplayBlue);
    EXPECT_EQ(d->GetPrimarySurface()->GetPixelColor(215, 195), 0xFFFFFFu) << "outside: the default colour";
    // A canvas of another display is refused.
    CRtePtr<CCanvas> canvas;
    canvas.Attach(d->CreateCanvas());
    CRtePtr<TestText> other = Box("x");
    other->ReleaseGdiObjects();
    EXPECT_EQ(ErrorOf([&] { other->Draw(canvas); }), 10048);
    // Outside a script thread that may yield, drawing into a canvas is refused.
    EXPECT_EQ(ErrorOf([&] { t->Draw(canvas); }), 11145);
}

TEST_F(TextDisplayTest, OnsetLandsExactlyOnTheIntendedBlank)
{
    TestDisplay* d = OpenFiftyHertz();
    ASSERT_NEAR(d->GetCalculatedRefreshDuration(), 20.0, 0.01);
    CRtePtr<TestText> t = Box("Hello");
    t->SetName("Stimulus");
    t->SetDuration(100);
    t->SetOnsetSync(1);
    t->SetOffsetSync(1);
    // Blanks come at whole multiples of 20 ms of the clock: aim at the
    // fifth one from now.
    const uint32_t now = m_clock->GetTime();
    const uint32_t target = (now / 20 + 5) * 20;
    RteTimingModeInfo info{0, target};
    qzxSetTimingModeInfo(&info);
    bool shownBeforeOnset = true;
    t->onDraw = [&] { shownBeforeOnset = m_clock->GetTime() < target; };

    t->Run(nullptr);

    EXPECT_EQ(t->GetTargetOnsetTime(), target);
    EXPECT_EQ(t->GetOnsetTime(), target);
    EXPECT_EQ(t->GetOnsetDelay(), 0);
    EXPECT_EQ(t->GetDurationError(), 0);
    EXPECT_EQ(t->GetOffsetTime(), target + 100);
    EXPECT_FALSE(shownBeforeOnset) << "drawn after the blank (no flipping, no segments)";
    EXPECT_EQ(static_cast<uint32_t>(t->GetReserved4()) / 1000 % 20, 0u) << "the onset blank's time";
    CRtePtr<CRteObject> current;
    current.Attach(d->GetCurrentStimDisplay());
    EXPECT_EQ(current.Get(), static_cast<CRteObject*>(t.Get()));
    // On the screen and in the working surface, and nothing kept prepared.
    EXPECT_EQ(d->GetPrimarySurface()->GetPixelColor(225, 195), kTextDisplayBlue);
    EXPECT_EQ(d->GetWorkingSurface()->GetPixelColor(225, 195), kTextDisplayBlue);
    EXPECT_FALSE(t->IsPrepared());
}

TEST_F(TextDisplayTest, SegmentCopyDrawsTheTopBandBeforeTheBlank)
{
    TestDisplay* d = OpenFiftyHertz();
    d->SetSegmentCopyAlignmentOffset(200);
    CRtePtr<TestText> t = Box("Hello");
    const uint32_t target = (m_clock->GetTime() / 20 + 5) * 20;
    RteTimingModeInfo info{0, target};
    qzxSetTimingModeInfo(&info);
    t->Run(nullptr);
    EXPECT_EQ(t->GetOnsetTime(), target);
    EXPECT_EQ(t->GetOnsetDelay(), 0);
    const int64_t drawn = d->GetReservedValue(kStimReservedDrawStart);
    EXPECT_GE(drawn, int64_t{target} * 1000 - 2000);
    EXPECT_LT(drawn, int64_t{target} * 1000);
    EXPECT_EQ(d->GetReservedValue(kStimReservedSegmentBottom), 200);
    EXPECT_EQ(d->GetReservedValue(kStimReservedSegmentRight), 640);
    EXPECT_EQ(d->GetPrimarySurface()->GetPixelColor(225, 195), kTextDisplayBlue);
    EXPECT_EQ(d->GetPrimarySurface()->GetPixelColor(225, 285), kTextDisplayBlue)
        << "the rest after the blank";
}

TEST_F(TextDisplayTest, DrawingThatMissesItsBlankShowsInTheAuditValues)
{
    TestDisplay* d = OpenFiftyHertz();
    d->SetSegmentCopyAlignmentOffset(200);
    CRtePtr<TestText> t = Box("Hello");
    t->SetDuration(100);
    const uint32_t target = (m_clock->GetTime() / 20 + 5) * 20;
    RteTimingModeInfo info{0, target};
    qzxSetTimingModeInfo(&info);
    // The drawing before the blank takes 5 ms: the blank passes meanwhile.
    bool slowed = false;
    t->onDraw = [&]
    {
        if (!slowed)
            m_time.Source()->Advance(5000000);
        slowed = true;
    };
    t->Run(nullptr);
    EXPECT_EQ(t->GetTargetOnsetTime(), target);
    EXPECT_EQ(t->GetOnsetTime(), target + 20) << "the next blank";
    EXPECT_EQ(t->GetOnsetDelay(), 20);
    EXPECT_EQ(t->GetDurationError(), 0);
    EXPECT_GE(d->GetReservedValue(kStimReservedDrawEnd) - d->GetReservedValue(kStimReservedDrawStart), 5000);
}

// Stimuli shown one after another by page flipping, each aimed at the
// previous onset plus its duration, while the run's thread notices every
// flip late (each clock reading costs it time): every onset is stamped
// with the blank its frame came on screen at, not with the moment the
// thread saw it, so no target made from an onset carries that lateness and
// no onset comes before its target. Both presentation branches: the legacy
// flip chain, and the presentation target, whose own thread reads the
// clock in a tight loop (on this clock every reading costs time, so its
// readings are kept cheap).
TEST_F(TextDisplayTest, FlippedOnsetsAreStampedAtTheirBlankAndNeverPrecedeTheirTargets)
{
    struct Branch
    {
        const char* api;
        int64_t stepNs;
    };
    for (const Branch& b : {Branch{"DX7", 370000}, Branch{"DX11", 20000}})
    {
        const std::string api = b.api;
        SCOPED_TRACE(api);
        UseTopology(DisplayTopology::Single(640, 480, {50, 1}));
        // The test's thread drives the time, as a run's script thread does:
        // a presenting thread the machine holds up does not see the blank
        // it was to show its frame at pass meanwhile.
        m_time.Drive();
        SetValue("Display.API", api);
        TestDisplay* d = MakeDevice("Display");
        d->SetFlippingEnabled(true);
        DisplayDeviceInfo info{640, 480, 32, 1, 0, 0, 0, false};
        d->OpenWithDeviceInfo(info);
        d->Init();
        ASSERT_NEAR(d->GetCalculatedRefreshDuration(), 20.0, 0.01);
        m_time.SetStepNs(b.stepNs);
        RteTimingModeInfo none{0, 0};
        qzxSetTimingModeInfo(&none);
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(i);
            CRtePtr<TestText> t = Box(i % 2 ? "odd" : "even");
            t->SetName(api + "Stimulus" + std::to_string(i));
            t->SetDisplayDevice(d);
            t->SetDuration(500); // 25 refreshes
            t->SetPreRelease(100);
            t->SetOnsetSync(1);
            t->Run(nullptr);
            // Blanks come at whole multiples of 20 ms of the clock.
            EXPECT_EQ(t->GetOnsetTime() % 20, 0u) << "the blank's time, not the thread's";
            if (i > 0)
            {
                EXPECT_GE(t->GetOnsetDelay(), 0);
            }
        }
        m_time.SetStepNs(10000);
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
        d->Close();
    }
}

} // namespace
