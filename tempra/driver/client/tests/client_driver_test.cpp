// The client driver wrapper: Open's errors and texts, raw inputs from device
// events, the sync decision, operations without a device object, and
// forwarding to the scripted device.
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/client/tempra_response_raw.h"

#include "common/resource_strings.h"
#include "core/runtime/raw_input_data.h"
#include "tempra/driver/tests/support/scripted_tempra.h"
#include "tests/fake_clock/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Adopts the caller's reference of a raw input.
CRef<CRawInputData> Take(CRawInputData* input)
{
    CRef<CRawInputData> held;
    // Attaching keeps the count as it was returned, so the one reference the caller received is
    // the one this CRef gives up when it is destroyed.
    held.Attach(input);
    return held;
}

// The members device, tempra, transport and fake used unqualified in the tests come from
// ScriptedFixture, and each test gets a fresh fixture.
class ClientDriver : public ::testing::Test, public ScriptedFixture
{
protected:
    // The string table and clock source are installed here, before any wrapper exists, so every
    // message text and time a test checks comes from this fixture's table and fake clock.
    void SetUp() override
    {
        m_previous = GetResourceInstance();
        SetResourceInstance(&m_strings);
        // The wrapper asks this source for its clock, so moving the fake clock in a test moves the
        // wrapper's time too.
        CTempraClientDriverWrapper::SetClockSource([this] { return &clock; });
        // The clock starts at one second rather than zero.
        clock.SetMicroseconds(1'000'000);
    }
    void TearDown() override
    {
        // The wrapper is destroyed first, while the clock source and string table it may still use
        // are installed; only then are they taken away.
        wrapper.reset();
        CTempraClientDriverWrapper::SetClockSource(nullptr);
        SetResourceInstance(m_previous);
    }
    CTempraClientDriverWrapper& Wrapper()
    {
        // The wrapper is built on first use and takes the scripted device by move, so a test can
        // change tempra or transport first, as the firmware-version test does before its Open.
        if (!wrapper)
            wrapper = std::make_unique<CTempraClientDriverWrapper>(std::move(device));
        return *wrapper;
    }
    // Only the size field is set; a test passes a wrong size, such as 32, to reach the size check.
    bool Open(uint32_t size = sizeof(TEMPRA_OPEN_PARAMS))
    {
        TEMPRA_OPEN_PARAMS parameters;
        parameters.size = size;
        return Wrapper().Open(&parameters);
    }
    // The event number is always 77 so tests can check that it reaches the raw input as the
    // hardware sequence.
    static TEMPRA_EVENT Event(uint64_t deviceUs, uint64_t hostUs, uint16_t deltas, uint16_t states)
    {
        TEMPRA_EVENT e;
        e.deviceTime = deviceUs;
        e.hostTime = hostUs;
        e.buttonDeltas = deltas;
        e.buttonStates = states;
        e.eventNumber = 77;
        return e;
    }

    // The tests scale and set this clock to steer the wrapper's time and its sync decision.
    tessaly::FakeClock clock;
    std::unique_ptr<CTempraClientDriverWrapper> wrapper;

private:
    // The texts that the message checks compare against come from this table.
    const ResourceInstance m_strings{"TempraKit", TempraClientDriverStrings()};
    // Saved in SetUp so TearDown can put the earlier table back.
    const ResourceInstance* m_previous = nullptr;
};

} // namespace

TEST_F(ClientDriver, OpenFailuresLeaveTheirNumberAndText)
{
    // A parameter block of the wrong size fails with 9001, and the text carries -999 with no error
    // message.
    EXPECT_FALSE(Open(32));
    EXPECT_EQ(Wrapper().GetLastResult(), 9001);
    EXPECT_EQ(Wrapper().GetLastMessage(),
              "Unable to open the Tempra\n\nLast Error: -999\nLast Error Message: n/a");
    // A null parameter block gives the same 9001.
    EXPECT_FALSE(Wrapper().Open(nullptr));
    EXPECT_EQ(Wrapper().GetLastResult(), 9001);

    // With the fake device detached from the transport, Open finds no device and answers 9006 with
    // its own text.
    transport->Detach(fake);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Wrapper().GetLastResult(), 9006);
    EXPECT_EQ(
        Wrapper().GetLastMessage(),
        "No Tempra detected.  Ensure that the Tempra box is attached and the driver has been installed.");
    // After a failed Open the wrapper stays closed.
    EXPECT_FALSE(Wrapper().IsOpen());
}

