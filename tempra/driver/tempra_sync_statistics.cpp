/*
 * Keeps statistics on clock-sync exchanges. Each set of four time stamps becomes a sample (round
 * trip, flight, offset, forward delay and midpoint). AddSample folds each sample into a slowly
 * rising minimum flight, two smoothed offsets, and running sums for least-squares fits of offset
 * and forward delay against time in seconds. CheckQuality judges the session by its sample count
 * and by the r² of the forward-delay fit. An optional tab-separated log gets one line per sample,
 * which AddStamps and LogEvent extend; OpenLog replays the samples already kept.
 */
#include "tempra/driver/tempra_sync_statistics.h"

#include "platform/file/output_file.h"
#include <algorithm>
#include <cmath>
#include <ctime>

TEMPRA_SYNC_SAMPLE TempraDeriveSample(const TEMPRA_TIME_STAMPS& s)
{
    TEMPRA_SYNC_SAMPLE r;
    int64_t t1 = static_cast<int64_t>(s.t1), t2 = static_cast<int64_t>(s.t2), t3 = static_cast<int64_t>(s.t3),
            t4 = static_cast<int64_t>(s.t4);
    // Example: t1=0, t2=60, t3=70, t4=100 gives rtt 100, flight 90, offset (60-30)/2=15, forward
    // 60 and midpoint 50.
    r.rtt = static_cast<int32_t>(t4 - t1);
    r.flight = static_cast<int32_t>((t4 - t1) - (t3 - t2));
    r.offset = static_cast<int32_t>(((t2 - t1) + (t3 - t4)) / 2);
    r.forward = t2 - t1;
    r.midpoint = (t1 + t4) / 2;
    return r;
}

CTempraSyncStatistics::~CTempraSyncStatistics()
{
    CloseLog();
}

void CTempraSyncStatistics::Clear()
{
    m_samples.clear();
    m_lcow = m_lcos = 0;
    m_sx = m_sxx = m_sxLco = m_sLco = m_sLco2 = m_sxRo = m_sRo = m_sRo2 = m_sRtt = m_sRtt2 = 0;
    m_n = 0;
}

void CTempraSyncStatistics::AddSample(TEMPRA_SYNC_SAMPLE s)
{
    // The minimum can rise by at most 1 per sample, so one fast outlier ages out slowly. The
    // correction is half the excess; e.g. a minimum of 50 and a flight of 80 give a minimum of 51
    // and a correction of 14.
    int32_t raised = m_minFlight + 1;
    m_minFlight = s.flight < raised ? s.flight : raised;
    s.correction = (s.flight - m_minFlight) / 2;
    // The extremes of the whole session, which Clear keeps: the advisor
    // reports them when the device closes.
    m_largestFlight = std::max(m_largestFlight, static_cast<double>(s.flight));
    if (std::abs(static_cast<double>(s.offset)) > std::abs(m_largestOffset))
        m_largestOffset = static_cast<double>(s.offset);
    m_samples.push_back(s);
    // A zero flight becomes 0.001 so nothing is divided by zero. The weight is (minimum/flight)^5,
    // so a sample at the minimum weighs 1 and one at twice the minimum about 0.03.
    double f = s.flight != 0 ? static_cast<double>(s.flight) : 0.001;
    double w = std::pow(static_cast<double>(m_minFlight) / f, 5.0);
    m_lcow = (1.0 - w) * m_lcow + w * s.offset;
    // LCOS starts at the first LCOW and then follows it with factor 0.07.
    m_lcos = m_samples.size() == 1 ? m_lcow : 0.07 * m_lcow + 0.9299999999999999 * m_lcos;
    // The midpoint in microseconds becomes seconds for the fits' x.
    double x = static_cast<double>(s.midpoint) / 1000000.0;
    double lco = s.offset, ro = static_cast<double>(s.forward), rtt = s.rtt;
    ++m_n;
    m_sx += x;
    m_sxx += x * x;
    m_sxLco += x * lco;
    m_sLco += lco;
    m_sLco2 += lco * lco;
    m_sxRo += x * ro;
    m_sRo += ro;
    m_sRo2 += ro * ro;
    m_sRtt += rtt;
    m_sRtt2 += rtt * rtt;
    if (m_log)
    {
        ++m_lines;
        WriteSampleLine(s, m_lcow, m_lcos);
        if (m_lines % 100 == 0)
            std::fflush(m_log);
    }
}

void CTempraSyncStatistics::WriteSampleLine(const TEMPRA_SYNC_SAMPLE& s, double lcow, double lcos)
{
    // Each sample starts with a newline rather than ending with one, so AddStamps and LogEvent can
    // append columns to the same line.
    std::fprintf(m_log, "\n%g\t%d\t%d\t%d\t%d\t%d\t%d", static_cast<double>(s.midpoint) / 1000000.0, s.offset,
                 s.offset + s.correction, static_cast<int>(lcow), static_cast<int>(lcos), s.rtt, s.flight);
}

void CTempraSyncStatistics::AddStamps(const TEMPRA_TIME_STAMPS& stamps)
{
    AddSample(TempraDeriveSample(stamps));
    if (!m_log)
        return;
    std::fprintf(m_log, "\t%llu\t%llu\t%llu\t%llu", static_cast<unsigned long long>(stamps.t1),
                 static_cast<unsigned long long>(stamps.t2), static_cast<unsigned long long>(stamps.t3),
                 static_cast<unsigned long long>(stamps.t4));
    std::fprintf(m_log, "\t%g\t%g\t%g\t%g", LcoSlope(), LcoR2(), RoSlope(), RoR2());
}

