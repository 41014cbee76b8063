/*
 * Implements a choice control: a button that owns a grid of item buttons, one per choice item,
 * lays them out in rows and columns, styles them from a shared items theme with drawn radio or
 * checkbox glyphs, and records each check as a response. LoadXml loads the definition and
 * LoadVaryingFromNode the per-trial attribute references. Both clear m_bReady while they set
 * properties, so UpdateChoiceLayout rebuilds the layout once at the end. That rebuild adds items
 * until every cell has one, places and styles their buttons, and orders them before the choice in
 * the slide's objects. At run time PrepareDraw resets the item buttons and checks the default
 * ones, and OnChildResponse turns a child's check record into a response and fires ValueChanged.
 * The selection, RESP, RT and ACC are all derived by replaying the recorded responses.
 */
#include "display/controls/slide_choice.h"

#include <algorithm>
#include <array>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/device.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/controls/control_events.h"
#include "display/controls/control_support.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_text.h"
#include "platform/gfx/draw_context.h"
#include "platform/xml/xml_document.h"

using controls::Held;
using controls::Shared;

namespace
{
// m_nDisplayOrder, m_nLayout, m_nRESPSource and m_nAccuracyMode store positions in these arrays,
// so reordering an array changes what the stored values mean. GetItemRect also reads the display
// order names as text.
constexpr std::array<const char*, 8> kChoiceDisplayOrders = {
    "BottomTopLeftRight", "BottomTopRightLeft", "LeftRightBottomTop", "LeftRightTopBottom",
    "RightLeftBottomTop", "RightLeftTopBottom", "TopBottomLeftRight", "TopBottomRightLeft"};
// Its order matches the rows of kLayoutStyles, which UpdateChoiceLayout indexes with the same
// m_nLayout.
constexpr std::array<const char*, 4> kChoiceLayouts = {"Left", "Top", "Right", "Bottom"};
// GetRESP casts the stored position to ValueKind, so this order must match ValueKind's
// enumerators.
constexpr std::array<const char*, 4> kRESPSources = {"Value", "Label", "DataTag", "Ordinal"};
// GetACC treats position 1, "All", as the all mode.
constexpr std::array<const char*, 2> kAccuracyModes = {"Any", "All"};

// The position of the name among the names (any case); the error
// otherwise.
template <size_t N>
int32_t NameIndex(const std::array<const char*, N>& names, std::string_view name, int32_t error)
{
    // A case-insensitive linear search in which the first match wins.
    for (size_t i = 0; i < N; ++i)
        if (stimtext::EqualNoCase(names[i], name))
            return static_cast<int32_t>(i);
    ThrowDisplayError(error);
}

void RefuseBar(std::string_view text)
{
    // '|' separates the entries that GetValueText joins and DefaultItemNumbers splits, so a value,
    // label or tag containing it could not be told apart.
    if (text.find('|') != std::string_view::npos)
        ThrowDisplayError(11147);
}

} // namespace

// ---- items

void CSlideChoiceItem::SetValue(std::string_view value)
{
    RefuseBar(value);
    m_strValue = value;
}

void CSlideChoiceItem::SetLabel(std::string_view label)
{
    RefuseBar(label);
    // The label is stored before the style is looked up, so when there is no Normal style the item
    // keeps the new label even though the call throws.
    m_strLabel = label;
    CSlideButtonStyle* normal = ButtonNormalStyle();
    if (!normal)
        throw CRteException(-999, "Internal Error", false);
    normal->SetText(SP_Text, label);
}

CSlideButtonStyle* CSlideChoiceItem::ButtonNormalStyle() const
{
    // The button holds its theme, and the theme its styles.
    CRtePtr<CSlideButtonTheme> theme;
    if (m_pButton)
        theme.Attach(m_pButton->GetTheme());
    return theme ? theme->Style(CSlideButtonTheme::Normal) : nullptr;
}

void CSlideChoiceItem::SetImageFilename(std::string_view fileName)
{
    // Unlike the label, the file name is not kept on the item, the call does nothing when the
    // button has no Normal style, and '|' is allowed.
    if (CSlideButtonStyle* normal = ButtonNormalStyle())
        normal->SetText(SP_ImgFilename, fileName);
}

void CSlideChoiceItem::SetDataTag(std::string_view tag)
{
    RefuseBar(tag);
    m_strDataTag = tag;
}

CSlideButton* CSlideChoiceItem::GetButton() const
{
    return Shared(m_pButton);
}

void CSlideChoiceItem::SetButton(CRteObject* button)
{
    // Anything that is not a slide button clears the item's button.
    m_pButton = dynamic_cast<CSlideButton*>(button);
}

void CSlideChoiceItem::Shutdown()
{
    m_pButton = nullptr;
    CRteObject::Shutdown();
}

bool CSlideChoiceItemCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CSlideChoiceItem*>(item) != nullptr;
}

void CSlideChoiceItemManager::OnAdded(CRteObject* item)
{
    // The ordinal comes from the collection's count, so ordinals follow the order in which items
    // were added; GetValueText sorts the selection by them.
    if (auto* choiceItem = dynamic_cast<CSlideChoiceItem*>(item))
        choiceItem->SetOrdinal(static_cast<int32_t>(GetCount()));
}

// ---- responses

CSlideChoiceResponse::CSlideChoiceResponse(int32_t rt, int32_t rtTime, int32_t state, CRteObject* item,
                                           CRteObject* device)
    : m_nRT(rt), m_nRTTime(rtTime), m_nState(state)
{
    m_pItem = dynamic_cast<CSlideChoiceItem*>(item);
    m_pDevice = dynamic_cast<CDevice*>(device);
}

CSlideChoiceItem* CSlideChoiceResponse::GetItem() const
{
    return Shared(m_pItem);
}

CDevice* CSlideChoiceResponse::GetDevice() const
{
    return Shared(m_pDevice);
}

void CSlideChoiceResponse::Shutdown()
{
    m_pItem = nullptr;
    CRteObject::Shutdown();
}

bool CSlideChoiceResponseCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CSlideChoiceResponse*>(item) != nullptr;
}

// ---- the choice

CSlideChoice::CSlideChoice()
{
    m_pItems.Attach(new CSlideChoiceItemManager());
    m_pResponses.Attach(new CSlideChoiceResponseCollection());
}

