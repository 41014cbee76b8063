// The small shared types and helpers: media times, the COM base, number and
// percentage texts, EDID texts and display lookup.
#include <gmock/gmock.h>

#include "display/engine/display_lookup.h"
#include "display/engine/display_utilities.h"
#include "display/engine/media_types.h"

using namespace tessaly::display;

namespace
{

TEST(MovieFrameTime, TextCarriesRoundedMillisecondsIntoSeconds)
{
    struct Case
    {
        int64_t units;
        const char* text;
    };
    // Times count 100-nanosecond units, 10 000 000 to the second, and milliseconds are rounded
    // before formatting: 36610005000 is 3661.0005 s, so 01:01:01.001; 19999000 is 1999.9 ms, which
    // rounds to 2000 and carries into seconds; 599999999 carries into minutes; 12346000 is 1234.6
    // ms, so .235.
    for (const Case& c :
         {Case{36610005000, "01:01:01.001"}, Case{19999000, "00:00:02.000"}, Case{599999999, "00:01:00.000"},
          Case{0, "00:00:00.000"}, Case{12346000, "00:00:01.235"}})
        EXPECT_EQ(CMovieFrameTime(c.units).ToString(), c.text) << c.units;
}

TEST(MovieFrameTime, ParsesAndConverts)
{
    CMovieFrameTime t;
    // Texts give minutes and seconds or hours, minutes and seconds: 1:30.5 is 90.5 s and
    // 2:03:04.25 is 7384.25 s, and a fraction is rounded to milliseconds, so 4.1236 becomes 4.124.
    EXPECT_NEAR(static_cast<double>(t.SetFromString("1:30.5")) / 1e7, 90.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(t.SetFromString("2:03:04.25")) / 1e7, 7384.25, 1e-6);
    EXPECT_NEAR(static_cast<double>(t.SetFromString("4.1236")) / 1e7, 4.124, 1e-6);
    int32_t h = 0, m = 0, s = 0, ms = 0;
    // Four fields are too many to parse.
    EXPECT_FALSE(CMovieFrameTime::ParseString("1:2:3:4", h, m, s, ms));
    // In the strict form hours need two digits, and a null text is never valid.
    EXPECT_TRUE(CMovieFrameTime::ValidateString("01:02:03.004", true));
    EXPECT_FALSE(CMovieFrameTime::ValidateString("1:02:03.004", true));
    EXPECT_FALSE(CMovieFrameTime::ValidateString(nullptr, false));
    t.SetMilli(1000);
    EXPECT_EQ(t.GetTime(), 10000000);
    // Past 429 496 ms a 32-bit product would wrap.
    t.SetMilli(4000000000u);
    EXPECT_EQ(t.GetTime(), 40000000000000);
    // -15 units is -1.5 µs, and GetMicro cuts it toward zero to -1.
    t.SetTime(-15);
    EXPECT_EQ(t.GetMicro(), -1);
}

TEST(CpuLoad, SamplesAtMostOncePerInterval)
{
    // Statics let the captureless lambdas see the values the test changes.
    static uint32_t tick = 0;
    static uint64_t idle = 0, busy = 0;
    // The reader reports idle, kernel and user counts with idle counted inside kernel: half the
    // busy count goes to kernel on top of idle and the rest to user, so kernel plus user is idle
    // plus busy.
    auto reader = [](uint64_t& i, uint64_t& k, uint64_t& u)
    {
        i = idle;
        k = idle + busy / 2;
        u = busy - busy / 2;
        return true;
    };
    // Loads are sampled no more often than every 200 ticks of the supplied tick source.
    CCpuLoad load(200, reader, [] { return tick; });
    idle = 50;
    busy = 50;
    tick = 100;
    EXPECT_EQ(load.GetLoad(), 0) << "within the interval";
    tick = 250;
    // At 250, idle 50 of a total 100 gives 50 percent.
    EXPECT_EQ(load.GetLoad(), 50);
    idle = 50;
    busy = 150;
    tick = 300;
    // At 300, only 50 ticks after the last sample, the old 50 stands; a new sample would have seen
    // 100 more busy and no more idle.
    EXPECT_EQ(load.GetLoad(), 50);
}

TEST(DisplayUtilities, NumberAndPercentTexts)
{
    // Two places are kept unless the value is whole, when the decimals are dropped; DoubleToText
    // shows 2 as 2.00.
    EXPECT_EQ(FormatDecimal(1.05, 2, true), "1.05");
    EXPECT_EQ(FormatDecimal(3, 2, true), "3");
    EXPECT_EQ(FormatDecimal(1.5, 2, true), "1.50");
    EXPECT_EQ(DoubleToText(2), "2.00");
    // The second argument allows a leading minus; a bare % or a space before the sign is rejected.
    EXPECT_TRUE(IsPercentText("50%", false));
    EXPECT_TRUE(IsPercentText("-5%", true));
    EXPECT_FALSE(IsPercentText("-5%", false));
    EXPECT_FALSE(IsPercentText("%", true));
    EXPECT_FALSE(IsPercentText("5 %", true));
}

// Builds a 128-byte EDID block filled with spaces, marks the four 18-byte descriptors at 54, 72,
// 90 and 108 as detailed timings, then turns the one at offset into a display name descriptor,
// with zero header bytes and tag 0xFC, holding up to 13 characters from its byte 5.
std::vector<uint8_t> EdidWithName(size_t offset, const char* text)
{
    std::vector<uint8_t> edid(128, 0x20);
    for (size_t o : {54u, 72u, 90u, 108u})
        edid[o] = 1; // detailed timings, not text
    edid[offset] = edid[offset + 1] = edid[offset + 2] = edid[offset + 4] = 0;
    edid[offset + 3] = 0xFC;
    for (size_t i = 0; text[i] && i < 13; ++i)
        edid[offset + 5 + i] = static_cast<uint8_t>(text[i]);
    return edid;
}

TEST(DisplayLookup, EdidTexts)
{
    // Index 0 is labelled Display 1.
    EXPECT_EQ(EdidText(EdidWithName(90, "ABC\n  "), 0), "Display 1: ABC \n");
    // A block cut short gives what it holds and reads nothing beyond.
    std::vector<uint8_t> shortBlock = EdidWithName(90, "ABC\n");
    shortBlock.resize(100);
    // Cut to 100 bytes, the name descriptor at 90 no longer fits whole, so only the label is
    // given.
    EXPECT_EQ(EdidText(shortBlock, 1), "Display 2: \n");
    EXPECT_EQ(EdidText({}, 0), "");
    const uint8_t bytes[] = {0x01, 0xAB};
    // Each byte becomes two upper-case hex digits.
    EXPECT_EQ(HexText(bytes, 2), "01AB");
}

TEST(DisplayLookup, NumbersBecomeMonitors)
{
    const DisplayTopology one = DisplayTopology::Single();
    GUID guid{};
    // Display numbers count from 1: a single display finds 1 but neither 0 nor 3.
    EXPECT_TRUE(FindDirectDrawDeviceGuid(one, guid, 1));
    EXPECT_TRUE(guid == kDisplayGuid1);
    EXPECT_FALSE(FindDirectDrawDeviceGuid(one, guid, 3));
    EXPECT_FALSE(FindDirectDrawDeviceGuid(one, guid, 0));
    DisplayLookup record;
    record.nNumber = 2;
    // In a dual topology display 2 has monitor handle 1 and the device name \\.\DISPLAY2.
    EXPECT_TRUE(LookupDisplay(DisplayTopology::Dual(), record));
    EXPECT_EQ(record.hMonitor, 1);
    EXPECT_EQ(record.strName, "\\\\.\\DISPLAY2");
    EXPECT_TRUE(record.guid == kDisplayGuid2);
    const std::string id = MonitorDeviceId(one, 0);
    // A description holds the monitor's device id, and an empty id describes nothing.
    EXPECT_THAT(DescribeMonitor(one, id), ::testing::HasSubstr(id));
    EXPECT_EQ(DescribeMonitor(one, ""), "");
}

} // namespace

