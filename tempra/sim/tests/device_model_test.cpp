// The device model against the protocol tables, in virtual time.
#include "tempra/sim/device_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tessaly::tempra::sim
{
namespace
{

using Bytes = std::vector<uint8_t>;

class DeviceModelTest : public ::testing::Test
{
protected:
    void SetUp() override { Make(DeviceConfig{}); }

    void Make(DeviceConfig config)
    {
        m_config = config;
        m_model = std::make_unique<DeviceModel>(config, [this] { return m_now; });
        m_model->Connect();
    }

    // Host side: one submit, then whatever the device sends back at once.
    void Send(const Bytes& packet)
    {
        m_model->Receive({{WireKind::Submit, 0x01, ++m_id, WireStatus::Ok, uint32_t(packet.size())}, packet});
        Collect();
    }
    uint32_t PostRead(uint8_t ep, uint32_t length)
    {
        m_model->Receive({{WireKind::Submit, ep, ++m_id, WireStatus::Ok, length}, {}});
        return m_id;
    }
    void Collect()
    {
        for (WireMessage& m : m_model->Poll())
            m_received.push_back(std::move(m));
    }
    void Advance(uint64_t us)
    {
        m_now += us;
        Collect();
    }
    // Completions of an endpoint, in order (taken out of the received list).
    std::vector<WireMessage> Completions(uint8_t ep)
    {
        std::vector<WireMessage> out, rest;
        for (WireMessage& m : m_received)
            (m.header.kind == WireKind::Complete && m.header.endpoint == ep ? out : rest)
                .push_back(std::move(m));
        m_received = std::move(rest);
        return out;
    }
    // Posts an answer read, sends the command and returns the answer bytes.
    Bytes Transact(const Bytes& packet, uint32_t length = 64)
    {
        PostRead(0x81, length);
        Send(packet);
        Collect();
        auto c = Completions(0x81);
        EXPECT_EQ(c.size(), 1u) << "command " << int(packet[0]);
        return c.empty() ? Bytes{} : c[0].payload;
    }
    void Authorize(const std::string& text)
    {
        Send(Command(35, 2, 36));
        for (int chunk = 0; chunk < 10; ++chunk)
        {
            Bytes p = Command(35, 1, 36);
            for (size_t i = 0; i < 32; ++i)
            {
                size_t at = size_t(chunk) * 32 + i;
                p[4 + i] = at < text.size() ? uint8_t(text[at]) : 0;
            }
            Send(p);
        }
    }
    static Bytes Command(uint8_t code, uint8_t sub, size_t length, uint16_t sequence = 0x1234)
    {
        Bytes p(length, 0);
        p[0] = code;
        if (length > 2)
        {
            p[1] = uint8_t(sequence);
            p[2] = uint8_t(sequence >> 8);
        }
        if (length > 3)
            p[3] = sub;
        return p;
    }
    static Bytes Batch(std::initializer_list<std::array<uint8_t, 3>> ops)
    {
        Bytes p = Command(0, uint8_t(ops.size()), 4);
        for (auto& op : ops)
            p.insert(p.end(), op.begin(), op.end());
        return p;
    }
    static Bytes WriteParameter(uint8_t selector, uint64_t value)
    {
        return Batch({{0x83, 1, uint8_t(value)},
                      {0x83, 2, uint8_t(value >> 8)},
                      {0x83, 3, uint8_t(value >> 16)},
                      {0x83, 4, uint8_t(value >> 24)},
                      {0x83, 5, uint8_t(value >> 32)},
                      {0x83, 255, selector}});
    }
    uint8_t ReadRegister(uint8_t reg)
    {
        Bytes p = Command(26, 1, 5);
        p[4] = reg;
        Bytes a = Transact(p);
        return a.size() == 4 ? a[3] : 0xEE;
    }
    uint64_t ReadParameter(uint8_t selector)
    {
        Bytes a = Transact(Command(24, selector, 4));
        EXPECT_EQ(a.size(), 8u);
        uint64_t v = 0;
        for (int i = 0; i < 5 && 3 + i < int(a.size()); ++i)
            v |= uint64_t(a[3 + i]) << (8 * i);
        return v;
    }
    nlohmann::json Dump() { return nlohmann::json::parse(m_model->Dump()); }
    // Decoded event records of every completion on 0x82.
    std::vector<Bytes> EventRecords()
    {
        std::vector<Bytes> out;
        for (WireMessage& m : Completions(0x82))
        {
            EXPECT_EQ(m.payload.size() % 10, 0u);
            for (size_t i = 0; i + 10 <= m.payload.size(); i += 10)
                out.emplace_back(m.payload.begin() + long(i), m.payload.begin() + long(i + 10));
        }
        return out;
    }
    static uint64_t RecordTime(const Bytes& r)
    {
        return (uint64_t(r[1]) << 32) | (uint64_t(r[2]) << 24) | (uint64_t(r[3]) << 16) |
               (uint64_t(r[4]) << 8) | r[5];
    }
    void OpenSession()
    {
        Authorize(m_config.authText);
        Send(Batch({{0x83, 7, 0}}));     // clock reset
        Send(WriteParameter(12, m_now)); // device clock = host + offset
    }

    DeviceConfig m_config;
    std::unique_ptr<DeviceModel> m_model;
    uint64_t m_now = 1'000'000;
    uint32_t m_id = 0;
    std::vector<WireMessage> m_received;
};

TEST_F(DeviceModelTest, AuthorizationOpensTheSessionAndReadsTheBlockBack)
{
    EXPECT_EQ(Transact(Command(35, 3, 36)), (Bytes{35, 0x34, 0x12, 0x00}));
    Authorize(m_config.authText);
    EXPECT_EQ(Transact(Command(35, 3, 36)), (Bytes{35, 0x34, 0x12, 0xFF}));
    // Read-back: the block 32 bytes at a time, then the header alone.
    Bytes block(320, 0);
    std::copy(m_config.authText.begin(), m_config.authText.end(), block.begin());
    for (int chunk = 0; chunk < 10; ++chunk)
    {
        Bytes a = Transact(Command(35, 1, 36), 35);
        ASSERT_EQ(a.size(), 35u);
        EXPECT_TRUE(std::equal(a.begin() + 3, a.end(), block.begin() + chunk * 32)) << chunk;
    }
    EXPECT_EQ(Transact(Command(35, 1, 36), 35).size(), 3u);
    // Close ends the session.
    Send(Command(35, 2, 36));
    EXPECT_EQ(Transact(Command(35, 3, 36))[3], 0x00);
}

TEST_F(DeviceModelTest, UnauthorizedCommandsAreIgnoredUntilTheRightBlock)
{
    Authorize("not the block");
    EXPECT_EQ(Transact(Command(35, 3, 36))[3], 0x00);
    PostRead(0x81, 64);
    Send(Command(28, 0, 3));
    EXPECT_TRUE(Completions(0x81).empty());
    EXPECT_EQ(Dump()["auth_failures"], 1);
    Authorize(m_config.authText);
    EXPECT_EQ(Transact(Command(28, 0, 3)).size(), 7u); // the read posted earlier pairs with it
}

TEST_F(DeviceModelTest, AnswersFollowTheCommandTable)
{
    DeviceConfig c;
    c.firmwareVersion = 0x0312;
    c.apiVersion = 2;
    Make(c);
    OpenSession();
    struct Case
    {
        const char* what;
        Bytes packet;
        Bytes answer;
    } cases[] = {
        {"versions", Command(28, 0, 3), {28, 0x34, 0x12, 2, 0, 0x12, 0x03}},
        {"status", Command(35, 3, 36), {35, 0x34, 0x12, 0xFF}},
        {"pre-amp gain (auto at start)", Command(30, 3, 4), {30, 0x34, 0x12, 2}},
        {"registers 128 and 129",
         []
         {
             Bytes p = Command(26, 2, 6);
             p[4] = 128;
             p[5] = 129;
             return p;
         }(),
         {26, 0x34, 0x12, 0, 0}},
        {"stream position", Command(25, 0, 6), {25, 0x34, 0x12, 0, 0, 0, 0, 0, 0}},
        {"photo gain level (full at start)", Command(32, 1, 6), {32, 0x34, 0x12, 255, 255}},
        {"current value, sampling off", Command(31, 0, 4), {31, 0x34, 0x12, 0, 0}},
        {"parameter 9", Command(24, 9, 4), {24, 0x34, 0x12, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Transact(k.packet), k.answer) << k.what;
    // LED calibration: 15 floats in two blocks.
    Bytes first = Transact(Command(27, 6, 36)), second = Transact(Command(27, 8, 36));
    ASSERT_EQ(first.size(), 35u);
    ASSERT_EQ(second.size(), 35u);
    float f;
    std::memcpy(&f, &first[3], 4);
    EXPECT_EQ(f, 1.0f);
    std::memcpy(&f, &second[3 + 24], 4);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(second[3 + 28], 0);
}

TEST_F(DeviceModelTest, RegisterOpsApplyToTheDevice)
{
    OpenSession();
    struct Case
    {
        uint8_t start, op, value, expect;
    } cases[] = {
        {0xFF, 0x80, 0x0F, 0xF0}, // clear bits
        {0x10, 0x81, 0x01, 0x11}, // set bits
        {0x04, 0x82, 0x06, 0x02}, // toggle
        {0x12, 0x83, 0x34, 0x34}, // write
        {0xFF, 0x84, 0x02, 0x01}, // add, wrapping
        {0x01, 0x85, 0x02, 0xFF}, // subtract, wrapping
        {0x10, 0x86, 0x11, 0x10}, // multiply, wrapping
        {0x09, 0x87, 0x02, 0x04}, // divide
        {0x09, 0x87, 0x00, 0x09}, // divide by 0 leaves it
        {0x00, 0x03, 0x55, 0x55}, // without the mirror flag: the device still writes
    };
    for (const Case& c : cases)
    {
        Send(Batch({{0x83, 130, c.start}, {c.op, 130, c.value}}));
        EXPECT_EQ(ReadRegister(130), c.expect) << "op " << int(c.op);
    }
}

TEST_F(DeviceModelTest, MalformedPacketsAreCountedNotExecuted)
{
    OpenSession();
    Bytes shortBatch = Batch({{0x83, 130, 9}});
    shortBatch.pop_back();
    Send(shortBatch);
    Bytes longVersion = Command(28, 0, 4); // 28 sends 3 bytes
    Send(longVersion);
    Bytes tooMany = Command(0, 21, 4);
    tooMany.resize(64);
    Send(tooMany);
    EXPECT_EQ(ReadRegister(130), 0);
    EXPECT_EQ(Dump()["protocol_errors"], 3);
}

TEST_F(DeviceModelTest, ParametersRoundTripThroughSelectors)
{
    OpenSession();
    // Channel sampling parameters: written with 10 + index, read with 9 + index.
    Send(WriteParameter(10 | (1 << 6), 0x12'0030'01F4ull));
    EXPECT_EQ(ReadParameter(9 | (1 << 6)), 0x12'0030'01F4ull);
    EXPECT_EQ(ReadParameter(9), 0u);
    auto d = Dump();
    EXPECT_EQ(d["analog_in"][1]["period_us"], 500);
    EXPECT_EQ(d["analog_in"][1]["filter"], 3);
    EXPECT_EQ(d["analog_in"][1]["sub_sampling"], 0x12);
    // Rate correction read back through parameter 13: bit 31 set when it
    // speeds the clock up.
    Send(WriteParameter(11, 0xFF'00'0F4240ull));
    EXPECT_EQ(ReadParameter(13), 0x80000000u | 0x0F4240u);
    Send(WriteParameter(11, 0xFE'00'1E8480ull));
    EXPECT_EQ(ReadParameter(13), 0x1E8480u);
    EXPECT_DOUBLE_EQ(Dump()["clock"]["rate_correction_ppm"], -0.5);
    Send(WriteParameter(11, 0));
    EXPECT_EQ(ReadParameter(13), 0u);
}

TEST_F(DeviceModelTest, ClockFollowsOffsetDriftStepsAndCorrection)
{
    DeviceConfig c;
    c.clockOffsetUs = 5000;
    c.driftPpm = 150;
    Make(c);
    OpenSession();
    EXPECT_EQ(m_model->DeviceTimeNow(), m_now + 5000);
    Advance(2'000'000);
    EXPECT_EQ(m_model->DeviceTimeNow(), m_now + 5000 + 300);
    // A step of -5300 (a negative 40-bit value) brings it back to the host.
    Send(WriteParameter(12, (uint64_t(1) << 40) - 5300));
    EXPECT_EQ(m_model->DeviceTimeNow(), m_now);
    // A correction of -150 us per second (period 6666, slowing) cancels the
    // drift to within the period's rounding.
    Send(WriteParameter(11, 0xFE'00'000000ull | 6666));
    uint64_t start = m_model->DeviceTimeNow();
    Advance(10'000'000);
    EXPECT_NEAR(double(m_model->DeviceTimeNow() - start), 10'000'000.0, 1.0);
}

TEST_F(DeviceModelTest, SyncExchangeStampsArriveAsEventRecords)
{
    DeviceConfig c;
    c.latencyUs = 100;
    c.syncTurnaroundUs = 20;
    c.clockOffsetUs = 777;
    Make(c);
    OpenSession();
    PostRead(0x82, 510);
    Advance(1000);
    EXPECT_EQ(EventRecords().size(), 1u); // the count-0 record of the reset
    PostRead(0x82, 510);
    PostRead(0x81, 10);
    uint64_t t1 = m_now;
    Send({22, 6, 0, 0});
    EXPECT_TRUE(Completions(0x81).empty()); // not before the latency
    Advance(220);
    auto answers = Completions(0x81);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].payload, (Bytes{22, 6, 0}));
    PostRead(0x82, 510);
    Collect();
    auto records = EventRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], 22);
    EXPECT_EQ(RecordTime(records[0]), t1 + 100 + 777);
    EXPECT_EQ(records[1][0], 23);
    EXPECT_EQ(RecordTime(records[1]), t1 + 120 + 777);
    EXPECT_EQ(records[1][6] | (records[1][7] << 8), 6);
}

