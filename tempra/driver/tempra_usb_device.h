// The driver's object for one Tempra device: open sequence, command protocol,
// register mirror, event queues, reader threads, clock synchronisation and
// the feature commands built on them.
#pragma once

#include "tempra/driver/tempra_analog_in.h"
#include "tempra/driver/tempra_command.h"
#include "tempra/driver/tempra_event.h"
#include "tempra/driver/tempra_result.h"
#include "tempra/driver/tempra_sync_statistics.h"
#include "tempra/driver/tempra_transfer.h"
#include "tempra/driver/tempra_usb_route.h"
#include "tempra/driver/tempra_wait.h"
#include "tempra/driver/usb_transport.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The audio-in settings a configure-and-record call may give; each absent
// one is left as it is.
struct TempraAudioInConfiguration
{
    const uint16_t* duration = nullptr;
    const uint8_t* startMode = nullptr;
    const uint8_t* stopMode = nullptr;
    const std::string* filename = nullptr;
    const uint32_t* preOnsetInterval = nullptr;
    const uint32_t* postOffsetInterval = nullptr;
    const double* onsetThreshold = nullptr;
    const double* offsetThreshold = nullptr;
};

constexpr uint32_t kTempraWaveFormatSize = 18;

// Endpoints of the device.
enum TempraEndpoint : uint8_t
{
    TEMPRA_EP_COMMAND = 0x01,
    TEMPRA_EP_ANSWER = 0x81,
    TEMPRA_EP_EVENTS = 0x82,
    TEMPRA_EP_AUDIO_OUT = 0x04,
    TEMPRA_EP_ANALOG_IN = 0x88,
    TEMPRA_EP_AUDIO_IN = 0x86,
};

// The answer a device holder gives on its sharing channel (40 bytes).
struct TEMPRA_PIPE_ANSWER
{
    char16_t serial[16];
    uint16_t version1;
    uint16_t version2;
    uint32_t processId;
};
static_assert(sizeof(TEMPRA_PIPE_ANSWER) == 40);

// Host time in microseconds (the run's realtime clock) and the debug print.
using TempraTimeFunction = std::function<uint64_t()>;
using TempraDebugPrintFunction = std::function<void(const std::string&)>;

// The name of the sharing channel of a device path.
std::string TempraSharingChannelName(const std::string& devicePath);
// Whether a synchronisation whose rate estimate was poor still steps the
// device's clock: only an offset beyond 600 microseconds either way is worth it.
bool TempraOffsetNeedsStep(int64_t offsetUs);
// Whether the process at the other end of a local socket runs as this
// user or as root.
bool TempraPeerIsTrusted(int fd);
// Asks the holder of a device for its serial number; empty on any failure,
// and from a holder of another user.
std::string TempraQueryPipeSerial(const std::string& channelName, int timeoutMs = 1000);

class CTempraUsbDevice
{
public:
    explicit CTempraUsbDevice(std::shared_ptr<IUsbTransport> transport = DefaultTempraTransport());
    ~CTempraUsbDevice();
    CTempraUsbDevice(const CTempraUsbDevice&) = delete;
    CTempraUsbDevice& operator=(const CTempraUsbDevice&) = delete;

    // The module's time export and debug print, bound for every device that
    // opens afterwards (the module sets them when it loads).
    static void SetModuleBinding(TempraTimeFunction time, TempraDebugPrintFunction print);

    // Opens by serial number (empty: the first available device). 0 open;
    // 1 open but the firmware's API version differs; else a negative code.
    int32_t Open(const std::string& serial);
    int32_t OpenDevice(const std::string& serial);
    // 0, or -34 when a reader thread had to be waited for too long.
    int32_t Close();
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

    // Discovery.
    int32_t Enumerate(const std::string* serial, uint8_t& count, std::string& list);
    std::string GetSerialNumbers();
    std::string ReadSerialNumber();
    int32_t ReadStringDescriptor4(std::string& text);
    const std::string& DevicePath() const { return m_devicePath; }
    const std::string& SerialNumber() const { return m_serial; }
    // The generation (2 or 3) of the root hub the Tempra hangs under, 0 for
    // a root hub of another version, -4 when none is found; keeps the route
    // and the controller flavor of a found device.
    int32_t FindHostControllerVersion();
    // The same search in a USB device tree of the caller's.
    int32_t FindHostControllerVersion(const std::string& tree);
    const std::string& GetUsbRoute() const { return m_usbRoute; }
    uint32_t GetUsbControllerFlavor() const { return m_usbFlavor; }
    uint16_t Version1() const { return m_version1; }
    // Why the last open failed beyond its code; empty when nothing more is known.
    const std::string& OpenFailure() const { return m_openFailure; }
    uint16_t Version2() const { return m_version2; }

