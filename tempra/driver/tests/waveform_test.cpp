// Analog-out: the generated rate table against its formula's telling rows,
// the rate lookup, the shapes, and the device-side writes of a waveform.
#include "tempra/driver/tempra_waveform.h"
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(TempraRateTable, HoldsTheFormulasRows)
{
    // The table holds 84694 rows.
    ASSERT_EQ(TempraRateTableSize(), 84694u);
    // Each row's rate is 1000000/(a*b), with a in the low byte of packed and b above it. For
    // example, row 0 is 1000000/(5*4)=50000 and the last row is 1000000/(255*1024)≈3.8297.
    struct Row
    {
        size_t row;
        double rate;
        uint32_t a, b;
    } rows[] = {{0, 50000.0, 5, 4},    {1, 41666.6667, 6, 4}, {2, 40000.0, 5, 5},
                {3, 35714.2857, 7, 4}, {4, 33333.3333, 5, 6}, {84693, 3.8297, 255, 1024}};
    for (const Row& r : rows)
    {
        const TEMPRA_RATE_ROW& t = TempraRateTable()[r.row];
        EXPECT_DOUBLE_EQ(t.rate, r.rate) << r.row;
        EXPECT_EQ(t.packed & 0xFF, r.a) << r.row;
        EXPECT_EQ(t.packed >> 8, r.b) << r.row;
    }
    // Rates must fall strictly from row to row, so every rate appears only once and in descending
    // order.
    for (size_t i = 1; i < TempraRateTableSize(); ++i)
        ASSERT_LT(TempraRateTable()[i].rate, TempraRateTable()[i - 1].rate) << i;
}

TEST(TempraRateTable, Lookup)
{
    // For example, 45000 lies between rows 0 and 1 (50000 and 41666.6667) and is expected to take
    // row 0. A rate above the top also takes row 0, while the slowest row's own rate and NaN give
    // -1 with a count of 0.
    struct Case
    {
        double rate;
        int32_t index;
        uint32_t count;
    } cases[] = {{41666.6667, 1, 4}, {45000, 0, 4},   {60000, 0, 4},
                 {3.84, -2, 1021},   {3.8297, -1, 0}, {NAN, -1, 0}};
    for (const Case& c : cases)
    {
        CTempraWaveformRate r(c.rate);
        // -2 marks a case that is checked by rate: 3.84 maps to the row of 3.8409 =
        // 1000000/(255*1021).
        if (c.index == -2)
            EXPECT_DOUBLE_EQ(TempraRateTable()[r.Index()].rate, 3.8409);
        else
            EXPECT_EQ(r.Index(), c.index) << c.rate;
        // The count equals the chosen row's b: 4 for rows 0 and 1, and 1021 for the 3.8409 row.
        EXPECT_EQ(r.GetSampleCount(), c.count) << c.rate;
    }
    // Row 0 has b=4, so the sample rate is 50000*4 = 200000.
    CTempraWaveformRate top(45000);
    EXPECT_DOUBLE_EQ(top.GetFrequency(), 50000.0);
    EXPECT_DOUBLE_EQ(top.GetSampleRate(), 200000.0);
}

TEST(TempraWaveform, Shapes)
{
    double v[8];
    // Shape names are matched without regard to case.
    EXPECT_EQ(GenerateWaveform("Triangle", v, 4, 0.5, 0.5), 0);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{0, 0.5, 1, 0.5}));
    EXPECT_EQ(GenerateWaveform("square", v, 5, 0.5, 0.5), 0);
    EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{0, 0, 1, 1, 1}));
    // With 0.6 in place of 0.5 the call returns 1, and samples 2 and 6 come out exactly 1.0 and
    // 0.0.
    EXPECT_EQ(GenerateWaveform("SINE", v, 8, 0.6, 0.5), 1);
    EXPECT_DOUBLE_EQ(v[2], 1.0);
    EXPECT_DOUBLE_EQ(v[6], 0.0);
    EXPECT_EQ(GenerateWaveform("sawtoothup", v, 1, 0.5, 0.5), 0);
    EXPECT_DOUBLE_EQ(v[0], 0.0);
    // An unknown shape, a null buffer or more than 1024 samples each give -33, while 0 samples
    // succeed.
    EXPECT_EQ(GenerateWaveform("noise", v, 4, 0.5, 0.5), -33);
    EXPECT_EQ(GenerateWaveform("sine", nullptr, 4, 0.5, 0.5), -33);
    EXPECT_EQ(GenerateWaveform("sine", v, 1025, 0.5, 0.5), -33);
    EXPECT_EQ(GenerateWaveform("sine", v, 0, 0.5, 0.5), 0);
}

namespace
{
class AnalogOut : public ::testing::Test, public ScriptedFixture
{
protected:
    void SetUp() override { ASSERT_EQ(device->Open(""), 0); }
};
} // namespace

TEST_F(AnalogOut, EveryPrescalerGivesItsExactPeriod)
{
    // For each a from 5 to 255, the rate 1000000/a must put exactly a at 168 for channel 1. The
    // rate read back, fed to channel 2, must put the same a at 169, so the read-back value is
    // exact.
    for (int a = 5; a <= 255; ++a)
    {
        ASSERT_EQ(device->SetPlaybackRate(1, 1000000.0 / a), 0) << a;
        ASSERT_EQ(device->Mirror(168), a) << a;
        double rate = 0;
        ASSERT_EQ(device->GetPlaybackRate(1, rate), a);
        ASSERT_EQ(device->SetPlaybackRate(2, rate), 0);
        ASSERT_EQ(device->Mirror(169), a) << a;
    }
    // 1000000/500000 = 2 is accepted below the loop's range, while 3906.25 = 1000000/256 is
    // refused, as is channel 5.
    EXPECT_EQ(device->SetPlaybackRate(1, 500000), 0);
    EXPECT_EQ(device->Mirror(168), 2);
    EXPECT_EQ(device->SetPlaybackRate(1, 3906.25), -33);
    EXPECT_EQ(device->SetPlaybackRate(5, 10000), -33);
}

TEST_F(AnalogOut, UploadSendsWholePacketsAndRefusesAPlayingChannel)
{
    // 31 samples are 62 bytes. The first packet carries 60 of them at 0x7000 and the second
    // carries 2 at 0x7000+60; byte 3's low six bits hold the byte count, and the packets keep
    // their full 64-byte length.
    std::vector<uint16_t> samples(31, 0x0ABC);
    ASSERT_EQ(device->UploadWaveform(2, samples.data(), 31, 0, false), 0);
    auto packets = tempra->Sent(33);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 64u);
    EXPECT_EQ(packets[0][3], (1 << 6) | 60);
    EXPECT_EQ(packets[0][1] | (packets[0][2] << 8), 0x7000);
    EXPECT_EQ(packets[1][3], (1 << 6) | 2);
    EXPECT_EQ(packets[1][1] | (packets[1][2] << 8), 0x7000 | 60);
    // 31 samples starting at offset 1000 are refused with -33.
    EXPECT_EQ(device->UploadWaveform(2, samples.data(), 31, 1000, false), -33);
    ASSERT_EQ(device->SetPlaying(2, true), 0);
    // Once the channel is playing, an upload is refused with -40.
    EXPECT_EQ(device->UploadWaveform(2, samples.data(), 1, 0, false), -40);
}
