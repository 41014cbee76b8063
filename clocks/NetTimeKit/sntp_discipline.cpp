// The polling thread's calibration and discipline of the time base.
#include "clocks/NetTimeKit/sntp_discipline.h"

#include <algorithm>
#include <cmath>

#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "clocks/NetTimeKit/sntp_timing_log.h"

using sntp::TruncToInt64;

namespace
{

// Minimum r-squared for trusting the regression slope. Startup needs more than this together with
// over 100 points, and Pass compares against it when judging outliers, re-estimating the frequency
// and choosing the drift source.
constexpr double kGoodFit = 0.7;
// Fixed step, in ppm, applied through Corrected whenever a band change or a settled band asks for
// an adjustment. Its sign follows the correction D.
constexpr double kNudgePpm = 1.5;
// Smallest half-width, in ppm, of the frequency bounds, however small the error bound gets.
constexpr double kMinMarginPpm = 1.5;
// Half-width, in ppm, the bounds widen to when the filtered offset exceeds 300 us.
constexpr double kWideMarginPpm = 60;

double Micro(double units)
{
    return sntp::MicrosecondsFromUnits(units);
}

// A correction in ppm applied to a frequency: f - trunc(f * ppm / 10^6).
int64_t Corrected(int64_t frequency, double ppm)
{
    // Positive ppm lowers the frequency: 10,000,000 at 1.5 ppm loses trunc(15) and gives
    // 9,999,985; -1.5 ppm gives 10,000,015.
    const double f = static_cast<double>(frequency);
    return frequency - TruncToInt64(f * ppm / 1'000'000.0);
}

} // namespace

void CSntpDiscipline::Regression::Add(double x, double y)
{
    // Running sums let Slope, RSquared and Pass's intercept and sigma be recomputed in constant
    // time after every sample, and Clear restarts the fit.
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
    ++n;
}

double CSntpDiscipline::Regression::Slope() const
{
    const double count = static_cast<double>(n);
    // Least-squares slope of y over x. With y in microseconds and x in seconds this is
    // microseconds per second, i.e. ppm. It needs at least two distinct x values, or the
    // denominator is zero.
    return (sxy - sy * sx / count) / (sxx - sx * sx / count);
}

double CSntpDiscipline::Regression::RSquared() const
{
    const double count = static_cast<double>(n);
    // Square of the Pearson correlation, between 0 and 1 when both x and y vary.
    const double r =
        (count * sxy - sx * sy) / (std::sqrt(count * syy - sy * sy) * std::sqrt(count * sxx - sx * sx));
    return r * r;
}

CSntpDiscipline::CSntpDiscipline(CSNTPClient& client, ISntpTransport& transport)
    : m_client(client), m_exchange(client, transport, static_cast<uint32_t>(client.GetTimeout())),
      m_pollInterval(client.GetPollInterval()), m_logLevel(client.GetLogLevel())
{
    // The polling thread waits m_wait between passes; Pass shortens it to P/2, P/5 or P/10
    // depending on what it saw.
    m_wait = static_cast<uint32_t>(m_pollInterval);
}

bool CSntpDiscipline::StopOrLate(int64_t deadline) const
{
    // Subtracting and testing the sign, instead of comparing directly, gives true once the counter
    // has passed the deadline.
    return m_client.StopRequested() || m_client.CounterValue() - deadline > 0;
}

void CSntpDiscipline::SetBounds(double margin)
{
    // Symmetric band around m_reference: reference 10,000,000 with margin 1.5 gives low 9,999,985
    // and high 10,000,015.
    const double r = static_cast<double>(m_reference);
    m_low = TruncToInt64(r - r * margin / 1'000'000.0);
    m_high = TruncToInt64(r + r * margin / 1'000'000.0);
}

void CSntpDiscipline::PublishStatistics()
{
    // rowCounter is reset after handing the statistics over, so each published copy counts only
    // the rows added since the previous one.
    m_statistics.udpTimeouts = m_exchange.GetUdpTimeouts();
    m_client.SetStatistics(m_statistics);
    m_statistics.rowCounter = 0;
}