    IUsbConnection* Connection() const { return m_connection.get(); }
    int32_t GetHostTime(int64_t& microseconds);
    // The host clock as a function that holds nothing of this object, for
    // stamps taken on transport threads.
    TempraTimeFunction HostClock() const;
    void DebugPrint(const std::string& text);

    // Command protocol.
    // `posted`, when given, shares the write, so that the caller can tell
    // when it failed.
    int32_t WriteCommand(const TEMPRA_COMMAND& packet, std::shared_ptr<CTempraTransfer>* posted = nullptr);
    // The status of the latest command write that failed (Ok while none
    // has): a box whose writes fail takes no command, and answers none.
    UsbStatus LastWriteFailure() const { return m_lastWriteFailure.load(); }
    int32_t ReapWrites(int waitMs);
    int32_t SendCommand(TEMPRA_COMMAND& packet);
    int32_t Transact(TEMPRA_COMMAND& packet, uint8_t* answer, uint32_t length);
    // Transact, with an answer shorter than length failing with -5.
    int32_t TransactFull(TEMPRA_COMMAND& packet, uint8_t* answer, uint32_t length);
    int32_t FlushAnswers();
    void ApplyToMirror(const TEMPRA_COMMAND& packet);
    int32_t WriteRegister(uint8_t op, uint8_t reg, uint8_t value);
    int32_t WriteRegister16(uint8_t reg, uint16_t value);
    int32_t WriteRegister24(uint32_t value);
    int32_t WriteParameter(uint8_t number, uint32_t low, uint32_t high);
    int32_t ReadParameter(uint8_t selector, uint32_t& low, uint32_t& high);
    int32_t ReadRegisters(const uint8_t* regs, uint8_t* values, int count, bool force);
    void ReadMirror(const uint8_t* regs, uint8_t* values, int count) const;
    // One register's value (0-255) or a negative code.
    int32_t ReadRegister(uint8_t reg, bool force = false);
    // One bit of a register: set or cleared, and read (0 or 1, or a negative code).
    int32_t WriteRegisterBit(uint8_t reg, int bit, bool on);
    int32_t ReadRegisterBit(uint8_t reg, int bit);
    uint8_t Mirror(uint8_t reg) const { return m_mirror[reg].load(std::memory_order_relaxed); }
    bool CacheProperties() const { return m_cache.load(); }
    void SetCacheProperties(bool on) { m_cache.store(on); }
    int32_t ConnectionClose();
    int32_t ConnectionStatus(uint8_t* answer4);
    int32_t Authorize();
    int32_t ReadVersionWords(uint16_t& first, uint16_t& second);
    int32_t RefreshRegisterMirror();
    int32_t ClearRegister8();
    int32_t SendCommand29(uint8_t value);

    // Events.
    bool QueueButtonEvent(const TEMPRA_EVENT& event);
    void QueueStatusEvent(const TEMPRA_EVENT& event);
    bool PopButtonEvent(TEMPRA_EVENT& event);
    bool PopStatusEvent(TEMPRA_EVENT& event);
    void GetLastButtonEvent(TEMPRA_EVENT& event);
    int32_t GetButtonStates(bool force);
    int32_t IsButtonDown(int bit);
    // The digital input lines are the button lines: the low eight, and one
    // line by its bit (taken modulo 32; 16-31 read clear).
    int32_t GetButtonStatesLow();
    int32_t ReadDigitalInBit(uint32_t bit);
    // Handles the records of one event read, stamped with one host time.
    void HandleEventRecords(const uint8_t* data, uint32_t bytes, uint64_t hostTime);
    uint32_t EventCounter() const { return m_eventCounter.load(); }
    // Host time at which the latest button event entered the queue (0: none).
    uint64_t LastButtonQueuedAt() const { return m_lastButtonQueuedAt.load(std::memory_order_acquire); }

