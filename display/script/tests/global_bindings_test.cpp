// The global display functions that need no display: palette-index colours,
// style texts and the point-in-rectangle test.
#include <gtest/gtest.h>

#include "display/script/tests/support/visual_module_fixture.h"

namespace
{
using fake_engine::Value;
using visualtest::VisualModuleTest;

// Each text goes to CPaletteIndex. A decimal index up to 255 comes back added to 0x01000000: "12"
// gives 0x01000000 + 12, and "  7  " gives 0x01000007 because surrounding spaces are skipped. An
// index above 255, or an empty, blank, overlong or all-letter text, gives 0. "a12" gives the bare
// 0x01000000.
TEST_F(VisualModuleTest, PaletteIndexColours)
{
    struct Case
    {
        const char* text;
        int32_t colour;
    } cases[] = {{"12", 0x01000000 + 12}, {"255", 0x01000000 + 255}, {"256", 0},         {"", 0}, {"abc", 0},
                 {"a12", 0x01000000},     {"  7  ", 0x01000007},     {"99999999999", 0}, {" ", 0}};
    for (const auto& c : cases)
    {
        // Global calls the named global function with these arguments. A raised error stops this
        // case before its result is read.
        auto got = Global("CPaletteIndex", {Value::String(c.text)});
        ASSERT_FALSE(got.raised) << c.text;
        EXPECT_EQ(got.result.lVal, c.colour) << '"' << c.text << '"';
    }
}

// "!inherit!" matches in any letter case and gives INT32_MIN for the long, colour and logical
// styles alike. Other texts read as numbers: "&H" and "0x" mark hex after leading spaces, "12abc"
// stops at the first letter and gives 12, and no leading digits gives 0. "0,0,255" gives 0xFF0000,
// so the third part lands in the high byte.
TEST_F(VisualModuleTest, StyleTextsAndTheInheritValue)
{
    struct Case
    {
        const char* function;
        const char* text;
        int32_t value;
    } cases[] = {{"CStyleLong", "!inherit!", INT32_MIN},
                 {"CStyleLong", "!INHERIT!", INT32_MIN},
                 {"CStyleColor", "!Inherit!", INT32_MIN},
                 {"CStyleLogical", "!inherit!", INT32_MIN},
                 {"CStyleLong", "&H10", 16},
                 {"CStyleLong", "  0x10", 16},
                 {"CStyleLong", "12abc", 12},
                 {"CStyleLong", "", 0},
                 {"CStyleLong", "abc", 0},
                 {"CStyleLogical", "no", 0},
                 {"CStyleLogical", "yes", 1},
                 {"CStyleColor", "0,0,255", 0xFF0000}};
    for (const auto& c : cases)
    {
        auto got = Global(c.function, {Value::String(c.text)});
        ASSERT_FALSE(got.raised) << c.function << ' ' << c.text << ": " << got.text;
        EXPECT_EQ(got.result.lVal, c.value) << c.function << ' ' << c.text;
    }
    // The parsers' inherit value must equal the declared qzSlideButtonStyleInherit constant, so a
    // script comparing a style with that constant sees a match.
    const auto& constants = VisualDeclarations().constants;
    auto inherit = std::find_if(constants.begin(), constants.end(),
                                [](const auto& c) { return c.name == "qzSlideButtonStyleInherit"; });
    ASSERT_NE(inherit, constants.end());
    EXPECT_EQ(inherit->value, INT32_MIN);
}

// The rectangle spans x 0..10 and y 0..20 with right and bottom excluded: (9,19) is inside, while
// (10,10) and (5,20) are outside.
TEST_F(VisualModuleTest, PointInRectLeavesTheRightAndBottomEdgesOutside)
{
    struct Point
    {
        int32_t x, y;
    };
    struct Rect
    {
        int32_t left, top, right, bottom;
    } rect{0, 0, 10, 20};
    struct Case
    {
        Point point;
        bool inside;
    } cases[] = {{{0, 0}, true}, {{9, 19}, true}, {{10, 10}, false}, {{5, 20}, false}, {{-1, 5}, false}};
    for (auto c : cases)
    {
        auto got = Global("PointInRect", {Value::Record(&c.point), Value::Record(&rect)});
        ASSERT_FALSE(got.raised);
        // True comes back in boolVal as -1 and false as 0.
        EXPECT_EQ(got.result.boolVal, c.inside ? -1 : 0) << c.point.x << ',' << c.point.y;
    }
    // A null point record gives false rather than raising.
    auto none = Global("PointInRect", {Value::Record(nullptr), Value::Record(&rect)});
    EXPECT_FALSE(none.raised);
    EXPECT_EQ(none.result.boolVal, 0) << "no record holds no point";
}
} // namespace
