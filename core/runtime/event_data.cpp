/*
 * Describes the parameters of each kind of event data and reads their values for scripts. Each
 * kind has a null-terminated table of parameters in a map whose first member names the base map's
 * accessor. The public GetParameter overloads first check that the name is in the map, then call
 * InternalGetParameter. Each subclass's InternalGetParameter answers its own names and passes
 * other names to the base, which answers only Timestamp. Source-backed data asks its stored object
 * through IEventValueSource and converts the variant result to the form asked for.
 */
#include "core/runtime/event_data.h"

#include "common/integer.h"
#include "platform/text/utf.h"

namespace
{

// Every parameter here takes the same type set, kLongAndStringTypes.
constexpr EVENT_PARAMETER Parameter(const char* name)
{
    return EVENT_PARAMETER{name, 2, kLongAndStringTypes};
}

constexpr EVENT_PARAMETER kTimestamp = Parameter("Timestamp");
// Each table ends with nullptr.
constexpr const EVENT_PARAMETER* kEventDataParameters[] = {&kTimestamp, nullptr};

constexpr EVENT_PARAMETER kAcc = Parameter("ACC");
constexpr EVENT_PARAMETER kCresp = Parameter("CRESP");
constexpr EVENT_PARAMETER kResp = Parameter("RESP");
constexpr EVENT_PARAMETER kRt = Parameter("RT");
constexpr EVENT_PARAMETER kRtTime = Parameter("RTTime");
constexpr EVENT_PARAMETER kStatus = Parameter("Status");
constexpr EVENT_PARAMETER kTag = Parameter("Tag");
constexpr EVENT_PARAMETER kUserTag = Parameter("UserTag");
constexpr const EVENT_PARAMETER* kInputMaskParameters[] = {&kAcc,    &kCresp, &kResp,    &kRt,   &kRtTime,
                                                           &kStatus, &kTag,   &kUserTag, nullptr};

constexpr EVENT_PARAMETER kData = Parameter("Data");
constexpr EVENT_PARAMETER kExtra1 = Parameter("Extra1");
constexpr EVENT_PARAMETER kExtra2 = Parameter("Extra2");
constexpr EVENT_PARAMETER kExtra3 = Parameter("Extra3");
constexpr EVENT_PARAMETER kExtra4 = Parameter("Extra4");
constexpr EVENT_PARAMETER kSeq = Parameter("SEQ");
constexpr EVENT_PARAMETER kSeqD = Parameter("SEQD");
constexpr EVENT_PARAMETER kSeqH = Parameter("SEQH");
constexpr EVENT_PARAMETER kState = Parameter("State");
constexpr const EVENT_PARAMETER* kResponseParameters[] = {&kData, &kExtra1, &kExtra2, &kExtra3,  &kExtra4,
                                                          &kResp, &kRt,     &kRtTime, &kSeq,     &kSeqD,
                                                          &kSeqH, &kState,  &kTag,    &kUserTag, nullptr};

constexpr EVENT_PARAMETER kScriptParameter = Parameter("Parameter");
constexpr const EVENT_PARAMETER* kScriptParameters[] = {&kScriptParameter, nullptr};

// The base map has no parent accessor; the three derived maps name CEventData's accessor directly,
// not one another's.
constexpr EVENT_PARAMETER_MAP kEventDataMap = {nullptr, kEventDataParameters};
constexpr EVENT_PARAMETER_MAP kInputMaskMap = {&CEventData::GetThisParameterMap, kInputMaskParameters};
constexpr EVENT_PARAMETER_MAP kResponseMap = {&CEventData::GetThisParameterMap, kResponseParameters};
constexpr EVENT_PARAMETER_MAP kScriptMap = {&CEventData::GetThisParameterMap, kScriptParameters};

bool IsTimestamp(std::string_view name)
{
    return tessaly::EqualsIgnoreCase(name, "Timestamp");
}

// The parameter in the own map only, without the bases.
const EVENT_PARAMETER* FindInOwnMap(const EVENT_PARAMETER_MAP* map, std::string_view name)
{
    // A copy with a null first member, so the search stays in this table.
    const EVENT_PARAMETER_MAP own = {nullptr, map->parameters};
    return FindEventParameter(&own, name);
}

} // namespace

void EventValueToText(const EventValue& value, std::string& text)
{
    // A number becomes decimal text; otherwise the string alternative is copied.
    if (const auto* number = std::get_if<int32_t>(&value))
        text = std::to_string(*number);
    else
        text = std::get<std::string>(value);
}

int32_t EventValueToNumber(const EventValue& value)
{
    if (const auto* number = std::get_if<int32_t>(&value))
        return *number;
    // Text is parsed in base 10 through CInteger32.
    return CInteger32(std::get<std::string>(value), 10).m_nValue;
}

const EVENT_PARAMETER_MAP* CEventData::GetThisParameterMap()
{
    return &kEventDataMap;
}

const EVENT_PARAMETER_MAP* CEventData::GetParameterMap()
{
    return GetThisParameterMap();
}

