// CQPClock: the primary realtime clock, counting ticks of the performance
// counter from its start, converted with the counter's frequency (read again
// whenever the counter was replaced; each change is recorded for the
// report), pausable and scalable, and surviving a wrap of the counter.
// Readings take no lock: every change publishes what a reading needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "core/runtime/clock.h"
#include "platform/export.h"

// One frequency the clock has seen: the first one and every change after it.
struct CFrequencyChange
{
    int64_t frequency = 0;
    int64_t counter = 0; // counter value when the frequency was seen
    int64_t current = 0; // elapsed count then: wrap carry + counter - start counter
    CDateTime time;      // wall-clock time then
};

class TESSALY_EXPORT CQPClock : public CClock
{
public:
    static constexpr const char* kGuidText = "{10343DBD-55BE-45c7-AA62-A5239F6918AB}";
    static constexpr const char* kDescription = "Tessaly Primary Realtime Clock";

    CQPClock();
    CQPClock(const CQPClock& other);
    CQPClock& operator=(const CQPClock& other);
    ~CQPClock() override;

    // 1 on success; 0 when the counter has no frequency.
    int OnInit() override;
    void Start() override;
    // Records the stop; reading goes on counting.
    void Stop() override;
    bool Pause() override;
    bool Resume() override;
    int OnUnInit() override { return 1; }
    std::string GetInformation() override;
    int64_t GetNumberOfMinutesUntilRollover() override;
    uint32_t GetTime() override { return GetTimeMillisec(); }
    // Milliseconds since Start; the low 32 bits (wraps after about 49.7 days).
    uint32_t GetTimeMillisec() override;
    uint64_t GetTimeMicrosec() override;
    void OnSetScale() override;
    void ResetScale() override;
    const GUID& GetGuid() const override;
    // The initial counter as a signed decimal.
    std::string GetStartTimeNative() override;
    bool IsPaused() const override { return m_published.paused.load(std::memory_order_acquire); }
    void SaveClockInfo(const XmlNode& node) override;

    const std::vector<CFrequencyChange>& GetFrequencyChanges() const { return m_changes; }

private:
    // What a reading needs, written under the clock's lock by every change
    // (Publish) and read without it: the sequence is odd while a change is
    // written, and a reading that saw it move, or the counter replaced since
    // the frequency was read, reads again under the lock.
    struct Published
    {
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> generation{0}; // 0: nothing published yet
        std::atomic<int64_t> start{0};
        std::atomic<int64_t> base{0}; // the elapsed ticks are base + counter
        std::atomic<int64_t> pausedAt{0};
        std::atomic<bool> paused{false};
        std::atomic<double> microsecondsPerTick{0.0};
        std::atomic<double> millisecondsPerTick{0.0};
    };
    // The elapsed tick count and the factor from the published state; false
    // when the locked reading must answer instead.
    bool ReadPublished(double& ticks, bool microseconds, double& factor);
    // The elapsed time in microseconds or milliseconds, not yet truncated.
    double ReadScaled(bool microseconds);
    // The caller holds the clock's lock.
    void Publish();
    // The elapsed tick count; the caller holds the clock's lock.
    double Read();
    void UpdateFrequency();
    // The derived factors from the stored frequency and the current scale.
    void ComputeFactors();
    void CopyFrom(const CQPClock& other);

    double m_dFrequency = 0.0;
    double m_dTicksPerMillisecond = 0.0;
    double m_dTicksPerMicrosecond = 0.0;
    double m_dMillisecondsPerTick = 0.0;
    double m_dMicrosecondsPerTick = 0.0;
    int64_t m_nFrequency = 0;
    int64_t m_nInitialCounter = 0;
    int64_t m_nStartCounter = 0;
    int64_t m_nStopCounter = 0;
    int64_t m_nWrapCarry = 0;
    int64_t m_nPauseCounter = 0;
    int64_t m_nPausedTotal = 0;
    bool m_bPaused = false;
    uint64_t m_nGeneration = 0; // the counter's generation of m_nFrequency
    uint32_t m_nChangeCount = 0;
    std::vector<CFrequencyChange> m_changes;
    Published m_published;
};
