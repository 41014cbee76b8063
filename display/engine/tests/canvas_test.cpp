// The canvas by its pixels: the drawing rules scripts rely on (end points
// drawn, borders inside rectangles, transparent fills, degenerate arrow
// heads), the font and back-style properties, polygons and copies that
// never reach past their arrays and surfaces, and image files under script
// paths.
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/rte_ptr.h"
#include "display/engine/canvas.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using tessaly::display::MemoryKind;
using tessaly::display::PixelFormat;
using tessaly::display::Rect;
using tessaly::display::Surface;
namespace fs = std::filesystem;

namespace
{
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kCanvasGreen = 0x00FF00;

class CanvasTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_device = OpenDevice("Display", 1);
        m_canvas = MakeCanvas(64, 48);
    }
    void TearDown() override
    {
        m_canvas = nullptr;
        DisplayTest::TearDown();
    }
    // An off-screen canvas of the display, cleared to white.
    CRtePtr<CCanvas> MakeCanvas(int32_t w, int32_t h)
    {
        std::shared_ptr<Surface> s;
        EXPECT_FALSE(tessaly::display::Failed(
            Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s)));
        CRtePtr<CCanvas> canvas;
        canvas.Attach(new CCanvas(m_device, s));
        canvas->Clear();
        return canvas;
    }
    uint32_t At(int32_t x, int32_t y) { return m_canvas->GetSurface()->GetPixelColor(x, y); }
    // The row as 'x' (the colour) and '.' (anything else).
    std::string Row(int32_t y, int32_t from, int32_t to, uint32_t color)
    {
        std::string s;
        for (int32_t x = from; x <= to; ++x)
            s += At(x, y) == color ? 'x' : '.';
        return s;
    }

    TestDisplay* m_device = nullptr;
    CRtePtr<CCanvas> m_canvas;
};

TEST_F(CanvasTest, FreshCanvasDefaults)
{
    EXPECT_EQ(m_canvas->GetFontName(), "Consolas");
    EXPECT_EQ(m_canvas->GetFontSize(), "18");
    EXPECT_TRUE(m_canvas->GetFontBold());
    EXPECT_EQ(m_canvas->GetPenWidth(), 1);
    EXPECT_EQ(m_canvas->GetPenColor(), kBlack);
    EXPECT_EQ(m_canvas->GetFillColor(), kWhite);
    EXPECT_EQ(At(0, 0), kWhite);
}

TEST_F(CanvasTest, LinesDrawTheirEndPoints)
{
    m_canvas->Line(10, 10, 10, 10, false);
    EXPECT_EQ(At(10, 10), kBlack);
    EXPECT_EQ(At(11, 10), kWhite);
    EXPECT_EQ(At(10, 11), kWhite);

    m_canvas->Line(0, 0, 5, 0, false);
    EXPECT_EQ(Row(0, 0, 7, kBlack), "xxxxxx..");

    // Wholly above the canvas, a vertical line still marks its column's top.
    m_canvas->Line(20, -10, 20, -3, false);
    EXPECT_EQ(At(20, 0), kBlack);
    EXPECT_EQ(At(20, 1), kWhite);

    m_canvas->MoveTo(30, 5);
    m_canvas->LineTo(33, 5, true);
    EXPECT_EQ(Row(5, 29, 34, kBlack), ".xxxx.");
    EXPECT_EQ(m_canvas->GetCurrentX(), 33);
}

TEST_F(CanvasTest, RectangleBorderLiesInsideAndTransparentKeepsTheInside)
{
    m_canvas->SetPenWidth(2);
    m_canvas->SetPenColor(kRed);
    m_canvas->SetFillColor(kCanvasGreen);
    m_canvas->Rectangle(0, 0, 10, 10);
    EXPECT_EQ(Row(0, 0, 10, kRed), "xxxxxxxxxx.");
    EXPECT_EQ(Row(5, 0, 10, kRed), "xx......xx.");
    EXPECT_EQ(Row(5, 0, 10, kCanvasGreen), "..xxxxxx...");
    EXPECT_EQ(At(10, 10), kWhite);

    m_canvas->SetBackStyle("  Transparent ");
    m_canvas->Rectangle(20, 0, 10, 10);
    EXPECT_EQ(Row(5, 20, 30, kRed), "xx......xx.");
    EXPECT_EQ(Row(5, 20, 30, kWhite), "..xxxxxx..x");

    // Past the surface's edge the fills draw what fits.
    m_canvas->Rectangle(60, 40, 100, 100);
    EXPECT_EQ(At(63, 41), kRed);
    EXPECT_EQ(At(63, 47), kWhite);
}

