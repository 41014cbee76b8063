/*
 * Runs a slider control on a slide: a button whose axis, indicator and value-text child buttons
 * let a subject pick a number between ValueMin and ValueMax. Every value, whether it comes from a
 * drag, an axis press, a navigation key or a script, is snapped by SnapValue, redrawn and
 * announced through the ValueChanged event. Recorded values also go into the response collection
 * and fire RESPChanged, and RESP, RT, RTTime and ACC read the last recorded one. Properties come
 * once from the slide definition (LoadXml) and per trial from attribute references
 * (LoadVaryingFromNode); both clear m_bReady while the setters run, then rebuild the ticks and
 * layout. PrepareDraw must run before DoAction: it creates the events and resets the value that
 * DoAction records at onset.
 */
#include "display/controls/slide_slider.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/device.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/control_events.h"
#include "display/controls/control_numbers.h"
#include "display/controls/control_support.h"
#include "display/display_exports.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_text.h"
#include "platform/xml/xml_document.h"

using controls::Shared;

namespace
{
// The stored property fields are indexes into these tables, so their order is part of the data.
// For example, GetSnapUnits reads m_nValueSnapTo as 0 for Major, 1 for Minor and 2 for Custom, the
// order of kSnapTos.
constexpr std::array<const char*, 2> kSliderDisplayOrders = {"Default", "Reversed"};
constexpr std::array<const char*, 2> kIndicatorTypes = {"rectangle", "round"};
constexpr std::array<const char*, 2> kSliderLayouts = {"horizontal", "vertical"};
constexpr std::array<const char*, 2> kValuePositions = {"AboveRight", "BelowLeft"};
constexpr std::array<const char*, 3> kTickPositions = {"AboveRight", "BelowLeft", "Crossed"};
constexpr std::array<const char*, 3> kSnapTos = {"Major", "Minor", "Custom"};

// The position of the name (any case); 11149 with every accepted name
// otherwise.
template <size_t N> int32_t NameIndex(const std::array<const char*, N>& names, std::string_view name)
{
    // The list is only thrown after every name failed to match, so it holds all accepted names.
    // For example, "diagonal" against kSliderLayouts throws 11149 with "horizontal, vertical".
    std::string list;
    for (size_t i = 0; i < N; ++i)
    {
        // Because NameIndex throws before the caller's assignment, an unknown name leaves the old
        // field value unchanged.
        if (stimtext::EqualNoCase(names[i], name))
            return static_cast<int32_t>(i);
        list += (i ? ", " : "") + std::string(names[i]);
    }
    ThrowDisplayError(11149, list);
}

template <size_t N> std::string NameOf(const std::array<const char*, N>& names, int32_t value)
{
    // A value outside the table, such as -1 or 2 for a two-name table, reads as an empty string
    // rather than throwing.
    return value >= 0 && static_cast<size_t>(value) < N ? names[static_cast<size_t>(value)] : "";
}

// A whole number of pixels: after blanks and tabs, decimal digits only.
bool IsUnsignedNumberText(std::string_view text)
{
    // Only leading blanks are skipped. "  12" passes, but "12 " fails on the trailing blank. "-3",
    // "1.5", an empty text and a text of blanks all fail.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A size text the setters accept; the error otherwise.
void CheckSizeText(std::string_view text, int32_t error)
{
    // The error number is the caller's, so the same check raises 11150 for TickLabelSize and 11152
    // for the other sizes.
    if (!IsPercentText(text, true) && !IsUnsignedNumberText(text))
        ThrowDisplayError(error);
}

// The leading number of a text in the C locale (blanks skipped); 0 when
// there is none.
double ReadNumber(std::string_view text)
{
    // The leading "+" is skipped by hand because std::from_chars takes a minus sign but not a
    // plus. from_chars ignores the locale, so "2,5" reads as 2.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0;
    // from_chars also accepts "inf" and "nan"; SnapValue turns a NaN into ValueMin. Trailing text
    // is ignored: " +2.5px" gives 2.5, while "abc" or a lone "-" gives 0.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

// A resolved number: digits, one ".", a leading "-"; error 13 otherwise.
double StrictNumber(const std::string& text, bool integer)
{
    // Every character is checked: digits anywhere, a single "." only when integer is false, and
    // "-" only at position 0. At least one digit is needed, so "-" and "." fail, and so do " 2",
    // "1e3" and "+1". "-1.5" passes; with integer set, "2.0" fails.
    bool digits = false, point = false, ok = !text.empty();
    for (size_t i = 0; ok && i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point && !integer)
            point = true;
        else if (!(c == '-' && i == 0))
            ok = false;
    }
    if (!ok || !digits)
        throw CRteException(
            13, "Type Mismatch\nThe value '" + text + "' is not an appopriate value for this operation",
            false);
    return ReadNumber(text);
}
} // namespace

// ---- life

CSlideSlider::CSlideSlider()
{
    // The four collections exist from construction, so the getters and response paths find them
    // until Shutdown releases them.
    m_pAccuracyRanges.Attach(new CSlideSliderAccuracyRangeCollection());
    m_pResponses.Attach(new CSlideSliderResponseCollection());
    m_pTicks.Attach(new CSlideSliderTickManager());
    m_pLabelButtons.Attach(new CRteCollection());
    m_nIndicatorColor = static_cast<int32_t>(qzxGetColor("black"));
    m_nAxisColor = static_cast<int32_t>(qzxGetColor("black"));
    m_nValueColor = static_cast<int32_t>(qzxGetColor("gray"));
    // The default takes whatever m_dValueMin holds when the body runs; the setters later replace
    // both.
    m_dValueDefault = m_dValueMin;
    // The clock is taken once here. Every time-stamped path checks it and does nothing without it.
    m_pClock = qzxGetRealtimeClock();
}

CSlideSlider::~CSlideSlider() = default;

void CSlideSlider::Shutdown()
{
    // Both events are closed before being dropped. Each collection is emptied before the slider
    // lets go of it, so its items are released even while a caller still holds the collection. The
    // base shutdown runs last, after all the slider's own parts are gone.
    for (CRtePtr<CRteEventSlideSliderResponse>* event : {&m_pValueChanged, &m_pRESPChanged})
    {
        if (*event)
            (*event)->Close();
        *event = nullptr;
    }
    if (m_pLabelTheme)
        m_pLabelTheme->SetParent(nullptr);
    m_pLabelTheme = nullptr;
    if (m_pLabelButtons)
        m_pLabelButtons->InternalRemoveAll();
    m_pLabelButtons = nullptr;
    if (m_pTicks)
        m_pTicks->InternalRemoveAll();
    m_pTicks = nullptr;
    m_pIndicator = nullptr;
    m_pValueButton = nullptr;
    m_pAxis = nullptr;
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    m_pResponses = nullptr;
    if (m_pAccuracyRanges)
        m_pAccuracyRanges->InternalRemoveAll();
    m_pAccuracyRanges = nullptr;
    m_backgrounds.clear();
    m_indicators.clear();
    CSlideButton::Shutdown();
}

CSlide* CSlideSlider::Slide() const
{
    // The slide comes back detached, with a reference the caller owns; each caller here attaches
    // it to a CRtePtr. It is nullptr when no state or slide is found.
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    return controls::StateAndSlide(*this, state, slide) ? slide.Detach() : nullptr;
}

void CSlideSlider::OnNameSet()
{
    CSlideButton::OnNameSet();
    CRtePtr<CSlideButtonTheme> theme;
    // m_bReady is set only when the "BaseSlider" theme is found; the loaders later clear and set
    // it again.
    theme.Attach(controls::ControlTheme(*this, "BaseSlider"));
    if (!theme)
        return;
    m_pLabelTheme = theme.Get();
    m_bReady = true;
}

CSlideSliderResponseCollection* CSlideSlider::GetResponses() const
{
    return Shared(m_pResponses);
}

CSlideSliderAccuracyRangeCollection* CSlideSlider::GetAccuracyRange() const
{
    return Shared(m_pAccuracyRanges);
}

CSlideSliderTickCollection* CSlideSlider::GetTicks() const
{
    // The tick manager is handed out as its collection type, with a reference added that the
    // caller must release.
    CSlideSliderTickCollection* ticks = m_pTicks.Get();
    if (ticks)
        ticks->AddRef();
    return ticks;
}

CSlideButtonTheme* CSlideSlider::GetLabelTheme() const
{
    return Shared(m_pLabelTheme);
}

CSlideButton* CSlideSlider::GetAxisButton() const
{
    return Shared(m_pAxis);
}

CSlideButton* CSlideSlider::GetIndicatorButton() const
{
    return Shared(m_pIndicator);
}

CSlideButton* CSlideSlider::GetValueButton() const
{
    return Shared(m_pValueButton);
}

// ---- the slide's phases

namespace
{
// {578F0E1E-6695-463E-B3A9-1A32D30127E0}
constexpr GUID kSliderEventGuid = {
    0x578F0E1E, 0x6695, 0x463E, {0xB3, 0xA9, 0x1A, 0x32, 0xD3, 0x01, 0x27, 0xE0}};
} // namespace

void CSlideSlider::CreateEvents()
{
    // Nothing is done while both events exist. When only one exists, both are closed and made
    // again, so the pair always shares one prefix.
    if (m_pValueChanged && m_pRESPChanged)
        return;
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (!slide)
        return;
    // Event names are "<slide>.<slider>" plus "ValueChanged" or "RESPChanged". Both events use the
    // one GUID and differ only by name.
    const std::string prefix = slide->GetName() + "." + GetName();
    for (CRtePtr<CRteEventSlideSliderResponse>* event : {&m_pValueChanged, &m_pRESPChanged})
        if (*event)
            (*event)->Close();
    m_pValueChanged.Attach(new CRteEventSlideSliderResponse(kSliderEventGuid, prefix, "ValueChanged", this));
    m_pRESPChanged.Attach(new CRteEventSlideSliderResponse(kSliderEventGuid, prefix, "RESPChanged", this));
}

void CSlideSlider::Fire(CRteEventSlideSliderResponse* event, CSlideSliderResponse* response, CClock* clock)
{
    // The response is set on the event just before firing. The clock time is cut to 32 signed bits
    // for the event.
    if (!event || !clock)
        return;
    event->SetResponse(response);
    event->Fire(static_cast<int32_t>(clock->GetTime()));
}

CRteEventSlideSliderResponse* CSlideSlider::GetValueChangedEvent() const
{
    return Shared(m_pValueChanged);
}

CRteEventSlideSliderResponse* CSlideSlider::GetRESPChangedEvent() const
{
    return Shared(m_pRESPChanged);
}

void CSlideSlider::PrepareDraw()
{
    // Events come first, so value changes during the trial can be announced. The value is reset to
    // the snapped ValueDefault on each preparation, so every trial starts from the default, not
    // from where the previous one ended.
    CreateEvents();
    m_dValue = SnapValue(m_dValueDefault);
    UpdateSliderLayout();
    CSlideButton::PrepareDraw();
}

void CSlideSlider::DoAction()
{
    // The decimals the snap unit needs: 0.5 needs 1, 0.25 needs 2, 1 and
    // 0.0001 (shown as 0.000) need none.
    int32_t needed = 3;
    // Worked example: a unit of 0.25 gives "0.250" at 3 decimals, then "0.25" at 2; the last digit
    // is 5, so 2 decimals are needed. A unit of 1 gives "1.000", then "1.00", then "1.0", where
    // the loop stops at 1; the trailing 0 sets needed to 0.
    std::string text = FormatDecimal(GetSnapUnits(), needed, false);
    while (needed > 1 && text.back() == '0')
        text = FormatDecimal(GetSnapUnits(), --needed, false);
    if (text.back() == '0')
        needed = 0;
    // With fewer decimals than the snap unit needs, error 11148 stops the action before any
    // response is recorded.
    if (m_nNumberOfDecimals < needed)
        ThrowDisplayError(11148);
    // The starting value stands from the slide's onset: RT 0, whatever
    // time passed between the onset and this notice.
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    // This starting response, with no device, makes GetResponseCount 1 and GetRESP the starting
    // value before the subject acts.
    if (m_pClock && slide)
        AddResponse(nullptr, slide->GetOnsetTime());
    CSlideButton::DoAction();
}

void CSlideSlider::SetVisible(bool visible)
{
    CSlideButton::SetVisible(visible);
    // The layout is redone after the base changes visibility, because the tick and value parts
    // follow the slider's visibility.
    UpdateSliderLayout();
}

// ---- value

double CSlideSlider::GetSnapUnits() const
{
    switch (m_nValueSnapTo)
    {
    case 0:
        return m_dMajorTickUnits;
    case 1:
        return m_dMinorTickUnits;
    case 2:
        return m_dCustomSnapUnits;
    default:
        // An index outside the three snap modes falls back to the minimum snap unit.
        return controls::kMinimumSnapUnit;
    }
}

double CSlideSlider::SnapValue(double x) const
{
    // A NaN, as from an empty or cleared value, snaps from ValueMin instead.
    if (std::isnan(x))
        x = m_dValueMin;
    return controls::SnapSliderValue(x, m_dValueMin, m_dValueMax, GetSnapUnits(), IsReversed());
}

void CSlideSlider::RefreshValue()
{
    // The indicator is placed first, then the value text is redrawn for the new m_dValue.
    UpdateIndicator();
    UpdateValueText();
}

void CSlideSlider::SetValueFromInput(double x, CRteObject* device, bool record)
{
    // Without a clock the value is not changed at all, so a slider built without a clock ignores
    // scripted and device values alike.
    if (m_pClock)
        SetValueFromInput(x, device, record, m_pClock->GetTime());
}

void CSlideSlider::SetValueFromInput(double x, CRteObject* device, bool record, uint32_t t)
{
    if (!m_pClock)
        return;
    // Order: snap, redraw, then record. Recording fires RESPChanged before ValueChanged fires
    // below.
    m_dValue = SnapValue(x);
    RefreshValue();
    if (record)
        AddResponse(device, t);
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (!m_pValueChanged || !m_pResponses || !slide)
        return;
    // Every change is announced, recorded or not (a drag announces each
    // step and records only where it ends).
    CRtePtr<CSlideSliderResponse> change;
    // RT is the time since the slide's onset, computed in unsigned 32 bits: an onset of 1000 and t
    // of 1350 give RT 350. The text uses NumberOfDecimals, so 2.5 with 2 decimals reads "2.50".
    change.Attach(new CSlideSliderResponse(m_dValue, FormatDecimal(m_dValue, m_nNumberOfDecimals, false),
                                           static_cast<int32_t>(t - slide->GetOnsetTime()),
                                           static_cast<int32_t>(t), device));
    Fire(m_pValueChanged.Get(), change.Get(), m_pClock);
}

void CSlideSlider::AddResponse(CRteObject* device, uint32_t time)
{
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (!m_pResponses || !slide)
        return;
    CRtePtr<CSlideSliderResponse> response;
    // The recorded value is the current m_dValue, which the callers have already snapped, not a
    // value passed in. The device may be null, as for script and onset responses.
    response.Attach(new CSlideSliderResponse(m_dValue, FormatDecimal(m_dValue, m_nNumberOfDecimals, false),
                                             static_cast<int32_t>(time - slide->GetOnsetTime()),
                                             static_cast<int32_t>(time), device));
    // Each response is appended under an empty name; RESP, RT and ACC all read the last one.
    m_pResponses->InternalAdd(response.Get(), std::string_view());
    Fire(m_pRESPChanged.Get(), response.Get(), m_pClock);
}

std::string CSlideSlider::GetValue() const
{
    // During a drag, Value reports the live value. Otherwise it reports the last recorded RESP,
    // which is empty before any response.
    if (IsEditing())
        return FormatDecimal(m_dValue, m_nNumberOfDecimals, false);
    return GetRESP();
}

void CSlideSlider::SetValue(std::string_view text)
{
    if (text.empty())
    {
        // Clearing sets the no-value mark without recording a response or firing an event.
        m_dValue = kNoValue;
        RefreshValue();
        return;
    }
    // Text that is not a number reads as 0, which is then snapped and recorded with no device.
    SetValueFromInput(ReadNumber(text), nullptr, true);
}

bool CSlideSlider::IsEditing() const
{
    return m_pIndicator && m_pIndicator->IsDragging();
}

int32_t CSlideSlider::GetResponseCount() const
{
    // ResponseCount is 0 or 1 however many responses were recorded; ChangeCount below gives the
    // full count.
    return m_pResponses && m_pResponses->GetCount() > 0 ? 1 : 0;
}

int32_t CSlideSlider::GetChangeCount() const
{
    return m_pResponses ? static_cast<int32_t>(m_pResponses->GetCount()) : 0;
}

std::string CSlideSlider::GetRESP() const
{
    CRtePtr<CSlideSliderResponse> last;
    if (m_pResponses)
        last.Attach(m_pResponses->GetLast());
    return last ? last->GetValue() : std::string();
}

int32_t CSlideSlider::GetRT() const
{
    CRtePtr<CSlideSliderResponse> last;
    if (m_pResponses)
        last.Attach(m_pResponses->GetLast());
    return last ? last->GetRT() : 0;
}

int32_t CSlideSlider::GetRTTime() const
{
    CRtePtr<CSlideSliderResponse> last;
    if (m_pResponses)
        last.Attach(m_pResponses->GetLast());
    return last ? last->GetRTTime() : 0;
}

int32_t CSlideSlider::GetACC() const
{
    CRtePtr<CSlideSliderResponse> last;
    if (m_pResponses)
        last.Attach(m_pResponses->GetLast());
    if (!last || !m_pAccuracyRanges)
        return 0;
    // ACC scores the last recorded value against the accuracy ranges, and is 0 when there is no
    // response or no range collection.
    return m_pAccuracyRanges->Score(last->GetValueDouble());
}

// ---- input

uint32_t CSlideSlider::InputTime(uint32_t time) const
{
    // A response that carries no time of its own (one a script or an
    // automatic response made) takes the moment it is applied.
    if (time != 0 || !m_pClock)
        return time;
    return m_pClock->GetTime();
}

void CSlideSlider::OnChildResponse(CSlideButton* child, CRawInputData* record)
{
    // Both child notices go through TakeAxisPress; this one ignores whether the press was taken.
    TakeAxisPress(child, record);
}

bool CSlideSlider::OnChildInput(CSlideButton* child, CRawInputData* record)
{
    // The press moves the indicator when it is made, before the next input
    // is placed: a press where the indicator now stands takes the indicator,
    // however late the run reads the window's events.
    return TakeAxisPress(child, record);
}

bool CSlideSlider::TakeAxisPress(CSlideButton* child, CRawInputData* record)
{
    // Only the axis child is handled. Its press must carry both the press and down bits, and
    // Extra2 must be 0.
    if (!child || !record || !m_pAxis || child->GetID() != m_pAxis->GetID())
        return false;
    const uint32_t state = record->GetState();
    if ((state & buttons::kPress) == 0 || (state & buttons::kDown) == 0 || record->GetExtra2() != 0)
        return false;
    CRtePtr<CSlideState> slideState;
    slideState.Attach(GetParentState());
    CDisplayDevice* display = DisplayDevice();
    if (!slideState || !display)
        return false;
    // The extra data is held in extra before the record's reference is dropped, so it stays alive
    // after the drop. Without CButtonResponseExtraData the press is not taken.
    CRef<CButtonResponseExtraData> extra;
    CReferencedObject* attached = record->GetReferencedObject();
    auto* data = dynamic_cast<CButtonResponseExtraData*>(attached);
    if (data)
        extra = data;
    CReferencedObject::DropReference(attached);
    if (!data)
        return false;
    // Automatic responses carry no source device; they still set the value
    // at the axis point they name.
    CRtePtr<CRteObject> device;
    device.Attach(extra->GetInputDevice());
    const uint32_t position = record->GetExtra1();
    // Extra1 packs x in the high 16 bits and y in the low 16 bits, each signed: 0xFFF60014 gives x
    // -10 and y 20.
    int32_t x = static_cast<int16_t>(position >> 16);
    int32_t y = static_cast<int16_t>(position & 0xFFFF);
    // Mapping from screen to experiment coordinates happens only in a window and only for a real
    // device. Automatic responses already name experiment coordinates.
    if (qzxGetWindowed() && device)
        visualkit::MapScreenCoordToExperiment(x, y, &x, &y, nullptr);
    const tessaly::display::Rect monitor = GetMonitorRectByDisplayIndex(display->GetDisplayIndex()).rect;
    const tessaly::display::Rect own = GetRect();
    // The point is made relative to the slider: with the monitor's left at 1920, the slider's left
    // at 100 and x 2120, p.x is 100.
    const SliderPoint p{x - monitor.left - own.left, y - monitor.top - own.top};
    SliderPoint start, end;
    tessaly::display::Rect area{};
    GetAxisGeometry(start, end, area);
    // A press outside the axis area returns false and is left to other handlers.
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom)
        return false;
    if (!m_pClock)
        return false;
    SetValueFromInput(PointToValue(p), device.Get(), true, InputTime(record->GetTime()));
    return true;
}

