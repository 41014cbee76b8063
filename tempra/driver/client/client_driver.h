// The client driver: the one interface through which the Tempra device
// objects reach the driver, and its implementation that owns one device
// object and forwards to it.
#pragma once

#include "tempra/driver/tempra_analog_in.h"
#include "tempra/driver/tempra_event.h"
#include "tempra/driver/tempra_sync_statistics.h"
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wait.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Declares the driver interface through which the Tempra device objects are driven, and one
// implementation of it. CTempraClientDriverBase lists every device operation as a pure virtual,
// grouped by subsystem: analog in and out, audio in and out, the output stream, clock sync,
// digital lines, LEDs, sensors, events, responses and identity. The base holds only a last result
// code and a last message. CTempraClientDriverWrapper owns one CTempraUsbDevice through a
// unique_ptr and overrides each operation. It also keeps a per-wrapper clock pointer, a
// clock-scaling flag, a stored stream word and a replaceable host sleep. The wrapper's realtime
// clock comes from a static source that must be set before Open, because only wrappers opened
// afterwards pick it up.
class CClock;
class CRawInputData;
struct ResourceString;

// What Open takes: size must be 36; the serial number (zero-terminated when
// shorter, empty for the first available device).
struct TEMPRA_OPEN_PARAMS
{
    // Defaults to sizeof the struct, so a default-constructed parameter block already carries the
    // required size.
    uint32_t size = sizeof(TEMPRA_OPEN_PARAMS);
    // The brace initialiser zero-fills all sixteen code units, so copying in a serial shorter than
    // sixteen units leaves it terminated without an extra write. A serial of exactly sixteen units
    // has no terminator.
    char16_t serial[16] = {};
};
// The 36 comes from a 4-byte size plus sixteen 2-byte char16_t units (4 + 32). There is no padding
// because char16_t's 2-byte alignment fits after the uint32_t. Adding a field or changing a type
// stops the build here rather than silently changing the layout.
static_assert(sizeof(TEMPRA_OPEN_PARAMS) == 36);

// The error numbers Open leaves, and their texts for the module's table.
enum TempraClientError : int32_t
{
    // The enum's underlying type is int32_t, the same as the last-result field, so these numbers
    // can be stored and compared there without conversion.
    TEMPRA_CLIENT_OPEN_FAILED = 9001,
    TEMPRA_CLIENT_FIRMWARE_MISMATCH = 9005,
    TEMPRA_CLIENT_NOT_DETECTED = 9006,
};
// A std::span does not own its elements, so callers depend on the viewed ResourceString array
// staying alive for as long as they use the span.
std::span<const ResourceString> TempraClientDriverStrings();

// The API version the driver speaks, named when the firmware's differs.
constexpr int32_t kTempraApiVersion = 1;

// The realtime clock the wrapper reads; the run's by default.
using TempraClockSource = std::function<CClock*()>;

// Abstract so that callers can hold any implementation through a base pointer. Many getters return
// their value directly as int32_t, others return a status and write the value through a reference.
// Callers must know which form each operation uses.
class CTempraClientDriverBase
{
public:
    // Virtual so that deleting a wrapper through a base pointer runs the wrapper's destructor and
    // so releases the device object it owns.
    virtual ~CTempraClientDriverBase() = default;

    // A plain int32_t with no locking, so the base itself gives reads and writes from different
    // threads no ordering.
    int32_t GetLastResult() const { return m_lastResult; }
    void SetLastResult(int32_t result) { m_lastResult = result; }
    const std::string& GetLastMessage() const { return m_lastMessage; }
    // Taking the message by value and moving it in costs a single move when the caller passes a
    // temporary, and one copy otherwise.
    void SetLastMessage(std::string message) { m_lastMessage = std::move(message); }

    // Returns only bool, unlike most operations. The detailed error number and text are meant to
    // be read afterwards through GetLastResult and GetLastMessage.
    virtual bool Open(const TEMPRA_OPEN_PARAMS* parameters) = 0;
    virtual int32_t Close() = 0;
    // Holding a device object and having opened it are separate states: the wrapper receives its
    // device in the constructor, but opens it only in Open.
    virtual bool HasDevice() const = 0;
    virtual bool IsOpen() const = 0;

    // Analog-in logs and stream pump.
    virtual int32_t GetUnicodeLogs() = 0;
    virtual int32_t SetUnicodeLogs(bool on) = 0;
    virtual int32_t GetStreamPumpInterval() = 0;
    virtual int32_t SetStreamPumpInterval(uint8_t value) = 0;

