/*
 * Turns the system clock into a local-time date serial. Whole seconds go through localtime_r to
 * get the local calendar date and time of day, and DaysFromCivil supplies the day count. The
 * microsecond remainder is added back so the fraction of a second is kept.
 */
#include "quill/lib/clock.h"

#include "quill/value_date.h"

#include <chrono>
#include <ctime>

namespace quill
{

double SystemClock::Now() const
{
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    double days = double(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    // Example: 18:00:00 with 500000 µs left over gives 64800.5 seconds, which is a day fraction of
    // about 0.75001.
    double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + double(micros % 1000000) / 1e6;
    return JoinDate(static_cast<int64_t>(days), secondOfDay / 86400.0);
}

} // namespace quill
