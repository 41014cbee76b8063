/*
 * Builds and reads button response records: the extra data each record carries, the response
 * data's accessors over it, the event data that answers the mask events' named parameters as
 * numbers or texts, and the button input mask. The mask creates its gesture events once it has a
 * manager. For each new response it fires every event whose gesture bit and press phase the
 * response carries. It then decides what the response does to the collected text: backspace and
 * clear patterns take accepted responses back, and collapsing cancels a check against its opposite
 * phase. Any other response is accepted and passed to the base mask.
 */
#include "display/controls/button_responses.h"

#include "common/guid_text.h"
#include "common/integer.h"
#include "common/string_cache.h"
#include "core/runtime/context_values.h"
#include "core/runtime/mask_manager.h"
#include "display/controls/button_response_pattern.h"
#include "display/controls/button_types.h"
#include "display/controls/slide_button.h"

using namespace buttons;

// ---- extra data

CButtonResponseExtraData::CButtonResponseExtraData(std::string responseName, std::string inputResponse,
                                                   CRteObject* button, CRteObject* device, uint32_t startTime,
                                                   uint32_t endTime)
    : m_strResponseName(std::move(responseName)), m_strInputResponse(std::move(inputResponse)),
      m_nStartTime(startTime), m_nEndTime(endTime)
{
    m_pButton = button;
    m_pDevice = device;
}

CSlideButton* CButtonResponseExtraData::GetButton() const
{
    // The stored object is kept as a plain CRteObject and only a CSlideButton is handed out, so
    // any other object yields null. The caller owns the added reference and must release it;
    // callers here adopt it with Attach.
    auto* button = dynamic_cast<CSlideButton*>(m_pButton.Get());
    if (button)
        button->AddRef();
    return button;
}

CRteObject* CButtonResponseExtraData::GetInputDevice() const
{
    // Same contract as GetButton but without the type check: the caller owns the added reference.
    CRteObject* device = m_pDevice.Get();
    if (device)
        device->AddRef();
    return device;
}

// ---- response data

CButtonResponseExtraData* CButtonResponseData::GetExtraData() const
{
    // The object is passed on only when it is this extra data type; otherwise its reference is
    // dropped here. So the caller owns a reference exactly when the result is non-null.
    CReferencedObject* object = GetReferencedObject();
    auto* extra = dynamic_cast<CButtonResponseExtraData*>(object);
    if (!extra)
        CReferencedObject::DropReference(object);
    return extra;
}

namespace
{
// Reads one value of the extra data; fallback without it.
template <class F, class T> T ReadExtra(const CButtonResponseData& data, F read, T fallback)
{
    // Holding the extra data in a CRef before dropping the reference GetExtraData added keeps it
    // alive while read runs. The lambdas return copies, so string results stay valid after extra
    // is released.
    CRef<CButtonResponseExtraData> extra;
    CButtonResponseExtraData* raw = data.GetExtraData();
    if (!raw)
        return fallback;
    extra = raw;
    CReferencedObject::DropReference(raw);
    return read(*raw);
}
} // namespace

CSlideButton* CButtonResponseData::GetButton() const
{
    // Hands the button's added reference on to the caller, who must release it. The result is null
    // without extra data or when the stored object is not a CSlideButton.
    return ReadExtra(
        *this, [](const CButtonResponseExtraData& e) { return e.GetButton(); },
        static_cast<CSlideButton*>(nullptr));
}

std::string CButtonResponseData::GetButtonResponse() const
{
    return ReadExtra(
        *this, [](const CButtonResponseExtraData& e) { return e.GetResponseName(); }, std::string());
}

std::string CButtonResponseData::GetInputResponse() const
{
    return ReadExtra(
        *this, [](const CButtonResponseExtraData& e) { return e.GetInputResponse(); }, std::string());
}

uint32_t CButtonResponseData::GetStartTime() const
{
    // Yields 0 both without extra data and when the recorded time is 0; a caller cannot tell these
    // apart.
    return ReadExtra(
        *this, [](const CButtonResponseExtraData& e) { return e.GetStartTime(); }, 0u);
}

