// The simulated Tempra device: command decoding, registers, parameters,
// clock, event records, analog and audio streams, and injected faults.
#include "tempra/sim/device_model.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tessaly::tempra::sim
{
namespace
{

// Bit 0x80 marks the device-to-host endpoints, on which Receive queues reads; 0x01 and 0x04 are
// the only host-to-device endpoints whose writes Receive accepts, and a write to any other
// endpoint stalls.
constexpr uint8_t kEpCommand = 0x01;
constexpr uint8_t kEpAnswer = 0x81;
constexpr uint8_t kEpEvents = 0x82;
constexpr uint8_t kEpAudioOut = 0x04;
constexpr uint8_t kEpAnalog = 0x88;
constexpr uint8_t kEpAudioIn = 0x86;
// Device timestamps count microseconds modulo 2^40, which is about 12.7 days. Event records and
// analog samples carry them as one high byte plus four low bytes.
constexpr uint64_t kWrap40 = uint64_t(1) << 40;
// Audio out: stereo, 16 bit, 48 kHz.
constexpr double kAudioOutBytesPerUs = 192000.0 / 1e6;
// The audio-out buffer size register counts 1/24 ms: 8 bytes of 48 kHz
// 16-bit stereo.
constexpr uint8_t kRegAudioOutBufferSize = 213;
// The register counts steps of this many bytes, so a register value of 30 gives a 240-byte buffer,
// which holds 1.25 ms at 192 bytes per millisecond.
constexpr uint32_t kAudioOutBufferStep = 8;
// Register 192 bit 7: the audio-out stream plays.
constexpr uint8_t kRegStreamControl = 192;
// Dump reports bits 0, 1 and 2 of the same register as pulse running, pulse idle-high and auto
// sync. Only this bit gates RunAudioOut and NextWakeUs.
constexpr uint8_t kStreamEnabledBit = 0x80;
// Analog bytes kept for a host that does not read (about 5 s at full rate).
constexpr size_t kAnalogBacklogLimit = 8u << 20;
constexpr double kPi = 3.14159265358979323846;

// Bytes sent for each command code; every other code sends 64.
int ExpectedLength(const std::vector<uint8_t>& p)
{
    // For codes 0 and 26 the length depends on the count in byte 3. With fewer than four bytes the
    // function returns 4, which cannot match the packet's size, so HandleCommand rejects it.
    // Worked examples: code 0 with count 2 needs 4 + 2×3 = 10 bytes (two op/register/value
    // triples); code 26 with count 3 needs 7 bytes (three register numbers). Because HandleCommand
    // also caps packets at 64 bytes, code 0 can carry at most 20 triples and code 26 at most 60
    // registers.
    switch (p[0])
    {
    case 0:
        return p.size() >= 4 ? 4 + 3 * p[3] : 4;
    case 6:
        return 5;
    case 22:
    case 24:
    case 29:
    case 30:
    case 31:
        return 4;
    case 25:
    case 32:
        return 6;
    case 26:
        return p.size() >= 4 ? 4 + p[3] : 4;
    case 27:
    case 35:
        return 36;
    case 28:
    case 34:
        return 3;
    default:
        return 64;
    }
}

// Base 0 accepts "0x82", "130" or octal "0202" alike. Trailing characters and values above 255 are
// refused. A leading minus wraps in strtoul to a huge value, which the range check also refuses.
bool ParseEndpoint(const std::string& text, uint8_t& ep)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end || v > 0xFF)
        return false;
    ep = uint8_t(v);
    return true;
}

// The whole text must be consumed and the result must be finite, so "12ms", "inf" and "nan" all
// fail. On failure, out may still have been overwritten.
bool ParseNumber(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && !*end && std::isfinite(out);
}

// Matching is exact and case-sensitive. Only these six statuses can be injected by "fail"; Ok and
// Cancelled are not in the table.
bool ParseStatus(const std::string& text, WireStatus& status)
{
    static const std::pair<const char*, WireStatus> names[] = {
        {"error", WireStatus::Error},       {"timeout", WireStatus::Timeout},
        {"stall", WireStatus::Stall},       {"nodevice", WireStatus::NoDevice},
        {"overflow", WireStatus::Overflow}, {"protocol", WireStatus::Protocol}};
    for (auto& [name, value] : names)
        if (text == name)
        {
            status = value;
            return true;
        }
    return false;
}

// Empty items are dropped, so runs of separators count as one and a text of separators alone gives
// an empty vector. Items keep their positions only when none is empty: "sine,,0.5" splits into two
// fields, so 0.5 becomes the frequency, not the amplitude.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// The value is floored, then reduced with %, which keeps the dividend's sign in C++. A negative
// result is lifted by 2^40, so -1.5 floors to -2 and wraps to 2^40 - 2.
uint64_t Wrap40(double deviceUs)
{
    int64_t v = int64_t(std::floor(deviceUs));
    int64_t m = v % int64_t(kWrap40);
    return uint64_t(m < 0 ? m + int64_t(kWrap40) : m);
}

// This builds a USB string descriptor: a length byte, type 3, then each ASCII byte widened to a
// little-endian UTF-16 unit. "AB" gives {6, 3, 'A', 0, 'B', 0}. The length is capped at 255 and
// the vector is cut to it, so text past 126 characters is truncated.
std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    std::vector<uint8_t> d{0, 3};
    for (unsigned char c : text)
    { // our strings are ASCII
        d.push_back(c);
        d.push_back(0);
    }
    d[0] = uint8_t(std::min<size_t>(d.size(), 255));
    d.resize(d[0]);
    return d;
}

} // namespace

// This applies one key=value pair to a DeviceConfig and fills error with a message on refusal. A
// refused value leaves that field untouched. The exception is "buttons", where the items parsed
// before a bad one stay added. Numeric values are range-checked, then truncated by their cast, so
// "latency_us=1.9" stores 1. The keys "at" and "buttons" append to their lists instead of
// replacing them.
bool ApplyConfigSetting(DeviceConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    double n = 0;
    // Both bounds are inclusive. On success the parsed value is left in n for the caller's cast.
    auto number = [&](double lo, double hi)
    {
        if (!ParseNumber(value, n) || n < lo || n > hi)
        {
            error = "bad value for " + key + ": " + value;
            return false;
        }
        return true;
    };
    if (key == "serial")
    {
        if (!IsValidSerial(value))
        {
            error = "serial must be 1-16 characters of A-Z a-z 0-9 - _";
            return false;
        }
        c.serial = value;
    }
    else if (key == "product")
    {
        c.product = value;
    }
    else if (key == "friendly_name")
    {
        c.friendlyName = value;
    }
    else if (key == "manufacturer")
    {
        c.manufacturer = value;
    }
    else if (key == "product_id")
    {
        if (!number(0, 0xFFFF))
            return false;
        c.productId = uint16_t(n);
    }
    else if (key == "api_version")
    {
        if (!number(0, 0xFFFF))
            return false;
        c.apiVersion = uint16_t(n);
    }
    else if (key == "firmware_version")
    {
        if (!number(0, 0xFFFF))
            return false;
        c.firmwareVersion = uint16_t(n);
    }
    else if (key == "auth_text")
    {
        if (value.size() > 320)
        {
            error = "auth_text longer than 320 bytes";
            return false;
        }
        c.authText = value;
    }
    else if (key == "require_auth")
    {
        // Any value other than exactly "0" or "false" turns the check on, including "no" and
        // "off".
        c.requireAuthorization = value != "0" && value != "false";
    }
    else if (key == "clock_offset_us")
    {
        if (!number(-1e12, 1e12))
            return false;
        // ±1e12 µs is about ±11.6 days, which lies inside the 40-bit wrap. The fractional part is
        // truncated toward zero.
        c.clockOffsetUs = int64_t(n);
    }
    else if (key == "drift_ppm")
    {
        if (!number(-10000, 10000))
            return false;
        // The drift enters the clock rate as 1 + ppm·1e-6, so 100 ppm makes the device gain 100 µs
        // per host second.
        c.driftPpm = n;
    }
    else if (key == "audio_out_rate_ppm")
    {
        // Down to a tenth of the rate: slow enough for any test of a box
        // behind the host, never stopped.
        if (!number(-900000, 10000))
            return false;
        // The lower bound gives a rate factor of 0.1, which plays 19.2 bytes per millisecond
        // instead of 192.
        c.audioOutRatePpm = n;
    }
    else if (key == "latency_us")
    {
        if (!number(0, 1e7))
            return false;
        c.latencyUs = uint32_t(n);
    }
    else if (key == "jitter_us")
    {
        if (!number(0, 1e7))
            return false;
        c.jitterUs = uint32_t(n);
    }
    else if (key == "seed")
    {
        if (!number(0, 4294967295.0))
            return false;
        // Only the constructor seeds m_random from this value.
        c.seed = uint32_t(n);
    }
    else if (key == "sync_turnaround_us")
    {
        if (!number(0, 1e6))
            return false;
        c.syncTurnaroundUs = uint32_t(n);
    }
    else if (key == "count_interval_us")
    {
        if (!number(1000, 1e9))
            return false;
        // The minimum is 1000 µs, so count records are checked at most once per host millisecond.
        c.countIntervalUs = uint32_t(n);
    }
    else if (key.size() == 7 && key.rfind("analog", 0) == 0 && key[6] >= '1' && key[6] <= '4')
    {
        // shape,frequency,amplitude,offset
        std::vector<std::string> f = Split(value, ',');
        // These shape names are the only ones AnalogValue distinguishes. "constant" falls through
        // to a factor of 0, so its value is just the offset.
        static const char* shapes[] = {"sine", "square", "ramp", "constant", "noise"};
        // Fields left out keep this generator's defaults, so "ramp,2" sets only the frequency. The
        // channel's previous generator is replaced as a whole either way.
        AnalogGenerator g;
        double v[3] = {g.frequency, g.amplitude, g.offset};
        // The value needs one to four fields, and the first must be a known shape. Each number
        // must then be finite and not negative, which rules out a negative offset.
        bool ok = !f.empty() && f.size() <= 4 &&
                  std::find(std::begin(shapes), std::end(shapes), f[0]) != std::end(shapes);
        for (size_t i = 1; ok && i < f.size(); ++i)
            ok = ParseNumber(f[i], v[i - 1]) && v[i - 1] >= 0;
        if (!ok)
        {
            error = "bad analog generator (shape,frequency,amplitude,offset): " + value;
            return false;
        }
        g.shape = f[0];
        g.frequency = v[0];
        g.amplitude = v[1];
        g.offset = v[2];
        // key[6] is '1' to '4' here, which gives index 0 to 3.
        c.analog[size_t(key[6] - '1')] = g;
    }
    else if (key == "tone_hz")
    {
        if (!number(0, 24000))
            return false;
        // 24000 Hz is half the 48 kHz input rate.
        c.toneHz = n;
    }
    else if (key == "tone_amplitude")
    {
        if (!number(0, 1))
            return false;
        c.toneAmplitude = n;
    }
    else if (key == "voice_onset_ms")
    {
        if (!number(0, 1e7))
            return false;
        c.voiceOnsetMs = uint32_t(n);
    }
    else if (key == "voice_ms")
    {
        if (!number(0, 1e7))
            return false;
        c.voiceMs = uint32_t(n);
    }
    else if (key == "audio_out_buffer")
    {
        // The power-on value of the buffer-size register, in bytes: 8 a
        // step, 2040 at most (a byte of register).
        if (!number(kAudioOutBufferStep, 255 * kAudioOutBufferStep))
            return false;
        // The register stores bytes / 8, so a value of 100 becomes register 12 and a 96-byte
        // buffer.
        c.audioOutBufferBytes = uint32_t(n);
    }
    else if (key == "at")
    {
        // TIME_MS:COMMAND, a run-time command given at that time after the
        // session opened.
        size_t colon = value.find(':');
        // The text after the colon must contain something other than spaces. The time is in
        // milliseconds, so "1500:press 3" is stored as (1500000, "press 3").
        double t = 0;
        if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), t) || t < 0 ||
            value.find_first_not_of(' ', colon + 1) == std::string::npos)
        {
            error = "bad scripted command (time_ms:command): " + value;
            return false;
        }
        c.script.emplace_back(uint64_t(t * 1000), value.substr(colon + 1));
        // RunTimeline walks this list with a single index, so it must stay sorted by time. The
        // stable sort keeps entries with equal times in the order they were given.
        std::stable_sort(c.script.begin(), c.script.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    else if (key == "buttons")
    {
        // time_ms:+N or time_ms:-N, comma separated; added to the timeline.
        for (const std::string& item : Split(value, ','))
        {
            size_t colon = item.find(':');
            double t = 0, b = 0;
            // "250:+3" parses as t = 250, sign '+' and button 3. A missing sign, a negative time
            // or a button outside 1-16 is refused. A fractional button number passes and is
            // truncated by int(b).
            if (colon == std::string::npos || colon + 2 > item.size() ||
                (item[colon + 1] != '+' && item[colon + 1] != '-') ||
                !ParseNumber(item.substr(0, colon), t) || t < 0 || !ParseNumber(item.substr(colon + 2), b) ||
                b < 1 || b > 16)
            {
                error = "bad button step (time_ms:+N or time_ms:-N): " + item;
                return false;
            }
            // The fields are filled in this order: time in µs, button, down.
            c.buttons.push_back({uint64_t(t * 1000), int(b), item[colon + 1] == '+'});
        }
        // RunTimeline walks this list with m_timelineNext and relies on the time order. Equal
        // times keep their given order.
        std::stable_sort(c.buttons.begin(), c.buttons.end(),
                         [](const ButtonStep& a, const ButtonStep& b) { return a.atUs < b.atUs; });
    }
    else
    {
        error = "unknown setting: " + key;
        return false;
    }
    return true;
}