TEST_F(DeviceModelTest, ButtonsFromTimelineAndControlGiveRecordsAndRegisters)
{
    DeviceConfig c;
    std::string error;
    ASSERT_TRUE(ApplyConfigSetting(c, "buttons", "10:+3,25:-3", error)) << error;
    Make(c);
    OpenSession();
    uint64_t session = m_now;
    PostRead(0x82, 510);
    Collect();
    ASSERT_EQ(EventRecords().size(), 1u); // the count-0 record of the clock reset
    Advance(30'000);
    PostRead(0x82, 510);
    Collect();
    auto r = EventRecords();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Bytes{0, r[0][1], r[0][2], r[0][3], r[0][4], r[0][5], 0x00, 0x04, 0x00, 0x04}));
    EXPECT_EQ(RecordTime(r[0]), session + 10'000);
    EXPECT_EQ(r[1][7], 0x00); // released
    EXPECT_EQ(r[1][9], 0x04);
    EXPECT_EQ(m_model->Control("press 12"), "ok");
    Bytes p = Command(26, 2, 6);
    p[4] = 6;
    p[5] = 7;
    EXPECT_EQ(Transact(p), (Bytes{26, 0x34, 0x12, 0x08, 0x00}));
    EXPECT_EQ(m_model->Control("press 17"), "error unknown or malformed command: press 17");
}