uint32_t CButtonResponseData::GetEndTime() const
{
    return ReadExtra(
        *this, [](const CButtonResponseExtraData& e) { return e.GetEndTime(); }, 0u);
}

// ---- event data

namespace
{
constexpr const char* kButtonLongAndString[] = {"Long", "String"};
constexpr const char* kStringOnly[] = {"String"};
// Every button parameter except Button can be read as a Long or a String. Button is text only, and
// the Long lookup refuses it.
constexpr EVENT_PARAMETER ButtonParameter(const char* name)
{
    return EVENT_PARAMETER{name, 2, kButtonLongAndString};
}
constexpr EVENT_PARAMETER kButton = {"Button", 1, kStringOnly};
constexpr EVENT_PARAMETER kButtonResponse = ButtonParameter("ButtonResponse");
constexpr EVENT_PARAMETER kInputResponse = ButtonParameter("InputResponse");
constexpr EVENT_PARAMETER kInputKey = ButtonParameter("InputKey");
constexpr EVENT_PARAMETER kInputKeys = ButtonParameter("InputKeys");
constexpr EVENT_PARAMETER kStartTime = ButtonParameter("StartTime");
constexpr EVENT_PARAMETER kEndTime = ButtonParameter("EndTime");
constexpr EVENT_PARAMETER kCursorX = ButtonParameter("CursorX");
constexpr EVENT_PARAMETER kCursorY = ButtonParameter("CursorY");
constexpr EVENT_PARAMETER kIsPress = ButtonParameter("IsPress");
constexpr EVENT_PARAMETER kIsDown = ButtonParameter("IsDown");
constexpr EVENT_PARAMETER kIsClick = ButtonParameter("IsClick");
constexpr EVENT_PARAMETER kIsDblClick = ButtonParameter("IsDblClick");
constexpr EVENT_PARAMETER kIsLongpress = ButtonParameter("IsLongpress");
constexpr EVENT_PARAMETER kIsHover = ButtonParameter("IsHover");
constexpr EVENT_PARAMETER kIsFixation = ButtonParameter("IsFixation");
constexpr EVENT_PARAMETER kIsCheck = ButtonParameter("IsCheck");
constexpr EVENT_PARAMETER kIsSecondaryKey = ButtonParameter("IsSecondaryKey");
constexpr EVENT_PARAMETER kIsInactive = ButtonParameter("IsInactive");
constexpr EVENT_PARAMETER kIsDisabled = ButtonParameter("IsDisabled");
// The list ends at nullptr. The Is entries resolve through kStateParameters by name, so the two
// lists must keep the same names.
constexpr const EVENT_PARAMETER* kButtonParameters[] = {
    &kButton,  &kButtonResponse, &kInputResponse, &kInputKey,       &kInputKeys,  &kStartTime,  &kEndTime,
    &kCursorX, &kCursorY,        &kIsPress,       &kIsDown,         &kIsClick,    &kIsDblClick, &kIsLongpress,
    &kIsHover, &kIsFixation,     &kIsCheck,       &kIsSecondaryKey, &kIsInactive, &kIsDisabled, nullptr};
// Names the base response data's map getter beside this list, tying the button parameters to those
// every response has.
constexpr EVENT_PARAMETER_MAP kButtonMap = {&CEventDataResponseData::GetThisParameterMap, kButtonParameters};

struct StateParameter
{
    const char* name;
    uint32_t bit;
};
// Maps each Is parameter name to its state bit. Every bit is nonzero, which lets StateBit use 0
// for no match; for example, IsHover reads kHover, 0x20, of the state word.
constexpr StateParameter kStateParameters[] = {
    {"IsPress", kPress},       {"IsDown", kDown},           {"IsClick", kClick},
    {"IsDblClick", kDblClick}, {"IsLongpress", kLongpress}, {"IsHover", kHover},
    {"IsFixation", kFixation}, {"IsCheck", kCheck},         {"IsSecondaryKey", kSecondary},
    {"IsInactive", kInactive}, {"IsDisabled", kDisabled}};

bool IsButtonParameter(std::string_view a, const char* b)
{
    // Names match without regard to case, so isclick and IsClick are the same parameter.
    return CCaseInsStringCache::EqualNoCase(a, b);
}

// The number a parameter reads as; false for names the button data does
// not answer with a number.
bool ButtonNumber(const CButtonResponseData& data, std::string_view name, int64_t& out)
{
    // The output is 64-bit so the unsigned key, key mask and time values and the signed cursor
    // values all fit unchanged; any narrowing is left to the caller.
    if (IsButtonParameter(name, "InputKey"))
        out = data.GetInputKey();
    else if (IsButtonParameter(name, "InputKeys"))
        out = data.GetInputKeys();
    else if (IsButtonParameter(name, "StartTime"))
        out = data.GetStartTime();
    else if (IsButtonParameter(name, "EndTime"))
        out = data.GetEndTime();
    else if (IsButtonParameter(name, "CursorX"))
        out = data.GetCursorX();
    else if (IsButtonParameter(name, "CursorY"))
        out = data.GetCursorY();
    else
        return false;
    return true;
}

// The state bit of an Is parameter; 0 for any other name.
uint32_t StateBit(std::string_view name)
{
    for (const StateParameter& p : kStateParameters)
        if (IsButtonParameter(name, p.name))
            return p.bit;
    return 0;
}
} // namespace