bool CSlideSlider::OnChildDragMove(CSlideButton* child, int32_t& x, int32_t& y, const CRawInputFilterData& input)
{
    if (!child || !m_pIndicator || child->GetID() != m_pIndicator->GetID() || !DisplayDevice())
        return true;
    const tessaly::display::Rect own = GetRect();
    // The drag point is taken relative to the slider's own rect only.
    const double value = PointToValue({x - own.left, y - own.top});
    // A move that leaves the value the same at 3 decimals fires nothing. Drag steps are announced
    // but not recorded; OnChildDragEnd records where the drag stops.
    if (FormatDecimal(value, 3, false) != FormatDecimal(m_dValue, 3, false))
        SetValueFromInput(value, nullptr, false, InputTime(input.Time));
    // The method returns true for every child, including those it does not handle.
    return true;
}

void CSlideSlider::OnChildDragEnd(CSlideButton* child, const CRawInputFilterData& input)
{
    if (!child || !m_pIndicator || child->GetID() != m_pIndicator->GetID())
        return;
    // The drag's end records the value the last move left, with the input's source device and
    // time.
    if (m_pClock)
        AddResponse(input.GetSourceDevice(), InputTime(input.Time));
}

CSlideButton* CSlideSlider::OnNavigationKey(CInputDevice* device, const CRawInputFilterData& input, int32_t)
{
    if (input.Action != CRawInputFilterData::ActionPress || !input.KeyName)
        return nullptr;
    const std::string_view key = input.KeyName;
    double step = 0;
    // Arrow keys step by the snap unit and page keys by MajorTickUnits, then the result is
    // snapped. With value 5 and a unit of 1, {RIGHTARROW} gives 6. A MajorTickUnits of 0 makes the
    // page keys record the unchanged value.
    if (key == "{LEFTARROW}" || key == "{DOWNARROW}")
        step = -GetSnapUnits();
    else if (key == "{RIGHTARROW}" || key == "{UPARROW}")
        step = GetSnapUnits();
    else if (key == "{PGDOWN}")
        step = -m_dMajorTickUnits;
    else if (key == "{PGUP}")
        step = m_dMajorTickUnits;
    else
        // The tab keys move the focus through the device's order; Enter,
        // Space and any other key are not the slider's.
        return nullptr;
    SetValueFromInput(m_dValue + step, device, true, InputTime(input.Time));
    // The slider hands itself back as the handling button, with a reference added for the caller.
    AddRef();
    return this;
}

