// Wall-clock helpers: a calendar time shifted between local time and UTC by
// the current offset of the C library's time zone, and the conversions
// between the three 64-bit time layouts scripts hold (NTP, FILETIME and the
// system's seconds-and-microseconds Unix form).
#pragma once

#include <cstdint>

class CDateTime
{
public:
    CDateTime() = default;

    // Stores the local calendar time t as UTC; a value whose local time is
    // exactly midnight is a date-only value and is stored unchanged.
    void SetFromLocal(int64_t t);
    // The stored value as local time (midnight values unchanged).
    int64_t GetLocal() const;
    int64_t GetValue() const { return m_value; }
    void SetValue(int64_t value) { m_value = value; }

    // Local wall-clock time minus UTC wall-clock time now, in whole minutes.
    static int32_t LocalOffsetMinutes();
    // True when the local broken-down time of t is 00:00:00.
    static bool IsLocalMidnight(int64_t t);

private:
    int64_t m_value = 0;
};

// A FILETIME as two 32-bit words, the way it is handed between functions.
struct FILETIME
{
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// NTP: seconds since 1900 (upper 32 bits) and a fraction in 2^-32 s.
// FILETIME: 100-ns intervals since 1601.
// Unix (this system's form): seconds since 1970 (upper 32 bits) and
// microseconds (lower 32 bits). Seconds words wrap modulo 2^32.
uint64_t NtpFromFileTime(uint64_t fileTime);
uint64_t UnixFromFileTime(uint64_t fileTime);
uint64_t FileTimeFromNtp(uint64_t ntp);
uint64_t UnixFromNtp(uint64_t ntp);
uint64_t FileTimeFromUnix(uint64_t unixTime);
uint64_t NtpFromUnix(uint64_t unixTime);