CEventDataButtonResponseData::CEventDataButtonResponseData(CRteObject* response)
    : CEventDataResponseData(response)
{
    // This is null when response is null or not button data, and every lookup then goes straight
    // to the base.
    m_pButtonResponse = dynamic_cast<CButtonResponseData*>(response);
}

const EVENT_PARAMETER_MAP* CEventDataButtonResponseData::GetThisParameterMap()
{
    return &kButtonMap;
}

bool CEventDataButtonResponseData::InternalGetParameter(std::string_view name, int32_t& value)
{
    if (m_pButtonResponse)
    {
        const CButtonResponseData& data = *m_pButtonResponse;
        int64_t number = 0;
        if (ButtonNumber(data, name, number))
        {
            // The value is truncated to 32 bits. An InputKeys mask with key 32 set (0x80000000,
            // see KeyBit) reads here as -2147483648, while the text overload gives 2147483648.
            value = static_cast<int32_t>(number);
            return true;
        }
        if (const uint32_t bit = StateBit(name))
        {
            value = data.HasState(bit) ? 1 : 0;
            return true;
        }
        if (IsButtonParameter(name, "InputResponse"))
        {
            // Reads the input response text as a decimal number.
            value = CInteger32(data.GetInputResponse(), 10).m_nValue;
            return true;
        }
        if (IsButtonParameter(name, "ButtonResponse"))
        {
            value = CInteger32(data.GetButtonResponse(), 10).m_nValue;
            return true;
        }
        // Button has no number form, and returning false here keeps the base from answering for
        // it.
        if (IsButtonParameter(name, "Button"))
            return false;
    }
    return CEventDataResponseData::InternalGetParameter(name, value);
}

bool CEventDataButtonResponseData::InternalGetParameter(std::string_view name, std::string& value)
{
    if (m_pButtonResponse)
    {
        const CButtonResponseData& data = *m_pButtonResponse;
        int64_t number = 0;
        if (ButtonNumber(data, name, number))
        {
            value = std::to_string(number);
            return true;
        }
        if (const uint32_t bit = StateBit(name))
        {
            // The text form of a state is the word True or False rather than 1 or 0.
            value = data.HasState(bit) ? "True" : "False";
            return true;
        }
        if (IsButtonParameter(name, "InputResponse"))
        {
            value = data.GetInputResponse();
            return true;
        }
        if (IsButtonParameter(name, "ButtonResponse"))
        {
            value = data.GetButtonResponse();
            return true;
        }
        if (IsButtonParameter(name, "Button"))
        {
            CRtePtr<CSlideButton> button;
            // Attach takes over the reference GetButton added, so it is released when button
            // leaves scope. Without a button, the name falls through to the base.
            button.Attach(data.GetButton());
            if (button)
            {
                value = button->GetName();
                return true;
            }
        }
    }
    return CEventDataResponseData::InternalGetParameter(name, value);
}

