// The image display: pictures from PNG, JPEG and BMP files (fixtures made
// by the test), a canvas and the placeholder, placed without scaling or
// by the stretch modes, mirrored and colour-keyed; the load errors; and an
// area with no room, which draws nothing instead of dividing by zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "display/engine/canvas.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/image_display.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;
using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

// COLORREF values of the picture's quadrants and the stimulus background.
constexpr uint32_t kImageDisplayRed = 0x0000FF;
// In a COLORREF red sits in the low byte and blue in the high one, so 0xFF0000 is blue and
// 0x0000FF is red.
constexpr uint32_t kImageDisplayBlue = 0xFF0000;
constexpr uint32_t kImageDisplayGreen = 0x00FF00;
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kGrey = 0x808080;

// Near a colour, allowing for JPEG's losses.
bool Near(uint32_t a, uint32_t b)
{
    // Each of the three colour bytes may differ by at most 40; 0x0000E0 against red differs by 31
    // in the low byte and still counts, while 0x000080 differs by 127 and does not.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 40)
            return false;
    return true;
}

class TestImage : public CImageDisplay
{
public:
    using CStimDisplay::GetRenderingSurface;
};

class ImageDisplayTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The process id in the folder name keeps test processes running at the same time from
        // writing into each other's fixtures.
        m_dir = fs::temp_directory_path() / ("tessaly_image_display_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // A picture of 100 x 50: red, blue above; green, yellow below.
        std::vector<uint8_t> rgb(100 * 50 * 3);
        // Quadrant borders are x = 50 and y = 25, so each quadrant is 50 x 25 pixels.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
            {
                uint8_t* p = &rgb[(y * 100 + x) * 3];
                const uint32_t c = y < 25 ? (x < 50 ? kImageDisplayRed : kImageDisplayBlue)
                                          : (x < 50 ? kImageDisplayGreen : kYellow);
                // The low byte of the COLORREF goes first, so each pixel is written as red, green,
                // blue, the order stb expects for three channels.
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
            }
        // The row stride is 100 pixels times 3 bytes, 300.
        stbi_write_png(Path("picture.png").c_str(), 100, 50, 3, rgb.data(), 100 * 3);
        // Quality 95 keeps the JPEG's colours within the tolerance that Near allows.
        stbi_write_jpg(Path("picture.jpg").c_str(), 100, 50, 3, rgb.data(), 95);
        stbi_write_bmp(Path("picture.bmp").c_str(), 100, 50, 3, rgb.data());
        // A file with a .bmp name whose bytes are no bitmap, for the load error.
        std::ofstream(Path("damaged.bmp"), std::ios::binary)
            << "XM this is no bitmap at all, not even its header";
        m_display = OpenDevice("Display", 1, 640, 480);
        // The surfaces are made here because the rendering tests read pixels back from them.
        ASSERT_EQ(m_display->CreateSurfaces(), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        DisplayTest::TearDown();
    }
    // A path inside this test's temporary folder.
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    // A 200 x 200 image display on a grey background.
    CRtePtr<TestImage> Stim(const std::string& file)
    {
        CRtePtr<TestImage> t;
        t.Attach(new TestImage());
        t->SetWidth("200");
        t->SetHeight("200");
        t->SetBackColor(kGrey);
        t->SetFilename(file);
        return t;
    }
    // Reads from the stimulus's off-screen surface, which exists only after DoSetup has prepared
    // it.
    uint32_t At(TestImage& t, int32_t x, int32_t y) { return t.GetRenderingSurface()->GetPixelColor(x, y); }

    fs::path m_dir;
    TestDisplay* m_display = nullptr;
};