// The clock is kept as a pair of anchors: device time = m_anchorDevice + (host −
// m_anchorHost)·rate. At construction the device time is the host time plus the configured offset.
// The audio-out buffer register starts from the configured size.
DeviceModel::DeviceModel(DeviceConfig config, HostClock clock)
    : m_config(std::move(config)), m_clock(std::move(clock)), m_random(m_config.seed)
{
    uint64_t now = Now();
    m_anchorHost = now;
    m_anchorDevice = double(now) + double(m_config.clockOffsetUs);
    m_audioOutLastUs = now;
    m_registers[kRegAudioOutBufferSize] = uint8_t(m_config.audioOutBufferBytes / kAudioOutBufferStep);
}

// ---------------------------------------------------------------- clock

uint64_t DeviceModel::DeviceTimeAt(uint64_t hostUs) const
{
    // Casting the unsigned difference to int64_t makes host times before the anchor count
    // backwards instead of wrapping. Example: with 100 ppm drift, one host second after the anchor
    // the device has moved 1000100 µs.
    double rate = 1.0 + (m_config.driftPpm + m_rateCorrectionPpm) * 1e-6;
    return Wrap40(m_anchorDevice + (double(int64_t(hostUs - m_anchorHost))) * rate);
}

uint64_t DeviceModel::DeviceTimeNow() const
{
    return DeviceTimeAt(Now());
}

// This folds the time elapsed so far, at the current rate, into the device anchor. A later rate
// change then applies only from now on. Call it before changing driftPpm or m_rateCorrectionPpm;
// otherwise the whole span since the old anchor would be rescaled.
void DeviceModel::Reanchor()
{
    uint64_t now = Now();
    double rate = 1.0 + (m_config.driftPpm + m_rateCorrectionPpm) * 1e-6;
    m_anchorDevice += double(int64_t(now - m_anchorHost)) * rate;
    m_anchorHost = now;
}

// After a reset the device time restarts at the configured offset, not at the host time as in the
// constructor.
void DeviceModel::ResetDeviceClock()
{
    m_anchorHost = Now();
    m_anchorDevice = double(m_config.clockOffsetUs);
    ++m_clockResets;
    // A reset restarts the event count; the count-0 record arms the host's
    // check.
    m_eventCount = 0;
    m_reportedCount = 0;
    m_lastCountReport = m_anchorHost;
    uint8_t zero[4] = {0, 0, 0, 0};
    // This is a type-2 count record with count 0, stamped at the reset instant and due one latency
    // later.
    QueueEvent(m_anchorHost + Latency(), 2, DeviceTimeAt(m_anchorHost), zero);
}

// Each call draws afresh, uniform over [latency, latency + jitter] inclusive, so every answer and
// record gets its own delay.
uint64_t DeviceModel::Latency()
{
    uint64_t extra = 0;
    if (m_config.jitterUs)
        extra = std::uniform_int_distribution<uint64_t>(0, m_config.jitterUs)(m_random);
    return m_config.latencyUs + extra;
}

// Each record is 10 bytes: the type, the 40-bit time with its high byte first and then the low 32
// bits big-endian, and four extra bytes. For example, 0x0123456789 is stored as 01 23 45 67 89.
void DeviceModel::QueueEvent(uint64_t due, uint8_t type, uint64_t deviceTime, const uint8_t extra[4])
{
    // Clamping to the last due time keeps m_events sorted by due time, which CompleteTransfers
    // relies on when it takes records from the front. With jitter, a record that drew a shorter
    // delay waits for the one before it.
    due = std::max(due, m_lastEventDue); // records leave in order
    m_lastEventDue = due;
    std::vector<uint8_t> r(10);
    r[0] = type;
    r[1] = uint8_t(deviceTime >> 32);
    for (int i = 0; i < 4; ++i)
        r[2 + i] = uint8_t(deviceTime >> (24 - 8 * i));
    std::memcpy(&r[6], extra, 4);
    m_events.push_back({due, std::move(r)});
}

// ---------------------------------------------------------------- connection

WireMessage DeviceModel::Connect()
{
    // Every connection starts unauthorized, so the host must send the authorization block again.
    // The order clamps for answers and events restart from zero.
    m_connected = true;
    m_authorized = false;
    m_authChunks = 0;
    m_authReadBack = 0;
    m_lastAnalogFlush = Now();
    // Nothing that happened without a host reaches the next one (buttons
    // pressed through the control channel meanwhile change only the state).
    m_answers.clear();
    m_events.clear();
    m_lastAnswerDue = m_lastEventDue = 0;
    // The product and firmware values are 16-bit, so their four-digit hex fields keep the text
    // well inside 64 bytes.
    char hw[64];
    std::snprintf(hw, sizeof hw, "USB\\VID_%04X&PID_%04X&REV_%04X", kVendorId, m_config.productId,
                  m_config.firmwareVersion);
    WireMessage hello{{WireKind::Hello, 0, 0, WireStatus::Ok, kWireVersion}, {}};
    hello.payload.assign(hw, hw + std::strlen(hw));
    return hello;
}

// Pending reads and writes are dropped without Cancelled completions, and takes and analog streams
// stop. Registers, parameters, the clock anchors, button states, pending debounces and clicks are
// kept.
void DeviceModel::Disconnect()
{
    m_connected = false;
    m_authorized = false;
    m_inRequests.clear();
    m_answers.clear();
    m_events.clear();
    m_analogBytes.clear();
    m_audioInBytes.clear();
    m_audioInEndPending = false;
    m_audioOut.clear();
    m_audioOutBuffer.clear();
    m_immediate.clear();
    m_audioRecording = false;
    m_audioArmed = false;
    for (AnalogChannel& a : m_analog)
        a.streaming = false;
}

// This returns false only for a malformed message: a read of length 0, a read above kMaxPayload, a
// read that carries a payload, a write whose value differs from its payload size, or a kind only
// the device sends. Ignored messages, such as any message to a removed device, still return true.
// Advance runs first so the simulation catches up to now before the message takes effect.
bool DeviceModel::Receive(const WireMessage& m)
{
    if (!m_connected || m_removed)
        return true; // a removed device hears nothing
    uint64_t now = Now();
    Advance(now);
    const WireHeader& h = m.header;
    switch (h.kind)
    {
    case WireKind::Submit:
    {
        if (h.endpoint & 0x80)
        {
            if (h.endpoint != kEpAnswer && h.endpoint != kEpEvents && h.endpoint != kEpAnalog &&
                h.endpoint != kEpAudioIn)
            {
                // Reads on an unknown IN endpoint stall at once instead of waiting forever.
                m_immediate.push_back({{WireKind::Complete, h.endpoint, h.id, WireStatus::Stall, 0}, {}});
                return true;
            }
            if (h.value == 0 || h.value > kMaxPayload || !m.payload.empty())
                return false;
            // For a read, the header's value is the requested length. CompleteTransfers fills the
            // reads of each endpoint oldest first.
            m_inRequests[h.endpoint].push_back({h.id, h.value});
            return true;
        }
        if (h.value != m.payload.size())
            return false;
        WireStatus fault;
        if (h.endpoint == kEpCommand)
        {
            // An injected fault uses up one transfer of the burst, and the command is not applied.
            if (TakeFault(h.endpoint, fault))
            {
                m_immediate.push_back({{WireKind::Complete, h.endpoint, h.id, fault, 0}, {}});
                return true;
            }
            // The completion always reports the full length, even when HandleCommand then rejects
            // the packet. A rejected packet only raises m_protocolErrors.
            m_immediate.push_back(
                {{WireKind::Complete, h.endpoint, h.id, WireStatus::Ok, uint32_t(m.payload.size())}, {}});
            HandleCommand(m.payload);
            return true;
        }
        if (h.endpoint == kEpAudioOut)
        {
            if (TakeFault(h.endpoint, fault))
            {
                m_immediate.push_back({{WireKind::Complete, h.endpoint, h.id, fault, 0}, {}});
                return true;
            }
            // The write completes later, once TakeAudioOut has moved its last byte into the device
            // buffer, so a full buffer holds back the host's completions.
            m_audioOut.push_back({h.id, m.payload, 0});
            RunAudioOut(now);
            return true;
        }
        m_immediate.push_back({{WireKind::Complete, h.endpoint, h.id, WireStatus::Stall, 0}, {}});
        return true;
    }
    case WireKind::Control:
        HandleControl(m);
        return true;
    case WireKind::Abort:
        Abort(h.endpoint);
        return true;
    default:
        return false; // only the device sends the other kinds
    }
}

