/*
 * Checks the conversions between the FILETIME, NTP and Unix time layouts against a fixed table of
 * instants, then checks how the local time zone shifts CDateTime values. Each layout packs two
 * 32-bit words into a uint64_t with the seconds in the high word, and Pack builds the expected
 * values that way. Every row is converted forwards, but only rows whose seconds did not wrap are
 * converted back. ZoneGuard sets TZ for one scope and restores it afterwards, so the zone tests
 * leave the process environment as they found it.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
// Produced once with python3's datetime: the FILETIME of an instant, its NTP
// seconds and fraction, its Unix seconds (both modulo 2^32) and microseconds.
struct Instant
{
    uint64_t fileTime;
    uint32_t ntpSeconds, ntpFraction;
    uint32_t unixSeconds, micros;
    bool wraps; // NTP or Unix seconds wrapped: no way back to the FILETIME
};

const Instant kInstants[] = {
    {94354848000000000ull, 0x00000000u, 0x00000000u, 2085978496u, 0u, true}, // 1900-01-01
    {116444736000000000ull, 0x83aa7e80u, 0x00000000u, 0u, 0u, false},        // 1970-01-01
    {116444736005000000ull, 0x83aa7e80u, 0x80000000u, 0u, 500000u, false},   // + 0.5 s
    {134416242151234560ull, 0xeec8d617u, 0x1f9acffau, 1797150615u, 123456u,
     false},                                                                  // 2026-12-13 08:30:15.123456
    {137304520960000000ull, 0x00000000u, 0x00000000u, 2085978496u, 0u, true}, // 2036-02-07 06:28:16
    {137304520959999990ull, 0xffffffffu, 0xffffef39u, 2085978495u, 999999u, false}, // one microsecond earlier
    {125911583999999990ull, 0xbc17c1ffu, 0xffffef39u, 946684799u, 999999u, false},
    {159394408960000010ull, 0x83aa7e80u, 0x000010c6u, 0u, 1u, true}, // 2106-02-07 06:28:16.000001
};

uint64_t Pack(uint32_t hi, uint32_t lo)
{
    // The seconds go in the high word and the sub-second part in the low word, so Pack(1, 2) is
    // 0x0000000100000002.
    return (uint64_t{hi} << 32) | lo;
}

class ZoneGuard
{
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // The old value is copied into m_old because the pointer from getenv may not survive the
        // setenv below.
        if (m_had)
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        // Puts back the earlier TZ, or removes it if there was none, and calls tzset again so that
        // later time calls see the restored zone.
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};
} // namespace

TEST(TimeLayouts, FromFileTimeMatchesTheReference)
{
    for (const Instant& i : kInstants)
    {
        EXPECT_EQ(NtpFromFileTime(i.fileTime), Pack(i.ntpSeconds, i.ntpFraction)) << i.fileTime;
        EXPECT_EQ(UnixFromFileTime(i.fileTime), Pack(i.unixSeconds, i.micros)) << i.fileTime;
        EXPECT_EQ(NtpFromUnix(Pack(i.unixSeconds, i.micros)), Pack(i.ntpSeconds, i.ntpFraction))
            << i.fileTime;
    }
}

TEST(TimeLayouts, BackToFileTimeLosesAtMostOneStep)
{
    for (const Instant& i : kInstants)
    {
        // Only rows that kept their full seconds can be converted back.
        if (i.wraps)
            continue;
        const uint64_t viaNtp = FileTimeFromNtp(Pack(i.ntpSeconds, i.ntpFraction));
        // The NTP fraction is finer than the 100 ns FILETIME tick and the way back truncates, so
        // the result may be one tick low but never high.
        EXPECT_LE(viaNtp, i.fileTime);
        EXPECT_LE(i.fileTime - viaNtp, 1u) << i.fileTime;
        EXPECT_EQ(FileTimeFromUnix(Pack(i.unixSeconds, i.micros)), i.fileTime);
        const uint64_t unix = UnixFromNtp(Pack(i.ntpSeconds, i.ntpFraction));
        EXPECT_EQ(unix >> 32, i.unixSeconds);
        // The subtraction is unsigned, so a result above i.micros would wrap to a huge number; the
        // check therefore allows only micros or micros - 1.
        EXPECT_LE(i.micros - static_cast<uint32_t>(unix), 1u) << i.fileTime;
    }
}

TEST(TimeLayouts, EdgeCases)
{
    // FILETIME counts 100 ns ticks: 5 ticks past the Unix epoch is half a microsecond and
    // truncates to 0, while 10 ticks is exactly 1 µs.
    EXPECT_EQ(UnixFromFileTime(116444736000000005ull), 0u);
    EXPECT_EQ(UnixFromFileTime(116444736000000010ull), 1u);
    // NTP second 2208988800 is the Unix epoch (0x83aa7e80 in the table), and a fraction of
    // 0x80000000 is half a second, or 500000 µs.
    EXPECT_EQ(UnixFromNtp(Pack(2208988800u, 0x80000000u)), 500000u);
    // Half a second is 5000000 FILETIME ticks past the start of the NTP era, which is the table's
    // first row.
    EXPECT_EQ(FileTimeFromNtp(Pack(0, 0x80000000u)), 94354848000000000ull + 5000000);
    // An oversized microseconds word is not reduced: it reaches the seconds.
    EXPECT_EQ(NtpFromUnix(Pack(0, 2000000)) >> 32, 2208988800u | 2u);
}

TEST(DateTime, OffsetFollowsTheZone)
{
    struct Case
    {
        const char* zone;
        int32_t minutes;
    };
    // POSIX TZ strings give the offset west of UTC, so "TST-2" is two hours east, +120 minutes,
    // and "IST-5:30" is +330.
    const Case cases[] = {{"UTC0", 0}, {"TST-2", 120}, {"EST5", -300}, {"IST-5:30", 330}};
    for (const Case& c : cases)
    {
        // The guard lives inside the loop body, so TZ is restored before the next zone is set.
        ZoneGuard zone(c.zone);
        EXPECT_EQ(CDateTime::LocalOffsetMinutes(), c.minutes) << c.zone;
    }
}

TEST(DateTime, ShiftsAllButDateOnlyValues)
{
    ZoneGuard zone("TST-2");
    const int64_t localNoon = 1797163200 + 7200;     // 2026-12-13 12:00 in the zone
    const int64_t localMidnight = 1797120000 - 7200; // 2026-12-13 00:00 in the zone
    // These asserts check the test's own arithmetic before CDateTime relies on it.
    ASSERT_TRUE(CDateTime::IsLocalMidnight(localMidnight));
    ASSERT_FALSE(CDateTime::IsLocalMidnight(localNoon));

    CDateTime dt;
    EXPECT_EQ(dt.GetValue(), 0);
    // A local time that is not midnight is stored shifted to UTC: the zone is two hours east, so
    // the stored value is 7200 seconds less.
    dt.SetFromLocal(localNoon);
    EXPECT_EQ(dt.GetValue(), localNoon - 7200);
    EXPECT_EQ(dt.GetLocal(), localNoon);
    // A local midnight counts as a date-only value, so it is stored unshifted and GetLocal returns
    // it unchanged.
    dt.SetFromLocal(localMidnight);
    EXPECT_EQ(dt.GetValue(), localMidnight);
    EXPECT_EQ(dt.GetLocal(), localMidnight);
}