    // Clock synchronisation.
    int32_t ResetClockState();
    int32_t ExchangeTime(TEMPRA_TIME_STAMPS* stamps, const TEMPRA_SYNC_PARAMS* params);
    int32_t SyncSample(TEMPRA_TIME_STAMPS& best, const TEMPRA_SYNC_PARAMS* params);
    int32_t SyncOnce(const TEMPRA_SYNC_PARAMS* params);
    int32_t GetClockOffset(int64_t& offset, const TEMPRA_SYNC_PARAMS* params);
    int32_t SetClockOffset(bool clearStatistics, const TEMPRA_SYNC_PARAMS* params);
    int32_t SyncFrequency();
    int32_t SetRateCorrection(double drift);
    int32_t ResetRateCorrection();
    int32_t Synchronize(uint32_t milliseconds, const TEMPRA_SYNC_PARAMS* params);
    int32_t StartDriftLog(const std::string& name);
    std::string DescribeHost();
    CTempraSyncStatistics& SyncStatistics() { return m_sync; }
    double RateCorrection() const { return m_rateCorrection; }

    // Digital lines, pulse generator, sensors, debounce, pseudo buttons.
    int32_t WriteDigitalWord(uint16_t value);
    int32_t WriteDigitalByte(uint8_t value);
    int32_t ToggleDigitalBit(uint32_t line);
    int32_t SetDigitalBit(uint32_t line);
    int32_t ResetDigitalBit(uint32_t line);
    int32_t ReadDigitalOut();
    int32_t SetAutoSyncEnabled(bool on);
    int32_t GetAutoSyncEnabled();
    int32_t SetPulseActive(bool on);
    int32_t IsPulseActive();
    int32_t SetPulseIdle(bool high);
    int32_t GetPulseIdle();
    int32_t SetPulseRate(double rate);
    int32_t GetPulseRate(double& rate);
    int32_t ConfigurePulse(const double* rate, const bool* idleHigh);
    int32_t GetDebounce(uint32_t button);
    int32_t SetDebounce(uint32_t button, uint8_t value);
    int32_t GetPseudoButtonEnabled(uint32_t button);
    int32_t SetPseudoButtonEnabled(uint32_t button, bool on);
    int32_t SetGainLevel(uint32_t level, bool flag);
    int32_t GetGainLevel();
    int32_t SetPhotoSensorGain(double x);
    int32_t GetPhotoSensorGain(double& x);
    int32_t PhotoSensorAutoGain();
    // Host-side wait used by the auto gain between measurements; tests replace it.
    std::function<void(int)> m_sleepMs;

    // Analog in: channel settings and the stream.
    CTempraAnalogInChannelSettings* ChannelSettings(int channel);
    int32_t ReadChannelParameter(int channel, uint32_t& low, uint32_t& high);
    int32_t WriteChannelParameter(int channel, uint32_t low, uint32_t high);
    int32_t SetSamplePeriod(int channel, uint32_t period);
    int32_t SetSampleRate(int channel, double rate);
    int32_t GetSampleRate(int channel, double& rate);
    int32_t SetFilter(int channel, double x);
    int32_t GetFilter(int channel, double& x);
    int32_t SetSubSampling(int channel, uint8_t value);
    int32_t GetSubSampling(int channel);
    int32_t SetOnsetThreshold(int channel, double x);
    int32_t SetOffsetThreshold(int channel, double x);
    int32_t GetOnsetThreshold(int channel, double& x);
    int32_t GetOffsetThreshold(int channel, double& x);
    int32_t SetThresholdHysteresis(int channel, double centre, double width);
    int32_t GetThresholdHysteresis(int channel, double& centre, double& width);
    int32_t GetCurrentValue(int channel, double& x);
    int32_t StartRecording(int channel);
    int32_t StopRecording(int channel);
    // The settings records of channels 1-5: -33 outside 1-5, -2 while closed.
    int32_t GetChannelText(int channel, TempraChannelText which, std::string& text);
    int32_t SetChannelText(int channel, TempraChannelText which, const std::string& text);
    // ScaledMax (max) or ScaledMin; moving one past the other moves both (100).
    int32_t GetScaledLimit(int channel, bool max, double& x);
    int32_t SetScaledLimit(int channel, bool max, double x);
    int32_t GetAggregateMember(int channel);
    int32_t SetAggregateMember(int channel, bool on);
    int32_t IsChannelRecording(int channel);
    int32_t IsChannelRunning(int channel);
    int32_t ConfigureAndRecord(int channel, const TempraChannelConfiguration& configuration);
    int32_t TakeSamples(std::vector<TempraSampleRef>& out, size_t capacity);
    CTempraAnalogInDispatcher* Dispatcher() { return m_dispatcher.get(); }
    // The stream parser of the analog-in reader (exposed for tests).
    CTempraAnalogInParser& AnalogParser() { return m_analogParser; }
    bool GetUnicodeLogs() const { return m_unicodeLogs.load(); }
    void SetUnicodeLogs(bool on) { m_unicodeLogs.store(on); }
    int32_t GetStreamPumpInterval();
    int32_t SetStreamPumpInterval(uint8_t value);