CEventData* CRteEventButtonResponseData::AllocateNewEventData()
{
    // The event's held response goes to this new data and the event's slot is emptied, so one
    // firing's response never reaches a later data. The local pointer keeps the response alive
    // across the clear.
    CRtePtr<CRteObject> response;
    response.Attach(GetResponseData());
    SetResponseData(nullptr);
    return new CEventDataButtonResponseData(response.Get());
}

// ---- mask

namespace
{
struct ButtonEventInfo
{
    GUID guid;
    const char* name;
    uint32_t gesture;
    bool press;
};
// Indexed like EventIndex, so m_events[i] and GetButtonEvent(i) name the event described here; the
// table and the enum must change together. Onset and offset entries share a gesture bit and differ
// only in press, the phase that the response's kPress bit must match.
constexpr ButtonEventInfo kButtonEvents[CButtonInputMask::EventCount] = {
    {GuidLiteral("{B963DF6E-03EE-49D6-AB0B-9EE429177D22}"), "Click", kClick, true},
    {GuidLiteral("{C0F4E5DD-F102-45EF-9FA2-43CEC165E53F}"), "DblClick", kDblClick, true},
    {GuidLiteral("{01783C60-F65C-444F-A536-38469DD60774}"), "Longpress", kLongpress, true},
    {GuidLiteral("{6C133D13-7F5A-405D-B8E3-0E3B18F5EECD}"), "HoverOnset", kHover, true},
    {GuidLiteral("{557E76A9-D591-4DF3-A3E9-EE414B937A2A}"), "HoverOffset", kHover, false},
    {GuidLiteral("{2E237396-889D-4E79-8219-28AFA26FE67E}"), "DownOnset", kDown, true},
    {GuidLiteral("{94CE58D3-ACE7-4031-B32F-BDD596A26A8E}"), "DownOffset", kDown, false},
    {GuidLiteral("{611F3BE4-ADC5-4192-AB0F-8779442508EE}"), "FixationOnset", kFixation, true},
    {GuidLiteral("{476C0EC0-59BB-411C-90C2-F10D6DEFFFB7}"), "FixationOffset", kFixation, false},
    {GuidLiteral("{92C42343-58ED-445A-A20C-87F3B47F3039}"), "CheckOnset", kCheck, true},
    {GuidLiteral("{0FB2EF84-B254-4897-B260-D34A47CE47E4}"), "CheckOffset", kCheck, false},
};

// Takes the last response off the text: a braced one whole, else one
// character.
std::string DropLastResponse(const std::string& text)
{
    // For example, ab{Enter} gives ab, abc gives ab, and x} with no open brace gives an empty
    // text.
    if (text.empty())
        return text;
    if (text.back() == '}')
    {
        const size_t open = text.rfind('{');
        return open == std::string::npos ? std::string() : text.substr(0, open);
    }
    return text.substr(0, text.size() - 1);
}

bool IsCheckResponse(CResponseData* response)
{
    // response must be non-null; every caller passes data it has already checked.
    return (response->GetState() & kCheck) != 0;
}
} // namespace

CButtonInputMask::CButtonInputMask() = default;

CButtonInputMask::~CButtonInputMask() = default;

CAllowableResponseManager* CButtonInputMask::AllocateNewAllowableResponseManager()
{
    return new CButtonAllowableResponseManager();
}

void CButtonInputMask::ReleaseButtonEvents()
{
    // Closes each live event before letting go of it. Slots end up null, which UpdateResponse and
    // GetButtonEvent treat as no event.
    for (auto& event : m_events)
    {
        if (event)
            event->Close();
        event = nullptr;
    }
}

