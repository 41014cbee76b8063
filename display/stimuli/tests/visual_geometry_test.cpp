// Visual geometry: the position, size and alignment texts against a parent
// area, centring inside the parent, and fitting content with and without
// stretching (zero-sized pictures and areas included).
#include <gtest/gtest.h>

#include "display/engine/display_device_list.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/visual_stim.h"

using namespace displaytest;
using Rect = tessaly::display::Rect;

namespace
{

// SetParentRect copies the rectangle into the stimulus, so the Parent helper can be handed a
// temporary brace-initialised Rect.
class VisualGeometryTest : public DisplayTest
{
protected:
    // A stimulus whose parent is the given area.
    static void Parent(CVisualStim& stim, const Rect& parent) { stim.SetParentRect(&parent); }
};

// Each case starts from width "7", so a rejected text shows up as width 7 with the kept text "7".
// For example, "-5" reads as -5 and "abc" and "" read as 0 without being exactly "0", so all three
// are refused. "33%" of a 1000-wide parent is 33 / 100 * 1000 = 330. "10px" keeps its whole text
// but counts only its leading 10.
TEST_F(VisualGeometryTest, WidthTexts)
{
    struct Case
    {
        const char* text;
        int32_t parentWidth;
        int32_t width;
        const char* kept;
    };
    const Case cases[] = {
        {"50%", 1024, 512, "50%"},  {"33%", 1000, 330, "33%"}, {"0", 1000, 0, "0"},
        {"10px", 1000, 10, "10px"}, {" 25 ", 1000, 25, "25"},  {"-5", 1000, 7, "7"},
        {"abc", 1000, 7, "7"},      {"", 1000, 7, "7"},        {"0%", 1000, 0, "0%"},
    };
    for (const Case& c : cases)
    {
        CVisualStim stim;
        Parent(stim, {0, 0, c.parentWidth, 600});
        // The known starting value makes a refused text visible as an unchanged width.
        stim.SetWidth("7");
        stim.SetWidth(c.text);
        EXPECT_EQ(stim.GetWidth(), c.width) << '"' << c.text << '"';
        EXPECT_EQ(stim.GetWidthText(), c.kept) << '"' << c.text << '"';
    }
}

// Positions are offsets from the parent's left edge of 100, and the kept text is trimmed and
// lower-cased. For example, "-20" gives 100 - 20 = 80, "25%" gives 100 + 250 = 350, " CENTER "
// gives 100 + 1000 / 2 = 600 and "Right" gives the right edge 1100. "middle" and "" are neither
// numbers nor words, so the earlier 42 and "-58" remain.
TEST_F(VisualGeometryTest, PositionTexts)
{
    struct Case
    {
        const char* text;
        int32_t x;
        const char* kept;
    };
    // Parent from 100 to 1100.
    const Case cases[] = {
        {"Right", 1100, "right"}, {"left", 100, "left"}, {" CENTER ", 600, "center"},
        {"-20", 80, "-20"},       {"0", 100, "0"},       {"25%", 350, "25%"},
        {"12abc", 112, "12abc"},  {"middle", 42, "-58"}, {"", 42, "-58"},
    };
    for (const Case& c : cases)
    {
        CVisualStim stim;
        Parent(stim, {100, 0, 1100, 600});
        stim.SetX("-58"); // 42 from the parent's left edge
        stim.SetX(c.text);
        EXPECT_EQ(stim.GetX(), c.x) << '"' << c.text << '"';
        EXPECT_EQ(stim.GetXText(), c.kept) << '"' << c.text << '"';
    }
}

// "99999999999%" reads as INT32_MAX, and that percent of 1000 is clamped back to INT32_MAX. The X
// of 100 + 2147483647 is clamped too. UpdateLayout clamps the right edge as well, so the rectangle
// cannot wrap round to a right edge below its left. The negative text clamps to INT32_MIN before
// the parent's left of 100 is added.
TEST_F(VisualGeometryTest, HugeTextsStayInsideTheCoordinateRange)
{
    CVisualStim stim;
    Parent(stim, {100, 0, 1100, 600});
    stim.SetWidth("99999999999%");
    stim.SetX("2147483647");
    const Rect r = stim.GetRect();
    EXPECT_EQ(stim.GetWidth(), INT32_MAX);
    EXPECT_EQ(stim.GetX(), INT32_MAX);
    EXPECT_LE(r.left, r.right);
    stim.SetX("-99999999999");
    EXPECT_EQ(stim.GetX(), INT32_MIN + 100);
}

// The parent is 800 by 600. The words put X at the right edge 800 and Y at the bottom 600, so
// right alignment gives a left of 800 - 100 = 700. With left alignment the rectangle starts at
// that point (800 to 900). With centre alignment it spans 800 - 50 = 750 to 850 and 600 - 25 = 575
// to 625.
TEST_F(VisualGeometryTest, AlignmentPlacesTheRectangle)
{
    CVisualStim stim;
    Parent(stim, {0, 0, 800, 600});
    stim.SetWidth("100");
    stim.SetHeight("50");
    stim.SetX("right");
    stim.SetXAlign("Right");
    stim.SetY("bottom");
    stim.SetYAlign("bottom");
    EXPECT_EQ(stim.GetRect(), (Rect{700, 550, 800, 600}));
    EXPECT_EQ(stim.GetXAlignText(), "right");

    stim.SetXAlign("left");
    stim.SetYAlign("top");
    EXPECT_EQ(stim.GetRect(), (Rect{800, 600, 900, 650}));
    stim.SetXAlign("center");
    stim.SetYAlign("center");
    EXPECT_EQ(stim.GetRect(), (Rect{750, 575, 850, 625}));
    // Words of the other axis and unknown words change nothing.
    stim.SetXAlign("top");
    stim.SetYAlign("left");
    stim.SetXAlign("sideways");
    EXPECT_EQ(stim.GetXAlign(), CVisualStim::kAlignCenter);
    EXPECT_EQ(stim.GetYAlign(), CVisualStim::kAlignCenter);
}

// Changing the parent re-reads the stored texts. Width 50% becomes 50% of 400 = 200, and "center"
// becomes 200 + 400 / 2 = 400. Centred, the rectangle spans 400 - 100 = 300 to 500.
TEST_F(VisualGeometryTest, PercentAndWordsFollowTheParent)
{
    CVisualStim stim;
    Parent(stim, {0, 0, 1000, 500});
    stim.SetWidth("50%");
    stim.SetX("center");
    EXPECT_EQ(stim.GetRect().left, 250);
    Parent(stim, {200, 0, 600, 500});
    EXPECT_EQ(stim.GetWidth(), 200);
    EXPECT_EQ(stim.GetX(), 400);
    EXPECT_EQ(stim.GetRect(), (Rect{300, 0, 500, 500}));
}

// The constructor attaches the first open display, and the display's rectangle becomes the parent.
// 50% of 1024 is 512 wide, which lands at 256 to 768 here.
TEST_F(VisualGeometryTest, TheFirstOpenDisplayIsTheParent)
{
    OpenDevice("Display", 1, 1024, 768);
    CVisualStim stim;
    ASSERT_NE(stim.DisplayDevice(), nullptr);
    EXPECT_EQ(stim.GetParentRect(), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(stim.GetRect(), (Rect{0, 0, 1024, 768}));
    stim.SetWidth("50%");
    EXPECT_EQ(stim.GetRect(), (Rect{256, 0, 768, 768}));

    // Names match without regard to case. An unknown name throws 11052, and an empty name changes
    // nothing. After ReleaseGdiObjects, EnsureDisplayDevice attaches the first display again.
    EXPECT_EQ(ErrorOf([&] { stim.SetDisplayName("Elsewhere"); }), 11052);
    EXPECT_EQ(ErrorOf([&] { stim.SetDisplayName("display"); }), 0);
    EXPECT_EQ(ErrorOf([&] { stim.SetDisplayName(""); }), 0);
    stim.ReleaseGdiObjects();
    EXPECT_EQ(stim.DisplayDevice(), nullptr);
    stim.EnsureDisplayDevice();
    EXPECT_NE(stim.DisplayDevice(), nullptr);
}

// The rectangle is 100 by 40, so its half sizes are 50 and 20. The centre (10, 590) is pushed
// inside the parent to (50, 580). Left alignment stores X = 50 - 50 = 0, and bottom alignment
// stores Y = 580 + 20 = 600, both also written back as texts.
TEST_F(VisualGeometryTest, CentreStaysInsideTheParent)
{
    CVisualStim stim;
    Parent(stim, {0, 0, 800, 600});
    stim.SetWidth("100");
    stim.SetHeight("40");
    stim.SetXAlign("left");
    stim.SetYAlign("bottom");
    stim.SetCenter(10, 590);
    EXPECT_EQ(stim.GetRect(), (Rect{0, 560, 100, 600}));
    EXPECT_EQ(stim.GetXText(), "0");
    EXPECT_EQ(stim.GetYText(), "600");
    stim.SetCenter(400, 300);
    EXPECT_EQ(stim.GetRect(), (Rect{350, 280, 450, 320}));
}

// The picture is 100 by 50 and the area is 200 by 200. Fit: the picture at the area's height would
// be 100 * 200 / 50 = 400 wide, which is at least 200, so widths are matched and the height scales
// to 200 * 50 / 100 = 100, centred at 50 to 150. Fill: 400 > 200, so the source width is cropped
// to 200 * 100 / 400 = 50 and centred at 25 to 75. Empty pictures and areas collapse to their
// top-left corner and report nothing drawn.
TEST_F(VisualGeometryTest, FittingTable)
{
    struct Case
    {
        const char* name;
        int32_t mode; // -1: no stretch
        Rect source;
        Rect destination;
        bool drawn;
        Rect fittedSource;
        Rect fittedDestination;
    };
    const Rect image{0, 0, 100, 50};
    const Rect area{0, 0, 200, 200};
    const Case cases[] = {
        {"no stretch", -1, image, area, true, {0, 0, 100, 50}, {50, 75, 150, 125}},
        {"stretch", 1, image, area, true, {0, 0, 100, 50}, {0, 0, 200, 200}},
        {"fit", 4, image, area, true, {0, 0, 100, 50}, {0, 50, 200, 150}},
        {"fill", 5, image, area, true, {25, 0, 75, 50}, {0, 0, 200, 200}},
        {"fit x", 2, image, area, true, {0, 0, 100, 50}, {0, 50, 200, 150}},
        {"fit y", 3, image, area, true, {25, 0, 75, 50}, {0, 0, 200, 200}},
        {"fit y, narrow picture", 3, {0, 0, 50, 100}, area, true, {0, 0, 50, 100}, {50, 0, 150, 200}},
        {"fit x, tall picture", 2, {0, 0, 50, 100}, area, true, {0, 25, 50, 75}, {0, 0, 200, 200}},
        {"unknown mode", 9, image, area, true, {0, 0, 100, 50}, {50, 75, 150, 125}},
        {"empty picture", 4, {0, 0, 0, 0}, area, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"picture without height", 1, {0, 0, 100, 0}, area, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"area without width", 5, image, {10, 10, 10, 200}, false, {0, 0, 0, 0}, {10, 10, 10, 10}},
    };
    CVisualStim stim;
    for (const Case& c : cases)
    {
        Rect s = c.source, d = c.destination;
        bool drawn;
        if (c.mode < 0)
        {
            stim.FitRectsNoStretch(s, d);
            // FitRectsNoStretch returns nothing, so "drawn" is taken from the fitted source.
            drawn = !s.IsEmpty();
        }
        else
            drawn = stim.FitRectsStretch(s, d, c.mode);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(s, c.fittedSource) << c.name;
        EXPECT_EQ(d, c.fittedDestination) << c.name;
    }
}

// Without stretching, the 100 by 50 picture keeps its size. Right alignment puts it at 200 - 100 =
// 100, and bottom alignment at 200 - 50 = 150.
TEST_F(VisualGeometryTest, ContentAlignmentCorners)
{
    CVisualStim stim;
    stim.SetAlignHorizontal("right");
    stim.SetAlignVertical("top");
    Rect s{0, 0, 100, 50}, d{0, 0, 200, 200};
    stim.FitRectsNoStretch(s, d);
    EXPECT_EQ(d, (Rect{100, 0, 200, 50}));
    stim.SetAlignHorizontal("left");
    stim.SetAlignVertical("bottom");
    s = {0, 0, 100, 50};
    d = {0, 0, 200, 200};
    stim.FitRectsNoStretch(s, d);
    EXPECT_EQ(d, (Rect{0, 150, 100, 200}));
    EXPECT_EQ(stim.GetAlignVerticalText(), "bottom");
}

TEST_F(VisualGeometryTest, StylesAndColours)
{
    CVisualStim stim;
    // Back-style words are trimmed and lower-cased; an unknown word such as "glass" keeps the
    // previous style and text.
    stim.SetBackStyle(" Transparent ");
    EXPECT_EQ(stim.GetBackStyle(), CVisualStim::kBackStyleTransparent);
    stim.SetBackStyle("glass");
    EXPECT_EQ(stim.GetBackStyleText(), "transparent");
    stim.SetBorderWidth(3);
    // A negative border width is refused and 3 stays.
    stim.SetBorderWidth(-1);
    EXPECT_EQ(stim.GetBorderWidth(), 3);
    EXPECT_EQ(stim.GetForeColor(), 0xFFFFFFu);
    EXPECT_EQ(stim.GetBackColor(), 0u);
}

} // namespace