    // Analog out.
    int32_t UploadWaveform(int channel, const uint16_t* samples, uint32_t count, uint32_t start,
                           bool setLoop);
    int32_t LoadWaveform(int channel, const double* values, uint32_t count, uint32_t start, bool setLoop);
    int32_t SetLoopPosition(int channel, uint32_t position);
    int32_t GetLoopPosition(int channel);
    int32_t WriteAnalogValue(int channel, double x);
    int32_t SetPlaybackRate(int channel, double rate);
    int32_t GetPlaybackRate(int channel, double& rate);
    int32_t SetPlaying(int channel, bool on);
    int32_t IsPlaying(int channel);
    int32_t StopAnalogOut(int channel, double x);

    // Audio in.
    int32_t SetAudioInFilename(const std::string& name);
    std::string GetAudioInFilename();
    int32_t SetAudioInStartMode(uint8_t mode);
    int32_t RequestAudioInStop();
    int32_t RequestAudioInRecording();
    int32_t SetAudioInStopMode(uint8_t mode);
    // Arms the device's recording by the start and stop modes.
    int32_t RecordAudioIn();
    int32_t StopAudioIn();
    // Waits, at most `ms`, until no take is being written or owed.
    void WaitForAudioInTake(int ms);
    // True while the audio-in thread writes a file.
    bool IsAudioInFileOpen() const { return m_audioRecording.load(); }
    int32_t GetAudioInStartMode() const { return m_audioStartMode.load(); }
    int32_t GetAudioInStopMode() const { return m_audioStopMode.load(); }
    // Recording as the script sees it (a take that was stopped before its
    // onset is over), and recording or waiting for its onset.
    int32_t IsAudioInRecordingNow();
    int32_t IsAudioInRecordingPending();
    int32_t ConfigureAndRecordAudioIn(const TempraAudioInConfiguration& configuration);