    // Analog-in channels 1-5.
    virtual int32_t GetSampleRate(int channel, double& rate) = 0;
    virtual int32_t SetSampleRate(int channel, double rate) = 0;
    // Here the value and any failure share the int32_t return, so a caller must tell a valid
    // sub-sampling value apart from an error code by its range.
    virtual int32_t GetSubSampling(int channel) = 0;
    virtual int32_t SetSubSampling(int channel, uint8_t value) = 0;
    virtual int32_t GetFilter(int channel, double& x) = 0;
    virtual int32_t SetFilter(int channel, double x) = 0;
    virtual int32_t GetOnsetThreshold(int channel, double& x) = 0;
    virtual int32_t SetOnsetThreshold(int channel, double x) = 0;
    virtual int32_t GetOffsetThreshold(int channel, double& x) = 0;
    virtual int32_t SetOffsetThreshold(int channel, double x) = 0;
    // Both the centre and the width come back through references in one call, so a caller reads
    // the pair together rather than in two calls.
    virtual int32_t GetThresholdHysteresis(int channel, double& centre, double& width) = 0;
    virtual int32_t SetThresholdHysteresis(int channel, double centre, double width) = 0;
    virtual int32_t GetLogName(int channel, std::string& name) = 0;
    virtual int32_t SetLogName(int channel, const std::string& name) = 0;
    virtual int32_t GetScaledMax(int channel, double& x) = 0;
    virtual int32_t SetScaledMax(int channel, double x) = 0;
    virtual int32_t GetScaledMin(int channel, double& x) = 0;
    virtual int32_t SetScaledMin(int channel, double x) = 0;
    virtual int32_t GetColumnHeadings(int channel, std::string& text) = 0;
    virtual int32_t SetColumnHeadings(int channel, const std::string& text) = 0;
    virtual int32_t GetRowDefinition(int channel, std::string& text) = 0;
    virtual int32_t SetRowDefinition(int channel, const std::string& text) = 0;
    virtual int32_t GetAggregateMember(int channel) = 0;
    virtual int32_t SetAggregateMember(int channel, bool on) = 0;
    virtual int32_t IsRecording(int channel) = 0;
    virtual int32_t IsRunning(int channel) = 0;
    virtual int32_t GetCurrentValue(int channel, double& x) = 0;
    // The output vector and the capacity are passed separately, so the vector's own size is not
    // the limit given to the implementation.
    virtual int32_t TakeSamples(std::vector<TempraSampleRef>& out, size_t capacity) = 0;
    // Each setting may be absent (null).
    virtual int32_t ConfigureAndRecord(int channel, const std::string* logName, const std::string* headings,
                                       const std::string* rowDefinition, const double* rate,
                                       const double* onset, const double* offset, const double* scaledMin,
                                       const double* scaledMax) = 0;
    virtual int32_t StartRecording(int channel) = 0;
    virtual int32_t StopRecording(int channel) = 0;
    virtual int32_t FlushChannelLog(int channel) = 0;

    // Analog out, channels 1-4.
    virtual int32_t GenerateWaveform(double* values, const std::string& shape, double offset,
                                     double amplitude, uint32_t count) = 0;
    virtual int32_t GetLoopPosition(int channel) = 0;
    virtual int32_t SetLoopPosition(int channel, uint32_t position) = 0;
    virtual int32_t WriteAnalogOutValue(int channel, double x) = 0;
    // loopCount null or -1 (endless).
    virtual int32_t Play(int channel, const int32_t* loopCount) = 0;
    virtual int32_t PlayAnalogOut(int channel, bool on) = 0;
    virtual int32_t StopAnalogOut(int channel, double x) = 0;
    // Unlike the per-channel loop position, the loop count has no channel argument and comes back
    // through the reference.
    virtual int32_t GetLoopCount(int32_t& count) = 0;
    virtual int32_t SetAnalogOutDuration(int32_t count) = 0;
    virtual int32_t IsAnalogOutPlaying(int channel) = 0;
    virtual int32_t GetAnalogOutPlaybackRate(int channel, double& rate) = 0;
    virtual int32_t SetAnalogOutPlaybackRate(int channel, double rate) = 0;
    virtual int32_t GetAnalogOutBufferSize() = 0;
    // Start and count select a range of values, and setLoop is a separate flag passed with the
    // same load.
    virtual int32_t LoadAnalogOutBuffer(int channel, const double* values, uint32_t start, uint32_t count,
                                        bool setLoop) = 0;