TEST_F(CanvasTest, BackStyleAndFontSizeTexts)
{
    m_canvas->SetBackStyle(" Transparent ");
    EXPECT_TRUE(m_canvas->IsTransparent());
    m_canvas->SetBackStyle("Glass");
    EXPECT_TRUE(m_canvas->IsTransparent());
    EXPECT_EQ(m_canvas->GetBackStyle(), "glass");
    m_canvas->SetBackStyle("OPAQUE");
    EXPECT_FALSE(m_canvas->IsTransparent());

    const struct
    {
        const char* text;
        int32_t tenths;
        const char* reads;
    } cases[] = {{"12.5", 125, "12.5"},
                 {"12.3", 120, "12"},
                 {"-4", 120, "12"},
                 {"18.51", 185, "18.5"},
                 {"abc", 0, "0"}};
    for (const auto& c : cases)
    {
        m_canvas->SetFontSize(c.text);
        EXPECT_EQ(m_canvas->GetFontSizeTenths(), c.tenths) << c.text;
        EXPECT_EQ(m_canvas->GetFontSize(), c.reads) << c.text;
    }
}

TEST_F(CanvasTest, ArrowWithoutAHeadAngleDrawsTheShaftOnly)
{
    m_canvas->SetArrowHeadAngle(0);
    m_canvas->Arrow(5, 20, 15, 20, false);
    EXPECT_EQ(Row(20, 4, 16, kBlack), ".xxxxxxxxxxx.");
    EXPECT_EQ(Row(19, 4, 16, kBlack), ".............");
    EXPECT_EQ(Row(21, 4, 16, kBlack), ".............");

    // With a head, pixels beside the end are filled.
    m_canvas->SetArrowHeadAngle(30);
    m_canvas->Arrow(5, 35, 40, 35, true);
    EXPECT_EQ(At(40, 35), kBlack);
    EXPECT_EQ(At(30, 31), kBlack);
    EXPECT_EQ(At(30, 39), kBlack);
    EXPECT_EQ(At(30, 28), kWhite);
    EXPECT_EQ(m_canvas->GetCurrentX(), 40);
}

TEST_F(CanvasTest, PolygonNeverReadsPastItsPoints)
{
    const CCanvas::Point points[] = {{2, 2}, {20, 2}, {2, 20}};
    m_canvas->SetFillColor(kCanvasGreen);
    // A count far past the array draws the three points it has.
    m_canvas->Polygon(points, 1000000);
    EXPECT_EQ(At(5, 5), kCanvasGreen);
    EXPECT_EQ(At(2, 2), kBlack);
    EXPECT_EQ(At(30, 30), kWhite);
    m_canvas->Polygon(points, 0);
    m_canvas->Polygon({}, 5);
}