    // Audio settings held in device registers, gains, format, LEDs.
    int32_t SetAudioInDuration(uint16_t value);
    int32_t GetAudioInDuration();
    int32_t SetAudioInPostOffsetInterval(uint32_t ms);
    int32_t GetAudioInPostOffsetInterval();
    int32_t SetAudioInPreOnsetInterval(uint32_t ms);
    int32_t GetAudioInPreOnsetInterval();
    int32_t SetAudioInOffsetThreshold(double x);
    int32_t SetAudioInOnsetThreshold(double x);
    int32_t GetAudioInThreshold(bool onset, double& x);
    // Audio-out settings by side (right: false, left: true).
    int32_t SetAudioOutPostOffsetInterval(bool left, double x);
    int32_t GetAudioOutPostOffsetInterval(bool left, double& x);
    int32_t SetAudioOutOffsetThreshold(bool left, double x);
    int32_t SetAudioOutOnsetThreshold(bool left, double x);
    int32_t GetAudioOutThreshold(bool left, bool onset, double& x);
    int32_t SetAudioOutBufferSize(double x);
    int32_t GetAudioOutBufferSize(double& x);
    int32_t VoiceKeyReset();
    int32_t SetAudioInPreAmpGain(uint8_t gain);
    // 0 low, 1 high, 2 automatic; kept or asked of the device.
    int32_t GetAudioInPreAmpGain();
    int32_t IsAudioInHighGain();
    int32_t SetAudioInDigitalGain(int32_t gain);
    int32_t SetAudioOutDigitalGain(int32_t gain);
    int32_t GetAudioInDigitalGain() const { return m_audioInDigitalGain.load(); }
    int32_t GetAudioOutDigitalGain() const { return m_audioOutDigitalGain.load(); }
    int32_t SetAudioInFormat(uint32_t format);
    int32_t GetAudioInFormat() const { return m_audioRate.load() == 48000 ? 1 : 0; }
    int32_t GetStreamPosition(uint64_t& position);
    int32_t ResetStreamPosition();
    // The 18-byte format record of the output stream; HRESULT-style codes.
    int32_t GetWaveFormat(uint8_t* buffer, uint32_t size, uint32_t& required);
    // One write of the output stream at a time: posted (the data is copied),
    // aborted, and finished (0 all sent, 3 part, -5 none).
    int32_t PostStreamTransfer(const uint8_t* data, uint32_t size);
    int32_t AbortStreamTransfer();
    int32_t FinishStreamTransfer();
    TempraEvent* StreamTransferEvent();
    // LEDs 0-4.
    int32_t SetLEDState(uint32_t led, bool on);
    // Five lamps at once: 0 off, 1 on, anything else unchanged.
    int32_t SetLEDStates(const uint8_t states[5]);
    int32_t GetLEDState(uint32_t led);
    // Colours 0x00RRGGBB at a depth of 4, 5 or 8 bits; a negative colour
    // leaves its LED alone.
    int32_t SetLEDColors(const int32_t colors[5], int depth);
    int32_t SetLEDColor(uint32_t led, int32_t color, int depth);
    int32_t GetLEDColor(uint32_t led, int depth);
    int32_t GetLedCalibrationValue(uint32_t index, double& value) const;

    // Audio-out buffer.
    int32_t LoadAudioOutBuffer(const std::string& path);
    int32_t IsAudioOutBufferDone();
    int32_t StopAudioOutBuffer();

    // The bound of every wait inside a sync series (the device may never answer).
    int m_syncWaitMs = 10000;
    // Timeouts of the answer wait and the reader readiness (shortened by tests).
    int m_answerTimeoutMs = 10000;
    int m_readyTimeoutMs = 3000;
    // How a starting reader's readiness is awaited: its event with the time
    // limit. Tests put a fake clock here to reach the time-out without
    // waiting for it.
    std::function<bool(const TempraEvent& ready, int timeoutMs)> m_readyWait;
    // Set by a reader that could not start, with the reason for the open's
    // message.
    std::atomic<bool> m_readerFailed{false};
    std::string m_openFailure;
    // Back-off after a failed stream transfer, per counted failure.
    int m_backoffMs = 2;

private:
    friend class TempraReaderAccess;
    int32_t OpenSteps(const std::string& serial);
    int32_t StartThread(std::thread& thread, void (CTempraUsbDevice::*body)(), TempraEvent& ready,
                        const char* name);
    void EventReaderThread();
    void AnalogInThread();
    void AudioInThread();
    int32_t PostAnswerRead(std::unique_ptr<CTempraTransfer>& read, uint32_t length);
    int32_t WaitAnswer(std::unique_ptr<CTempraTransfer>& read, uint8_t* answer, uint32_t length);
    // Waits for the command's answer or the end of its write, whichever is
    // first, within the answer's time: 0 to take the answer, -5 (the
    // failure kept) when the write failed, -9 when neither came.
    int32_t WatchWrite(CTempraTransfer& read, const std::shared_ptr<CTempraTransfer>& write);
    int32_t ReadThreshold(int channel, int base, double& x);
    int32_t ReadRegister16(uint8_t reg);
    int32_t ReadScaled(uint8_t reg, double scale, double& x);
    bool ChannelIsRecording(int channel);
    int32_t ReadPreAmpByte(uint8_t& value);
    void ClearAudioInFlags();
    // Runs use on a channel's settings record under the dispatcher's lock,
    // after the channel checks (realOnly: channels 1-4).
    int32_t WithSettings(int channel, bool realOnly,
                         const std::function<int32_t(CTempraAnalogInChannelSettings&)>& use);
    int32_t SetChannelRunning(int channel, bool on);
    int32_t SetChannelsRunning(const uint8_t states[4]);
    void ReleaseDevice();
    static uint8_t ChannelParameterNumber(int channel, bool write);