const EVENT_PARAMETER* CEventData::GetParameter(std::string_view name)
{
    return FindEventParameter(GetParameterMap(), name);
}

const EVENT_PARAMETER* CEventData::GetParameter(int index)
{
    return EventParameterAt(GetParameterMap(), index);
}

uint32_t CEventData::GetParameterCount()
{
    return CountEventParameters(GetParameterMap());
}

bool CEventData::Supports(std::string_view name, std::string_view type)
{
    return Supports(GetParameter(name), type);
}

bool CEventData::Supports(const EVENT_PARAMETER* parameter, std::string_view type)
{
    return EventParameterSupports(parameter, type);
}

bool CEventData::GetParameter(std::string_view name, std::string_view type, int32_t& value)
{
    // An empty name or type, or a name missing from the map, fails before any value is read.
    if (name.empty() || type.empty() || GetParameter(name) == nullptr)
        return false;
    int32_t read = 0;
    if (!InternalGetParameter(name, read))
        return false;
    // Byte and Integer keep only the low 8 or 16 bits as a signed value; for example, 200 as Byte
    // gives -56 and 70000 as Integer gives 4464. Other types keep the full value.
    if (tessaly::EqualsIgnoreCase(type, "Byte"))
        read = static_cast<int8_t>(read);
    else if (tessaly::EqualsIgnoreCase(type, "Integer"))
        read = static_cast<int16_t>(read);
    value = read;
    return true;
}

bool CEventData::GetParameter(std::string_view name, std::string_view type, std::string& value)
{
    if (name.empty() || type.empty() || GetParameter(name) == nullptr)
        return false;
    // Text is never narrowed; the type only has to be non-empty.
    return InternalGetParameter(name, value);
}

bool CEventData::InternalGetParameter(std::string_view name, std::string& value)
{
    // The match is case-insensitive, so "timestamp" also answers.
    if (!IsTimestamp(name))
        return false;
    value = std::to_string(m_nTimestamp);
    return true;
}

bool CEventData::InternalGetParameter(std::string_view name, int32_t& value)
{
    if (!IsTimestamp(name))
        return false;
    value = m_nTimestamp;
    return true;
}

CEventDataWithSource::CEventDataWithSource(CRteObject* source)
{
    m_pSource = source;
}

CRteObject* CEventDataWithSource::GetSource() const
{
    CRteObject* source = m_pSource.Get();
    if (source)
        source->AddRef();
    return source;
}

bool CEventDataWithSource::ReadSource(std::string_view name, EventValue& value)
{
    // Without a source that implements IEventValueSource, every name falls back to the base.
    auto* source = dynamic_cast<IEventValueSource*>(m_pSource.Get());
    if (source == nullptr)
        return false;
    // The source is asked by the map's spelling of the name.
    const EVENT_PARAMETER* parameter = FindInOwnMap(GetOwnMap(), name);
    // For example, a script asking for "rt" reaches the source as "RT"; a name missing from this
    // table, such as Timestamp, returns false.
    return parameter != nullptr && source->GetEventValue(parameter->name, value);
}

bool CEventDataWithSource::InternalGetParameter(std::string_view name, std::string& value)
{
    EventValue read;
    // Names the source does not answer, Timestamp among them, go to the base.
    if (!ReadSource(name, read))
        return CEventData::InternalGetParameter(name, value);
    EventValueToText(read, value);
    return true;
}

bool CEventDataWithSource::InternalGetParameter(std::string_view name, int32_t& value)
{
    EventValue read;
    if (!ReadSource(name, read))
        return CEventData::InternalGetParameter(name, value);
    // Text values are parsed as base-10 numbers.
    value = EventValueToNumber(read);
    return true;
}

const EVENT_PARAMETER_MAP* CEventDataInputMask::GetThisParameterMap()
{
    return &kInputMaskMap;
}

const EVENT_PARAMETER_MAP* CEventDataResponseData::GetThisParameterMap()
{
    return &kResponseMap;
}

const EVENT_PARAMETER_MAP* CScriptEventData::GetThisParameterMap()
{
    return &kScriptMap;
}

void CScriptEventData::SetParameterValue(int32_t value)
{
    // Both forms are stored, so 42 is read either as 42 or as "42".
    m_nParameter = value;
    m_strParameter = std::to_string(value);
}

void CScriptEventData::SetParameterText(std::string_view text)
{
    // The text is kept as given, and "17" also gives the number 17.
    m_nParameter = CInteger32(text, 10).m_nValue;
    m_strParameter = text;
}

bool CScriptEventData::InternalGetParameter(std::string_view name, std::string& value)
{
    // Any other name, Timestamp included, goes to the base.
    if (!tessaly::EqualsIgnoreCase(name, "Parameter"))
        return CEventData::InternalGetParameter(name, value);
    value = m_strParameter;
    return true;
}

bool CScriptEventData::InternalGetParameter(std::string_view name, int32_t& value)
{
    if (!tessaly::EqualsIgnoreCase(name, "Parameter"))
        return CEventData::InternalGetParameter(name, value);
    value = m_nParameter;
    return true;
}
