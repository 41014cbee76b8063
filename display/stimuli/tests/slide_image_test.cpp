// The slide image on an offscreen display: a BMP read through the module's
// reader and drawn into its state unstretched, mirrored, stretched, and an
// empty area that has nothing to scale into; a canvas's picture, and the
// placeholder with the name of a missing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>

#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/image_file.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/slide_image.h"

using namespace displaytest;
using tessaly::display::BltFx;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{

constexpr uint32_t kSlideImageRed = 0x0000FF;
constexpr uint32_t kSlideImageGreen = 0x00FF00;

class SlideImageTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_device = OpenDevice("Display", 1, 640, 480);
        ASSERT_EQ(m_device->CreateSurfaces(), 0);
        m_dir = std::filesystem::temp_directory_path() / ("slide_image_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        // 40 x 20: the left half red, the right half green.
        WriteBitmap(m_dir / "Halves.BMP", 40, 20,
                    {{{0, 0, 20, 20}, kSlideImageRed}, {{20, 0, 40, 20}, kSlideImageGreen}});
        m_image.Attach(new CSlideImage());
        m_image->SetX("0");
        m_image->SetY("0");
        m_image->SetXAlign("left");
        m_image->SetYAlign("top");
        m_image->SetWidth("40");
        m_image->SetHeight("20");
        // The experiments folder, where the placeholder is looked for.
        setenv("XDG_DOCUMENTS_DIR", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DOCUMENTS_DIR");
        unsetenv("XDG_CONFIG_HOME");
        m_image->Shutdown();
        m_image = nullptr;
        std::filesystem::remove_all(m_dir);
        DisplayTest::TearDown();
    }
    // A 32-bit BMP of the size with the rectangles filled.
    static void WriteBitmap(const std::filesystem::path& path, int32_t width, int32_t height,
                            const std::vector<std::pair<Rect, uint32_t>>& fills)
    {
        tessaly::display::SurfaceDesc desc;
        desc.width = width;
        desc.height = height;
        std::shared_ptr<Surface> picture;
        ASSERT_FALSE(tessaly::display::Failed(Surface::Create(desc, nullptr, picture)));
        for (const auto& [r, color] : fills)
            Fill(*picture, r, color);
        WriteImageFileReplacing(path, EncodeBitmapFile(*picture, picture->GetRect(), 32));
    }
    static void Fill(Surface& s, const Rect& r, uint32_t color)
    {
        BltFx fx;
        fx.fillColor = s.ColorToSurfacePixel(color);
        s.Blt(&r, nullptr, nullptr, tessaly::display::kBltColorFill, &fx);
    }
    uint32_t Drawn(int32_t x, int32_t y)
    {
        auto working = m_device->GetWorkingSurface();
        Fill(*working, working->GetRect(), 0);
        m_image->DrawTo(working.get(), false);
        return working->GetPixelColor(x, y);
    }

    TestDisplay* m_device = nullptr;
    std::filesystem::path m_dir;
    CRtePtr<CSlideImage> m_image;
};

TEST_F(SlideImageTest, DrawsTheFileAsReadAndMirrored)
{
    EXPECT_EQ(m_image->GetNativeWidth(), 0);
    m_image->SetFilename((m_dir / "Halves.BMP").string());
    m_image->Load();
    EXPECT_EQ(m_image->GetNativeWidth(), 40);
    EXPECT_EQ(m_image->GetNativeHeight(), 20);
    EXPECT_EQ(Drawn(5, 10), kSlideImageRed);
    EXPECT_EQ(Drawn(35, 10), kSlideImageGreen);
    m_image->SetMirrorLeftRight(true);
    EXPECT_EQ(Drawn(5, 10), kSlideImageGreen);
    EXPECT_EQ(Drawn(35, 10), kSlideImageRed);
}

TEST_F(SlideImageTest, StretchedAndEmptyAreas)
{
    m_image->SetFilename((m_dir / "Halves.BMP").string());
    m_image->Load();
    m_image->SetWidth("80");
    m_image->SetStretch(true);
    m_image->SetStretchMode(StretchModeFromName("both"));
    EXPECT_EQ(Drawn(39, 10), kSlideImageRed);
    EXPECT_EQ(Drawn(41, 10), kSlideImageGreen);
    // No room to scale into: nothing is drawn, nothing divides by zero.
    m_image->SetWidth("0");
    EXPECT_EQ(Drawn(0, 0), 0u);
    EXPECT_EQ(StretchModeName(4), "Fit");
    EXPECT_EQ(StretchModeFromName("MAX"), 5);
    EXPECT_EQ(StretchModeFromName("sideways"), 0);
}

TEST_F(SlideImageTest, LoadErrors)
{
    EXPECT_EQ(ErrorOf([&] { m_image->Load(); }), 11042);
    // Missing, and no placeholder either: the report of the file.
    m_image->SetFilename((m_dir / "missing.png").string());
    EXPECT_EQ(ErrorOf([&] { m_image->Load(); }), 11043);
    EXPECT_EQ(m_image->GetNativeWidth(), 0);
    // Damaged files: a clear error, no image, nothing drawn. The module's
    // reader reports the file; the decoders' failure is the internal error.
    const std::vector<uint8_t> junk = {'B', 'M', 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    const std::pair<const char*, int32_t> cases[] = {{"broken.bmp", 11043}, {"broken.png", 11041}};
    for (const auto& [name, error] : cases)
    {
        WriteImageFileReplacing(m_dir / name, junk);
        m_image->SetFilename((m_dir / name).string());
        EXPECT_EQ(ErrorOf([&] { m_image->Load(); }), error) << name;
        EXPECT_EQ(m_image->GetNativeWidth(), 0) << name;
        EXPECT_EQ(Drawn(0, 0), 0u) << name;
    }
}

TEST_F(SlideImageTest, OddNamesGiveTheFilesReportNeverACrash)
{
    const std::string names[] = {
        "Canvas.",
        "Canvas.abc",
        "canvas.-1",
        "Canvas.99999999999999999999",
        "@Resources",
        "..\\..\\nowhere\\x.png",
        std::string(5000, 'n') + ".bmp",
        (m_dir).string(), // a folder
        std::string("bad\xff\xfename.jpg"),
    };
    for (const std::string& name : names)
    {
        m_image->SetFilename(name);
        EXPECT_EQ(ErrorOf([&] { m_image->Load(); }), 11043) << name.substr(0, 40);
        EXPECT_EQ(m_image->GetNativeWidth(), 0);
    }
}

TEST_F(SlideImageTest, AMissingFileShowsThePlaceholderWithItsName)
{
    const std::filesystem::path experiments = m_dir / "My Experiments" / "3.0";
    std::filesystem::create_directories(experiments);
    WriteBitmap(experiments / "PlaceholderImage.bmp", 160, 40, {{{0, 0, 160, 40}, 0xFFFFFF}});

    m_image->SetFilename((m_dir / "photo.png").string());
    m_image->SetForeColor(kSlideImageRed);
    m_image->SetWidth("160");
    m_image->SetHeight("40");
    m_image->Load();
    EXPECT_EQ(m_image->GetNativeWidth(), 160);
    EXPECT_EQ(m_image->GetNativeHeight(), 40);
    // The name, without its extension ("photo"), is written across the
    // middle in the fore colour.
    auto working = m_device->GetWorkingSurface();
    Drawn(0, 0);
    int32_t label = 0;
    int32_t first = 160;
    int32_t last = -1;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 160; ++x)
            if (working->GetPixelColor(x, y) == kSlideImageRed)
            {
                ++label;
                first = std::min(first, x);
                last = std::max(last, x);
            }
    EXPECT_GT(label, 10);
    // Centred: as much room on either side.
    EXPECT_LT(std::abs((first - 0) - (159 - last)), 8) << first << " " << last;
    EXPECT_EQ(working->GetPixelColor(2, 2), 0xFFFFFFu) << "the placeholder's own picture";
}

TEST_F(SlideImageTest, ACanvasByItsObjectId)
{
    CRtePtr<CCanvas> canvas;
    canvas.Attach(m_device->CreateCanvas(0, 30, 10));
    canvas->SetFillColor(kSlideImageGreen);
    canvas->Clear();
    m_image->SetFilename("Canvas." + std::to_string(canvas->GetID()));
    m_image->Load();
    EXPECT_EQ(m_image->GetNativeWidth(), 30);
    EXPECT_EQ(m_image->GetNativeHeight(), 10);
    EXPECT_EQ(Drawn(5, 5), kSlideImageGreen);
    // An id that is no canvas is a file not found.
    m_image->SetFilename("canvas.99999");
    EXPECT_EQ(ErrorOf([&] { m_image->Load(); }), 11043);
    EXPECT_EQ(m_image->GetNativeWidth(), 0);
}

} // namespace
