// Local-time shifts and 64-bit time layout conversions.
#include "common/date_time.h"

#include <ctime>

namespace
{
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kFileTimeToNtpSeconds = 9435484800;   // 1601 to 1900
constexpr uint64_t kFileTimeToUnixSeconds = 11644473600; // 1601 to 1970
constexpr uint64_t kNtpToUnixSeconds = 2208988800;       // 1900 to 1970

uint64_t Pack(uint64_t upper, uint64_t lower)
{
    // The seconds are masked to 32 bits, so a result before the target epoch wraps within the
    // upper word instead of spilling past it.
    return ((upper & 0xffffffffu) << 32) | lower;
}
} // namespace

int32_t CDateTime::LocalOffsetMinutes()
{
    // tzset rereads TZ, so a change to the environment is honoured on every call.
    tzset();
    const time_t now = time(nullptr);
    struct tm local
    {
    };
    struct tm utc
    {
    };
    if (localtime_r(&now, &local) == nullptr || gmtime_r(&now, &utc) == nullptr)
        return 0;
    // Both wall-clock readings are read back as local times, the library
    // deciding daylight saving for each, and the difference is the offset.
    local.tm_isdst = -1;
    utc.tm_isdst = -1;
    const time_t localAsLocal = mktime(&local);
    const time_t utcAsLocal = mktime(&utc);
    if (localAsLocal == static_cast<time_t>(-1) || utcAsLocal == static_cast<time_t>(-1))
        return 0;
    // For a zone one hour ahead, local reads 13:00 and UTC 12:00 at one instant; read back as
    // local times they differ by 3600 s, giving 60.
    return static_cast<int32_t>((static_cast<int64_t>(localAsLocal) - static_cast<int64_t>(utcAsLocal)) / 60);
}

bool CDateTime::IsLocalMidnight(int64_t t)
{
    const auto value = static_cast<time_t>(t);
    struct tm local
    {
    };
    if (localtime_r(&value, &local) == nullptr)
        return false;
    return local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
}

void CDateTime::SetFromLocal(int64_t t)
{
    // Date-only values skip the shift; otherwise, with an offset of 60 minutes, a local 13:00 is
    // stored as 12:00.
    m_value = IsLocalMidnight(t) ? t : t - int64_t{LocalOffsetMinutes()} * 60;
}

int64_t CDateTime::GetLocal() const
{
    return IsLocalMidnight(m_value) ? m_value : m_value + int64_t{LocalOffsetMinutes()} * 60;
}

uint64_t NtpFromFileTime(uint64_t fileTime)
{
    const uint64_t s = fileTime / kTicksPerSecond;
    const uint64_t r = fileTime - s * kTicksPerSecond;
    // The sub-second ticks become a 2^-32 fraction: 5000000 ticks, half a second, give 2^31.
    return Pack(s - kFileTimeToNtpSeconds, (r << 32) / kTicksPerSecond);
}

uint64_t UnixFromFileTime(uint64_t fileTime)
{
    const uint64_t s = fileTime / kTicksPerSecond;
    const uint64_t r = fileTime - s * kTicksPerSecond;
    // Ticks divided by 10 are microseconds, so 5000000 ticks become 500000.
    return Pack(s - kFileTimeToUnixSeconds, r / 10);
}

uint64_t FileTimeFromNtp(uint64_t ntp)
{
    const uint64_t hi = ntp >> 32;
    const uint64_t lo = ntp & 0xffffffffu;
    // The fraction times 10^7 shifted right by 32 turns 2^31 back into 5000000 ticks; with lo
    // below 2^32 the product fits in 64 bits.
    return (hi + kFileTimeToNtpSeconds) * kTicksPerSecond + ((lo * kTicksPerSecond) >> 32);
}

uint64_t UnixFromNtp(uint64_t ntp)
{
    const uint64_t hi = ntp >> 32;
    const uint64_t lo = ntp & 0xffffffffu;
    return Pack(hi - kNtpToUnixSeconds, (lo * 1000000) >> 32);
}

uint64_t FileTimeFromUnix(uint64_t unixTime)
{
    const uint64_t hi = unixTime >> 32;
    const auto lo = static_cast<uint32_t>(unixTime);
    // The microseconds are scaled in 32 bits, as stored values always were.
    const uint32_t ticks = lo * 10u;
    return (hi + kFileTimeToUnixSeconds) * kTicksPerSecond + ticks;
}

uint64_t NtpFromUnix(uint64_t unixTime)
{
    const uint64_t hi = unixTime >> 32;
    const uint64_t lo = unixTime & 0xffffffffu;
    // 500000 microseconds become 2^31, half a second as an NTP fraction.
    return Pack(hi + kNtpToUnixSeconds, (lo << 32) / 1000000);
}
