/*
 * Checks that ParsePercentageText and CPercentageText read percentage texts into fractions and
 * write fractions back as whole percents. It also checks that TruncatedPercent truncates toward
 * zero only after snapping values that sit just below a whole percent.
 */
#include "common/percentage_text.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PercentageText, ParseTable)
{
    struct Case
    {
        const char* text;
        double fraction;
    };
    // Percent signs anywhere are ignored, so "%1%0%" reads as 10. "&H" and "0x" give hexadecimal,
    // only the integer part of "12.5" counts, and text without a percent sign is still read as a
    // percentage.
    const Case cases[] = {
        {"25%", 0.25},   {"25", 0.25},       {"%", 0.0},     {"", 0.0},    {"&H10%", 0.16},
        {"12.5%", 0.12}, {"  0x20 %", 0.32}, {"-5%", -0.05}, {"abc", 0.0}, {"%1%0%", 0.10},
    };
    for (const Case& c : cases)
    {
        EXPECT_DOUBLE_EQ(ParsePercentageText(c.text), c.fraction) << c.text;
        EXPECT_DOUBLE_EQ(CPercentageText(std::string_view(c.text)).GetValue(), c.fraction) << c.text;
    }
}

TEST(PercentageText, TextsReadBackAsWritten)
{
    // 0.29 * 100 is just below 29 in double arithmetic; truncation wrote 28%.
    for (int percent = -100; percent <= 1000; ++percent)
    {
        const std::string text = std::to_string(percent) + "%";
        EXPECT_EQ(CPercentageText(std::string_view(text)).ToString(), text);
    }
    // ToString rounds to the nearest percent and clamps at the int32 maximum.
    EXPECT_EQ(CPercentageText(0.294).ToString(), "29%");
    EXPECT_EQ(CPercentageText(0.296).ToString(), "30%");
    EXPECT_EQ(CPercentageText(1e300).ToString(), "2147483647%");
    EXPECT_EQ(CPercentageText().ToString(), "0%");
}

TEST(PercentageText, TruncatedPercentSnapsBeforeItTruncates)
{
    struct Case
    {
        double fraction;
        int32_t percent;
    };
    // Snapping reaches 0.29 but not 0.7599999, which still truncates to 75.
    const Case cases[] = {{0.29, 29},         {ParsePercentageText("29%"), 29},
                          {0.259, 25},        {0.25, 25},
                          {0.7599999, 75},    {0.57, 57},
                          {0.0, 0},           {-0.259, -25},
                          {1e300, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(TruncatedPercent(c.fraction), c.percent) << c.fraction;
    // NaN gives 0.
    EXPECT_EQ(TruncatedPercent(std::nan("")), 0);
}