// ---- properties

std::string CSlideSlider::GetDisplayOrder() const
{
    return NameOf(kSliderDisplayOrders, m_nDisplayOrder);
}

void CSlideSlider::SetDisplayOrder(std::string_view name)
{
    m_nDisplayOrder = NameIndex(kSliderDisplayOrders, name);
    // The ticks stand on the grid the order anchors.
    RebuildTicks();
}

std::string CSlideSlider::GetIndicatorType() const
{
    return NameOf(kIndicatorTypes, m_nIndicatorType);
}

void CSlideSlider::SetIndicatorType(std::string_view name)
{
    m_nIndicatorType = NameIndex(kIndicatorTypes, name);
    // The indicator's shape changes the drawn parts, so the layout is redone.
    UpdateSliderLayout();
}

std::string CSlideSlider::GetLayout() const
{
    return NameOf(kSliderLayouts, m_nLayout);
}

void CSlideSlider::SetLayout(std::string_view name)
{
    m_nLayout = NameIndex(kSliderLayouts, name);
    UpdateSliderLayout();
}

std::string CSlideSlider::GetTickPosition() const
{
    return NameOf(kTickPositions, m_nTickPosition);
}

void CSlideSlider::SetTickPosition(std::string_view name)
{
    // Tick position and snap mode trigger no layout. A new snap mode applies from the next value
    // set; the current value is not re-snapped.
    m_nTickPosition = NameIndex(kTickPositions, name);
}

