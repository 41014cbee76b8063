// The palette object's record copies: the range rules, the low byte of each
// channel, and records that would run past the script array.
#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/engine/color_palette.h"

using namespace tessaly::display;

namespace
{

struct RecordArray
{
    explicit RecordArray(size_t n, size_t elementSize = kPaletteRecordSize) : bytes(n * elementSize, 0)
    {
        records = {bytes.data(), n, elementSize};
    }
    void Set(size_t i, int32_t r, int32_t g, int32_t b)
    {
        const int32_t v[3] = {r, g, b};
        std::memcpy(bytes.data() + i * records.elementSize, v, sizeof v);
    }
    int32_t Get(size_t i, int field) const
    {
        int32_t v;
        std::memcpy(&v, bytes.data() + i * records.elementSize + 4 * field, 4);
        return v;
    }
    std::vector<uint8_t> bytes;
    PaletteRecords records;
};

TEST(ColorPaletteRecords, SetsFromRecordsAtOffsetPlusBaseCuttingToTheLowByte)
{
    Palette palette;
    RecordArray a(20, 16); // records may be wider than their three fields
    a.Set(2 + 10, 0x1FF, 0x80, -1);
    a.Set(2 + 11, 1, 2, 3);
    ASSERT_TRUE(SetPaletteFromRecords(palette, 10, 2, a.records, 2));
    EXPECT_EQ(palette.Table()[10], (PaletteEntry{0xFF, 0x80, 0xFF, 5}));
    EXPECT_EQ(palette.Table()[11], (PaletteEntry{1, 2, 3, 5}));
    EXPECT_EQ(palette.Table()[12], PaletteEntry{});

    RecordArray out(20);
    ASSERT_TRUE(GetPaletteIntoRecords(palette, 10, 2, out.records, 0));
    EXPECT_EQ(out.Get(10, 0), 0xFF);
    EXPECT_EQ(out.Get(11, 2), 3);
    EXPECT_EQ(out.Get(9, 0), 0);
}

TEST(ColorPaletteRecords, RefusedRangesChangeNothing)
{
    struct Case
    {
        int32_t base, count, offset;
        size_t records;
    };
    for (const Case& c :
         {Case{250, 10, 0, 300}, Case{-1, 2, 0, 300}, Case{0, 0, 0, 300}, Case{0, 2, -1, 300},
          // past the array's real length
          Case{0, 10, 0, 9}, Case{5, 5, 1, 10}, Case{0, 1, 0x7FFFFFFF, 10}, Case{200, 56, 0x7FFFFFFF, 10}})
    {
        Palette palette;
        RecordArray a(c.records);
        for (size_t i = 0; i < c.records; ++i)
            a.Set(i, 9, 9, 9);
        EXPECT_FALSE(SetPaletteFromRecords(palette, c.base, c.count, a.records, c.offset)) << c.base;
        EXPECT_EQ(palette.Table(), PaletteTable{}) << c.base;
        EXPECT_FALSE(GetPaletteIntoRecords(palette, c.base, c.count, a.records, c.offset)) << c.base;
        EXPECT_EQ(a.Get(0, 0), 9);
    }
    // Too narrow an element, or no storage at all.
    Palette palette;
    RecordArray narrow(10, 8);
    EXPECT_FALSE(SetPaletteFromRecords(palette, 0, 1, narrow.records, 0));
    EXPECT_FALSE(GetPaletteIntoRecords(palette, 0, 1, PaletteRecords{}, 0));
}

TEST(ColorPalette, RefusedRangesAndMissingRecordsTouchNothing)
{
    // A bad range returns before the display's palette is even looked up.
    int asked = 0;
    auto palette = std::make_shared<Palette>();
    auto* object = new CColorPalette(
        [&]
        {
            ++asked;
            return palette;
        });
    struct Range
    {
        int32_t base, count, offset;
    };
    for (const Range& r : {Range{250, 10, 0}, Range{0, 0, 0}, Range{-1, 2, 0}, Range{0, 2, -1}})
    {
        object->SetEntries(nullptr, r.base, r.count, nullptr, r.offset);
        object->GetEntries(nullptr, r.base, r.count, nullptr, r.offset);
    }
    EXPECT_EQ(asked, 0);
    // An allowed range without script records looks the palette up and
    // leaves it as it was.
    object->SetEntries(nullptr, 0, 2, nullptr, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(palette->Table(), PaletteTable{});
    object->Release();

    // A display of more than eight bits has no palette: nothing to change
    // and nothing that fails.
    auto* none = new CColorPalette(
        [&]
        {
            ++asked;
            return std::shared_ptr<Palette>();
        });
    none->SetEntries(nullptr, 0, 2, nullptr, 0);
    none->GetEntries(nullptr, 0, 2, nullptr, 0);
    EXPECT_EQ(asked, 3);
    none->Release();
}

} // namespace