void CButtonInputMask::SetInputMaskManager(CInputMaskManager* manager)
{
    CInputMask::SetInputMaskManager(manager);
    // A null manager only updates the base's link, and the existing events are kept. A new manager
    // gets a fresh set named with the current event prefix.
    if (!manager)
        return;
    ReleaseButtonEvents();
    for (int32_t i = 0; i < EventCount; ++i)
        m_events[i].Attach(new CRteEventButtonResponseData(kButtonEvents[i].guid, GetEventPrefix(),
                                                           kButtonEvents[i].name, this));
}

CRteEventResponseData* CButtonInputMask::AllocateResponseEvent(bool press, const std::string& prefix)
{
    // The identifier of every input device's Press and Release.
    constexpr GUID kPressOrRelease = GuidLiteral("{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}");
    return new CRteEventButtonResponseData(kPressOrRelease, prefix, press ? "Press" : "Release", this);
}

void CButtonInputMask::OnObjectReserved(CRteObject*)
{
    // Rebuilt from the current termination text each time an object is reserved. An empty text
    // leaves no pattern, so IsTerminationResponse answers false.
    m_pTerminationPattern.reset();
    const std::string termination = GetTerminationResponse();
    if (!termination.empty())
        m_pTerminationPattern = std::make_unique<CButtonResponsePattern>(termination);
}

void CButtonInputMask::OnCustomOption(const char* name, const char* value)
{
    // BackspaceResponse also needs a nonempty value, and an empty one goes to the base.
    // ClearResponse takes any value, empty included. Each pattern replaces the one set before.
    auto is = [name](const char* option) { return CCaseInsStringCache::EqualNoCase(name, option); };
    // An option without a value part is the base's to refuse.
    if (value && is("BackspaceResponse") && *value)
        m_pBackspacePattern = std::make_unique<CButtonResponsePattern>(value);
    else if (value && is("ClearResponse"))
        m_pClearPattern = std::make_unique<CButtonResponsePattern>(value);
    else if (value && is("UndoChecks"))
        m_bUndoChecks = qzxGetLogical(value);
    else if (value && is("CollapseChecks"))
        m_bCollapseChecks = qzxGetLogical(value);
    else
        CInputMask::OnCustomOption(name, value);
}

void CButtonInputMask::Reset()
{
    // Events are closed before the base reset and come back only when SetInputMaskManager is
    // called with a manager.
    ReleaseButtonEvents();
    CInputMask::Reset();
}

void CButtonInputMask::ResetDynamics()
{
    // Each reset of the dynamics starts with an empty accepted list before the base resets its own
    // state.
    m_pAccepted.Attach(new CRteCollection(false, false, false));
    CInputMask::ResetDynamics();
}

void CButtonInputMask::Shutdown()
{
    ReleaseButtonEvents();
    // Items are removed before the collection itself is released.
    if (m_pAccepted)
        m_pAccepted->InternalRemoveAll();
    m_pAccepted = nullptr;
    CInputMask::Shutdown();
}

uint32_t CButtonInputMask::GetAcceptedCount() const
{
    return m_pAccepted ? m_pAccepted->GetCount() : 0;
}

bool CButtonInputMask::IsTerminationResponse(CResponseData* response)
{
    auto* button = dynamic_cast<CButtonResponseData*>(response);
    // Only button data can terminate, and only once OnObjectReserved has built a pattern.
    return button && m_pTerminationPattern && m_pTerminationPattern->Matches(button);
}

void CButtonInputMask::Accept(CResponseData* response)
{
    // Created on demand, so accepting works even before ResetDynamics has run.
    if (!m_pAccepted)
        m_pAccepted.Attach(new CRteCollection(false, false, false));
    m_pAccepted->InternalAdd(response, "");
    // Only accepted responses reach the base update. Backspace, clear and cancelled check
    // responses never do.
    CInputMask::UpdateResponse(response);
}

