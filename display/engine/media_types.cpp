// The small media types shared by the display and media code.
#include "display/engine/media_types.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// The steady clock's milliseconds cut to 32 bits. The value wraps about every 49.7 days, and
// GetLoad's unsigned subtraction still gives the true elapsed time across a wrap.
uint32_t SteadyTickMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

// A null reader or tick falls back to /proc/stat and the steady clock. The first sample is taken
// here, so the first GetLoad past the interval measures the load since construction.
CCpuLoad::CCpuLoad(int32_t intervalMs, SystemTimesReader reader, uint32_t (*tick)())
    : m_reader(reader ? reader : &CCpuLoad::ReadProcStat), m_tick(tick ? tick : &SteadyTickMs),
      m_nInterval(intervalMs)
{
    m_nLastTick = m_tick();
    m_reader(m_idle, m_kernel, m_user);
}

bool CCpuLoad::ReadProcStat(uint64_t& idle, uint64_t& kernel, uint64_t& user)
{
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f)
        return false;
    // v starts zeroed, so fields the line does not carry count as zero. Fewer than four parsed
    // values means even idle is missing.
    unsigned long long v[8] = {};
    const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    std::fclose(f);
    if (n < 4)
        return false;
    // user nice system idle iowait irq softirq steal
    idle = v[3] + v[4];
    user = v[0] + v[1];
    kernel = v[2] + v[5] + v[6] + v[7] + idle;
    return true;
}

int32_t CCpuLoad::GetLoad()
{
    std::lock_guard lock(m_lock);
    const uint32_t now = m_tick();
    uint64_t idle = 0, kernel = 0, user = 0;
    // The mask keeps the elapsed time non-negative as an int32. Until the interval has passed, or
    // when reading fails, nothing is updated and the previous load is returned.
    if (static_cast<int32_t>((now - m_nLastTick) & 0x7FFFFFFFu) >= m_nInterval &&
        m_reader(idle, kernel, user))
    {
        // Kernel time includes idle, so total is all time passed and busy is total minus idle.
        // With the deltas 880, 120 and 850, total is 1000, busy 150 and the load 15. A zero total
        // keeps the old load but still moves the baseline.
        const int64_t total = static_cast<int64_t>(kernel - m_kernel) + static_cast<int64_t>(user - m_user);
        const int64_t busy = total - static_cast<int64_t>(idle - m_idle);
        if (total != 0)
            m_nLoad = static_cast<int32_t>(busy * 100 / total);
        m_idle = idle;
        m_kernel = kernel;
        m_user = user;
        m_nLastTick = now;
    }
    return m_nLoad;
}

CCpuLoad& ProcessCpuLoad()
{
    // A function-local static, built on the first call and shared by every caller, who then share
    // its lock and its 200 ms interval.
    static CCpuLoad load(200);
    return load;
}

std::string CMovieFrameTime::ToString() const
{
    // Example: 3725.9996 s gives whole 3725 and ms trunc(999.6) = 999. The next digit, 6, rounds
    // that to 1000, which carries to 3726 s and 0 ms, printed as "01:02:06.000".
    const double s = GetSeconds();
    int64_t whole = static_cast<int64_t>(std::trunc(s));
    const double fraction = s - static_cast<double>(whole);
    int64_t ms = static_cast<int64_t>(std::trunc(fraction * 1000.0));
    if (fraction * 10000.0 - static_cast<double>(ms * 10) >= 5.0)
        ++ms;
    // A rounded-up 1000 belongs to the next second.
    if (ms > 999)
    {
        ms -= 1000;
        ++whole;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 - (whole / 3600) * 60),
                  static_cast<long long>(whole - (whole / 60) * 60), static_cast<long long>(ms));
    return text;
}

bool IsIntegerText(std::string_view text, bool allowMinus)
{
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '-' && i == 0 && allowMinus)
            continue;
        return false;
    }
    return true;
}

bool IsTimeFieldText(std::string_view text, bool allowMinus)
{
    if (text.empty())
        return false;
    int dots = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '-' && i == 0 && allowMinus)
            continue;
        // The first dot passes; a second one makes the count 2 and fails the text.
        if (c == '.' && ++dots == 1)
            continue;
        return false;
    }
    return true;
}

