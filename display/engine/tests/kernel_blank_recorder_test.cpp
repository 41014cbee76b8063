// The kernel vertical-blank model: calibration from the first readings,
// missed blanks, re-phasing, synthesis, and the kernel thread's readings.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "display/engine/display_platform.h"
#include "display/engine/kernel_blank_recorder.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Fixture giving each test a recorder bound to a fresh device. Read and UpdateAt multiply
// microseconds by 10 to get ticks of the 10 MHz counter, so a reading at 1000000 µs is the tick
// value 10000000 and the clock argument stays in microseconds.
class KernelBlankRecorderTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        device = MakeDevice();
        // Blanks the recorder records are counted on this device, which is what the tests read
        // back with GetVerticalBlankCount.
        recorder.SetDevice(device);
    }
    // Readings in microseconds (the counter runs at 10 MHz).
    void Read(uint64_t us) { recorder.AddReadingValue(static_cast<int64_t>(us * 10)); }
    // Update at the time of the last reading: counter and clock agree.
    bool UpdateAt(uint64_t us) { return recorder.Update(static_cast<int64_t>(us * 10), us); }
    // Twenty evenly spaced readings from start, then one update at the last of them. The defaults
    // give 1000000, 1016667, …, 1316673 (19 × 16667 = 316673). The ASSERT only leaves this helper,
    // so a failed calibration still fails the test that called it.
    void Calibrate(uint64_t start = 1000000, double period = 16667)
    {
        for (int i = 0; i < 20; ++i)
            Read(start + static_cast<uint64_t>(i * period));
        ASSERT_TRUE(UpdateAt(start + static_cast<uint64_t>(19 * period)));
    }

    TestDisplay* device = nullptr;
    CKernelBlankRecorder recorder;
};

// Nineteen readings are one short of the twenty calibration needs. The update reports false, every
// reading stays queued and no blank reaches the device.
TEST_F(KernelBlankRecorderTest, WaitsForTwentyReadings)
{
    for (int i = 0; i < 19; ++i)
        Read(1000000 + i * 16667);
    EXPECT_FALSE(UpdateAt(2000000));
    EXPECT_EQ(recorder.GetState(), CKernelBlankRecorder::StateUncalibrated);
    EXPECT_EQ(recorder.GetQueuedReadings(), 19u);
    EXPECT_EQ(device->GetVerticalBlankCount(), 0u);
}

// Gaps alternate 16667 and 16666 (mean 16666.5), except the fourth gap, which is 33334: one blank
// with no reading. The period must still come out near 16666.6 and not be pulled toward the double
// gap, and the folded gap must still yield more than fifteen recorded blanks.
TEST_F(KernelBlankRecorderTest, CalibrationFoldsAMissedBlank)
{
    std::vector<uint64_t> times{1000000};
    for (int i = 1; i < 20; ++i)
        times.push_back(times.back() + (i == 3 ? 33334 : (i % 2 ? 16667 : 16666)));
    for (uint64_t t : times)
        Read(t);
    ASSERT_TRUE(UpdateAt(times.back()));
    EXPECT_NE(recorder.GetState(), CKernelBlankRecorder::StateUncalibrated);
    EXPECT_NEAR(recorder.GetPeriod(), 16666.6, 0.6);
    EXPECT_GT(device->GetVerticalBlankCount(), 15u);
}

// Twenty readings at one instant give no spacing to measure. The recorder stays uncalibrated with
// period 0 and empties its queue, so the later Calibrate at 2000000 starts from its own twenty
// readings alone.
TEST_F(KernelBlankRecorderTest, ReadingsWithoutAPeriodLeaveItUncalibrated)
{
    for (int i = 0; i < 20; ++i)
        Read(1000000); // twenty wake-ups at one instant
    EXPECT_FALSE(UpdateAt(1000000));
    EXPECT_EQ(recorder.GetState(), CKernelBlankRecorder::StateUncalibrated);
    EXPECT_EQ(recorder.GetPeriod(), 0.0);
    EXPECT_EQ(recorder.GetQueuedReadings(), 0u) << "dropped, so the next try has fresh ones";
    Calibrate(2000000);
    EXPECT_NEAR(recorder.GetPeriod(), 16667.0, 0.5);
}