CSlideChoice::~CSlideChoice() = default;

void CSlideChoice::Shutdown()
{
    // The event is closed first, so no ValueChanged can fire while the responses and items are
    // being torn down.
    if (m_pValueChanged)
        m_pValueChanged->Close();
    m_pValueChanged = nullptr;
    if (m_pItems)
        m_pItems->InternalRemoveAll();
    m_pItems = nullptr;
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    m_pResponses = nullptr;
    m_pItemsTheme = nullptr;
    // The glyph handles are released here, so the choice no longer holds its drawn glyphs after
    // shutdown.
    for (CImageSurfaceHandle& glyph : m_glyphs)
        glyph.Release();
    CSlideButton::Shutdown();
}

CSlideChoiceItemManager* CSlideChoice::GetItems() const
{
    return Shared(m_pItems);
}

CSlideChoiceResponseCollection* CSlideChoice::GetResponses() const
{
    return Shared(m_pResponses);
}

CSlide* CSlideChoice::Slide() const
{
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    // Detach hands the slide's reference to the caller; a choice outside a state and slide gives
    // null.
    return controls::StateAndSlide(*this, state, slide) ? slide.Detach() : nullptr;
}

CSlideState* CSlideChoice::State() const
{
    return GetParentState();
}

CSlideChoiceItem* CSlideChoice::ItemAt(int32_t position) const
{
    // Positions are 1-based; out-of-range positions and a released item collection give null.
    if (!m_pItems || position < 1 || static_cast<uint32_t>(position) > m_pItems->GetCount())
        return nullptr;
    CRtePtr<CRteObject> held;
    held.Attach(m_pItems->RequestItem(static_cast<uint32_t>(position)));
    // held drops the reference RequestItem returned, so the result is borrowed and valid only
    // while the collection holds the item.
    return dynamic_cast<CSlideChoiceItem*>(held.Get());
}

CSlideChoiceItem* CSlideChoice::AddItem()
{
    if (!m_pItems)
        return nullptr;
    // The new item's number is one past the current count; for a choice named Choice1 holding two
    // items, it is 3, giving the button name "Choice1Item3", Value "3" and Label "Item3".
    const std::string n = std::to_string(m_pItems->GetCount() + 1);
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    CRtePtr<CSlideStimCollection> objects;
    if (state)
        objects.Attach(state->GetObjects());
    // Without a state holding an object collection no item can be made, and callers that fill
    // cells stop on the null.
    if (!objects)
        return nullptr;
    CRtePtr<CSlideChoiceItem> item;
    item.Attach(new CSlideChoiceItem());
    const std::string name = GetName() + "Item" + n;
    // A button of that name from the definition takes the generated one's
    // place.
    CSlideButton* button = controls::AcquireChildButton(this, objects.Get(), name, nullptr);
    item->SetButton(button);
    // Auto-check lets a click toggle the button's checked state.
    button->SetAutoCheck(true);
    item->SetValue(n);
    item->SetLabel("Item" + n);
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(button->GetTheme());
    if (theme)
    {
        // When an items theme exists, the new button inherits from it rather than starting on its
        // own.
        if (m_pItemsTheme)
            theme->SetParent(m_pItemsTheme.Get());
        // The item's Normal style gets a transparent back, so the choice's own back shows through
        // the cells.
        theme->Style(CSlideButtonTheme::Normal)->SetText(SP_BackStyle, "transparent");
    }
    m_pItems->InternalAdd(item.Get(), std::string_view());
    return item.Get();
}

std::vector<int32_t> CSlideChoice::DefaultItemNumbers(std::string_view value, int32_t count)
{
    std::vector<int32_t> numbers;
    size_t start = 0;
    // Example with count 4: "2|5|3" gives the pieces "2", "5" and "3". The 5 lies outside 1 to 4
    // and is dropped, giving [2, 3]. An empty piece ends the parse, so "2||3" gives only [2] and a
    // trailing '|' adds nothing. Duplicates are kept, so "2|2" gives [2, 2].
    while (start <= value.size())
    {
        const size_t end = std::min(value.find('|', start), value.size());
        const std::string_view piece = value.substr(start, end - start);
        if (piece.empty())
            break;
        const int32_t number = CInteger32(piece, 0).m_nValue;
        if (number >= 1 && number <= count)
            numbers.push_back(number);
        start = end + 1;
    }
    return numbers;
}

void CSlideChoice::PrepareDraw()
{
    const auto count = static_cast<int32_t>(m_pItems ? m_pItems->GetCount() : 0);
    // All item buttons are cleared and reset before any default is applied, so defaults from an
    // earlier run do not linger.
    for (int32_t i = 1; i <= count; ++i)
    {
        CSlideChoiceItem* item = ItemAt(i);
        CRtePtr<CSlideButton> button;
        if (item)
            button.Attach(item->GetButton());
        if (!button)
            continue;
        button->SetInitialCheck(false);
        button->ApplyCheckOrClear(false, false, true, true);
        button->ResetRunState(true);
    }
    // Only the numbers DefaultItemNumbers accepts, 1 to the item count, become initially checked.
    for (int32_t number : DefaultItemNumbers(m_strDefaultValue, count))
    {
        CRtePtr<CSlideButton> button;
        if (CSlideChoiceItem* item = ItemAt(number))
            button.Attach(item->GetButton());
        if (button)
            button->SetInitialCheck(true);
    }
    // The base PrepareDraw runs after the initial checks have been set on every item button.
    CSlideButton::PrepareDraw();
    // Created here because the slide is needed for the event's name, and the slide may not exist
    // when the choice is loaded.
    CreateValueChangedEvent();
}

namespace
{
// {678693B2-BA47-4ABB-8C86-C167711CB417}
constexpr GUID kChoiceEventGuid = {
    0x678693B2, 0xBA47, 0x4ABB, {0x8C, 0x86, 0xC1, 0x67, 0x71, 0x1C, 0xB4, 0x17}};
} // namespace

void CSlideChoice::CreateValueChangedEvent()
{
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    // The event is made once per choice and only when the choice sits on a slide; its name joins
    // the slide's and the choice's names, as "Slide1.Choice1".
    if (m_pValueChanged || !slide)
        return;
    m_pValueChanged.Attach(new CRteEventSlideChoiceResponse(
        kChoiceEventGuid, slide->GetName() + "." + GetName(), "ValueChanged", this));
}

