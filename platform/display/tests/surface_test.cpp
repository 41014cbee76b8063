/*
 * Tests how Surface lays out pixel buffers, charges a shared video-memory budget, converts colours
 * per pixel format, and guards locks across threads. Most cases make small surfaces with Make,
 * fill them pixel by pixel, and compare rows after a Blt or BltFast. Together they cover
 * stretching, mirroring, colour fill, source colour keys, clipper lists, overlapping copies,
 * conversion from YUV formats, palettes, and failures injected on purpose.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/display/surface.h"

using namespace tessaly::display;

namespace
{

// System memory by default; when Create fails the EXPECT records it and the returned pointer is
// empty.
std::shared_ptr<Surface> Make(int32_t w, int32_t h, PixelFormat f = PixelFormat::Xrgb8888,
                              std::shared_ptr<VideoMemory> budget = nullptr,
                              MemoryKind m = MemoryKind::System)
{
    std::shared_ptr<Surface> s;
    EXPECT_EQ(Surface::Create({w, h, f, m}, budget, s), kOk);
    return s;
}

// Each pixel a distinct value from its coordinates.
void Pattern(Surface& s)
{
    // The pixel value is (y + 1) * 0x10000 + x + 1, cut to 8 bits for Pal8 and 24 bits otherwise;
    // e.g. (1, 0) gives 0x10002.
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        for (int32_t x = 0; x < s.GetWidth(); ++x)
            s.SetPixel(x, y,
                       uint32_t(0x10000 * (y + 1) + x + 1) &
                           (s.GetFormat() == PixelFormat::Pal8 ? 0xFF : 0xFFFFFF));
}

std::vector<uint32_t> Row(const Surface& s, int32_t y)
{
    std::vector<uint32_t> r;
    for (int32_t x = 0; x < s.GetWidth(); ++x)
        r.push_back(s.GetPixel(x, y));
    return r;
}

} // namespace

TEST(Surface, CreateChecksSizeAndFormatAndLaysOutPitch)
{
    // Pitch is the row width in bytes rounded up to a multiple of 4: 3 Rgb565 pixels take 6 bytes,
    // so pitch 8; 3 Pal8 pixels give 4. Yv12 6x4 needs 48 bytes, that is 8 * 4 luma bytes plus
    // half that again for its chroma. Yv12 refuses an odd width or height and Yuy2 an odd width,
    // and a zero, negative, or 16385 size is refused.
    struct Case
    {
        int32_t w, h;
        PixelFormat f;
        HResult result;
        int32_t pitch;
        size_t bytes;
    } cases[] = {
        {3, 2, PixelFormat::Xrgb8888, kOk, 12, 24},
        {3, 2, PixelFormat::Rgb565, kOk, 8, 16},
        {3, 2, PixelFormat::Pal8, kOk, 4, 8},
        {6, 4, PixelFormat::Yv12, kOk, 8, 48},
        {6, 1, PixelFormat::Yuy2, kOk, 12, 12},
        {5, 4, PixelFormat::Yv12, kErrInvalidParams, 0, 0},
        {6, 3, PixelFormat::Yv12, kErrInvalidParams, 0, 0},
        {5, 1, PixelFormat::Yuy2, kErrInvalidParams, 0, 0},
        {0, 1, PixelFormat::Xrgb8888, kErrInvalidParams, 0, 0},
        {1, -1, PixelFormat::Xrgb8888, kErrInvalidParams, 0, 0},
        {16385, 1, PixelFormat::Xrgb8888, kErrInvalidParams, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<Surface> s;
        EXPECT_EQ(Surface::Create({c.w, c.h, c.f, MemoryKind::System}, nullptr, s), c.result)
            << c.w << "x" << c.h;
        // On failure Create must leave the out pointer empty, not only return an error.
        if (c.result == kOk)
        {
            ASSERT_TRUE(s);
            EXPECT_EQ(s->GetPitch(), c.pitch);
            EXPECT_EQ(s->GetByteSize(), c.bytes);
        }
        else
            EXPECT_FALSE(s);
    }
}

TEST(Surface, VideoMemoryBudgetIsChargedAndGivenBack)
{
    // The budget fits one 100x100 32-bit surface (40000 bytes) with 10 bytes to spare.
    auto budget = std::make_shared<VideoMemory>(100 * 100 * 4 + 10);
    std::shared_ptr<Surface> a, b, c;
    ASSERT_EQ(Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Video}, budget, a), kOk);
    EXPECT_EQ(a->GetMemory(), MemoryKind::Video);
    EXPECT_EQ(budget->GetFree(), 10u);
    // Video only: refused; default: falls back to system memory.
    EXPECT_EQ(Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Video}, budget, b),
              kErrOutOfVideoMemory);
    EXPECT_FALSE(b);
    ASSERT_EQ(Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Default}, budget, c), kOk);
    EXPECT_EQ(c->GetMemory(), MemoryKind::System);
    a.reset();
    // Free memory is back to the whole total once a is gone, so the fallback surface c was never
    // charged to the budget.
    EXPECT_EQ(budget->GetFree(), budget->GetTotal());
    ASSERT_EQ(Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Video}, budget, b), kOk);
}

TEST(Surface, ColorConversionsOfEachFormat)
{
    // A colour reference has red in its low byte: 0x00FF8040 is red 0x40, green 0x80, blue 0xFF.
    // In Rgb565 that is (0x40 >> 3) << 11 | (0x80 >> 2) << 5 | 0xFF >> 3 = 0x441F, and in Xrgb8888
    // 0x4080FF.
    EXPECT_EQ(ColorToPixel(PixelFormat::Rgb565, 0x00FF8040), 0x441Fu);
    EXPECT_EQ(ColorToPixel(PixelFormat::Xrgb8888, 0x00FF8040), 0x4080FFu);
    EXPECT_EQ(PixelToColor(PixelFormat::Rgb565, 0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(PixelToColor(PixelFormat::Rgb565, 0), 0u);
    PaletteTable table{};
    table[7] = {200, 10, 10, 0};
    table[9] = {10, 10, 200, 0};
    // Pal8 takes the nearest palette entry, so (190, 0, 30) maps to entry 7, (200, 10, 10).
    EXPECT_EQ(ColorToPixel(PixelFormat::Pal8, MakeColorRef(190, 0, 30), &table), 7u);
    EXPECT_EQ(ColorToPixel(PixelFormat::Pal8, MakeColorRef(0, 0, 255), &table), 9u);
    EXPECT_EQ(PixelToColor(PixelFormat::Pal8, 9, &table), MakeColorRef(10, 10, 200));
    // Video range: black and white survive a round trip.
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x808080u})
    {
        // A round trip through YUV may lose a little, so each channel need only come back within
        // 2.
        const uint32_t back = PixelToColor(PixelFormat::Yuy2, ColorToPixel(PixelFormat::Yuy2, c));
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((back >> shift) & 0xFF), int((c >> shift) & 0xFF), 2) << std::hex << c;
    }
}

TEST(Surface, LockGuardsItsRectangleAndBlocksBlits)
{
    auto s = Make(4, 4);
    auto t = Make(4, 4);
    LockedRect lr;
    const Rect outside{2, 2, 5, 3};
    // Right edge 5 is past the 4-pixel width, so the rectangle is refused.
    EXPECT_EQ(s->Lock(&outside, 0, lr), kErrInvalidRect);
    EXPECT_EQ(s->Unlock(), kErrNotLocked);
    const Rect r{1, 2, 3, 4};
    ASSERT_EQ(s->Lock(&r, kLockWriteOnly, lr), kOk);
    // The pitch is the whole surface row (4 pixels * 4 bytes), and bits points at the rectangle's
    // first pixel.
    EXPECT_EQ(lr.pitch, 16);
    std::memset(lr.bits, 0xAB, 4); // pixel (1, 2)
    // On the locking thread itself a second lock or a blit touching the locked surface is refused
    // at once, even with kBltWait.
    EXPECT_EQ(s->Lock(nullptr, 0, lr), kErrSurfaceBusy);
    EXPECT_EQ(t->Blt(nullptr, s.get(), nullptr, kBltWait), kErrSurfaceBusy);
    EXPECT_EQ(s->Blt(nullptr, t.get(), nullptr, kBltWait), kErrSurfaceBusy);
    EXPECT_EQ(s->Unlock(), kOk);
    // The fourth byte written is not part of the colour; GetPixel reports 24 bits.
    EXPECT_EQ(s->GetPixel(1, 2), 0xABABABu);
    EXPECT_EQ(s->GetPixel(0, 2), 0u);
}

namespace
{
// Spins (yielding) until the check holds; false after ten seconds.
template <class F> bool Eventually(F&& check)
{
    // Polled with yield, so a check that never holds costs ten seconds and then fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!check())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace

// A presentation thread reads the surface it shows while the script thread
// composes into it: a blit or lock that asks to wait takes its turn after
// the other thread's lock; one that does not ask is refused at once.
TEST(Surface, AWaitingBlitOrLockTakesItsTurnAfterAnotherThreadsLock)
{
    struct Case
    {
        const char* what;
        bool lockTheSource; // else the destination is the locked one
        bool asLock;        // a Lock with kLockWait instead of a blit
    };
    for (const Case& c : {Case{"blit from a surface read elsewhere", true, false},
                          Case{"blit onto a surface read elsewhere", false, false},
                          Case{"lock of a surface read elsewhere", true, true}})
    {
        SCOPED_TRACE(c.what);
        auto src = Make(4, 4);
        auto dst = Make(4, 4);
        Surface& held = c.lockTheSource ? *src : *dst;
        LockedRect lr;
        // One surface stays locked for the whole case, as a presentation thread reading it would
        // hold it.
        ASSERT_EQ(held.Lock(nullptr, kLockWait, lr), kOk);
        HResult refused = kOk;
        // Without a wait flag, another thread is refused at once.
        std::thread(
            [&]
            { refused = c.asLock ? src->Lock(nullptr, 0, lr) : dst->Blt(nullptr, src.get(), nullptr, 0); })
            .join();
        EXPECT_EQ(refused, kErrSurfaceBusy);
        src->SetPixel(1, 1, 0x123456);
        HResult waited = kErrGeneric;
        std::thread other(
            [&]
            {
                LockedRect mine;
                waited = c.asLock ? src->Lock(nullptr, kLockWait, mine)
                                  : dst->Blt(nullptr, src.get(), nullptr, kBltWait);
                if (c.asLock && waited == kOk)
                    src->Unlock();
            });
        // Unlocking only once the other thread is counted as waiting proves the wait happened;
        // unlocking earlier could let the blit pass without waiting at all.
        EXPECT_TRUE(Eventually([&] { return held.GetWaitingCount() == 1; }));
        EXPECT_EQ(held.Unlock(), kOk);
        other.join();
        EXPECT_EQ(waited, kOk);
        if (!c.asLock)
        {
            // The pixel set on src while the wait was pending reaches dst, so the blit ran after
            // the unlock.
            EXPECT_EQ(dst->GetPixel(1, 1), 0x123456u);
        }
        EXPECT_FALSE(src->IsLocked());
        EXPECT_FALSE(dst->IsLocked());
    }
}

// The wait is bounded: a lock that is never let go ends it as busy.
TEST(Surface, AWaitForALockNeverLetGoEndsBusy)
{
    auto src = Make(4, 4);
    auto dst = Make(4, 4);
    LockedRect lr;
    ASSERT_EQ(src->Lock(nullptr, 0, lr), kOk);
    HResult waited = kOk;
    // No thread ever unlocks src, so join returns only when the bounded wait gives up with busy.
    std::thread([&] { waited = dst->Blt(nullptr, src.get(), nullptr, kBltWait); }).join();
    EXPECT_EQ(waited, kErrSurfaceBusy);
    EXPECT_FALSE(dst->IsLocked());
    EXPECT_EQ(src->Unlock(), kOk);
}

TEST(Surface, BlitsValidateRectanglesAgainstBothSurfaces)
{
    // With no rectangles the 4x4 source is stretched across the whole 8x8 destination.
    auto dst = Make(8, 8);
    auto src = Make(4, 4);
    struct Case
    {
        const char* what;
        std::optional<Rect> d, s;
        HResult result;
    } cases[] = {
        {"whole onto whole (stretch)", std::nullopt, std::nullopt, kOk},
        {"source outside", Rect{0, 0, 4, 4}, Rect{1, 1, 5, 4}, kErrInvalidRect},
        {"source empty", Rect{0, 0, 4, 4}, Rect{2, 2, 2, 4}, kErrInvalidRect},
        {"destination outside, no clipper", Rect{6, 6, 10, 10}, std::nullopt, kErrInvalidRect},
        {"destination negative", Rect{-1, 0, 3, 4}, std::nullopt, kErrInvalidRect},
        {"destination inverted", Rect{4, 4, 0, 0}, std::nullopt, kErrInvalidRect},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dst->Blt(c.d ? &*c.d : nullptr, src.get(), c.s ? &*c.s : nullptr, kBltWait), c.result)
            << c.what;

    // Blt does not convert between Xrgb8888 and Rgb565; blits with no source, a fill with no
    // BltFx, and a key with no source key set are each refused.
    auto other = Make(4, 4, PixelFormat::Rgb565);
    EXPECT_EQ(dst->Blt(nullptr, other.get(), nullptr, 0), kErrInvalidPixelFormat);
    EXPECT_EQ(dst->Blt(nullptr, nullptr, nullptr, 0), kErrInvalidParams);
    EXPECT_EQ(dst->Blt(nullptr, nullptr, nullptr, kBltColorFill), kErrInvalidParams); // no fill colour
    EXPECT_EQ(dst->Blt(nullptr, src.get(), nullptr, kBltKeySrc), kErrNoColorKey);
}

TEST(Surface, CopyStretchAndMirrorByPixels)
{
    for (PixelFormat f : {PixelFormat::Xrgb8888, PixelFormat::Rgb565, PixelFormat::Pal8})
    {
        auto src = Make(2, 2, f);
        src->SetPixel(0, 0, 1);
        src->SetPixel(1, 0, 2);
        src->SetPixel(0, 1, 3);
        src->SetPixel(1, 1, 4);
        auto dst = Make(4, 4, f);
        // Stretching 2x2 to 4x4 repeats each source pixel twice in each direction; mirroring both
        // ways then puts 4 at the top left.
        ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, kBltWait), kOk);
        EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{1, 1, 2, 2}));
        EXPECT_EQ(Row(*dst, 3), (std::vector<uint32_t>{3, 3, 4, 4}));
        ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, kBltMirrorLeftRight | kBltMirrorUpDown), kOk);
        EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{4, 4, 3, 3}));
        // Shrink a 4-wide row to 2: the samples nearest the pixel centres.
        auto wide = Make(4, 1, f);
        for (int x = 0; x < 4; ++x)
            wide->SetPixel(x, 0, uint32_t(10 + x));
        auto narrow = Make(2, 1, f);
        ASSERT_EQ(narrow->Blt(nullptr, wide.get(), nullptr, 0), kOk);
        // Each destination centre maps back to a source position: 0.5 * 2 = 1 picks 11 and 1.5 * 2
        // = 3 picks 13.
        EXPECT_EQ(Row(*narrow, 0), (std::vector<uint32_t>{11, 13}));
    }
}

TEST(Surface, ColourFillAndSourceColourKeys)
{
    auto dst = Make(4, 1);
    BltFx fx;
    fx.fillColor = 0x123456;
    const Rect mid{1, 0, 3, 1};
    ASSERT_EQ(dst->Blt(&mid, nullptr, nullptr, kBltColorFill, &fx), kOk);
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{0, 0x123456, 0x123456, 0}));

    auto src = Make(4, 1);
    for (int x = 0; x < 4; ++x)
        src->SetPixel(x, 0, uint32_t(0x10 * (x + 1)));
    // The key range is inclusive, so source pixels 0x20 and 0x30 leave the fill beneath them.
    src->SetColorKey(ColorKey{0x20, 0x30}); // a range: 0x20 and 0x30 stay out
    ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, kBltKeySrc), kOk);
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{0x10, 0x123456, 0x123456, 0x40}));
    fx.srcKey = {0x40, 0x40};
    // The key in fx replaces the surface's own key, so only 0x40 is skipped now and 0x20 and 0x30
    // are copied.
    ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, kBltKeySrcOverride, &fx), kOk);
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40}));
    // A stretched keyed copy, and a range whose ends are swapped keys nothing.
    auto wide = Make(8, 1);
    fx.srcKey = {0x20, 0x30};
    ASSERT_EQ(wide->Blt(nullptr, src.get(), nullptr, kBltKeySrcOverride, &fx), kOk);
    // Stretched 4 to 8, each source pixel covers two destination pixels; keyed ones leave the new
    // surface's zeros.
    EXPECT_EQ(Row(*wide, 0), (std::vector<uint32_t>{0x10, 0x10, 0, 0, 0, 0, 0x40, 0x40}));
    fx.srcKey = {0x30, 0x20};
    ASSERT_EQ(wide->Blt(nullptr, src.get(), nullptr, kBltKeySrcOverride, &fx), kOk);
    EXPECT_EQ(Row(*wide, 0), (std::vector<uint32_t>{0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}));
}

TEST(Surface, ClipperClipsTheDestinationToItsList)
{
    auto dst = Make(6, 1);
    auto src = Make(6, 1);
    for (int x = 0; x < 6; ++x)
        src->SetPixel(x, 0, uint32_t(x + 1));
    auto clipper = std::make_shared<Clipper>();
    dst->SetClipper(clipper);
    // An attached clipper with no list set fails the blit.
    EXPECT_EQ(dst->Blt(nullptr, src.get(), nullptr, 0), kErrNoClipList);
    clipper->SetClipList({{0, 0, 2, 1}, {4, 0, 9, 9}});
    // The destination may leave the surface when a clipper is attached.
    const Rect shifted{-2, 0, 4, 1};
    ASSERT_EQ(dst->Blt(&shifted, src.get(), nullptr, 0), kOk);
    // Source and destination are both 6 wide, so the copy is 1:1 and x = 0, 1 get source values 3
    // and 4; x = 2..3 lie outside the clip list.
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{3, 4, 0, 0, 0, 0}));
    const Rect right{3, 0, 9, 1};
    ASSERT_EQ(dst->Blt(&right, src.get(), nullptr, 0), kOk);
    // Destination x = 4 and 5 take source values 2 and 3; x = 3 is not in the list and keeps its
    // 0.
    EXPECT_EQ(Row(*dst, 0), (std::vector<uint32_t>{3, 4, 0, 0, 2, 3}));
    // The fast blit never clips.
    EXPECT_EQ(dst->BltFast(0, 0, src.get(), nullptr, 0), kErrBltFastCantClip);
}

TEST(Surface, FastBlitCopiesInsideAndRefusesOutside)
{
    auto dst = Make(4, 2);
    auto src = Make(2, 2);
    Pattern(*src);
    src->SetColorKey(ColorKey{src->GetPixel(0, 0), src->GetPixel(0, 0)});
    const Rect from{0, 0, 2, 1};
    // Two pixels placed at x = 3 would end past the 4-wide row, and x = -1 starts before it.
    EXPECT_EQ(dst->BltFast(3, 0, src.get(), &from, 0), kErrInvalidRect);
    EXPECT_EQ(dst->BltFast(-1, 0, src.get(), &from, 0), kErrInvalidRect);
    ASSERT_EQ(dst->BltFast(2, 1, src.get(), &from, kBltFastSrcColorKey), kOk);
    // The key is pixel (0, 0), so destination (2, 1) stays 0 and only (3, 1) receives the source.
    EXPECT_EQ(Row(*dst, 1), (std::vector<uint32_t>{0, 0, 0, src->GetPixel(1, 0)}));
}

TEST(Surface, OverlappingBlitWithinOneSurfaceReadsTheOriginal)
{
    auto s = Make(5, 1);
    for (int x = 0; x < 5; ++x)
        s->SetPixel(x, 0, uint32_t(x + 1));
    const Rect from{0, 0, 4, 1}, to{1, 0, 5, 1};
    ASSERT_EQ(s->Blt(&to, s.get(), &from, 0), kOk);
    // A plain left-to-right copy would spread 1 over every pixel; the result shows each source
    // pixel was read before it was overwritten.
    EXPECT_EQ(Row(*s, 0), (std::vector<uint32_t>{1, 1, 2, 3, 4}));
}

TEST(Surface, VideoFormatsConvertOntoThirtyTwoBits)
{
    for (PixelFormat f : {PixelFormat::Yv12, PixelFormat::Yuy2})
    {
        auto src = Make(4, 2, f);
        const uint32_t red = ColorToPixel(f, MakeColorRef(255, 0, 0));
        const uint32_t blue = ColorToPixel(f, MakeColorRef(0, 0, 255));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                src->SetPixel(x, y, x < 2 ? red : blue);
        // Stretching 4 to 8 keeps red on the left and blue on the right; the thresholds allow for
        // loss in conversion.
        auto dst = Make(8, 2);
        ASSERT_EQ(dst->Blt(nullptr, src.get(), nullptr, 0), kOk);
        const uint32_t left = dst->GetPixelColor(0, 0), right = dst->GetPixelColor(7, 1);
        EXPECT_GT(RedOf(left), 240);
        EXPECT_LT(BlueOf(left), 16);
        EXPECT_GT(BlueOf(right), 240);
        EXPECT_LT(RedOf(right), 16);
        auto rgb565 = Make(4, 2, PixelFormat::Rgb565);
        // YUV sources convert only onto 32-bit surfaces, and a colour fill onto a YUV surface is
        // unsupported.
        EXPECT_EQ(rgb565->Blt(nullptr, src.get(), nullptr, 0), kErrInvalidPixelFormat);
        BltFx fx;
        EXPECT_EQ(src->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx), kErrUnsupported);
    }
}

TEST(Surface, PalettesBelongToEightBitSurfaces)
{
    auto s8 = Make(2, 1, PixelFormat::Pal8);
    auto s32 = Make(2, 1);
    auto palette = std::make_shared<Palette>();
    std::shared_ptr<Palette> got;
    EXPECT_EQ(s8->GetPalette(got), kErrNoPaletteAttached);
    EXPECT_EQ(s32->SetPalette(palette), kErrInvalidPixelFormat);
    ASSERT_EQ(s8->SetPalette(palette), kOk);
    PaletteEntry e[2] = {{1, 2, 3, 0}, {250, 251, 252, 0}};
    // 255 + 2 runs past the 256 entries, and a negative start is refused.
    EXPECT_EQ(palette->SetEntries(255, 2, e), kErrInvalidParams);
    EXPECT_EQ(palette->SetEntries(-1, 1, e), kErrInvalidParams);
    ASSERT_EQ(palette->SetEntries(254, 2, e), kOk);
    s8->SetPixel(1, 0, 255);
    EXPECT_EQ(s8->GetPixelColor(1, 0), MakeColorRef(250, 251, 252));
    // The nearest entry to (249, 250, 255) is 255, (250, 251, 252).
    EXPECT_EQ(s8->ColorToSurfacePixel(MakeColorRef(249, 250, 255)), 255u);
    PaletteEntry back[2];
    ASSERT_EQ(palette->GetEntries(254, 2, back), kOk);
    EXPECT_EQ(back[1], e[1]);
}

TEST(Surface, InjectedFaultsAndStatusQueries)
{
    auto dst = Make(2, 2);
    auto src = Make(2, 2);
    // Both BltFast and Blt use up the injected failures; the third blit succeeds.
    dst->FailNextBlits(2, kErrSurfaceBusy);
    EXPECT_EQ(dst->BltFast(0, 0, src.get(), nullptr, 0), kErrSurfaceBusy);
    EXPECT_EQ(dst->Blt(nullptr, src.get(), nullptr, 0), kErrSurfaceBusy);
    EXPECT_EQ(dst->Blt(nullptr, src.get(), nullptr, 0), kOk);
    dst->BusyNextStatusQueries(1);
    EXPECT_EQ(dst->GetBltStatus(kStatusIsBltDone), kErrWasStillDrawing);
    EXPECT_EQ(dst->GetBltStatus(kStatusIsBltDone), kOk);
    // A status query with no flags is refused, and a surface that cannot flip has no flip status.
    EXPECT_EQ(dst->GetBltStatus(0), kErrInvalidParams);
    EXPECT_EQ(dst->GetFlipStatus(kStatusIsFlipDone), kErrNotFlippable);
}
