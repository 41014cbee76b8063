// Register-backed features: digital lines, pulse generator, pseudo buttons,
// photo-sensor gain and its automatic adjustment, analog-in channel settings.
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <gtest/gtest.h>

namespace
{
class Features : public ::testing::Test, public ScriptedFixture
{
protected:
    void SetUp() override
    {
        // Channel parameters answer a period of 100 * (index + 1) us.
        tempra->answers[24] = [](const std::vector<uint8_t>& p)
        {
            auto a = ScriptedTempra::Header(p, 8);
            if ((p[3] & 0x3F) == 9)
            {
                int period = 100 * ((p[3] >> 6) + 1);
                a[3] = static_cast<uint8_t>(period);
                a[4] = static_cast<uint8_t>(period >> 8);
            }
            return a;
        };
        tempra->registers[215] = 0xFF;
        ASSERT_EQ(device->Open(""), 0);
    }
    std::array<uint8_t, 3> LastTriplet() { return tempra->Triplets().back(); }
    // The last value written to a parameter (low 32 bits).
    int64_t LastParameter(uint8_t number)
    {
        int64_t value = -1;
        for (auto& w : tempra->Sent(0))
        {
            if (w[3] != 6 || w[4 + 15] != 0x83 || w[4 + 16] != 255 || w[4 + 17] != number)
                continue;
            value = w[6] | (w[9] << 8) | (w[12] << 16) | (static_cast<int64_t>(w[15]) << 24);
        }
        return value;
    }
};
} // namespace

TEST_F(Features, DigitalLinesAndPulseGenerator)
{
    EXPECT_EQ(device->ToggleDigitalBit(9), 0);
    EXPECT_EQ(LastTriplet(), (std::array<uint8_t, 3>{0x82, 219, 0x02}));
    EXPECT_EQ(device->ToggleDigitalBit(16), -33);
    EXPECT_EQ(device->WriteDigitalWord(0x1234), 0);
    EXPECT_EQ(device->ReadDigitalOut(), 0x1234);
    EXPECT_EQ(device->SetPulseRate(500000), 0);
    EXPECT_EQ(device->Mirror(237), 2);
    EXPECT_EQ(device->SetPulseRate(600000), -33);
    EXPECT_EQ(device->SetPulseRate(0.5), -33);
    double rate = 0;
    EXPECT_EQ(device->GetPulseRate(rate), 2);
    EXPECT_DOUBLE_EQ(rate, 500000);
}

TEST_F(Features, PseudoButtonsAndGainLevels)
{
    EXPECT_EQ(device->GetPseudoButtonEnabled(7), -42);
    EXPECT_EQ(device->GetPseudoButtonEnabled(0), -33);
    EXPECT_EQ(device->SetPseudoButtonEnabled(6, true), 0);
    EXPECT_EQ(LastTriplet(), (std::array<uint8_t, 3>{0x01, 194, 0x01}));
    // Read back from the cache, the switch is the one just set.
    EXPECT_EQ(device->GetPseudoButtonEnabled(6), 1);
    EXPECT_EQ(device->SetPseudoButtonEnabled(6, false), 0);
    EXPECT_EQ(LastTriplet(), (std::array<uint8_t, 3>{0x00, 194, 0x01}));
    EXPECT_EQ(device->GetPseudoButtonEnabled(6), 0);
    EXPECT_EQ(device->SetGainLevel(5119, false), 0);
    auto gain = tempra->Sent(32).back();
    EXPECT_EQ(gain[4], 255);
    EXPECT_EQ(gain[5], 255);
    EXPECT_EQ(device->SetGainLevel(0, true), 0);
    gain = tempra->Sent(32).back();
    EXPECT_EQ(gain[3], 3);
    EXPECT_EQ(gain[5], 236);
    EXPECT_EQ(device->SetGainLevel(5120, false), -33);
}

TEST_F(Features, AutoGainRestoresTheChannelsOnEveryExit)
{
    // Fail the n-th current-value read (short answer), for several n, and
    // once let it run through; every channel gets its parameter back and
    // the sampling bits their old state.
    // Each channel at its own period (100 * channel us), not the one the
    // open leaves on all four.
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(device->SetSampleRate(ch, 1000000.0 / (100 * ch)), 0) << ch;
    for (int failAt : {1, 3, 0})
    {
        SCOPED_TRACE(failAt);
        auto calls = std::make_shared<int>(0);
        tempra->answers[31] = [calls, failAt](const std::vector<uint8_t>& p)
        {
            ++*calls;
            auto a = ScriptedTempra::Header(p, *calls == failAt ? 4 : 5);
            if (a.size() == 5)
                a[3] = 0x10; // a low reading: the search keeps the top level
            return a;
        };
        device->m_sleepMs = [](int) {};
        int32_t r = device->PhotoSensorAutoGain();
        if (failAt)
            EXPECT_EQ(r, -5);
        else
            EXPECT_EQ(r, 5119);
        for (int ch = 1; ch <= 4; ++ch)
            EXPECT_EQ(LastParameter(static_cast<uint8_t>(ch * 64 - 54)), 100 * ch) << ch;
        EXPECT_EQ(device->Mirror(215), 0xFF);
    }
}

TEST_F(Features, SampleRateBudgetAndThresholds)
{
    for (int ch = 1; ch <= 4; ++ch)
        ASSERT_EQ(device->SetSampleRate(ch, 48000), 0) << ch;
    size_t sent = tempra->Sent(0).size();
    EXPECT_EQ(device->SetSampleRate(1, 60000), -39);
    EXPECT_EQ(tempra->Sent(0).size(), sent);
    EXPECT_EQ(device->SetSampleRate(1, 0.5), -33);
    EXPECT_EQ(device->SetSampleRate(5, 100), -43);
    EXPECT_EQ(device->SetSampleRate(1, 0), 0);
    EXPECT_EQ(device->Mirror(215) & 0x03, 0);
    // The open leaves both thresholds at 0.5; an onset of 0 takes the
    // offset down with it.
    EXPECT_EQ(device->SetOnsetThreshold(1, 0), 1);
    EXPECT_EQ(device->SetOffsetThreshold(1, 0.4), 1); // above the onset 0: cut
    tempra->registers[185] = 102;
    device->SetCacheProperties(false);
    EXPECT_EQ(device->SetOnsetThreshold(1, 0.4), 0);
    EXPECT_EQ(device->SetOffsetThreshold(1, 0.4), 0);
    device->SetCacheProperties(true);
    EXPECT_EQ(device->SetOnsetThreshold(1, 0.2), 1);
    EXPECT_EQ(device->Mirror(185), 51);
    EXPECT_EQ(device->Mirror(184), 51);
    int32_t r = device->SetThresholdHysteresis(2, 0.9, 0.2);
    EXPECT_TRUE(r & 2);
    double onset = 0, offset = 0;
    device->GetOnsetThreshold(2, onset);
    device->GetOffsetThreshold(2, offset);
    EXPECT_NEAR(onset, 1.0, 1e-9);
    EXPECT_NEAR(offset, 178 / 255.0, 1e-9);
}
