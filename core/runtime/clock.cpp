/*
 * Implements the shared parts of CClock. These are accessors for its description, start times,
 * zero time, rollover settings and two index-keyed reserved stores, plus the rollover warning and
 * XML saving. The accessors take the recursive m_lock. When OnInit returns nonzero, Init compares
 * the minutes left until rollover with the warning threshold and may prompt the user, who can
 * abort with error 10062.
 */
#include "core/runtime/clock.h"

#include <ctime>
#include <sys/time.h>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "platform/dialog/dialog.h"

namespace
{

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t kRolloverPromptText = 909;
constexpr uint32_t kRolloverPromptCaption = 2;
constexpr int32_t kRolloverAbortError = 10062;

// Reserved values are kept under the decimal text of their index.
std::string KeyOf(int32_t index)
{
    // Index 1 and index -1 map to the distinct keys '1' and '-1'.
    return std::to_string(index);
}

} // namespace

ClockSystemTime CurrentClockSystemTime()
{
    // The time is broken down in UTC, not local time. tm_year counts from 1900 and tm_mon from 0,
    // hence the offsets, and dayOfWeek keeps tm_wday, where 0 is Sunday.
    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    tm utc{};
    gmtime_r(&seconds, &utc);
    ClockSystemTime out;
    out.year = static_cast<uint16_t>(utc.tm_year + 1900);
    out.month = static_cast<uint16_t>(utc.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    out.day = static_cast<uint16_t>(utc.tm_mday);
    out.hour = static_cast<uint16_t>(utc.tm_hour);
    out.minute = static_cast<uint16_t>(utc.tm_min);
    out.second = static_cast<uint16_t>(utc.tm_sec);
    // Only whole milliseconds are kept from the microsecond field.
    out.milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
    return out;
}

std::string FormatTimeUntilRollover(int64_t seconds)
{
    // The modulo 24 drops whole days: 90061 seconds (one day, 1 h, 1 min, 1 s) formats as hours:
    // 01, minutes: 01, seconds: 01.
    const int64_t hours = (seconds / 3600) % 24;
    const int64_t minutes = (seconds / 60) % 60;
    const int64_t rest = seconds % 60;
    return tessaly::Format("hours: %02d, minutes: %02d, seconds: %02d", static_cast<int32_t>(hours),
                           static_cast<int32_t>(minutes), static_cast<int32_t>(rest));
}

CClock::CClock()
    : m_pReservedValues(new CValueArray<int32_t>()), m_pReservedStrings(new CValueArray<std::string>())
{
    EnsureBaseKitStrings();
}

CClock::~CClock()
{
    CReferencedObject::DropReference(m_pReservedValues);
    CReferencedObject::DropReference(m_pReservedStrings);
}

void CClock::WarnUserOfRollover()
{
    const std::string text =
        FormatResourceString(kRolloverPromptText, FormatTimeUntilRollover(GetTimeUntilRolloverSeconds()));
    const auto answer = tessaly::ShowMessageBox(text, LoadResourceString(kRolloverPromptCaption),
                                                tessaly::DialogYesNo | tessaly::DialogIconExclamation);
    // Answering Yes throws 10062 out of the caller, for example out of Init; No just returns.
    if (answer == tessaly::DialogIdYes)
        ThrowRteException(kRolloverAbortError);
}

void CClock::SetNumberOfMinutesUntilRollover(int minutes)
{
    Guard guard(m_lock);
    m_nRolloverWarningMinutes = minutes;
}

uint64_t CClock::GetTimeMicrosec()
{
    // The value is widened before multiplying, so the product cannot wrap in 32 bits; the result
    // still has only millisecond resolution.
    return uint64_t{GetTimeMillisec()} * 1000u;
}

void CClock::DoRolloverCheck()
{
    const int64_t minutesLeft = GetNumberOfMinutesUntilRollover();
    // The test is strictly below the threshold: with 10 warning minutes, 9 minutes left prompts
    // and 10 does not. Each getter locks on its own, so the two values are not read as one
    // snapshot.
    if (minutesLeft < int64_t{GetRolloverWarningMinutes()})
        WarnUserOfRollover();
}

void CClock::SaveClockInfo(const XmlNode& node)
{
    if (!node)
        return;
    // Description, Guid and Scale are written as named properties of the node; an empty node gets
    // nothing.
    PersistXML_AddStringProperty(node, "Description", GetDescription().c_str());
    PersistXML_AddStringProperty(node, "Guid", GetGuidString().c_str());
    PersistXML_AddDoubleProperty(node, "Scale", GetScale());
}

int CClock::Init()
{
    // A failed OnInit shows itself later, when the host finds that the
    // clock does not advance; there is no counter to check then.
    if (OnInit() != 0)
        DoRolloverCheck();
    // Returns 1 for any OnInit result; only a Yes in the rollover prompt ends Init, by an
    // exception.
    return 1;
}

void CClock::UnInit()
{
    OnUnInit();
}

void CClock::SetScale(double scale)
{
    {
        Guard guard(m_lock);
        // OnSetScale runs after the lock is released, so this thread does not hold m_lock while
        // the hook is called.
        StoreScale(scale);
    }
    OnSetScale();
}

std::string CClock::GetDescription() const
{
    Guard guard(m_lock);
    return m_strDescription;
}

std::string CClock::GetGuidString()
{
    return CanonicalGuidText(GetGuid());
}

int32_t CClock::GetReservedValue(int32_t index)
{
    Guard guard(m_lock);
    // An index that was never set reads as 0, and GetReservedValueString gives an empty string for
    // it.
    return m_pReservedValues->GetValue(KeyOf(index)).value_or(0);
}

std::string CClock::GetReservedValueString(int32_t index)
{
    Guard guard(m_lock);
    return m_pReservedStrings->GetValue(KeyOf(index)).value_or(std::string());
}

void CClock::SetReservedValue(int32_t index, int32_t value)
{
    Guard guard(m_lock);
    m_pReservedValues->SetValue(KeyOf(index), value);
}

void CClock::SetReservedValueString(int32_t index, std::string_view text)
{
    Guard guard(m_lock);
    m_pReservedStrings->SetValue(KeyOf(index), std::string(text));
}

uint32_t CClock::GetZeroTime()
{
    Guard guard(m_lock);
    return m_nZeroTime;
}

void CClock::SetZeroTime(uint32_t time)
{
    Guard guard(m_lock);
    m_nZeroTime = time;
}

void CClock::SetDateTimeStart(const CDateTime& start)
{
    Guard guard(m_lock);
    m_dtStart = start;
}

void CClock::GetSystemTimeStart(ClockSystemTime& out)
{
    Guard guard(m_lock);
    out = m_stStart;
}

void CClock::SetSystemTimeStart(const ClockSystemTime& start)
{
    Guard guard(m_lock);
    m_stStart = start;
}

int32_t CClock::GetRolloverWarningMinutes()
{
    Guard guard(m_lock);
    return m_nRolloverWarningMinutes;
}

int64_t CClock::GetTimeUntilRolloverSeconds()
{
    Guard guard(m_lock);
    return m_nTimeUntilRollover;
}

void CClock::SetDescription(std::string_view description)
{
    Guard guard(m_lock);
    m_strDescription = description;
}

void CClock::SetTimeUntilRolloverSeconds(int64_t seconds)
{
    Guard guard(m_lock);
    m_nTimeUntilRollover = seconds;
}