void CButtonInputMask::DropLastAccepted()
{
    const uint32_t count = GetAcceptedCount();
    if (count == 0)
        return;
    CRtePtr<CButtonResponseData> last;
    // The index is 1-based, so count is the newest item. A non-button item is still removed, just
    // without the undo.
    last.Attach(dynamic_cast<CButtonResponseData*>(m_pAccepted->InternalGetItem(count)));
    // Undoing reverses the recorded phase. A check onset (kCheck with kPress) unchecks the button
    // through ApplyCheck(false, ...), and an offset checks it again.
    if (m_bUndoChecks && last && IsCheckResponse(last.Get()))
    {
        CRtePtr<CSlideButton> button;
        button.Attach(last->GetButton());
        if (button)
            button->ApplyCheck(!last->HasState(kPress), true, true);
    }
    m_pAccepted->InternalRemove(count);
}

void CButtonInputMask::UpdateResponse(CResponseData* response)
{
    auto* data = dynamic_cast<CButtonResponseData*>(response);
    if (data)
    {
        const uint32_t state = data->GetState();
        for (int32_t i = 0; i < EventCount; ++i)
        {
            const ButtonEventInfo& info = kButtonEvents[i];
            // Fires every event whose gesture bit is set and whose press flag equals the
            // response's kPress bit, before and regardless of acceptance. For example,
            // kCheck|kPress fires CheckOnset and kHover alone fires HoverOffset. kClick without
            // kPress fires nothing, since Click needs a press.
            if (!m_events[i] || (state & info.gesture) == 0 || ((state & kPress) != 0) != info.press)
                continue;
            // The response is set on the event just before Fire, and AllocateNewEventData takes it
            // from there.
            m_events[i]->SetResponseData(data);
            m_events[i]->Fire(GetTime());
        }
    }
    // Non-button responses and those without a button response name skip the patterns and
    // collapsing.
    if (!data || data->GetButtonResponse().empty())
    {
        Accept(response);
        return;
    }
    // Backspace is tested before clear, so a response matching both only backspaces. The text
    // loses its last response and the list loses its newest item.
    if (m_pBackspacePattern && m_pBackspacePattern->Matches(data))
    {
        SetResponseText(DropLastResponse(GetResponse()));
        DropLastAccepted();
        return;
    }
    if (m_pClearPattern && m_pClearPattern->Matches(data))
    {
        SetResponseText("");
        // Dropping one item at a time lets each check be undone in turn, newest first.
        while (GetAcceptedCount() > 0)
            DropLastAccepted();
        return;
    }
    // Collapsing needs an accepted list; without one, the response is simply accepted.
    if (m_bCollapseChecks && IsCheckResponse(data) && m_pAccepted)
    {
        const std::string name = data->GetButtonResponse();
        const bool press = data->HasState(kPress);
        bool dropped = false;
        // Scans newest first and removes each earlier check of the same name, stopping after it
        // removes one of opposite phase. Removing at i is fine because items above i were already
        // visited. For example, accepted A-on followed by a new A-off removes A-on and sets
        // dropped. A new A-on would instead remove the older A-on and be accepted in its place.
        for (uint32_t i = m_pAccepted->GetCount(); i >= 1 && !dropped; --i)
        {
            CRtePtr<CButtonResponseData> earlier;
            earlier.Attach(dynamic_cast<CButtonResponseData*>(m_pAccepted->InternalGetItem(i)));
            if (!earlier || !IsCheckResponse(earlier.Get()) || earlier->GetButtonResponse() != name)
                continue;
            dropped = earlier->HasState(kPress) != press;
            m_pAccepted->InternalRemove(i);
        }
        std::string text;
        // The text is rebuilt from what remains, oldest first, because removed items may sit
        // anywhere in it.
        for (uint32_t i = 1; i <= m_pAccepted->GetCount(); ++i)
        {
            CRtePtr<CResponseData> kept;
            kept.Attach(dynamic_cast<CResponseData*>(m_pAccepted->InternalGetItem(i)));
            if (kept)
                text += kept->GetResponse();
        }
        SetResponseText(text);
        // An opposite-phase pair cancels: neither stays, and the new response is not accepted.
        if (dropped)
            return;
    }
    Accept(data);
}