TEST_F(ClientDriver, FirmwareOfAnotherApiIsRefusedAndClosed)
{
    // The firmware reports API version 2 against the driver's 1, so Open refuses with 9005.
    tempra->version1 = 2;
    EXPECT_FALSE(Open());
    EXPECT_EQ(Wrapper().GetLastResult(), 9005);
    EXPECT_EQ(Wrapper().GetLastMessage(), "Firmware API version mismatch: firmware 2, API 1");
    // The device that was opened for the version check is closed again.
    EXPECT_FALSE(Wrapper().IsOpen());
}

TEST_F(ClientDriver, OpensTheAttachedDevice)
{
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Wrapper().IsOpen());
    EXPECT_TRUE(Wrapper().HasDevice());
    std::string serial;
    EXPECT_EQ(Wrapper().GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "TP000123");
    EXPECT_EQ(Wrapper().Close(), 0);
    // After Close the serial number still answers 0 but comes back empty.
    EXPECT_EQ(Wrapper().GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "");
}

TEST_F(ClientDriver, EveryOperationWithoutDeviceAnswersMinusOne)
{
    // A wrapper built on a null device answers every coded operation with -1 rather than failing.
    CTempraClientDriverWrapper w(nullptr);
    double x = 0, y = 0;
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t b = 0;
    uint64_t position = 0;
    std::string text;
    std::vector<TempraSampleRef> samples;
    const int32_t colors[5] = {1, 2, 3, 4, 5};
    const uint8_t states[5] = {};
    TEMPRA_EVENT event;
    // Each call is wrapped as a function returning int32_t, so one loop checks them all and the
    // index in a failure message says which call failed.
    const std::vector<std::function<int32_t()>> operations = {
        [&] { return w.Close(); },
        [&] { return w.GetUnicodeLogs(); },
        [&] { return w.SetUnicodeLogs(true); },
        [&] { return w.GetStreamPumpInterval(); },
        [&] { return w.SetStreamPumpInterval(1); },
        [&] { return w.GetSampleRate(1, x); },
        [&] { return w.SetSampleRate(1, 100); },
        [&] { return w.GetSubSampling(1); },
        [&] { return w.SetSubSampling(1, 1); },
        [&] { return w.GetFilter(1, x); },
        [&] { return w.SetFilter(1, 0.5); },
        [&] { return w.GetOnsetThreshold(1, x); },
        [&] { return w.SetOnsetThreshold(1, 0.5); },
        [&] { return w.GetOffsetThreshold(1, x); },
        [&] { return w.SetOffsetThreshold(1, 0.5); },
        [&] { return w.GetThresholdHysteresis(1, x, y); },
        [&] { return w.SetThresholdHysteresis(1, 0.5, 0.1); },
        [&] { return w.GetLogName(1, text); },
        [&] { return w.SetLogName(1, "a"); },
        [&] { return w.GetScaledMax(1, x); },
        [&] { return w.SetScaledMax(1, 1); },
        [&] { return w.GetScaledMin(1, x); },
        [&] { return w.SetScaledMin(1, 0); },
        [&] { return w.GetColumnHeadings(1, text); },
        [&] { return w.SetColumnHeadings(1, "a"); },
        [&] { return w.GetRowDefinition(1, text); },
        [&] { return w.SetRowDefinition(1, "a"); },
        [&] { return w.GetAggregateMember(1); },
        [&] { return w.SetAggregateMember(1, true); },
        [&] { return w.IsRecording(1); },
        [&] { return w.IsRunning(1); },
        [&] { return w.GetCurrentValue(1, x); },
        [&] { return w.TakeSamples(samples, 10); },
        [&] {
            // Null arguments are enough here because with no device none of them is read.
            return w.ConfigureAndRecord(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
        },
        [&] { return w.StartRecording(1); },
        [&] { return w.StopRecording(1); },
        [&] { return w.FlushChannelLog(1); },
        [&] { return w.GenerateWaveform(&x, "sine", 0.5, 0.5, 1); },
        [&] { return w.GetLoopPosition(1); },
        [&] { return w.SetLoopPosition(1, 1); },
        [&] { return w.WriteAnalogOutValue(1, 0.5); },
        [&] { return w.Play(1, nullptr); },
        [&] { return w.PlayAnalogOut(1, true); },
        [&] { return w.StopAnalogOut(1, -2); },
        [&] { return w.GetLoopCount(i); },
        [&] { return w.SetAnalogOutDuration(-1); },
        [&] { return w.IsAnalogOutPlaying(1); },
        [&] { return w.GetAnalogOutPlaybackRate(1, x); },
        [&] { return w.SetAnalogOutPlaybackRate(1, 10000); },
        [&] { return w.GetAnalogOutBufferSize(); },
        [&] { return w.LoadAnalogOutBuffer(1, &x, 0, 1, true); },
        [&] { return w.GetAudioInDuration(); },
        [&] { return w.SetAudioInDuration(1); },
        [&] { return w.GetAudioInDigitalGain(i); },
        [&] { return w.SetAudioInDigitalGain(0); },
        [&] { return w.GetAudioInFilename(text); },
        [&] { return w.SetAudioInFilename("a"); },
        [&] { return w.GetAudioInOffsetThreshold(x); },
        [&] { return w.SetAudioInOffsetThreshold(0.5); },
        [&] { return w.GetAudioInOnsetThreshold(x); },
        [&] { return w.SetAudioInOnsetThreshold(0.5); },
        [&] { return w.GetAudioInPostOffsetInterval(); },
        [&] { return w.SetAudioInPostOffsetInterval(1); },
        [&] { return w.GetAudioInPreAmpGain(); },
        [&] { return w.SetAudioInPreAmpGain(1); },
        [&] { return w.GetAudioInPreOnsetInterval(); },
        [&] { return w.SetAudioInPreOnsetInterval(1); },
        [&] { return w.GetAudioInStartMode(); },
        [&] { return w.SetAudioInStartMode(1); },
        [&] { return w.GetAudioInStopMode(); },
        [&] { return w.SetAudioInStopMode(1); },
        [&] { return w.SetAudioInFormat(1); },
        [&] { return w.GetAudioInFormat(); },
        [&]
        {
            return w.ConfigureAndRecordAudioIn(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr);
        },
        [&] { return w.RecordAudioIn(); },
        [&] { return w.IsAudioInRecording(); },
        [&] { return w.IsAudioInRecordingPending(); },
        [&] { return w.IsAudioInHighGain(); },
        [&] { return w.StopAudioIn(); },
        [&] { return w.GetRegister194Bit0(); },
        [&] { return w.SetRegister194Bit0(true); },
        [&] { return w.GetStartAtOnset(); },
        [&] { return w.SetStartAtOnset(true); },
        [&] { return w.GetStartImmediately(); },
        [&] { return w.SetStartImmediately(true); },
        [&] { return w.ReservedOperation1(); },
        [&] { return w.ReservedOperation2(); },
        [&] { return w.GetPreOnsetInterval(); },
        [&] { return w.ReservedOperation3(); },
        [&] { return w.GetPostOffsetInterval(); },
        [&] { return w.ReservedOperation4(); },
        [&] { return w.ClearRegister19(); },
        [&] { return w.GetRegister19(); },
        [&] { return w.UnsupportedOperation1(); },
        [&] { return w.UnsupportedOperation2(); },
        [&] { return w.SetAudioInFilePath("a"); },
        [&] { return w.GetAudioInFilePath(text); },
        [&] { return w.GetAudioOutBufferSize(x); },
        [&] { return w.SetAudioOutBufferSize(5); },
        [&] { return w.GetAudioOutDigitalGain(i); },
        [&] { return w.SetAudioOutDigitalGain(0); },
        [&] { return w.SetOnsetThresholdLeft(0.5); },
        [&] { return w.GetOnsetThresholdLeft(x); },
        [&] { return w.SetOnsetThresholdRight(0.5); },
        [&] { return w.GetOnsetThresholdRight(x); },
        [&] { return w.SetOffsetThresholdLeft(0.5); },
        [&] { return w.GetOffsetThresholdLeft(x); },
        [&] { return w.SetOffsetThresholdRight(0.5); },
        [&] { return w.GetOffsetThresholdRight(x); },
        [&] { return w.SetPostOffsetIntervalLeft(1); },
        [&] { return w.GetPostOffsetIntervalLeft(x); },
        [&] { return w.SetPostOffsetIntervalRight(1); },
        [&] { return w.GetPostOffsetIntervalRight(x); },
        [&] { return w.IsStreamEnabled(); },
        [&] { return w.SetStreamEnabled(true); },
        [&] { return w.GetStreamBufferSize(x); },
        [&] { return w.SetStreamBufferSize(5); },
        [&] { return w.ReservedOperation5(); },
        [&] { return w.AbortStreamTransfer(); },
        [&] { return w.GetStreamPosition(position); },
        [&] { return w.ResetStreamPosition(); },
        [&] { return w.PostStreamTransfer(&b, 1); },
        [&] { return w.FinishStreamTransfer(); },
        [&] { return w.LoadAudioOutBuffer("a.wav"); },
        [&] { return w.IsAudioOutBufferDone(); },
        [&] { return w.StopAudioOutBuffer(); },
        [&] { return w.UnSync(); },
        [&] { return w.AddDriftSample(); },
        [&] { return w.LogDriftSamples("a"); },
        [&] { return w.LogDriftSamplesDefault(); },
        [&] { return w.WriteDigitalOutInteger(1); },
        [&] { return w.WriteDigitalOutByte(1); },
        [&] { return w.ToggleDigitalOutBit(1); },
        [&] { return w.SetDigitalOutBit(1); },
        [&] { return w.ResetDigitalOutBit(1); },
        [&] { return w.ReadDigitalOut(); },
        [&] { return w.ReadDigitalInByte(); },
        [&] { return w.ReadDigitalInInteger(); },
        [&] { return w.ReadDigitalInBit(1); },
        [&] { return w.GetLEDState(1); },
        [&] { return w.SetLEDStates(states); },
        [&] { return w.SetLEDState(1, true); },
        [&] { return w.GetLEDColor(1); },
        [&] { return w.SetLEDColors(colors); },
        [&] { return w.SetLEDColor(1, 1); },
        [&] { return w.GetLEDColor4b(1); },
        [&] { return w.SetLEDColors4b(colors); },
        [&] { return w.SetLEDColor4b(1, 1); },
        [&] { return w.GetLEDColor5(1); },
        [&] { return w.SetLEDColors5(colors); },
        [&] { return w.SetLEDColor5(1, 1); },
        [&] { return w.GetLEDColor8(1); },
        [&] { return w.SetLEDColors8(colors); },
        [&] { return w.SetLEDColor8(1, 1); },
        [&] { return w.PhotoSensorAutoGain(); },
        [&] { return w.GetPhotoSensorGain(x); },
        [&] { return w.SetPhotoSensorGain(0.5); },
        [&] { return w.SetAutoSync(true); },
        [&] { return w.GetAutoSync(); },
        [&] { return w.PlayPulseGenerator(); },
        [&] { return w.PlayPulseGeneratorWith(nullptr, nullptr); },
        [&] { return w.StopPulseGenerator(); },
        [&] { return w.IsPulseGeneratorPlaying(); },
        [&] { return w.GetPulseGeneratorRate(x); },
        [&] { return w.SetPulseGeneratorRate(100); },
        [&] { return w.GetPulseGeneratorIdleValue(); },
        [&] { return w.SetPulseGeneratorIdleValue(true); },
        [&] { return w.GetNextEventLogMessage(event); },
        [&] { return w.GetDebounce(1); },
        [&] { return w.SetDebounce(1, 1); },
        [&] { return w.GetPseudoButtonEnabled(1); },
        [&] { return w.SetPseudoButtonEnabled(1, true); },
        [&] { return w.GetUsbHostControllerVersion(u); },
        [&] { return w.GetUsbConnectionRoute(text); },
        [&] { return w.GetLedCalibrationValue(0, x); },
        [&] { return w.GetSerialNumber(text); },
        [&] { return w.PlayStartupSequence(2); },
        [&] { return w.GetCacheProperties(b); },
        [&] { return w.SetCacheProperties(1); },
        [&] { return w.StartStream(); },
        [&] { return w.StopStream(); },
        [&] { return w.SetStreamWord(1); },
    };
    // The operation's index is printed so a failing entry can be found in the list above.
    for (size_t n = 0; n < operations.size(); ++n)
        EXPECT_EQ(operations[n](), -1) << "operation " << n;

    // Those that answer something other than a code.
    TEMPRA_OPEN_PARAMS parameters;
    // Without a device, Open fails and both state queries answer false.
    EXPECT_FALSE(w.Open(&parameters));
    EXPECT_FALSE(w.HasDevice());
    EXPECT_FALSE(w.IsOpen());
    // Pointer-returning calls answer null, and the stream sample rate answers zero.
    EXPECT_EQ(w.GetSyncStatistics(), nullptr);
    EXPECT_EQ(w.GetStreamTransferEvent(), nullptr);
    EXPECT_EQ(w.GetNextRawInput(), nullptr);
    EXPECT_EQ(w.GetLatestRawInput(), nullptr);
    EXPECT_EQ(w.GetStreamSampleRate(), 0);
    // GetWaveFormat answers with this fixed code rather than -1.
    EXPECT_EQ(w.GetWaveFormat(&b, 1, u), static_cast<int32_t>(0x8000FFFFu));
    // WaitSynchronized returns nothing, so the test only checks that it returns.
    w.WaitSynchronized(10); // nothing to do, nothing to crash
}

TEST_F(ClientDriver, RawInputsFromButtonEvents)
{
    ASSERT_TRUE(Open());
    // Each case gives the event's deltas and states and the data character and state the raw input
    // must carry.
    struct Case
    {
        uint16_t deltas, states;
        char data;
        uint32_t state;
    } cases[] = {
        {0x0001, 0x0001, '1', 1}, {0x0100, 0x0000, '9', 0}, {0x0200, 0x0200, 'A', 1},
        {0x0200, 0x0000, 'A', 0}, {0x8000, 0x8000, 'G', 1}, {0x0000, 0x0000, '1', 0},
        {0x0600, 0x0400, 'A', 0}, // the lowest changed button wins
    };
    for (const auto& c : cases)
    {
        // CreateRawInput hands out a reference, which Take adopts so it is released at the end of
        // each pass.
        auto input = Take(Wrapper().CreateRawInput(Event(5'000'000, 5'000'000, c.deltas, c.states)));
        EXPECT_EQ(input->GetData(), static_cast<uint32_t>(c.data)) << std::hex << c.deltas;
        EXPECT_EQ(input->GetState(), c.state) << std::hex << c.deltas;
        // The hardware sequence is the event number set by Event.
        EXPECT_EQ(input->GetHardwareSequence(), 77u);
        // The raw input carries the whole event for the response's script members.
        CRef<CReferencedObject> held;
        // The reference GetReferencedObject returns is adopted here, so it is released with held
        // at the end of the pass.
        held.Attach(input->GetReferencedObject());
        // The cast proves the referenced object is the device's response record and not some other
        // object.
        auto* raw = dynamic_cast<CTempraResponseRaw*>(held.Get());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->GetButtonStates(), c.states);
        EXPECT_EQ(raw->GetButtonDeltas(), c.deltas);
        EXPECT_EQ(raw->GetEvent().eventNumber, 77u);
    }
}