CRteEventSlideChoiceResponse* CSlideChoice::GetValueChangedEvent() const
{
    return Shared(m_pValueChanged);
}

void CSlideChoice::DoAction()
{
    CClock* clock = qzxGetRealtimeClock();
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (clock && slide)
    {
        const auto count = static_cast<int32_t>(m_pItems ? m_pItems->GetCount() : 0);
        // Each default item is recorded as a check with RT 0 at the current time before the base
        // action runs; a default number given twice is recorded twice.
        for (int32_t number : DefaultItemNumbers(m_strDefaultValue, count))
            Record(0, static_cast<int32_t>(clock->GetTimeMillisec()), 1, ItemAt(number), nullptr);
    }
    CSlideButton::DoAction();
}

void CSlideChoice::Record(int32_t rt, int32_t rtTime, int32_t state, CSlideChoiceItem* item,
                          CRteObject* device)
{
    CRtePtr<CSlideChoiceResponse> response;
    response.Attach(new CSlideChoiceResponse(rt, rtTime, state, item, device));
    // The response is added before the event fires, so handlers see it in the responses and in the
    // derived values.
    m_pResponses->InternalAdd(response.Get(), std::string_view());
    // A radio item unchecked by another's check is no new value.
    CClock* clock = qzxGetRealtimeClock();
    if (m_pValueChanged && clock && (state == 1 || !m_bSingleSelection))
    {
        m_pValueChanged->SetResponse(response.Get());
        m_pValueChanged->Fire(static_cast<int32_t>(clock->GetTime()));
    }
}

void CSlideChoice::OnChildResponse(CSlideButton* child, CRawInputData* record)
{
    if (!child || !record)
        return;
    const uint32_t state = record->GetState();
    // Records without the check bit are not choice changes.
    if ((state & buttons::kCheck) == 0)
        return;
    // In single selection only checks are recorded: the uncheck of the item that a new check
    // displaced leaves no response.
    if (m_bSingleSelection && (state & 1) == 0)
        return;
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (!slide || !m_pResponses)
        return;
    CRef<CButtonResponseExtraData> extra;
    // The reference GetReferencedObject handed over is dropped on both paths; extra holds its own
    // reference to the data when it matches.
    CReferencedObject* attached = record->GetReferencedObject();
    if (auto* data = dynamic_cast<CButtonResponseExtraData*>(attached))
    {
        extra = data;
        CReferencedObject::DropReference(attached);
    }
    else
    {
        CReferencedObject::DropReference(attached);
        return;
    }
    CRtePtr<CSlideButton> named;
    named.Attach(extra->GetButton());
    // A record without a named button is not recorded.
    if (!named)
        return;
    const auto count = static_cast<int32_t>(m_pItems->GetCount());
    for (int32_t i = 1; i <= count; ++i)
    {
        CSlideChoiceItem* item = ItemAt(i);
        CRtePtr<CSlideButton> button;
        if (item)
            button.Attach(item->GetButton());
        // The child is matched to its item by ID.
        if (!button || button->GetID() != child->GetID())
            continue;
        // Checking a selected radio item again is no change.
        if (m_bSingleSelection && button->GetRepeatCount() > 1)
            return;
        const uint32_t time = record->GetTime();
        // RT counts from the slide's onset, so a record at 5300 on a slide with onset 5000 gives
        // 300; a record with time 0 gives RT 0.
        const int32_t rt = time != 0 ? static_cast<int32_t>(time - slide->GetOnsetTime()) : 0;
        CRtePtr<CRteObject> device;
        device.Attach(extra->GetInputDevice());
        // Only bit 0 of the state goes into the response: 1 for a check, 0 for an uncheck.
        Record(rt, static_cast<int32_t>(time), static_cast<int32_t>(state & 1), item, device.Get());
        return;
    }
}

std::vector<CRtePtr<CSlideChoiceItem>> CSlideChoice::GetSelection() const
{
    std::vector<CRtePtr<CSlideChoiceItem>> selected;
    if (!m_pResponses)
        return selected;
    const uint32_t count = m_pResponses->GetCount();
    const auto responseAt = [&](uint32_t i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pResponses->RequestItem(i));
        return Held<CSlideChoiceResponse>(held.Get());
    };
    if (m_bSingleSelection)
    {
        // Scanning backwards, the latest check is the single selection. When count is 0 the loop
        // does not run, and when i is 1 the decrement ends it.
        for (uint32_t i = count; i >= 1; --i)
        {
            CRtePtr<CSlideChoiceResponse> response = responseAt(i);
            if (response && (response->GetState() & 1) != 0)
            {
                if (response->PeekItem())
                    selected.push_back(Held<CSlideChoiceItem>(response->PeekItem()));
                break;
            }
        }
        return selected;
    }
    // Responses are replayed in order: a check adds the item once and an uncheck removes it.
    // Example: check A, check B, uncheck A, check A gives [B, A].
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CSlideChoiceResponse> response = responseAt(i);
        CSlideChoiceItem* item = response ? response->PeekItem() : nullptr;
        if (!item)
            continue;
        const auto at = std::find_if(selected.begin(), selected.end(),
                                     [item](const CRtePtr<CSlideChoiceItem>& s) { return s.Get() == item; });
        if ((response->GetState() & 1) != 0)
        {
            if (at == selected.end())
                selected.push_back(Held<CSlideChoiceItem>(item));
        }
        else if (at != selected.end())
            selected.erase(at);
    }
    return selected;
}

std::string CSlideChoice::GetValueText(ValueKind kind) const
{
    if (!m_pResponses || m_pResponses->GetCount() == 0)
        return std::string();
    std::vector<CRtePtr<CSlideChoiceItem>> selected = GetSelection();
    // The stable sort by ordinal puts the values in item order whatever the order of the checks.
    // Example: items 3 and 1 selected with values "c" and "a" give "a|c".
    std::stable_sort(selected.begin(), selected.end(),
                     [](const CRtePtr<CSlideChoiceItem>& a, const CRtePtr<CSlideChoiceItem>& b)
                     { return a->GetOrdinal() < b->GetOrdinal(); });
    std::string text;
    for (const auto& item : selected)
    {
        if (!text.empty())
            text += '|';
        switch (kind)
        {
        case ValueKind::Value:
            text += item->GetValue();
            break;
        case ValueKind::Label:
            text += item->GetLabel();
            break;
        case ValueKind::DataTag:
            text += item->GetDataTag();
            break;
        case ValueKind::Ordinal:
            text += std::to_string(item->GetOrdinal());
            break;
        }
    }
    return text;
}