TEST_F(CanvasTest, PixelsAndText)
{
    m_canvas->SetPixel(3, 4, kRed);
    EXPECT_EQ(m_canvas->GetPixel(3, 4), kRed);
    EXPECT_EQ(m_canvas->GetPixel(-1, 4), 0xFFFFFFFFu);

    std::shared_ptr<Surface> s = m_canvas->GetSurface();
    CRtePtr<CCanvas> loose;
    loose.Attach(new CCanvas(nullptr, s));
    EXPECT_EQ(loose->GetPixel(3, 4), 0u);

    int32_t w = 0, h = 0;
    m_canvas->CalculateTextSize("Hi", w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    m_canvas->Text(0, 20, "Hi");
    int dark = 0;
    for (int32_t y = 20; y < 20 + h; ++y)
        for (int32_t x = 0; x < w; ++x)
            dark += At(x, y) != kWhite;
    EXPECT_GT(dark, 0);
}

TEST_F(CanvasTest, CopyChecksItsRectanglesAndCutsTheDestination)
{
    CRtePtr<CCanvas> source = MakeCanvas(20, 20);
    source->SetFillColor(kRed);
    source->Clear();
    const Rect pastRight{0, 0, 21, 10};
    EXPECT_EQ(ErrorOf([&] { m_canvas->Copy(source, &pastRight, nullptr, 0); }), 11006);
    const Rect flat{10, 10, 10, 20};
    EXPECT_EQ(ErrorOf([&] { m_canvas->Copy(source, nullptr, &flat, 0); }), 11007);
    EXPECT_EQ(ErrorOf([&] { m_canvas->Copy(nullptr, nullptr, nullptr, 0); }), 11001);

    // A destination reaching far past the canvas writes only what fits.
    const Rect huge{50, 40, 50 + 20000, 40 + 20000};
    m_canvas->Copy(source, nullptr, &huge, 0);
    EXPECT_EQ(At(63, 47), kRed);
    EXPECT_EQ(At(49, 40), kWhite);

    // The source colour key leaves the destination where the source has it.
    source->SetPixel(1, 1, kCanvasGreen);
    source->SetSourceColorKey(kRed);
    m_canvas->Copy(source, nullptr, nullptr, CCanvas::kCopySourceColorKey);
    EXPECT_EQ(At(0, 0), kWhite);
    EXPECT_EQ(At(1, 1), kCanvasGreen);
}

TEST_F(CanvasTest, CopyOntoTheScreenIsRefusedWhereTheScriptMayNotYield)
{
    // Outside a script thread that may yield (as in a script task event) a
    // copy onto the display canvas would wait for the display forever.
    ASSERT_EQ(m_device->CreateSurfaces(), 0);
    CRtePtr<CCanvas> screen;
    screen.Attach(m_device->Canvas());
    ASSERT_TRUE(screen && screen->IsWorkingCanvas());
    CRtePtr<CCanvas> source = MakeCanvas(20, 20);
    std::string text;
    try
    {
        screen->Copy(source, nullptr, nullptr, 0);
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 11145u);
        text = e.ErrMsg();
    }
    EXPECT_THAT(text, ::testing::HasSubstr("'Canvas.Copy'"));
    // Off-screen canvases are not the display's: the copy goes ahead.
    EXPECT_EQ(ErrorOf([&] { m_canvas->Copy(source, nullptr, nullptr, 0); }), 0);
}

TEST_F(CanvasTest, ImageFilesUseScriptPaths)
{
    const fs::path dir = fs::temp_directory_path() / ("tessaly_canvas_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    m_canvas->SetPixel(1, 2, kRed);
    m_canvas->SaveImage("saved.bmp");
    EXPECT_TRUE(fs::exists(dir / "saved.bmp"));
    const Rect part{60, 40, 200, 200};
    m_canvas->SaveImageRect("part.bmp", &part);
    // File header, info header with its three colour masks, 4 by 8 pixels.
    EXPECT_EQ(fs::file_size(dir / "part.bmp"), 14u + 52u + 4 * 8 * 4);
    const Rect outside{100, 100, 120, 120};
    EXPECT_EQ(ErrorOf([&] { m_canvas->SaveImageRect("none.bmp", &outside); }), 11008);
    EXPECT_FALSE(fs::exists(dir / "none.bmp"));
    EXPECT_EQ(ErrorOf([&] { m_canvas->SaveImage(""); }), 11049);

    setenv("TESSALY_CANVAS_TEST_DIR", dir.c_str(), 1);
    CRtePtr<CCanvas> other = MakeCanvas(64, 48);
    int32_t w = 0, h = 0;
    other->LoadImageFile("%TESSALY_CANVAS_TEST_DIR%\\saved.bmp", &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(other->GetSurface()->GetPixelColor(1, 2), kRed);
    EXPECT_EQ(ErrorOf([&] { other->LoadImage("missing.bmp"); }), 11049);
    EXPECT_EQ(ErrorOf([&] { other->LoadImage(""); }), 11049);
    unsetenv("TESSALY_CANVAS_TEST_DIR");
    fs::current_path(previous);
    fs::remove_all(dir);
}
} // namespace
