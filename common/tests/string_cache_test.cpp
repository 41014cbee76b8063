#include "common/string_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

TEST(StringCacheTest, InterningTwiceReturnsTheSameOffsetAndUsesNoMoreRoom)
{
    CStringCache cache;
    const uint32_t first = cache.Add("Alpha");
    const uint32_t used = cache.GetUsed();
    EXPECT_EQ(cache.Add("Alpha"), first);
    EXPECT_EQ(cache.GetUsed(), used);
    EXPECT_EQ(used, 6u);                  // five units and the terminating 0
    EXPECT_NE(cache.Add("alpha"), first); // case-sensitive
    EXPECT_EQ(cache.GetText(first), "Alpha");
}

TEST(StringCacheTest, FindDoesNotIntern)
{
    CCaseInsStringCache cache;
    EXPECT_FALSE(cache.Find("Key").has_value());
    EXPECT_EQ(cache.GetUsed(), 0u);
    const uint32_t offset = cache.Add("Key");
    EXPECT_EQ(cache.Find("KEY"), offset);
}

TEST(StringCacheTest, CaseInsensitiveCacheKeepsTheFirstSpelling)
{
    CCaseInsStringCache cache;
    const uint32_t offset = cache.Add("StimDisplay");
    EXPECT_EQ(cache.Add("STIMDISPLAY"), offset);
    EXPECT_EQ(cache.Add("stimdisplay"), offset);
    EXPECT_EQ(cache.GetText(offset), "StimDisplay");
}

// Two keys that compare equal must hash alike: letters beyond ASCII fold for
// both, so every spelling finds the one entry.
TEST(StringCacheTest, NonAsciiLettersFoldAlikeForHashingAndComparing)
{
    struct Case
    {
        const char* first;
        const char* other;
    };
    const Case cases[] = {
        {"Größe", "GRÖSSE"}, // sharp s has no one-unit partner: different keys
        {"Ärger", "ärger"},
        {"Ωmega", "ωMEGA"},
        {"Привет", "пРИВЕТ"},
    };
    CCaseInsStringCache cache;
    const uint32_t sharp = cache.Add(cases[0].first);
    EXPECT_NE(cache.Add(cases[0].other), sharp);
    for (size_t i = 1; i < std::size(cases); ++i)
    {
        const uint32_t offset = cache.Add(cases[i].first);
        EXPECT_EQ(cache.Find(cases[i].other), offset) << cases[i].other;
        EXPECT_EQ(cache.Add(cases[i].other), offset) << cases[i].other;
        EXPECT_TRUE(CCaseInsStringCache::EqualNoCase(cases[i].first, cases[i].other));
    }
}

TEST(StringCacheTest, PoolGrowsInStepsAndOffsetsStayValid)
{
    CCaseInsStringCache cache(131, 100, 100);
    std::vector<std::pair<uint32_t, std::string>> stored;
    for (int i = 0; i < 200; ++i)
    {
        std::string text = "Key" + std::to_string(i);
        stored.emplace_back(cache.Add(text), text);
    }
    EXPECT_EQ(cache.GetCapacity() % 100, 0u);
    EXPECT_GT(cache.GetCapacity(), cache.GetUsed());
    for (const auto& [offset, text] : stored)
    {
        EXPECT_EQ(cache.GetText(offset), text);
        EXPECT_EQ(cache.Add(text), offset);
    }
}

// Interning n texts must cost time in proportion to n: the pool at least
// doubles when it grows (a fixed step would copy it once per step, so
// quadratically often), and the buckets keep up with the texts, so a lookup
// walks a chain of about one text however many are stored.
TEST(StringCacheTest, PoolAndBucketsGrowGeometrically)
{
    CCaseInsStringCache cache;
    EXPECT_EQ(cache.GetBucketCount(), CStringCache::kDefaultBuckets);
    int poolGrowths = 0;
    uint32_t capacity = cache.GetCapacity();
    std::vector<uint32_t> offsets;
    constexpr int kTexts = 200000;
    for (int i = 0; i < kTexts; ++i)
    {
        offsets.push_back(cache.Add("Level" + std::to_string(i)));
        if (cache.GetCapacity() != capacity)
        {
            ++poolGrowths;
            EXPECT_GE(cache.GetCapacity(), capacity * 2);
            EXPECT_EQ(cache.GetCapacity() % CStringCache::kDefaultGrowth, 0u);
            capacity = cache.GetCapacity();
        }
    }
    EXPECT_LE(poolGrowths, 10);
    EXPECT_GE(cache.GetBucketCount(), kTexts / 2u);
    // Every text is still found under its first offset, in any case.
    for (int i = 0; i < kTexts; i += 997)
    {
        EXPECT_EQ(cache.Find("LEVEL" + std::to_string(i)), offsets[i]);
        EXPECT_EQ(cache.GetText(offsets[i]), "Level" + std::to_string(i));
    }
}