TEST_F(DeviceModelTest, EventCountIsReportedAndCanBeWrong)
{
    DeviceConfig c;
    c.countIntervalUs = 1000;
    Make(c);
    OpenSession();
    m_model->Control("press 1");
    m_model->Control("press 2");
    Advance(2000);
    PostRead(0x82, 510);
    Collect();
    auto r = EventRecords();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0][0], 2); // count 0 from the reset
    EXPECT_EQ(r[0][9], 0);
    EXPECT_EQ(r[3][0], 2);
    EXPECT_EQ(r[3][9], 2);
    m_model->Control("wrong-count");
    m_model->Control("overflow");
    m_model->Control("status 9");
    PostRead(0x82, 510);
    Collect();
    r = EventRecords();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][9], 3);
    EXPECT_EQ(r[1][0], 5);
    EXPECT_EQ(r[2][0], 1);
    EXPECT_EQ(r[2][6], 9);
}

TEST_F(DeviceModelTest, InjectedTransferFaults)
{
    OpenSession();
    // A burst of failures completes posted reads at once, without data.
    EXPECT_EQ(m_model->Control("fail 0x82 2"), "ok");
    for (int i = 0; i < 3; ++i)
        PostRead(0x82, 510);
    Collect();
    auto c = Completions(0x82);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].header.status, WireStatus::Error);
    EXPECT_EQ(c[1].header.status, WireStatus::Error);
    EXPECT_EQ(c[2].header.status, WireStatus::Ok); // the pending count-0 record
    // Dropped answers never come; the next command's answer does.
    m_model->Control("drop-answers 1");
    PostRead(0x81, 64);
    Send(Command(28, 0, 3));
    Advance(10);
    EXPECT_TRUE(Completions(0x81).empty());
    Send(Command(28, 0, 3));
    EXPECT_EQ(Completions(0x81).size(), 1u);
    // A failing command write is not executed.
    m_model->Control("fail 1 1");
    Send(Batch({{0x83, 131, 7}}));
    auto w = Completions(0x01);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back().header.status, WireStatus::Error);
    EXPECT_EQ(ReadRegister(131), 0);
    // Abort cancels what is posted.
    PostRead(0x86, 65492);
    m_model->Receive({{WireKind::Abort, 0x86, 0, WireStatus::Ok, 0}, {}});
    Collect();
    auto a = Completions(0x86);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].header.status, WireStatus::Cancelled);
    // Removal: one notice, then silence.
    EXPECT_EQ(m_model->Control("remove"), "ok");
    auto notice = m_model->Poll();
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].header.kind, WireKind::Notice);
    EXPECT_EQ(notice[0].header.status, WireStatus::NoDevice);
    EXPECT_TRUE(m_model->Poll().empty());
    EXPECT_TRUE(m_model->Removed());
}

