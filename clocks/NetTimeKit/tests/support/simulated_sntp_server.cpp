// The simulated network and server.
#include "simulated_sntp_server.h"

#include <algorithm>
#include <cstring>

class CSimulatedTransport final : public ISntpTransport
{
public:
    explicit CSimulatedTransport(CSimulatedSntpWorld& world) : m_world(world) {}
    // Address and port are ignored and opening always succeeds; Send and Receive fail with Failed
    // until Open has been called, and again after Close.
    bool Open(const std::string&, uint16_t) override
    {
        m_open = true;
        return true;
    }
    Result Send(const uint8_t* data, size_t size, uint32_t) override
    {
        if (!m_open)
        {
            return {Status::Failed, 0};
        }
        // Handing a datagram to the system takes a few microseconds.
        std::lock_guard<std::recursive_mutex> guard(m_world.m_lock);
        // The timeout is ignored because sending never blocks. Only a datagram of exactly the
        // packet size reaches the server; any other size still reports success with its size, but
        // it is not counted and gets no reply.
        m_world.AdvanceNs(2'000);
        if (size == sntp::kPacketSize)
        {
            m_world.Request(data);
        }
        return {Status::Done, size};
    }
    Result Receive(uint8_t* buffer, size_t capacity, uint32_t timeoutMs) override
    {
        if (!m_open)
        {
            return {Status::Failed, 0};
        }
        size_t bytes = 0;
        // The millisecond timeout becomes nanoseconds of virtual time, so 50 ms gives 50,000,000
        // ns. TakeReply moves time either to the reply's arrival or by the whole timeout.
        if (m_world.TakeReply(uint64_t{timeoutMs} * 1'000'000, buffer, capacity, bytes))
        {
            return {Status::Done, bytes};
        }
        return {Status::TimedOut, 0};
    }
    void Close() override { m_open = false; }

private:
    CSimulatedSntpWorld& m_world;
    bool m_open = false;
};

// Each reading first moves true time by kReadCostNs, which recomputes the counter. Two
// back-to-back readings at 10 MHz therefore differ by 1 tick instead of being equal.
uint64_t CSimulatedCounter::Value()
{
    std::lock_guard<std::recursive_mutex> guard(m_world.m_lock);
    m_world.AdvanceNs(kReadCostNs);
    return m_value;
}

CSimulatedSntpWorld::CSimulatedSntpWorld(uint64_t counterFrequency, uint32_t seed)
    : m_counter(*this, counterFrequency), m_counterFrequency(counterFrequency), m_random(seed)
{
    // The skew anchor starts at the counter's initial value at true time 0, so AdvanceNs counts
    // ticks from there.
    m_skewStartCounter = m_counter.Peek();
}

void CSimulatedSntpWorld::AdvanceNs(uint64_t ns)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_nowNs += ns;
    const double elapsed = static_cast<double>(m_nowNs - m_skewStartNs);
    // The counter is recomputed from the anchor, not incremented, so rounding never accumulates.
    // At 10 MHz and +20 ppm, one second after the anchor gives 10,000,000 × 1.00002 = 10,000,200
    // ticks.
    const double ticks = elapsed * static_cast<double>(m_counterFrequency) / 1e9 * (1 + m_skewPpm * 1e-6);
    m_counter.Set(m_skewStartCounter + static_cast<uint64_t>(ticks));
}

void CSimulatedSntpWorld::SetCounterSkewPpm(double ppm)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Re-anchoring at the current time and counter value keeps the counter continuous: ticks
    // already counted stay, and only later ticks use the new rate.
    m_skewStartNs = m_nowNs;
    m_skewStartCounter = m_counter.Peek();
    m_skewPpm = ppm;
}

uint64_t CSimulatedSntpWorld::ServerUnitsAt(uint64_t trueNs) const
{
    // Server time is true time plus the offset summed by StepServerNs. It can be negative, so sign
    // and magnitude are handled apart around the unsigned conversion.
    const int64_t ns = static_cast<int64_t>(trueNs) + m_serverOffsetNs;
    const uint64_t epoch = kEpochSeconds * sntp::kUnitsPerSecond;
    const uint64_t magnitude = static_cast<uint64_t>(ns < 0 ? -ns : ns);
    // The magnitude is cut to whole 100-ns steps before conversion. For example, -250 ns becomes 2
    // hundred-ns steps, subtracted from the epoch.
    const uint64_t units = sntp::UnitsFromHundredNs(magnitude / 100);
    return ns < 0 ? epoch - units : epoch + units;
}

