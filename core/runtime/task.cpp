/*
 * Binds an event, looked up by name in the event manager, to an action with one parameter. That
 * parameter comes either from the event's data or from a custom text value converted here. Create
 * checks the event, action, source and data type and stamps the creation time. Arm registers the
 * task with its event; Disarm, Terminate and Close unregister it, each stamping times from the
 * realtime clock. The parameter getters turn custom text into integers, strings or bytes, and
 * throw runtime exceptions for unsupported types or missing data.
 */
#include "core/runtime/task.h"

#include <new>

#include "common/integer.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace
{

constexpr const char* kCustomSource = "(custom)";
// A non-zero context value under this name makes Create fall back to the .Never event when the
// requested name is not found.
constexpr const char* kSuppressMissingEvents = "TaskEvents.SuppressMissingEvents";
constexpr const char* kNeverEventName = ".Never";

// The base task's action list holds only a null entry.
constexpr const EVENT_PARAMETER* kNoActions[] = {nullptr};
constexpr EVENT_PARAMETER_MAP kTaskMap = {nullptr, kNoActions};

bool IsType(std::string_view type, const char* name)
{
    return tessaly::EqualsIgnoreCase(type, name);
}

// Returns the value of a hex digit in either case, and -1 for anything else.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Trims spaces and tabs at both ends; any other whitespace makes the text invalid.
int32_t ParseCustomInteger(std::string_view text)
{
    using E = CInteger::CIntegerException;
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    std::string_view body = text.substr(begin, end - begin);
    const bool hex =
        body.starts_with("&H") || body.starts_with("&h") || body.starts_with("0x") || body.starts_with("0X");
    // The &H and 0x forms take 1 to 8 digits as raw 32 bits: "&HFFFFFFFF" gives -1 and "0x7F"
    // gives 127. A sign cannot precede them, because "-0x10" fails on the x.
    if (hex)
    {
        body.remove_prefix(2);
        if (body.empty() || body.size() > 8)
            throw E(E::General);
        uint32_t bits = 0;
        for (char c : body)
        {
            const int digit = HexDigit(static_cast<unsigned char>(c));
            if (digit < 0)
                throw E(E::General);
            bits = bits * 16 + static_cast<uint32_t>(digit);
        }
        return static_cast<int32_t>(bits);
    }
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
    {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        throw E(E::General);
    int64_t magnitude = 0;
    for (char c : body)
    {
        if (c < '0' || c > '9')
            throw E(E::General);
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the int64 from overflowing. The bound lets "-2147483648"
        // through, while "2147483648" fails below with Overflow and "-2147483649" fails here with
        // Underflow.
        if (magnitude > int64_t{INT32_MAX} + 1)
            throw E(negative ? E::Underflow : E::Overflow);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        throw E(E::Overflow);
    return static_cast<int32_t>(value);
}

// Reads pairs of hex digits and skips any unit that cannot start a byte. An invalid second unit
// leaves the first digit as a byte on its own, and so does a digit at the end: "A1 B" gives 0xA1,
// 0x0B, and "4G1" gives 0x04, 0x01.
std::vector<uint8_t> HexTextToBytes(std::string_view text)
{
    const std::u16string units = tessaly::Utf8ToUtf16(text);
    std::vector<uint8_t> bytes;
    bytes.reserve((units.size() + 1) / 2);
    size_t i = 0;
    while (i < units.size())
    {
        const int high = HexDigit(units[i++]);
        if (high < 0)
            continue;
        if (i == units.size())
        {
            bytes.push_back(static_cast<uint8_t>(high));
            break;
        }
        const int low = HexDigit(units[i++]);
        bytes.push_back(static_cast<uint8_t>(low < 0 ? high : high * 16 + low));
    }
    return bytes;
}

// The clock is taken at construction; Close drops it, after which ClockTime returns 0.
CTask::CTask() : m_pClock(qzxGetRealtimeClock())
{
    EnsureBaseKitStrings();
}

CTask::~CTask() = default;

const EVENT_PARAMETER_MAP* CTask::GetThisParameterMap()
{
    return &kTaskMap;
}

const EVENT_PARAMETER_MAP* CTask::GetParameterMap() const
{
    return GetThisParameterMap();
}

const EVENT_PARAMETER* CTask::GetAction(std::string_view name) const
{
    return FindEventParameter(GetParameterMap(), name);
}

const EVENT_PARAMETER* CTask::GetAction(int index) const
{
    return EventParameterAt(GetParameterMap(), index);
}

uint32_t CTask::GetActionCount() const
{
    return CountEventParameters(GetParameterMap());
}

// An unknown action is unsupported for every data type.
bool CTask::Supports(std::string_view action, std::string_view dataType) const
{
    const EVENT_PARAMETER* found = GetAction(action);
    return found != nullptr && Supports(found, dataType);
}

bool CTask::Supports(const EVENT_PARAMETER* action, std::string_view dataType) const
{
    return EventParameterSupports(action, dataType);
}

uint32_t CTask::ClockTime() const
{
    return m_pClock ? m_pClock->GetTimeMillisec() : 0;
}

// Compared without regard to case, so "(CUSTOM)" also selects the custom value.
bool CTask::IsCustomParameter() const
{
    return tessaly::EqualsIgnoreCase(m_strParameterSource, kCustomSource);
}

CRteEvent* CTask::GetEvent() const
{
    CRteEvent* event = m_pEvent.Get();
    if (event)
        event->AddRef();
    return event;
}

CRteObject* CTask::GetDevice() const
{
    CRteObject* device = m_pDevice.Get();
    if (device)
        device->AddRef();
    return device;
}

bool CTask::Create(CRteObject* device, std::string_view eventName, int32_t delay, std::string_view action,
                   std::string_view parameterSource, std::string_view parameterCustomValue,
                   std::string_view parameterDataType, bool enabled)
{
    // Cleared first, so a Create that fails before an event is found leaves no event, and Arm then
    // refuses.
    m_pEvent = nullptr;
    CRtePtr<CEventManager> manager;
    manager.Attach(CEventManager::Instance());
    if (!manager)
        ThrowRteException(10083);

    std::string lookedUp(eventName);
    CRtePtr<CRteEvent> event;
    event.Attach(manager->Get(lookedUp));
    // The fallback is tried only when the switch is on; a failed fallback reports .Never, the name
    // last looked up.
    if (!event && qzxGetContextValueLong(kSuppressMissingEvents) != 0)
    {
        lookedUp = kNeverEventName;
        event.Attach(manager->Get(lookedUp));
    }
    if (!event)
        ThrowRteException(10084, lookedUp);

    m_pEvent = event;
    m_pDevice = device;
    m_nDelay = static_cast<uint32_t>(delay);
    m_strAction = action;
    m_strParameterSource = parameterSource;
    m_strParameterCustomValue = parameterCustomValue;
    m_strParameterDataType = parameterDataType;
    m_bEnabled = enabled;
    m_status = StatusCreated;
    m_nTimeNew = ClockTime();

    // A known action with an unsupported type gives 10085; an unknown action gives 10080.
    if (!Supports(m_strAction, m_strParameterDataType))
    {
        if (GetAction(m_strAction) != nullptr)
            ThrowRteException(10085, m_strParameterDataType);
        ThrowRteException(10080, m_strAction);
    }
    // Custom values and the .Never event skip the check that the event offers the parameter source
    // and type.
    if (!IsCustomParameter() && !(event->GetEventGuid() == kNeverEventGuid))
    {
        if (!event->Supports(m_strParameterSource))
            ThrowRteException(10086, m_strParameterSource);
        if (!event->Supports(m_strParameterSource, m_strParameterDataType))
            ThrowRteException(10087, m_strParameterDataType);
    }
    return true;
}

bool CTask::Arm()
{
    // Refused when the task is disabled, already armed or has no event; true means the event now
    // holds the task.
    if (!m_bEnabled || IsArmed() || !m_pEvent)
        return false;
    m_status = StatusArmed;
    m_nTimeArmed = ClockTime();
    m_pEvent->AddTask(this);
    return true;
}

bool CTask::Disarm()
{
    if (!IsArmed())
        return false;
    m_status = StatusDisarmed;
    m_nTimeDisarmed = ClockTime();
    // Last: the event's list may hold the only reference to this task. The
    // event is held here, as the task may take the last reference to it.
    CRtePtr<CRteEvent> event = m_pEvent;
    if (event)
        event->RemoveTask(this);
    return true;
}

// Does nothing unless the task is armed; the termination time is the disarm time, and the status
// ends as Terminated, not Disarmed.
void CTask::Terminate()
{
    if (!IsArmed())
        return;
    Disarm();
    m_nTimeTerminated = m_nTimeDisarmed;
    m_status = StatusTerminated;
}

void CTask::Close()
{
    Disarm();
    m_pClock = nullptr;
    m_pDevice = nullptr;
    if (m_pEvent)
    {
        // The event's list may hold the last reference to this task, so the
        // task is not touched once the event has let go of it.
        CRtePtr<CRteEvent> event;
        event.Attach(m_pEvent.Detach());
        event->RemoveTask(this);
    }
}

void CTask::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

// Event-sourced values are read with the stored source and type; null data or a missing value
// gives 10089.
int32_t CTask::GetParameterInteger(CEventData* data)
{
    if (!IsCustomParameter())
    {
        int32_t value = 0;
        if (data == nullptr || !data->GetParameter(m_strParameterSource, m_strParameterDataType, value))
            ThrowRteException(10089, m_strParameterSource, m_strParameterDataType);
        return value;
    }
    // CInteger exceptions from parsing pass through to the caller.
    const int32_t value = ParseCustomInteger(m_strParameterCustomValue);
    if (IsType(m_strParameterDataType, "Long"))
        return value;
    // Integer keeps the low 16 bits with their sign, so 40000 gives -25536; Byte below keeps the
    // low 8 bits, so -1 gives 255.
    if (IsType(m_strParameterDataType, "Integer"))
        return static_cast<int16_t>(value);
    // A custom byte is unsigned, unlike a byte read from event data: it is
    // the value a task writes to a port.
    if (IsType(m_strParameterDataType, "Byte"))
        return value & 0xFF;
    ThrowRteException(10088);
}

std::string CTask::GetParameterString(CEventData* data)
{
    if (!IsCustomParameter())
    {
        std::string value;
        if (data == nullptr || !data->GetParameter(m_strParameterSource, m_strParameterDataType, value))
            ThrowRteException(10089, m_strParameterSource, m_strParameterDataType);
        return value;
    }
    // A custom value is returned unchanged, but only for the String type.
    if (!IsType(m_strParameterDataType, "String"))
        ThrowRteException(10088);
    return m_strParameterCustomValue;
}

// A parameter taken from event data is never read as binary here; only custom values of the two
// string types convert.
std::vector<uint8_t> CTask::GetParameterBinary(CEventData*)
{
    if (!IsCustomParameter())
        ThrowRteException(10089, m_strParameterSource, m_strParameterDataType);
    try
    {
        if (IsType(m_strParameterDataType, "String"))
        {
            // Keeps the low byte of each UTF-16 unit: U+00E9 gives 0xE9 and U+0100 gives 0x00,
            // while a character beyond U+FFFF yields two bytes from its surrogate pair.
            const std::u16string units = tessaly::Utf8ToUtf16(m_strParameterCustomValue);
            std::vector<uint8_t> bytes;
            bytes.reserve(units.size());
            for (char16_t unit : units)
                bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
            return bytes;
        }
        if (IsType(m_strParameterDataType, "String (Hexadecimal)"))
            return HexTextToBytes(m_strParameterCustomValue);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory while building the bytes becomes 10090.
        ThrowRteException(10090);
    }
    ThrowRteException(10088);
}

// A custom Long of 5 reads <Long '5'>. Event data is tried as an integer first, then as a string,
// and a missing parameter is reported with its source name.
std::string CTask::GetParameterStringRepr(CEventData* data)
{
    if (IsCustomParameter())
        return tessaly::Format("<%s '%s'>", m_strParameterDataType, m_strParameterCustomValue);
    if (data != nullptr)
    {
        int32_t number = 0;
        if (data->GetParameter(m_strParameterSource, m_strParameterDataType, number))
            return tessaly::Format("%i", number);
        std::string text;
        if (data->GetParameter(m_strParameterSource, m_strParameterDataType, text))
            return tessaly::Format("'%s'", text);
    }
    return tessaly::Format("<no param '%s'>", m_strParameterSource);
}
