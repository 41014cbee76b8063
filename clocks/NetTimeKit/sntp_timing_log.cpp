// Formatting and writing the timing log.
#include "clocks/NetTimeKit/sntp_timing_log.h"

#include <cmath>
#include <system_error>

#include "clocks/NetTimeKit/ntp_units.h"
#include "platform/file/replace_file.h"
#include "platform/text/format.h"

using tessaly::Format;

// tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900. Fields are printed without
// padding, and semicolons separate the time fields, so hour 9, minute 5 and second 3 give "9;5;3".
std::string TimingLogFileName(const std::tm& local)
{
    return Format("SNTP Data %d-%d-%d %d;%d;%d.xls", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

namespace
{
// The fit's slope and R² of a row taken before the fit had two points are
// no numbers (0 / 0): such a cell stays empty, which every spreadsheet
// reads as no value, rather than printing "-nan".
std::string TimingLogNumber(double value)
{
    // Infinities are left empty as well, because isfinite rejects them too.
    return std::isfinite(value) ? Format("%g", value) : std::string();
}
} // namespace

std::string FormatTimingLog(const std::vector<CSntpLogRow>& rows, const CSntpStatistics& statistics,
                            uint32_t pollInterval, int64_t nominalFrequency, uint64_t firstServerTime)
{
    const double count = static_cast<double>(statistics.sampleCount);
    // Both figures are divided by count, which is zero in a run without samples. The branch below
    // then prints neither of them.
    const double mean = sntp::MicrosecondsFromUnits(statistics.offsetSum / count);
    // Population standard deviation as sqrt(n·Σx² − (Σx)²) / n, converted from client units to
    // microseconds. For offsets of 2 and 4 units: sqrt(2·20 − 36) / 2 = 1 unit.
    const double deviation = sntp::MicrosecondsFromUnits(
        std::sqrt(count * statistics.offsetSquareSum - statistics.offsetSum * statistics.offsetSum) / count);
    const double f0 = static_cast<double>(nominalFrequency);

    std::string text;
    text += "Server Time (s)\tUnfiltered LCO\tFiltered LCO\tLCA\tJump Offset\tClient Error\tRT\tError (PPM)\t"
            "LCOSlope\tLCORSq\t";
    text += "Processing time\tFrequency "
            "(ticks/sec)\tOriginate\tReceive\tTransmit\tDestination\tTrueQPF\tErrorQPF\t";
    // The 18 column titles above are followed by the summary cells. "Poll Interval (ms)" lands as
    // the 19th cell, above the rows' last column, which holds the interval between rows.
    text += Format("Poll Interval (ms) = %I32u\tSample Size = %I64u\t", pollInterval, statistics.sampleCount);
    if (statistics.sampleCount == 0)
        // A run shorter than one poll kept no offset: its extremes are the
        // empty statistics' start values and its mean 0 / 0, none a number
        // to read.
        text += Format("Offset min = no samples\tOffset max = no samples\tOffset mean = no samples\t"
                       "Offset stdev = no samples\tUDP Timeouts = %I32u\t",
                       statistics.udpTimeouts);
    else
    {
        text += Format("Offset min = %I64i\tOffset max = %I64i\tOffset mean = %g\t", statistics.minOffset,
                       statistics.maxOffset, mean);
        text += Format("Offset stdev = %g\tUDP Timeouts = %I32u\t", deviation, statistics.udpTimeouts);
    }
    text += Format("Discarded RTs = %I32u\tOriginal Frequency (ticks/sec) = %I64u\r\n",
                   statistics.discardedRoundTrips, static_cast<uint64_t>(nominalFrequency));

    auto micro = [](int64_t units) { return sntp::MicrosecondsFromUnits(static_cast<double>(units)); };
    // Server timestamps counted from firstServerTime, converted to hundreds of nanoseconds and
    // divided by 10, which gives whole microseconds (truncated).
    auto sinceFirst = [firstServerTime](uint64_t t)
    { return sntp::HundredNsFromUnits(t - firstServerTime) / 10; };
    double previousSeconds = 0;
    bool first = true;
    for (const CSntpLogRow& row : rows)
    {
        const double seconds = sntp::SecondsFromUnitSpan(row.serverTime);
        // How far the counter, read at the nominal frequency, is from the server's elapsed time,
        // in microseconds. At f0 = 1,000,000, 10 s of server time against 10,000,100 counts gives
        // (10 − 10.0001) · 1e6 = −100.
        const double clientError = (seconds - static_cast<double>(row.counter) / f0) * 1'000'000;
        text += Format("%g\t%g\t%g\t", seconds, micro(row.unfilteredOffset), micro(row.filteredOffset));
        text += Format("%g\t%g\t%g\t", micro(row.correction), micro(row.jumpOffset), clientError);
        text +=
            Format("%g\t%g\t", micro(row.roundTrip), row.frequencyError) + TimingLogNumber(row.slope) + "\t";
        text += TimingLogNumber(row.rSquared) +
                Format("\t%I64u\t%I64u\t", row.processingTime, static_cast<uint64_t>(row.frequency));
        text += Format("%I64u\t%I64u\t%I64u\t%I64u\t", sinceFirst(row.T1), sinceFirst(row.T2),
                       sinceFirst(row.T3), sinceFirst(row.T4));
        text += Format("%I64u\t%g\t%g\r\n", static_cast<uint64_t>(row.trueFrequency), row.errorBound,
                       first ? 0.0 : (seconds - previousSeconds) * 1000);
        previousSeconds = seconds;
        first = false;
    }
    return text;
}

bool WriteTimingLog(const std::filesystem::path& folder, const std::vector<CSntpLogRow>& rows,
                    const CSntpStatistics& statistics, uint32_t pollInterval, int64_t nominalFrequency,
                    uint64_t firstServerTime)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own tm. The name records when the log was written, not when
    // the run began, and two logs written in the same second get the same name.
    localtime_r(&now, &local);
    const std::filesystem::path target =
        (folder.empty() ? std::filesystem::path(".") : folder) / TimingLogFileName(local);
    const std::string text =
        FormatTimingLog(rows, statistics, pollInterval, nominalFrequency, firstServerTime);
    return tessaly::ReplaceFileContents(target, text);
}