void CSntpDiscipline::RecomputeRing()
{
    // Population mean and standard deviation over every ring entry, e.g. entries 10, 10, 30, 30
    // give sum 80 and squares 2000, so mean 20 and sigma sqrt(4*2000-6400)/4 = 10.
    double sum = 0;
    double squares = 0;
    for (uint32_t roundTrip : m_ring)
    {
        sum += roundTrip;
        squares += static_cast<double>(roundTrip) * roundTrip;
    }
    const double count = static_cast<double>(kRingSize);
    m_mean = sum / count;
    m_sigma = std::sqrt(count * squares - sum * sum) / count;
}

bool CSntpDiscipline::Startup()
{
    const int64_t startCounter = m_client.CounterValue();
    // The startup deadline is counted in nominal counter ticks from now; every later burst in
    // Startup checks it through StopOrLate.
    const int64_t deadline = startCounter + kStartupDeadlineSeconds * m_client.GetNominalFrequency();
    m_exchange.Open(m_client.GetServer(), static_cast<uint16_t>(m_client.GetPort()));

    // Starting error bound in ppm, kept only if the calibration fit below turns out poor.
    m_errorBound = 300;
    // Initial hold in passes: with a poll interval of 1000, 120000/1000/10 = 12, max(12, 8) = 12,
    // halved to 6.
    m_hold = std::max(120000 / m_pollInterval / 10, 8) / 2;
    // With a poll interval of 1000 this is 60; Pass waits for more than this many points before
    // trusting a poor fit's drift.
    m_samplesPerMinute = 60000 / m_pollInterval;
    m_statistics = CSntpStatistics();
    PublishStatistics();
    m_client.ClearRows();

    // First synchronisation: the counter is anchored to the server's time.
    if (m_client.StopRequested() || !m_exchange.Burst(m_burst))
    {
        return false;
    }
    // The first anchor uses the saved true frequency, so the clock runs from the first reply even
    // before calibration finishes.
    size_t best = ChooseBestRecord(m_burst.records);
    m_firstServerTime = m_burst.records[best].ServerTime();
    m_firstCounter = m_burst.counters[best];
    m_frequency = m_client.GetTrueFrequency();
    m_jumpOffset = 0;
    m_client.SetTimeBase({m_firstServerTime, m_firstCounter, m_frequency, m_jumpOffset});

    // The round-trip distribution, from bursts back to back.
    double sum = 0;
    double squares = 0;
    // kRingSize back-to-back bursts seed the ring, so Pass's round-trip filter has a distribution
    // from its first call.
    for (size_t i = 0; i < kRingSize; ++i)
    {
        if (StopOrLate(deadline) || !m_exchange.Burst(m_burst))
        {
            return false;
        }
        best = ChooseBestRecord(m_burst.records);
        m_ring[i] = static_cast<uint32_t>(m_burst.records[best].RoundTrip());
        sum += m_ring[i];
        squares += static_cast<double>(m_ring[i]) * m_ring[i];
    }
    const double count = static_cast<double>(kRingSize);
    m_mean = sum / count;
    m_sigma = std::sqrt(count * squares - sum * sum) / count;
    // Calibration samples slower than mean plus three sigma are skipped.
    const double threshold = m_mean + 3 * m_sigma;

    // The counter's frequency error: the offset's slope over 1.5 s of
    // server time.
    CSntpSample current = m_burst.records[best];
    int64_t currentCounter = m_burst.counters[best];
    const uint64_t end = current.ServerTime() + static_cast<uint64_t>(sntp::kUnits1500ms);
    m_sums.Clear();
    while (current.ServerTime() < end)
    {
        if (StopOrLate(deadline) || !m_exchange.Burst(m_burst))
        {
            return false;
        }
        best = ChooseBestRecord(m_burst.records);
        current = m_burst.records[best];
        currentCounter = m_burst.counters[best];
        if (static_cast<double>(current.RoundTrip()) > threshold)
        {
            // The skip comes after current is reassigned, so slow replies still move the loop
            // towards its end.
            continue;
        }
        const int64_t serverSpan = static_cast<int64_t>(current.ServerTime() - m_firstServerTime);
        // x is seconds since the anchor and y is the offset in microseconds, so the slope is the
        // counter's frequency error in ppm.
        m_sums.Add(sntp::SecondsFromUnitSpan(serverSpan), Micro(static_cast<double>(current.Offset())));
        m_slope = m_sums.Slope();
        m_rSquared = m_sums.RSquared();
        if (KeepRows(2))
        {
            CSntpLogRow row;
            row.serverTime = serverSpan;
            row.counter = currentCounter - m_firstCounter;
            row.roundTrip = static_cast<int64_t>(current.RoundTrip());
            row.unfilteredOffset = current.Offset();
            row.slope = m_slope;
            row.rSquared = m_rSquared;
            row.frequency = m_frequency;
            row.T1 = current.T1;
            row.T2 = current.T2;
            row.T3 = current.T3;
            row.T4 = current.T4;
            row.derived = current.derived;
            m_client.AddRow(row);
            ++m_statistics.rowCounter;
        }
    }
    if (KeepRows(2))
    {
        // An all-zero row marks the end of the calibration in the log.
        CSntpLogRow separator;
        separator.derived = current.derived;
        m_client.AddRow(separator);
        ++m_statistics.rowCounter;
    }
    // At least one burst ran, but m_sums.n counts only the samples that passed the round-trip
    // threshold and may be zero.
    m_calibrationPoints = m_sums.n;

    if (m_rSquared > kGoodFit && m_sums.n > 100)
    {
        // Example: slope 2 ppm on 10,000,000 gives 9,999,980, an error bound of 2, and bounds of
        // max(6, 1.5) = 6 ppm, i.e. 9,999,920 to 10,000,040.
        m_frequency = Corrected(m_frequency, m_slope);
        m_errorBound = std::fabs(m_slope);
    }
    m_reference = m_frequency;
    SetBounds(std::max(3 * m_errorBound, kMinMarginPpm));
    // With a poor fit the bound stays 300, so the margin is 900 ppm and the clamp rarely bites.
    m_frequency = std::clamp(m_frequency, m_low, m_high);

    // From here on the clock shows the server's time.
    const int64_t theta = current.Offset();
    // Client time plus offset is the server's time at that counter value, so the published clock
    // steps to the server here.
    m_client.SetTimeBase(
        {current.ClientTime() + static_cast<uint64_t>(theta), currentCounter, m_frequency, m_jumpOffset});
    m_publishedFrequency = m_frequency;

    m_sums.Clear();
    m_intercept = 0;
    m_sigmaY = 0;
    m_filtered = 0;
    m_trend = 0;
    m_lastCorrection = 0;
    m_outliers = 0;
    m_rejections = 0;
    m_ringIndex = 0;
    // UINT64_MAX means no set-aside record is held; Pass compares against it before reusing
    // m_bestRejected.
    m_bestRejectedRoundTrip = UINT64_MAX;
    m_referenceServerTime = current.ServerTime();
    m_state = 0;
    return true;
}