TEST_F(ClientDriver, ResponseTimesNeverRunBackwards)
{
    ASSERT_TRUE(Open());
    // LastResponseTime is static and starts at zero after Open.
    EXPECT_EQ(CTempraClientDriverWrapper::LastResponseTime(), 0u);
    // The clock value is wider than 32 bits so the test can show that Extra4 keeps only its low 32
    // bits.
    clock.SetMicroseconds(0x1'2345'6789ull);
    // The smaller of device and host time.
    auto first = Take(Wrapper().CreateRawInput(Event(10'000'000, 10'000'900, 1, 1)));
    // The time is the smaller of the device time and the host time, in milliseconds: 10,000,000 µs
    // against 10,000,900 µs gives 10,000.
    EXPECT_EQ(first->GetTime(), 10'000u);
    // Extra2 and Extra3 keep the device time and host time as given, in microseconds.
    EXPECT_EQ(first->GetExtra2(), 10'000'000u);
    EXPECT_EQ(first->GetExtra3(), 10'000'900u);
    // 0x1'2345'6789 keeps its low 32 bits as 0x2345'6789.
    EXPECT_EQ(first->GetExtra4(), 0x2345'6789u);
    // A device time 3 ms earlier gives the same response time, not a smaller one.
    auto second = Take(Wrapper().CreateRawInput(Event(9'997'000, 10'001'000, 1, 0)));
    // The smaller time here is 9,997,000 µs, which is 9,997 ms, but that is earlier than the last
    // 10,000, so 10,000 is given again.
    EXPECT_EQ(second->GetTime(), 10'000u);
    auto third = Take(Wrapper().CreateRawInput(Event(10'004'000, 10'004'500, 1, 1)));
    // 10,004,000 µs is later than the last response, so it is used as it is: 10,004.
    EXPECT_EQ(third->GetTime(), 10'004u);
    EXPECT_EQ(CTempraClientDriverWrapper::LastResponseTime(), 10'004u);

    // A new Open starts the response times over.
    ASSERT_TRUE(Open());
    // The second Open clears the last response time back to zero.
    EXPECT_EQ(CTempraClientDriverWrapper::LastResponseTime(), 0u);
}

TEST_F(ClientDriver, ScaledClockOnlyWaitsAndTakesHostTimes)
{
    std::vector<uint32_t> slept;
    // Sleeps are recorded instead of taken, so the test can see each wait and its length without
    // waiting.
    Wrapper().m_sleepMs = [&](uint32_t ms) { slept.push_back(ms); };
    ASSERT_TRUE(Open());
    // This count is taken after Open so that only exchanges made by WaitSynchronized would change
    // it.
    const size_t exchanges = tempra->Sent(20).size();
    // With the clock running at 1.5 times real time, the wrapper counts it as scaled.
    clock.SetScale(1.5);
    Wrapper().WaitSynchronized(40);
    EXPECT_TRUE(Wrapper().IsClockScaled());
    // The wait is one sleep of the asked 40 ms, and the unchanged count shows that nothing was
    // sent to the device.
    EXPECT_EQ(slept, std::vector<uint32_t>{40});
    EXPECT_EQ(tempra->Sent(20).size(), exchanges);
    // With the clock scaled the host time counts, even when it is the later one.
    auto input = Take(Wrapper().CreateRawInput(Event(2'000'000, 2'500'000, 1, 1)));
    // Here the host time, 2,500,000 µs, is used even though the device time of 2,000,000 µs is
    // smaller, giving 2,500 ms.
    EXPECT_EQ(input->GetTime(), 2'500u);

    // Unscaled but automatic sync off: still only a wait.
    clock.SetScale(1.00005);
    ASSERT_EQ(Wrapper().SetAutoSync(false), 0);
    Wrapper().WaitSynchronized(30);
    EXPECT_FALSE(Wrapper().IsClockScaled());
    // With automatic sync off, WaitSynchronized still only sleeps, now for 30 ms.
    EXPECT_EQ(slept, (std::vector<uint32_t>{40, 30}));
}

TEST_F(ClientDriver, ForwardsToTheDevice)
{
    // The registers are set before Open so the values are in place when the device is first read.
    tempra->registers[221] = 9;    // debounce of response 1
    // LED n is bit n-1, so 0x02 lights LED 2 and leaves LED 1 off.
    tempra->registers[198] = 0x02; // LED 2 on
    // Bit 0x04 of register 193 reads as start immediately, while start at onset reads 0.
    tempra->registers[193] = 0x04; // start immediately
    ASSERT_TRUE(Open());
    EXPECT_EQ(Wrapper().GetDebounce(1), 9);
    EXPECT_EQ(Wrapper().GetLEDState(2), 1);
    EXPECT_EQ(Wrapper().GetLEDState(1), 0);
    EXPECT_EQ(Wrapper().GetStartImmediately(), 1);
    EXPECT_EQ(Wrapper().GetStartAtOnset(), 0);

    ASSERT_EQ(Wrapper().SetLEDState(3, true), 0);
    // Turning on LED 3 sends its bit, 0x04, for register 198 alone, without the bit for LED 2 that
    // was already on.
    EXPECT_EQ(tempra->Triplets().back(), (std::array<uint8_t, 3>{0x81, 198, 0x04}));
    ASSERT_GE(Wrapper().StartStream(), 0);
    EXPECT_EQ(tempra->Triplets().back(), (std::array<uint8_t, 3>{0x81, 192, 0x80}));
    ASSERT_GE(Wrapper().StopStream(), 0);
    // Starting and stopping the stream send the same register and mask and differ only in the
    // first byte, 0x81 against 0x80.
    EXPECT_EQ(tempra->Triplets().back(), (std::array<uint8_t, 3>{0x80, 192, 0x80}));

    // The scripted device answers -42 for this operation, and the wrapper passes that code on
    // unchanged.
    EXPECT_EQ(Wrapper().UnsupportedOperation1(), -42);
    // This operation answers -1 even with a device open.
    EXPECT_EQ(Wrapper().ReservedOperation5(), -1);
    int32_t loops = 0;
    EXPECT_EQ(Wrapper().GetLoopCount(loops), 0);
    // The call succeeds while giving a loop count of -1.
    EXPECT_EQ(loops, -1);
    const int32_t twice = 2;
    // Play passes the scripted device's -42 through as well.
    EXPECT_EQ(Wrapper().Play(1, &twice), -42);
    EXPECT_EQ(Wrapper().GetAnalogOutBufferSize(), 1024);
    EXPECT_EQ(Wrapper().GetStreamSampleRate(), 48000);

    // Button events come out oldest first, then none; status events likewise.
    Wrapper().Device()->QueueButtonEvent(Event(3'000'000, 3'000'100, 0x0200, 0x0200));
    {
        auto input = Take(Wrapper().GetNextRawInput());
        ASSERT_NE(input.Get(), nullptr);
        // Deltas of 0x0200 mean button 10, which is 'A'.
        EXPECT_EQ(input->GetData(), static_cast<uint32_t>('A'));
    }
    // Once the one queued event has been taken, the queue is empty and the next call answers null.
    EXPECT_EQ(Wrapper().GetNextRawInput(), nullptr);
    TEMPRA_EVENT status;
    status.type = TEMPRA_EVENT_STATUS;
    status.statusCode = TEMPRA_STATUS_ANALOG_GAP;
    Wrapper().Device()->QueueStatusEvent(status);
    TEMPRA_EVENT taken;
    // A status event goes to the event log queue rather than to the raw inputs: one call answers 1
    // with the event, and the next answers 0.
    EXPECT_EQ(Wrapper().GetNextEventLogMessage(taken), 1);
    EXPECT_EQ(taken.statusCode, TEMPRA_STATUS_ANALOG_GAP);
    EXPECT_EQ(Wrapper().GetNextEventLogMessage(taken), 0);
}

TEST_F(ClientDriver, ChannelSettingsDigitalInputsAndTheOutputFormat)
{
    ASSERT_TRUE(Open());
    std::string text;
    ASSERT_EQ(Wrapper().GetLogName(4, text), 0);
    // Channel 4's log name defaults to "analog4.xls" when nothing has set it.
    EXPECT_EQ(text, "analog4.xls");
    ASSERT_EQ(Wrapper().SetRowDefinition(4, "@Channel"), 0);
    ASSERT_EQ(Wrapper().GetRowDefinition(4, text), 0);
    EXPECT_EQ(text, "@Channel");
    // Setting a scaled max of -2 answers 100 rather than 0, and the scaled min then reads -2.
    EXPECT_EQ(Wrapper().SetScaledMax(4, -2), 100);
    double x = 0;
    ASSERT_EQ(Wrapper().GetScaledMin(4, x), 0);
    EXPECT_EQ(x, -2);
    // Channel 5 answers -43 where the channels before it answer normally.
    EXPECT_EQ(Wrapper().IsRunning(5), -43);

    // The digital input lines are read where the button lines are.
    Wrapper().SetCacheProperties(0);
    tempra->registers[6] = 0x81;
    tempra->registers[7] = 0x42;
    // Register 6 gives the high byte and register 7 the low byte, so 0x81 and 0x42 make 0x8142;
    // the byte read gives the low 0x42.
    EXPECT_EQ(Wrapper().ReadDigitalInInteger(), 0x8142);
    EXPECT_EQ(Wrapper().ReadDigitalInByte(), 0x42);
    // Bit 15 is the top bit of 0x8142 and is set; bit 14 is clear.
    EXPECT_EQ(Wrapper().ReadDigitalInBit(15), 1);
    EXPECT_EQ(Wrapper().ReadDigitalInBit(14), 0);
    // Bit 47 reads 1 as well.
    EXPECT_EQ(Wrapper().ReadDigitalInBit(47), 1);

    uint8_t format[18] = {};
    uint32_t required = 0;
    // A null buffer fails with this code but still reports the 18 bytes it needs.
    EXPECT_EQ(Wrapper().GetWaveFormat(nullptr, 18, required), static_cast<int32_t>(0x80070057u));
    EXPECT_EQ(required, 18u);
    // A buffer of 17 bytes, one short, fails with a different code.
    EXPECT_EQ(Wrapper().GetWaveFormat(format, 17, required), static_cast<int32_t>(0x80004003u));
    // With a buffer of the full size, the call answers 0 and fills all 18 bytes.
    ASSERT_EQ(Wrapper().GetWaveFormat(format, sizeof format, required), 0);
    const uint8_t expected[18] = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(format, format + 18), std::vector<uint8_t>(expected, expected + 18));
}

TEST(TempraResponseRaw, ButtonRequests)
{
    TEMPRA_EVENT e;
    // Button n is bit n-1, so 0x0010 is button 5 and 0x0018 is buttons 4 and 5.
    e.buttonStates = 0x0010; // button 5 down
    e.buttonDeltas = 0x0018; // buttons 4 and 5 changed
    CRef<CTempraResponseRaw> raw;
    raw.Attach(new CTempraResponseRaw(e));
    struct Case
    {
        int button, request;
        bool expected;
    } cases[] = {
        {5, TEMPRA_BUTTON_PRESSED, true},   {5, TEMPRA_BUTTON_PRESSING, true},
        {4, TEMPRA_BUTTON_RELEASING, true}, {4, TEMPRA_BUTTON_RELEASED, true},
        {6, TEMPRA_BUTTON_RELEASED, true},  {6, TEMPRA_BUTTON_CHANGING, false},
        {4, TEMPRA_BUTTON_CHANGING, true},  {5, 7, false},
        {17, TEMPRA_BUTTON_PRESSED, false}, {0, TEMPRA_BUTTON_PRESSED, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw->IsButton(c.button, c.request), c.expected) << c.button << " " << c.request;
}
