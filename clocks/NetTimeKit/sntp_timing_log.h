// The timing log of the polling thread: a tab-separated text with a title
// line that carries the run's summary and one line per kept row, written
// when the thread ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "clocks/NetTimeKit/sntp_statistics.h"

// "SNTP Data M-D-YYYY H;M;S.xls" for a local time, without leading zeros.
std::string TimingLogFileName(const std::tm& local);

// The whole log text with CR LF line ends. firstServerTime is the server time
// the rows' timestamps are counted from.
std::string FormatTimingLog(const std::vector<CSntpLogRow>& rows, const CSntpStatistics& statistics,
                            uint32_t pollInterval, int64_t nominalFrequency, uint64_t firstServerTime);

// Writes the log into the folder (the current folder when empty), named after
// the local time now, through a temporary file renamed when complete. False
// when it cannot be written; nothing else happens then.
bool WriteTimingLog(const std::filesystem::path& folder, const std::vector<CSntpLogRow>& rows,
                    const CSntpStatistics& statistics, uint32_t pollInterval, int64_t nominalFrequency,
                    uint64_t firstServerTime);