    std::shared_ptr<IUsbTransport> m_transport;
    std::unique_ptr<IUsbConnection> m_connection;
    std::string m_devicePath;
    std::string m_serial;
    std::string m_usbRoute;
    uint32_t m_usbFlavor = 0;
    uint16_t m_version1 = 0, m_version2 = 0;
    std::atomic<bool> m_open{false};
    std::vector<std::unique_ptr<CTempraPipe>> m_pipes;
    CTempraPipe* Pipe(uint8_t endpoint) const;

    TempraTimeFunction m_time;
    TempraDebugPrintFunction m_print;
    // Read by the reader threads, cleared by Close while they may still run.
    std::atomic<bool> m_runtimeClock{false};
    uint64_t m_counterFrequency = 1, m_counterBase = 0;

    std::array<std::atomic<uint8_t>, 256> m_mirror;
    std::atomic<bool> m_cache{true};

    std::mutex m_buttonLock, m_statusLock;
    std::deque<TEMPRA_EVENT> m_buttons, m_statuses;
    TEMPRA_EVENT m_lastButton;
    std::atomic<uint32_t> m_eventCounter{0};
    std::atomic<uint64_t> m_lastButtonQueuedAt{0};
    std::atomic<bool> m_countArmed{false};

    std::mutex m_commandLock;
    std::mutex m_writeQueueLock;
    std::deque<std::shared_ptr<CTempraTransfer>> m_writes;
    std::atomic<UsbStatus> m_lastWriteFailure{UsbStatus::Ok};

    TempraEvent m_stop;
    TempraEvent m_eventReady, m_audioReady, m_analogReady, m_audioWake;
    std::thread m_eventThread, m_audioThread, m_analogThread;

    // Clock sync: the stamp array an exchange publishes for the event reader.
    CTempraSyncStatistics m_sync;
    double m_rateCorrection = 0;
    // The slots live in the device, so a reader that is late with a stamp
    // never writes into a finished caller's memory. The reader stores its
    // stamps, and the exchange withdraws the slots and copies them out, under
    // m_stampLock: an exchange that gave up waiting reads no stamp half
    // written, and a late stamp never lands in the next exchange's slots.
    std::mutex m_stampLock;
    TEMPRA_TIME_STAMPS m_stampArray[16];
    std::atomic<TEMPRA_TIME_STAMPS*> m_stampSlots{nullptr};
    std::atomic<int> m_answered{0};

    // Analog in.
    std::array<uint64_t, 11> m_channelRecords{};
    std::array<std::unique_ptr<CTempraAnalogInChannelSettings>, 5> m_channels;
    std::array<uint32_t, 4> m_channelParamLow{}, m_channelParamHigh{};
    std::array<bool, 4> m_channelParamKnown{};
    std::unique_ptr<CTempraAnalogInDispatcher> m_dispatcher;
    CTempraAnalogInParser m_analogParser;
    std::atomic<bool> m_unicodeLogs{false};

    // Analog out.
    std::array<uint16_t, 4> m_loopPosition{}, m_firstValue{};

    // Audio in, shared with its thread.
    std::mutex m_audioLock;
    std::string m_audioFile;
    // The file of the take armed last, bound when it was armed, so that a
    // take whose data comes late is written under its own name, not under
    // one set for the next take meanwhile; taken by the take's first chunk.
    std::optional<std::string> m_audioArmedFile;
    // A take started at once: the box ends it with a short chunk, which the
    // next Record and Close wait for, so that neither loses it.
    std::atomic<bool> m_audioTakeOwed{false};
    std::atomic<uint8_t> m_audioStartMode{0}, m_audioStopMode{0};
    std::atomic<bool> m_audioRecording{false}, m_audioPending{false}, m_audioStopRequested{false};
    std::atomic<uint32_t> m_audioRate{48000};
    std::unique_ptr<CTempraTransfer> m_audioOutBuffer;
    std::atomic<uint8_t> m_preAmpGain{2};
    std::atomic<int32_t> m_audioInDigitalGain{0}, m_audioOutDigitalGain{0};
    // The output stream's write, shared by the mixer's posts and finishes.
    std::mutex m_streamLock;
    std::unique_ptr<CTempraTransfer> m_streamTransfer;
    std::array<float, 15> m_ledCalibration{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};