#include "display/engine/library_utilities.h"

namespace
{

TEST(LibraryUtilities, AlignAndFitRectangles)
{
    Rect r{0, 0, 11, 11};
    // An 11 × 11 rectangle shrinks to 4 × 4; alignment 2 centres it at (11 - 4) / 2 = 3, while 1
    // keeps the left edge and 3 puts it at the bottom, 11 - 4 = 7.
    AlignSizeInRect(r, 4, 4, 2, 2);
    EXPECT_EQ(r, (Rect{3, 3, 7, 7}));
    r = {0, 0, 11, 11};
    AlignSizeInRect(r, 4, 4, 1, 3);
    EXPECT_EQ(r, (Rect{0, 7, 4, 11}));

    struct Case
    {
        int32_t mode;
        Rect source, destination;
    };
    // A 200 × 100 source meets a 100 × 100 destination: mode 5 shrinks the destination to 100 × 50
    // centred at 25 to 75, modes 6 and 1 crop the source to its centre 100 × 100, and mode 2
    // leaves both as they were.
    for (const Case& c :
         {Case{5, {0, 0, 200, 100}, {0, 25, 100, 75}}, Case{6, {50, 0, 150, 100}, {0, 0, 100, 100}},
          Case{1, {50, 0, 150, 100}, {0, 0, 100, 100}}, Case{2, {0, 0, 200, 100}, {0, 0, 100, 100}}})
    {
        Rect s{0, 0, 200, 100}, d{0, 0, 100, 100};
        FitRectPair(s, d, c.mode, 0, 0);
        EXPECT_EQ(s, c.source) << c.mode;
        EXPECT_EQ(d, c.destination) << c.mode;
    }
    Rect empty{0, 0, 0, 10}, d{0, 0, 100, 100};
    FitRectPair(empty, d, 5, 0, 0);
    EXPECT_EQ(d, (Rect{0, 0, 100, 100})) << "no proportion, no change";

    // The result is the first rectangle scaled by 200 / 100, so it is read in the third
    // rectangle's space and placed in the second's.
    EXPECT_EQ(MapRectBetweenRects({10, 10, 20, 20}, {0, 0, 200, 200}, {0, 0, 100, 100}),
              (Rect{20, 20, 40, 40}));
    Rect a{0, 0, 100, 100}, b{0, 0, 50, 80};
    // The second rectangle sits at (-10, 5) in the first's space: across, its 0 to 50 lands on -10
    // to 40, clipped to 0 to 40, so its 10 to 50 remains; down, 0 to 80 lands on 5 to 85.
    EXPECT_TRUE(ClipRectPair(a, b, -10, 5));
    EXPECT_EQ(a, (Rect{0, 5, 40, 85}));
    EXPECT_EQ(b, (Rect{10, 0, 50, 80}));
}

CPatternSet SetOf(std::initializer_list<BitPattern> items)
{
    CPatternSet set;
    for (const BitPattern& p : items)
        set.Add(p);
    return set;
}

TEST(LibraryUtilities, PatternSets)
{
    CPatternSet r;
    // A pattern pairs bit values with a mask of the bits it fixes; intersection joins the fixed
    // bits, and patterns that fix a bit differently give nothing.
    Intersection(r, SetOf({{0b01, 0b01}}), SetOf({{0b10, 0b10}}));
    EXPECT_EQ(r.Items(), (std::vector<BitPattern>{{0b11, 0b11}}));
    Intersection(r, SetOf({{0b01, 0b01}}), SetOf({{0b00, 0b01}}));
    EXPECT_TRUE(r.Items().empty());

    // Taking away patterns with both low bits set splits the one with bit 2 clear into one with
    // bit 0 clear and one with bit 1 clear; a second pattern taken away adds bit 3 clear to each.
    Difference(r, SetOf({{0, 0b100}}), SetOf({{0b011, 0b011}}));
    EXPECT_EQ(r.Items(), (std::vector<BitPattern>{{0, 0b101}, {0, 0b110}}));
    Difference(r, SetOf({{0, 0b100}}), SetOf({{0b011, 0b011}, {0b1000, 0b1000}}));
    EXPECT_EQ(r.Items(), (std::vector<BitPattern>{{0, 0b1101}, {0, 0b1110}}));

    CPatternSet n = SetOf({{0b10, 0b11}, {0b11, 0b11}});
    // {10, 11} and {11, 11} differ only in bit 0 and merge into {10, 10}; below, {11, 11} lies
    // inside {01, 01} and goes.
    n.Normalize();
    EXPECT_EQ(n.Items(), (std::vector<BitPattern>{{0b10, 0b10}}));
    n = SetOf({{0b01, 0b01}, {0b11, 0b11}});
    n.Normalize();
    EXPECT_EQ(n.Items(), (std::vector<BitPattern>{{0b01, 0b01}}));

    const CPatternSet two = SetOf({{1, 1}, {2, 2}});
    EXPECT_FALSE(two.Intersects(true, 1, 1));
    EXPECT_TRUE(two.Intersects(false, 1, 1));
    CPatternSet u = SetOf({{1, 1}});
    // The result may be one of the operands; {3, 3} lies inside {1, 1}, so the union stays {1, 1}.
    Union(u, u, SetOf({{3, 3}}));
    EXPECT_EQ(u.Items(), (std::vector<BitPattern>{{1, 1}}));
}

TEST(LibraryUtilities, TextsAndLookups)
{
    // Matching ignores case, an empty search text changes nothing, and matches are taken left to
    // right without overlap, so aaaa holds two AA.
    EXPECT_EQ(ReplaceNoCase("aXbxc", "x", "--"), "a--b--c");
    EXPECT_EQ(ReplaceNoCase("abc", "", "--"), "abc");
    EXPECT_EQ(ReplaceNoCase("aaaa", "AA", "b"), "bb");
    double v = 0;
    // Leading spaces are skipped and reading stops at the first character that is not part of the
    // number; no number gives 0.
    EXPECT_DOUBLE_EQ(ParseDoubleInvariant(v, " 1.25x"), 1.25);
    EXPECT_DOUBLE_EQ(ParseDoubleInvariant(v, "abc"), 0.0);
    static const EnumEntry table[] = {{1, "One"}, {2, ""}, {0, nullptr}};
    // The table ends at the null name and 7 is returned for any text without a match; names match
    // regardless of case, and an empty text does not match the empty name.
    const EnumMap map{table, 7};
    EXPECT_EQ(LookupEnumValue(map, "one"), 1);
    EXPECT_EQ(LookupEnumValue(map, ""), 7);
    EXPECT_EQ(LookupEnumValue(map, "two"), 7);
    CPerformanceCounterScale scale(CPerformanceCounterScale::Microseconds);
    // Microseconds come to 10 counts each, and SetUnit(5) leaves that as it was.
    EXPECT_DOUBLE_EQ(scale.GetCountsPerUnit(), 10.0);
    scale.SetUnit(5);
    EXPECT_DOUBLE_EQ(scale.GetCountsPerUnit(), 10.0);
}

TEST(LibraryUtilities, SizingKeepsTheProportion)
{
    const Rect window{100, 100, 916, 739}; // client 800 x 600 in a frame of 16 x 39
    const SizingFrame frame{16, 39};
    Rect sizing{100, 100, 1116, 739}; // right edge dragged to 1000 wide
    // The client width follows the drag, 1116 - 100 - 16 = 1000, so the height becomes 1000 × 600
    // / 800 = 750, with the top-left corner held.
    AdjustSizingRectToAspect(window, frame, sizing, 800, 600);
    EXPECT_EQ(sizing.Width() - 16, 1000);
    EXPECT_EQ(sizing.Height() - 39, 750);
    EXPECT_EQ(sizing.left, 100);
    EXPECT_EQ(sizing.top, 100);
    Rect top{100, 400, 916, 739}; // top edge dragged down
    // Dragging the top edge keeps the bottom where it was and sizes the client to 800:600.
    AdjustSizingRectToAspect(window, frame, top, 800, 600);
    EXPECT_EQ(top.bottom, 739);
    EXPECT_EQ((top.Width() - 16) * 600, (top.Height() - 39) * 800);
}

} // namespace
