// What the polling thread publishes besides the time base: the statistics of
// the clock report and one row per poll for the timing log.
#pragma once

#include <cstdint>
#include <limits>

struct CSntpStatistics
{
    uint32_t rowCounter = 0; // rows kept since the last publication
    uint32_t udpTimeouts = 0;
    uint32_t discardedRoundTrips = 0;
    int32_t reserved = 0;
    uint64_t sampleCount = 0;
    int64_t minOffset = std::numeric_limits<int64_t>::max(); // microseconds
    int64_t maxOffset = std::numeric_limits<int64_t>::min(); // microseconds
    double meanOffset = 0;                                   // microseconds
    double offsetSum = 0;                                    // client units
    double offsetSquareSum = 0;                              // client units squared
    double meanRoundTrip = 0;                                // microseconds
    double meanProcessingTime = 0;                           // microseconds
    double meanPollInterval = 0;                             // milliseconds
    bool clockJumped = false;
};

struct CSntpLogRow
{
    int64_t serverTime = 0; // server time of the used record minus the first one
    int64_t counter = 0;    // its counter value minus the first one
    int64_t roundTrip = 0;
    int64_t unfilteredOffset = 0; // offset minus the jump offset
    int64_t filteredOffset = 0;
    int64_t correction = 0;
    int64_t jumpOffset = 0;
    double frequencyError = 0; // drift estimate, ppm
    double slope = 0;          // microseconds per second
    double rSquared = 0;
    uint64_t processingTime = 0; // microseconds
    int64_t frequency = 0;       // in effect during this poll
    int64_t trueFrequency = 0;   // reference frequency
    double errorBound = 0;       // ppm
    uint64_t T1 = 0;
    uint64_t T2 = 0;
    uint64_t T3 = 0;
    uint64_t T4 = 0;
    bool derived = false;
};
