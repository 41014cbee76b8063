// How a device task's custom value splits into the items of its parameter
// list (commas, quoted parts, escaped quotes and the space after a comma),
// and how the device keeps the timing of performed tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_tasks.h"

namespace
{

struct TaskParameterListCase
{
    const char* text;
    std::vector<std::string> items;
};

} // namespace

TEST(TempraTaskParameterList, SplitsAsTheListRulesSay)
{
    const TaskParameterListCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a, b", {"a", "b"}},
        // Two spaces after the comma: both stay with the item.
        {"a,  b", {"a", "  b"}},
        {"a,b", {"a", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"2, 1000, log.txt", {"2", "1000", "log.txt"}},
        {"1, sine, 10, , 0.5", {"1", "sine", "10", "", "0.5"}},
        // A quoted part keeps its commas; the quotes go.
        {"\"x,y\",z", {"x,y", "z"}},
        {"a, \"0,0,255\", b", {"a", "0,0,255", "b"}},
        {" \"x,y\"", {" x,y"}},
        // A quote that comes third is a character like any other.
        {"ab\"c,d", {"ab\"c", "d"}},
        // ...but as an item's second character it opens a part.
        {"a,  \"b,c\"", {"a", "  \"b", "c"}},
        // An escaped quote is a quote, also inside a quoted part.
        {"\\\"a\\\",b", {"\"a\"", "b"}},
        {"\"say \\\"hi, there\\\"\",x", {"say \"hi, there\"", "x"}},
        // A quoted part closes anywhere and the item goes on.
        {"\"a\"b,c", {"ab", "c"}},
        // An unclosed quote keeps the rest together.
        {"\"a,b", {"a,b"}},
        {"a\\b", {"a\\b"}},
    };
    for (const TaskParameterListCase& c : cases)
        EXPECT_EQ(temprakit::SplitTaskParameterList(c.text), c.items) << c.text;
}

TEST(TempraTaskParameterList, KeepsEveryItemSoALongListCanBeRefused)
{
    std::string text;
    for (int i = 1; i <= 33; ++i)
        text += (i > 1 ? "," : "") + std::to_string(i);
    const std::vector<std::string> items = temprakit::SplitTaskParameterList(text);
    ASSERT_EQ(items.size(), 33u);
    EXPECT_GT(items.size(), temprakit::kMaxTaskParameters);
    EXPECT_EQ(items.back(), "33");
}

TEST(TempraTaskStatistics, KeepOnlyTheNewestTenThousand)
{
    auto* device = new CTempraInputDevice(nullptr);
    for (int i = 0; i < 10005; ++i)
        device->AddTaskStatistic("DigitalOutSetBit", "1", static_cast<uint64_t>(i),
                                 static_cast<uint64_t>(i + 2));
    EXPECT_EQ(device->GetTaskStatisticCount(), 10000u);
    // The five oldest went; the newest stayed, in their order.
    const std::vector<uint64_t> starts = device->GetTaskStatisticStarts();
    ASSERT_EQ(starts.size(), 10000u);
    EXPECT_EQ(starts.front(), 5u);
    EXPECT_EQ(starts.back(), 10004u);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    device->Release();
}
