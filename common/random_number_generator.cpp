// TT800 generator with the system's seeding and range mapping.
#include "common/random_number_generator.h"

#include <cmath>

namespace
{
// Indexed by a word's lowest bit: an odd word is XORed with the second entry, an even word with 0,
// without a branch.
const uint32_t kMask[2] = {0, 0x8ebfd028};

// The initial state published with TT800.
const uint32_t kInitial[25] = {0x95f24dab, 0x0b685215, 0xe76ccae7, 0xaf3ec239, 0x715fad23,
                               0x24a590ad, 0x69e4b5ef, 0xbf456141, 0x96bc1b7b, 0xa7bdf825,
                               0xc1de75b7, 0x8858a9c9, 0x2da87693, 0xb657f9dd, 0xffdc8a9f,
                               0x8121da71, 0x8b823ecb, 0x885d05f5, 0x4e20cd47, 0x5a9ad5d9,
                               0x512c0c03, 0xea857ccd, 0x4cc1d30f, 0x8891a8a1, 0xa6b7aadb};

// Truncation toward zero as the x86 conversion does it: a value outside the
// 32-bit range (or NaN) gives the "integer indefinite" 0x80000000 instead of
// undefined behaviour.
int32_t TruncateToInt32(double v)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also takes the
    // early return.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
} // namespace

CRandomNumberGenerator::CRandomNumberGenerator(uint32_t seed) : m_seed(seed)
{
    RandomInitialize();
}

void CRandomNumberGenerator::RandomInitialize()
{
    // Seed 0 gives c and r both 0, which stay 0 through the loop, so the state is kInitial
    // unchanged. Seed 1 gives c = 3 and r = 0, so only c varies the state.
    const uint32_t a = 2u * m_seed;
    const uint32_t b = m_seed >> 1;
    uint32_t c = a != 0 ? (a | 1u) : 0u;
    uint32_t r = b != 0 ? ((b & 0x7feu) | 1u) : 0u;
    for (int i = 0; i < kWords; ++i)
    {
        c *= 69069u;
        const uint32_t t = r ^ (r >> 15);
        r = t ^ (t << 17);
        m_state[i] = (c ^ r) ^ kInitial[i];
    }
    // Index 0 makes the next draw read the freshly seeded words before the first twist. Clearing
    // m_previous makes GetPrev read 0 after a reseed.
    m_index = 0;
    m_initialised = true;
    m_previous = 0.0;
}

uint32_t CRandomNumberGenerator::RandomRaw()
{
    if (!m_initialised)
        RandomInitialize();
    if (m_index >= kWords)
    {
        // The twist runs in two passes. The first 18 words mix with word i + 7, still from the old
        // pass, and the last 7 wrap round to words 0 to 6, already renewed in this pass.
        int i = 0;
        for (; i < kWords - 7; ++i)
            m_state[i] = m_state[i + 7] ^ (m_state[i] >> 1) ^ kMask[m_state[i] & 1];
        for (; i < kWords; ++i)
            m_state[i] = m_state[i - (kWords - 7)] ^ (m_state[i] >> 1) ^ kMask[m_state[i] & 1];
        m_index = 0;
    }
    uint32_t y = m_state[m_index++];
    y ^= (y << 7) & 0x2b5b2500u;
    y ^= (y << 15) & 0xdb8b0000u;
    y ^= y >> 16;
    return y;
}

double CRandomNumberGenerator::RandomUniform()
{
    // Dividing by 2^32 - 1 rather than 2^32 closes the range: raw 0 gives 0.0, and only raw
    // 0xffffffff gives exactly 1.0.
    return static_cast<double>(RandomRaw()) / 4294967295.0;
}

double CRandomNumberGenerator::GetRandom()
{
    m_previous = RandomUniform();
    return m_previous;
}

int32_t CRandomNumberGenerator::GetRandom(int32_t n)
{
    const double u = RandomUniform();
    m_previous = u * static_cast<double>(n);
    // Only the raw value 0xffffffff gives u == 1.0, which would land on n
    // itself, one past the range.
    if (u >= 1.0 && n > 0)
        return n - 1;
    return TruncateToInt32(m_previous);
}

int32_t CRandomNumberGenerator::GetRandom(int32_t low, int32_t high)
{
    const double u = RandomUniform();
    // The span wraps in unsigned arithmetic. Low 1 and high 6 give a span of 6, and u * 6 + 1
    // truncates to 1 through 6, with u = 1.0 returned as high.
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1u);
    m_previous = u * static_cast<double>(span) + static_cast<double>(low);
    if (u >= 1.0 && span > 0)
        return high;
    return TruncateToInt32(m_previous);
}

uint32_t CRandomNumberGenerator::GetRandomInt(uint32_t n)
{
    if (n < 2)
        return 0;
    // Limit ends as the largest multiple of n not above 2^32, and raws at or above it are redrawn.
    // For n = 3, limit 4294967292 is below room and grows to 4294967295, so only raw 0xffffffff is
    // redrawn; for n = 4, limit equals room and nothing is redrawn.
    const uint64_t room = (uint64_t{1} << 32) - n;
    uint64_t limit = static_cast<uint64_t>(n) * (room / n);
    uint32_t raw = RandomRaw();
    if (limit < room)
    {
        limit += n;
        while (raw >= limit)
            raw = RandomRaw();
    }
    return raw % n;
}

void CRandomNumberGenerator::SetSeed(uint32_t seed)
{
    m_seed = seed;
    m_initialised = false;
    RandomInitialize();
}

int32_t CRandomNumberGenerator::ImplementationTest()
{
    static const uint32_t kExpected[6] = {0x6bc96c97, 0x0e99ac05, 0x7ed0a1b0,
                                          0x09a63e5d, 0x70edba62, 0x227f5787};
    // Leaves the generator seeded with 9373 and advanced, not in its earlier state.
    m_seed = 9373;
    m_initialised = false;
    for (int i = 0; i < 20000; ++i)
        RandomUniform();
    int32_t mismatches = 0;
    for (uint32_t expected : kExpected)
    {
        const auto v = static_cast<uint32_t>(RandomUniform() * 2147483647.0);
        if (v != expected)
            ++mismatches;
    }
    return mismatches;
}

int32_t CRandomNumberGenerator::CoinFlipTest(int32_t n)
{
    static const double kBinomial[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
    static const double kLimit[9] = {0, 18.3, 23.2, 29.6, 35.6, 41.3, 46.9, 52.3, 57.7};
    double tally[11] = {};
    // With n * 1024 draws each ten-bit pattern is expected n times, so the count with k bits set
    // is expected to be n * C(10, k): for n = 1, 252 draws with five bits set.
    const int64_t trials = n > 0 ? int64_t{n} * 1024 : 0;
    for (int64_t t = 0; t < trials; ++t)
    {
        const auto v = static_cast<uint32_t>(RandomUniform() * 2147483647.0);
        // v is below 2^31, so bits 21 to 30 are its ten top bits.
        const uint32_t top = (v >> 21) & 0x3ffu;
        tally[__builtin_popcount(top)] += 1.0;
    }
    double chi = 0.0;
    for (int k = 0; k <= 10; ++k)
    {
        const double expected = static_cast<double>(n) * kBinomial[k];
        const double d = tally[k] - expected;
        chi += d * d / expected;
    }
    // Below 3.94 the grade is 0. Otherwise the grade is the first kLimit entry, counting from 1,
    // that chi does not exceed, and 9 when chi exceeds them all.
    if (chi < 3.94)
        return 0;
    for (int m = 1; m <= 8; ++m)
    {
        if (chi <= kLimit[m])
            return m;
    }
    return 9;
}