TEST_F(DeviceModelTest, AnalogStreamHonoursRateEnableAndGaps)
{
    OpenSession();
    Send(WriteParameter(10, 1000));   // channel 1: 1 kHz
    Send(Batch({{0x81, 215, 0x03}})); // sampling on
    Advance(5000);
    PostRead(0x88, 4096);
    Collect();
    EXPECT_TRUE(Completions(0x88).empty()); // not recording: nothing streams
    Send(Batch({{0x81, 193, 0x10}}));       // recording enable, channel 1
    m_model->Control("chunk 0x88 3");       // first completion splits a record
    Advance(10'000);
    PostRead(0x88, 4096);
    Advance(2000);
    Bytes stream;
    for (auto& m : Completions(0x88))
        stream.insert(stream.end(), m.payload.begin(), m.payload.end());
    m_model->Control("analog-gap 1");
    Advance(1000);
    Send(Batch({{0x80, 193, 0x10}})); // recording ends: control record
    PostRead(0x88, 4096);
    Advance(2000);
    for (auto& m : Completions(0x88))
        stream.insert(stream.end(), m.payload.begin(), m.payload.end());
    // 13 ms of 1 kHz sampling, 8 bytes per record, then the 2-byte control
    // record with channel 1's bit.
    ASSERT_EQ(stream.size() % 8, 2u);
    size_t records = stream.size() / 8;
    EXPECT_GE(records, 12u);
    EXPECT_LE(records, 14u);
    std::vector<int> sequences;
    for (size_t i = 0; i < records; ++i)
    {
        uint16_t head = uint16_t(stream[8 * i] | (stream[8 * i + 1] << 8));
        EXPECT_EQ(head & 0xF000, 0xC000) << i; // long, sequenced, channel index 0
        sequences.push_back(stream[8 * i + 2]);
    }
    EXPECT_EQ(stream[stream.size() - 2], 0x01);
    EXPECT_EQ(stream[stream.size() - 1], 0x30);
    int gaps = 0;
    for (size_t i = 1; i < sequences.size(); ++i)
        if (sequences[i] != ((sequences[i - 1] + 1) & 0x7F))
            ++gaps;
    EXPECT_EQ(gaps, 1);
    // A period below 5 us is not a rate the device runs.
    Send(WriteParameter(10, 4));
    Send(Batch({{0x81, 193, 0x10}}));
    EXPECT_FALSE(Dump()["analog_in"][0]["streaming"]);
}

TEST_F(DeviceModelTest, AudioInRecordingEndsWithAShortCompletion)
{
    OpenSession();
    PostRead(0x86, 65492);
    Send(Batch({{0x81, 193, 0x04}})); // start immediately
    Advance(100'000);                 // 4800 samples
    EXPECT_TRUE(Completions(0x86).empty());
    Send(Batch({{0x80, 193, 0x07}})); // stop
    Collect();
    auto c = Completions(0x86);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].payload.size(), 9600u);
    PostRead(0x86, 65492);
    Advance(50'000);
    EXPECT_TRUE(Completions(0x86).empty()); // idle until the next recording
    // A recording that fills its transfer exactly ends with an empty one.
    Bytes rate = Command(25, 4, 6);
    rate[4] = 0x10;
    rate[5] = 0x09;
    Send(rate);
    Send(Batch({{0x83, 199, 0}, {0x83, 200, 100}, {0x81, 193, 0x04}})); // 100 ms
    Advance(200'000);
    c = Completions(0x86);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].payload.size(), 1600u); // 100 ms at 8 kHz
    EXPECT_EQ(Dump()["audio_in"]["recordings"], 2);
    EXPECT_EQ(ReadRegister(193) & 7, 0);
}