std::string CSlideChoice::GetRESP() const
{
    return GetValueText(static_cast<ValueKind>(m_nRESPSource));
}

int32_t CSlideChoice::GetChangeCount() const
{
    // Counts every recorded response, including unchecks in multiple selection and the default
    // checks that DoAction records.
    return m_pResponses ? static_cast<int32_t>(m_pResponses->GetCount()) : 0;
}

namespace
{
template <class F> int32_t LastResponseValue(CSlideChoiceResponseCollection* responses, F value)
{
    // 0 when there is no response yet.
    if (!responses || responses->GetCount() == 0)
        return 0;
    CRtePtr<CRteObject> held;
    held.Attach(responses->RequestItem(responses->GetCount()));
    auto* response = dynamic_cast<CSlideChoiceResponse*>(held.Get());
    return response ? value(*response) : 0;
}
} // namespace

int32_t CSlideChoice::GetRT() const
{
    return LastResponseValue(m_pResponses.Get(), [](const CSlideChoiceResponse& r) { return r.GetRT(); });
}

int32_t CSlideChoice::GetRTTime() const
{
    return LastResponseValue(m_pResponses.Get(), [](const CSlideChoiceResponse& r) { return r.GetRTTime(); });
}

int32_t CSlideChoice::GetACC() const
{
    const std::vector<CRtePtr<CSlideChoiceItem>> selected = GetSelection();
    if (!m_pResponses || selected.empty())
        return 0;
    // The outcome by mode: in single selection the first selected item decides by its IncludeACC.
    // In Any mode 1 means some selected item has IncludeACC. In All mode 0 comes from any selected
    // item without IncludeACC or any IncludeACC item left unselected. Example (All): with
    // IncludeACC on items 1 and 2, a selection of {1, 2} gives 1, {1} gives 0 and {1, 3} gives 0.
    const bool all = m_nAccuracyMode == 1;
    for (const auto& item : selected)
    {
        if (item->GetIncludeACC() && (!all || m_bSingleSelection))
            return 1;
        if (!item->GetIncludeACC() && (all || m_bSingleSelection))
            return 0;
    }
    if (!all)
        return 0;
    const auto count = static_cast<int32_t>(m_pItems ? m_pItems->GetCount() : 0);
    for (int32_t i = 1; i <= count; ++i)
    {
        CSlideChoiceItem* item = ItemAt(i);
        if (!item || !item->GetIncludeACC())
            continue;
        if (std::none_of(selected.begin(), selected.end(),
                         [item](const CRtePtr<CSlideChoiceItem>& s) { return s.Get() == item; }))
            return 0;
    }
    return 1;
}

void CSlideChoice::SetRows(int32_t rows)
{
    // Fewer than one row is refused before anything changes, which keeps the divisions in
    // GetItemRect away from zero.
    if (rows < 1)
        ThrowDisplayError(11134);
    m_nRows = rows;
    UpdateChoiceLayout();
}

void CSlideChoice::SetColumns(int32_t columns)
{
    if (columns < 1)
        ThrowDisplayError(11135);
    m_nColumns = columns;
    UpdateChoiceLayout();
}

std::string CSlideChoice::GetDisplayOrder() const
{
    // The stored position indexes the names array directly.
    return kChoiceDisplayOrders[static_cast<size_t>(m_nDisplayOrder)];
}

void CSlideChoice::SetDisplayOrder(std::string_view name)
{
    m_nDisplayOrder = NameIndex(kChoiceDisplayOrders, name, 11136);
    UpdateChoiceLayout();
}

std::string CSlideChoice::GetLayout() const
{
    return kChoiceLayouts[static_cast<size_t>(m_nLayout)];
}

void CSlideChoice::SetLayout(std::string_view name)
{
    m_nLayout = NameIndex(kChoiceLayouts, name, 11137);
    UpdateChoiceLayout();
}

void CSlideChoice::SetSingleSelection(bool single)
{
    m_bSingleSelection = single;
    UpdateChoiceLayout();
}

std::string CSlideChoice::GetRESPSource() const
{
    return kRESPSources[static_cast<size_t>(m_nRESPSource)];
}

// RESPSource and AccuracyMode change only how results are read, so they trigger no layout.
void CSlideChoice::SetRESPSource(std::string_view name)
{
    m_nRESPSource = NameIndex(kRESPSources, name, 11139);
}

std::string CSlideChoice::GetAccuracyMode() const
{
    return kAccuracyModes[static_cast<size_t>(m_nAccuracyMode)];
}

void CSlideChoice::SetAccuracyMode(std::string_view name)
{
    m_nAccuracyMode = NameIndex(kAccuracyModes, name, 11138);
}

// ---- items theme

void CSlideChoice::OnNameSet()
{
    CSlideButton::OnNameSet();
    // Ready from here on, so later property changes redo the layout.
    m_bReady = true;
    m_pItemsTheme = nullptr;
    CRtePtr<CSlideButtonTheme> theme;
    // The items theme is the control's "BaseButton" theme; the previous one is released before the
    // lookup.
    theme.Attach(controls::ControlTheme(*this, "BaseButton"));
    m_pItemsTheme = theme.Get();
}

CSlideButtonTheme* CSlideChoice::GetItemsTheme() const
{
    return Shared(m_pItemsTheme);
}

void CSlideChoice::SetItemsTheme(CSlideButtonTheme* theme)
{
    // A theme with the same ID as the current items theme changes nothing. A null theme clears the
    // parent of every item's theme.
    if (theme && m_pItemsTheme && theme->GetID() == m_pItemsTheme->GetID())
        return;
    m_pItemsTheme = theme;
    const auto count = static_cast<int32_t>(m_pItems ? m_pItems->GetCount() : 0);
    for (int32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CSlideButton> button;
        if (CSlideChoiceItem* item = ItemAt(i))
            button.Attach(item->GetButton());
        CRtePtr<CSlideButtonTheme> own;
        if (button)
            own.Attach(button->GetTheme());
        // Every item button's own theme takes the new items theme as its parent.
        if (own)
            own->SetParent(theme);
    }
}

