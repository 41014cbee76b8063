/*
 * Tests the random number generator through two subclasses. RawProbe exposes the real stream of
 * raw words, and ScriptedRaw overrides RandomRaw to feed fixed words and count the draws. Seeding,
 * reseeding, the self-test and the coin-flip grade are checked on the real stream. The range and
 * integer mappings built on top of RandomRaw are checked against exact scripted inputs.
 */
#include "common/random_number_generator.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace
{
// Exposes the raw words of the real generator.
class RawProbe : public CRandomNumberGenerator
{
public:
    using CRandomNumberGenerator::CRandomNumberGenerator;
    // Raw is public so that the tests can read the protected RandomRaw stream directly, without
    // any range mapping on top.
    uint32_t Raw() { return RandomRaw(); }
};

// Hands out scripted raw words and counts the draws.
class ScriptedRaw : public CRandomNumberGenerator
{
public:
    explicit ScriptedRaw(std::deque<uint32_t> words) : m_words(std::move(words)) {}
    // Lets a test check how many raw words a call used, such as none for a trivial limit or two
    // after a redraw.
    int draws = 0;

protected:
    // Overrides the virtual raw source, so every mapping in the base class sees these scripted
    // words. Each test supplies at least as many words as the call under test draws.
    uint32_t RandomRaw() override
    {
        ++draws;
        const uint32_t w = m_words.front();
        m_words.pop_front();
        return w;
    }

private:
    std::deque<uint32_t> m_words;
};

std::vector<uint32_t> Draw(RawProbe& g, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(g.Raw());
    return out;
}
} // namespace

TEST(RandomNumberGenerator, SeedZeroOutputsTheTemperedInitialWords)
{
    RawProbe g(0);
    EXPECT_EQ(g.Raw(), 0xbcf1f45au);
    EXPECT_EQ(g.Raw(), 0xa26bf07eu);
}

TEST(RandomNumberGenerator, SameSeedSameSequenceAcrossRegeneration)
{
    RawProbe a(12345);
    RawProbe b(7);
    // Drawing before reseeding checks that SetSeed throws away the earlier state. After it, b must
    // match a fresh generator seeded with 12345 word for word, and GetPrev must read zero.
    b.GetRandom();
    b.SetSeed(12345);
    EXPECT_EQ(b.GetPrev(), 0.0);
    EXPECT_EQ(b.GetSeed(), 12345u);
    EXPECT_EQ(Draw(a, 80), Draw(b, 80));
}

TEST(RandomNumberGenerator, BitThirtyOneOnlyMattersWhenTheOtherBitsAreZero)
{
    RawProbe two(2), twoHigh(0x80000002u), one(1), oneHigh(0x80000001u);
    EXPECT_EQ(Draw(two, 30), Draw(twoHigh, 30));
    EXPECT_NE(Draw(one, 30), Draw(oneHigh, 30));
}

TEST(RandomNumberGenerator, ImplementationTestFindsNoReferenceValue)
{
    RawProbe g(1);
    // On this generator ImplementationTest is expected to return 6 and to leave the seed at 9373.
    EXPECT_EQ(g.ImplementationTest(), 6);
    EXPECT_EQ(g.GetSeed(), 9373u);

    RawProbe probe(9373);
    for (int i = 0; i < 20000; ++i)
        probe.GetRandom();
    // After 20000 draws from seed 9373, the next GetRandom result is multiplied by 2147483647 and
    // truncated, and it must equal the fixed word.
    EXPECT_EQ(static_cast<uint32_t>(probe.GetRandom() * 2147483647.0), 0x19b3dcc6u);
}

TEST(RandomNumberGenerator, RangeMappingsOfChosenRawWords)
{
    struct Case
    {
        uint32_t raw;
        int32_t low, high;
        int32_t expected;
    };
    // Raw 0 gives low and the top words give high, while 0x7fffffff lands mid-range at 3 of 1..6.
    // A single-value range and a negative range follow the same ends.
    const Case cases[] = {
        {0, 1, 6, 1},          {0x7fffffff, 1, 6, 3}, {0xfffffffe, 1, 6, 6},
        {0xffffffff, 1, 6, 6}, // u == 1.0 folds back onto high
        {0xffffffff, 5, 5, 5}, {0, -10, -1, -10},     {0xffffffff, -10, -1, -1},
    };
    for (const Case& c : cases)
    {
        ScriptedRaw g({c.raw});
        EXPECT_EQ(g.GetRandom(c.low, c.high), c.expected) << c.raw << " " << c.low << ".." << c.high;
    }

    // Both top words map to 9 and raw 0 maps to 0. After 0xffffffff, GetPrev reports 10.0 even
    // though the call returned 9.
    ScriptedRaw g({0xffffffff, 0xfffffffe, 0});
    EXPECT_EQ(g.GetRandom(10), 9);
    EXPECT_DOUBLE_EQ(g.GetPrev(), 10.0);
    EXPECT_EQ(g.GetRandom(10), 9);
    EXPECT_EQ(g.GetRandom(10), 0);
}

TEST(RandomNumberGenerator, UnbiasedIntegerRedrawsOnlyAboveTheLimit)
{
    // Limits 0 and 1 have the single result 0 and must use no word at all.
    ScriptedRaw none({});
    EXPECT_EQ(none.GetRandomInt(0), 0u);
    EXPECT_EQ(none.GetRandomInt(1), 0u);
    EXPECT_EQ(none.draws, 0);

    // With limit 3 the word 0xffffffff is rejected and redrawn. The next word, 7, gives 1 (7 mod
    // 3), so the call costs two draws.
    ScriptedRaw three({0xffffffff, 7});
    EXPECT_EQ(three.GetRandomInt(3), 1u);
    EXPECT_EQ(three.draws, 2);

    ScriptedRaw divisor({0xffffffff});
    // A limit of 2^31 divides 2^32 evenly, so no word is rejected. The word 0xffffffff maps to
    // 0x7fffffff in one draw.
    EXPECT_EQ(divisor.GetRandomInt(0x80000000u), 0x7fffffffu);
    EXPECT_EQ(divisor.draws, 1);

    ScriptedRaw prev({5});
    prev.GetRandomInt(10);
    // GetRandomInt does not record its result: GetPrev stays at zero.
    EXPECT_EQ(prev.GetPrev(), 0.0);
}

TEST(RandomNumberGenerator, CoinFlipTest)
{
    ScriptedRaw none({});
    // Counts of zero or below return without drawing.
    none.CoinFlipTest(0);
    none.CoinFlipTest(-3);
    EXPECT_EQ(none.draws, 0);

    RawProbe g(4711);
    // A real stream is only bounded to grades 0..3, because its exact grade depends on the words.
    const int32_t grade = g.CoinFlipTest(200);
    EXPECT_GE(grade, 0);
    EXPECT_LE(grade, 3);

    // A constant word has all its draws in one cell: the worst grade.
    ScriptedRaw stuck(std::deque<uint32_t>(1024, 0));
    EXPECT_EQ(stuck.CoinFlipTest(1), 9);
}
