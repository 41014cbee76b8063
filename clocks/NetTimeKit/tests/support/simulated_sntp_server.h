// A network and an SNTP server in virtual time for the tests: true time moves
// only when the client waits, the performance counter follows it at a chosen
// skew, and every request gets a reply whose delays, loss and content a test
// can plan per request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_transport.h"
#include "platform/clock/counter.h"

// What happens to one request.
struct SimulatedReplyPlan
{
    bool lost = false;        // no reply at all
    uint64_t outDelayNs = 0;  // client to server
    uint64_t backDelayNs = 0; // server to client
    size_t bytes = sntp::kPacketSize;
    // A reply carrying another originate stamp arrives just before this one.
    bool staleReplyFirst = false;
    // Edits the reply before it leaves (mode, stratum, stamps...).
    std::function<void(uint8_t*)> edit;
};

class CSimulatedSntpWorld;

// The performance counter of the simulated machine: it follows true time,
// and each reading costs a little of it, as code between two readings does.
class CSimulatedCounter final : public tessaly::ICounter
{
public:
    static constexpr uint64_t kReadCostNs = 100;
    CSimulatedCounter(CSimulatedSntpWorld& world, uint64_t frequency) : m_world(world), m_frequency(frequency)
    {
    }
    uint64_t Value() override;
    uint64_t Frequency() override { return m_frequency; }
    // The value without the cost of a reading.
    uint64_t Peek() const { return m_value; }
    void Set(uint64_t value) { m_value = value; }

private:
    CSimulatedSntpWorld& m_world;
    uint64_t m_frequency;
    uint64_t m_value = 1'000'000'000;
};

class CSimulatedSntpWorld
{
public:
    // Seconds since 1900 at true time 0 (a date in 2026).
    static constexpr uint64_t kEpochSeconds = 3'976'000'000ULL;

    explicit CSimulatedSntpWorld(uint64_t counterFrequency = 10'000'000, uint32_t seed = 1);

    tessaly::ICounter& Counter() { return m_counter; }
    uint64_t NowNs() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_nowNs;
    }
    void AdvanceNs(uint64_t ns);
    void AdvanceMs(uint64_t ms) { AdvanceNs(ms * 1'000'000); }

    // The server's time at a true time, in client units.
    uint64_t ServerUnitsAt(uint64_t trueNs) const;
    uint64_t ServerUnitsNow() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return ServerUnitsAt(m_nowNs);
    }

    // The counter runs this many ppm fast against true time (from now on the
    // counter keeps its value and changes rate).
    void SetCounterSkewPpm(double ppm);
    // Moves the server's clock by a step (positive: ahead).
    void StepServerNs(int64_t ns)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_serverOffsetNs += ns;
    }
    // Base one-way delay and the spread of a uniform jitter added to each way.
    void SetDelays(uint64_t oneWayNs, uint64_t jitterNs);
    void SetServerDown(bool down)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_down = down;
    }
    // Called for each request (counted from 1) after the default plan is made.
    void SetPlanner(std::function<void(uint64_t request, SimulatedReplyPlan&)> planner)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_planner = std::move(planner);
    }

    uint64_t RequestCount() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_requests;
    }
    std::unique_ptr<ISntpTransport> CreateTransport();

private:
    friend class CSimulatedTransport;
    friend class CSimulatedCounter;
    struct Reply
    {
        uint64_t arrivalNs;
        uint8_t packet[sntp::kPacketSize];
        size_t bytes;
    };
    void Request(const uint8_t* packet);
    bool TakeReply(uint64_t timeoutNs, uint8_t* buffer, size_t capacity, size_t& bytes);

    CSimulatedCounter m_counter;
    uint64_t m_counterFrequency;
    uint64_t m_nowNs = 0;
    uint64_t m_skewStartNs = 0;
    uint64_t m_skewStartCounter = 0;
    double m_skewPpm = 0;
    int64_t m_serverOffsetNs = 0;
    uint64_t m_delayNs = 50'000;
    uint64_t m_jitterNs = 5'000;
    uint64_t m_processingNs = 10'000;
    bool m_down = false;
    uint64_t m_requests = 0;
    std::function<void(uint64_t, SimulatedReplyPlan&)> m_planner;
    std::deque<Reply> m_replies;
    std::mt19937 m_random;
    // The polling thread and a test's thread may both use the world.
    mutable std::recursive_mutex m_lock;
};