TEST_F(ImageDisplayTest, EachFileKindShowsTheWholePictureUnscaled)
{
    for (const char* name : {"picture.png", "picture.jpg", "picture.bmp", "PICTURE.BMP"})
    {
        SCOPED_TRACE(name);
        // The upper-case name is a trace label; the file loaded is the lower-case BMP.
        const std::string file = std::string(name) == "PICTURE.BMP" ? Path("picture.bmp") : Path(name);
        CRtePtr<TestImage> t = Stim(file);
        t->Load();
        EXPECT_EQ(t->GetNativeWidth(), 100);
        EXPECT_EQ(t->GetNativeHeight(), 50);
        // The load time is only checked for being non-negative, as its length varies from run to
        // run.
        EXPECT_GE(t->GetLoadTimeMicro(), 0);
        t->DoSetup();
        ASSERT_TRUE(t->IsPrepared());
        // Centred: the picture covers (50, 75) to (150, 125).
        EXPECT_TRUE(Near(At(*t, 62, 81), kImageDisplayRed)) << std::hex << At(*t, 62, 81);
        EXPECT_TRUE(Near(At(*t, 137, 81), kImageDisplayBlue));
        EXPECT_TRUE(Near(At(*t, 62, 118), kImageDisplayGreen));
        EXPECT_TRUE(Near(At(*t, 137, 118), kYellow));
        // These probes lie just outside the picture's edges, where only the grey back fill shows.
        EXPECT_EQ(At(*t, 40, 100), kGrey);
        EXPECT_EQ(At(*t, 100, 70), kGrey);
        EXPECT_EQ(At(*t, 100, 130), kGrey);
    }
}

