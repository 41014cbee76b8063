// The small media types shared by the display and media code: the
// reference-counted base of COM-style objects, the processor-load meter the
// movie code samples, and the media time value passed by value between
// modules.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/com_unknown.h"

// The system's processor load in percent, sampled at most once per interval.
class CCpuLoad
{
public:
    // Times of all processors since boot, in the same unit: idle, and busy
    // (kernel plus user, idle not included). False when they cannot be read.
    using SystemTimesReader = bool (*)(uint64_t& idle, uint64_t& kernel, uint64_t& user);

    explicit CCpuLoad(int32_t intervalMs, SystemTimesReader reader = nullptr, uint32_t (*tick)() = nullptr);
    virtual ~CCpuLoad() = default;
    int32_t GetLoad();

    // /proc/stat's first line; kernel counts system, irq and softirq and
    // the idle time, as the system-times call of the original platform did.
    static bool ReadProcStat(uint64_t& idle, uint64_t& kernel, uint64_t& user);

private:
    std::mutex m_lock;
    int32_t m_nLoad = 0;
    uint32_t m_nLastTick = 0;
    uint64_t m_idle = 0, m_kernel = 0, m_user = 0;
    SystemTimesReader m_reader;
    uint32_t (*m_tick)();
    int32_t m_nInterval;
};

// The module's meter, sampled at most every 200 ms.
CCpuLoad& ProcessCpuLoad();

// A media time in 100-ns units.
class CMovieFrameTime
{
public:
    CMovieFrameTime() = default;
    explicit CMovieFrameTime(int64_t units) : m_time(units) {}
    virtual ~CMovieFrameTime() = default;
    CMovieFrameTime(const CMovieFrameTime&) = default;
    CMovieFrameTime& operator=(const CMovieFrameTime&) = default;

    int64_t GetTime() const { return m_time; }
    void SetTime(int64_t units) { m_time = units; }
    int64_t GetMicro() const { return m_time / 10; }
    int64_t GetMilli() const { return m_time / 10000; }
    double GetSeconds() const { return static_cast<double>(m_time) / 10000000.0; }
    void SetMicro(int64_t us) { m_time = us * 10; }
    void SetMilli(uint32_t ms) { m_time = static_cast<int64_t>(static_cast<uint64_t>(ms) * 10000u); }
    void SetSeconds(double seconds) { m_time = static_cast<int64_t>(seconds * 10000000.0); }

    // "HH:MM:SS.mmm", the milliseconds rounded half up and carried into the
    // seconds.
    std::string ToString() const;
    // Splits "[[h:]m:]s[.fff]" into its fields, adding to the outputs; false
    // for more than two fields before the seconds.
    static bool ParseString(std::string_view text, int32_t& hours, int32_t& minutes, int32_t& seconds,
                            int32_t& milliseconds);
    // Strict: exactly "HH:MM:SS.mmm" within range; otherwise ParseString.
    static bool ValidateString(const char* text, bool strict);
    int64_t SetFromString(std::string_view text);

private:
    int64_t m_time = 0;
};

// Digits only, with a leading "-" when allowed; not empty.
bool IsIntegerText(std::string_view text, bool allowMinus);
// The same with at most one ".".
bool IsTimeFieldText(std::string_view text, bool allowMinus);
