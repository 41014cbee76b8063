// The system's pseudo-random number generator: TT800 with its own seeding,
// uniform doubles, integer ranges, an unbiased integer draw and two self-tests.
#pragma once

#include <cstdint>

#include "platform/export.h"

// Exported by BaseKit, whose module generator other modules use.
class TESSALY_EXPORT CRandomNumberGenerator
{
public:
    explicit CRandomNumberGenerator(uint32_t seed = 0);
    virtual ~CRandomNumberGenerator() = default;

    // u * (high - low + 1) + low, truncated; the range is computed in 32-bit
    // signed arithmetic as scripts have always seen it.
    virtual int32_t GetRandom(int32_t low, int32_t high);
    // u * n, truncated.
    virtual int32_t GetRandom(int32_t n);
    // Uniform in [0, 1].
    virtual double GetRandom();
    // Unbiased integer in 0..n-1; 0 without drawing for n below 2.
    virtual uint32_t GetRandomInt(uint32_t n);
    virtual void SetSeed(uint32_t seed);
    virtual uint32_t GetSeed() const { return m_seed; }
    virtual int32_t GetMax() const { return 2147483647; }
    virtual double GetPrev() const { return m_previous; }
    // Number of mismatches (0 to 6) against the reference values after seed 9373.
    virtual int32_t ImplementationTest();
    // Chi-square grade of bit balance over n * 1024 draws (0 to 9).
    virtual int32_t CoinFlipTest(int32_t n);

protected:
    void RandomInitialize();
    // Virtual so that tests can feed chosen raw words through the mappings.
    virtual uint32_t RandomRaw();
    double RandomUniform();

private:
    static constexpr int kWords = 25;

    uint32_t m_state[kWords] = {};
    int32_t m_index = kWords;
    bool m_initialised = false;
    double m_previous = 0.0;
    uint32_t m_seed = 0;
};
