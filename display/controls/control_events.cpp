/*
 * Gives the choice and slider event data their parameters, mapping each name to a value of the
 * held response answered as text or as a number. Both overloads of each class call one shared
 * helper that fills the text and the number together, and each keeps the form asked for. A name
 * the helper refuses, or data without a response, goes to the CEventData base.
 */
#include "display/controls/control_events.h"

#include "common/integer.h"
#include "common/string_cache.h"
#include "display/controls/slide_choice.h"
#include "display/controls/slide_slider_items.h"

namespace
{
constexpr const char* kEventLongAndString[] = {"Long", "String"};
// Each parameter is offered both as a Long and as a String.
constexpr EVENT_PARAMETER EventParameter(const char* name)
{
    return EVENT_PARAMETER{name, 2, kEventLongAndString};
}
constexpr EVENT_PARAMETER kDataTag = EventParameter("DataTag");
constexpr EVENT_PARAMETER kLabel = EventParameter("Label");
constexpr EVENT_PARAMETER kIncludeACC = EventParameter("IncludeACC");
constexpr EVENT_PARAMETER kRT = EventParameter("RT");
constexpr EVENT_PARAMETER kRTTime = EventParameter("RTTime");
constexpr EVENT_PARAMETER kState = EventParameter("State");
constexpr EVENT_PARAMETER kValue = EventParameter("Value");
constexpr EVENT_PARAMETER kOrdinal = EventParameter("Ordinal");
constexpr const EVENT_PARAMETER* kChoiceParameters[] = {&kDataTag, &kLabel, &kIncludeACC, &kRT,   &kRTTime,
                                                        &kState,   &kValue, &kOrdinal,    nullptr};
constexpr const EVENT_PARAMETER* kSliderParameters[] = {&kRT, &kRTTime, &kValue, nullptr};
// Both maps name the plain CEventData getter, since these data derive from CEventData directly.
constexpr EVENT_PARAMETER_MAP kChoiceMap = {&CEventData::GetThisParameterMap, kChoiceParameters};
constexpr EVENT_PARAMETER_MAP kSliderMap = {&CEventData::GetThisParameterMap, kSliderParameters};

bool IsEventParameter(std::string_view a, const char* b)
{
    return CCaseInsStringCache::EqualNoCase(a, b);
}

// A value of the choice's response by name: a text, or a number with its
// decimal text; false for a name that is not the choice's.
bool ChoiceValue(const CSlideChoiceResponse& response, std::string_view name, std::string& text,
                 int32_t& number)
{
    // item may be null; item texts then read as empty and item numbers as 0.
    CSlideChoiceItem* item = response.PeekItem();
    const auto itemText = [&](std::string (CSlideChoiceItem::*get)() const)
    {
        text = item ? (item->*get)() : std::string();
        // Text parameters also get a number, the CInteger32 reading of their text, so the Long
        // form answers for them too.
        number = CInteger32(text, 0).m_nValue;
        return true;
    };
    const auto numeric = [&](int32_t n)
    {
        number = n;
        // Numbers get their decimal text; for example, an Ordinal of 3 answers 3 to the String
        // form.
        text = CInteger32(static_cast<double>(n)).ToString(10);
        return true;
    };
    if (IsEventParameter(name, "DataTag"))
        return itemText(&CSlideChoiceItem::GetDataTag);
    if (IsEventParameter(name, "Label"))
        return itemText(&CSlideChoiceItem::GetLabel);
    if (IsEventParameter(name, "Value"))
        return itemText(&CSlideChoiceItem::GetValue);
    // IncludeACC reads 1 only when an item is present and includes it.
    if (IsEventParameter(name, "IncludeACC"))
        return numeric(item && item->GetIncludeACC() ? 1 : 0);
    if (IsEventParameter(name, "Ordinal"))
        return numeric(item ? item->GetOrdinal() : 0);
    if (IsEventParameter(name, "RT"))
        return numeric(response.GetRT());
    if (IsEventParameter(name, "RTTime"))
        return numeric(response.GetRTTime());
    if (IsEventParameter(name, "State"))
        return numeric(response.GetState());
    return false;
}

bool SliderValue(const CSlideSliderResponse& response, std::string_view name, std::string& text,
                 int32_t& number)
{
    if (IsEventParameter(name, "Value"))
    {
        text = response.GetValue();
        number = CInteger32(text, 0).m_nValue;
        return true;
    }
    // Any name other than Value, RT or RTTime is not the slider's and goes to the base.
    if (!IsEventParameter(name, "RT") && !IsEventParameter(name, "RTTime"))
        return false;
    number = IsEventParameter(name, "RT") ? response.GetRT() : response.GetRTTime();
    text = CInteger32(static_cast<double>(number)).ToString(10);
    return true;
}
} // namespace

CEventDataSlideChoiceResponse::CEventDataSlideChoiceResponse(CRteObject* response)
{
    // This is null for a null or non-choice response, so the prototype data, built with nullptr,
    // answers only through the base.
    m_pResponse = dynamic_cast<CSlideChoiceResponse*>(response);
}

const EVENT_PARAMETER_MAP* CEventDataSlideChoiceResponse::GetThisParameterMap()
{
    return &kChoiceMap;
}

bool CEventDataSlideChoiceResponse::InternalGetParameter(std::string_view name, std::string& value)
{
    int32_t number = 0;
    // The helper fills number as well, but the text form ignores it.
    if (m_pResponse && ChoiceValue(*m_pResponse, name, value, number))
        return true;
    return CEventData::InternalGetParameter(name, value);
}

bool CEventDataSlideChoiceResponse::InternalGetParameter(std::string_view name, int32_t& value)
{
    std::string text;
    // The helper fills text as well, but the number form ignores it.
    if (m_pResponse && ChoiceValue(*m_pResponse, name, text, value))
        return true;
    return CEventData::InternalGetParameter(name, value);
}

CEventDataSlideSliderResponse::CEventDataSlideSliderResponse(CRteObject* response)
{
    // This is null for a null or non-slider response, and lookups then go to the base alone.
    m_pResponse = dynamic_cast<CSlideSliderResponse*>(response);
}

const EVENT_PARAMETER_MAP* CEventDataSlideSliderResponse::GetThisParameterMap()
{
    return &kSliderMap;
}

bool CEventDataSlideSliderResponse::InternalGetParameter(std::string_view name, std::string& value)
{
    int32_t number = 0;
    if (m_pResponse && SliderValue(*m_pResponse, name, value, number))
        return true;
    return CEventData::InternalGetParameter(name, value);
}

bool CEventDataSlideSliderResponse::InternalGetParameter(std::string_view name, int32_t& value)
{
    std::string text;
    if (m_pResponse && SliderValue(*m_pResponse, name, text, value))
        return true;
    return CEventData::InternalGetParameter(name, value);
}
