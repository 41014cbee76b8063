// The SNTP exchange against the simulated server: bursts, derived records,
// the reply checks and the limits on failed attempts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "clocks/NetTimeKit/sntp_exchange.h"
#include "support/simulated_sntp_server.h"

namespace
{

class ExchangeTest : public ::testing::Test
{
protected:
    ExchangeTest()
    {
        SntpClientSettings settings;
        settings.server = "127.0.0.1";
        settings.logLevel = 0;
        m_client = std::make_unique<CSNTPClient>(settings, m_world.Counter());
        m_transport = m_world.CreateTransport();
        // The last argument is the reply timeout in milliseconds; the failure test below expects
        // each lost reply to cost at least 50'000'000 ns of simulated time.
        m_exchange = std::make_unique<CSntpExchange>(*m_client, *m_transport, 50);
        m_exchange->Open("127.0.0.1", 123);
        // The previous sink is saved so the destructor can restore it before m_debug, which this
        // lambda writes into through `this`, is destroyed.
        m_previousSink = SetSntpDebugSink([this](std::string_view text) { m_debug.emplace_back(text); });
    }
    ~ExchangeTest() override { SetSntpDebugSink(m_previousSink); }

    // Substring match over every captured debug line; with nothing captured it returns false.
    bool DebugSaid(std::string_view text) const
    {
        for (const std::string& line : m_debug)
        {
            if (line.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    CSimulatedSntpWorld m_world;
    std::unique_ptr<CSNTPClient> m_client;
    std::unique_ptr<ISntpTransport> m_transport;
    std::unique_ptr<CSntpExchange> m_exchange;
    std::vector<std::string> m_debug;
    SntpDebugSink m_previousSink;
};

TEST_F(ExchangeTest, BurstMeasuresThreeExchangesAndDerivesTwoRecords)
{
    // Zero jitter makes every round trip the same, so the 212 us expectation below holds for all
    // three exchanges.
    m_world.SetDelays(100'000, 0);
    SntpBurst burst;
    ASSERT_TRUE(m_exchange->Burst(burst));
    // Exactly three requests means no attempt was repeated when every reply arrives.
    EXPECT_EQ(m_world.RequestCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const CSntpSample& r = burst.records[i];
        EXPECT_FALSE(r.derived);
        // Round trip 212 us: two delays, the server's 10 us and the send.
        EXPECT_NEAR(sntp::MicrosecondsFromUnits(static_cast<double>(r.RoundTrip())), 212, 1);
        EXPECT_EQ(r.ServerTime(), r.T3);
        EXPECT_EQ(r.ClientTime(), r.T4);
        // Each stored counter is the one at which T4 was read, so converting it back through the
        // client gives T4 again.
        EXPECT_EQ(m_client->GetNtpTimeAt(burst.counters[i]), r.T4);
    }
    // Records 3 and 4 pair the reply of measured exchange i with the request of exchange i + 1,
    // and reuse exchange i's counter.
    for (size_t k = 3; k < 5; ++k)
    {
        const size_t i = k - 3;
        const CSntpSample& d = burst.records[k];
        EXPECT_TRUE(d.derived);
        EXPECT_EQ(d.T1, burst.records[i].T4);
        EXPECT_EQ(d.T2, burst.records[i].T3);
        EXPECT_EQ(d.T3, burst.records[i + 1].T2);
        EXPECT_EQ(d.T4, burst.records[i + 1].T1);
        EXPECT_EQ(burst.counters[k], burst.counters[i]);
        EXPECT_EQ(d.ServerTime(), d.T2);
        EXPECT_EQ(d.ClientTime(), d.T1);
    }
    // Derived records wrap to a huge round trip, so a measured one wins.
    EXPECT_LT(ChooseBestRecord(burst.records), 3u);
    EXPECT_EQ(m_exchange->GetUdpTimeouts(), 0u);
}

// Round trips 300, 200, 200, 250, 200 tie at 200 on indices 1, 2 and 4; the first of them, 1, must
// win.
TEST_F(ExchangeTest, BestRecordIsTheFastestAndTheEarliestOnATie)
{
    std::vector<CSntpSample> records(5);
    const uint64_t roundTrips[] = {300, 200, 200, 250, 200};
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i].T1 = 1000;
        records[i].T4 = 1000 + roundTrips[i];
    }
    EXPECT_EQ(ChooseBestRecord(records), 1u);

    CSntpSample r;
    r.T1 = 100;
    r.T2 = 180;
    r.T3 = 190;
    r.T4 = 150;
    // ((180 - 100) + (190 - 150)) / 2 = (80 + 40) / 2 = 60.
    EXPECT_EQ(r.Offset(), ((180 - 100) + (190 - 150)) / 2);
    r.T2 = 40;
    r.T3 = 41;
    // The sum is -169, and -169 / 2 gives -84, not -85.
    EXPECT_EQ(r.Offset(), (-60 + -109) / 2); // rounded toward zero
}

TEST_F(ExchangeTest, StaleReplyIsDroppedAndTheNextAttemptWaitsWithoutSending)
{
    // Only the second request has an old reply queued ahead of its own; the request count staying
    // at 3 shows no extra request was sent for the retry.
    m_world.SetPlanner([](uint64_t request, SimulatedReplyPlan& plan)
                       { plan.staleReplyFirst = request == 2; });
    SntpBurst burst;
    ASSERT_TRUE(m_exchange->Burst(burst));
    EXPECT_EQ(m_world.RequestCount(), 3u);
    EXPECT_TRUE(DebugSaid("Reply timestamp does not match request timestamp"));
    EXPECT_EQ(m_exchange->GetUdpTimeouts(), 1u);
    // Had the stale reply been recorded, its foreign originate stamp would
    // show as an absurd round trip.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_LT(sntp::MicrosecondsFromUnits(static_cast<double>(burst.records[i].RoundTrip())), 200);
    }
}

// One way to spoil a single reply, named for SCOPED_TRACE.
struct BadReplyCase
{
    const char* name;
    std::function<void(SimulatedReplyPlan&)> spoil;
};

TEST_F(ExchangeTest, UnusableRepliesCountAsTimeoutsAndAreAskedAgain)
{
    // Each case spoils only request 2; a 47-byte reply is one byte short of the 48-byte packet,
    // and the zeroed ranges at 32 and 40 are the receive and transmit timestamps.
    const BadReplyCase cases[] = {
        {"lost", [](SimulatedReplyPlan& p) { p.lost = true; }},
        {"short", [](SimulatedReplyPlan& p) { p.bytes = 47; }},
        {"client mode", [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { b[0] = 0x1B; }; }},
        {"alarm leap", [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { b[0] = 0xDC; }; }},
        {"stratum 0", [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { b[1] = 0; }; }},
        {"stratum 16", [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { b[1] = 16; }; }},
        {"zero receive",
         [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { std::memset(b + 32, 0, 8); }; }},
        {"zero transmit",
         [](SimulatedReplyPlan& p) { p.edit = [](uint8_t* b) { std::memset(b + 40, 0, 8); }; }},
    };
    for (const BadReplyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh world per case restarts request numbering at 1, so `request == 2` always hits
        // the second exchange.
        CSimulatedSntpWorld world;
        CSNTPClient client(SntpClientSettings{}, world.Counter());
        auto transport = world.CreateTransport();
        CSntpExchange exchange(client, *transport, 50);
        exchange.Open("127.0.0.1", 123);
        world.SetPlanner(
            [&c](uint64_t request, SimulatedReplyPlan& plan)
            {
                if (request == 2)
                {
                    c.spoil(plan);
                }
            });
        SntpBurst burst;
        ASSERT_TRUE(exchange.Burst(burst));
        // Four requests: the spoiled reply costs one timeout and one resend.
        EXPECT_EQ(world.RequestCount(), 4u);
        EXPECT_EQ(exchange.GetUdpTimeouts(), 1u);
        for (size_t i = 0; i < 3; ++i)
        {
            // Every kept record is a measured one under 200 us, so the spoiled reply was never
            // stored.
            EXPECT_EQ(burst.records[i].T4 - burst.records[i].T1, burst.records[i].RoundTrip());
            EXPECT_LT(sntp::MicrosecondsFromUnits(static_cast<double>(burst.records[i].RoundTrip())), 200);
        }
    }
}

TEST_F(ExchangeTest, TwentyFailuresInARowAreSurvivedButNotTwentyOne)
{
    for (uint64_t failing : {20u, 21u})
    {
        SCOPED_TRACE(failing);
        CSimulatedSntpWorld world;
        CSNTPClient client(SntpClientSettings{}, world.Counter());
        auto transport = world.CreateTransport();
        CSntpExchange exchange(client, *transport, 50);
        exchange.Open("127.0.0.1", 123);
        // The second exchange of the burst loses `failing` replies in a row.
        world.SetPlanner([failing](uint64_t request, SimulatedReplyPlan& plan)
                         { plan.lost = request >= 2 && request < 2 + failing; });
        SntpBurst burst;
        const uint64_t start = world.NowNs();
        EXPECT_EQ(exchange.Burst(burst), failing == 20);
        // The timeout count equals `failing` in both cases, so the burst stops right after the
        // 21st loss without another try.
        EXPECT_EQ(exchange.GetUdpTimeouts(), failing);
        // Each lost reply costs one timeout of waiting.
        EXPECT_GE(world.NowNs() - start, failing * 50'000'000);
    }
}

TEST_F(ExchangeTest, FailuresAreCountedPerExchangeNotPerBurst)
{
    // Fifteen losses before each measured exchange: 45 in the burst, never
    // more than 20 in a row.
    m_world.SetPlanner([](uint64_t request, SimulatedReplyPlan& plan)
                       { plan.lost = (request - 1) % 16 != 15; });
    SntpBurst burst;
    EXPECT_TRUE(m_exchange->Burst(burst));
    EXPECT_EQ(m_exchange->GetUdpTimeouts(), 45u);
}

TEST_F(ExchangeTest, RequestCarriesTheClientTimeLittleEndianInTheTransmitField)
{
    std::vector<uint8_t> seen;
    // A transport that records what is sent and never receives, so the burst always fails; it
    // refers to `seen`, which must outlive it.
    class Recorder final : public ISntpTransport
    {
    public:
        explicit Recorder(std::vector<uint8_t>& seen) : m_seen(seen) {}
        bool Open(const std::string&, uint16_t) override { return true; }
        Result Send(const uint8_t* data, size_t size, uint32_t) override
        {
            m_seen.assign(data, data + size);
            return {Status::Done, size};
        }
        Result Receive(uint8_t*, size_t, uint32_t) override { return {Status::TimedOut, 0}; }
        void Close() override {}

    private:
        std::vector<uint8_t>& m_seen;
    } recorder(seen);
    // A 1 ms timeout keeps the unanswered attempts short.
    CSntpExchange exchange(*m_client, recorder, 1);
    SntpBurst burst;
    const uint64_t before = m_client->GetNtpTime();
    EXPECT_FALSE(exchange.Burst(burst));
    ASSERT_EQ(seen.size(), 48u);
    EXPECT_EQ(seen[0], 0x1B);
    // Bytes 1 to 39 must be zero; bytes 40 to 47 hold the client time, checked next to lie between
    // the times read before and after the burst.
    for (size_t i = 1; i < 40; ++i)
    {
        EXPECT_EQ(seen[i], 0) << i;
    }
    const uint64_t stamped = sntp::ReadLittleEndian64(seen.data(), 40);
    EXPECT_GT(stamped, before);
    EXPECT_LT(stamped, m_client->GetNtpTime());
}

TEST(NtpUnitsTest, ConversionsAndPacketTimestamps)
{
    // One second is 2^24 units: 1 ms gives 16'777'216 / 1000 = 16777.2, truncated to 16777, and 1
    // << 23 is half a second, so 3.5 s reads back as 35'000'000.
    EXPECT_EQ(sntp::UnitsFromHundredNs(10'000'000), sntp::kUnitsPerSecond);
    EXPECT_EQ(sntp::UnitsFromHundredNs(10'000), 16777u);
    EXPECT_EQ(sntp::HundredNsFromUnits(sntp::kUnitsPerSecond * 3 + (1u << 23)), 35'000'000u);
    // A conversion round trip loses at most one 100-ns tick to truncation.
    for (uint64_t c : {0ULL, 1ULL, 9'999'999ULL, 123'456'789'012ULL})
    {
        EXPECT_LE(c - sntp::HundredNsFromUnits(sntp::UnitsFromHundredNs(c)), 1u) << c;
    }
    EXPECT_DOUBLE_EQ(sntp::SecondsFromUnitSpan(-static_cast<int64_t>(sntp::kUnitsPerSecond) / 2), -0.5);

    uint8_t packet[48] = {};
    const uint64_t units = (uint64_t{3'976'000'123} << 24) | 0xABCDEF;
    // The seconds are written big-endian from byte 32; the 24 fraction bits of the units fill
    // bytes 36 to 38, so byte 39 stays 0.
    sntp::WritePacketTimestamp(packet, 32, units);
    EXPECT_EQ(packet[32], 0xEC);
    EXPECT_EQ(packet[39], 0);
    packet[39] = 0xFF; // the last byte of the fraction is ignored
    EXPECT_EQ(sntp::ReadPacketTimestamp(packet, 32), units);

    // NaN gives 0, values beyond the range saturate at INT64_MAX, and others truncate toward zero.
    EXPECT_EQ(sntp::TruncToInt64(std::nan("")), 0);
    EXPECT_EQ(sntp::TruncToInt64(1e300), INT64_MAX);
    EXPECT_EQ(sntp::TruncToInt64(-2.9), -2);
}

} // namespace