TEST_F(DeviceModelTest, AudioOutIsPlayedAtRealTimeWhileTheStreamIsOnFromABufferTheRegisterSizes)
{
    struct AudioOutCase
    {
        const char* what;
        uint32_t powerOnBytes; // the configured power-on size, 0 for the default
        int sizeRegister;      // written by the host, or -1
        size_t buffered;       // what the device takes ahead of playback
        double ratePpm = 0;    // the output's rate error
    };
    const AudioOutCase cases[] = {
        {"default (10 ms)", 0, -1, 1920},
        {"power-on 100 frames", 400, -1, 400},
        {"4 ms written", 0, 96, 768},
        {"10 ms written over a small power-on size", 400, 240, 1920},
        {"an output at half the rate", 0, -1, 1920, -500000},
    };
    for (const AudioOutCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        DeviceConfig config;
        if (c.powerOnBytes)
            config.audioOutBufferBytes = c.powerOnBytes;
        config.audioOutRatePpm = c.ratePpm;
        Make(config);
        OpenSession();
        if (c.sizeRegister >= 0)
            Send(Batch({{0x83, 213, uint8_t(c.sizeRegister)}}));
        EXPECT_EQ(ReadRegister(213), c.buffered / 8);
        Bytes played;
        m_model->SetAudioOutSink([&](const uint8_t* d, size_t n) { played.insert(played.end(), d, d + n); });
        Bytes data(38400);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i);
        // With the stream off the device takes its buffer's worth and plays
        // nothing, however long it waits.
        m_model->Receive({{WireKind::Submit, 0x04, 77, WireStatus::Ok, uint32_t(data.size())}, data});
        Advance(500'000);
        EXPECT_TRUE(played.empty());
        EXPECT_EQ(Dump()["audio_out"]["buffered_bytes"], c.buffered);
        EXPECT_EQ(Dump()["audio_out"]["stream_enabled"], false);
        EXPECT_TRUE(Completions(0x04).empty());
        // Switched on it plays at 192 bytes a millisecond (at its own
        // rate), and the write completes once the last byte is in the
        // buffer.
        Send(Batch({{0x81, 192, 0x80}}));
        EXPECT_EQ(Dump()["audio_out"]["stream_enabled"], true);
        const auto untilTaken =
            uint64_t(double((data.size() - c.buffered) * 1000 / 192) / (1.0 + c.ratePpm * 1e-6));
        Advance(untilTaken - 2000);
        EXPECT_TRUE(Completions(0x04).empty());
        Advance(3000);
        auto done = Completions(0x04);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].header.id, 77u);
        EXPECT_EQ(done[0].header.value, 38400u);
        // Switched off mid-way it stops where it was, and goes on from there.
        Advance(1000);
        Send(Batch({{0x80, 192, 0x80}}));
        const size_t atStop = played.size();
        Advance(100'000);
        EXPECT_EQ(played.size(), atStop);
        Send(Batch({{0x81, 192, 0x80}}));
        Advance(300'000);
        EXPECT_EQ(played, data);
        Bytes pos = Transact(Command(25, 0, 6));
        EXPECT_EQ(pos[3] | (pos[4] << 8), 9600 / 128); // 9600 frames
        EXPECT_EQ(pos[7], 9600 % 128);
        // It ran dry once, at the end, with the stream still on.
        EXPECT_EQ(Dump()["audio_out"]["underruns"], 1);
    }
}

TEST_F(DeviceModelTest, WaveformMemoryLoopMarkersAndDirectValue)
{
    OpenSession();
    Bytes w = Command(33, 0, 64);
    w[1] = 0x00;
    w[2] = 0x70;         // sample data from index 0
    w[3] = (1 << 6) | 4; // channel 2, 4 bytes
    w[4] = 0x34;
    w[5] = 0x02;
    w[6] = 0xFF;
    w[7] = 0x0F;
    Send(w);
    Bytes loop = Command(33, 0, 64);
    loop[1] = 3; // 0x7800 | (2 * 1 + 1)
    loop[2] = 0x78;
    loop[3] = (1 << 6) | 1;
    loop[4] = 128;
    Send(loop);
    Send(Batch({{0x83, 216, 0x80 | 0x20 | 0x0A}, {0x83, 217, 0xBC}, {0x81, 18, 0x08}}));
    auto d = Dump()["analog_out"];
    EXPECT_EQ(d[1]["first_samples"][0], 0x234);
    EXPECT_EQ(d[1]["first_samples"][1], 0xFFF);
    EXPECT_EQ(d[1]["loop_position"], 1);
    EXPECT_EQ(d[2]["direct_value"], 0xABC);
    EXPECT_EQ(ReadRegister(18) & 0x08, 0);
}