std::string CSlideSlider::GetValuePosition() const
{
    return NameOf(kValuePositions, m_nValuePosition);
}

void CSlideSlider::SetValuePosition(std::string_view name)
{
    m_nValuePosition = NameIndex(kValuePositions, name);
    UpdateValueText();
}

std::string CSlideSlider::GetValueSnapTo() const
{
    return NameOf(kSnapTos, m_nValueSnapTo);
}

void CSlideSlider::SetValueSnapTo(std::string_view name)
{
    m_nValueSnapTo = NameIndex(kSnapTos, name);
}

void CSlideSlider::SetIndicatorColor(int32_t color)
{
    m_nIndicatorColor = color;
    UpdateSliderLayout();
}

void CSlideSlider::SetMajorTickColor(int32_t color)
{
    m_nMajorTickColor = color;
    UpdateSliderLayout();
}

void CSlideSlider::SetMinorTickColor(int32_t color)
{
    m_nMinorTickColor = color;
    UpdateSliderLayout();
}

void CSlideSlider::SetAxisColor(int32_t color)
{
    m_nAxisColor = color;
    UpdateSliderLayout();
}

void CSlideSlider::SetValueColor(int32_t color)
{
    m_nValueColor = color;
    UpdateValueText();
}

void CSlideSlider::SetMajorTickUnits(double units)
{
    // The negated test also rejects NaN; 0 is accepted.
    if (!(units >= 0))
        ThrowDisplayError(11151);
    m_dMajorTickUnits = units;
    RebuildTicks();
}