    // Audio in.
    virtual int32_t GetAudioInDuration() = 0;
    // The duration is a uint16_t, so the largest value a caller can pass is 65535.
    virtual int32_t SetAudioInDuration(uint16_t value) = 0;
    virtual int32_t GetAudioInDigitalGain(int32_t& gain) = 0;
    virtual int32_t SetAudioInDigitalGain(int32_t gain) = 0;
    virtual int32_t GetAudioInFilename(std::string& name) = 0;
    virtual int32_t SetAudioInFilename(const std::string& name) = 0;
    virtual int32_t GetAudioInOffsetThreshold(double& x) = 0;
    virtual int32_t SetAudioInOffsetThreshold(double x) = 0;
    virtual int32_t GetAudioInOnsetThreshold(double& x) = 0;
    virtual int32_t SetAudioInOnsetThreshold(double x) = 0;
    virtual int32_t GetAudioInPostOffsetInterval() = 0;
    virtual int32_t SetAudioInPostOffsetInterval(uint32_t ms) = 0;
    virtual int32_t GetAudioInPreAmpGain() = 0;
    // The pre-amp gain travels as a uint8_t, limiting it to 0-255 at the interface, while the
    // digital gain uses a full int32_t.
    virtual int32_t SetAudioInPreAmpGain(uint8_t gain) = 0;
    virtual int32_t GetAudioInPreOnsetInterval() = 0;
    virtual int32_t SetAudioInPreOnsetInterval(uint32_t ms) = 0;
    virtual int32_t GetAudioInStartMode() = 0;
    virtual int32_t SetAudioInStartMode(uint8_t mode) = 0;
    virtual int32_t GetAudioInStopMode() = 0;
    virtual int32_t SetAudioInStopMode(uint8_t mode) = 0;
    virtual int32_t SetAudioInFormat(uint32_t format) = 0;
    virtual int32_t GetAudioInFormat() = 0;
    // Each setting may be absent (null).
    virtual int32_t ConfigureAndRecordAudioIn(const uint16_t* duration, const uint8_t* startMode,
                                              const uint8_t* stopMode, const std::string* filename,
                                              const double* onset, const double* offset,
                                              const uint32_t* preOnset, const uint32_t* postOffset) = 0;
    virtual int32_t RecordAudioIn() = 0;
    virtual int32_t IsAudioInRecording() = 0;
    virtual int32_t IsAudioInRecordingPending() = 0;
    virtual int32_t IsAudioInHighGain() = 0;
    virtual int32_t StopAudioIn() = 0;
    virtual int32_t GetRegister194Bit0() = 0;
    virtual int32_t SetRegister194Bit0(bool on) = 0;
    virtual int32_t GetStartAtOnset() = 0;
    virtual int32_t SetStartAtOnset(bool on) = 0;
    virtual int32_t GetStartImmediately() = 0;
    virtual int32_t SetStartImmediately(bool on) = 0;
    virtual int32_t ReservedOperation1() = 0;
    virtual int32_t ReservedOperation2() = 0;
    virtual int32_t GetPreOnsetInterval() = 0;
    virtual int32_t ReservedOperation3() = 0;
    virtual int32_t GetPostOffsetInterval() = 0;
    virtual int32_t ReservedOperation4() = 0;
    virtual int32_t ClearRegister19() = 0;
    virtual int32_t GetRegister19() = 0;
    virtual int32_t UnsupportedOperation1() = 0;
    virtual int32_t UnsupportedOperation2() = 0;