// Calibration by itself is expected to lock the model and leave eleven residuals in its history.
TEST_F(KernelBlankRecorderTest, LocksAfterTenResiduals)
{
    // The twenty calibration readings are the model's first twenty too.
    Calibrate();
    EXPECT_EQ(recorder.GetState(), CKernelBlankRecorder::StateLocked);
    EXPECT_EQ(recorder.GetResidualCount(), 11u);
}

// With p ≈ 16667 the reading lands at about base + 75001, that is base + 4.5p. The expected
// outcome is four new blanks, and a base moved to the model blank at base + 4p, within 2 µs.
TEST_F(KernelBlankRecorderTest, ALateReadingRecordsTheMissedBlanks)
{
    Calibrate();
    const uint64_t base = recorder.GetBase();
    const size_t before = device->GetVerticalBlankCount();
    const double p = recorder.GetPeriod();
    // 3.5 periods after the model's next blank.
    const uint64_t t = static_cast<uint64_t>(static_cast<double>(base) + p + 3.5 * p);
    Read(t);
    UpdateAt(t);
    // Three model blanks, then the reading's own after the model's step.
    EXPECT_EQ(device->GetVerticalBlankCount(), before + 4);
    EXPECT_NEAR(static_cast<double>(recorder.GetBase() - base), 4 * p, 2.0);
}

// Each reading is placed 600 µs after the model's next blank, recomputed from the current base
// every round. The loop is capped at 40 readings so a model that never re-phases ends the test
// instead of hanging it.
TEST_F(KernelBlankRecorderTest, DriftingReadingsRephaseTheModel)
{
    Calibrate();
    const double period = recorder.GetPeriod();
    // Every reading lands 600 µs after the model's blank: once the recent
    // residuals all show it, twelve in a row re-phase the model.
    int maxOut = 0, readings = 0;
    bool rephased = false;
    while (!rephased && readings < 40)
    {
        const uint64_t t = static_cast<uint64_t>(static_cast<double>(recorder.GetBase()) + period) + 600;
        Read(t);
        UpdateAt(t);
        ++readings;
        // This is tested before maxOut takes the new value. It is true only on the reading where
        // the out-of-range count drops to 0 after an earlier reading had already left it at 11.
        rephased = maxOut == 11 && recorder.GetOutOfRange() == 0;
        maxOut = std::max(maxOut, recorder.GetOutOfRange());
    }
    EXPECT_TRUE(rephased);
    // Twelve readings is the fewest that can reach the eleven-then-zero pattern.
    EXPECT_GE(readings, 12) << "twelve out of range at least";
    EXPECT_LE(readings, 23) << "at most eleven more to fill the history";
    // After re-phasing, the model is expected to restart with no advances and an empty residual
    // history.
    EXPECT_EQ(recorder.GetAdvances(), 0);
    EXPECT_EQ(recorder.GetResidualCount(), 0u);
    // 600 µs spread over about 20 advances would be 30 µs per period. The test expects the change
    // to be capped at exactly 2.0 instead.
    EXPECT_DOUBLE_EQ(recorder.GetPeriod() - period, 2.0)
        << "a step of 600 µs over some 20 advances is held to 2";
}

// With "Display.SynthesizeVBlanks" at 1, an update with no new reading is expected to make up the
// blanks that fell due since the base.
TEST_F(KernelBlankRecorderTest, SynthesizesDueBlanksWhenAsked)
{
    SetValue("Display.SynthesizeVBlanks", "1");
    // Runs after SetValue so that the calibration below runs under the new setting.
    CKernelBlankRecorder::ResetSynthesizeFlag();
    Calibrate();
    const size_t before = device->GetVerticalBlankCount();
    // Five periods plus 100 µs past the base, just after the fifth blank, so exactly five are due.
    const uint64_t later = recorder.GetBase() + 5 * 16667 + 100;
    recorder.Update(static_cast<int64_t>(later * 10), later);
    EXPECT_EQ(device->GetVerticalBlankCount(), before + 5);
}