int32_t CSlideChoice::GetItemColor() const
{
    CSlideButtonStyle* normal = m_pItemsTheme ? m_pItemsTheme->Style(CSlideButtonTheme::Normal) : nullptr;
    // The effective text colour of the items theme's Normal style, or 0 without one; it also
    // colours the glyphs and names them.
    return normal ? normal->GetNumber(SP_TextColor) : 0;
}

// ---- layout

tessaly::display::Rect CSlideChoice::GetItemRect(int32_t n, const tessaly::display::Rect& frame) const
{
    tessaly::display::Rect cell{0, 0, 0, 0};
    // Example: a frame 301 wide and 100 high with 3 columns and 2 rows gives cells 100 by 50; the
    // 1 pixel left over goes to the last column only for the orders listed below.
    const int32_t w = (frame.right - frame.left) / m_nColumns;
    const int32_t h = (frame.bottom - frame.top) / m_nRows;
    if (w <= 0 || h <= 0 || n < 1)
        return cell;
    const std::string_view order = kChoiceDisplayOrders[static_cast<size_t>(m_nDisplayOrder)];
    const bool verticalFirst = order.starts_with("TopBottom") || order.starts_with("BottomTop");
    const int32_t index = n - 1;
    // Example in LeftRightTopBottom on 3 columns and 2 rows: n 5 is index 4, column 4 % 3 = 1 and
    // row 4 / 3 = 1, giving the cell (100, 50, 200, 100) in the frame above. In
    // TopBottomLeftRight, n 5 gives column 4 / 2 = 2 and row 0.
    const int32_t c = verticalFirst ? index / m_nRows : index % m_nColumns;
    const int32_t r = verticalFirst ? index % m_nRows : index / m_nColumns;
    // Both flags read the whole name, so "BottomTopRightLeft" both mirrors the columns and counts
    // the rows from the bottom.
    const bool rightLeft = order.find("RightLeft") != std::string_view::npos;
    const bool bottomTop = order.find("BottomTop") != std::string_view::npos;
    const int32_t x = rightLeft ? m_nColumns - 1 - c : c;
    const int32_t y = bottomTop ? m_nRows - 1 - r : r;
    cell.left = frame.left + x * w;
    cell.right = cell.left + w;
    cell.top = frame.top + y * h;
    cell.bottom = cell.top + h;
    // The remainders of the divisions go to the last column and the bottom
    // row, for the orders that have them.
    if ((order == "LeftRightTopBottom" || order == "TopBottomLeftRight") && x == m_nColumns - 1)
        cell.right = frame.right;
    if (order != "BottomTopRightLeft" && y == m_nRows - 1)
        cell.bottom = frame.bottom;
    return cell;
}

namespace
{
// Each row is applied to an item's Normal style for one layout. Left, for example, sets a 10 pixel
// left back border, the icon margin along X, and left-centred text and icon.
struct LayoutStyle
{
    StyleProperty margin;
    int32_t left, top, right, bottom;
    const char* textX;
    const char* textY;
    const char* iconX;
    const char* iconY;
};
constexpr LayoutStyle kLayoutStyles[] = {
    {SP_IconMarginX, 10, 0, 0, 0, "left", "center", "left", "center"},
    {SP_IconMarginY, 0, 10, 0, 0, "center", "top", "center", "top"},
    {SP_IconMarginX, 0, 0, 10, 0, "right", "center", "right", "center"},
    {SP_IconMarginY, 0, 0, 0, 10, "center", "bottom", "center", "bottom"},
};
} // namespace

void CSlideChoice::UpdateChoiceLayout()
{
    // Loading clears m_bReady, so the setters it calls do no layout until it ends.
    if (!m_bReady)
        return;
    // Glyphs are built first, so the items theme already names them when the buttons are styled.
    BuildGlyphImages();
    CRtePtr<CSlideState> state;
    state.Attach(State());
    CRtePtr<CSlide> slide;
    CRtePtr<CSlideStimCollection> objects;
    if (state)
    {
        slide.Attach(state->GetSlide());
        objects.Attach(state->GetObjects());
    }
    if (!slide || !objects || !m_pItems)
        return;
    const int32_t cells = m_nRows * m_nColumns;
    // Items are added until there is one per cell but never removed, so items beyond the cell
    // count stay, hidden by the visibility test below.
    while (static_cast<int32_t>(m_pItems->GetCount()) < cells)
        if (!AddItem())
            return;
    // The base layout runs first, so GetCurrentRect and GetParentRect reflect current values.
    CVisualStim::UpdateLayout();
    const tessaly::display::Rect own = GetCurrentRect();
    const tessaly::display::Rect parent = GetParentRect();
    // Item buttons are positioned relative to the parent, so the frame is the choice's rectangle
    // moved into the parent's coordinates.
    const tessaly::display::Rect frame{own.left - parent.left, own.top - parent.top, own.right - parent.left,
                                       own.bottom - parent.top};
    // Too small a frame leaves the buttons where they were.
    if ((frame.right - frame.left) / m_nColumns <= 0 || (frame.bottom - frame.top) / m_nRows <= 0)
        return;
    // The group name, as "Slide1.State1.Choice1Items", is unique for each choice on each state.
    const std::string group = slide->GetName() + "." + state->GetName() + "." + GetName() + "Items";
    const LayoutStyle& look = kLayoutStyles[static_cast<size_t>(m_nLayout)];
    const auto count = static_cast<int32_t>(m_pItems->GetCount());
    for (int32_t n = 1; n <= count; ++n)
    {
        CSlideChoiceItem* item = ItemAt(n);
        CRtePtr<CSlideButton> button;
        if (item)
            button.Attach(item->GetButton());
        // Buttons tagged "ownerdraw" keep whatever the definition gave them.
        if (!button || stimtext::EqualNoCase(button->GetTag(), "ownerdraw"))
            continue;
        const tessaly::display::Rect cell = GetItemRect(n, frame);
        button->SetXAlign("left");
        button->SetYAlign("top");
        button->SetX(std::to_string(cell.left));
        button->SetY(std::to_string(cell.top));
        button->SetWidth(std::to_string(cell.right - cell.left));
        button->SetHeight(std::to_string(cell.bottom - cell.top));
        // An item is hidden when the choice is hidden, its value is empty, it lies beyond the cell
        // count, or its label is "!invisible!".
        button->SetVisible(GetVisible() && !item->GetValue().empty() && n <= cells &&
                           item->GetLabel() != "!invisible!");
        CRtePtr<CSlideButtonTheme> theme;
        theme.Attach(button->GetTheme());
        if (CSlideButtonStyle* normal = theme ? theme->Style(CSlideButtonTheme::Normal) : nullptr)
        {
            normal->SetText(look.margin, "10");
            normal->SetNumber(SP_BackBorderTop, look.top);
            normal->SetNumber(SP_BackBorderLeft, look.left);
            normal->SetNumber(SP_BackBorderRight, look.right);
            normal->SetNumber(SP_BackBorderBottom, look.bottom);
            normal->SetText(SP_TextAlignX, look.textX);
            normal->SetText(SP_TextAlignY, look.textY);
            normal->SetText(SP_IconAlignX, look.iconX);
            normal->SetText(SP_IconAlignY, look.iconY);
            normal->SetNumber(SP_IconWrapContentY, 1);
        }
        // Only single selection puts the buttons in a check group; otherwise an empty name is
        // passed.
        button->SetCheckGroup(m_bSingleSelection ? std::string_view(group) : std::string_view());
        if (m_bSingleSelection)
            if (CSlideButtonCheckGroup* checkGroup = CSlideButtonCheckGroup::Find(group, false))
                checkGroup->SetLimit(-1);
    }
    OrderItemButtons();
}

