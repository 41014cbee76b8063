// The numbers the controls write and compute: two decimals whatever the
// locale, and a slider's snapping with its tie rules, in a time that does
// not depend on the unit.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "display/controls/control_numbers.h"

namespace
{
// A decimal comma and grouping, as a German locale writes numbers.
struct CommaNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ControlNumbers, SizesHaveTwoDecimalsInAnyLocale)
{
    // The process locale German where the system has it; the C++ global
    // locale with a decimal comma in any case.
    const std::string was = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name))
            break;
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    EXPECT_EQ(controls::FormatTwoDecimals(1234.5), "1234.50");
    EXPECT_EQ(controls::FormatTwoDecimals(-0.125), "-0.12");
    EXPECT_EQ(controls::FormatTwoDecimals(64), "64.00");
    std::locale::global(before);
    std::setlocale(LC_ALL, was.c_str());
}

TEST(ControlNumbers, SnappingFollowsTheGridFromItsStartEnd)
{
    struct Case
    {
        double x, min, max, unit;
        bool reversed;
        double snapped;
    } cases[] = {
        {4.5, 1, 10, 1, false, 5},      {4.49, 1, 10, 1, false, 4},
        {0, 1, 10, 1, false, 1},        {12, 1, 10, 1, false, 10},
        {9.1, 1, 10, 4, false, 10},     {7, 1, 10, 4, false, 9},
        {2.5, 0, 10, 3, true, 1},       {0.5, 0, 10, 3, true, 0},
        {8.5, 0, 10, 3, true, 7},       {8.6, 0, 10, 3, true, 10},
        {6, 5, 3, 1, false, 5},         {55.5, 0, 100, 1, false, 56},
        {55.4, 0, 100, 0, false, 55.4}, {3.3, 0, 100, 0.0001, false, 3.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(controls::SnapSliderValue(c.x, c.min, c.max, c.unit, c.reversed), c.snapped, 1e-9)
            << c.x << " in " << c.min << ".." << c.max << " by " << c.unit << (c.reversed ? " reversed" : "");
    // A unit of 0 in a range of a billion ends at once.
    EXPECT_NEAR(controls::SnapSliderValue(999999999.5, 0, 1e9, 0, false), 999999999.5, 1e-3);
}
} // namespace