    // Audio-in path, audio out and the output stream.
    virtual int32_t SetAudioInFilePath(const std::string& path) = 0;
    virtual int32_t GetAudioInFilePath(std::string& path) = 0;
    virtual int32_t GetAudioOutBufferSize(double& x) = 0;
    virtual int32_t SetAudioOutBufferSize(double x) = 0;
    virtual int32_t GetAudioOutDigitalGain(int32_t& gain) = 0;
    virtual int32_t SetAudioOutDigitalGain(int32_t gain) = 0;
    virtual int32_t SetOnsetThresholdLeft(double x) = 0;
    virtual int32_t GetOnsetThresholdLeft(double& x) = 0;
    virtual int32_t SetOnsetThresholdRight(double x) = 0;
    virtual int32_t GetOnsetThresholdRight(double& x) = 0;
    virtual int32_t SetOffsetThresholdLeft(double x) = 0;
    virtual int32_t GetOffsetThresholdLeft(double& x) = 0;
    virtual int32_t SetOffsetThresholdRight(double x) = 0;
    virtual int32_t GetOffsetThresholdRight(double& x) = 0;
    virtual int32_t SetPostOffsetIntervalLeft(double x) = 0;
    virtual int32_t GetPostOffsetIntervalLeft(double& x) = 0;
    virtual int32_t SetPostOffsetIntervalRight(double x) = 0;
    virtual int32_t GetPostOffsetIntervalRight(double& x) = 0;
    virtual int32_t IsStreamEnabled() = 0;
    virtual int32_t SetStreamEnabled(bool on) = 0;
    virtual int32_t GetStreamBufferSize(double& x) = 0;
    virtual int32_t SetStreamBufferSize(double x) = 0;
    virtual int32_t ReservedOperation5() = 0;
    virtual int32_t AbortStreamTransfer() = 0;
    virtual int32_t GetStreamPosition(uint64_t& position) = 0;
    virtual int32_t ResetStreamPosition() = 0;
    // Data and size describe one write; its completion event is reached through
    // GetStreamTransferEvent while the write is pending.
    virtual int32_t PostStreamTransfer(const uint8_t* data, uint32_t size) = 0;
    virtual int32_t FinishStreamTransfer() = 0;
    // The completion event of the pending stream write; null without one.
    virtual TempraEvent* GetStreamTransferEvent() = 0;
    virtual int32_t LoadAudioOutBuffer(const std::string& path) = 0;
    virtual int32_t IsAudioOutBufferDone() = 0;
    virtual int32_t StopAudioOutBuffer() = 0;

    // Clock synchronisation and its logs.
    virtual void WaitSynchronized(uint32_t milliseconds) = 0;
    virtual int32_t UnSync() = 0;
    virtual int32_t AddDriftSample() = 0;
    virtual int32_t LogDriftSamples(const std::string& name) = 0;
    virtual int32_t LogDriftSamplesDefault() = 0;
    // Returns a raw pointer; the interface does not transfer ownership of the statistics to the
    // caller.
    virtual CTempraSyncStatistics* GetSyncStatistics() = 0;

    // Digital lines.
    virtual int32_t WriteDigitalOutInteger(uint16_t value) = 0;
    virtual int32_t WriteDigitalOutByte(uint8_t value) = 0;
    virtual int32_t ToggleDigitalOutBit(uint32_t line) = 0;
    virtual int32_t SetDigitalOutBit(uint32_t line) = 0;
    virtual int32_t ResetDigitalOutBit(uint32_t line) = 0;
    virtual int32_t ReadDigitalOut() = 0;
    virtual int32_t ReadDigitalInByte() = 0;
    virtual int32_t ReadDigitalInInteger() = 0;
    virtual int32_t ReadDigitalInBit(uint32_t bit) = 0;

    // LEDs 1-5; colours 0x00RRGGBB.
    virtual int32_t GetLEDState(uint32_t led) = 0;
    // An array parameter decays to a pointer, so the 5 is not enforced by the compiler; callers
    // must pass at least five states, one per LED.
    virtual int32_t SetLEDStates(const uint8_t states[5]) = 0;
    virtual int32_t SetLEDState(uint32_t led, bool on) = 0;
    virtual int32_t GetLEDColor(uint32_t led) = 0;
    // The same decay applies: at least five colours are read. With the 0x00RRGGBB layout,
    // 0x0000FF00 is full green and 0x00FF0000 full red.
    virtual int32_t SetLEDColors(const int32_t colors[5]) = 0;
    virtual int32_t SetLEDColor(uint32_t led, int32_t color) = 0;
    virtual int32_t GetLEDColor4b(uint32_t led) = 0;
    virtual int32_t SetLEDColors4b(const int32_t colors[5]) = 0;
    virtual int32_t SetLEDColor4b(uint32_t led, int32_t color) = 0;
    virtual int32_t GetLEDColor5(uint32_t led) = 0;
    virtual int32_t SetLEDColors5(const int32_t colors[5]) = 0;
    virtual int32_t SetLEDColor5(uint32_t led, int32_t color) = 0;
    virtual int32_t GetLEDColor8(uint32_t led) = 0;
    virtual int32_t SetLEDColors8(const int32_t colors[5]) = 0;
    virtual int32_t SetLEDColor8(uint32_t led, int32_t color) = 0;