void CSlideChoice::OrderItemButtons()
{
    if (!m_bReady)
        return;
    CRtePtr<CSlideState> state;
    state.Attach(State());
    CRtePtr<CSlideStimCollection> objects;
    if (state)
        objects.Attach(state->GetObjects());
    if (!objects || !m_pItems)
        return;
    CRtePtr<CRteObject> before;
    before = this;
    // Moving the last item before the choice, then each earlier item before the one just moved,
    // leaves Item1 through ItemN in order directly before the choice.
    for (auto n = static_cast<int32_t>(m_pItems->GetCount()); n >= 1; --n)
    {
        CRtePtr<CSlideButton> button;
        if (CSlideChoiceItem* item = ItemAt(n))
            button.Attach(item->GetButton());
        if (!button)
            continue;
        MoveCollectionItemBefore(objects.Get(), button.Get(), before.Get());
        before = button.Get();
    }
    // The tab stop goes to the items.
    SetTabStop(false);
}

std::string CSlideChoice::GlyphName(bool checked) const
{
    CRtePtr<CSlideState> state;
    state.Attach(State());
    if (!state)
        return std::string();
    // Example: "Radio-Checked-255-Choice.memory". The colour is in the name, so choices with
    // different item colours get different cached glyphs; the name is empty without a state.
    return std::string(m_bSingleSelection ? "Radio-" : "Checkbox-") + (checked ? "Checked-" : "Unchecked-") +
           std::to_string(GetItemColor()) + "-Choice.memory";
}

namespace
{
// Matches the "24" icon width and height that BuildGlyphImages writes into the styles.
constexpr int32_t kGlyphSize = 24;
constexpr uint32_t kGlyphKey = controls::kPictureKey;

// The glyph drawn on a magenta key: a circle or a box, and for a checked
// one a dot or a check mark, in the colour.
std::shared_ptr<tessaly::display::Surface> RenderGlyph(bool radio, bool checked, uint32_t color)
{
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    std::shared_ptr<tessaly::display::Surface> surface =
        controls::NewKeyedPicture(kGlyphSize, kGlyphSize, dc);
    dc->SetPen({tessaly::gfx::PenStyle::Solid, 1, color});
    // A null brush leaves the circle or box an outline; only the radio dot is filled.
    dc->SetBrush({tessaly::gfx::BrushStyle::Null, 0});
    if (radio)
    {
        dc->Ellipse(2, 2, 22, 22);
        if (checked)
        {
            dc->SetBrush({tessaly::gfx::BrushStyle::Solid, color});
            dc->Ellipse(6, 6, 18, 18);
        }
        return surface;
    }
    dc->Rectangle(2, 2, 22, 22);
    if (checked)
    {
        tessaly::gfx::FontSpec font;
        font.face = "Consolas";
        font.pointSize = 10;
        dc->SetFont(font);
        dc->SetTextColor(color);
        dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
        tessaly::display::Rect box{2, 6, 22, 22};
        // The text is centred in a box lowered 4 pixels from the frame's top, all within the 24
        // pixel picture.
        dc->DrawText("\xE2\x9C\x94", box,
                     tessaly::gfx::kDtCenter | tessaly::gfx::kDtVCenter | tessaly::gfx::kDtSingleLine);
    }
    return surface;
}
} // namespace

void CSlideChoice::BuildGlyphImages()
{
    CDisplayDevice* display = DisplayDevice();
    // OnNameSet supplies the items theme; before that, and without a display, no glyphs are built.
    if (!m_bReady || !display || !m_pItemsTheme)
        return;
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    if (!controls::StateAndSlide(*this, state, slide))
        return;
    // The Normal style gets the unchecked glyph and the Checked style the checked one, and every
    // checked style inherits from Checked.
    const CSlideButtonTheme::StyleIndex styles[] = {CSlideButtonTheme::Normal, CSlideButtonTheme::Checked};
    for (int i = 0; i < 2; ++i)
    {
        CSlideButtonStyle* style = m_pItemsTheme->Style(styles[i]);
        if (!style)
            continue;
        const std::string icon = style->GetText(SP_IconFilename);
        // A style whose icon names a real file rather than a drawn picture keeps that icon.
        if (!icon.empty() && !IsDrawnPictureName(icon))
            continue;
        const std::string name = GlyphName(i == 1);
        const std::string displayName = ImageDisplayKey(display);
        // The glyph is redrawn only when its name or display changed, for instance after a new
        // item colour or a switch to radio.
        if (!m_glyphs[i].Matches(name, displayName))
        {
            // Equal choices on a display share their glyphs: one is drawn
            // only when the cache has none of the name.
            CImageSurfaceHandle handle;
            handle.Adopt(
                name, displayName,
                CImageSurfaceHandle::IsCached(name, displayName)
                    ? nullptr
                    : RenderGlyph(m_bSingleSelection, i == 1, static_cast<uint32_t>(GetItemColor())));
            m_glyphs[i] = handle;
        }
        style->SetText(SP_IconFilename, name);
        // The glyph is drawn on the picture key colour, which the style then treats as
        // transparent.
        style->SetNumber(SP_IconColorKey, static_cast<int32_t>(kGlyphKey));
        style->SetNumber(SP_IconUseColorKey, 1);
        style->SetText(SP_IconWidth, "24");
        style->SetText(SP_IconHeight, "24");
    }
}

