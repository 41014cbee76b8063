// Font sizes from tenths of a point at the resolution set for a display.
#include <gmock/gmock.h>

#include "display/engine/dpi_font.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;

namespace
{

class DpiFontTest : public DisplayTest
{
protected:
    // Builds capabilities for a 16:9 screen with the desktop and device resolutions equal; the
    // vertical pixel count uses integer division, so 1920 gives 1080 and 1600 gives 900.
    static DpiDeviceCaps Caps(int32_t width, double widthMm)
    {
        DpiDeviceCaps caps;
        caps.desktopHorzRes = caps.horzRes = width;
        caps.desktopVertRes = caps.vertRes = width * 9 / 16;
        caps.horzSizeMm = widthMm;
        caps.vertSizeMm = widthMm * 9 / 16;
        return caps;
    }
};

TEST_F(DpiFontTest, NinetySixDotsPerInchWithoutAName)
{
    // With no name, 96 dpi is used whatever the screen measures: 100 tenths is 10 pt, and 10 × 96
    // / 72 = 13.33 gives -13, while 8 pt gives 10.67, which the expected -10 shows is cut rather
    // than rounded.
    EXPECT_EQ(GetDpiFontHeight(Caps(1920, 500), "", 100), std::make_pair(-13, -13));
    EXPECT_EQ(GetDpiFontHeight(Caps(1920, 500), "", 80), std::make_pair(-10, -10));
}

TEST_F(DpiFontTest, ResolutionRules)
{
    struct Case
    {
        std::map<std::string, std::string> values;
        int32_t width;
        double widthMm;
        double expectedX;
    };
    // Display.DPI wins over Display.DPIX; a DPIX of -1 measures the screen, taking
    // Display.PhysicalWidth before the caps, so 1600 pixels over 20 give 80 and over 16 inches
    // (25.4 × 16 mm) give 100; a zero width, a zero PhysicalWidth, another negative DPIX or no
    // values at all fall back to 96.
    const Case cases[] = {
        {{{"Display.DPI", "120"}, {"Display.DPIX", "200"}}, 1920, 500, 120},
        {{{"Display.DPIX", "200"}}, 1920, 500, 200},
        {{{"Display.DPIX", "-1"}, {"Display.PhysicalWidth", "20"}}, 1600, 500, 80},
        {{{"Display.DPIX", "-1"}}, 1600, 25.4 * 16, 100},
        // A screen of no known width: the default, not a division by zero.
        {{{"Display.DPIX", "-1"}}, 1600, 0, 96},
        {{{"Display.DPIX", "-1"}, {"Display.PhysicalWidth", "0"}}, 1600, 500, 96},
        {{{"Display.DPIX", "-5"}}, 1600, 500, 96},
        {{}, 1600, 500, 96},
    };
    for (const Case& c : cases)
    {
        // The values are replaced whole for each case, so none carries over from the case before.
        m_context->values = c.values;
        double x = 0, y = 0;
        GetDisplayDpi(Caps(c.width, c.widthMm), "Display", &x, &y);
        EXPECT_DOUBLE_EQ(x, c.expectedX) << c.width << " " << c.widthMm;
    }
}

TEST_F(DpiFontTest, FontsCarryFaceSizeAndStyle)
{
    const DpiDeviceCaps caps = Caps(1920, 500);
    // An empty face gives no font.
    EXPECT_FALSE(CreateDpiFont(&caps, "Display", "", 100, 0));
    const std::string longFace(40, 'F');
    // A 40-character face comes back cut to 31 characters, and style 5 turns on bold and underline
    // but neither italic nor strikeout; style 16 below turns on none of them.
    auto font = CreateDpiFont(&caps, "", longFace, 100, 5);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->spec.face, std::string(31, 'F'));
    EXPECT_EQ(font->spec.height, -13);
    EXPECT_TRUE(font->spec.bold);
    EXPECT_TRUE(font->spec.underline);
    EXPECT_FALSE(font->spec.italic);
    EXPECT_FALSE(font->strikeout);
    auto plain = CreateDpiFont(&caps, "", "Arial", 100, 16);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->spec.bold || plain->spec.italic || plain->spec.underline || plain->strikeout);
    SetValue("Display.DPI", "192");
    // With Display.DPI at 192 the caps may be null: 10 pt at 192 dpi is 26.67, kept as -26, twice
    // the height at 96, and style 8 sets strikeout in both places the font carries it.
    const auto struck = CreateDpiFont(nullptr, "Display", "Arial", 100, 8);
    EXPECT_EQ(struck->spec.height, -26);
    EXPECT_TRUE(struck->spec.strikeout) << "the drawing code draws the line";
    EXPECT_TRUE(struck->strikeout);
}

} // namespace