    // Sensors, automatic sync, pulse generator.
    virtual int32_t PhotoSensorAutoGain() = 0;
    virtual int32_t GetPhotoSensorGain(double& x) = 0;
    virtual int32_t SetPhotoSensorGain(double x) = 0;
    virtual int32_t SetAutoSync(bool on) = 0;
    virtual int32_t GetAutoSync() = 0;
    virtual int32_t PlayPulseGenerator() = 0;
    // Both settings are optional pointers, so the pulse generator can be started while changing
    // the rate, the idle level, both or neither.
    virtual int32_t PlayPulseGeneratorWith(const double* rate, const bool* idleHigh) = 0;
    virtual int32_t StopPulseGenerator() = 0;
    virtual int32_t IsPulseGeneratorPlaying() = 0;
    virtual int32_t GetPulseGeneratorRate(double& rate) = 0;
    virtual int32_t SetPulseGeneratorRate(double rate) = 0;
    virtual int32_t GetPulseGeneratorIdleValue() = 0;
    virtual int32_t SetPulseGeneratorIdleValue(bool high) = 0;

    // Events. Raw inputs come with the caller's reference (null for none).
    virtual CRawInputData* CreateRawInput(const TEMPRA_EVENT& event) = 0;
    virtual CRawInputData* GetNextRawInput() = 0;
    virtual CRawInputData* GetLatestRawInput() = 0;
    // Fills the caller's event by reference and returns a status, rather than handing out an
    // object as the raw-input calls do.
    virtual int32_t GetNextEventLogMessage(TEMPRA_EVENT& event) = 0;

    // Responses 1-16.
    virtual int32_t GetDebounce(uint32_t response) = 0;
    virtual int32_t SetDebounce(uint32_t response, uint8_t value) = 0;
    virtual int32_t GetPseudoButtonEnabled(uint32_t button) = 0;
    virtual int32_t SetPseudoButtonEnabled(uint32_t button, bool on) = 0;

    // Connection and identity.
    virtual int32_t GetUsbHostControllerVersion(uint32_t& version) = 0;
    virtual int32_t GetUsbConnectionRoute(std::string& route) = 0;
    virtual int32_t GetLedCalibrationValue(uint32_t index, double& value) = 0;
    virtual int32_t GetSerialNumber(std::string& text) = 0;
    virtual int32_t PlayStartupSequence(uint8_t argument) = 0;
    virtual int32_t GetCacheProperties(uint8_t& value) = 0;
    virtual int32_t SetCacheProperties(uint8_t value) = 0;

    // The audio-out stream as the sound mixer sees it.
    virtual int32_t StartStream() = 0;
    virtual int32_t StopStream() = 0;
    virtual int32_t SetStreamWord(uint32_t value) = 0;
    virtual int32_t GetStreamSampleRate() = 0;
    // The buffer and size give the caller's storage, and required is written back by reference, so
    // the needed size is reported separately from what fitted.
    virtual int32_t GetWaveFormat(uint8_t* buffer, uint32_t size, uint32_t& required) = 0;

private:
    // Starts at 0 and changes only through SetLastResult.
    int32_t m_lastResult = 0;
    // Starts empty and is replaced whole by each SetLastMessage.
    std::string m_lastMessage;
};

// Forwards every operation to its device object; without one every
// operation answers -1 (false, 0 or null where it returns something else).
class CTempraClientDriverWrapper final : public CTempraClientDriverBase
{
public:
    // Declared out of line, as are the destructor and the device-taking constructor, so their
    // bodies live with the implementation.
    CTempraClientDriverWrapper();
    // Takes this device object; null makes a wrapper without one.
    explicit CTempraClientDriverWrapper(std::unique_ptr<CTempraUsbDevice> device);
    ~CTempraClientDriverWrapper() override;
    // Deleting the copy operations also suppresses the implicit move operations, so a wrapper can
    // be neither copied nor moved. This keeps exactly one owner per device object and a stable
    // address for the pointers it hands out.
    CTempraClientDriverWrapper(const CTempraClientDriverWrapper&) = delete;
    CTempraClientDriverWrapper& operator=(const CTempraClientDriverWrapper&) = delete;

    // Where every wrapper opened afterwards takes its realtime clock (the
    // module binds the run's clock when it loads; tests a fake one).
    static void SetClockSource(TempraClockSource source);
    // The module-wide last response time (ms), which response times never
    // fall below.
    static uint32_t LastResponseTime();

    // Returns a non-owning pointer that stays valid only while this wrapper keeps the device; it
    // is null for a wrapper built without one.
    CTempraUsbDevice* Device() const { return m_device.get(); }
    // Reports m_clockScaled, which starts false.
    bool IsClockScaled() const { return m_clockScaled; }
    // The host-side wait of WaitSynchronized when it does not sync; tests replace it.
    std::function<void(uint32_t)> m_sleepMs;