// Only the standard GET_DESCRIPTOR request (request type 0x80, request 6) is answered. Every other
// setup request, and every unknown descriptor, gets the stall set here.
void DeviceModel::HandleControl(const WireMessage& m)
{
    auto setup = DecodeSetup(m.payload);
    WireMessage reply{{WireKind::ControlReply, 0, m.header.id, WireStatus::Stall, 0}, {}};
    if (setup && setup->requestType == 0x80 && setup->request == 6)
    {
        // wValue carries the descriptor type in its high byte and the index in its low byte.
        uint8_t type = uint8_t(setup->value >> 8), index = uint8_t(setup->value);
        std::vector<uint8_t> d;
        if (type == 1)
        {
            // This is the 18-byte USB device descriptor. Vendor, product and firmware values sit
            // little-endian at bytes 8 to 13; the last four bytes give the string indices 1, 2 and
            // 3 and the configuration count.
            d = {18,
                 1,
                 0x00,
                 0x02,
                 0xFF,
                 0,
                 0,
                 64,
                 uint8_t(kVendorId),
                 uint8_t(kVendorId >> 8),
                 uint8_t(m_config.productId),
                 uint8_t(m_config.productId >> 8),
                 uint8_t(m_config.firmwareVersion),
                 uint8_t(m_config.firmwareVersion >> 8),
                 1,
                 2,
                 3,
                 1};
        }
        else if (type == 3)
        {
            switch (index)
            {
            case 0:
                // Index 0 answers with the list of language IDs that USB requires before other
                // strings are read.
                d = {4, 3, 0x09, 0x04};
                break;
            case 1:
                d = StringDescriptor(m_config.manufacturer);
                break;
            case 2:
                d = StringDescriptor(m_config.product);
                break;
            case kStringSerial:
                d = StringDescriptor(m_config.serial);
                break;
            case kStringFriendlyName:
                d = StringDescriptor(m_config.friendlyName);
                break;
            }
        }
        if (!d.empty())
        {
            // The reply is cut to the length requested in the setup, so a 2-byte request receives
            // only the length and type bytes.
            d.resize(std::min<size_t>(d.size(), setup->length));
            reply.header.status = WireStatus::Ok;
            reply.header.value = uint32_t(d.size());
            reply.payload = std::move(d);
        }
    }
    m_immediate.push_back(std::move(reply));
}

// Pending reads complete as Cancelled in the order they were posted. An abort on the command
// endpoint does nothing, because those writes complete at once.
void DeviceModel::Abort(uint8_t ep)
{
    if (ep & 0x80)
    {
        for (const PendingIn& p : m_inRequests[ep])
            m_immediate.push_back({{WireKind::Complete, ep, p.id, WireStatus::Cancelled, 0}, {}});
        m_inRequests[ep].clear();
    }
    else if (ep == kEpAudioOut)
    {
        // Stopping the output also silences what the device had buffered.
        for (const PendingOut& p : m_audioOut)
            m_immediate.push_back(
                {{WireKind::Complete, ep, p.id, WireStatus::Cancelled, uint32_t(p.taken)}, {}});
        m_audioOut.clear();
        m_audioOutBuffer.clear();
    }
}

// ---------------------------------------------------------------- commands

void DeviceModel::Answer(const std::vector<uint8_t>& packet, std::vector<uint8_t> data)
{
    // While drop-answers is counting down, the command still takes effect; only its answer
    // disappears.
    if (m_dropAnswers)
    {
        --m_dropAnswers;
        ++m_droppedAnswers;
        return;
    }
    // Every answer echoes the command code and the two sequence bytes, then appends the data.
    std::vector<uint8_t> a{packet[0], packet.size() > 1 ? packet[1] : uint8_t(0),
                           packet.size() > 2 ? packet[2] : uint8_t(0)};
    a.insert(a.end(), data.begin(), data.end());
    // Answers leave in command order even when jitter draws a shorter delay for a later one.
    uint64_t due = std::max(Now() + Latency(), m_lastAnswerDue);
    m_lastAnswerDue = due;
    m_answers.push_back({due, std::move(a)});
}

void DeviceModel::HandleCommand(const std::vector<uint8_t>& p)
{
    // A packet whose size does not match its code is counted as a protocol error and gets no
    // answer.
    if (p.empty() || p.size() > 64 || int(p.size()) != ExpectedLength(p))
    {
        ++m_protocolErrors;
        return;
    }
    uint8_t code = p[0];
    ++m_commandCounts[code];
    // Bytes 1 and 2 form a little-endian sequence number, except for codes 6 and 33. For code 33
    // these bytes are a waveform address.
    if (code != 6 && code != 33 && p.size() >= 3)
        m_lastSequence = uint16_t(p[1] | (p[2] << 8));
    // Before authorization, only code 35 (the connection exchange) is carried out. Command counts
    // and the sequence are recorded even for the commands refused here.
    if (m_config.requireAuthorization && !m_authorized && code != 35)
    {
        ++m_unauthorizedCommands;
        return;
    }
    uint64_t now = Now();
    switch (code)
    {
    case 0:
        HandleRegisterBatch(p);
        break;
    case 22:
    {
        // Clock-sync exchange: receive and transmit stamps as event records,
        // a bare header as the answer.
        uint64_t forward = Latency(), back = Latency();
        // Example: with 100 µs latency, no jitter and a 50 µs turnaround, the receive stamp is
        // taken at now+100, the transmit stamp at now+150, and record 23 and the answer are due at
        // now+250.
        uint64_t received = now + forward, sent = received + m_config.syncTurnaroundUs;
        uint8_t index[4] = {p[1], p[2], 0, 0};
        QueueEvent(received, 22, DeviceTimeAt(received), index);
        uint64_t due = std::max(sent + back, m_lastAnswerDue);
        // Record 23 and the answer share one due time, so the transmit stamp reaches the host
        // together with the answer.
        QueueEvent(due, 23, DeviceTimeAt(sent), index);
        // A dropped sync answer still leaves both stamp records queued.
        if (m_dropAnswers)
        {
            --m_dropAnswers;
            ++m_droppedAnswers;
            break;
        }
        m_lastAnswerDue = due;
        m_answers.push_back({due, {p[0], p[1], p[2]}});
        break;
    }
    case 24:
    {
        // The parameter is returned as 40 bits in five little-endian bytes.
        uint64_t v = ReadParameter(p[3]);
        std::vector<uint8_t> d(5);
        for (int i = 0; i < 5; ++i)
            d[i] = uint8_t(v >> (8 * i));
        Answer(p, d);
        break;
    }
    case 25:
    {
        // Four bytes make one 16-bit stereo frame. Subcode 0 reports the frames played since the
        // last subcode 2, as whole 128-frame blocks (4 bytes, little-endian) plus the remainder:
        // 1000 frames give 7 blocks and 104. Subcodes 2 and 4 send no answer, and other subcodes
        // are ignored.
        uint64_t frames = (m_audioOutPlayed - m_audioOutPlayedAtReset) / 4;
        if (p[3] == 0)
        {
            uint32_t count = uint32_t(frames / 128);
            Answer(p, {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24),
                       uint8_t(frames % 128), 0});
        }
        else if (p[3] == 2)
        {
            m_audioOutPlayedAtReset = m_audioOutPlayed;
        }
        else if (p[3] == 4)
        {
            HandleAudioCodec(p);
        }
        break;
    }
    case 26:
    {
        std::vector<uint8_t> d;
        // Registers 6 and 7 read as the debounced button states, not as their stored bytes.
        for (size_t i = 0; i < p[3]; ++i)
            d.push_back(ReadRegister(p[4 + i]));
        Answer(p, d);
        break;
    }
    case 27:
    {
        // Subcode 6 gets the first 32 calibration bytes. Subcode 8 gets the remaining 28, padded
        // with zeros to 32. Any other subcode gets 32 zeros.
        std::vector<uint8_t> d(32, 0);
        uint8_t bytes[60];
        std::memcpy(bytes, m_config.ledCalibration.data(), 60); // little-endian floats
        if (p[3] == 6)
            std::memcpy(d.data(), bytes, 32);
        if (p[3] == 8)
            std::memcpy(d.data(), bytes + 32, 28);
        Answer(p, d);
        break;
    }
    case 28:
        // The API version comes first, then the firmware version, each little-endian.
        Answer(p, {uint8_t(m_config.apiVersion), uint8_t(m_config.apiVersion >> 8),
                   uint8_t(m_config.firmwareVersion), uint8_t(m_config.firmwareVersion >> 8)});
        break;
    case 29:
        // This keeps byte 3 for Dump to report and sends no answer.
        m_command29.push_back(p[3]);
        break;
    case 30:
        // Values 0 to 2 set the gain and 3 queries it. Other values are ignored without an answer.
        if (p[3] <= 2)
            m_preAmpGain = p[3];
        else if (p[3] == 3)
            Answer(p, {uint8_t(m_preAmpGain == 2 ? 2 : m_preAmpGain)});
        break;
    case 31:
    {
        // The reading is taken only while the channel's sampling bit in register 215 is set, the
        // same bit that UpdateAnalogStreaming tests; otherwise it is 0.
        int ch = p[3] & 3;
        bool sampling = m_registers[215] & (1 << (2 * ch + 1));
        uint16_t v = sampling ? AnalogValue(ch, DeviceTimeAt(now)) : 0;
        Answer(p, {uint8_t(v), uint8_t(v >> 8)});
        break;
    }
    case 32:
        if (p[3] == 1)
        {
            // The gain level is encoded as a pair: level = 20·a + b − 236. Level 1000 is answered
            // as {50, 236}, and writing {50, 236} gives back 1000. Writes are clamped to 0-5119.
            Answer(p, {uint8_t(m_photoGain / 20), uint8_t(m_photoGain % 20 + 236)});
        }
        else if (p[3] == 2 || p[3] == 3)
        {
            m_photoGain = std::clamp(int(p[4]) * 20 + int(p[5]) - 236, 0, 5119);
        }
        break;
    case 33:
        HandleWaveformWrite(p);
        break;
    case 35:
        HandleConnection(p);
        break;
    default:
        break; // codes the device knows nothing of are ignored
    }
}

