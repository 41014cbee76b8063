/*
 * Each test draws on small surfaces and checks the resulting pixels. Canvas makes a surface, opens
 * a DrawContext on it, paints it grey, and sets a black one-pixel pen and a white brush, so that
 * Row can spell any row as a string of characters. The shape tests compare whole rows or single
 * pixels. The text tests use DejaVu Sans, often unsmoothed so that only two colours appear, and
 * InkBox finds the box around what was drawn. A Canvas's context keeps its surface locked until dc
 * is reset, so a test reads the surface itself only after that.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <set>

#include "platform/gfx/draw_context.h"

using namespace tessaly;
using namespace tessaly::gfx;
using display::MakeColorRef;

namespace
{

// Colours are COLORREFs, with red in the low byte: the mix-mode cases expect 0x0000FF where a pen
// of MakeColorRef(255, 0, 0) is copied. Grey reads the same in either byte order.
constexpr uint32_t kGrey = 0x808080, kBlack = 0, kWhite = 0xFFFFFF, kRed = MakeColorRef(255, 0, 0);

// A grey start makes every touched pixel show. The default pen and brush colours are the two that
// Row spells as '#' and 'o'.
struct Canvas
{
    explicit Canvas(int32_t w, int32_t h, display::PixelFormat f = display::PixelFormat::Xrgb8888)
    {
        EXPECT_EQ(display::Surface::Create({w, h, f, display::MemoryKind::System}, nullptr, surface),
                  display::kOk);
        // The surface must exist before Open. The grey is painted through the context itself, so
        // Row compares against what the context gives back for the colour it wrote.
        Open();
        dc->FillRect(surface->GetRect(), Brush{BrushStyle::Solid, kGrey});
        dc->SetPen(Pen{PenStyle::Solid, 1, kBlack});
        dc->SetBrush(Brush{BrushStyle::Solid, kWhite});
    }
    // Open returns the context through dc. A second Open on the same surface fails with busy while
    // dc holds one.
    void Open() { EXPECT_EQ(DrawContext::Open(*surface, dc), display::kOk); }
    // One character per pixel of the row: '.' grey, '#' black, 'o' white, 'r' red, '?' other.
    std::string Row(int32_t y) const
    {
        std::string s;
        for (int32_t x = 0; x < surface->GetWidth(); ++x)
        {
            // Only pixels inside the surface are read, so the 0xFFFFFFFF that GetPixel gives
            // outside never shows here. Any colour not in the legend reads '?'.
            const uint32_t c = dc->GetPixel(x, y);
            s += c == kGrey ? '.' : c == kBlack ? '#' : c == kWhite ? 'o' : c == kRed ? 'r' : '?';
        }
        return s;
    }
    // A set of every distinct colour on the surface. Tests use it to prove that a shape added no
    // blended colours, or that a drawing left the surface unchanged.
    std::set<uint32_t> Colours() const
    {
        std::set<uint32_t> all;
        for (int32_t y = 0; y < surface->GetHeight(); ++y)
            for (int32_t x = 0; x < surface->GetWidth(); ++x)
                all.insert(dc->GetPixel(x, y));
        return all;
    }
    std::shared_ptr<display::Surface> surface;
    std::unique_ptr<DrawContext> dc;
};

} // namespace

// A thin line leaves out its end pixel whichever way it runs. (0,0)->(4,0) paints x 0..3. The
// reverse line (4,1)->(0,1) paints x 4..1 and leaves out x 0. The diagonal to (3,3) paints three
// pixels. A zero-length line paints none but still moves the current position.
TEST(DrawContext, ThinLinesLeaveOutTheirLastPixel)
{
    struct Case
    {
        Point from, to;
        std::vector<std::string> rows;
    } cases[] = {
        {{0, 0}, {4, 0}, {"####..", "......", "......", "......"}},
        {{4, 1}, {0, 1}, {"......", ".####.", "......", "......"}},
        {{0, 0}, {3, 3}, {"#.....", ".#....", "..#...", "......"}},
        {{1, 0}, {1, 3}, {".#....", ".#....", ".#....", "......"}},
        {{2, 2}, {2, 2}, {"......", "......", "......", "......"}},
    };
    for (const Case& c : cases)
    {
        Canvas cv(6, 4);
        cv.dc->MoveTo(c.from.x, c.from.y);
        cv.dc->LineTo(c.to.x, c.to.y);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(cv.Row(y), c.rows[size_t(y)])
                << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(cv.dc->GetCurrentPosition().x, c.to.x);
    }
}

// The outline covers columns 1..4 and rows 1..3, that is left..right-1 and top..bottom-1. The
// brush fills the single inside row, columns 2..3.
TEST(DrawContext, RectangleOutlineAndFillByPixels)
{
    Canvas cv(7, 5);
    cv.dc->Rectangle(1, 1, 5, 4);
    EXPECT_EQ(cv.Row(0), ".......");
    EXPECT_EQ(cv.Row(1), ".####..");
    EXPECT_EQ(cv.Row(2), ".#oo#..");
    EXPECT_EQ(cv.Row(3), ".####..");
    EXPECT_EQ(cv.Row(4), ".......");

    // With a null pen this expects the fill at columns 1..3 and rows 1..2, one pixel short of the
    // outlined box on the right and on the bottom.
    Canvas noPen(7, 5);
    noPen.dc->SetPen(Pen{PenStyle::Null});
    noPen.dc->Rectangle(1, 1, 5, 4);
    EXPECT_EQ(noPen.Row(1), ".ooo...");
    EXPECT_EQ(noPen.Row(2), ".ooo...");
    EXPECT_EQ(noPen.Row(3), ".......");

    // A two-pixel pen stays inside the box. Columns 0-1 and 5-6 are pen, 2..4 brush, and column 7
    // is untouched because right-1 is 6.
    Canvas wide(8, 6);
    wide.dc->SetPen(Pen{PenStyle::Solid, 2, kBlack});
    wide.dc->Rectangle(0, 0, 7, 6);
    EXPECT_EQ(wide.Row(0), "#######.");
    EXPECT_EQ(wide.Row(2), "##ooo##.");
    EXPECT_EQ(wide.Row(5), "#######.");
}

// The box 0..9 gives pixels 0..8 with centre 4. The outline is pure black and the fill pure white,
// without blended edge pixels. The mirror checks compare each row with its reverse and with row
// 8-y.
TEST(DrawContext, EllipseIsSymmetricInsideItsBoxAndNotAntiAliased)
{
    Canvas cv(11, 11);
    cv.dc->Ellipse(0, 0, 9, 9);
    EXPECT_EQ(cv.Colours(), (std::set<uint32_t>{kGrey, kBlack, kWhite}));
    EXPECT_EQ(cv.Row(4).substr(0, 10), "#ooooooo#.");
    EXPECT_EQ(cv.Row(0)[4], '#');
    EXPECT_EQ(cv.Row(8)[4], '#');
    EXPECT_EQ(cv.Row(0)[0], '.');
    EXPECT_EQ(cv.Row(9), "...........");
    for (int y = 0; y < 9; ++y)
    {
        const std::string row = cv.Row(y).substr(0, 9);
        EXPECT_EQ(row, std::string(row.rbegin(), row.rend())) << "row " << y;
        EXPECT_EQ(row, cv.Row(8 - y).substr(0, 9)) << "rows " << y << " and " << 8 - y;
    }
}

// The star's edges cross, so its centre pentagon has winding number 2. Alternate fill leaves
// (10,11) grey, winding fill paints it. The tip at (10,3) is inside once under both modes.
TEST(DrawContext, PolygonFillModes)
{
    // A five-pointed star drawn in one stroke: its middle is inside twice.
    const std::vector<Point> star = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    for (FillMode mode : {FillMode::Alternate, FillMode::Winding})
    {
        Canvas cv(21, 21);
        cv.dc->SetPen(Pen{PenStyle::Null});
        cv.dc->SetBrush(Brush{BrushStyle::Solid, kRed});
        cv.dc->SetFillMode(mode);
        cv.dc->Polygon(star);
        EXPECT_EQ(cv.dc->GetPixel(10, 11), mode == FillMode::Winding ? kRed : kGrey);
        EXPECT_EQ(cv.dc->GetPixel(10, 3), kRed); // a point of the star
        EXPECT_EQ(cv.dc->GetPixel(1, 18), kGrey);
    }
    // With a pen the outline closes and passes through every vertex.
    Canvas outlined(6, 6);
    outlined.dc->SetBrush(Brush{BrushStyle::Null});
    outlined.dc->Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(outlined.Row(0), "#####.");
    EXPECT_EQ(outlined.Row(2), "#...#.");
    EXPECT_EQ(outlined.Row(4), "#####.");
}

// With y growing downwards, counter-clockwise from the radial through (21,10) (pointing right) to
// the one through (10,0) (pointing up) sweeps the upper-right quarter. So only (15,5) of the four
// probes is red.
TEST(DrawContext, PieChordAndArcGoCounterClockwise)
{
    // From the right end of the horizontal radius to the top of the vertical
    // one: the upper right quarter.
    Canvas pie(21, 21);
    pie.dc->SetPen(Pen{PenStyle::Null});
    pie.dc->SetBrush(Brush{BrushStyle::Solid, kRed});
    pie.dc->Pie(0, 0, 21, 21, 21, 10, 10, 0);
    EXPECT_EQ(pie.dc->GetPixel(15, 5), kRed);
    EXPECT_EQ(pie.dc->GetPixel(5, 5), kGrey);
    EXPECT_EQ(pie.dc->GetPixel(5, 15), kGrey);
    EXPECT_EQ(pie.dc->GetPixel(15, 15), kGrey);
    // The reverse order takes the other three quarters.
    Canvas rest(21, 21);
    rest.dc->SetPen(Pen{PenStyle::Null});
    rest.dc->SetBrush(Brush{BrushStyle::Solid, kRed});
    rest.dc->Pie(0, 0, 21, 21, 10, 0, 21, 10);
    EXPECT_EQ(rest.dc->GetPixel(15, 5), kGrey);
    EXPECT_EQ(rest.dc->GetPixel(5, 5), kRed);
    EXPECT_EQ(rest.dc->GetPixel(15, 15), kRed);
    // A chord leaves the triangle towards the centre empty.
    Canvas chord(21, 21);
    chord.dc->SetPen(Pen{PenStyle::Null});
    chord.dc->SetBrush(Brush{BrushStyle::Solid, kRed});
    // The chord joins the arc's two ends. (17,3) lies between the chord and the curve and is
    // filled. (12,8) lies on the centre's side of the chord and stays grey.
    chord.dc->Chord(0, 0, 21, 21, 21, 10, 10, 0);
    EXPECT_EQ(chord.dc->GetPixel(17, 3), kRed);
    EXPECT_EQ(chord.dc->GetPixel(12, 8), kGrey);
    // An arc draws only the curve.
    Canvas arc(21, 21);
    // The default black pen draws the curve and no brush is used, so only grey and black appear.
    arc.dc->Arc(0, 0, 21, 21, 21, 10, 10, 0);
    EXPECT_EQ(arc.dc->GetPixel(15, 5), kGrey);
    EXPECT_EQ(arc.Colours(), (std::set<uint32_t>{kGrey, kBlack}));
}

// The pen is 0x0000FF and the background 0x808080. XOR gives 0x80807F, NOT gives 0x7F7F7F, OR
// gives 0x8080FF, AND gives 0x000080, and NotCopyPen gives the inverted pen, 0xFFFF00. Pixel 2,
// the end the line leaves out, must stay grey under every mode.
TEST(DrawContext, MixModesCombineWithWhatIsThere)
{
    struct Case
    {
        MixMode mode;
        uint32_t expect;
    } cases[] = {
        {MixMode::CopyPen, 0x0000FF},  {MixMode::XorPen, 0x80807F},  {MixMode::Not, 0x7F7F7F},
        {MixMode::Black, 0},           {MixMode::White, 0xFFFFFF},   {MixMode::Nop, kGrey},
        {MixMode::MergePen, 0x8080FF}, {MixMode::MaskPen, 0x000080}, {MixMode::NotCopyPen, 0xFFFF00},
    };
    for (const Case& c : cases)
    {
        Canvas cv(4, 1);
        cv.dc->SetPen(Pen{PenStyle::Solid, 1, MakeColorRef(255, 0, 0)});
        cv.dc->SetMixMode(c.mode);
        cv.dc->MoveTo(0, 0);
        cv.dc->LineTo(2, 0);
        EXPECT_EQ(cv.dc->GetPixel(1, 0), c.expect) << int(c.mode);
        EXPECT_EQ(cv.dc->GetPixel(2, 0), kGrey);
    }
    // Drawing twice with XOR restores the picture.
    Canvas twice(5, 5);
    twice.dc->SetMixMode(MixMode::XorPen);
    twice.dc->SetPen(Pen{PenStyle::Solid, 1, kRed});
    twice.dc->SetBrush(Brush{BrushStyle::Solid, 0x123456});
    twice.dc->Rectangle(0, 0, 5, 5);
    twice.dc->Rectangle(0, 0, 5, 5);
    EXPECT_EQ(twice.Colours(), (std::set<uint32_t>{kGrey}));
}

// On a 5-6-5 surface the context draws into a converted buffer. The null-pen fill covers columns
// 0..3 of rows 0..1.
TEST(DrawContext, DrawingKeepsTheSurfaceLockedAndWorksOnSixteenBits)
{
    Canvas cv(8, 4, display::PixelFormat::Rgb565);
    cv.dc->SetPen(Pen{PenStyle::Null});
    cv.dc->SetBrush(Brush{BrushStyle::Solid, kRed});
    cv.dc->Rectangle(0, 0, 5, 3);
    std::shared_ptr<display::Surface> other;
    ASSERT_EQ(display::Surface::Create({8, 4, display::PixelFormat::Rgb565, display::MemoryKind::System},
                                       nullptr, other),
              display::kOk);
    // While the context is open, a blit from its surface and a second Open both answer busy.
    EXPECT_EQ(other->Blt(nullptr, cv.surface.get(), nullptr, 0), display::kErrSurfaceBusy);
    std::unique_ptr<DrawContext> second;
    EXPECT_EQ(DrawContext::Open(*cv.surface, second), display::kErrSurfaceBusy);
    // Once the context is destroyed, the surface itself holds the red, packed as 0xF800. Column 4
    // stays grey, and blits work again.
    cv.dc.reset();
    EXPECT_EQ(cv.surface->GetPixel(0, 0), 0xF800u);
    EXPECT_EQ(cv.surface->GetPixel(4, 0), cv.surface->ColorToSurfacePixel(kGrey));
    EXPECT_EQ(other->Blt(nullptr, cv.surface.get(), nullptr, 0), display::kOk);
}

TEST(DrawContext, ClipRectangleDropsOutsideDrawing)
{
    Canvas cv(6, 1);
    // The clip's right and bottom are exclusive, so only columns 2 and 3 of the line remain.
    cv.dc->SetClipRect(display::Rect{2, 0, 4, 1});
    cv.dc->MoveTo(0, 0);
    cv.dc->LineTo(6, 0);
    EXPECT_EQ(cv.Row(0), "..##..");
}

TEST(DrawContextText, NamedFacesMapToInstalledFonts)
{
    // Even a face no font has resolves to some installed family. DejaVu Sans must be installed for
    // it to map to itself.
    for (const char* face : {"Arial", "Times New Roman", "Courier New", "No Such Face 123"})
        EXPECT_FALSE(ResolveFontFace(face).empty()) << face;
    EXPECT_EQ(ResolveFontFace("DejaVu Sans"), "DejaVu Sans");
}

// A participant's or a researcher's text in any common script shows its
// letters, never boxes: the installed fonts cover them, and a face that
// lacks a letter falls back to one that has it.
TEST(DrawContextText, TextInTheCommonScriptsHasAGlyphForEveryLetter)
{
    const char* texts[] = {
        "Zoë Smith, Ærø, Łódź, Çağrı", "日本語のテキスト、カタカナ", "简体中文 繁體中文", "한국어 텍스트",
        "Ελληνικά κείμενο",           "Русский текст",             "العربية",          "עברית",
        "हिन्दी पाठ",                      "ภาษาไทย",
    };
    // The check uses pango directly, with the same resolved family and a 24-pixel size. A 1x1 A8
    // surface is enough to give the layout a cairo context. Pango counts glyphs no font could
    // supply as unknown, and that count must be zero.
    for (const char* face : {"Arial", "Times New Roman", "Courier New"})
        for (const char* text : texts)
        {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
            cairo_t* cr = cairo_create(surface);
            PangoLayout* layout = pango_cairo_create_layout(cr);
            PangoFontDescription* desc = pango_font_description_new();
            pango_font_description_set_family(desc, ResolveFontFace(face).c_str());
            pango_font_description_set_absolute_size(desc, 24 * PANGO_SCALE);
            pango_layout_set_font_description(layout, desc);
            pango_layout_set_text(layout, text, -1);
            EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << face << ": " << text;
            // The font description, layout, context and surface are freed in the reverse order of
            // creation.
            pango_font_description_free(desc);
            g_object_unref(layout);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
}

TEST(DrawContextText, ExtentsGrowWithTextSizeAndWeight)
{
    Canvas cv(10, 10);
    FontSpec f;
    f.face = "DejaVu Sans";
    // A negative height asks for a 20-pixel em, so the line's cell, ascent plus descent, lands
    // between 20 and 30.
    f.height = -20;
    cv.dc->SetFont(f);
    const Size one = cv.dc->GetTextExtent("M");
    const Size two = cv.dc->GetTextExtent("MM");
    EXPECT_GT(one.cx, 5);
    EXPECT_NEAR(two.cx, 2 * one.cx, 2);
    EXPECT_EQ(one.cy, two.cy);
    EXPECT_GE(one.cy, 20);
    EXPECT_LE(one.cy, 30);
    f.bold = true;
    cv.dc->SetFont(f);
    // Bold must widen four M's to at least twice the regular width of two.
    EXPECT_GE(cv.dc->GetTextExtent("MMMM").cx, 2 * two.cx);
    // A cell height asks for the whole line, so the em is smaller.
    f.bold = false;
    f.height = 20;
    cv.dc->SetFont(f);
    EXPECT_NEAR(cv.dc->GetTextExtent("M").cy, 20, 2);
    // 12 points at 96 dpi are 16 pixels.
    f.height = 0;
    f.pointSize = 12;
    cv.dc->SetFont(f);
    FontSpec px = f;
    px.height = -16;
    const Size points = cv.dc->GetTextExtent("Mg");
    cv.dc->SetFont(px);
    // The extents must match exactly, so a point size and the equal negative pixel height must
    // give the same font.
    EXPECT_EQ(points, cv.dc->GetTextExtent("Mg"));
}

namespace
{

// The box around every pixel not of the background colour; empty when none.
display::Rect InkBox(const DrawContext& dc, int32_t w, int32_t h, uint32_t background)
{
    // The box starts inverted, with left at w and right at -1, so the first ink pixel sets all
    // four sides. Right and bottom end one past the last ink pixel.
    display::Rect r{w, h, -1, -1};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (dc.GetPixel(x, y) != background)
            {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

} // namespace

TEST(DrawContextText, TextOutPlacesTheLineByItsAlignment)
{
    FontSpec f;
    f.face = "DejaVu Sans";
    f.height = -16;
    // Unsmoothed, so that the ink's box is exact.
    f.antialiased = false;
    struct Case
    {
        uint32_t align;
        int32_t x, y;
    } cases[] = {{kTaLeft | kTaTop, 10, 10},
                 {kTaRight | kTaTop, 150, 10},
                 {kTaCenter | kTaBottom, 80, 50},
                 {kTaLeft | kTaBaseline, 10, 40}};
    for (const Case& c : cases)
    {
        Canvas cv(160, 60);
        cv.dc->SetFont(f);
        cv.dc->SetBackgroundMode(BackgroundMode::Transparent);
        cv.dc->SetTextColor(kBlack);
        cv.dc->SetTextAlign(c.align);
        const Size ext = cv.dc->GetTextExtent("Hxy");
        cv.dc->TextOut(c.x, c.y, "Hxy");
        EXPECT_EQ(cv.Colours(), (std::set<uint32_t>{kGrey, kBlack})) << "text is drawn without smoothing";
        const display::Rect ink = InkBox(*cv.dc, 160, 60, kGrey);
        ASSERT_FALSE(ink.IsEmpty()) << c.align;
        int32_t left = c.x, top = c.y;
        // kTaCenter (6) contains the kTaRight bit (2), so centring is tested first and by
        // equality. Likewise kTaBaseline (24) contains kTaBottom (8). The centred left uses
        // integer halving, and the checks allow one pixel of slack on either side.
        if ((c.align & kTaCenter) == kTaCenter)
            left = c.x - ext.cx / 2;
        else if (c.align & kTaRight)
            left = c.x - ext.cx;
        // At the baseline the ink must straddle y: 'H' rises above it and 'y' descends below it.
        if ((c.align & kTaBaseline) == kTaBaseline)
        {
            // The 'H' stands on the baseline; 'y' goes below it.
            EXPECT_LT(ink.top, c.y);
            EXPECT_GT(ink.bottom, c.y);
            continue;
        }
        if (c.align & kTaBottom)
            top = c.y - ext.cy;
        EXPECT_GE(ink.left, left - 1) << c.align;
        EXPECT_LE(ink.right, left + ext.cx + 1) << c.align;
        EXPECT_GE(ink.top, top) << c.align;
        EXPECT_LE(ink.bottom, top + ext.cy) << c.align;
    }
}

// Text is smoothed in grayscale by default: the edge pixels of red text on
// blue are blends of the two (one coverage for all three channels), so there
// are more than two colours but none outside the line between them. Without
// smoothing the text has exactly its two colours.
TEST(DrawContextText, TextIsSmoothedInGrayscaleUnlessAskedNotTo)
{
    constexpr uint32_t kBlueRef = MakeColorRef(0, 0, 255);
    for (const bool smooth : {true, false})
    {
        SCOPED_TRACE(smooth ? "smoothed" : "aliased");
        Canvas cv(120, 40);
        cv.dc->FillRect(cv.surface->GetRect(), Brush{BrushStyle::Solid, kBlueRef});
        FontSpec f;
        EXPECT_TRUE(f.antialiased) << "smoothing is the default";
        f.face = "DejaVu Sans";
        f.height = -24;
        f.antialiased = smooth;
        cv.dc->SetFont(f);
        cv.dc->SetBackgroundMode(BackgroundMode::Transparent);
        cv.dc->SetTextColor(kRed);
        cv.dc->TextOut(5, 5, "Sag");
        const std::set<uint32_t> colours = cv.Colours();
        if (!smooth)
        {
            EXPECT_EQ(colours.size(), 2u);
            continue;
        }
        EXPECT_GT(colours.size(), 4u);
        for (const uint32_t c : colours)
        {
            // COLORREF order puts red in the low byte. A grayscale blend of red and blue keeps
            // green at 0, and red plus blue near 255.
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            EXPECT_EQ(g, 0) << std::hex << c;
            EXPECT_NEAR(r + b, 255, 2) << std::hex << c;
        }
    }
}

TEST(DrawContextText, DrawTextWrapsAlignsAndMeasures)
{
    Canvas cv(200, 200);
    FontSpec f;
    f.face = "DejaVu Sans";
    f.height = -14;
    cv.dc->SetFont(f);
    const std::string text = "one two three four five six seven eight";
    // The height of one line in this font, used to count lines.
    const int32_t line = cv.dc->GetTextExtent("one").cy;
    display::Rect calc{0, 0, 80, 0};
    // At 80 pixels the eight words need at least three lines. The returned height equals
    // calc.bottom because calc.top is 0.
    const int32_t wrapped = cv.dc->DrawText(text, calc, kDtWordBreak | kDtCalcRect);
    EXPECT_GE(wrapped, 3 * line);
    EXPECT_EQ(calc.bottom, wrapped);
    EXPECT_LE(calc.Width(), 80);
    EXPECT_EQ(cv.Colours(), (std::set<uint32_t>{kGrey})) << "measuring draws nothing";
    display::Rect single{0, 0, 80, 0};
    // As a single line the text takes one line's height and extends the rectangle's right past 80.
    EXPECT_EQ(cv.dc->DrawText(text, single, kDtSingleLine | kDtCalcRect), line);
    EXPECT_GT(single.Width(), 80);
    // A word longer than the line is not broken inside.
    display::Rect longWord{0, 0, 20, 0};
    // The twelve letters do not fit in 20 pixels, yet they stay on one line.
    cv.dc->DrawText("abcdefghijkl", longWord, kDtWordBreak | kDtCalcRect);
    EXPECT_EQ(longWord.Height(), line);

    // Drawn: clipped to the rectangle, right-aligned lines end at its right.
    cv.dc->SetBackgroundMode(BackgroundMode::Transparent);
    cv.dc->SetTextColor(kBlack);
    display::Rect box{20, 20, 120, 60};
    // Without kDtNoClip the ink stays inside 20..120 by 20..60. With kDtRight the longest lines
    // reach within 10 pixels of the right edge.
    cv.dc->DrawText(text, box, kDtWordBreak | kDtRight);
    const display::Rect ink = InkBox(*cv.dc, 200, 200, kGrey);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 120);
    EXPECT_GE(ink.top, 20);
    EXPECT_LE(ink.bottom, 60);
    EXPECT_GE(ink.right, 110);

    Canvas centred(200, 40);
    centred.dc->SetFont(f);
    centred.dc->SetBackgroundMode(BackgroundMode::Transparent);
    display::Rect r{0, 0, 200, 40};
    // The text colour is the context's default black. The centre of the ink must lie near the
    // rectangle's centre, with a looser limit vertically because the glyphs sit unevenly in the
    // line.
    centred.dc->DrawText("Hi", r, kDtSingleLine | kDtCenter | kDtVCenter);
    const display::Rect c = InkBox(*centred.dc, 200, 40, kGrey);
    EXPECT_NEAR((c.left + c.right) / 2, 100, 3);
    EXPECT_NEAR((c.top + c.bottom) / 2, 20, 4);
}

TEST(DrawContextText, OpaqueBackgroundFillsTheTextBox)
{
    Canvas cv(100, 40);
    FontSpec f;
    f.face = "DejaVu Sans";
    f.height = -16;
    f.underline = true;
    cv.dc->SetFont(f);
    cv.dc->SetBackColor(kWhite);
    cv.dc->SetTextColor(kRed);
    // The background mode starts opaque, so the white back colour fills the text box from (5,5).
    cv.dc->TextOut(5, 5, "ab");
    const Size ext = cv.dc->GetTextExtent("ab");
    // (5,5) is the box's top-left corner, above any glyph, so it must be white. Its bottom-right
    // pixel is painted, either white or red underline. The pixel just right of the box stays grey,
    // so the fill is exactly ext.cx wide.
    EXPECT_EQ(cv.dc->GetPixel(5, 5), kWhite);
    EXPECT_EQ(cv.dc->GetPixel(5 + ext.cx - 1, 5 + ext.cy - 1) == kGrey, false);
    EXPECT_EQ(cv.dc->GetPixel(5 + ext.cx, 5), kGrey);
}

TEST(DrawContext, OddInputDrawsNothingWrongAndNeverCrashes)
{
    Canvas cv(16, 16);
    // Coordinates near the int32 limits, boxes outside or empty, a one-point polyline, negative
    // and oversized corner sizes, and a pixel set outside the surface must all leave the context
    // usable.
    cv.dc->Ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    cv.dc->Rectangle(100, 100, 200, 200); // wholly outside
    cv.dc->Polygon({});
    cv.dc->Polygon({{INT32_MAX, 0}, {INT32_MIN, 5}, {0, INT32_MAX}});
    cv.dc->Polyline({{3, 3}});
    cv.dc->Pie(5, 5, 5, 5, 0, 0, 0, 0); // empty box
    cv.dc->RoundRect(0, 0, 10, 10, -4, 1000);
    cv.dc->SetPixel(-1, 99, kRed);
    EXPECT_EQ(cv.dc->GetPixel(-1, 0), 0xFFFFFFFFu);
    cv.dc->SetBackgroundMode(BackgroundMode::Transparent);
    cv.dc->TextOut(0, 0, "");
    cv.dc->TextOut(0, 0, std::string("\xff\xfe bad \xc3", 9)); // not UTF-8
    display::Rect empty{4, 4, 4, 4};
    // An empty rectangle still gives a height of zero or more.
    EXPECT_GE(cv.dc->DrawText("some words here", empty, kDtWordBreak), 0);
    FontSpec f;
    for (int32_t height : {-1000000, 1000000, INT32_MIN})
    {
        f.height = height;
        cv.dc->SetFont(f);
        cv.dc->GetTextExtent("x");
        cv.dc->TextOut(0, 0, "x");
    }
    f.height = 0;
    // A negative point size still gives a line at least one pixel high.
    f.pointSize = -5;
    cv.dc->SetFont(f);
    EXPECT_GE(cv.dc->GetTextExtent("x").cy, 1);
    // Text drawn afterwards still shows: the odd sizes left the fonts usable.
    Canvas after(40, 20);
    f.height = -12;
    f.antialiased = false; // its two colours exactly
    after.dc->SetFont(f);
    after.dc->SetBackgroundMode(BackgroundMode::Transparent);
    after.dc->TextOut(0, 0, "Hi");
    EXPECT_EQ(after.Colours(), (std::set<uint32_t>{kGrey, kBlack}));
}

namespace
{

// A text measured and then drawn: the drawing must be the one a fresh
// context makes of the drawn text alone, whatever the measure was of.
struct MeasuredDrawCase
{
    // Each case changes one thing between the kDtCalcRect measure and the drawing: text, boldness,
    // width, alignment, single-line mode, invalid UTF-8, or an empty measured text.
    const char* name;
    const char* measured;
    uint32_t measureFlags;
    int32_t measureWidth;
    bool boldWhenMeasured;
    const char* drawn;
    uint32_t drawFlags;
};

} // namespace

TEST(DrawContextText, TextDrawnAfterItsMeasureLooksAsDrawnAlone)
{
    const MeasuredDrawCase cases[] = {
        {"same text and flags", "Too slow", kDtWordBreak | kDtCenter, 180, false, "Too slow",
         kDtWordBreak | kDtCenter},
        {"another text", "Correct", kDtWordBreak | kDtCenter, 180, false, "Wrong", kDtWordBreak | kDtCenter},
        {"another font", "Correct", kDtWordBreak | kDtCenter, 180, true, "Correct", kDtWordBreak | kDtCenter},
        {"another width", "one two three four five", kDtWordBreak, 60, false, "one two three four five",
         kDtWordBreak},
        {"another alignment", "left or right", kDtWordBreak, 180, false, "left or right",
         kDtWordBreak | kDtRight},
        {"single line measured", "a b c d e f g h", kDtSingleLine, 180, false, "a b c d e f g h",
         kDtWordBreak},
        {"text that is not UTF-8", "ab\xff\xfe cd", kDtWordBreak | kDtCenter, 180, false, "ab\xff\xfe cd",
         kDtWordBreak | kDtCenter},
        {"empty text measured", "", kDtWordBreak | kDtCenter, 180, false, "Correct",
         kDtWordBreak | kDtCenter},
    };
    FontSpec font;
    font.face = "DejaVu Sans";
    font.height = -18;
    for (const MeasuredDrawCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const display::Rect box{10, 10, 190, 90};
        Canvas alone(200, 100);
        Canvas measuredFirst(200, 100);
        for (Canvas* cv : {&alone, &measuredFirst})
        {
            cv->dc->SetBackgroundMode(BackgroundMode::Transparent);
            cv->dc->SetTextColor(kBlack);
            cv->dc->SetFont(font);
        }
        FontSpec measureFont = font;
        measureFont.bold = c.boldWhenMeasured;
        measuredFirst.dc->SetFont(measureFont);
        // The measure rectangle starts where the drawing box does but is measureWidth wide. The
        // drawing box is 180 wide, so the "another width" case wraps at 60 against 180.
        display::Rect measure{box.left, box.top, box.left + c.measureWidth, box.bottom};
        measuredFirst.dc->DrawText(c.measured, measure, c.measureFlags | kDtCalcRect);
        measuredFirst.dc->SetFont(font);

        display::Rect a = box, b = box;
        // Both contexts must return the same text height.
        EXPECT_EQ(measuredFirst.dc->DrawText(c.drawn, a, c.drawFlags),
                  alone.dc->DrawText(c.drawn, b, c.drawFlags));
        // The drawing must leave ink, so that the pixel comparison is not between two blank
        // canvases.
        EXPECT_FALSE(InkBox(*alone.dc, 200, 100, kGrey).IsEmpty());
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x)
                ASSERT_EQ(measuredFirst.dc->GetPixel(x, y), alone.dc->GetPixel(x, y)) << x << "," << y;
    }
}