// The first device's kernel waits fail, so its thread must queue nothing in 20 ms, and Close must
// stop the thread. The second device's thread must queue at least three readings while ClockMicro
// moves time past blanks.
TEST_F(KernelBlankRecorderTest, ThreadReadsOnlyAfterABlankCame)
{
    SetValue("Display.API", "DX7C");
    TestDisplay* d = MakeDevice("Failing");
    d->failKernelWaits = true;
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    SetValue("Failing.API", "DX7C");
    d->OpenWithDeviceInfo(info);
    ASSERT_TRUE(d->GetVerticalBlankKernel());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(d->GetKernelRecorder().GetQueuedReadings(), 0u);
    d->Close();
    EXPECT_FALSE(d->IsKernelThreadRunning());

    SetValue("Working.API", "DX7C");
    TestDisplay* w = MakeDevice("Working");
    w->OpenWithDeviceInfo(info);
    // The thread wakes as the clock passes blanks.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w->GetKernelRecorder().GetQueuedReadings() < 3 && std::chrono::steady_clock::now() < limit)
    {
        w->ClockMicro();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_GE(w->GetKernelRecorder().GetQueuedReadings(), 3u);
}

// A back-end without vertical-blank sources, as a system without the
// kernel's blank events.
class NoBlankBackend final : public DisplayBackend
{
public:
    // Forwards the topology, video memory and flip chains to the wrapped back-end.
    // GetVerticalBlank returns nullptr for every monitor, and PumpEvents returns true without
    // calling the inner back-end.
    explicit NoBlankBackend(std::unique_ptr<DisplayBackend> inner) : m_inner(std::move(inner)) {}
    std::string_view GetName() const override { return "noblank"; }
    const DisplayTopology& GetTopology() const override { return m_inner->GetTopology(); }
    VerticalBlankSource* GetVerticalBlank(int32_t) override { return nullptr; }
    std::shared_ptr<VideoMemory> GetVideoMemory() override { return m_inner->GetVideoMemory(); }
    using DisplayBackend::CreateFlipChain;
    HResult CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                            std::unique_ptr<FlipChain>& out) override
    {
        return m_inner->CreateFlipChain(monitor, format, width, height, out);
    }
    bool PumpEvents() override { return true; }

private:
    std::unique_ptr<DisplayBackend> m_inner;
};

// Without a platform blank source, a DX7C device is expected to open with the kernel method off,
// the Dx7 method on and reserved value 6003 at 0. Forcing the kernel method on (and Dx7 off) makes
// the open raise 1007.
TEST_F(KernelBlankRecorderTest, KernelMethodNeedsThePlatformsSource)
{
    BackendOptions options;
    options.virtualTime = true;
    std::string error;
    auto inner = CreateDisplayBackend(options, error);
    ASSERT_TRUE(inner) << error;
    // The test's time moves with the new back-end's (hidden) source.
    m_time.Attach({static_cast<VirtualBlankSource*>(inner->GetVerticalBlank(0))});
    CDisplayPlatform::SetBackend(std::make_unique<NoBlankBackend>(std::move(inner)));
    SetValue("Compat.API", "DX7C");
    TestDisplay* d = MakeDevice("Compat");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    d->OpenWithDeviceInfo(info);
    EXPECT_EQ(d->GetApi(), "DX7C");
    EXPECT_FALSE(d->GetVerticalBlankKernel());
    EXPECT_TRUE(d->GetVerticalBlankDx7());
    EXPECT_EQ(d->GetReservedValue(6003), 0);
    d->Close();

    CDisplayPlatform::SetCompatApplied(false);
    SetValue("Kernel.VerticalBlankDx7", "0");
    SetValue("Kernel.VerticalBlankKernel", "1");
    TestDisplay* k = MakeDevice("Kernel");
    EXPECT_EQ(ErrorOf([&] { k->OpenWithDeviceInfo(info); }), 1007);
}

} // namespace