// ---- loading

void CSlideChoice::LoadXml(const tessaly::xml::XmlNode* node, int32_t flags)
{
    // Loading runs with the layout off, so the many setters below do not each rebuild it.
    m_bReady = false;
    CSlideButton::LoadXml(node, flags);
    if (!node || !*node)
        return;
    const auto text = [&](std::string_view name) { return GetSlideProperty(*node, name); };
    // Texts that refer to attributes are skipped here; LoadVaryingFromNode resolves them for each
    // trial.
    const auto plain = [](const std::string& t) { return !qzxIsAttribute(t, false); };
    const auto element = [&](std::string_view name, const auto& apply)
    { controls::ApplyDefinitionElement(*this, name, apply); };
    // The items theme settings are loaded only when OnNameSet has supplied an items theme.
    if (m_pItemsTheme)
    {
        if (const tessaly::xml::XmlNode theme = node->SelectSingleNode("ItemsTheme/Theme"))
            element("ItemsTheme", [&] { m_pItemsTheme->LoadXml(&theme, flags); });
        const std::string parent = text("ItemsParentTheme");
        if (!parent.empty() && plain(parent))
            element("ItemsParentTheme",
                    [&]
                    {
                        CRtePtr<CSlideButtonTheme> found;
                        found.Attach(FindSlideButtonTheme(parent, true));
                        m_pItemsTheme->SetParent(found.Get());
                    });
    }
    if (const std::string t = text("Rows"); plain(t))
        element("Rows", [&] { SetRows(CInteger32(t, 10).m_nValue); });
    if (const std::string t = text("Columns"); plain(t))
        element("Columns", [&] { SetColumns(CInteger32(t, 10).m_nValue); });
    if (const std::string t = text("DisplayOrder"); plain(t))
        element("DisplayOrder", [&] { SetDisplayOrder(t); });
    if (const std::string t = text("Layout"); plain(t))
        element("Layout", [&] { SetLayout(t); });
    if (const std::string t = text("SingleSelection"); plain(t))
        element("SingleSelection", [&] { SetSingleSelection(qzxGetLogical(t)); });
    if (const std::string t = text("RESPSource"); plain(t))
        element("RESPSource", [&] { SetRESPSource(t); });
    if (const std::string t = text("AccuracyMode"); plain(t))
        element("AccuracyMode", [&] { SetAccuracyMode(t); });
    if (const std::string t = text("Visible"); plain(t))
        element("Visible", [&] { SetVisible(qzxGetLogical(t)); });
    int32_t k = 0;
    const auto entries = node->SelectNodes("Items/Item");
    for (const tessaly::xml::XmlNode& entry : entries)
    {
        ++k;
        // Items are reused by position and made when missing, so a reload overwrites earlier items
        // in place.
        CSlideChoiceItem* item = ItemAt(k);
        if (!item)
            item = AddItem();
        if (!item)
            continue;
        const auto field = [&](std::string_view name) { return GetSlideProperty(entry, name); };
        element("Items/Item[" + std::to_string(k) + "]",
                [&]
                {
                    if (const std::string t = field("Value"); plain(t))
                        item->SetValue(t);
                    std::string label = field("Label");
                    // "!SPACE!" stands for a single-space label.
                    if (label == "!SPACE!")
                        label = " ";
                    if (plain(label))
                        item->SetLabel(label);
                    if (const std::string t = field("ImageFilename"); !t.empty() && plain(t))
                        item->SetImageFilename(t);
                    if (const std::string t = field("DataTag"); plain(t))
                        item->SetDataTag(t);
                    if (const std::string t = field("IncludeACC"); plain(t))
                        item->SetIncludeACC(qzxGetLogical(t));
                });
    }
    // The default value is read after the items, though it is only applied to buttons in
    // PrepareDraw.
    if (const std::string t = text("DefaultValue"); plain(t))
        element("DefaultValue", [&] { SetDefaultValue(t); });
    // The layout fills every cell with an item of its own (Value k, Label
    // "Item" k): a definition without items shows those, which is seldom
    // what was meant.
    if (k == 0)
        qzxDebugPrint("%sits Items element holds no item; the choice shows the items its layout makes for "
                      "its %i rows and %i columns (Item1, Item2, ...)",
                      controls::DefinitionReportPrefix(*this, "choice"), m_nRows, m_nColumns);
    m_bReady = true;
    // One layout after loading, with everything set.
    UpdateChoiceLayout();
}

void CSlideChoice::LoadVaryingProperties(CSimpleContext* context)
{
    // The responses of an earlier trial are cleared before the new values load.
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    CRtePtr<CSlideState> state;
    state.Attach(State());
    if (!state)
        ThrowDisplayError(11140);
    CRtePtr<CSlide> slide;
    slide.Attach(state->GetSlide());
    if (!slide)
        ThrowDisplayError(11141);
    const tessaly::xml::XmlNode section = qzxGetDataSection(slide->GetGuid());
    if (!section)
        return;
    // The definition is found under the state's and the choice's names within the slide's data
    // section.
    const tessaly::xml::XmlNode node = controls::FindSlideObjectNode(section, state->GetName(), GetName());
    if (!node)
        throw CRteException(-999, "No SlideChoice Node Available", false);
    LoadVaryingFromNode(node, context);
}