TEST_F(DeviceModelTest, DescriptorsAndUnknownRequests)
{
    auto control = [&](uint16_t value, uint16_t length, uint8_t request = 6)
    {
        Bytes setup = EncodeSetup({0x80, request, value, 0x0409, length});
        m_model->Receive({{WireKind::Control, 0, ++m_id, WireStatus::Ok, length}, setup});
        auto out = m_model->Poll();
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? WireMessage{} : out[0];
    };
    WireMessage serial = control(0x0303, 34);
    EXPECT_EQ(serial.header.status, WireStatus::Ok);
    ASSERT_EQ(serial.payload.size(), 2u + 2 * m_config.serial.size());
    EXPECT_EQ(serial.payload[2], uint8_t(m_config.serial[0]));
    EXPECT_EQ(control(0x0303, 4).payload.size(), 4u); // cut to wLength
    WireMessage device = control(0x0100, 18);
    ASSERT_EQ(device.payload.size(), 18u);
    EXPECT_EQ(device.payload[8] | (device.payload[9] << 8), kVendorId);
    EXPECT_EQ(control(0x0309, 34).header.status, WireStatus::Stall);
    EXPECT_EQ(control(0x0303, 34, 9).header.status, WireStatus::Stall);
}

TEST_F(DeviceModelTest, ConfigSettingsRejectBadValues)
{
    DeviceConfig c;
    std::string error;
    struct Case
    {
        const char* key;
        std::string value;
        bool ok;
    } cases[] = {{"serial", "AB-12_x", true},
                 {"serial", "a/b", false},
                 {"serial", "", false},
                 {"drift_ppm", "150", true},
                 {"drift_ppm", "nan", false},
                 {"analog2", "square,5,0.5,0.5", true},
                 {"analog5", "sine", false},
                 {"analog1", "wobble", false},
                 {"buttons", "5:+1,9:-1", true},
                 {"buttons", "5:*1", false},
                 {"buttons", "5:+17", false},
                 {"auth_text", std::string(321, 'x'), false},
                 {"at", "5:status 9", true},
                 {"at", "x:status 9", false},
                 {"at", "5: ", false},
                 {"no_such_key", "1", false},
                 {"audio_out_rate_ppm", "-500000", true},
                 {"audio_out_rate_ppm", "-1000000", false}};
    for (const Case& k : cases)
        EXPECT_EQ(ApplyConfigSetting(c, k.key, k.value, error), k.ok) << k.key << "=" << k.value;
}

TEST_F(DeviceModelTest, NextWakeWaitsForTheHostsReads)
{
    DeviceConfig c;
    c.latencyUs = 50;
    Make(c);
    OpenSession();
    // An answer is queued but nothing reads it: no wake-up, so a server does
    // not spin on work it cannot deliver.
    Send(Command(28, 0, 3));
    Advance(1000);
    EXPECT_EQ(m_model->NextWakeUs(), UINT64_MAX);
    // With a read posted, the wake-up is the answer's due time.
    PostRead(0x81, 64);
    Send(Command(28, 0, 3));
    Collect();
    EXPECT_EQ(Completions(0x81).size(), 1u);
    PostRead(0x81, 64);
    EXPECT_EQ(m_model->NextWakeUs(), m_now + 50);
}

TEST_F(DeviceModelTest, AudioInStartsAtOnsetAndStopsAfterTheOffsetInterval)
{
    DeviceConfig c;
    c.voiceOnsetMs = 50;
    c.voiceMs = 100;
    c.toneAmplitude = 0.5;
    Make(c);
    OpenSession();
    PostRead(0x86, 65492);
    // Onset and offset thresholds 64/255, 20 ms after the offset, then arm:
    // start at onset (bit 0) and stop at offset (bit 1).
    Send(Batch({{0x83, 206, 64}, {0x83, 205, 64}, {0x83, 201, 0}, {0x83, 202, 20}, {0x81, 193, 0x03}}));
    for (int ms = 0; ms < 49; ++ms)
        Advance(1000);
    EXPECT_FALSE(Dump()["audio_in"]["recording"]);
    for (int ms = 49; ms < 300; ++ms)
        Advance(1000);
    auto done = Completions(0x86);
    ASSERT_EQ(done.size(), 1u);
    // 100 ms of voice and 20 ms of silence at 48 kHz, 16-bit mono.
    EXPECT_NEAR(double(done[0].payload.size()), 120.0 * 48 * 2, 4.0);
    EXPECT_EQ(ReadRegister(193) & 7, 0);
}

TEST_F(DeviceModelTest, PhotoSensorGainLevelsAndTheChannelItScales)
{
    OpenSession();
    struct Case
    {
        uint8_t high, low;
        int level;
    } cases[] = {{255, 255, 5119}, {0, 236, 0}, {50, 246, 1010}};
    for (const Case& k : cases)
    {
        Bytes set = Command(32, 2, 6);
        set[4] = k.high;
        set[5] = k.low;
        Send(set);
        EXPECT_EQ(Transact(Command(32, 1, 6)), (Bytes{32, 0x34, 0x12, k.high, k.low})) << k.level;
        EXPECT_EQ(Dump()["photo_gain_level"], k.level);
    }
    // Channel 4 reads through the gain: at level 1010 its value is scaled
    // by 1010/5119.
    Send(Batch({{0x81, 215, 0xC0}}));
    Bytes full = Transact(Command(31, 3, 4));
    uint16_t scaled = uint16_t(full[3] | (full[4] << 8));
    Bytes set = Command(32, 2, 6);
    set[4] = 255;
    set[5] = 255;
    Send(set);
    Bytes unscaled = Transact(Command(31, 3, 4));
    EXPECT_NEAR(double(scaled), (unscaled[3] | (unscaled[4] << 8)) * 1010.0 / 5119.0, 1.0);
}

