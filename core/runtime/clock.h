// The realtime clock's base class: what every clock shares (description,
// scale, start times, reserved values, the rollover check and its prompt,
// the clock's part of the advisor report); the clock modules derive their
// clocks from it and implement the reading of the time source.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "common/guid.h"
#include "common/persist_xml.h"
#include "common/value_array.h"
#include "platform/export.h"

// A calendar time in UTC split into its fields, as the operating system
// reported it when the clock was initialised or started.
struct ClockSystemTime
{
    uint16_t year = 0;
    uint16_t month = 0;     // 1 to 12
    uint16_t dayOfWeek = 0; // 0 is Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The current UTC calendar time, for implementations to store at start.
TESSALY_EXPORT ClockSystemTime CurrentClockSystemTime();

class TESSALY_EXPORT CClock
{
public:
    CClock();
    CClock(const CClock&) = delete;
    CClock& operator=(const CClock&) = delete;
    virtual ~CClock();

protected:
    // Asks the user whether to stop the experiment because the counter will
    // roll over soon; raises 10062 when the answer is yes.
    virtual void WarnUserOfRollover();

public:
    // Nonzero on success.
    virtual int OnInit() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // True when the call paused (resumed) the clock.
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual int OnUnInit() = 0;
    // A block of XML describing the clock source.
    virtual std::string GetInformation() = 0;
    virtual int64_t GetNumberOfMinutesUntilRollover() = 0;
    virtual void SetNumberOfMinutesUntilRollover(int minutes);
    virtual uint32_t GetTime() { return 0; }
    virtual uint32_t GetTimeMillisec() { return 0; }
    // The millisecond time times 1000, computed in 64 bits.
    virtual uint64_t GetTimeMicrosec();
    // Prompts the user when fewer minutes than the warning threshold are left.
    virtual void DoRolloverCheck();
    // Called after every SetScale.
    virtual void OnSetScale() {}
    virtual double GetScale() const { return m_dScale.load(std::memory_order_relaxed); }
    // Implementations set the scale back to 1.0 and recompute their factors.
    virtual void ResetScale() {}
    virtual const GUID& GetGuid() const = 0;
    // The implementation's raw start counter as text.
    virtual std::string GetStartTimeNative() = 0;
    virtual bool IsPaused() const = 0;
    // Appends the Description, Guid and Scale properties to node (nothing
    // for a null node); implementations add their own after these.
    virtual void SaveClockInfo(const XmlNode& node);

    // OnInit, then the rollover check when OnInit succeeded; always 1.
    int Init();
    void UnInit();
    void SetScale(double scale);
    std::string GetDescription() const;
    // The GUID in braces with upper-case digits.
    std::string GetGuidString();

    // The value under index, 0 (or the empty text) when nothing is stored.
    int32_t GetReservedValue(int32_t index);
    std::string GetReservedValueString(int32_t index);

    uint32_t GetZeroTime();
    void SetZeroTime(uint32_t time);
    void SetDateTimeStart(const CDateTime& start);
    const CDateTime& GetDateTimeStart() const { return m_dtStart; }
    void GetSystemTimeStart(ClockSystemTime& out);

    int32_t GetRolloverWarningMinutes();
    int64_t GetTimeUntilRolloverSeconds();

protected:
    // Replace whatever was stored under index.
    void SetReservedValue(int32_t index, int32_t value);
    void SetReservedValueString(int32_t index, std::string_view text);

    void SetDescription(std::string_view description);
    void SetTimeUntilRolloverSeconds(int64_t seconds);
    void SetSystemTimeStart(const ClockSystemTime& start);
    // Stores the scale without calling OnSetScale (for ResetScale).
    void StoreScale(double scale) { m_dScale.store(scale, std::memory_order_relaxed); }

    // Guards the members below; implementations take it around their own
    // counter state so that a reading never sees a half-changed scale.
    std::recursive_mutex& GetClockLock() const { return m_lock; }

private:
    std::string m_strDescription;
    std::atomic<double> m_dScale{1.0};
    int32_t m_nRolloverWarningMinutes = 240;
    int64_t m_nTimeUntilRollover = 0; // seconds
    CDateTime m_dtStart;
    uint32_t m_nZeroTime = 0;
    ClockSystemTime m_stStart;
    mutable std::recursive_mutex m_lock;
    CValueArray<int32_t>* m_pReservedValues;
    CValueArray<std::string>* m_pReservedStrings;
};

// The rollover prompt's time text: whole hours modulo 24, minutes and
// seconds, two digits each ("hours: 02, minutes: 05, seconds: 07").
TESSALY_EXPORT std::string FormatTimeUntilRollover(int64_t seconds);