void CSlideChoice::LoadVaryingFromNode(const tessaly::xml::XmlNode& node, CSimpleContext* context)
{
    // The layout is off while values are applied and is rebuilt once at the end.
    m_bReady = false;
    // Each text that refers to an attribute, resolved and handed on.
    const auto varying = [&](const tessaly::xml::XmlNode& from, std::string_view name, const auto& apply)
    {
        // Only texts that are attribute references are applied; plain values came in through
        // LoadXml.
        const std::string reference = GetAttributeReferenceText(GetSlideProperty(from, name));
        if (!reference.empty())
            controls::ApplyDefinitionElement(*this, name, [&] { apply(reference); });
    };
    const auto parentOf = [&](CSlideButtonTheme* theme)
    {
        return [theme, context](const std::string& r)
        {
            CRtePtr<CSlideButtonTheme> parent;
            parent.Attach(FindSlideButtonTheme(ResolveAttribute(r, context), true));
            if (theme)
                theme->SetParent(parent.Get());
        };
    };
    CRtePtr<CSlideButtonTheme> own;
    own.Attach(GetTheme());
    // Parent themes are applied before the style values, so the updates at the end resolve against
    // the new parents.
    varying(node, "ParentTheme", parentOf(own.Get()));
    varying(node, "ItemsParentTheme", parentOf(m_pItemsTheme.Get()));
    const auto text = [&](void (CSlideChoice::*set)(std::string_view))
    { return [this, set, context](const std::string& r) { (this->*set)(ResolveAttribute(r, context)); }; };
    const auto position = [&](void (CVisualStim::*set)(std::string_view))
    { return [this, set, context](const std::string& r) { (this->*set)(ResolveAttribute(r, context)); }; };
    varying(node, "X", position(&CVisualStim::SetX));
    varying(node, "Y", position(&CVisualStim::SetY));
    varying(node, "XAlign", position(&CVisualStim::SetXAlign));
    varying(node, "YAlign", position(&CVisualStim::SetYAlign));
    varying(node, "Width", position(&CVisualStim::SetWidth));
    varying(node, "Height", position(&CVisualStim::SetHeight));
    varying(node, "Rows", [&](const std::string& r) { SetRows(ResolveInt32Attribute(r, context)); });
    varying(node, "Columns", [&](const std::string& r) { SetColumns(ResolveInt32Attribute(r, context)); });
    varying(node, "DisplayOrder", text(&CSlideChoice::SetDisplayOrder));
    varying(node, "Layout", text(&CSlideChoice::SetLayout));
    varying(node, "SingleSelection",
            [&](const std::string& r) { SetSingleSelection(ResolveLogicalAttribute(r, context)); });
    varying(node, "RESPSource", text(&CSlideChoice::SetRESPSource));
    varying(node, "AccuracyMode", text(&CSlideChoice::SetAccuracyMode));
    varying(node, "Visible", [&](const std::string& r) { SetVisible(ResolveLogicalAttribute(r, context)); });
    varying(node, "DefaultValue", text(&CSlideChoice::SetDefaultValue));
    varying(node, "WordWrap", [&](const std::string& r) { ResolveLogicalAttribute(r, context); });
    const auto styleProperty = [](std::string_view name)
    { return "Styles/Style[Name='Normal']/Properties/Property[Name='" + std::string(name) + "']"; };
    const auto styleText = [&](CSlideButtonStyle* style, StyleProperty p) {
        return [style, p, context](const std::string& r) { style->SetText(p, ResolveAttribute(r, context)); };
    };
    const auto styleNumber = [&](CSlideButtonStyle* style, StyleProperty p, auto resolve) {
        return [style, p, context, resolve](const std::string& r)
        { style->SetNumber(p, resolve(r, context)); };
    };
    const auto valueOf = [&](const tessaly::xml::XmlNode& theme, std::string_view name, const auto& apply)
    {
        if (const tessaly::xml::XmlNode property = theme.SelectSingleNode(styleProperty(name)))
            varying(property, "Value", apply);
    };
    const auto color = [](std::string_view r, CSimpleContext* c) { return ResolveStyleColorAttribute(r, c); };
    const auto logical = [](std::string_view r, CSimpleContext* c)
    { return ResolveStyleLogicalAttribute(r, c); };
    // Of the choice's own theme only BackStyle and BackColor vary; of the items theme, the font
    // and text colour.
    if (CSlideButtonStyle* normal = own ? own->Style(CSlideButtonTheme::Normal) : nullptr)
        if (const tessaly::xml::XmlNode theme = node.SelectSingleNode("Theme"))
        {
            valueOf(theme, "BackStyle", styleText(normal, SP_BackStyle));
            valueOf(theme, "BackColor", styleNumber(normal, SP_BackColor, color));
        }
    if (CSlideButtonStyle* normal = m_pItemsTheme ? m_pItemsTheme->Style(CSlideButtonTheme::Normal) : nullptr)
        if (const tessaly::xml::XmlNode theme = node.SelectSingleNode("ItemsTheme/Theme"))
        {
            valueOf(theme, "FontName", styleText(normal, SP_FontName));
            valueOf(theme, "TextColor", styleNumber(normal, SP_TextColor, color));
            valueOf(theme, "FontSize", styleText(normal, SP_FontSize));
            valueOf(theme, "FontBold", styleNumber(normal, SP_FontBold, logical));
            valueOf(theme, "FontUnderline", styleNumber(normal, SP_FontUnderline, logical));
            valueOf(theme, "FontItalic", styleNumber(normal, SP_FontItalic, logical));
        }
    const int32_t cells = m_nRows * m_nColumns;
    int32_t k = 0;
    for (const tessaly::xml::XmlNode& entry : node.SelectNodes("Items/Item"))
    {
        // Unlike LoadXml, entries beyond the cell count are ignored here.
        if (++k > cells)
            break;
        CSlideChoiceItem* item = ItemAt(k);
        if (!item)
            item = AddItem();
        if (!item)
            continue;
        varying(entry, "Value", [&](const std::string& r) { item->SetValue(ResolveAttribute(r, context)); });
        varying(entry, "Label", [&](const std::string& r) { item->SetLabel(ResolveAttribute(r, context)); });
        varying(entry, "ImageFilename",
                [&](const std::string& r) { item->SetImageFilename(ResolveAttribute(r, context)); });
        varying(entry, "DataTag",
                [&](const std::string& r) { item->SetDataTag(ResolveAttribute(r, context)); });
        varying(entry, "IncludeACC",
                [&](const std::string& r) { item->SetIncludeACC(ResolveLogicalAttribute(r, context)); });
    }
    // Non-automatic updates run even with auto-update off, so the new style values take effect
    // before the layout.
    if (own)
        own->Update(false, false);
    if (m_pItemsTheme)
        m_pItemsTheme->Update(false, false);
    m_bReady = true;
    // The single layout after loading, which also rebuilds the glyphs for the new item colour.
    UpdateChoiceLayout();
}
