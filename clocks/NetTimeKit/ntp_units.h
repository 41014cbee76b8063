// Client time units of the network-time clock: an unsigned 64-bit count of
// 2^-24 s since 1900-01-01 UTC (the NTP timestamp shifted right by 8 bits),
// their conversions, and the timestamp fields of an SNTP packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sntp
{

inline constexpr uint64_t kUnitsPerSecond = uint64_t{1} << 24;
inline constexpr double kUnitsPerMicrosecond = 16.777216;
inline constexpr uint64_t kHundredNsPerSecond = 10'000'000;

// Thresholds the discipline compares offsets and round trips with.
inline constexpr int64_t kUnits10us = 167;
inline constexpr int64_t kUnits100us = 1677;
inline constexpr int64_t kUnits200us = 3355;
inline constexpr int64_t kUnits400us = 6710;
inline constexpr int64_t kUnits500us = 8388;
inline constexpr int64_t kUnits600us = 10066;
inline constexpr int64_t kUnits800us = 13421;
inline constexpr int64_t kUnits1ms = 16777;
inline constexpr int64_t kUnits1500ms = 25'165'824;

// Size of every request and reply.
inline constexpr size_t kPacketSize = 48;

inline constexpr uint64_t UnitsFromHundredNs(uint64_t c)
{
    return (c / kHundredNsPerSecond) * kUnitsPerSecond +
           ((c % kHundredNsPerSecond) << 24) / kHundredNsPerSecond;
}

inline constexpr uint64_t HundredNsFromUnits(uint64_t u)
{
    return (u >> 24) * kHundredNsPerSecond + (((u & 0xFFFFFF) * kHundredNsPerSecond) >> 24);
}

// A signed span of units in seconds, through 100-ns units as the unsigned
// conversion does, so that a span that runs backwards stays small and negative.
inline double SecondsFromUnitSpan(int64_t span)
{
    const double magnitude = static_cast<double>(HundredNsFromUnits(span < 0 ? 0 - static_cast<uint64_t>(span)
                                                                             : static_cast<uint64_t>(span))) /
                             static_cast<double>(kHundredNsPerSecond);
    return span < 0 ? -magnitude : magnitude;
}

inline double MicrosecondsFromUnits(double units)
{
    return units / kUnitsPerMicrosecond;
}

// The timestamp at byte offset k of a packet: 4 bytes of seconds and the
// upper 3 bytes of the fraction, big-endian; byte k+7 is ignored.
inline uint64_t ReadPacketTimestamp(const uint8_t* packet, size_t k)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 7; ++i)
    {
        value = (value << 8) | packet[k + i];
    }
    return value;
}

// Writes a timestamp in the packet's own layout: seconds and all 32 bits of
// fraction (the units' 24 bits followed by a zero byte), big-endian.
inline void WritePacketTimestamp(uint8_t* packet, size_t k, uint64_t units)
{
    const uint64_t ntp = units << 8;
    for (size_t i = 0; i < 8; ++i)
    {
        packet[k + i] = static_cast<uint8_t>(ntp >> (56 - 8 * i));
    }
}

// The 8 bytes at k as a little-endian value: how the client stores its own
// time in a request and reads back the echo of it.
inline uint64_t ReadLittleEndian64(const uint8_t* packet, size_t k)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        value |= static_cast<uint64_t>(packet[k + i]) << (8 * i);
    }
    return value;
}

inline void WriteLittleEndian64(uint8_t* packet, size_t k, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
    {
        packet[k + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A double truncated toward zero to 64 bits; a value that is not finite or
// does not fit gives 0 or the nearest bound instead of undefined behaviour.
inline int64_t TruncToInt64(double value)
{
    if (!(value == value))
    {
        return 0;
    }
    if (value >= 9.2233720368547758e18)
    {
        return INT64_MAX;
    }
    if (value <= -9.2233720368547758e18)
    {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

} // namespace sntp
