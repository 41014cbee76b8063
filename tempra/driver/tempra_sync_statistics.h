// Running statistics of the clock-sync samples (weighted and smoothed offset,
// regression sums) and the drift log that records them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

struct TEMPRA_TIME_STAMPS
{
    uint64_t t1 = 0; // originate: host time before the command
    uint64_t t2 = 0; // receive: device time
    uint64_t t3 = 0; // transmit: device time
    uint64_t t4 = 0; // destination: host time after the answer
};

struct TEMPRA_SYNC_PARAMS
{
    uint8_t count = 3;
    uint8_t reserved = 100;
    uint8_t flags = 0;
};

struct TEMPRA_SYNC_SAMPLE
{
    uint8_t flag = 0;
    int32_t rtt = 0;
    int32_t flight = 0;
    int32_t offset = 0;
    int64_t forward = 0;
    int64_t midpoint = 0;
    int32_t correction = 0;
};

TEMPRA_SYNC_SAMPLE TempraDeriveSample(const TEMPRA_TIME_STAMPS& s);
// One stamp set from a series: the first exchange's receive and transmit
// stamps with the smallest forward and return delays of any exchange.
TEMPRA_TIME_STAMPS TempraCombineStamps(const TEMPRA_TIME_STAMPS* stamps, int count);

class CTempraSyncStatistics
{
public:
    CTempraSyncStatistics() = default;
    ~CTempraSyncStatistics();
    CTempraSyncStatistics(const CTempraSyncStatistics&) = delete;
    CTempraSyncStatistics& operator=(const CTempraSyncStatistics&) = delete;

    void Clear();
    void AddStamps(const TEMPRA_TIME_STAMPS& stamps);
    void AddSample(TEMPRA_SYNC_SAMPLE sample);
    // 0 good; -36 fewer than 7 samples; -35 poor regression.
    int32_t CheckQuality() const;

    double RoSlope() const; // 0 when undefined
    double RoR2() const;
    double LcoSlope() const;
    double LcoR2() const;
    double Sxx() const;
    bool SlopeDefined() const { return m_n != 0 && Sxx() != 0.0; }

    // Opens the drift log (closing one already open); 0, or -10 when the file
    // cannot be created. now: local time for the name, injected for tests.
    int32_t OpenLog(const std::string& name, const std::string* extraHeader);
    int32_t OpenLog(const std::string& name, const std::string* extraHeader, const struct tm& now);
    // Appends "\t" + text to the log when open.
    void LogEvent(const std::string& text);
    bool IsLogOpen() const { return m_log != nullptr; }
    const std::string& LogFileName() const { return m_logFile; }
    void CloseLog();

    const std::deque<TEMPRA_SYNC_SAMPLE>& Samples() const { return m_samples; }
    uint32_t Count() const { return m_n; }
    double Lcow() const { return m_lcow; }
    double Lcos() const { return m_lcos; }
    int32_t MinimumFlight() const { return m_minFlight; }
    // The largest flight time and the offset of largest magnitude of every
    // sample since construction (microseconds); 0 before any.
    double LargestFlight() const { return m_largestFlight; }
    double LargestOffset() const { return m_largestOffset; }

private:
    void WriteSampleLine(const TEMPRA_SYNC_SAMPLE& s, double lcow, double lcos);

    std::deque<TEMPRA_SYNC_SAMPLE> m_samples;
    double m_lcow = 0, m_lcos = 0;
    double m_sx = 0, m_sxx = 0, m_sxLco = 0, m_sLco = 0, m_sLco2 = 0, m_sxRo = 0, m_sRo = 0, m_sRo2 = 0,
           m_sRtt = 0, m_sRtt2 = 0;
    uint32_t m_n = 0;
    int32_t m_minFlight = 800;
    double m_largestFlight = 0;
    double m_largestOffset = 0;

    FILE* m_log = nullptr;
    uint32_t m_lines = 0;
    std::string m_baseName;
    std::string m_logFile;
};