    // The wrapper's Open is where the clock from the static clock source is taken, so
    // SetClockSource must run before Open for a wrapper to see a new source.
    bool Open(const TEMPRA_OPEN_PARAMS* parameters) override;
    int32_t Close() override;
    bool HasDevice() const override;
    bool IsOpen() const override;

    // Analog-in logs and stream pump.
    int32_t GetUnicodeLogs() override;
    int32_t SetUnicodeLogs(bool on) override;
    int32_t GetStreamPumpInterval() override;
    int32_t SetStreamPumpInterval(uint8_t value) override;

    // Analog-in channels 1-5.
    int32_t GetSampleRate(int channel, double& rate) override;
    int32_t SetSampleRate(int channel, double rate) override;
    int32_t GetSubSampling(int channel) override;
    int32_t SetSubSampling(int channel, uint8_t value) override;
    int32_t GetFilter(int channel, double& x) override;
    int32_t SetFilter(int channel, double x) override;
    int32_t GetOnsetThreshold(int channel, double& x) override;
    int32_t SetOnsetThreshold(int channel, double x) override;
    int32_t GetOffsetThreshold(int channel, double& x) override;
    int32_t SetOffsetThreshold(int channel, double x) override;
    int32_t GetThresholdHysteresis(int channel, double& centre, double& width) override;
    int32_t SetThresholdHysteresis(int channel, double centre, double width) override;
    int32_t GetLogName(int channel, std::string& name) override;
    int32_t SetLogName(int channel, const std::string& name) override;
    int32_t GetScaledMax(int channel, double& x) override;
    int32_t SetScaledMax(int channel, double x) override;
    int32_t GetScaledMin(int channel, double& x) override;
    int32_t SetScaledMin(int channel, double x) override;
    int32_t GetColumnHeadings(int channel, std::string& text) override;
    int32_t SetColumnHeadings(int channel, const std::string& text) override;
    int32_t GetRowDefinition(int channel, std::string& text) override;
    int32_t SetRowDefinition(int channel, const std::string& text) override;
    int32_t GetAggregateMember(int channel) override;
    int32_t SetAggregateMember(int channel, bool on) override;
    int32_t IsRecording(int channel) override;
    int32_t IsRunning(int channel) override;
    int32_t GetCurrentValue(int channel, double& x) override;
    int32_t TakeSamples(std::vector<TempraSampleRef>& out, size_t capacity) override;
    // Each setting may be absent (null).
    int32_t ConfigureAndRecord(int channel, const std::string* logName, const std::string* headings,
                               const std::string* rowDefinition, const double* rate, const double* onset,
                               const double* offset, const double* scaledMin,
                               const double* scaledMax) override;
    int32_t StartRecording(int channel) override;
    int32_t StopRecording(int channel) override;
    int32_t FlushChannelLog(int channel) override;

    // Analog out, channels 1-4.
    int32_t GenerateWaveform(double* values, const std::string& shape, double offset, double amplitude,
                             uint32_t count) override;
    int32_t GetLoopPosition(int channel) override;
    int32_t SetLoopPosition(int channel, uint32_t position) override;
    int32_t WriteAnalogOutValue(int channel, double x) override;
    // loopCount null or -1 (endless).
    int32_t Play(int channel, const int32_t* loopCount) override;
    int32_t PlayAnalogOut(int channel, bool on) override;
    int32_t StopAnalogOut(int channel, double x) override;
    int32_t GetLoopCount(int32_t& count) override;
    int32_t SetAnalogOutDuration(int32_t count) override;
    int32_t IsAnalogOutPlaying(int channel) override;
    int32_t GetAnalogOutPlaybackRate(int channel, double& rate) override;
    int32_t SetAnalogOutPlaybackRate(int channel, double rate) override;
    int32_t GetAnalogOutBufferSize() override;
    int32_t LoadAnalogOutBuffer(int channel, const double* values, uint32_t start, uint32_t count,
                                bool setLoop) override;

