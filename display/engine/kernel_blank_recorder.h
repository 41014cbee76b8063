// The kernel vertical-blank model of a display: the kernel thread appends a
// performance-counter reading per wake-up; on the script thread the
// recorder calibrates the refresh period from the first readings, then
// keeps a phase-locked model (base time plus period) that it advances per
// blank, re-phases when the readings drift, and records its blank times in
// the device's list, optionally synthesizing blanks that are due but unread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

class CDisplayDevice;

class CKernelBlankRecorder
{
public:
    enum : int32_t
    {
        StateUncalibrated = 0,
        StateCalibrated = 3,
        StateLocked = 4
    };
    static constexpr size_t kCalibrationReadings = 20;

    CKernelBlankRecorder();

    void SetDevice(CDisplayDevice* device) { m_pDevice = device; }
    // The kernel thread's append: the performance counter now.
    void AddReading();
    void AddReadingValue(int64_t counter);
    void Advance();
    // Consumes the queued readings, given the counter and the clock (µs) of
    // one moment; false while uncalibrated.
    bool Update(int64_t counterNow, uint64_t clockNowUs);
    // Every number back to 0 (before every open); queued readings are kept
    // out of the new model too.
    void Reset();

    int32_t GetState() const { return m_nState; }
    double GetPeriod() const { return m_dPeriod; }
    uint64_t GetBase() const { return m_tBase; }
    int32_t GetAdvances() const { return m_nAdvances; }
    int32_t GetOutOfRange() const { return m_nOutOfRange; }
    size_t GetQueuedReadings();
    size_t GetResidualCount() const { return m_residuals.size(); }

    static double MicrosPerTick() { return ms_dMicrosPerTick; }
    // The process-wide synthesize flag, read once from the first device that
    // gets that far; tests may clear the choice.
    static void ResetSynthesizeFlag();

private:
    bool Calibrate();
    void Record(uint64_t time);
    int32_t SmallestResidual() const;

    int32_t m_nState = StateUncalibrated;
    double m_dPeriod = 0;
    double m_dFraction = 0;
    uint64_t m_tBase = 0;
    std::mutex m_readingsLock; // the kernel thread appends, the script thread takes
    std::deque<int64_t> m_readings;
    std::deque<int32_t> m_residuals;
    std::deque<uint64_t> m_times;
    CDisplayDevice* m_pDevice = nullptr;
    int32_t m_nAdvances = 0;
    int32_t m_nOutOfRange = 0;

    static double ms_dMicrosPerTick;
};