TEST_F(ImageDisplayTest, StretchModes)
{
    struct Probe
    {
        int32_t x, y;
        uint32_t color;
    };
    struct Case
    {
        const char* mode;
        std::vector<Probe> probes;
    };
    // Fit scales by the smaller factor, min(200/100, 200/50) = 2, giving 200 x 100 at top 50, so
    // rows 40 and 160 stay grey. Max scales by the larger, 4, giving 400 x 200, of which the
    // middle 200 columns, the source's x 25 to 75, fill the area.
    const Case cases[] = {
        // 200 x 100 in the middle.
        {"Fit",
         {{50, 60, kImageDisplayRed},
          {150, 60, kImageDisplayBlue},
          {50, 140, kImageDisplayGreen},
          {100, 40, kGrey},
          {100, 160, kGrey}}},
        // The middle 50 x 50 of the picture over the whole area.
        {"max",
         {{50, 50, kImageDisplayRed},
          {150, 50, kImageDisplayBlue},
          {50, 150, kImageDisplayGreen},
          {150, 150, kYellow}}},
        {"Stretch", {{50, 50, kImageDisplayRed}, {150, 150, kYellow}}},
        {"FitY", {{50, 50, kImageDisplayRed}, {150, 150, kYellow}}},
        // Not a mode: placed unscaled.
        {"sideways", {{62, 81, kImageDisplayRed}, {40, 100, kGrey}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        CRtePtr<TestImage> t = Stim(Path("picture.png"));
        t->Load();
        t->SetStretch(true);
        t->SetStretchMode(CImageDisplay::StretchModeOfText(c.mode));
        t->DoSetup();
        for (const Probe& p : c.probes)
            EXPECT_EQ(At(*t, p.x, p.y), p.color) << p.x << ", " << p.y;
    }
    // Mode names are matched without regard to case, and "MAX" names the same mode as "Fill".
    EXPECT_EQ(CImageDisplay::StretchModeOfText("MAX"), CImageDisplay::StretchModeOfText("Fill"));
    EXPECT_EQ(CImageDisplay::StretchModeOfText("LeftRight"), CVisualStim::kStretchModeFitX);
}

TEST_F(ImageDisplayTest, MirrorAndColourKey)
{
    // Mirroring left to right moves the blue quadrant to where red was; mirroring up and down
    // moves green there. DoFinish between setups ends each run before a setting changes.
    CRtePtr<TestImage> t = Stim(Path("picture.png"));
    t->Load();
    t->SetMirrorLeftRight(true);
    t->DoSetup();
    EXPECT_EQ(At(*t, 62, 81), kImageDisplayBlue);
    t->DoFinish();
    t->SetMirrorLeftRight(false);
    t->SetMirrorUpDown(true);
    t->DoSetup();
    EXPECT_EQ(At(*t, 62, 81), kImageDisplayGreen);
    t->DoFinish();
    t->SetMirrorUpDown(false);
    t->SetUseSourceColorKey(true);
    t->SetSourceColorKey(kImageDisplayRed);
    t->DoSetup();
    // The red pixels are left out, so the grey back fill shows through where red was, while the
    // blue quadrant is drawn as before.
    EXPECT_EQ(At(*t, 62, 81), kGrey) << "the key colour is left out";
    EXPECT_EQ(At(*t, 137, 81), kImageDisplayBlue);
    EXPECT_FALSE(t->IsSourceColorKeyStale());

    // The same colour set again is still converted anew, and the key stays in use.
    t->SetSourceColorKey(kImageDisplayRed);
    EXPECT_TRUE(t->IsSourceColorKeyStale());
    EXPECT_TRUE(t->GetUseSourceColorKey());
}

TEST_F(ImageDisplayTest, AnAreaWithoutRoomDrawsNothing)
{
    CRtePtr<TestImage> t = Stim(Path("picture.png"));
    t->SetWidth("20");
    t->SetHeight("20");
    // A 20 x 20 area with a border of 10 on each side leaves 20 - 2 x 10 = 0 pixels inside.
    t->SetBorderWidth(10); // the inner area has no pixels
    t->Load();
    // Modes 1 to 5 each go through the scaling code with a zero-sized target; each run must still
    // be prepared and show only the border.
    for (int32_t mode = 1; mode <= 5; ++mode)
    {
        t->SetStretch(true);
        t->SetStretchMode(mode);
        t->DoSetup();
        EXPECT_TRUE(t->IsPrepared());
        EXPECT_EQ(At(*t, 10, 10), 0u) << "border only";
        t->DoFinish();
    }
}

TEST_F(ImageDisplayTest, ACanvasByItsObjectId)
{
    CRtePtr<CCanvas> canvas;
    canvas.Attach(m_display->CreateCanvas(0, 100, 50));
    canvas->SetFillColor(kImageDisplayGreen);
    canvas->Clear();
    // A filename "Canvas." followed by a canvas's object id takes that canvas as the picture, so
    // its 100-pixel width and green fill appear in the middle of the area.
    CRtePtr<TestImage> t = Stim("Canvas." + std::to_string(canvas->GetID()));
    t->Load();
    EXPECT_EQ(t->GetNativeWidth(), 100);
    t->DoSetup();
    EXPECT_EQ(At(*t, 100, 100), kImageDisplayGreen);
    // An id that is no canvas is a file not found.
    t->SetFilename("Canvas.99999");
    try
    {
        t->Load();
        FAIL();
    }
    catch (const CRteException& e)
    {
        // The unknown canvas fails with the same error and return code as a missing file.
        EXPECT_EQ(e.ErrNum(), 11043u);
        EXPECT_NE(std::string(e.ErrMsg()).find("Return Code: 2107"), std::string::npos) << e.ErrMsg();
    }
    // A failed load leaves no image behind.
    EXPECT_EQ(t->GetImage(), nullptr);
}

TEST_F(ImageDisplayTest, LoadErrors)
{
    struct Case
    {
        std::string file;
        int32_t number;
        const char* text;
    };
    // Both folder variables point into the test folder, so the search for a placeholder picture
    // finds none and each missing file raises an error.
    setenv("XDG_DOCUMENTS_DIR", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // An empty name, a damaged file, a missing absolute path and a missing relative path each
    // raise their own number or message text.
    const Case cases[] = {
        {"", 11042, "Filename on ImageDisplay has not been set"},
        {Path("damaged.bmp"), 11043, "Return Code: 2104"},
        {Path("missing.png"), 11043, "Return Code: 2107"},
        {"relative/missing.png", 11043, "Filename2: '"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        CRtePtr<TestImage> t = Stim(c.file);
        try
        {
            t->Load();
            FAIL() << "no error";
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(static_cast<int32_t>(e.ErrNum()), c.number);
            EXPECT_NE(std::string(e.ErrMsg()).find(c.text), std::string::npos) << e.ErrMsg();
            // None of these errors is fatal.
            EXPECT_FALSE(e.IsFatal());
        }
        EXPECT_EQ(t->GetImage(), nullptr);
        // With no image the setup prepares nothing.
        t->DoSetup();
        EXPECT_FALSE(t->IsPrepared()) << "nothing to draw";
    }
    CRtePtr<TestImage> none = Stim(Path("picture.png"));
    // After ReleaseGdiObjects, Load raises 11041.
    none->ReleaseGdiObjects();
    EXPECT_EQ(ErrorOf([&] { none->Load(); }), 11041);
    // The variables are removed so later tests see the environment as it was.
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ImageDisplayTest, AMissingPictureShowsThePlaceholderWithItsName)
{
    // The placeholder picture is a copy of the test BMP, put under the documents folder where this
    // load looks for it.
    const fs::path experiments = m_dir / "My Experiments" / "3.0";
    fs::create_directories(experiments);
    fs::copy_file(Path("picture.bmp"), experiments / "PlaceholderImage.bmp");
    setenv("XDG_DOCUMENTS_DIR", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    CRtePtr<TestImage> t = Stim(Path("photo.png"));
    t->SetForeColor(0x000000);
    t->Load();
    EXPECT_TRUE(t->IsPlaceholder());
    ASSERT_NE(t->GetImage(), nullptr);
    EXPECT_EQ(t->GetNativeWidth(), 100);
    // The name is written across the middle in the fore colour.
    int dark = 0;
    for (int32_t x = 0; x < 100; ++x)
        for (int32_t y = 15; y < 35; ++y)
            dark += t->GetImage()->GetPixelColor(x, y) == 0 ? 1 : 0;
    EXPECT_GT(dark, 20);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ImageDisplayTest, LoadingADefinitionLoadsThePicture)
{
    tessaly::xml::XmlDocument doc;
    // Loading the definition loads the picture at once and reads "yes" as true and "Fit" as the
    // fit mode.
    ASSERT_TRUE(
        doc.LoadText("<Object><ComposaItem><ObjectData><Width>200</Width><Height>200</Height>"
                     "<Stretch>yes</Stretch><StretchMode>Fit</StretchMode><MirrorUpDown>1</MirrorUpDown>"
                     "<Filename>" +
                     Path("picture.png") + "</Filename></ObjectData></ComposaItem></Object>"));
    CRtePtr<TestImage> t;
    t.Attach(new TestImage());
    const tessaly::xml::XmlNode root = doc.GetDocumentElement();
    t->LoadXml(&root, 0);
    EXPECT_EQ(t->GetNativeWidth(), 100);
    EXPECT_TRUE(t->GetStretch());
    EXPECT_EQ(t->GetStretchMode(), CVisualStim::kStretchModeFit);
    EXPECT_TRUE(t->GetMirrorUpDown());

    // A definition that leaves the file to the script loads nothing.
    tessaly::xml::XmlDocument empty;
    // "[Picture]" names an attribute, so the file is left to the script: loading raises no error
    // and leaves no image.
    ASSERT_TRUE(empty.LoadText("<Object><ComposaItem><ObjectData><Filename>[Picture]</Filename>"
                               "</ObjectData></ComposaItem></Object>"));
    CRtePtr<TestImage> later;
    later.Attach(new TestImage());
    const tessaly::xml::XmlNode root2 = empty.GetDocumentElement();
    EXPECT_EQ(ErrorOf([&] { later->LoadXml(&root2, 0); }), 0);
    EXPECT_EQ(later->GetImage(), nullptr);
}

} // namespace