void CSlideSlider::SetMinorTickUnits(double units)
{
    if (!(units >= 0))
        ThrowDisplayError(11151);
    m_dMinorTickUnits = units;
    RebuildTicks();
}

void CSlideSlider::SetValueCustomSnapToUnits(double units)
{
    // NaN and any unit below the minimum snap unit raise 11154.
    if (!(units >= controls::kMinimumSnapUnit))
        ThrowDisplayError(11154);
    m_dCustomSnapUnits = units;
}

void CSlideSlider::SetValueMin(double value)
{
    m_dValueMin = value;
    // The current value is clamped into the new bound but not re-snapped, and ValueDefault is left
    // as it is.
    if (m_dValue < value)
        m_dValue = value;
    RebuildTicks();
}

void CSlideSlider::SetValueMax(double value)
{
    m_dValueMax = value;
    if (m_dValue > value)
        m_dValue = value;
    RebuildTicks();
}

void CSlideSlider::SetNumberOfDecimals(int32_t decimals)
{
    // The unsigned cast turns negatives into large numbers, so only 0 to 3 pass: -1 becomes
    // 4294967295 and raises 11153.
    if (static_cast<uint32_t>(decimals) > 3)
        ThrowDisplayError(11153);
    m_nNumberOfDecimals = decimals;
}

bool CSlideSlider::GetMajorTickVisible() const
{
    // A tick or value part reads as visible only while the slider itself is visible.
    return GetVisible() && m_bMajorTickVisible;
}

void CSlideSlider::SetMajorTickVisible(bool visible)
{
    // An unchanged flag returns early and skips the relayout.
    if (visible == m_bMajorTickVisible)
        return;
    m_bMajorTickVisible = visible;
    UpdateSliderLayout();
}

bool CSlideSlider::GetMinorTickVisible() const
{
    return GetVisible() && m_bMinorTickVisible;
}

void CSlideSlider::SetMinorTickVisible(bool visible)
{
    if (visible == m_bMinorTickVisible)
        return;
    m_bMinorTickVisible = visible;
    UpdateSliderLayout();
}

bool CSlideSlider::GetValueVisible() const
{
    return GetVisible() && m_bValueVisible;
}

void CSlideSlider::SetValueVisible(bool visible)
{
    if (visible == m_bValueVisible)
        return;
    m_bValueVisible = visible;
    UpdateValueText();
}

// Each generated setter checks the text, stores it and then runs its follow-up. TickLabelSize runs
// none, and ValuePadding redraws only the value text.
#define SLIDER_SIZE_SETTER(property, field, error, after)                                                    \
    void CSlideSlider::Set##property(std::string_view text)                                                  \
    {                                                                                                        \
        CheckSizeText(text, error);                                                                          \
        field = text;                                                                                        \
        after;                                                                                               \
    }