double CTempraSyncStatistics::Sxx() const
{
    // This is the sum of squared deviations of x, and it is 0 with no samples.
    return m_n ? m_sxx - m_sx * m_sx / m_n : 0.0;
}

namespace
{
double Slope(uint32_t n, double sx, double sxx, double sxy, double sy)
{
    if (n == 0)
        return 0;
    // The least-squares slope is 0 with no samples or when all x values are equal.
    double d = sxx - sx * sx / n;
    if (d == 0.0)
        return 0;
    return (sxy - sy * sx / n) / d;
}

double R2(uint32_t n, double sx, double sxx, double sxy, double sy, double syy)
{
    // This is the squared correlation from the sums; it is 0 when either variance term is negative
    // or zero.
    double a = n * sxx - sx * sx;
    double b = n * syy - sy * sy;
    if (a < 0 || b < 0)
        return 0;
    double roots = std::sqrt(b) * std::sqrt(a);
    if (roots == 0)
        return 0;
    double r = (n * sxy - sy * sx) / roots;
    return r * r;
}
} // namespace

double CTempraSyncStatistics::RoSlope() const
{
    return Slope(m_n, m_sx, m_sxx, m_sxRo, m_sRo);
}
double CTempraSyncStatistics::RoR2() const
{
    return R2(m_n, m_sx, m_sxx, m_sxRo, m_sRo, m_sRo2);
}
double CTempraSyncStatistics::LcoSlope() const
{
    return Slope(m_n, m_sx, m_sxx, m_sxLco, m_sLco);
}
double CTempraSyncStatistics::LcoR2() const
{
    return R2(m_n, m_sx, m_sxx, m_sxLco, m_sLco, m_sLco2);
}

int32_t CTempraSyncStatistics::CheckQuality() const
{
    // -36 (INITIALIZING) means fewer than 7 samples. -35 (LOW_RSQ) means the forward-delay fit is
    // degenerate or its r² is below 0.6f, which widened to double lies just above 0.6, so an r² of
    // exactly 0.6 fails.
    if (m_n < 7)
        return -36;
    double a = m_n * m_sxx - m_sx * m_sx;
    double b = m_n * m_sRo2 - m_sRo * m_sRo;
    if (a < 0 || b < 0 || std::sqrt(b) * std::sqrt(a) == 0)
        return -35;
    return RoR2() >= static_cast<double>(0.6f) ? 0 : -35;
}

int32_t CTempraSyncStatistics::OpenLog(const std::string& name, const std::string* extraHeader)
{
    std::time_t t = std::time(nullptr);
    struct tm now;
    localtime_r(&t, &now);
    return OpenLog(name, extraHeader, now);
}

int32_t CTempraSyncStatistics::OpenLog(const std::string& name, const std::string* extraHeader,
                                       const struct tm& now)
{
    m_baseName = name;
    std::string file;
    // A name whose fourth-last character is a dot, such as "sync.xls", is used as it is. Otherwise
    // " M-D-YYYY H;M;S.xls" without zero padding is added.
    if (name.size() >= 4 && name[name.size() - 4] == '.')
    {
        file = name;
    }
    else
    {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, " %d-%d-%d %d;%d;%d.xls", now.tm_mon + 1, now.tm_mday,
                      now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
        file = name + suffix;
    }
    // The old log is closed even if the new one then fails to open, which leaves no log.
    CloseLog();
    // A name that does not fit the platform's path limit is refused rather
    // than cut, so that a log never lands under a name nobody asked for.
    if (file.empty() || file.size() >= 4096)
        return -10;
    FILE* f = tessaly::OpenOutputStream(file, tessaly::OutputOpen::Replace);
    if (!f)
        return -10;
    m_log = f;
    m_logFile = file;
    std::fputs("Sample Time (s)\tLCO (us)\tLCOR (us)\tLCOW (us)\tLCOS (us)\tRTT (us)\tFT (us)\tOriginate "
               "(us)\tReceive (us)\tTransmit (us)\tDestination (us)\tLCO Slope\tLCO r^2\tRO Slope\tRO r^2",
               f);
    // The Event column heads the text that LogEvent appends.
    std::fputs("\tEvent", f);
    if (extraHeader)
        std::fprintf(f, "\t%s", extraHeader->c_str());
    m_lines = 0;
    uint32_t i = 0;
    for (const TEMPRA_SYNC_SAMPLE& s : m_samples)
    {
        // Replayed lines put the raw offset in both smoothed columns and have no stamp columns.
        WriteSampleLine(s, s.offset, s.offset);
        if (i % 100 == 0)
            std::fflush(f);
        ++i;
        ++m_lines;
    }
    std::fflush(f);
    return 0;
}

void CTempraSyncStatistics::LogEvent(const std::string& text)
{
    if (!m_log)
        return;
    std::fprintf(m_log, "\t%s", text.c_str());
    std::fflush(m_log);
}

// m_log is set to null, so later writes and a second close do nothing.
void CTempraSyncStatistics::CloseLog()
{
    if (m_log)
    {
        std::fflush(m_log);
        std::fclose(m_log);
        m_log = nullptr;
    }
}