bool CMovieFrameTime::ParseString(std::string_view text, int32_t& hours, int32_t& minutes, int32_t& seconds,
                                  int32_t& milliseconds)
{
    // "1::30" splits into "1", "" and "30", and dropping the empty piece leaves two tokens.
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true)
    {
        const size_t colon = text.find(':', start);
        if (colon == std::string_view::npos)
        {
            tokens.emplace_back(text.substr(start));
            break;
        }
        tokens.emplace_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // Empty pieces between colons are not tokens.
    std::erase_if(tokens, [](const std::string& t) { return t.empty(); });
    // Empty text, or only colons, leaves the outputs untouched and counts as valid.
    if (tokens.empty())
        return true;
    const size_t fields = tokens.size() - 1;
    if (fields > 2)
        return false;
    std::vector<int32_t> values;
    // Every token but the last is an hour or minute field; one that is not an integer counts as 0.
    for (size_t i = 0; i < fields; ++i)
        values.push_back(IsIntegerText(tokens[i], true) ? std::atoi(tokens[i].c_str()) : 0);

    const std::string& last = tokens.back();
    if (IsTimeFieldText(last, true))
    {
        const double value = std::atof(last.c_str());
        const size_t dot = last.find('.');
        if (dot != std::string::npos)
        {
            int32_t ms = 0;
            int scale = 100;
            size_t i = dot + 1;
            // Up to three decimals are read and the fourth rounds. ".3456" gives 345, then 6 makes
            // it 346; ".9996" reaches 1000 and is held at 999.
            for (int n = 0; n < 3 && i < last.size(); ++n, ++i, scale /= 10)
                ms += (last[i] - '0') * scale;
            if (i < last.size() && last[i] >= '5')
                ++ms;
            milliseconds = ms > 999 ? 999 : ms;
        }
        seconds = static_cast<int32_t>(std::trunc(value));
        while (seconds >= 60)
        {
            seconds -= 60;
            ++minutes;
        }
    }
    // Example: "1:75:90.5" gives 500 ms and 30 s, carrying 1 minute. The fields then add hours 1
    // and minutes 76, which carry to 2:16:30.500. Hours above 99 are held at 99.
    if (fields == 1)
        minutes += values[0];
    else if (fields == 2)
    {
        hours += values[0];
        minutes += values[1];
    }
    while (minutes >= 60)
    {
        minutes -= 60;
        ++hours;
    }
    if (hours > 99)
        hours = 99;
    return true;
}

bool CMovieFrameTime::ValidateString(const char* text, bool strict)
{
    if (!text)
        return false;
    const std::string_view t(text);
    if (!strict)
    {
        int32_t h = 0, m = 0, s = 0, ms = 0;
        return ParseString(t, h, m, s, ms);
    }
    // The strict form is exactly 12 characters, with hours below 100 and minutes and seconds below
    // 60. The non-strict path fails only for more than two fields before the seconds, as in
    // "1:2:3:4".
    if (t.size() != 12 || t[2] != ':' || t[5] != ':' || t[8] != '.')
        return false;
    auto digits = [&](size_t at, size_t n, int limit)
    {
        int v = 0;
        for (size_t i = at; i < at + n; ++i)
        {
            if (t[i] < '0' || t[i] > '9')
                return false;
            v = v * 10 + (t[i] - '0');
        }
        return v < limit;
    };
    return digits(0, 2, 100) && digits(3, 2, 60) && digits(6, 2, 60) && digits(9, 3, 1000);
}

int64_t CMovieFrameTime::SetFromString(std::string_view text)
{
    int32_t h = 0, m = 0, s = 0, ms = 0;
    // When ParseString returns false it does so before touching the zeroed fields, so the time
    // becomes 0. SetSeconds truncates to 100-ns units.
    ParseString(text, h, m, s, ms);
    double seconds = s + m * 60.0 + h * 3600.0;
    if (ms > 0)
        seconds += ms / 1000.0;
    SetSeconds(seconds);
    return m_time;
}
