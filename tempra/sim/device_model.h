// The simulated Tempra device: the firmware's side of the USB protocol at
// the level of transfers. Messages of sim_wire.h go in, completions come
// out when the device would send them; time comes from an injectable host
// clock, so unit tests drive it in virtual time and the simulator process
// in real time.
#pragma once

#include "tempra/sim/sim_wire.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tessaly::tempra::sim
{

// Host microseconds (monotonic). The device clock runs from it.
using HostClock = std::function<uint64_t()>;

struct AnalogGenerator
{
    std::string shape = "sine"; // sine, square, ramp, constant, noise
    double frequency = 1.0;     // Hz
    double amplitude = 0.4;     // fraction of full scale
    double offset = 0.5;        // fraction of full scale
};

struct ButtonStep
{
    uint64_t atUs = 0; // after the session was authorized
    int button = 1;    // 1-16
    bool down = true;
};

struct DeviceConfig
{
    std::string serial = "TS000001";
    std::string product = "Tempra";
    std::string friendlyName = "Tempra";
    std::string manufacturer = "Tessaly";
    uint16_t productId = kProductId;
    uint16_t apiVersion = 1;
    uint16_t firmwareVersion = 0x0203;
    // The block the host must write to open a session (zero-padded to 320).
    std::string authText = "Tessaly Tempra host authorization v1";
    bool requireAuthorization = true;
    // Device clock: value after a reset relative to the host, and its rate
    // error. Answers and events leave after latency + uniform(0, jitter).
    int64_t clockOffsetUs = 0;
    double driftPpm = 0.0;
    uint32_t latencyUs = 0;
    uint32_t jitterUs = 0;
    uint32_t seed = 1;
    // Device time between receiving a sync command and answering it.
    uint32_t syncTurnaroundUs = 20;
    // How often the device reports its event count (host microseconds).
    uint32_t countIntervalUs = 1000000;
    std::array<AnalogGenerator, 4> analog{};
    // Audio in: a tone, present from voiceOnsetMs after the trigger bits are
    // set for voiceMs (0 = for ever).
    double toneHz = 440.0;
    double toneAmplitude = 0.5;
    uint32_t voiceOnsetMs = 0;
    uint32_t voiceMs = 0;
    // Bytes of audio-out data the device buffers ahead of playback at
    // power-on (its buffer-size register, 8 bytes a step, then rules).
    uint32_t audioOutBufferBytes = 1920;
    // The audio output's rate error against the host, in parts per million:
    // its converter runs from a clock of its own, and a slow one plays
    // behind what the host's clock says it should have played.
    double audioOutRatePpm = 0.0;
    std::vector<ButtonStep> buttons;
    // Run-time commands (as for Control) at times after the session opened.
    std::vector<std::pair<uint64_t, std::string>> script;
    std::array<float, 15> ledCalibration{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// Applies "key=value" (one setting of a control file or a command-line
// option); false with a reason when the key or the value is bad.
bool ApplyConfigSetting(DeviceConfig& config, const std::string& key, const std::string& value,
                        std::string& error);

// Not thread-safe: one caller at a time (the server's loop, or the
// in-process transport under its own lock).
class DeviceModel
{
public:
    DeviceModel(DeviceConfig config, HostClock clock);

    const DeviceConfig& Config() const { return m_config; }

    // A host connection begins (the Hello to send) or ends (every outstanding
    // transfer is dropped, the session closes).
    WireMessage Connect();
    void Disconnect();
    bool Connected() const { return m_connected; }

    // One message from the host; false when it is malformed for its kind
    // (the connection should then be dropped).
    bool Receive(const WireMessage& message);

    // Runs the device up to the host clock's now and returns the messages
    // that are due, in order.
    std::vector<WireMessage> Poll();
    // Host time at which Poll may have something new; UINT64_MAX when idle.
    uint64_t NextWakeUs() const;

    // Run-time control: "press 3", "release 3", "click 3 50", "status 9",
    // "overflow", "count 7", "wrong-count", "fail 0x82 4", "chunk 0x88 3,2,3",
    // "drop-answers 1", "analog-gap 2", "remove", "attach", "set key=value",
    // "dump". Answers "ok", "error <why>" or the dump's JSON text.
    std::string Control(const std::string& line);
    // The device-side state as JSON text.
    std::string Dump() const;

    // Removal fault: set once "remove" was given; the server ends the
    // connection after sending the pending Notice and refuses new ones.
    bool Removed() const { return m_removed; }

    // Where the played audio-out bytes go (stereo, 16 bit, 48 kHz).
    void SetAudioOutSink(std::function<void(const uint8_t*, size_t)> sink) { m_audioSink = std::move(sink); }
    // Where the recorded audio-in samples go as the device makes them (mono,
    // 16 bit, at rate); start is set on the first bytes of each recording.
    using AudioInSink = std::function<void(const uint8_t*, size_t, uint32_t rate, bool start)>;
    void SetAudioInSink(AudioInSink sink) { m_audioInSink = std::move(sink); }

    // Device time now (40-bit microseconds), for tests that check stamps.
    uint64_t DeviceTimeNow() const;
    uint64_t DeviceTimeAt(uint64_t hostUs) const;

private:
    struct PendingIn
    {
        uint32_t id;
        uint32_t length;
    };
    struct PendingOut
    {
        uint32_t id;
        std::vector<uint8_t> data;
        size_t taken = 0;
    };
    struct Timed
    {
        uint64_t due;
        std::vector<uint8_t> bytes;
    };
    struct AnalogChannel
    {
        uint64_t parameter = 0; // period bits 0-19, filter 20-31, sub-sampling 32-39
        double nextSampleHostUs = 0;
        bool streaming = false;
        uint8_t sequence = 0;
        uint64_t samplesSent = 0;
        uint64_t conversions = 0; // samples taken, before sub-sampling
        double filtered = -1;     // the filter's state; -1 before the first sample
    };
    struct ButtonChange
    {
        uint64_t hostUs, deviceUs;
        int button;
        bool down;
    };
    struct Waveform
    {
        std::array<uint8_t, 2048> memory{}; // 1024 little-endian samples
        int loopPosition = -1;
        uint16_t directValue = 0;
        uint32_t directWrites = 0;
    };

    // Commands.
    void HandleCommand(const std::vector<uint8_t>& packet);
    void HandleControl(const WireMessage& message);
    void HandleRegisterBatch(const std::vector<uint8_t>& packet);
    void WriteRegister(uint8_t op, uint8_t reg, uint8_t value);
    void OnRegisterChanged(uint8_t reg, uint8_t before);
    uint8_t ReadRegister(uint8_t reg) const;
    void WriteParameter(uint8_t selector, uint64_t value);
    uint64_t ReadParameter(uint8_t selector) const;
    void HandleConnection(const std::vector<uint8_t>& packet);
    void HandleAudioCodec(const std::vector<uint8_t>& packet);
    void HandleWaveformWrite(const std::vector<uint8_t>& packet);
    void Answer(const std::vector<uint8_t>& packet, std::vector<uint8_t> data);

    // Time and scheduling.
    uint64_t Now() const { return m_clock(); }
    uint64_t Latency();
    void QueueEvent(uint64_t due, uint8_t type, uint64_t deviceTime, const uint8_t extra[4]);
    void ResetDeviceClock();
    void Reanchor();

    // Simulation steps run by Poll.
    void RunTimeline(uint64_t now);
    std::string Execute(const std::string& line, uint64_t now);
    void SetButton(int button, bool down, uint64_t at);
    void RunDebounce(uint64_t now);
    void RunPseudoButtons(uint64_t now);
    void ReportButton(int button, bool down, uint64_t at, uint64_t known);
    void RunEventCount(uint64_t now);
    void RunAnalog(uint64_t now);
    void UpdateAnalogStreaming(uint64_t now, uint8_t recordingBefore);
    uint16_t AnalogValue(int channel, uint64_t deviceUs) const;
    void RunAudioIn(uint64_t now);
    void GenerateAudioIn(uint64_t now);
    double AudioInSignal(uint64_t hostUs) const;
    void EndAudioRecording();
    void RunAudioOut(uint64_t now);
    // The pending writes into the buffer's free space.
    void TakeAudioOut();
    size_t AudioOutBufferBytes() const;
    bool AudioOutPlays() const;
    void CompleteTransfers(uint64_t now, std::vector<WireMessage>& out);
    bool TakeFault(uint8_t endpoint, WireStatus& status);
    uint32_t ChunkLimit(uint8_t endpoint, uint32_t length);
    void CompleteIn(uint8_t endpoint, std::vector<WireMessage>& out, std::vector<uint8_t> bytes,
                    WireStatus status = WireStatus::Ok);
    void Abort(uint8_t endpoint);
    void Advance(uint64_t now);

    DeviceConfig m_config;
    HostClock m_clock;
    std::mt19937_64 m_random;
    std::function<void(const uint8_t*, size_t)> m_audioSink;
    AudioInSink m_audioInSink;
    bool m_audioSinkNew = false;

    bool m_connected = false;
    bool m_removed = false;
    bool m_removalNoticeSent = false;
    std::vector<WireMessage> m_immediate; // completions ready at once

    // Session and authorization.
    bool m_authorized = false;
    std::array<uint8_t, 320> m_authReceived{};
    int m_authChunks = 0;
    size_t m_authReadBack = 0;
    uint32_t m_authFailures = 0;
    uint64_t m_sessionStartUs = 0;

    std::array<uint8_t, 256> m_registers{};
    std::map<uint8_t, uint64_t> m_parameters; // by selector, as last written
    std::map<uint8_t, uint32_t> m_commandCounts;
    uint16_t m_lastSequence = 0;
    uint32_t m_protocolErrors = 0;
    uint32_t m_unauthorizedCommands = 0;
    std::vector<uint8_t> m_command29;

    // Device clock: device = anchorDevice + (host - anchorHost) * rate.
    uint64_t m_anchorHost = 0;
    double m_anchorDevice = 0;
    double m_rateCorrectionPpm = 0; // from parameter 11
    uint64_t m_parameter11 = 0;
    int64_t m_lastStepUs = 0;
    uint32_t m_clockResets = 0;
    uint64_t m_lastAnswerDue = 0;
    uint64_t m_lastEventDue = 0;

    // Endpoints.
    std::map<uint8_t, std::deque<PendingIn>> m_inRequests;
    std::deque<Timed> m_answers; // 0x81
    std::deque<Timed> m_events;  // 0x82, 10-byte records
    std::deque<uint8_t> m_analogBytes;
    uint64_t m_lastAnalogFlush = 0;
    std::deque<uint8_t> m_audioInBytes;
    bool m_audioInEndPending = false;
    std::deque<PendingOut> m_audioOut;
    std::deque<uint8_t> m_audioOutBuffer; // accepted, not yet played
    uint64_t m_analogDropped = 0;

    // Buttons and event count.
    uint16_t m_buttonStates = 0; // as reported, after debouncing
    uint16_t m_rawButtons = 0;   // the contacts
    std::vector<ButtonStep> m_debouncing;
    uint32_t m_bounces = 0;
    size_t m_timelineNext = 0;
    size_t m_scriptNext = 0;
    uint32_t m_scriptErrors = 0;
    std::vector<ButtonStep> m_clicks; // releases scheduled by "click"
    uint32_t m_eventCount = 0;
    uint32_t m_reportedCount = 0;
    uint64_t m_lastCountReport = 0;
    bool m_wrongCount = false;
    uint32_t m_buttonRecords = 0;
    std::deque<ButtonChange> m_recentButtons; // the truth for timing checks

    // Analog in and out.
    std::array<AnalogChannel, 4> m_analog{};
    std::array<Waveform, 4> m_waveforms{};
    int m_photoGain = 5119; // full gain: channel 4 reads its generator unscaled

    // Audio.
    bool m_audioRecording = false;
    bool m_audioArmed = false;
    uint64_t m_audioArmedAtUs = 0;
    uint64_t m_audioStartUs = 0;
    uint64_t m_audioSamples = 0;
    uint64_t m_audioBelowSinceUs = 0;
    uint32_t m_audioRecordings = 0;
    uint64_t m_audioInBytesTotal = 0;
    uint32_t m_audioInRate = 48000;
    int m_preAmpGain = 2;
    std::map<uint8_t, uint8_t> m_codec; // command 25 sub-code 4 pairs
    uint64_t m_audioOutPlayed = 0;
    uint64_t m_audioOutPlayedAtReset = 0;
    uint64_t m_audioOutLastUs = 0;
    double m_audioOutCarry = 0;
    uint32_t m_audioOutUnderruns = 0;

    // Faults.
    std::map<uint8_t, std::pair<uint32_t, WireStatus>> m_failBursts;
    std::map<uint8_t, std::deque<uint32_t>> m_chunks;
    uint32_t m_dropAnswers = 0;
    uint32_t m_droppedAnswers = 0;
};

} // namespace tessaly::tempra::sim