TEST_F(DeviceModelTest, JitteredAnswersStayInOrderAndWithinTheirBound)
{
    DeviceConfig c;
    c.latencyUs = 100;
    c.jitterUs = 400;
    c.seed = 7;
    Make(c);
    OpenSession();
    uint64_t sent = m_now;
    for (int i = 0; i < 20; ++i)
    {
        PostRead(0x81, 64);
        Bytes p = Command(28, 0, 3, uint16_t(i));
        Send(p);
    }
    Advance(99);
    EXPECT_TRUE(Completions(0x81).empty());
    Advance(401);
    auto answers = Completions(0x81);
    ASSERT_EQ(answers.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(answers[size_t(i)].payload[1], i);
    EXPECT_LE(m_now - sent, 500u);
}

TEST_F(DeviceModelTest, AudioInSinkSeesWhatTheHostReceivesWithGainAndPreOnset)
{
    DeviceConfig c;
    c.voiceOnsetMs = 30;
    c.toneAmplitude = 0.25;
    c.toneHz = 1000;
    Make(c);
    OpenSession();
    Bytes sunk;
    int starts = 0;
    m_model->SetAudioInSink(
        [&](const uint8_t* d, size_t n, uint32_t rate, bool start)
        {
            EXPECT_EQ(rate, 48000u);
            starts += start;
            sunk.insert(sunk.end(), d, d + n);
        });
    Bytes gain = Command(25, 4, 6); // digital gain +6 dB
    gain[4] = 2;
    gain[5] = 6 + 23;
    Send(gain);
    PostRead(0x86, 65492);
    // Start at onset with 10 ms of pre-onset; 60 ms long.
    Send(Batch({{0x83, 206, 10},
                {0x83, 203, 0},
                {0x83, 204, 10},
                {0x83, 199, 0},
                {0x83, 200, 60},
                {0x81, 193, 0x01}}));
    for (int ms = 0; ms < 120; ++ms)
        Advance(1000);
    auto done = Completions(0x86);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload.size(), 60u * 48 * 2);
    EXPECT_EQ(sunk, done[0].payload);
    EXPECT_EQ(starts, 1);
    // The first 10 ms are the silence before the onset; the tone follows at
    // 0.25 raised by 6 dB.
    int16_t peakBefore = 0, peakAfter = 0;
    for (size_t i = 0; i + 1 < sunk.size(); i += 2)
    {
        int16_t v = int16_t(sunk[i] | (sunk[i + 1] << 8));
        (i < 480 * 2 ? peakBefore : peakAfter) = std::max<int16_t>(i < 480 * 2 ? peakBefore : peakAfter, v);
    }
    EXPECT_EQ(peakBefore, 0);
    EXPECT_NEAR(peakAfter, 0.25 * std::pow(10.0, 6 / 20.0) * 32767, 40);
}

