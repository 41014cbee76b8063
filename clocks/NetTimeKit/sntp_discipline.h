// The work of the polling thread: the start-up calibration (round-trip
// distribution and counter frequency), then one pass per poll that filters
// the measured offset and slews the time base's frequency towards the
// server, never stepping the time; and at the end the timing log and the
// frequency left for the next run.
//
// The thread calls Startup, then Pass and waits GetNextWait() ms between
// passes until it is asked to stop, then Finish. Tests drive the same calls
// in virtual time.
#pragma once

#include <array>
#include <cstdint>

#include "clocks/NetTimeKit/sntp_exchange.h"
#include "clocks/NetTimeKit/sntp_statistics.h"

class CSNTPClient;

class CSntpDiscipline
{
public:
    // Round trips kept for the rejection threshold.
    static constexpr size_t kRingSize = 20;
    // The start-up gives up when it has not finished within this span of
    // counter time (the calibration itself takes about 1.5 s of server time).
    static constexpr int64_t kStartupDeadlineSeconds = 10;

    CSntpDiscipline(CSNTPClient& client, ISntpTransport& transport);

    // Opens the transport, synchronises and calibrates, and publishes a time
    // base that shows the server's time. False when the server does not
    // answer, stops answering, the deadline passes or a stop is requested.
    bool Startup();
    // One poll: a burst, the filters and the state machine, a new time base.
    void Pass();
    // Milliseconds to wait before the next pass.
    uint32_t GetNextWait() const { return m_wait; }
    // Writes the timing log (when logging) and leaves the calibrated
    // frequency in the time base, or the nominal one when it is not trusted.
    void Finish();

    // Observation for tests and reports.
    int GetState() const { return m_state; }
    double GetErrorBound() const { return m_errorBound; }
    int64_t GetReferenceFrequency() const { return m_reference; }
    int64_t GetLowBound() const { return m_low; }
    int64_t GetHighBound() const { return m_high; }
    int64_t GetJumpOffset() const { return m_jumpOffset; }
    double GetSlope() const { return m_slope; }
    double GetRSquared() const { return m_rSquared; }
    int64_t GetCalibrationPoints() const { return m_calibrationPoints; }
    uint64_t GetFirstServerTime() const { return m_firstServerTime; }
    const CSntpExchange& GetExchange() const { return m_exchange; }

private:
    struct Regression
    {
        double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
        int64_t n = 0;
        void Add(double x, double y);
        void Clear() { *this = Regression(); }
        double Slope() const;
        double RSquared() const;
    };

    bool StopOrLate(int64_t deadline) const;
    void SetBounds(double margin);
    void PublishStatistics();
    bool KeepRows(int32_t fromLevel) const { return m_logLevel >= fromLevel; }
    void RecomputeRing();

    CSNTPClient& m_client;
    CSntpExchange m_exchange;
    const int32_t m_pollInterval;
    const int32_t m_logLevel;
    SntpBurst m_burst;

    uint64_t m_firstServerTime = 0; // S0
    int64_t m_firstCounter = 0;     // Q0
    int64_t m_frequency = 0;        // F
    int64_t m_reference = 0;        // R
    int64_t m_low = 0;              // Flow
    int64_t m_high = 0;             // Fhigh
    double m_errorBound = 300;      // E, ppm

    std::array<uint32_t, kRingSize> m_ring{};
    size_t m_ringIndex = 0;
    double m_mean = 0;        // of the ring
    double m_sigma = 0;       // of the ring
    int32_t m_rejections = 0; // k
    CSntpSample m_bestRejected;
    int64_t m_bestRejectedCounter = 0;
    uint64_t m_bestRejectedRoundTrip = UINT64_MAX;

    Regression m_sums;
    double m_slope = 0;
    double m_intercept = 0;
    double m_sigmaY = 0;
    double m_rSquared = 0;
    int64_t m_calibrationPoints = 0;
    int32_t m_outliers = 0; // j

    double m_filtered = 0;              // F1
    double m_trend = 0;                 // F2
    uint64_t m_referenceServerTime = 0; // Sref
    int64_t m_lastCorrection = 0;       // C
    int64_t m_jumpOffset = 0;           // J
    int m_state = 0;
    int32_t m_hold = 0;             // h
    int64_t m_samplesPerMinute = 0; // M
    uint32_t m_wait = 0;            // W

    CSntpStatistics m_statistics;
    int64_t m_minOffsetUnits = INT64_MAX;
    int64_t m_maxOffsetUnits = INT64_MIN;
    double m_roundTripSum = 0;
    double m_processingSum = 0;
    double m_intervalSum = 0;
    double m_previousSeconds = 0;
    int64_t m_publishedFrequency = 0;
};