void CSimulatedSntpWorld::SetDelays(uint64_t oneWayNs, uint64_t jitterNs)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_delayNs = oneWayNs;
    m_jitterNs = jitterNs;
}

void CSimulatedSntpWorld::Request(const uint8_t* request)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ++m_requests;
    SimulatedReplyPlan plan;
    // Each way draws its own jitter, uniform from 0 to m_jitterNs inclusive. With the defaults
    // each leg is 50 to 55 µs, and the two legs may differ.
    std::uniform_int_distribution<uint64_t> jitter(0, m_jitterNs);
    plan.outDelayNs = m_delayNs + jitter(m_random);
    plan.backDelayNs = m_delayNs + jitter(m_random);
    // A down server plans the request as lost, but the planner still runs and may override that;
    // the request is counted either way.
    plan.lost = m_down;
    if (m_planner)
    {
        m_planner(m_requests, plan);
    }
    if (plan.lost)
    {
        return;
    }
    Reply reply{};
    // With the defaults and no jitter, the server receives at now + 50 µs, transmits 10 µs later,
    // and the reply arrives at now + 110 µs.
    const uint64_t atServer = m_nowNs + plan.outDelayNs;
    reply.arrivalNs = atServer + m_processingNs + plan.backDelayNs;
    reply.bytes = plan.bytes;
    uint8_t* p = reply.packet;
    p[0] = 0x1C; // leap 0, version 3, mode 4 (server)
    p[1] = 10;   // stratum
    // The request's transmit stamp is copied into the originate field, which is what pairs the
    // reply with its request.
    std::memcpy(p + 24, request + 40, 8);
    sntp::WritePacketTimestamp(p, 32, ServerUnitsAt(atServer));
    sntp::WritePacketTimestamp(p, 40, ServerUnitsAt(atServer + m_processingNs));
    if (plan.edit)
    {
        // The edit runs after the stamps are written, so it may overwrite them.
        plan.edit(p);
    }
    if (plan.staleReplyFirst)
    {
        // The stale copy is the finished reply with one originate byte flipped. It arrives 1 µs
        // earlier, so Receive returns it first.
        Reply stale = reply;
        stale.packet[24] ^= 0x5A;
        stale.arrivalNs = reply.arrivalNs - 1000;
        m_replies.push_back(stale);
    }
    m_replies.push_back(reply);
    // Replies are sorted by arrival, so a reply with a short back delay can overtake an older one.
    // The stable sort keeps pushed order for equal arrivals, such as a stale copy and its reply.
    std::stable_sort(m_replies.begin(), m_replies.end(),
                     [](const Reply& a, const Reply& b) { return a.arrivalNs < b.arrivalNs; });
}

bool CSimulatedSntpWorld::TakeReply(uint64_t timeoutNs, uint8_t* buffer, size_t capacity, size_t& bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Only the earliest reply is considered. Time jumps exactly to its arrival if that falls
    // within the timeout; otherwise the whole timeout passes. Replies not taken stay queued for
    // later calls.
    if (!m_replies.empty() && m_replies.front().arrivalNs <= m_nowNs + timeoutNs)
    {
        const Reply reply = m_replies.front();
        m_replies.pop_front();
        if (reply.arrivalNs > m_nowNs)
        {
            AdvanceNs(reply.arrivalNs - m_nowNs);
        }
        // A smaller buffer truncates the copy, and bytes reports how much was copied.
        bytes = std::min(capacity, reply.bytes);
        std::memcpy(buffer, reply.packet, bytes);
        return true;
    }
    AdvanceNs(timeoutNs);
    return false;
}

std::unique_ptr<ISntpTransport> CSimulatedSntpWorld::CreateTransport()
{
    return std::make_unique<CSimulatedTransport>(*this);
}
