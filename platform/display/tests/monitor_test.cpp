/*
 * Checks the monitor descriptions that DisplayTopology builds (modes, refresh rate, placement on
 * the desktop, hit testing, blank timing), the EDID block each monitor carries, and which display
 * backend is picked when no name or an unknown one is given.
 */
#include <gtest/gtest.h>

#include "platform/display/display_backend.h"
#include "platform/display/monitor.h"

using namespace tessaly::display;

TEST(DisplayTopology, OneAndTwoMonitorsWithTheirGeometry)
{
    // The refresh rate is kept as an exact fraction, here 60000/1001 (about 59.94 Hz), so it is
    // compared whole rather than as a rounded float.
    const DisplayTopology one = DisplayTopology::Single(1920, 1080, {60000, 1001});
    ASSERT_EQ(one.monitors.size(), 1u);
    EXPECT_EQ(one.monitors[0].current.refreshHz, (Fraction{60000, 1001}));
    EXPECT_EQ(one.PrimaryIndex(), 0);
    EXPECT_NE(std::find(one.monitors[0].modes.begin(), one.monitors[0].modes.end(), one.monitors[0].current),
              one.monitors[0].modes.end());
    EXPECT_NEAR(one.monitors[0].DpiX(), 91.8, 0.1);

    const DisplayTopology two = DisplayTopology::Dual(800, 600);
    ASSERT_EQ(two.monitors.size(), 2u);
    // Dual places the second monitor directly right of the first, so its rectangle starts at x =
    // 800 and the desktop spans both.
    EXPECT_EQ(two.monitors[1].rect, (Rect{800, 0, 1600, 600}));
    EXPECT_EQ(two.DesktopRect(), (Rect{0, 0, 1600, 600}));
    // Right and bottom edges are exclusive: 799 and 599 are still on monitor 0, x = 1600 and y =
    // 600 fall off the desktop, and a point on no monitor gives -1.
    struct Case
    {
        int32_t x, y, monitor;
    } cases[] = {{0, 0, 0},     {799, 599, 0}, {800, 0, 1}, {1599, 599, 1},
                 {1600, 0, -1}, {-1, 0, -1},   {0, 600, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(two.MonitorAt(c.x, c.y), c.monitor) << c.x << "," << c.y;
    EXPECT_EQ(DisplayTopology{}.PrimaryIndex(), -1);
    EXPECT_EQ(DisplayTopology{}.DesktopRect(), Rect{});

    const VerticalBlankTiming t = two.monitors[0].BlankTiming();
    EXPECT_EQ(t.visibleLines, 600);
    // The extra lines beyond the visible ones are the vertical blank.
    EXPECT_GT(t.totalLines, 600);
}

TEST(DisplayTopology, EdidCarriesSizeAndChecksum)
{
    const MonitorInfo m = DisplayTopology::Single().monitors[0];
    ASSERT_EQ(m.edid.size(), 128u);
    // An EDID block is valid only when its 128 bytes sum to zero modulo 256.
    uint8_t sum = 0;
    for (uint8_t b : m.edid)
        sum = uint8_t(sum + b);
    EXPECT_EQ(sum, 0);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ReadEdidSize(m.edid, w, h));
    EXPECT_EQ(w, m.widthMm);
    EXPECT_EQ(h, m.heightMm);
    std::vector<uint8_t> damaged = m.edid;
    // Flipping one bit breaks the checksum, and a block cut short to 100 bytes is too short, so
    // ReadEdidSize refuses both.
    damaged[30] ^= 1;
    EXPECT_FALSE(ReadEdidSize(damaged, w, h));
    EXPECT_FALSE(ReadEdidSize(std::vector<uint8_t>(m.edid.begin(), m.edid.begin() + 100), w, h));
}

TEST(DisplayBackendTable, OffscreenIsTheDefaultAndUnknownNamesAreRefused)
{
    std::string error;
    // Default options with no name pick the table's first entry.
    auto b = CreateDisplayBackend({}, error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->GetName(), "offscreen");
    EXPECT_EQ(BackendTable().front().name, "offscreen");
    BackendOptions o;
    o.name = "bogus";
    EXPECT_FALSE(CreateDisplayBackend(o, error));
    EXPECT_NE(error.find("bogus"), std::string::npos);
}
