// The slide button on an offscreen display: the style its circumstances
// pick, its check rules alone and in groups, its hit test with and without
// a mask picture, its drawing by pixels against the geometry of its style,
// and the image surface cache behind its pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/controls/image_surface_cache.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_button_collection.h"
#include "display/controls/tests/support/button_fixture.h"
#include "platform/display/surface.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
// A 24-bit BMP: black inside a white frame one pixel wide.
void WriteMaskBmp(const std::filesystem::path& path, int32_t width, int32_t height)
{
    // Each BMP row is padded to a multiple of four bytes, e.g. width 5 gives 15 bytes, rounded to
    // (15 + 3) & ~3 = 16; widths 40 and 4 need no padding.
    const int32_t row = (width * 3 + 3) & ~3;
    // 54 header bytes are the 14-byte file header and the 40-byte info header; zero-filling leaves
    // every pixel black and the unset header fields zero.
    std::vector<uint8_t> b(54 + static_cast<size_t>(row) * height, 0);
    // Stores v little-endian, lowest byte first, as BMP headers require.
    auto put32 = [&b](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // File size, pixel data offset, info header size, width and a positive height (bottom-up rows,
    // harmless since the frame is symmetric).
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    // One colour plane and 24 bits per pixel; the zeroed remaining fields mean no compression.
    b[26] = 1;
    b[28] = 24;
    // Only frame pixels get all three bytes set to 0xFF (white); the interior stays black from the
    // zero fill.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                for (int c = 0; c < 3; ++c)
                    b[54 + y * row + x * 3 + c] = 0xFF;
    // The temporary stream is flushed and closed at the end of this statement, before any test
    // reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

class SlideButtonTest : public controlstest::ButtonDisplayTest
{
protected:
    void SetUp() override
    {
        ButtonDisplayTest::SetUp();
        // The process id and test name keep each test's folder separate, so files from one test
        // never reach another; TearDown removes the folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("slide-button-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_folder);
        ButtonDisplayTest::TearDown();
    }
    CSlideButton* Make(int32_t left, int32_t top, int32_t width, int32_t height)
    {
        return AddButton("", left, top, width, height, false);
    }
    // A black system-memory picture of the display's size.
    std::shared_ptr<Surface> Target()
    {
        tessaly::display::SurfaceDesc desc;
        desc.width = 640;
        desc.height = 480;
        desc.format = tessaly::display::PixelFormat::Xrgb8888;
        desc.memory = tessaly::display::MemoryKind::System;
        std::shared_ptr<Surface> s;
        EXPECT_FALSE(tessaly::display::Failed(Surface::Create(desc, nullptr, s)));
        return s;
    }
    // The top byte is masked off; 0xDEADBEEF marks a failed lock, and nothing checks bounds, so
    // callers must keep x and y on the surface.
    static uint32_t At(Surface& s, int32_t x, int32_t y)
    {
        tessaly::display::LockedRect locked;
        if (tessaly::display::Failed(s.Lock(nullptr, tessaly::display::kLockReadOnly, locked)))
            return 0xDEADBEEF;
        const uint32_t p = reinterpret_cast<const uint32_t*>(locked.bits + y * locked.pitch)[x] & 0xFFFFFF;
        s.Unlock();
        return p;
    }
    // Changes to the returned style are what the button draws and hit-tests with, so tests set
    // properties through it.
    static CSlideButtonStyle* Normal(CSlideButton* b)
    {
        CRtePtr<CSlideButtonTheme> theme;
        theme.Attach(b->GetTheme());
        return theme->Style(CSlideButtonTheme::Normal);
    }

    std::filesystem::path m_folder;
};

TEST_F(SlideButtonTest, CircumstancesPickTheStyleByPrecedence)
{
    CSlideButton* b = Make(0, 0, 10, 10);
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(b->GetTheme());
    // Refreshes the style, then returns its index in the theme, or -1 when it matches none.
    auto picked = [&]
    {
        b->UpdateStyle();
        for (int32_t i = 0; i < CSlideButtonTheme::StyleCount; ++i)
            if (theme->Style(i) == b->GetCurrentStyle())
                return i;
        return -1;
    };
    EXPECT_EQ(picked(), CSlideButtonTheme::Normal);
    // The test expects Hover after true, true, false, and button c below expects Hover after a
    // lone SetHover(false).
    b->SetHover(true);
    b->SetHover(true);
    b->SetHover(false);
    EXPECT_EQ(picked(), CSlideButtonTheme::Hover);
    // Precedence as tested: Down beats Hover, checking turns it into CheckedDown, and disabling
    // wins with CheckedDisabled.
    b->SetDown(true);
    EXPECT_EQ(picked(), CSlideButtonTheme::Down);
    b->SetChecked(true);
    EXPECT_EQ(picked(), CSlideButtonTheme::CheckedDown);
    b->SetEnabled(false);
    EXPECT_EQ(picked(), CSlideButtonTheme::CheckedDisabled);
    CSlideButton* c = Make(0, 0, 10, 10);
    c->SetHover(false);
    CRtePtr<CSlideButtonTheme> other;
    other.Attach(c->GetTheme());
    c->UpdateStyle();
    EXPECT_EQ(c->GetCurrentStyle(), other->Style(CSlideButtonTheme::Hover));
}

TEST_F(SlideButtonTest, CheckRulesOfGroupsAndRepeats)
{
    CSlideButton* a = Make(0, 0, 10, 10);
    CSlideButton* b = Make(0, 0, 10, 10);
    CSlideButton* manual = Make(0, 0, 10, 10);
    a->SetAutoCheck(true);
    b->SetAutoCheck(true);
    a->SetCheckGroup("Pair");
    b->SetCheckGroup("PAIR");
    manual->SetCheckGroup("pair");
    // "Pair" and "PAIR" map to one group object: names compare without case.
    EXPECT_EQ(a->GetCheckGroupObject(), b->GetCheckGroupObject());
    // Checking an already checked automatic button counts repeats: 1, then 2.
    a->ApplyCheck(true, false, false);
    EXPECT_EQ(a->GetRepeatCount(), 1);
    a->ApplyCheck(true, false, false);
    EXPECT_EQ(a->GetRepeatCount(), 2);
    // A manual member's check unchecks the automatic member a.
    manual->SetChecked(true);
    EXPECT_FALSE(a->GetChecked()) << "an automatic member is unchecked";
    b->ApplyCheck(true, true, false);
    EXPECT_FALSE(b->GetChecked()) << "a manual member's check blocks automatic ones";
    // After SetLimit(-1) and unchecking the manual member, b may check.
    a->GetCheckGroupObject()->SetLimit(-1);
    manual->SetChecked(false);
    b->ApplyCheck(true, true, false);
    ASSERT_TRUE(b->GetChecked());
    // Without the third argument the group keeps its one checked member; the repeat count drops to
    // 0, and passing true lets b uncheck.
    b->ApplyCheck(false, true, false);
    EXPECT_TRUE(b->GetChecked()) << "exactly one stays checked";
    EXPECT_EQ(b->GetRepeatCount(), 0);
    b->ApplyCheck(false, true, true);
    EXPECT_FALSE(b->GetChecked());
    // Clearing the group name on all three members drops the group itself, so the count falls by
    // one.
    const size_t groups = CSlideButtonCheckGroup::GetGroupCount();
    for (CSlideButton* x : {a, b, manual})
        x->SetCheckGroup("");
    EXPECT_EQ(CSlideButtonCheckGroup::GetGroupCount(), groups - 1);
    // 11128 rejects parent cycles: self-parenting, and a under b when b is already under a.
    EXPECT_EQ(ErrorOf([&] { a->SetParentControl(a); }), 11128);
    b->SetParentControl(a);
    EXPECT_EQ(ErrorOf([&] { a->SetParentControl(b); }), 11128);
    b->SetParentControl(nullptr);
}

TEST_F(SlideButtonTest, ABorderedButtonDrawsItsGeometryAndNothingOutsideTheClip)
{
    // The button covers x 100..179 and y 50..89; a 3-pixel border makes x 100..102, 177..179 and y
    // 50..52, 87..89 green, the rest red.
    CSlideButton* b = Make(100, 50, 80, 40);
    CSlideButtonStyle* normal = Normal(b);
    // Windows colours are 0x00BBGGRR, so 0x0000FF reads back from Xrgb8888 as 0xFF0000.
    normal->SetNumber(SP_BackColor, 0x0000FF);   // red as a Windows colour
    normal->SetNumber(SP_BorderColor, 0x00FF00); // green
    normal->SetNumber(SP_BorderWidth, 3);
    auto target = Target();
    b->Draw(target.get(), nullptr);
    struct Probe
    {
        int32_t x, y;
        uint32_t pixel;
    };
    const Probe probes[] = {
        {100, 50, 0x00FF00}, {102, 70, 0x00FF00}, {103, 70, 0xFF0000}, {176, 70, 0xFF0000},
        {177, 70, 0x00FF00}, {179, 89, 0x00FF00}, {140, 52, 0x00FF00}, {140, 53, 0xFF0000},
        {140, 87, 0x00FF00}, {99, 70, 0x000000},  {180, 70, 0x000000}, {140, 90, 0x000000},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(*target, p.x, p.y), p.pixel) << p.x << "," << p.y;

    auto clipped = Target();
    // A clip away from the button leaves it undrawn; a clip starting at x 140 draws from column
    // 140 only.
    const Rect away{0, 0, 50, 50};
    b->Draw(clipped.get(), &away);
    EXPECT_EQ(At(*clipped, 140, 70), 0u);
    const Rect half{140, 0, 640, 480};
    b->Draw(clipped.get(), &half);
    EXPECT_EQ(At(*clipped, 139, 70), 0u);
    EXPECT_EQ(At(*clipped, 140, 70), 0xFF0000u);
    // With no border the corner pixel takes the back colour.
    normal->SetNumber(SP_BorderWidth, 0);
    auto plain = Target();
    b->Draw(plain.get(), nullptr);
    EXPECT_EQ(At(*plain, 100, 50), 0xFF0000u);
}

TEST_F(SlideButtonTest, TheMaskPictureDecidesTheHitsInsideTheRectangle)
{
    CSlideButton* b = Make(10, 10, 40, 20);
    // Without a mask the whole rectangle 10..49 by 10..29 hits; x 50 and y 30 are outside.
    EXPECT_TRUE(b->HitTest(10, 10));
    EXPECT_TRUE(b->HitTest(49, 29));
    EXPECT_FALSE(b->HitTest(50, 20));
    EXPECT_FALSE(b->HitTest(30, 30));
    WriteMaskBmp(m_folder / "mask.bmp", 40, 20);
    Normal(b)->SetText(SP_MaskFilename, (m_folder / "mask.bmp").string());
    b->Load();
    // The mask is white on its frame (the key colour: misses), black inside.
    EXPECT_FALSE(b->HitTest(10, 10));
    EXPECT_TRUE(b->HitTest(30, 20));
    EXPECT_FALSE(b->HitTest(49, 29));
}

TEST_F(SlideButtonTest, TheImageCacheSharesPicturesAndForgetsFailedLoads)
{
    WriteMaskBmp(m_folder / "Image.BMP", 4, 3);
    const std::string name = (m_folder / "Image.BMP").string();
    // The cache key includes the second argument, yet "Display" and "" share one entry: the count
    // rises by one and both handles hold one surface.
    const size_t before = CImageSurfaceHandle::GetCachedCount();
    CImageSurfaceHandle one;
    CImageSurfaceHandle two;
    one.Load(name, "Display");
    two.Load(name, "");
    EXPECT_EQ(CImageSurfaceHandle::GetCachedCount(), before + 1);
    EXPECT_EQ(one.GetSurface(), two.GetSurface());
    EXPECT_EQ(one.GetSizeRect(), (Rect{0, 0, 4, 3}));
    const std::vector<uint32_t>* pixels = one.GetPixels();
    ASSERT_TRUE(pixels);
    // 4 by 3 gives 12 pixels; index 0 is a white frame corner, and index 5 (column 1, row 1) is
    // black interior.
    ASSERT_EQ(pixels->size(), 12u);
    EXPECT_EQ((*pixels)[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ((*pixels)[5] & 0xFFFFFF, 0u);
    // The entry lives while any handle holds it and goes with the last Release.
    one.Release();
    EXPECT_TRUE(CImageSurfaceHandle::IsCached(name, "Display"));
    two.Release();
    EXPECT_FALSE(CImageSurfaceHandle::IsCached(name, "Display"));

    // A file that is not there raises every time it is asked for.
    const std::string missing = (m_folder / "missing.png").string();
    CImageSurfaceHandle failed;
    // Failed loads are not cached, so the second attempt raises 11114 again; an unknown second
    // argument raises 11084.
    EXPECT_EQ(ErrorOf([&] { failed.Load(missing, "Display"); }), 11114);
    EXPECT_FALSE(CImageSurfaceHandle::IsCached(missing, ""));
    EXPECT_EQ(ErrorOf([&] { failed.Load(missing, "Display"); }), 11114);
    EXPECT_EQ(ErrorOf([&] { failed.Load(name, "Nowhere"); }), 11084);

    const Rect a{0, 0, 10, 10};
    const Rect b{20, 20, 30, 30};
    // A null side yields the other rectangle; disjoint rectangles or two nulls yield an empty
    // Rect.
    EXPECT_EQ(IntersectClipRects(&a, nullptr), a);
    EXPECT_EQ(IntersectClipRects(&a, &b), Rect{});
    EXPECT_EQ(IntersectClipRects(nullptr, nullptr), Rect{});
}
} // namespace