void CSntpDiscipline::Pass()
{
    const int64_t P = m_pollInterval;
    const int64_t passStart = m_client.CounterValue();
    m_exchange.Burst(m_burst); // a failed burst leaves the older records in place
    const size_t best = ChooseBestRecord(m_burst.records);
    CSntpSample record = m_burst.records[best];
    int64_t counter = m_burst.counters[best];
    uint64_t roundTrip = record.RoundTrip();

    // Round-trip filter: implausibly slow replies are set aside; after four
    // in a row the fifth is taken unless it is slower than 1 ms.
    const double threshold = m_mean + (2.0 * m_rejections + 3.0) * m_sigma;
    const uint64_t oneMs = static_cast<uint64_t>(sntp::kUnits1ms);
    if (static_cast<double>(roundTrip) > threshold || roundTrip > oneMs)
    {
        m_wait = static_cast<uint32_t>(P / 2);
        ++m_statistics.discardedRoundTrips;
        ++m_rejections;
        if (m_rejections < 5 || roundTrip > oneMs)
        {
            if (roundTrip < m_bestRejectedRoundTrip)
            {
                m_bestRejected = record;
                m_bestRejectedCounter = counter;
                m_bestRejectedRoundTrip = roundTrip;
            }
            return;
        }
    }
    // The sample finally taken is the quickest of the run, whether it is the current reply or one
    // set aside earlier.
    if (m_bestRejectedRoundTrip < roundTrip)
    {
        record = m_bestRejected;
        counter = m_bestRejectedCounter;
        roundTrip = m_bestRejectedRoundTrip;
    }
    // The ring is a circular buffer of accepted round trips, so the mean and sigma follow recent
    // conditions.
    m_ring[m_ringIndex] = static_cast<uint32_t>(roundTrip);
    m_rejections = 0;
    m_bestRejectedRoundTrip = UINT64_MAX;
    RecomputeRing();
    m_ringIndex = (m_ringIndex + 1) % kRingSize;

    // The offset against the regression model and against the filter.
    const uint64_t serverTime = record.ServerTime();
    // Subtracting the accumulated jump offset keeps earlier steps from appearing as drift in the
    // regression.
    const int64_t L = record.Offset() - m_jumpOffset;
    const double x = sntp::SecondsFromUnitSpan(static_cast<int64_t>(serverTime - m_referenceServerTime));
    const double y = Micro(static_cast<double>(L));
    const double residual = y - (m_slope * x + m_intercept);
    const bool within = std::fabs(residual) < 3 * m_sigmaY;
    const double deviation = std::fabs(static_cast<double>(L) - (m_filtered + m_trend));
    // A jump is a deviation of more than 500 us from the filter's prediction, filtered value plus
    // trend.
    const bool jump = deviation > static_cast<double>(sntp::kUnits500us);

    // Residual outliers are judged only once the fit has more than nine points and is good;
    // otherwise every non-jump sample joins the fit.
    if (jump || (m_sums.n > 9 && m_rSquared >= kGoodFit && !within))
    {
        ++m_outliers;
    }
    else
    {
        m_sums.Add(x, y);
        m_outliers = 0;
    }
    const double n = static_cast<double>(m_sums.n);
    const double meanX = m_sums.sx / n;
    m_sigmaY = std::sqrt(n * m_sums.syy - m_sums.sy * m_sums.sy) / n;
    m_slope = m_sums.Slope();
    // Intercept through the means, so that residual = y - (slope*x + intercept) is measured from
    // the fitted line.
    m_intercept = m_sums.sy / n - m_slope * meanX;
    m_rSquared = m_sums.RSquared();
    // A poor fit over 100 points clears the sums later in this pass, unless a correction clears
    // them anyway.
    bool poorFit = m_sums.n > 100 && m_rSquared < kGoodFit;

    double weight = 0.5;
    if (m_state != 0)
    {
        // Heavier smoothing in the quiet bands 1 and 2; state 0 always uses 0.5 and ignores the
        // outlier count.
        weight = (m_state == 1 || m_state == 2) ? 0.9 : 0.7;
        if (m_outliers > 0)
        {
            // One to four outliers in a row end the pass early and retry at P/5, without touching
            // the filter or the frequency.
            if (m_outliers < 5)
            {
                m_wait = static_cast<uint32_t>(P / 5);
                return;
            }
            // Five outliers in a row: the trend restarts from this offset.
            m_outliers = 0;
            m_trend = 0;
            poorFit = true;
            weight = 0;
        }
    }
    // Exponential smoothing with a trend term: weight 0.9, filtered 100 and L 200 give 0.1*200 +
    // 0.9*100 = 110.
    m_filtered = (1 - weight) * static_cast<double>(L) + weight * m_filtered;
    m_trend = (1.0 - 0.9) * (static_cast<double>(L) - m_filtered) + 0.9 * m_trend;
    const int64_t V = TruncToInt64(m_filtered + m_trend);

    const int64_t magnitude = V < 0 ? -V : V;
    const bool b10 = magnitude < sntp::kUnits10us;
    const bool b100 = magnitude < sntp::kUnits100us;
    const bool b200 = magnitude < sntp::kUnits200us;
    const bool b400 = magnitude < sntp::kUnits400us;
    const bool b600 = magnitude < sntp::kUnits600us;
    const bool b800 = magnitude < sntp::kUnits800us;
    // Crossed means the filtered offset changed sign since the last correction, i.e. the previous
    // correction overshot.
    const bool crossed = (V > 0 && m_lastCorrection < 0) || (V < 0 && m_lastCorrection > 0);

    const double elapsed =
        sntp::SecondsFromUnitSpan(static_cast<int64_t>(serverTime - m_referenceServerTime));
    // With too little fit, the drift is the offset over elapsed time: 50 us after 100 s is 0.5
    // ppm.
    const double drift =
        (m_rSquared < kGoodFit || m_sums.n < 5) ? Micro(static_cast<double>(V)) / elapsed : m_slope;

    // The hold scales inversely with the wait: a wait of 200 gives 60 passes, and a wait of 1000
    // gives max(12, 8) = 12.
    const int32_t holdLength = std::max(static_cast<int32_t>(120000 / m_wait / 10), 8);
    if (m_hold > 0)
    {
        --m_hold;
    }
    if (jump)
    {
        // State 7 is handled by the switch in this same pass, not the next.
        m_state = 7;
    }

    // An offset beyond 300 us widens the bounds to at least 60 ppm.
    if (std::llabs(TruncToInt64(Micro(static_cast<double>(V)))) > 300 && m_errorBound < 20)
    {
        m_errorBound = 20;
        SetBounds(kWideMarginPpm);
    }

    // Frequency re-estimation from the drift.
    if ((m_sums.n > m_samplesPerMinute && m_rSquared <= kGoodFit) || (m_sums.n > 10 && m_rSquared > kGoodFit))
    {
        const int64_t published = m_client.GetTrueFrequency();
        if (published == m_reference && m_rSquared > kGoodFit)
        {
            // While nothing has moved the published frequency away from the reference, the bound
            // grows by 0.025 ppm per pass, so a larger drift is eventually accepted.
            m_errorBound += 0.025;
        }
        if (m_errorBound > std::fabs(drift))
        {
            // A drift is accepted only when it is smaller than the current bound; the bound then
            // shrinks to it.
            m_reference = Corrected(published, drift);
            m_errorBound = std::fabs(drift);
            SetBounds(std::max(3 * m_errorBound, kMinMarginPpm));
        }
    }

    // The state machine: states 1 to 6 are bands of the filtered offset.
    int64_t D = V;
    bool g1 = false, g2 = false, g3 = false, stay = false, reset = false;
    switch (m_state)
    {
    // Beyond 200 us the state goes straight to band 3 with an adjustment; otherwise it enters band
    // 1 once the startup hold has run out.
    case 0:
        if (!b200)
        {
            m_state = 3;
            g3 = true;
        }
        else if (m_hold == 0)
        {
            m_state = 1;
            m_hold = holdLength;
        }
        break;
    case 1:
        if (b100 && m_hold == 0)
        {
            // Inside 100 us with the hold expired, nothing is corrected and the next check is ten
            // holds away.
            m_hold = 10 * holdLength;
        }
        else if (!b100)
        {
            m_state = 2;
            g3 = true;
        }
        break;
    case 2:
        // Reaching under 10 us or crossing zero returns to band 1 and applies the measured drift.
        if (b10 || crossed)
        {
            m_state = 1;
            g1 = true;
            m_hold = holdLength;
        }
        else if (b200)
        {
            stay = true;
        }
        else
        {
            m_state = 3;
            g3 = true;
        }
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    {
        // Band limits of each state: back one state inside `inner` (or
        // inside `outer` once the hold ran out), stay inside `outer`.
        static constexpr bool kLast[] = {false, false, false, true};
        const bool inner[] = {b100, b200, b400, b600};
        const bool outer[] = {b400, b600, b800, false};
        const bool hold[] = {b200, b400, b600, b800};
        const int i = m_state - 3;
        if (inner[i] || (m_hold == 0 && hold[i]))
        {
            --m_state;
            g2 = true;
        }
        else if (kLast[i] || outer[i])
        {
            stay = true;
        }
        else
        {
            ++m_state;
            g3 = true;
        }
        break;
    }
    case 7:
        // The whole raw offset becomes the correction and is later added to m_jumpOffset, so the
        // clock steps instead of slewing.
        D = L;
        reset = true;
        m_statistics.clockJumped = true;
        m_filtered = 0;
        m_trend = 0;
        m_state = 0;
        m_hold = holdLength / 2;
        break;
    }

    const int32_t half = holdLength / 2;
    bool adjust = false;
    int32_t newHold = m_hold;
    if (stay && m_hold == 0)
    {
        // With D positive and drift between -2.5 and -0.5 ppm, or D negative and drift between 0.5
        // and 2.5, nothing is adjusted and the hold doubles; otherwise it adjusts with half a
        // hold.
        const bool consistent = D == 0 || (D > 0 && !(-2.5 <= drift && drift <= -0.5)) ||
                                (D < 0 && !(0.5 <= drift && drift <= 2.5));
        adjust = consistent;
        newHold = consistent ? half : 2 * holdLength;
    }
    // Stepping down sets a hold of 1, which the next pass counts down to 0, so the band may be
    // left again at once.
    m_hold = g2 ? 1 : newHold;
    if (g3)
    {
        m_hold = half;
        adjust = true;
    }
    // D of zero or more gives +1.5 ppm, which Corrected turns into a lower frequency, e.g.
    // 10,000,000 to 9,999,985.
    const double nudge = D >= 0 ? kNudgePpm : -kNudgePpm;
    const bool applyDrift = adjust || g1;
    const bool act = adjust || g1 || reset;

    int64_t correction = 0;
    if (act)
    {
        // Folding the trend in and restarting the regression at this server time makes the next
        // drift measure only what follows this correction.
        m_lastCorrection = jump ? 0 : D;
        m_filtered += m_trend;
        m_trend = 0;
        m_referenceServerTime = serverTime;
        m_sums.Clear();
        correction = D;
    }
    else if (poorFit)
    {
        m_sums.Clear();
    }

    int64_t frequency = m_client.GetTrueFrequency();
    if (applyDrift)
    {
        // A drift outside the error bound is replaced by the reference frequency itself, unless no
        // reference exists yet.
        frequency = (m_reference == 0 || std::fabs(drift) <= m_errorBound) ? Corrected(frequency, drift)
                                                                           : m_reference;
    }
    if (adjust)
    {
        frequency = Corrected(frequency, nudge);
    }
    // The bounds from SetBounds cap every published frequency, nudges included.
    if (frequency > m_high)
    {
        frequency = m_high;
    }
    else if (frequency < m_low)
    {
        frequency = m_low;
    }
    if (reset)
    {
        m_jumpOffset += D;
    }

    // Re-anchored at the record's own client time and counter, the time
    // stays continuous; only its rate changes.
    const int64_t previousFrequency = m_publishedFrequency;
    // The anchor moves to the chosen record's client time and counter, not to the current counter.
    m_client.SetTimeBase({record.ClientTime(), counter, frequency, m_jumpOffset});
    m_publishedFrequency = frequency;
    m_frequency = frequency;

    // Bands 5 and 6 poll at P/10, the quiet bands at P, and the others at P/5.
    if (m_state == 5 || m_state == 6)
    {
        m_wait = static_cast<uint32_t>(P / 10);
    }
    else if (m_state == 1 || m_state == 2)
    {
        m_wait = static_cast<uint32_t>(P);
    }
    else
    {
        m_wait = static_cast<uint32_t>(P / 5);
    }

    const int64_t spent = m_client.CounterValue() - passStart;
    // Processing time in microseconds of counter ticks: 5,000 ticks at 10,000,000 Hz gives 500 us.
    const uint64_t processing = static_cast<uint64_t>(std::max<int64_t>(spent, 0)) * 1'000'000 /
                                static_cast<uint64_t>(std::max<int64_t>(frequency, 1));
    const int64_t serverSpan = static_cast<int64_t>(serverTime - m_firstServerTime);
    if (KeepRows(1))
    {
        CSntpLogRow row;
        row.serverTime = serverSpan;
        row.counter = counter - m_firstCounter;
        row.roundTrip = static_cast<int64_t>(roundTrip);
        row.unfilteredOffset = L;
        row.filteredOffset = V;
        row.correction = correction;
        row.jumpOffset = m_jumpOffset;
        row.frequencyError = drift;
        row.slope = m_slope;
        row.rSquared = m_rSquared;
        row.processingTime = processing;
        row.frequency = previousFrequency;
        row.trueFrequency = m_reference;
        row.errorBound = m_errorBound;
        row.T1 = record.T1;
        row.T2 = record.T2;
        row.T3 = record.T3;
        row.T4 = record.T4;
        row.derived = record.derived;
        m_client.AddRow(row);
        ++m_statistics.rowCounter;
    }

    // Jump passes are logged but kept out of the running statistics.
    if (reset)
    {
        return;
    }
    CSntpStatistics& s = m_statistics;
    ++s.sampleCount;
    m_minOffsetUnits = std::min(m_minOffsetUnits, V);
    m_maxOffsetUnits = std::max(m_maxOffsetUnits, V);
    s.offsetSum += static_cast<double>(V);
    s.offsetSquareSum += static_cast<double>(V) * static_cast<double>(V);
    m_roundTripSum += Micro(static_cast<double>(roundTrip));
    m_processingSum += static_cast<double>(processing);
    const double seconds = sntp::SecondsFromUnitSpan(serverSpan);
    // The first sample only sets m_previousSeconds, so the mean poll interval in milliseconds
    // averages sampleCount - 1 gaps.
    if (m_previousSeconds != 0)
    {
        m_intervalSum += (seconds - m_previousSeconds) * 1000;
    }
    m_previousSeconds = seconds;
    const double samples = static_cast<double>(s.sampleCount);
    s.meanRoundTrip = m_roundTripSum / samples;
    s.meanProcessingTime = m_processingSum / samples;
    s.meanPollInterval = s.sampleCount > 1 ? m_intervalSum / (samples - 1) : 0;
    s.minOffset = TruncToInt64(Micro(static_cast<double>(m_minOffsetUnits)));
    s.maxOffset = TruncToInt64(Micro(static_cast<double>(m_maxOffsetUnits)));
    s.meanOffset = Micro(s.offsetSum / samples);
    PublishStatistics();
}

void CSntpDiscipline::Finish()
{
    const int64_t nominal = m_client.GetNominalFrequency();
    if (m_logLevel > 0)
    {
        m_statistics.udpTimeouts = m_exchange.GetUdpTimeouts();
        WriteTimingLog(m_client.GetLogFolder(), m_client.GetRows(), m_statistics,
                       static_cast<uint32_t>(m_pollInterval), nominal, m_firstServerTime);
    }
    // Only a well-established calibration is worth keeping for the next run.
    m_client.SetFrequencyFromNow(m_errorBound < 10 ? m_reference : nominal);
}