// Subcode 1 sends or reads back the authorization block, subcode 2 closes the connection, and
// subcode 3 reports whether it is authorized.
void DeviceModel::HandleConnection(const std::vector<uint8_t>& p)
{
    switch (p[3])
    {
    case 1:
    {
        // The first ten chunks after a close carry the block; later ones ask
        // for it back, 32 bytes at a time.
        if (m_authChunks < 10)
        {
            // Each chunk carries 32 bytes at offset 4, which is why code 35 packets are 36 bytes
            // long. Ten chunks fill the 320-byte block.
            std::memcpy(&m_authReceived[size_t(m_authChunks) * 32], &p[4], 32);
            if (++m_authChunks == 10)
            {
                // The configured text is zero-padded to 320 bytes before the comparison, so a
                // shorter text must be followed by zeros in the block.
                std::array<uint8_t, 320> expected{};
                std::memcpy(expected.data(), m_config.authText.data(),
                            std::min<size_t>(320, m_config.authText.size()));
                m_authorized = expected == m_authReceived;
                if (m_authorized)
                {
                    // Success starts the session clock, and the button timeline and script restart
                    // from their beginning. After a failure m_authChunks stays at 10, so a new
                    // attempt needs subcode 2 (or a new connection) first.
                    m_sessionStartUs = Now();
                    m_timelineNext = 0;
                    m_scriptNext = 0;
                }
                else
                {
                    ++m_authFailures;
                }
            }
            break;
        }
        std::vector<uint8_t> d;
        // Read-back hands out the received block 32 bytes per answer. After 320 bytes each answer
        // carries only its header.
        if (m_authReadBack < 320)
        {
            size_t n = std::min<size_t>(32, 320 - m_authReadBack);
            d.assign(m_authReceived.begin() + long(m_authReadBack),
                     m_authReceived.begin() + long(m_authReadBack + n));
            m_authReadBack += n;
        }
        Answer(p, d); // past the block: the header alone
        break;
    }
    case 2:
        // The timeline keeps its place until the next successful authorization resets it.
        m_authorized = false;
        m_authChunks = 0;
        m_authReadBack = 0;
        m_authReceived.fill(0);
        break;
    case 3:
        // 0xFF means authorized and 0x00 means not.
        Answer(p, {uint8_t(m_authorized ? 0xFF : 0x00)});
        break;
    default:
        break;
    }
}

// Byte 4 names a codec register and byte 5 its value. GenerateAudioIn reads codec register 2 as
// the digital gain. Register 0x10 switches the input rate only between takes, so a running take
// keeps its rate.
void DeviceModel::HandleAudioCodec(const std::vector<uint8_t>& p)
{
    m_codec[p[4]] = p[5];
    if (p[4] == 0x10 && !m_audioRecording)
    {
        if (p[5] == 0x01)
            m_audioInRate = 48000;
        if (p[5] == 0x09)
            m_audioInRate = 8000;
    }
}

void DeviceModel::HandleWaveformWrite(const std::vector<uint8_t>& p)
{
    // The address comes from bytes 1 and 2, little-endian. The top two bits of byte 3 pick the
    // waveform 0-3, and its low six bits give the byte count.
    uint16_t address = uint16_t(p[1] | (p[2] << 8));
    Waveform& w = m_waveforms[p[3] >> 6];
    size_t n = p[3] & 0x3F, offset = address & 0x7FF;
    if (n == 0 || n > 60)
    {
        ++m_protocolErrors;
        return;
    }
    // The top five address bits select the area. Under 0x7000 the low 11 bits are a byte offset
    // into sample memory, and bytes past the end of memory are skipped.
    if ((address & 0xF800) == 0x7000)
    {
        for (size_t i = 0; i < n && offset + i < w.memory.size(); ++i)
            w.memory[offset + i] = p[4 + i];
    }
    else if ((address & 0xF800) == 0x7800 && (offset & 1))
    {
        int index = int(offset / 2);
        if (p[4] == 128)
            w.loopPosition = index;
        else if (p[4] == 127 && w.loopPosition == index)
            w.loopPosition = -1;
    }
    else
    {
        ++m_protocolErrors;
    }
}

// Twenty triples fill the 64-byte packet (4 + 3·20). The triples are applied in order, each with
// its own change handling, so a later triple sees the effects of earlier ones; parameter registers
// must come before register 255.
void DeviceModel::HandleRegisterBatch(const std::vector<uint8_t>& p)
{
    if (p[3] > 20)
    {
        ++m_protocolErrors;
        return;
    }
    for (size_t i = 0; i < p[3]; ++i)
        WriteRegister(p[4 + 3 * i], p[5 + 3 * i], p[6 + 3 * i]);
}

// The low three bits of op choose the operation. Results wrap modulo 256, so adding 10 to 250
// gives 4, and dividing by 0 leaves the register unchanged. OnRegisterChanged runs on every write,
// even one that leaves the value as it was.
void DeviceModel::WriteRegister(uint8_t op, uint8_t reg, uint8_t value)
{
    uint8_t before = m_registers[reg], r = before;
    switch (op & 7)
    {
    case 0:
        r &= uint8_t(~value);
        break;
    case 1:
        r |= value;
        break;
    case 2:
        r ^= value;
        break;
    case 3:
        r = value;
        break;
    case 4:
        r = uint8_t(r + value);
        break;
    case 5:
        r = uint8_t(r - value);
        break;
    case 6:
        r = uint8_t(r * value);
        break;
    case 7:
        if (value)
            r = uint8_t(r / value);
        break;
    }
    m_registers[reg] = r;
    OnRegisterChanged(reg, before);
}

// Registers 6 and 7 read the debounced button states, high byte then low. Writes to register 7
// still land in the array and reset the clock.
uint8_t DeviceModel::ReadRegister(uint8_t reg) const
{
    if (reg == 6)
        return uint8_t(m_buttonStates >> 8);
    if (reg == 7)
        return uint8_t(m_buttonStates);
    return m_registers[reg];
}

void DeviceModel::OnRegisterChanged(uint8_t reg, uint8_t before)
{
    uint64_t now = Now();
    switch (reg)
    {
    // Any write to register 7, whatever its value, resets the device clock.
    case 7:
        ResetDeviceClock();
        break;
    // Bit 3 is a strobe. The 16-bit word in registers 216 (high) and 217 (low) picks a waveform
    // with bits 12-13 and gives the direct value in its low 12 bits; for example 0x2134 sets
    // waveform 2 to 0x134. The bit is cleared so that the next write strobes again.
    case 18:
        if (m_registers[18] & 0x08)
        {
            uint16_t word = uint16_t((m_registers[216] << 8) | m_registers[217]);
            Waveform& w = m_waveforms[(word >> 12) & 3];
            w.directValue = word & 0x0FFF;
            ++w.directWrites;
            m_registers[18] &= uint8_t(~0x08);
        }
        break;
    case 193:
    {
        // The low three bits of register 193 form the audio trigger. Bit 1 stops a take at offset,
        // bit 2 starts it at once, and any bit set arms it. Arming happens only on a change from 0
        // to nonzero while nothing is armed or recording.
        uint8_t trig = m_registers[193] & 7, old = before & 7;
        if (!m_audioRecording && !m_audioArmed && trig && !old)
        {
            m_audioArmedAtUs = now;
            m_audioArmed = true;
            // A take started at once is under way before the next write
            // can stop it, and so always ends with its short read.
            if (trig & 4)
                RunAudioIn(now);
        }
        // Clearing all three bits disarms, or ends the take that is running.
        if ((m_audioRecording || m_audioArmed) && !trig)
        {
            if (m_audioRecording)
                EndAudioRecording();
            m_audioArmed = false;
        }
        // Bits 4-7 switch analog recording for channels 1-4. The old value is passed so that
        // channels whose recording stopped get a control record.
        UpdateAnalogStreaming(now, before);
        break;
    }
    case 215:
        // Passing the current register 193 as the old value means no channel counts as ended here.
        UpdateAnalogStreaming(now, m_registers[193]);
        break;
    case 255:
    {
        // The 40-bit value comes from registers 1-5, little-endian, and the value written to
        // register 255 is the selector. The host writes registers 1-5 first and register 255 last.
        uint64_t v = 0;
        for (int i = 0; i < 5; ++i)
            v |= uint64_t(m_registers[1 + i]) << (8 * i);
        WriteParameter(m_registers[255], v);
        break;
    }
    default:
        break;
    }
}

// The raw value is always stored for ReadParameter. The low six bits of the selector give the
// parameter number, and the top two give the channel index.
void DeviceModel::WriteParameter(uint8_t selector, uint64_t value)
{
    m_parameters[selector] = value;
    uint8_t number = selector & 0x3F, index = selector >> 6;
    if (number == 10)
    {
        // Bits 0-19 of the value are the sample period in µs, bits 20-31 the filter coefficient,
        // and bits 32-39 the sub-sampling factor, as RunAnalog reads them.
        m_analog[index].parameter = value;
        UpdateAnalogStreaming(Now(), m_registers[193]);
    }
    else if (number == 11 && index == 0)
    {
        // Rate correction: a period of microseconds per microsecond of
        // correction, sign byte 0xFF speeding the clock up, 0xFE slowing it.
        Reanchor();
        m_parameter11 = value;
        uint32_t period = uint32_t(value & 0xFFFFFF);
        uint8_t sign = uint8_t(value >> 32);
        // 1e6 / period gives ppm, so a period of 10000 with sign 0xFF means +100 ppm. Any sign
        // byte other than 0xFE speeds the clock up, and a period of 0 clears the correction.
        m_rateCorrectionPpm = period ? 1e6 / period * (sign == 0xFE ? -1 : 1) : 0;
    }
    else if (number == 12 && index == 0)
    {
        // A step of the device clock by a signed 40-bit amount.
        int64_t step = int64_t(value & (kWrap40 - 1));
        // The low 40 bits are read as two's complement, so 0xFFFFFFFFFF steps the clock back by 1
        // µs.
        if (step >= int64_t(kWrap40 / 2))
            step -= int64_t(kWrap40);
        // Reanchoring first makes the step apply at now, not at the old anchor.
        Reanchor();
        m_anchorDevice += double(step);
        m_lastStepUs = step;
    }
}