TEST_F(DeviceModelTest, AnalogSubSamplingAndFilter)
{
    DeviceConfig c;
    std::string error;
    ASSERT_TRUE(ApplyConfigSetting(c, "analog1", "square,50,0.25,0.5", error)) << error;
    Make(c);
    OpenSession();
    struct Case
    {
        uint64_t subSampling, filter;
        size_t records;
    } cases[] = {{0, 0, 40}, {1, 0, 40}, {4, 0, 10}, {0, 2048, 40}};
    for (const Case& k : cases)
    {
        // 1 kHz for 40 ms, then recording off (its control record ends the
        // stream of this case).
        Send(WriteParameter(10, (k.subSampling << 32) | (k.filter << 20) | 1000));
        Send(Batch({{0x81, 215, 0x03}, {0x81, 193, 0x10}}));
        Advance(40'000);
        Send(Batch({{0x80, 193, 0x10}}));
        Bytes stream;
        for (int i = 0; i < 4; ++i)
        {
            PostRead(0x88, 4096);
            Advance(2000);
        }
        for (auto& m : Completions(0x88))
            stream.insert(stream.end(), m.payload.begin(), m.payload.end());
        ASSERT_EQ(stream.size() % 8, 2u);
        EXPECT_NEAR(double(stream.size() / 8), double(k.records), 1.0) << k.subSampling;
        // Unfiltered values are the square's two levels only; filtered ones
        // pass through the levels between.
        bool between = false;
        for (size_t r = 0; r + 8 <= stream.size(); r += 8)
        {
            int v = (stream[r] | (stream[r + 1] << 8)) & 0xFFF;
            between = between || (v > 1030 && v < 3060);
        }
        EXPECT_EQ(between, k.filter != 0) << k.filter;
    }
}

TEST_F(DeviceModelTest, ScriptedCommandsRunAtTheirTimes)
{
    DeviceConfig c;
    std::string error;
    for (const char* entry : {"20:bogus", "10:click 2 3", "5:status 7"})
        ASSERT_TRUE(ApplyConfigSetting(c, "at", entry, error)) << error;
    Make(c);
    OpenSession();
    uint64_t session = m_now;
    PostRead(0x82, 510);
    Advance(100);
    EXPECT_EQ(EventRecords().size(), 1u); // the count-0 record
    for (int ms = 0; ms < 25; ++ms)
        Advance(1000);
    PostRead(0x82, 510);
    Collect();
    auto r = EventRecords();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][0], 1);
    EXPECT_EQ(r[0][6], 7);
    EXPECT_EQ(RecordTime(r[0]), session + 5000);
    EXPECT_EQ(RecordTime(r[1]), session + 10'000); // press
    EXPECT_EQ(RecordTime(r[2]), session + 13'000); // release
    EXPECT_EQ(Dump()["script_errors"], 1);
}

// A step that comes late (a loaded host) plays what fell due in the order
// of its times: a command between two presses still comes between them.
TEST_F(DeviceModelTest, WhatFellDueDuringALateStepHappensInTheOrderOfItsTimes)
{
    DeviceConfig c;
    std::string error;
    ASSERT_TRUE(ApplyConfigSetting(c, "buttons", "12:+1,13:-1,15:+2", error)) << error;
    for (const char* entry : {"14:status 7", "11:click 3 1"})
        ASSERT_TRUE(ApplyConfigSetting(c, "at", entry, error)) << error;
    Make(c);
    OpenSession();
    const uint64_t session = m_now;
    PostRead(0x82, 510);
    Advance(100);
    EXPECT_EQ(EventRecords().size(), 1u); // the count-0 record
    Advance(30'000); // one step, all of it due
    PostRead(0x82, 510);
    Collect();
    const auto r = EventRecords();
    ASSERT_EQ(r.size(), 6u);
    const uint64_t expected[] = {11'000, 12'000, 12'000, 13'000, 14'000, 15'000};
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(RecordTime(r[i]), session + expected[i]) << i;
    EXPECT_EQ(r[4][0], 1); // the status, between the presses
    EXPECT_EQ(r[4][6], 7);
}

TEST_F(DeviceModelTest, ANewHostGetsNothingQueuedWithoutAHost)
{
    OpenSession();
    Send(Command(28, 0, 3)); // an answer nobody read
    m_model->Disconnect();
    EXPECT_EQ(m_model->Control("press 1"), "ok");
    m_model->Connect();
    OpenSession();
    PostRead(0x82, 510);
    Collect();
    auto r = EventRecords();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], 2); // only the count-0 record of this session's reset
    Bytes p = Command(26, 1, 5);
    p[4] = 7;
    EXPECT_EQ(Transact(p), (Bytes{26, 0x34, 0x12, 0x01})); // button 1 is down
}

TEST_F(DeviceModelTest, DebounceSwallowsBouncesAndStampsTheFirstEdge)
{
    OpenSession();
    Send(Batch({{0x83, 222, 5}})); // button 2: 5 ms
    PostRead(0x82, 510);
    Collect();
    EventRecords(); // the count-0 record
    uint64_t first = m_now;
    m_model->Control("click 2 2"); // a 2 ms bounce
    for (int ms = 0; ms < 10; ++ms)
        Advance(1000);
    m_model->Control("press 2");
    uint64_t held = m_now;
    Advance(4000);
    PostRead(0x82, 510);
    Collect();
    EXPECT_TRUE(EventRecords().empty()); // not settled yet
    Advance(1000);
    auto r = EventRecords();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][7], 0x02);
    EXPECT_EQ(RecordTime(r[0]), held);
    EXPECT_NE(RecordTime(r[0]), first);
    auto d = Dump()["buttons"];
    EXPECT_EQ(d["bounces"], 1);
    EXPECT_EQ(d["states"], 2);
}

TEST_F(DeviceModelTest, PseudoButtonsFollowTheVoiceKeyAndAnalogThresholds)
{
    DeviceConfig c;
    c.voiceOnsetMs = 10;
    c.voiceMs = 20;
    std::string error;
    ASSERT_TRUE(ApplyConfigSetting(c, "analog2", "square,25,0.3,0.5", error)) << error;
    Make(c);
    OpenSession();
    // Voice key on button 6, channel 2 on button 10, both switched on, with
    // thresholds at about half scale; audio armed (start at onset).
    Send(Batch({{0x83, 206, 100},
                {0x83, 205, 100},
                {0x83, 187, 128},
                {0x83, 186, 128},
                {0x83, 194, 0x05},
                {0x81, 215, 0x0C},
                {0x81, 193, 0x01}}));
    std::vector<uint16_t> states;
    for (int ms = 0; ms < 60; ++ms)
    {
        Advance(1000);
        uint16_t now = Dump()["buttons"]["states"];
        if (states.empty() || states.back() != now)
            states.push_back(now);
    }
    auto has = [&](uint16_t bit)
    { return std::any_of(states.begin(), states.end(), [&](uint16_t s) { return s & bit; }); };
    EXPECT_TRUE(has(1u << 5)) << "voice key";
    EXPECT_TRUE(has(1u << 9)) << "channel 2";
    EXPECT_FALSE(has(1u << 8)) << "channel 1 is not switched on";
    // The 25 Hz square crosses both ways within 60 ms; the voice ends.
    EXPECT_FALSE(Dump()["buttons"]["states"].get<int>() & (1 << 5));
    EXPECT_GE(states.size(), 4u);
}

} // namespace
} // namespace tessaly::tempra::sim