    // Audio in.
    int32_t GetAudioInDuration() override;
    int32_t SetAudioInDuration(uint16_t value) override;
    int32_t GetAudioInDigitalGain(int32_t& gain) override;
    int32_t SetAudioInDigitalGain(int32_t gain) override;
    int32_t GetAudioInFilename(std::string& name) override;
    int32_t SetAudioInFilename(const std::string& name) override;
    int32_t GetAudioInOffsetThreshold(double& x) override;
    int32_t SetAudioInOffsetThreshold(double x) override;
    int32_t GetAudioInOnsetThreshold(double& x) override;
    int32_t SetAudioInOnsetThreshold(double x) override;
    int32_t GetAudioInPostOffsetInterval() override;
    int32_t SetAudioInPostOffsetInterval(uint32_t ms) override;
    int32_t GetAudioInPreAmpGain() override;
    int32_t SetAudioInPreAmpGain(uint8_t gain) override;
    int32_t GetAudioInPreOnsetInterval() override;
    int32_t SetAudioInPreOnsetInterval(uint32_t ms) override;
    int32_t GetAudioInStartMode() override;
    int32_t SetAudioInStartMode(uint8_t mode) override;
    int32_t GetAudioInStopMode() override;
    int32_t SetAudioInStopMode(uint8_t mode) override;
    int32_t SetAudioInFormat(uint32_t format) override;
    int32_t GetAudioInFormat() override;
    // Each setting may be absent (null).
    int32_t ConfigureAndRecordAudioIn(const uint16_t* duration, const uint8_t* startMode,
                                      const uint8_t* stopMode, const std::string* filename,
                                      const double* onset, const double* offset, const uint32_t* preOnset,
                                      const uint32_t* postOffset) override;
    int32_t RecordAudioIn() override;
    int32_t IsAudioInRecording() override;
    int32_t IsAudioInRecordingPending() override;
    int32_t IsAudioInHighGain() override;
    int32_t StopAudioIn() override;
    int32_t GetRegister194Bit0() override;
    int32_t SetRegister194Bit0(bool on) override;
    int32_t GetStartAtOnset() override;
    int32_t SetStartAtOnset(bool on) override;
    int32_t GetStartImmediately() override;
    int32_t SetStartImmediately(bool on) override;
    int32_t ReservedOperation1() override;
    int32_t ReservedOperation2() override;
    int32_t GetPreOnsetInterval() override;
    int32_t ReservedOperation3() override;
    int32_t GetPostOffsetInterval() override;
    int32_t ReservedOperation4() override;
    int32_t ClearRegister19() override;
    int32_t GetRegister19() override;
    int32_t UnsupportedOperation1() override;
    int32_t UnsupportedOperation2() override;

    // Audio-in path, audio out and the output stream.
    int32_t SetAudioInFilePath(const std::string& path) override;
    int32_t GetAudioInFilePath(std::string& path) override;
    int32_t GetAudioOutBufferSize(double& x) override;
    int32_t SetAudioOutBufferSize(double x) override;
    int32_t GetAudioOutDigitalGain(int32_t& gain) override;
    int32_t SetAudioOutDigitalGain(int32_t gain) override;
    int32_t SetOnsetThresholdLeft(double x) override;
    int32_t GetOnsetThresholdLeft(double& x) override;
    int32_t SetOnsetThresholdRight(double x) override;
    int32_t GetOnsetThresholdRight(double& x) override;
    int32_t SetOffsetThresholdLeft(double x) override;
    int32_t GetOffsetThresholdLeft(double& x) override;
    int32_t SetOffsetThresholdRight(double x) override;
    int32_t GetOffsetThresholdRight(double& x) override;
    int32_t SetPostOffsetIntervalLeft(double x) override;
    int32_t GetPostOffsetIntervalLeft(double& x) override;
    int32_t SetPostOffsetIntervalRight(double x) override;
    int32_t GetPostOffsetIntervalRight(double& x) override;
    int32_t IsStreamEnabled() override;
    int32_t SetStreamEnabled(bool on) override;
    int32_t GetStreamBufferSize(double& x) override;
    int32_t SetStreamBufferSize(double x) override;
    int32_t ReservedOperation5() override;
    int32_t AbortStreamTransfer() override;
    int32_t GetStreamPosition(uint64_t& position) override;
    int32_t ResetStreamPosition() override;
    int32_t PostStreamTransfer(const uint8_t* data, uint32_t size) override;
    int32_t FinishStreamTransfer() override;
    // The completion event of the pending stream write; null without one.
    TempraEvent* GetStreamTransferEvent() override;
    int32_t LoadAudioOutBuffer(const std::string& path) override;
    int32_t IsAudioOutBufferDone() override;
    int32_t StopAudioOutBuffer() override;

    // Clock synchronisation and its logs.
    void WaitSynchronized(uint32_t milliseconds) override;
    int32_t UnSync() override;
    int32_t AddDriftSample() override;
    int32_t LogDriftSamples(const std::string& name) override;
    int32_t LogDriftSamplesDefault() override;
    CTempraSyncStatistics* GetSyncStatistics() override;

