// One timestamp record of an SNTP exchange, the records of a burst, and the
// accessors the discipline reads from them (round trip, server and client
// time, clock offset).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct CSntpSample
{
    uint64_t T1 = 0; // originate: the client's time in the request
    uint64_t T2 = 0; // server receive
    uint64_t T3 = 0; // server transmit
    uint64_t T4 = 0; // destination: the client's time at arrival
    bool derived = false;

    // T4 - T1 (T1 - T4 for a derived record), unsigned: a derived record
    // whose T1 precedes its T4 wraps to a very large value.
    uint64_t RoundTrip() const { return derived ? T1 - T4 : T4 - T1; }
    uint64_t ServerTime() const { return derived ? T2 : T3; }
    uint64_t ClientTime() const { return derived ? T1 : T4; }
    // ((T2 - T1) + (T3 - T4)) / 2, rounded toward zero.
    int64_t Offset() const
    {
        const int64_t sum = static_cast<int64_t>(T2 - T1) + static_cast<int64_t>(T3 - T4);
        return sum / 2;
    }
};

inline constexpr size_t kBurstRecords = 5;

// The records of one burst with the counter value taken at each arrival and
// the client time after each request went out. Records that a failed burst
// did not refresh keep their previous contents.
struct SntpBurst
{
    std::array<CSntpSample, kBurstRecords> records{};
    std::array<int64_t, kBurstRecords> counters{};
    std::array<uint64_t, kBurstRecords> sendTimes{};
};

// The index of the record with the smallest round trip, the earliest on a tie.
size_t ChooseBestRecord(std::span<const CSntpSample> records);