TEST(StringCacheTest, GetTextOfAnOffsetInsideATextIsEmpty)
{
    CStringCache cache;
    const uint32_t offset = cache.Add("abc");
    EXPECT_EQ(cache.GetText(offset + 1), "");
    EXPECT_EQ(cache.GetText(100000), "");
}

TEST(StringCacheTest, TextEndsAtAnEmbeddedZero)
{
    CStringCache cache;
    const uint32_t offset = cache.Add(std::string_view("ab\0cd", 5));
    EXPECT_EQ(cache.Add("ab"), offset);
    EXPECT_EQ(cache.GetText(offset), "ab");
}

} // namespace

namespace
{

// Texts interned and forgotten one after another, as a run that names a list
// per trial does, leave room only for the live texts: the pool is packed once
// the forgotten ones outnumber them, and the texts that stay keep their
// offsets, their spelling and their lookups.
TEST(StringCacheTest, ForgottenTextsGiveTheirRoomBack)
{
    CCaseInsStringCache cache(131, 100, 100);
    std::vector<std::pair<uint32_t, std::string>> kept;
    for (int i = 0; i < 50; ++i)
    {
        std::string text = "Attribute" + std::to_string(i);
        kept.emplace_back(cache.Add(text), text);
    }
    uint32_t previous = kept.back().first;
    uint32_t mostUsed = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const std::string text = "PerTrial" + std::to_string(i);
        const uint32_t offset = cache.Add(text);
        // Offsets are never handed out twice and keep their order.
        EXPECT_GT(offset, previous);
        previous = offset;
        EXPECT_EQ(cache.GetText(offset), text);
        cache.Remove(offset);
        EXPECT_FALSE(cache.Find(text).has_value());
        EXPECT_EQ(cache.GetText(offset), "");
        mostUsed = std::max(mostUsed, cache.GetUsed());
        if (i % 7 == 0)
        {
            std::string text = "Level" + std::to_string(i);
            kept.emplace_back(cache.Add(text), text);
        }
    }
    // About 14,300 texts stay; 100,000 came and went.
    EXPECT_EQ(cache.GetCount(), kept.size());
    uint32_t liveUnits = 0;
    for (const auto& [offset, text] : kept)
        liveUnits += static_cast<uint32_t>(text.size()) + 1;
    // Packed once the forgotten texts (a little longer than the live ones
    // here) outnumber the live ones: never more than about twice the room.
    EXPECT_LE(mostUsed, liveUnits * 3 + 64 * 16);
    EXPECT_LE(cache.GetCapacity(), liveUnits * 4 + 1000);
    for (const auto& [offset, text] : kept)
    {
        EXPECT_EQ(cache.GetText(offset), text);
        EXPECT_EQ(cache.Find(text), offset);
        EXPECT_EQ(cache.Add(text), offset);
    }
    // A forgotten text interned again gets a new, later offset.
    const uint32_t again = cache.Add("PerTrial5");
    EXPECT_GT(again, previous);
}

// Removing what is not there (an offset inside a text, one never handed out,
// one already removed) changes nothing.
TEST(StringCacheTest, RemovingAnUnknownOffsetChangesNothing)
{
    CStringCache cache;
    const uint32_t a = cache.Add("abc");
    const uint32_t b = cache.Add("def");
    cache.Remove(a + 1);
    cache.Remove(100000);
    cache.Remove(b);
    cache.Remove(b);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetText(a), "abc");
    EXPECT_EQ(cache.Find("abc"), a);
}

} // namespace