    // Digital lines.
    int32_t WriteDigitalOutInteger(uint16_t value) override;
    int32_t WriteDigitalOutByte(uint8_t value) override;
    int32_t ToggleDigitalOutBit(uint32_t line) override;
    int32_t SetDigitalOutBit(uint32_t line) override;
    int32_t ResetDigitalOutBit(uint32_t line) override;
    int32_t ReadDigitalOut() override;
    int32_t ReadDigitalInByte() override;
    int32_t ReadDigitalInInteger() override;
    int32_t ReadDigitalInBit(uint32_t bit) override;

    // LEDs 1-5; colours 0x00RRGGBB.
    int32_t GetLEDState(uint32_t led) override;
    int32_t SetLEDStates(const uint8_t states[5]) override;
    int32_t SetLEDState(uint32_t led, bool on) override;
    int32_t GetLEDColor(uint32_t led) override;
    int32_t SetLEDColors(const int32_t colors[5]) override;
    int32_t SetLEDColor(uint32_t led, int32_t color) override;
    int32_t GetLEDColor4b(uint32_t led) override;
    int32_t SetLEDColors4b(const int32_t colors[5]) override;
    int32_t SetLEDColor4b(uint32_t led, int32_t color) override;
    int32_t GetLEDColor5(uint32_t led) override;
    int32_t SetLEDColors5(const int32_t colors[5]) override;
    int32_t SetLEDColor5(uint32_t led, int32_t color) override;
    int32_t GetLEDColor8(uint32_t led) override;
    int32_t SetLEDColors8(const int32_t colors[5]) override;
    int32_t SetLEDColor8(uint32_t led, int32_t color) override;

    // Sensors, automatic sync, pulse generator.
    int32_t PhotoSensorAutoGain() override;
    int32_t GetPhotoSensorGain(double& x) override;
    int32_t SetPhotoSensorGain(double x) override;
    int32_t SetAutoSync(bool on) override;
    int32_t GetAutoSync() override;
    int32_t PlayPulseGenerator() override;
    int32_t PlayPulseGeneratorWith(const double* rate, const bool* idleHigh) override;
    int32_t StopPulseGenerator() override;
    int32_t IsPulseGeneratorPlaying() override;
    int32_t GetPulseGeneratorRate(double& rate) override;
    int32_t SetPulseGeneratorRate(double rate) override;
    int32_t GetPulseGeneratorIdleValue() override;
    int32_t SetPulseGeneratorIdleValue(bool high) override;

    // Events. Raw inputs come with the caller's reference (null for none).
    CRawInputData* CreateRawInput(const TEMPRA_EVENT& event) override;
    CRawInputData* GetNextRawInput() override;
    CRawInputData* GetLatestRawInput() override;
    int32_t GetNextEventLogMessage(TEMPRA_EVENT& event) override;

    // Responses 1-16.
    int32_t GetDebounce(uint32_t response) override;
    int32_t SetDebounce(uint32_t response, uint8_t value) override;
    int32_t GetPseudoButtonEnabled(uint32_t button) override;
    int32_t SetPseudoButtonEnabled(uint32_t button, bool on) override;

    // Connection and identity.
    int32_t GetUsbHostControllerVersion(uint32_t& version) override;
    int32_t GetUsbConnectionRoute(std::string& route) override;
    int32_t GetLedCalibrationValue(uint32_t index, double& value) override;
    int32_t GetSerialNumber(std::string& text) override;
    int32_t PlayStartupSequence(uint8_t argument) override;
    int32_t GetCacheProperties(uint8_t& value) override;
    int32_t SetCacheProperties(uint8_t value) override;

    // The audio-out stream as the sound mixer sees it.
    int32_t StartStream() override;
    int32_t StopStream() override;
    // The value is kept per wrapper in m_streamWord rather than in the static state shared by all
    // wrappers.
    int32_t SetStreamWord(uint32_t value) override;
    int32_t GetStreamSampleRate() override;
    // Same contract as the base: the caller's buffer and size plus a required size written back by
    // reference.
    int32_t GetWaveFormat(uint8_t* buffer, uint32_t size, uint32_t& required) override;

private:
    // The sole owner of the device object; every forwarded operation goes through it. It is
    // released when the wrapper is destroyed.
    std::unique_ptr<CTempraUsbDevice> m_device;
    // Not owned by the wrapper. It stays null until a clock is taken from the clock source, and
    // changing the source later does not affect wrappers already opened.
    CClock* m_clock = nullptr;
    // Starts false and is exposed read-only through IsClockScaled.
    bool m_clockScaled = false;
    // Starts at 0 and holds this wrapper's stream word separately from any other wrapper's.
    uint32_t m_streamWord = 0;
};