uint64_t DeviceModel::ReadParameter(uint8_t selector) const
{
    uint8_t number = selector & 0x3F, index = selector >> 6;
    // Number 9 reads back what a number-10 write stored for that channel.
    if (number == 9)
        return m_analog[index].parameter;
    if (number == 13 && index == 0)
    {
        uint32_t period = uint32_t(m_parameter11 & 0xFFFFFF);
        bool faster = uint8_t(m_parameter11 >> 32) != 0xFE;
        // This reports parameter 11 as its 24-bit period with bit 31 set when the clock is sped
        // up. Period 10000 with sign 0xFF reads as 0x80002710.
        return period ? (period | (faster ? 0x80000000u : 0u)) : 0;
    }
    auto it = m_parameters.find(selector);
    return it == m_parameters.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- simulation

void DeviceModel::Advance(uint64_t now)
{
    if (!m_connected || m_removed)
        return;
    // Scripted and timed changes come first. Debouncing then settles them, and the count record is
    // checked after the button reports so that it includes this step's presses. Only then do the
    // streams run.
    RunTimeline(now);
    RunDebounce(now);
    RunPseudoButtons(now);
    RunEventCount(now);
    RunAnalog(now);
    RunAudioIn(now);
    RunAudioOut(now);
}

void DeviceModel::RunTimeline(uint64_t now)
{
    // Timeline times count from m_sessionStartUs, which is set when authorization succeeds, so
    // nothing runs before that.
    if (!m_authorized)
        return;
    // Whatever fell due since the last step happens in the order of its
    // times, whichever list it is on: a step that comes late (a loaded
    // host) must not report a press before a command given earlier, such
    // as a count reset, or the box's story changes with the host's load.
    // At equal times a button goes first.
    constexpr uint64_t kNever = UINT64_MAX;
    for (;;)
    {
        const uint64_t button = m_timelineNext < m_config.buttons.size()
                                    ? m_sessionStartUs + m_config.buttons[m_timelineNext].atUs
                                    : kNever;
        const uint64_t click = m_clicks.empty() ? kNever : m_clicks.front().atUs;
        const uint64_t command =
            m_scriptNext < m_config.script.size() ? m_sessionStartUs + m_config.script[m_scriptNext].first : kNever;
        const uint64_t first = std::min({button, click, command});
        if (first == kNever || first > now)
            return;
        if (button == first)
        {
            const ButtonStep& s = m_config.buttons[m_timelineNext++];
            // Steps are stamped with their scheduled time, not with now, so a late step keeps its
            // time.
            SetButton(s.button, s.down, m_sessionStartUs + s.atUs);
        }
        else if (click == first)
        {
            // The step is copied before the erase, which would invalidate a reference into
            // m_clicks.
            const ButtonStep release = m_clicks.front();
            m_clicks.erase(m_clicks.begin());
            SetButton(release.button, false, release.atUs);
        }
        else
        {
            const auto& [at, text] = m_config.script[m_scriptNext++];
            // The command runs with its scheduled time as now. Replies that start with "error" are
            // counted.
            if (Execute(text, m_sessionStartUs + at).rfind("error", 0) == 0)
                ++m_scriptErrors;
        }
    }
}

void DeviceModel::SetButton(int button, bool down, uint64_t at)
{
    // Debounce (register 221 + button, milliseconds): a change is reported
    // once the contact has kept it that long, stamped with its first edge; a
    // change undone sooner is a bounce and reported never.
    uint16_t bit = uint16_t(1u << (button - 1));
    if (bool(m_rawButtons & bit) == down)
        return;
    m_rawButtons ^= bit;
    auto pending = std::find_if(m_debouncing.begin(), m_debouncing.end(),
                                [&](const ButtonStep& p) { return p.button == button; });
    // A second edge while the first is still settling undoes it: both are dropped and counted as
    // one bounce. Example with a debounce of 5 ms: a press at 1 ms and a release at 3 ms report
    // nothing.
    if (pending != m_debouncing.end())
    {
        m_debouncing.erase(pending);
        ++m_bounces;
        return;
    }
    uint64_t debounceUs = uint64_t(m_registers[size_t(221 + button - 1)]) * 1000;
    // With a debounce of 0 the change is reported at once. Otherwise it waits in m_debouncing
    // until RunDebounce sees it settled.
    if (debounceUs == 0)
        ReportButton(button, down, at, at);
    else
        m_debouncing.push_back({at, button, down});
}

void DeviceModel::RunDebounce(uint64_t now)
{
    for (auto it = m_debouncing.begin(); it != m_debouncing.end();)
    {
        // The current register value is used, so changing the debounce also moves the changes
        // still pending.
        uint64_t settled = it->atUs + uint64_t(m_registers[size_t(221 + it->button - 1)]) * 1000;
        if (settled > now)
        {
            ++it;
            continue;
        }
        // The record is stamped with the first edge, but it falls due one latency after the
        // settling. A press at 1 ms with 5 ms of debounce is stamped 1 ms and becomes known at 6
        // ms.
        ReportButton(it->button, it->down, it->atUs, settled);
        it = m_debouncing.erase(it);
    }
}

void DeviceModel::RunPseudoButtons(uint64_t now)
{
    // Register 194 switches inputs that act as buttons: bit 0 the voice key
    // (button 6, from the audio-in level against the audio-in thresholds),
    // bits 1-4 analog channels 1-4 (buttons 9-12, against the channel's onset
    // and offset thresholds, while the channel samples).
    auto drive = [&](int button, double level, double onset, double offset)
    {
        bool down = m_rawButtons & (1u << (button - 1));
        // This is hysteresis: the button goes down at or above onset and comes up below offset. A
        // level of 0 never presses it, even with an onset threshold of 0.
        if (!down && level > 0 && level >= onset)
            SetButton(button, true, now);
        else if (down && (level == 0 || level < offset))
            SetButton(button, false, now);
    };
    uint8_t enabled = m_registers[194];
    if (enabled & 1)
    {
        bool listening = m_audioArmed || m_audioRecording;
        // The voice key hears the input only while a take is armed or recording. Registers 206
        // (onset) and 205 (offset) are fractions of 255.
        drive(6, listening ? AudioInSignal(now) : 0, m_registers[206] / 255.0, m_registers[205] / 255.0);
    }
    for (int ch = 0; ch < 4; ++ch)
    {
        if (!(enabled & (2 << ch)))
            continue;
        bool sampling = m_registers[215] & (2 << (2 * ch));
        double level = sampling ? AnalogValue(ch, DeviceTimeAt(now)) / 4095.0 : 0;
        // Channel ch uses register 185 + 2·ch for onset and 184 + 2·ch for offset, so channel 1
        // uses 185 and 184.
        drive(9 + ch, level, m_registers[183 + 2 * (ch + 1)] / 255.0,
              m_registers[182 + 2 * (ch + 1)] / 255.0);
    }
}

void DeviceModel::ReportButton(int button, bool down, uint64_t at, uint64_t known)
{
    uint16_t bit = uint16_t(1u << (button - 1));
    // Reporting the state a button already has does nothing, and so adds no record and no count.
    if (bool(m_buttonStates & bit) == down)
        return;
    m_buttonStates ^= bit;
    ++m_eventCount;
    ++m_buttonRecords;
    // The extra bytes hold the new state of all buttons and the changed bit, each high byte first.
    uint8_t extra[4] = {uint8_t(m_buttonStates >> 8), uint8_t(m_buttonStates), uint8_t(bit >> 8),
                        uint8_t(bit)};
    QueueEvent(known + Latency(), 0, DeviceTimeAt(at), extra);
    m_recentButtons.push_back({at, DeviceTimeAt(at), button, down});
    // The history is capped at 64 changes for Dump.
    if (m_recentButtons.size() > 64)
        m_recentButtons.pop_front();
}

void DeviceModel::RunEventCount(uint64_t now)
{
    // The interval timer restarts at every check, even when the count has not changed and nothing
    // is sent.
    if (!m_authorized || now - m_lastCountReport < m_config.countIntervalUs)
        return;
    m_lastCountReport = now;
    if (m_eventCount == m_reportedCount)
        return;
    m_reportedCount = m_eventCount;
    uint8_t c[4] = {uint8_t(m_eventCount >> 24), uint8_t(m_eventCount >> 16), uint8_t(m_eventCount >> 8),
                    uint8_t(m_eventCount)};
    // This is a type-2 record with the count big-endian, the same type ResetDeviceClock uses for
    // count 0.
    QueueEvent(now + Latency(), 2, DeviceTimeAt(now), c);
}

uint16_t DeviceModel::AnalogValue(int ch, uint64_t deviceUs) const
{
    const AnalogGenerator& g = m_config.analog[size_t(ch)];
    // The phase follows device time, so drift, steps and resets shift the wave.
    double t = double(deviceUs) * 1e-6, phase = std::fmod(t * g.frequency, 1.0), f = 0;
    if (g.shape == "sine")
        f = std::sin(2 * kPi * phase);
    else if (g.shape == "square")
        f = phase < 0.5 ? 1 : -1;
    else if (g.shape == "ramp")
        f = 2 * phase - 1;
    else if (g.shape == "noise")
        f = double((deviceUs * 2654435761u) % 2001) / 1000.0 - 1; // repeatable
    // x is a fraction of full scale. A sine with offset 0.5 and amplitude 0.5 at phase 0.25 gives
    // x = 1, which maps to 4095.
    double x = g.offset + g.amplitude * f;
    // The photo sensor (channel 4) reads through its gain stage.
    if (ch == 3)
        x *= double(m_photoGain) / 5119.0;
    return uint16_t(std::clamp(std::lround(x * 4095), 0L, 4095L));
}

void DeviceModel::UpdateAnalogStreaming(uint64_t now, uint8_t recordingBefore)
{
    RunAnalog(now); // samples up to now belong to the old settings
    uint8_t ended = 0;
    for (int ch = 0; ch < 4; ++ch)
    {
        AnalogChannel& a = m_analog[size_t(ch)];
        bool recording = m_registers[193] & (0x10 << ch);
        uint32_t period = uint32_t(a.parameter & 0xFFFFF);
        // A channel streams only while its recording bit (0x10 << ch in register 193) and its
        // sampling bit in register 215 are both set and the period is at least 5 µs.
        bool on = recording && (m_registers[215] & (2 << (2 * ch))) && period >= 5;
        if (on && !a.streaming)
        {
            // A channel that turns on starts sampling now, with a fresh conversion count and an
            // empty filter.
            a.nextSampleHostUs = double(now);
            a.conversions = 0;
            a.filtered = -1;
        }
        a.streaming = on;
        if ((recordingBefore & (0x10 << ch)) && !recording)
            ended |= uint8_t(1 << ch);
    }
    if (ended && m_connected)
    {
        // Control record: the channels whose recording has ended.
        m_analogBytes.push_back(ended);
        // The control record is two bytes: the mask of ended channels, then 0x30. It is added only
        // while connected.
        m_analogBytes.push_back(0x30);
    }
}

void DeviceModel::RunAnalog(uint64_t now)
{
    double rate = 1.0 + (m_config.driftPpm + m_rateCorrectionPpm) * 1e-6;
    for (;;)
    {
        AnalogChannel* next = nullptr;
        int ch = 0;
        // Among the channels that are due, the one with the earliest next sample goes first, so
        // the bytes from all channels come out in time order.
        for (int i = 0; i < 4; ++i)
        {
            AnalogChannel& a = m_analog[size_t(i)];
            if (a.streaming && a.nextSampleHostUs <= double(now) &&
                (!next || a.nextSampleHostUs < next->nextSampleHostUs))
            {
                next = &a;
                ch = i;
            }
        }
        if (!next)
            return;
        uint64_t at = uint64_t(next->nextSampleHostUs);
        // The period is in device microseconds and is divided by the rate to get host time. At
        // +100 ppm, a period of 1000 µs takes 999.9 host µs.
        next->nextSampleHostUs += double(next->parameter & 0xFFFFF) / rate;
        // Above the backlog limit a sample is skipped and counted, but its schedule still
        // advances, so the stream does not fall behind.
        if (m_analogBytes.size() >= kAnalogBacklogLimit)
        {
            ++m_analogDropped;
            continue;
        }
        uint64_t t = DeviceTimeAt(at);
        // Filter: first-order smoothing by 1 - coefficient/4096 (coefficient
        // 0 = none); sub-sampling: every n-th conversion is sent (0 and 1 =
        // every one).
        double raw = AnalogValue(ch, t);
        uint32_t coefficient = uint32_t(next->parameter >> 20) & 0xFFF;
        double alpha = 1.0 - coefficient / 4096.0;
        // With coefficient 2048, alpha is 0.5, so a filtered 1000 and a raw 2000 give 1500. The
        // first conversion seeds the filter directly.
        next->filtered = next->filtered < 0 ? raw : next->filtered + alpha * (raw - next->filtered);
        uint32_t every = std::max<uint32_t>(1, uint32_t(next->parameter >> 32) & 0xFF);
        // The filter runs on every conversion, but only every n-th one is sent: with n = 3,
        // conversions 0, 3, 6 and so on.
        if (next->conversions++ % every != 0)
            continue;
        uint16_t value = uint16_t(std::clamp(std::lround(next->filtered), 0L, 4095L));
        // The head holds 0xC000, the channel in bits 12-13 and the 12-bit value. It is stored
        // little-endian, as is the low part of the time, unlike the big-endian event records:
        // channel 2 with value 0x123 gives 0xE123, sent as 23 E1.
        uint16_t head = uint16_t(0xC000 | (ch << 12) | value);
        uint8_t r[8] = {uint8_t(head),    uint8_t(head >> 8), uint8_t(next->sequence & 0x7F),
                        uint8_t(t >> 32), uint8_t(t),         uint8_t(t >> 8),
                        uint8_t(t >> 16), uint8_t(t >> 24)};
        // The sequence is seven bits and wraps at 128. analog-gap skips one number.
        next->sequence = uint8_t((next->sequence + 1) & 0x7F);
        ++next->samplesSent;
        m_analogBytes.insert(m_analogBytes.end(), r, r + 8);
    }
}

double DeviceModel::AudioInSignal(uint64_t hostUs) const
{
    // The tone runs from the arming time plus voice_onset_ms for voice_ms, and a voice_ms of 0
    // means it never stops. With 200 and 500 ms it sounds from 200 to 700 ms after arming.
    uint64_t start = m_audioArmedAtUs + uint64_t(m_config.voiceOnsetMs) * 1000;
    if (hostUs < start)
        return 0;
    if (m_config.voiceMs && hostUs >= start + uint64_t(m_config.voiceMs) * 1000)
        return 0;
    return m_config.toneAmplitude;
}

void DeviceModel::RunAudioIn(uint64_t now)
{
    if (m_audioArmed && !m_audioRecording)
    {
        bool immediate = m_registers[193] & 4;
        double onset = m_registers[206] / 255.0;
        if (immediate || AudioInSignal(now) >= onset)
        {
            // Started at onset, the recording keeps the pre-onset interval
            // (as far back as the arming).
            uint64_t preUs = immediate ? 0 : ((uint64_t(m_registers[203]) << 8) | m_registers[204]) * 1000;
            m_audioRecording = true;
            m_audioStartUs = std::max(m_audioArmedAtUs, now - std::min(now, preUs));
            m_audioSinkNew = true;
            m_audioSamples = 0;
            m_audioBelowSinceUs = 0;
            m_audioInEndPending = false;
        }
    }
    if (!m_audioRecording)
        return;
    size_t before = m_audioInBytes.size();
    GenerateAudioIn(now);
    if (m_audioInSink && m_audioInBytes.size() > before)
    {
        std::vector<uint8_t> fresh(m_audioInBytes.begin() + long(before), m_audioInBytes.end());
        // The sink receives only the bytes generated in this step. The flag is true only for the
        // first batch of each take.
        m_audioInSink(fresh.data(), fresh.size(), m_audioInRate, m_audioSinkNew);
        m_audioSinkNew = false;
    }
}

void DeviceModel::GenerateAudioIn(uint64_t now)
{
    // Digital gain: the codec pair {2, gain + 23}, in dB.
    auto gain = m_codec.find(2);
    // Codec register 2 holds gain + 23 in dB, so a value of 29 gives +6 dB, about ×2. Without it
    // the scale is 1.
    double scale = gain == m_codec.end() ? 1.0 : std::pow(10.0, (int(gain->second) - 23) / 20.0);
    // The start may lie before now because of the pre-onset, so that backlog is generated at once.
    uint64_t target = (now - m_audioStartUs) * m_audioInRate / 1000000;
    uint64_t durationMs = (uint64_t(m_registers[199]) << 8) | m_registers[200];
    // Registers 199:200 give the duration in ms, and 0 means no limit. At 48 kHz, 1000 ms allows
    // 48000 samples.
    uint64_t limit = durationMs ? durationMs * m_audioInRate / 1000 : UINT64_MAX;
    uint64_t postOffsetUs = ((uint64_t(m_registers[201]) << 8) | m_registers[202]) * 1000;
    double offset = m_registers[205] / 255.0;
    bool stopAtOffset = m_registers[193] & 2;
    while (m_audioSamples < target)
    {
        if (m_audioSamples >= limit)
        {
            EndAudioRecording();
            return;
        }
        uint64_t at = m_audioStartUs + m_audioSamples * 1000000 / m_audioInRate;
        double level = AudioInSignal(at);
        double v = level * std::sin(2 * kPi * m_config.toneHz * double(m_audioSamples) / m_audioInRate);
        int16_t s = int16_t(std::lround(std::clamp(v * scale, -1.0, 1.0) * 32767));
        // Samples are 16-bit mono, little-endian.
        m_audioInBytes.push_back(uint8_t(s));
        m_audioInBytes.push_back(uint8_t(uint16_t(s) >> 8));
        m_audioInBytesTotal += 2;
        ++m_audioSamples;
        if (stopAtOffset)
        {
            bool below = level == 0 || level < offset;
            if (!below)
            {
                m_audioBelowSinceUs = 0;
            }
            else if (!m_audioBelowSinceUs)
            {
                // The stored value is time + 1, so 0 can keep meaning "not below" even for a
                // sample at time 0.
                m_audioBelowSinceUs = at + 1;
            }
            else if (at + 1 - m_audioBelowSinceUs >= postOffsetUs)
            {
                EndAudioRecording();
                return;
            }
        }
    }
    // This also ends a take that reaches its limit exactly as the loop catches up with now.
    if (m_audioSamples >= limit)
        EndAudioRecording();
}

void DeviceModel::EndAudioRecording()
{
    m_audioRecording = false;
    m_audioArmed = false;
    m_audioInEndPending = true; // the next read ends short
    ++m_audioRecordings;
    // Only the trigger bits are cleared, and directly, so no register-change handling runs and the
    // analog recording bits stay.
    m_registers[193] &= uint8_t(~7);
}

// Register value 0 still gives one 4-byte frame.
size_t DeviceModel::AudioOutBufferBytes() const
{
    // At least one frame, so that a write can always go on.
    return std::max<size_t>(4, size_t(m_registers[kRegAudioOutBufferSize]) * kAudioOutBufferStep);
}

bool DeviceModel::AudioOutPlays() const
{
    return (m_registers[kRegStreamControl] & kStreamEnabledBit) != 0;
}

void DeviceModel::RunAudioOut(uint64_t now)
{
    // No credit for silence, nor for the time the stream is switched off:
    // what is buffered waits for the stream.
    const bool plays = AudioOutPlays();
    const bool hadData = plays && !m_audioOutBuffer.empty();
    const double rate = kAudioOutBytesPerUs * (1.0 + m_config.audioOutRatePpm * 1e-6);
    // Credit is granted only if the stream was playing with data at the start of the step. One
    // millisecond at the nominal rate gives 192 bytes, or 48 frames.
    double credit = hadData ? double(now - m_audioOutLastUs) * rate + m_audioOutCarry : 0;
    m_audioOutLastUs = now;
    m_audioOutCarry = 0;
    // The buffer is refilled from the pending writes as it plays, however
    // long the step: a write completes when its last byte is taken.
    for (;;)
    {
        TakeAudioOut();
        // Only whole 4-byte frames play, up to the lesser of the credit and what is buffered.
        const size_t n = std::min(size_t(credit / 4) * 4, m_audioOutBuffer.size() / 4 * 4);
        if (n == 0)
            break;
        std::vector<uint8_t> played(m_audioOutBuffer.begin(), m_audioOutBuffer.begin() + long(n));
        m_audioOutBuffer.erase(m_audioOutBuffer.begin(), m_audioOutBuffer.begin() + long(n));
        m_audioOutPlayed += n;
        credit -= double(n);
        if (m_audioSink)
            m_audioSink(played.data(), played.size());
    }
    if (!hadData)
        return;
    // A buffer with less than a frame is emptied and its credit is not carried. It counts as an
    // underrun only when no write is waiting either.
    if (m_audioOutBuffer.size() < 4)
    {
        // Ran dry while the host streams: the listener hears a gap.
        if (m_audioOut.empty())
            ++m_audioOutUnderruns;
        m_audioOutBuffer.clear();
        return;
    }
    // The unused credit, mostly less than a frame, carries into the next step so the average rate
    // holds.
    m_audioOutCarry = credit;
}

void DeviceModel::TakeAudioOut()
{
    while (!m_audioOut.empty())
    {
        PendingOut& p = m_audioOut.front();
        const size_t limit = AudioOutBufferBytes();
        // Example: a 240-byte buffer holding 100 bytes takes 140 bytes of a 500-byte write, and
        // that write then stays pending.
        size_t space = limit > m_audioOutBuffer.size() ? limit - m_audioOutBuffer.size() : 0;
        size_t n = std::min(space, p.data.size() - p.taken);
        m_audioOutBuffer.insert(m_audioOutBuffer.end(), p.data.begin() + long(p.taken),
                                p.data.begin() + long(p.taken + n));
        p.taken += n;
        // A write only partly taken stops the loop, so later writes cannot overtake it.
        if (p.taken < p.data.size())
            break;
        m_immediate.push_back(
            {{WireKind::Complete, kEpAudioOut, p.id, WireStatus::Ok, uint32_t(p.data.size())}, {}});
        m_audioOut.pop_front();
    }
}

// ---------------------------------------------------------------- completions

bool DeviceModel::TakeFault(uint8_t ep, WireStatus& status)
{
    // Each transfer affected takes one from the burst count. Once the count reaches 0, transfers
    // run normally again.
    auto it = m_failBursts.find(ep);
    if (it == m_failBursts.end() || it->second.first == 0)
        return false;
    --it->second.first;
    status = it->second.second;
    return true;
}

uint32_t DeviceModel::ChunkLimit(uint8_t ep, uint32_t length)
{
    auto it = m_chunks.find(ep);
    if (it == m_chunks.end() || it->second.empty())
        return length;
    // Each scripted size limits one completion and is then used up; a size of 0 gives an empty
    // completion. With no sizes left, the requested length applies.
    uint32_t limit = std::min(length, it->second.front());
    it->second.pop_front();
    return limit;
}

void DeviceModel::CompleteIn(uint8_t ep, std::vector<WireMessage>& out, std::vector<uint8_t> bytes,
                             WireStatus status)
{
    // The caller must make sure a read is pending on ep.
    PendingIn p = m_inRequests[ep].front();
    m_inRequests[ep].pop_front();
    uint32_t n = uint32_t(bytes.size());
    out.push_back({{WireKind::Complete, ep, p.id, status, n}, std::move(bytes)});
}

void DeviceModel::CompleteTransfers(uint64_t now, std::vector<WireMessage>& out)
{
    // Each endpoint completes as many reads as its data allows. An injected fault uses up a read
    // even when no data is ready.
    for (auto& [ep, queue] : m_inRequests)
    {
        while (!queue.empty())
        {
            WireStatus fault;
            if (TakeFault(ep, fault))
            {
                CompleteIn(ep, out, {}, fault);
                continue;
            }
            uint32_t length = queue.front().length;
            if (ep == kEpAnswer)
            {
                if (m_answers.empty() || m_answers.front().due > now)
                    break;
                std::vector<uint8_t> a = std::move(m_answers.front().bytes);
                m_answers.pop_front();
                WireStatus st = WireStatus::Ok;
                // One answer fills one read. An answer longer than the read is cut to fit and
                // marked Overflow.
                if (a.size() > length)
                { // the host's buffer is too small
                    a.resize(length);
                    st = WireStatus::Overflow;
                }
                CompleteIn(ep, out, std::move(a), st);
            }
            else if (ep == kEpEvents)
            {
                size_t due = 0;
                while (due < m_events.size() && m_events[due].due <= now)
                    ++due;
                // Only whole records that are due are sent, up to length / 10. A 64-byte read
                // takes at most 6 records, and a chunk size lowers this count, but never below 1.
                uint32_t records = length / 10;
                auto it = m_chunks.find(ep);
                if (it != m_chunks.end() && !it->second.empty())
                {
                    records = std::min(records, std::max(1u, it->second.front()));
                }
                size_t n = std::min<size_t>(due, records);
                if (n == 0)
                    break;
                if (it != m_chunks.end() && !it->second.empty())
                    it->second.pop_front();
                std::vector<uint8_t> b;
                for (size_t i = 0; i < n; ++i)
                {
                    b.insert(b.end(), m_events.front().bytes.begin(), m_events.front().bytes.end());
                    m_events.pop_front();
                }
                CompleteIn(ep, out, std::move(b));
            }
            else if (ep == kEpAnalog)
            {
                // Register 197 sets the pump interval in ms, at least 1. A read that the backlog
                // cannot fill completes only after that interval has passed since the last flush.
                uint64_t pumpUs = uint64_t(std::max<uint8_t>(1, m_registers[197])) * 1000;
                bool full = m_analogBytes.size() >= length;
                if (m_analogBytes.empty() || (!full && now - m_lastAnalogFlush < pumpUs))
                    break;
                uint32_t n = ChunkLimit(ep, uint32_t(std::min<size_t>(length, m_analogBytes.size())));
                std::vector<uint8_t> b(m_analogBytes.begin(), m_analogBytes.begin() + n);
                m_analogBytes.erase(m_analogBytes.begin(), m_analogBytes.begin() + n);
                m_lastAnalogFlush = now;
                CompleteIn(ep, out, std::move(b));
            }
            else if (ep == kEpAudioIn)
            {
                bool full = m_audioInBytes.size() >= length;
                // A read waits until the data can fill it, unless the take has ended.
                if (!full && !m_audioInEndPending)
                    break;
                uint32_t n = ChunkLimit(ep, uint32_t(std::min<size_t>(length, m_audioInBytes.size())));
                std::vector<uint8_t> b(m_audioInBytes.begin(), m_audioInBytes.begin() + n);
                m_audioInBytes.erase(m_audioInBytes.begin(), m_audioInBytes.begin() + n);
                // The recording ends with the first completion that is not full.
                if (n < length && m_audioInBytes.empty())
                    m_audioInEndPending = false;
                CompleteIn(ep, out, std::move(b));
            }
            else
            {
                // Receive stalls every other IN endpoint, so no read waits here.
                break;
            }
        }
    }
}

std::vector<WireMessage> DeviceModel::Poll()
{
    std::vector<WireMessage> out;
    // A removed device sends one NoDevice notice while still connected, then stays silent. Its
    // pending reads are left uncompleted.
    if (m_removed)
    {
        if (m_connected && !m_removalNoticeSent)
        {
            m_removalNoticeSent = true;
            out.push_back({{WireKind::Notice, 0, 0, WireStatus::NoDevice, 0}, {}});
        }
        return out;
    }
    if (!m_connected)
        return out;
    uint64_t now = Now();
    Advance(now);
    // Immediate completions go out before data completions, so a write's completion comes ahead of
    // the data it caused.
    out.swap(m_immediate);
    CompleteTransfers(now, out);
    return out;
}

uint64_t DeviceModel::NextWakeUs() const
{
    // A time at or before now means "poll at once". UINT64_MAX means nothing is due.
    if (!m_connected || m_removed)
        return UINT64_MAX;
    uint64_t now = Now(), next = UINT64_MAX;
    if (!m_immediate.empty())
        return now;
    // Queued answers and records wait for the host's reads; without a read
    // posted there is nothing to wake up for.
    auto reading = [&](uint8_t ep)
    {
        auto it = m_inRequests.find(ep);
        return it != m_inRequests.end() && !it->second.empty();
    };
    if (!m_answers.empty() && reading(kEpAnswer))
        next = std::min(next, m_answers.front().due);
    if (!m_events.empty() && reading(kEpEvents))
        next = std::min(next, m_events.front().due);
    bool streaming = m_audioRecording || m_audioArmed ||
                     (AudioOutPlays() && (!m_audioOutBuffer.empty() || !m_audioOut.empty())) ||
                     !m_analogBytes.empty();
    for (const AnalogChannel& a : m_analog)
        streaming = streaming || a.streaming;
    // While any stream runs, the loop wakes at least every millisecond.
    if (streaming)
        next = std::min(next, now + 1000);
    // Timeline, debounce, click and count wake-ups count only once the session has started with
    // authorization.
    if (m_authorized)
    {
        if (m_timelineNext < m_config.buttons.size())
            next = std::min(next, m_sessionStartUs + m_config.buttons[m_timelineNext].atUs);
        for (const ButtonStep& p : m_debouncing)
            next = std::min(next, p.atUs + uint64_t(m_registers[size_t(221 + p.button - 1)]) * 1000);
        if (m_scriptNext < m_config.script.size())
            next = std::min(next, m_sessionStartUs + m_config.script[m_scriptNext].first);
        if (!m_clicks.empty())
            next = std::min(next, m_clicks.front().atUs);
        if (m_eventCount != m_reportedCount)
            next = std::min(next, m_lastCountReport + m_config.countIntervalUs);
    }
    return next;
}

// ---------------------------------------------------------------- control

std::string DeviceModel::Control(const std::string& line)
{
    uint64_t now = Now();
    // Advancing first places the command after everything already due.
    if (m_connected && !m_removed)
        Advance(now);
    return Execute(line, now);
}

std::string DeviceModel::Execute(const std::string& line, uint64_t now)
{
    // Words are split on spaces, so a command's arguments cannot contain spaces. The reply is
    // "ok", the JSON from dump, or a line that starts with "error".
    std::vector<std::string> w = Split(line, ' ');
    if (w.empty())
        return "error empty command";
    const std::string& cmd = w[0];
    auto button = [&](size_t i, int& b)
    {
        double v = 0;
        // Button numbers must be whole numbers from 1 to 16.
        if (w.size() <= i || !ParseNumber(w[i], v) || v < 1 || v > 16 || v != std::floor(v))
            return false;
        b = int(v);
        return true;
    };
    uint8_t none[4] = {0, 0, 0, 0};
    int b = 0;
    double v = 0;
    uint8_t ep = 0;
    if (cmd == "dump")
        return Dump();
    if ((cmd == "press" || cmd == "release") && w.size() == 2 && button(1, b))
    {
        // Presses and releases go through SetButton, so debouncing applies to them.
        SetButton(b, cmd == "press", now);
    }
    else if (cmd == "click" && w.size() == 3 && button(1, b) && ParseNumber(w[2], v) && v >= 0)
    {
        SetButton(b, true, now);
        ButtonStep release{now + uint64_t(v * 1000), b, false};
        // upper_bound keeps m_clicks sorted by release time, with equal times in the order given.
        // RunTimeline releases them only while authorized.
        auto at = std::upper_bound(m_clicks.begin(), m_clicks.end(), release,
                                   [](const ButtonStep& x, const ButtonStep& y) { return x.atUs < y.atUs; });
        m_clicks.insert(at, release);
    }
    else if (cmd == "status" && w.size() == 2 && ParseNumber(w[1], v) && v >= 0 && v <= 255)
    {
        uint8_t code[4] = {uint8_t(v), 0, 0, 0};
        // A type-1 record carries the status code in its first extra byte.
        QueueEvent(now + Latency(), 1, DeviceTimeAt(now), code);
    }
    else if (cmd == "overflow" && w.size() == 1)
    {
        QueueEvent(now + Latency(), 5, DeviceTimeAt(now), none);
    }
    else if (cmd == "count" && w.size() == 2 && ParseNumber(w[1], v) && v >= 0 && v <= 4294967295.0)
    {
        uint32_t c = uint32_t(v);
        uint8_t bytes[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        // This injects a count record without touching m_eventCount, so the true count stays
        // unchanged.
        QueueEvent(now + Latency(), 2, DeviceTimeAt(now), bytes);
    }
    else if (cmd == "wrong-count" && w.size() == 1)
    {
        // This reports one more than the true count.
        uint32_t c = m_eventCount + 1;
        uint8_t bytes[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        QueueEvent(now + Latency(), 2, DeviceTimeAt(now), bytes);
    }
    else if (cmd == "fail" && (w.size() == 3 || w.size() == 4) && ParseEndpoint(w[1], ep) &&
             ParseNumber(w[2], v) && v >= 0 && v <= 1e6)
    {
        WireStatus st = WireStatus::Error;
        if (w.size() == 4 && !ParseStatus(w[3], st))
            return "error unknown status " + w[3];
        // The next v transfers on ep fail with the status, Error by default. Each call replaces
        // the earlier burst, and v = 0 clears it.
        m_failBursts[ep] = {uint32_t(v), st};
    }
    else if (cmd == "chunk" && w.size() == 3 && ParseEndpoint(w[1], ep))
    {
        // For example, "chunk 0x82 1,1,3" limits the next three event reads to 1, 1 and 3 records.
        // Each call replaces the earlier list.
        std::deque<uint32_t> sizes;
        for (const std::string& s : Split(w[2], ','))
        {
            if (!ParseNumber(s, v) || v < 0 || v > kMaxPayload)
                return "error bad chunk size " + s;
            sizes.push_back(uint32_t(v));
        }
        m_chunks[ep] = std::move(sizes);
    }
    else if (cmd == "drop-answers" && w.size() == 2 && ParseNumber(w[1], v) && v >= 0 && v <= 1e6)
    {
        m_dropAnswers = uint32_t(v);
    }
    else if (cmd == "analog-gap" && w.size() == 2 && ParseNumber(w[1], v) && v >= 1 && v <= 4)
    {
        AnalogChannel& a = m_analog[size_t(v - 1)];
        // Skipping one sequence number makes the host see a lost sample.
        a.sequence = uint8_t((a.sequence + 1) & 0x7F);
    }
    else if (cmd == "remove" && w.size() == 1)
    {
        // While removed, Receive ignores messages and Poll sends the notice once. attach does not
        // reconnect; it only stops the silence.
        m_removed = true;
        m_removalNoticeSent = false;
    }
    else if (cmd == "attach" && w.size() == 1)
    {
        m_removed = false;
    }
    else if (cmd == "set" && w.size() == 2 && w[1].find('=') != std::string::npos)
    {
        size_t eq = w[1].find('=');
        std::string error;
        // A new drift then applies from now on, not to the past span.
        Reanchor(); // a new drift applies from now on
        if (!ApplyConfigSetting(m_config, w[1].substr(0, eq), w[1].substr(eq + 1), error))
            return "error " + error;
        // The register is otherwise set only by the constructor and by host writes, so a changed
        // size needs it set here.
        if (w[1].substr(0, eq) == "audio_out_buffer")
            m_registers[kRegAudioOutBufferSize] = uint8_t(m_config.audioOutBufferBytes / kAudioOutBufferStep);
    }
    else
    {
        return "error unknown or malformed command: " + line;
    }
    return "ok";
}

std::string DeviceModel::Dump() const
{
    using nlohmann::json;
    uint64_t now = Now();
    double rate = 1.0 + (m_config.driftPpm + m_rateCorrectionPpm) * 1e-6;
    // This is computed without the wrap, so offset_us shows the true difference between device and
    // host time.
    double device = m_anchorDevice + double(int64_t(now - m_anchorHost)) * rate;
    json j;
    j["serial"] = m_config.serial;
    j["connected"] = m_connected;
    j["removed"] = m_removed;
    j["authorized"] = m_authorized;
    j["auth_failures"] = m_authFailures;
    j["host_us"] = now;
    j["device_us"] = Wrap40(device);
    j["clock"] = {{"offset_us", device - double(now)},
                  {"drift_ppm", m_config.driftPpm},
                  {"rate_correction_ppm", m_rateCorrectionPpm},
                  {"parameter11", m_parameter11},
                  {"last_step_us", m_lastStepUs},
                  {"resets", m_clockResets}};
    j["registers"] = m_registers;
    json params = json::object();
    for (auto& [sel, val] : m_parameters)
        params[std::to_string(sel)] = val;
    j["parameters"] = params;
    json counts = json::object();
    for (auto& [code, n] : m_commandCounts)
        counts[std::to_string(code)] = n;
    j["commands"] = counts;
    j["last_sequence"] = m_lastSequence;
    j["protocol_errors"] = m_protocolErrors;
    j["unauthorized_commands"] = m_unauthorizedCommands;
    j["command29"] = m_command29;
    j["buttons"] = {{"states", m_buttonStates},
                    {"raw_states", m_rawButtons},
                    {"bounces", m_bounces},
                    {"records", m_buttonRecords},
                    {"event_count", m_eventCount}};
    json analog = json::array();
    for (const AnalogChannel& a : m_analog)
        analog.push_back({{"period_us", a.parameter & 0xFFFFF},
                          {"filter", (a.parameter >> 20) & 0xFFF},
                          {"sub_sampling", (a.parameter >> 32) & 0xFF},
                          {"streaming", a.streaming},
                          {"samples_sent", a.samplesSent},
                          {"next_sequence", a.sequence}});
    j["analog_in"] = analog;
    json recent = json::array();
    for (const ButtonChange& b : m_recentButtons)
        recent.push_back(
            {{"host_us", b.hostUs}, {"device_us", b.deviceUs}, {"button", b.button}, {"down", b.down}});
    j["recent_buttons"] = recent;
    json faults = json::object();
    for (auto& [ep, burst] : m_failBursts)
        faults["fail_" + std::to_string(ep)] = burst.first;
    for (auto& [ep, sizes] : m_chunks)
        faults["chunks_" + std::to_string(ep)] = sizes.size();
    faults["drop_answers"] = m_dropAnswers;
    j["pending_faults"] = faults;
    j["script_errors"] = m_scriptErrors;
    j["analog_in_backlog_bytes"] = m_analogBytes.size();
    j["analog_in_dropped"] = m_analogDropped;
    json outs = json::array();
    for (int ch = 0; ch < 4; ++ch)
    {
        const Waveform& w = m_waveforms[size_t(ch)];
        std::vector<uint16_t> head;
        for (size_t i = 0; i < 8; ++i)
            head.push_back(uint16_t(w.memory[2 * i] | (w.memory[2 * i + 1] << 8)));
        // Register 27 bits 4-7 show which waveforms play, and registers 168-171 hold their
        // periods.
        outs.push_back({{"playing", bool(m_registers[27] & (0x10 << ch))},
                        {"period_us", m_registers[168 + ch]},
                        {"loop_position", w.loopPosition},
                        {"first_samples", head},
                        {"direct_value", w.directValue},
                        {"direct_writes", w.directWrites}});
    }
    j["analog_out"] = outs;
    j["audio_in"] = {{"recording", m_audioRecording},   {"armed", m_audioArmed},
                     {"recordings", m_audioRecordings}, {"bytes", m_audioInBytesTotal},
                     {"rate", m_audioInRate},           {"pre_amp_gain", m_preAmpGain}};
    json codec = json::object();
    for (auto& [k, val] : m_codec)
        codec[std::to_string(k)] = val;
    j["audio_codec"] = codec;
    j["audio_out"] = {{"played_bytes", m_audioOutPlayed},
                      {"buffered_bytes", m_audioOutBuffer.size()},
                      {"pending_transfers", m_audioOut.size()},
                      {"position_frames", (m_audioOutPlayed - m_audioOutPlayedAtReset) / 4},
                      {"buffer_size_bytes", AudioOutBufferBytes()},
                      {"stream_enabled", AudioOutPlays()},
                      {"underruns", m_audioOutUnderruns}};
    j["photo_gain_level"] = m_photoGain;
    // Register 219 is the high byte and 220 the low byte.
    j["digital_out"] = m_registers[220] | (m_registers[219] << 8);
    j["pulse"] = {{"running", bool(m_registers[192] & 1)},
                  {"idle_high", bool(m_registers[192] & 2)},
                  {"period_us", m_registers[237] | (m_registers[238] << 8) | (m_registers[239] << 16)}};
    j["auto_sync"] = bool(m_registers[192] & 4);
    json leds = json::array();
    // Register 198 bits 0-4 switch the five LEDs on. Their red, green and blue values sit in
    // registers 240, 245 and 250 onward.
    for (int i = 0; i < 5; ++i)
        leds.push_back({{"on", bool(m_registers[198] & (1 << i))},
                        {"red", m_registers[240 + i]},
                        {"green", m_registers[245 + i]},
                        {"blue", m_registers[250 + i]}});
    j["leds"] = leds;
    json pending = json::object();
    for (auto& [ep, q] : m_inRequests)
        pending[std::to_string(ep)] = q.size();
    j["pending_reads"] = pending;
    j["queued_answers"] = m_answers.size();
    j["queued_events"] = m_events.size();
    j["dropped_answers"] = m_droppedAnswers;
    return j.dump();
}

} // namespace tessaly::tempra::sim