SLIDER_SIZE_SETTER(AxisThickness, m_strAxisThickness, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(AxisPadding, m_strAxisPadding, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MajorTickSize, m_strMajorTickSize, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MajorTickThickness, m_strMajorTickThickness, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MajorTickPadding, m_strMajorTickPadding, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MinorTickSize, m_strMinorTickSize, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MinorTickThickness, m_strMinorTickThickness, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(MinorTickPadding, m_strMinorTickPadding, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(TickLabelSize, m_strTickLabelSize, 11150, (void)0)
SLIDER_SIZE_SETTER(TickLabelPadding, m_strTickLabelPadding, 11152, UpdateSliderLayout())
SLIDER_SIZE_SETTER(ValuePadding, m_strValuePadding, 11152, UpdateValueText())
#undef SLIDER_SIZE_SETTER

void CSlideSlider::SetFontColor(int32_t color)
{
    // Only the Normal style of the label theme gets the color; without a theme or style nothing
    // changes.
    if (CSlideButtonStyle* normal = m_pLabelTheme ? m_pLabelTheme->Style(CSlideButtonTheme::Normal) : nullptr)
        normal->SetNumber(SP_TextColor, color);
}

// ---- loading

void CSlideSlider::LoadXml(const tessaly::xml::XmlNode* node, int32_t flags)
{
    // m_bReady stays false while the setters run, and is set again just before the single tick
    // rebuild.
    m_bReady = false;
    CSlideButton::LoadXml(node, flags);
    if (!node || !*node)
        return;
    const auto fixed = [&](std::string_view name, const auto& apply)
    {
        const std::string text = GetSlideProperty(*node, name);
        // Only texts that qzxIsAttribute rejects are applied here. Attribute texts are left to
        // LoadVaryingFromNode, which resolves them.
        if (!qzxIsAttribute(text, false))
            controls::ApplyDefinitionElement(*this, name, [&] { apply(text); });
    };
    // These factories bind a setter and convert the text leniently: numbers through ReadNumber, so
    // bad text gives 0. The per-trial loader uses StrictNumber instead.
    const auto color = [](void (CSlideSlider::*set)(int32_t), CSlideSlider* self)
    { return [=](const std::string& t) { (self->*set)(static_cast<int32_t>(qzxGetColor(t))); }; };
    const auto text = [](void (CSlideSlider::*set)(std::string_view), CSlideSlider* self)
    { return [=](const std::string& t) { (self->*set)(t); }; };
    const auto number = [](void (CSlideSlider::*set)(double), CSlideSlider* self)
    { return [=](const std::string& t) { (self->*set)(ReadNumber(t)); }; };
    const auto logical = [](void (CSlideSlider::*set)(bool), CSlideSlider* self)
    { return [=](const std::string& t) { (self->*set)(qzxGetLogical(t)); }; };
    // ValueMax is applied before ValueMin. ValueDefault waits until after the range and accuracy
    // bounds.
    fixed("AxisColor", color(&CSlideSlider::SetAxisColor, this));
    fixed("AxisPadding", text(&CSlideSlider::SetAxisPadding, this));
    fixed("AxisThickness", text(&CSlideSlider::SetAxisThickness, this));
    fixed("DisplayOrder", text(&CSlideSlider::SetDisplayOrder, this));
    fixed("IndicatorColor", color(&CSlideSlider::SetIndicatorColor, this));
    fixed("IndicatorType", text(&CSlideSlider::SetIndicatorType, this));
    fixed("Layout", text(&CSlideSlider::SetLayout, this));
    fixed("MajorTickColor", color(&CSlideSlider::SetMajorTickColor, this));
    fixed("MajorTickPadding", text(&CSlideSlider::SetMajorTickPadding, this));
    fixed("MajorTickSize", text(&CSlideSlider::SetMajorTickSize, this));
    fixed("MajorTickThickness", text(&CSlideSlider::SetMajorTickThickness, this));
    fixed("MajorTickUnits", number(&CSlideSlider::SetMajorTickUnits, this));
    fixed("MajorTickVisible", logical(&CSlideSlider::SetMajorTickVisible, this));
    fixed("MinorTickColor", color(&CSlideSlider::SetMinorTickColor, this));
    fixed("MinorTickPadding", text(&CSlideSlider::SetMinorTickPadding, this));
    fixed("MinorTickSize", text(&CSlideSlider::SetMinorTickSize, this));
    fixed("MinorTickThickness", text(&CSlideSlider::SetMinorTickThickness, this));
    fixed("MinorTickUnits", number(&CSlideSlider::SetMinorTickUnits, this));
    fixed("MinorTickVisible", logical(&CSlideSlider::SetMinorTickVisible, this));
    // NumberOfDecimals is read as a base-10 integer, then range-checked by the setter.
    fixed("NumberOfDecimals",
          [this](const std::string& t) { SetNumberOfDecimals(CInteger32(t, 10).m_nValue); });
    fixed("TickLabelPadding", text(&CSlideSlider::SetTickLabelPadding, this));
    fixed("TickLabelSize", text(&CSlideSlider::SetTickLabelSize, this));
    fixed("TickPosition", text(&CSlideSlider::SetTickPosition, this));
    fixed("ValueColor", color(&CSlideSlider::SetValueColor, this));
    fixed("ValueCustomSnapToUnits", number(&CSlideSlider::SetValueCustomSnapToUnits, this));
    fixed("ValueMax", number(&CSlideSlider::SetValueMax, this));
    fixed("ValueMin", number(&CSlideSlider::SetValueMin, this));
    fixed("ValuePadding", text(&CSlideSlider::SetValuePadding, this));
    fixed("ValuePosition", text(&CSlideSlider::SetValuePosition, this));
    fixed("ValueSnapTo", text(&CSlideSlider::SetValueSnapTo, this));
    fixed("ValueVisible", logical(&CSlideSlider::SetValueVisible, this));
    if (m_pAccuracyRanges)
    {
        const std::string min = GetSlideProperty(*node, "AccuracyRangeMin");
        const std::string max = GetSlideProperty(*node, "AccuracyRangeMax");
        // The range is replaced only when both bounds are fixed; a mix with an attribute is left
        // to the per-trial loader.
        if (!qzxIsAttribute(min, false) && !qzxIsAttribute(max, false))
            controls::ApplyDefinitionElement(*this, "AccuracyRangeMin",
                                             [&] {
                                                 m_pAccuracyRanges->ReplaceAll(
                                                     ReadNumber(GetFixedValueText(min)),
                                                     ReadNumber(GetFixedValueText(max)));
                                             });
    }
    fixed("ValueDefault", number(&CSlideSlider::SetValueDefault, this));
    // The crossed-range report runs once both bounds are in.
    ReportCrossedRange();
    m_bReady = true;
    RebuildTicks();
    CRtePtr<CSlideButtonTheme> own;
    own.Attach(GetTheme());
    CSlideButtonStyle* ownNormal = own ? own->Style(CSlideButtonTheme::Normal) : nullptr;
    CSlideButtonStyle* labels = m_pLabelTheme ? m_pLabelTheme->Style(CSlideButtonTheme::Normal) : nullptr;
    const tessaly::xml::XmlNode theme = node->SelectSingleNode("Theme");
    // Without a Theme element or either Normal style, loading stops here, after the ticks are
    // rebuilt.
    if (!theme || !ownNormal || !labels)
        return;
    const auto styleValue = [&](std::string_view name, const auto& apply)
    {
        // The property name is bound as an XPath variable, not pasted into the path.
        const tessaly::xml::XmlNode property = theme.SelectSingleNode(
            "Styles/Style[Name='Normal']/Properties/Property[Name=$name]", {{"name", std::string(name)}});
        if (!property)
            return;
        const std::string value = GetSlideProperty(property, "Value");
        if (!qzxIsAttribute(value, false))
            controls::ApplyDefinitionElement(*this, name, [&] { apply(GetFixedValueText(value)); });
    };
    // Font values go to the label theme, not to the slider's own style.
    styleValue("FontName", [&](const std::string& v) { labels->SetText(SP_FontName, v); });
    styleValue("FontColor",
               [&](const std::string& v) { SetFontColor(static_cast<int32_t>(qzxGetColor(v))); });
    styleValue("FontSize", [&](const std::string& v) { labels->SetText(SP_FontSize, v); });
    styleValue("FontBold",
               [&](const std::string& v) { labels->SetNumber(SP_FontBold, qzxGetLogical(v) ? 1 : 0); });
    styleValue("FontUnderline",
               [&](const std::string& v) { labels->SetNumber(SP_FontUnderline, qzxGetLogical(v) ? 1 : 0); });
    styleValue("FontItalic",
               [&](const std::string& v) { labels->SetNumber(SP_FontItalic, qzxGetLogical(v) ? 1 : 0); });
    // The label theme takes the new style values before the layout measures the labels.
    m_pLabelTheme->Update(false, false);
    UpdateSliderLayout();
}

void CSlideSlider::ReportCrossedRange() const
{
    // Equal bounds are fine. ValueMin 10 with ValueMax 5 prints "10.00" and "5.00" to the debug
    // output.
    if (m_dValueMin <= m_dValueMax)
        return;
    qzxDebugPrint("%sValueMin %s lies above ValueMax %s; every value the slider takes is ValueMin",
                  controls::DefinitionReportPrefix(*this, "slider"), FormatDecimal(m_dValueMin, 2, false),
                  FormatDecimal(m_dValueMax, 2, false));
}

void CSlideSlider::LoadVaryingProperties(CSimpleContext* context)
{
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    // A missing state or slide raises -999. A slide without a data section returns quietly; a
    // section without this slider's node raises -999.
    if (!state)
        throw CRteException(-999, "No SlideState Available", false);
    CRtePtr<CSlide> slide;
    slide.Attach(state->GetSlide());
    if (!slide)
        throw CRteException(-999, "No Slide Available", false);
    const tessaly::xml::XmlNode section = qzxGetDataSection(slide->GetGuid());
    if (!section)
        return;
    const tessaly::xml::XmlNode node = controls::FindSlideObjectNode(section, state->GetName(), GetName());
    if (!node)
        throw CRteException(-999, "No SlideSlider Node Available", false);
    LoadVaryingFromNode(node, context);
}

void CSlideSlider::LoadVaryingFromNode(const tessaly::xml::XmlNode& node, CSimpleContext* context)
{
    // Clearing the responses gives each trial an empty RESP until DoAction records the starting
    // value.
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    m_bReady = false;
    const auto varying = [&](const tessaly::xml::XmlNode& from, std::string_view name, const auto& apply)
    {
        // Only properties whose text holds an attribute reference are applied, each resolved
        // through the trial's context.
        const std::string reference = GetAttributeReferenceText(GetSlideProperty(from, name));
        if (!reference.empty())
            controls::ApplyDefinitionElement(*this, name,
                                             [&] { apply(ResolveAttribute(reference, context)); });
    };
    // The parent theme is set first, so the label theme inherits from it before the later style
    // values are laid over it.
    varying(node, "ParentTheme",
            [&](const std::string& v)
            {
                CRtePtr<CSlideButtonTheme> parent;
                parent.Attach(FindSlideButtonTheme(v, true));
                if (m_pLabelTheme)
                    m_pLabelTheme->SetParent(parent.Get());
            });
    const auto position = [this](void (CVisualStim::*set)(std::string_view))
    { return [this, set](const std::string& v) { (this->*set)(v); }; };
    // Position and size go through the visual stimulus setters, before Visible relayouts the
    // slider.
    varying(node, "X", position(&CVisualStim::SetX));
    varying(node, "Y", position(&CVisualStim::SetY));
    varying(node, "XAlign", position(&CVisualStim::SetXAlign));
    varying(node, "YAlign", position(&CVisualStim::SetYAlign));
    varying(node, "Width", position(&CVisualStim::SetWidth));
    varying(node, "Height", position(&CVisualStim::SetHeight));
    varying(node, "Visible", [&](const std::string& v) { SetVisible(qzxGetLogical(v)); });
    if (m_pAccuracyRanges)
    {
        const std::string min = GetSlideProperty(node, "AccuracyRangeMin");
        const std::string max = GetSlideProperty(node, "AccuracyRangeMax");
        // A fixed bound is read leniently, and a referenced one strictly. If min resolves to "2.5"
        // and max is the fixed text "7", the range becomes 2.5 to 7; a resolved "abc" raises 13.
        const auto bound = [&](const std::string& text)
        {
            const std::string reference = GetAttributeReferenceText(text);
            return reference.empty() ? ReadNumber(GetFixedValueText(text))
                                     : StrictNumber(ResolveAttribute(reference, context), false);
        };
        // Either bound being a reference replaces the whole range, the fixed one included.
        if (!GetAttributeReferenceText(min).empty() || !GetAttributeReferenceText(max).empty())
        {
            const double low = bound(min);
            const double high = bound(max);
            m_pAccuracyRanges->ReplaceAll(low, high);
        }
    }
    const auto color = [this](void (CSlideSlider::*set)(int32_t))
    { return [this, set](const std::string& v) { (this->*set)(static_cast<int32_t>(qzxGetColor(v))); }; };
    const auto text = [this](void (CSlideSlider::*set)(std::string_view))
    { return [this, set](const std::string& v) { (this->*set)(v); }; };
    // Per-trial numbers are strict: "abc" raises error 13 here, where LoadXml would read 0.
    const auto number = [this](void (CSlideSlider::*set)(double))
    { return [this, set](const std::string& v) { (this->*set)(StrictNumber(v, false)); }; };
    const auto logical = [this](void (CSlideSlider::*set)(bool))
    { return [this, set](const std::string& v) { (this->*set)(qzxGetLogical(v)); }; };
    varying(node, "AxisColor", color(&CSlideSlider::SetAxisColor));
    varying(node, "AxisPadding", text(&CSlideSlider::SetAxisPadding));
    varying(node, "AxisThickness", text(&CSlideSlider::SetAxisThickness));
    varying(node, "DisplayOrder", text(&CSlideSlider::SetDisplayOrder));
    varying(node, "IndicatorColor", color(&CSlideSlider::SetIndicatorColor));
    varying(node, "IndicatorType", text(&CSlideSlider::SetIndicatorType));
    varying(node, "Layout", text(&CSlideSlider::SetLayout));
    varying(node, "MajorTickColor", color(&CSlideSlider::SetMajorTickColor));
    varying(node, "MajorTickPadding", text(&CSlideSlider::SetMajorTickPadding));
    varying(node, "MajorTickSize", text(&CSlideSlider::SetMajorTickSize));
    varying(node, "MajorTickThickness", text(&CSlideSlider::SetMajorTickThickness));
    varying(node, "MajorTickUnits", number(&CSlideSlider::SetMajorTickUnits));
    varying(node, "MajorTickVisible", logical(&CSlideSlider::SetMajorTickVisible));
    varying(node, "MinorTickColor", color(&CSlideSlider::SetMinorTickColor));
    varying(node, "MinorTickPadding", text(&CSlideSlider::SetMinorTickPadding));
    varying(node, "MinorTickSize", text(&CSlideSlider::SetMinorTickSize));
    varying(node, "MinorTickThickness", text(&CSlideSlider::SetMinorTickThickness));
    varying(node, "MinorTickUnits", number(&CSlideSlider::SetMinorTickUnits));
    varying(node, "MinorTickVisible", logical(&CSlideSlider::SetMinorTickVisible));
    // An integer is required: "2" passes and "2.0" raises 13.
    varying(node, "NumberOfDecimals",
            [&](const std::string& v) { SetNumberOfDecimals(static_cast<int32_t>(StrictNumber(v, true))); });
    varying(node, "TickLabelPadding", text(&CSlideSlider::SetTickLabelPadding));
    varying(node, "TickLabelSize", text(&CSlideSlider::SetTickLabelSize));
    varying(node, "TickPosition", text(&CSlideSlider::SetTickPosition));
    varying(node, "ValueColor", color(&CSlideSlider::SetValueColor));
    varying(node, "ValueCustomSnapToUnits", number(&CSlideSlider::SetValueCustomSnapToUnits));
    // Here ValueDefault is applied before ValueMin and ValueMax. Their clamping changes the
    // current value, not the default.
    varying(node, "ValueDefault", number(&CSlideSlider::SetValueDefault));
    varying(node, "ValueMin", number(&CSlideSlider::SetValueMin));
    varying(node, "ValueMax", number(&CSlideSlider::SetValueMax));
    varying(node, "ValuePadding", text(&CSlideSlider::SetValuePadding));
    varying(node, "ValuePosition", text(&CSlideSlider::SetValuePosition));
    varying(node, "ValueSnapTo", text(&CSlideSlider::SetValueSnapTo));
    varying(node, "ValueVisible", logical(&CSlideSlider::SetValueVisible));
    CRtePtr<CSlideButtonTheme> own;
    own.Attach(GetTheme());
    CSlideButtonStyle* ownNormal = own ? own->Style(CSlideButtonTheme::Normal) : nullptr;
    CSlideButtonStyle* labels = m_pLabelTheme ? m_pLabelTheme->Style(CSlideButtonTheme::Normal) : nullptr;
    if (const tessaly::xml::XmlNode theme = node.SelectSingleNode("Theme"))
    {
        if (!ownNormal || !labels)
            return;
        const auto styleValue = [&](std::string_view name, const auto& apply)
        {
            if (const tessaly::xml::XmlNode property =
                    theme.SelectSingleNode("Styles/Style[Name='Normal']/Properties/Property[Name=$name]",
                                           {{"name", std::string(name)}}))
                varying(property, "Value", apply);
        };
        // Font flags are stored as 1 or 0 from a logical text.
        const auto flag = [](CSlideButtonStyle* style, StyleProperty p)
        { return [style, p](const std::string& v) { style->SetNumber(p, qzxGetLogical(v) ? 1 : 0); }; };
        // Only the per-trial loader sets BackStyle and BackColor, and it sets them on the slider's
        // own style.
        styleValue("BackStyle", [&](const std::string& v) { ownNormal->SetText(SP_BackStyle, v); });
        styleValue("BackColor", [&](const std::string& v)
                   { ownNormal->SetNumber(SP_BackColor, static_cast<int32_t>(qzxGetColor(v))); });
        styleValue("FontName", [&](const std::string& v) { labels->SetText(SP_FontName, v); });
        styleValue("FontColor",
                   [&](const std::string& v) { SetFontColor(static_cast<int32_t>(qzxGetColor(v))); });
        styleValue("FontSize", [&](const std::string& v) { labels->SetText(SP_FontSize, v); });
        styleValue("FontBold", flag(labels, SP_FontBold));
        styleValue("FontUnderline", flag(labels, SP_FontUnderline));
        styleValue("FontItalic", flag(labels, SP_FontItalic));
    }
    // Both themes are updated after the ticks are rebuilt, so the layout measures with the trial's
    // styles.
    m_bReady = true;
    RebuildTicks();
    if (own)
        own->Update(false, false);
    if (m_pLabelTheme)
        m_pLabelTheme->Update(false, false);
    UpdateSliderLayout();
}
