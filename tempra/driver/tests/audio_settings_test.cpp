// Audio settings in device registers, audio gains and format, and the LEDs.
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <gtest/gtest.h>

namespace
{
class AudioSettings : public ::testing::Test, public ScriptedFixture
{
protected:
    void SetUp() override { ASSERT_EQ(device->Open(""), 0); }
    using Triplet = std::array<uint8_t, 3>;
};
} // namespace

TEST_F(AudioSettings, ThresholdsAndIntervals)
{
    ASSERT_EQ(device->SetAudioInOnsetThreshold(0.5), 0);
    EXPECT_EQ(device->Mirror(206), 127);
    EXPECT_EQ(device->Mirror(205), 127);
    ASSERT_EQ(device->SetAudioOutOnsetThreshold(true, 0.5), 0);
    EXPECT_EQ(device->SetAudioOutOffsetThreshold(true, 0.8), 1);
    EXPECT_EQ(device->Mirror(210), 127);
    EXPECT_EQ(device->SetAudioOutOnsetThreshold(false, 0.2), 0);
    ASSERT_EQ(device->SetAudioOutOffsetThreshold(false, 0.1), 0);
    EXPECT_EQ(device->SetAudioOutOnsetThreshold(false, 0.05), 1);
    EXPECT_EQ(device->Mirror(209), 12);
    size_t before = tempra->Triplets().size();
    ASSERT_EQ(device->SetAudioInPostOffsetInterval(0), 0);
    auto t = tempra->Triplets();
    EXPECT_EQ(t.size(), before + 1);
    EXPECT_EQ(t.back(), (Triplet{0x83, 9, 0}));
    EXPECT_EQ(device->SetAudioInPostOffsetInterval(30001), -33);
    EXPECT_EQ(device->SetAudioInPostOffsetInterval(1000), 0);
    EXPECT_EQ(device->GetAudioInPostOffsetInterval(), 1000);
    EXPECT_EQ(device->SetAudioOutBufferSize(3.9), -33);
    EXPECT_EQ(device->SetAudioInFormat(2), -33);
    EXPECT_EQ(device->SetAudioInFormat(0), 0);
    EXPECT_EQ(device->GetAudioInFormat(), 0);
}

TEST_F(AudioSettings, LedColours)
{
    ASSERT_EQ(device->SetLEDColor(0, 0x00FF0000, 4), 0);
    EXPECT_EQ(device->Mirror(240), 255);
    EXPECT_EQ(device->Mirror(245), 0);
    EXPECT_EQ(device->Mirror(250), 0);
    EXPECT_EQ(device->GetLEDColor(0, 4), 0x00F00000);
    int32_t colors[5] = {0x000000FF, -1, -1, -1, 0x00010203};
    ASSERT_EQ(device->SetLEDColors(colors, 8), 0);
    auto sent = tempra->Sent(0).back();
    EXPECT_EQ(sent[3], 6); // two LEDs, three channels each; LED 2 to 4 untouched
    EXPECT_EQ(device->GetLEDColor(4, 8), 0x00010203);
    EXPECT_EQ(device->SetLEDColor(5, 0, 8), -33);
    EXPECT_EQ(device->SetLEDState(2, true), 0);
    EXPECT_EQ(device->GetLEDState(2), 1);
    double f = 0;
    EXPECT_EQ(device->GetLedCalibrationValue(14, f), 0);
    EXPECT_EQ(device->GetLedCalibrationValue(15, f), -33);
}

TEST_F(AudioSettings, ShortAnswersLeaveCallerAndMirrorAlone)
{
    device->SetCacheProperties(false);
    tempra->registers[205] = 51;
    double x = 0;
    ASSERT_EQ(device->GetAudioInThreshold(false, x), 0);
    EXPECT_NEAR(x, 0.2, 1e-9);
    // The device now answers a register read with its header and one byte
    // short: nothing of that answer reaches the value or the mirror.
    tempra->registers[205] = 255;
    tempra->answers[26] = [](const std::vector<uint8_t>& p) { return ScriptedTempra::Header(p, p[3] + 2u); };
    x = 0.75;
    EXPECT_EQ(device->GetAudioInThreshold(false, x), -5);
    EXPECT_EQ(x, 0.75);
    EXPECT_EQ(device->Mirror(205), 51);
    tempra->answers[30] = [](const std::vector<uint8_t>& p) { return ScriptedTempra::Header(p, 3); };
    EXPECT_EQ(device->GetAudioInPreAmpGain(), -5);
    EXPECT_EQ(device->IsAudioInHighGain(), -5);
}

TEST_F(AudioSettings, StreamPositionsPastThirtyTwoBits)
{
    // 2^25 + 1 blocks of 128 frames and 5 more: past 2^32 frames, which a
    // product taken in 32 bits would wrap to 133.
    tempra->answers[25] = [](const std::vector<uint8_t>& p)
    {
        auto a = ScriptedTempra::Header(p, 9);
        a[3] = 0x01;
        a[6] = 0x02;
        a[7] = 5;
        return a;
    };
    uint64_t position = 0;
    ASSERT_EQ(device->GetStreamPosition(position), 0);
    EXPECT_EQ(position, (uint64_t{0x02000001} << 7) + 5);
}

TEST_F(AudioSettings, AnAnswerThatNeverComesEndsInABoundedTime)
{
    // No answer, and a transport that never completes the aborted read:
    // the caller still gets the time-out, after the answer wait and the
    // bounded wait for the abort (an unbounded one never returns).
    tempra->answers.erase(28);
    fake->IgnoreAborts(0x81, true);
    uint16_t first = 0, second = 0;
    EXPECT_EQ(device->ReadVersionWords(first, second), -9);
    fake->IgnoreAborts(0x81, false);
}
