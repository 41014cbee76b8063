#include "display/controls/slide_choice.h"

#include <algorithm>
#include <array>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/device.h"
#include "core/runtime/raw_input_data.h"
#include "core/runtime/runtime_state.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_text.h"

namespace
{
constexpr std::array<const char*, 8> kDisplayOrders = {
    "BottomTopLeftRight", "BottomTopRightLeft", "LeftRightBottomTop", "LeftRightTopBottom",
    "RightLeftBottomTop", "RightLeftTopBottom", "TopBottomLeftRight", "TopBottomRightLeft"};
constexpr std::array<const char*, 4> kLayouts = {"Left", "Top", "Right", "Bottom"};
constexpr std::array<const char*, 4> kRESPSources = {"Value", "Label", "DataTag", "Ordinal"};
constexpr std::array<const char*, 2> kAccuracyModes = {"Any", "All"};

// The position of the name among the names (any case); the error
// otherwise.
template <size_t N>
int32_t NameIndex(const std::array<const char*, N>& names, std::string_view name, int32_t error)
{
    for (size_t i = 0; i < N; ++i)
        if (stimtext::EqualNoCase(names[i], name))
            return static_cast<int32_t>(i);
    ThrowDisplayError(error);
}

void RefuseBar(std::string_view text)
{
    if (text.find('|') != std::string_view::npos)
        ThrowDisplayError(11147);
}

template <class T> CRtePtr<T> Held(CRteObject* object)
{
    CRtePtr<T> typed;
    typed = dynamic_cast<T*>(object);
    return typed;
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
    m_strLabel = label;
    CRtePtr<CSlideButtonTheme> theme;
    if (m_pButton)
        theme.Attach(m_pButton->GetTheme());
    CSlideButtonStyle* normal = theme ? theme->GetStyle("Normal") : nullptr;
    if (!normal)
        throw CRteException(-999, "Internal Error", false);
    normal->SetText(SP_Text, label);
}

void CSlideChoiceItem::SetDataTag(std::string_view tag)
{
    RefuseBar(tag);
    m_strDataTag = tag;
}

CSlideButton* CSlideChoiceItem::GetButton() const
{
    CSlideButton* button = m_pButton.Get();
    if (button)
        button->AddRef();
    return button;
}

void CSlideChoiceItem::SetButton(CRteObject* button)
{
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
    CSlideChoiceItem* item = m_pItem.Get();
    if (item)
        item->AddRef();
    return item;
}

CDevice* CSlideChoiceResponse::GetDevice() const
{
    CDevice* device = m_pDevice.Get();
    if (device)
        device->AddRef();
    return device;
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

void CSlideChoice::Shutdown()
{
    if (m_pItems)
        m_pItems->InternalRemoveAll();
    m_pItems = nullptr;
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    m_pResponses = nullptr;
    CSlideButton::Shutdown();
}

CSlideChoiceItemManager* CSlideChoice::GetItems() const
{
    CSlideChoiceItemManager* items = m_pItems.Get();
    if (items)
        items->AddRef();
    return items;
}

CSlideChoiceResponseCollection* CSlideChoice::GetResponses() const
{
    CSlideChoiceResponseCollection* responses = m_pResponses.Get();
    if (responses)
        responses->AddRef();
    return responses;
}

CSlide* CSlideChoice::Slide() const
{
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    return state ? state->GetSlide() : nullptr;
}

CSlideChoiceItem* CSlideChoice::ItemAt(int32_t position) const
{
    if (!m_pItems || position < 1 || static_cast<uint32_t>(position) > m_pItems->GetCount())
        return nullptr;
    CRtePtr<CRteObject> held;
    held.Attach(m_pItems->RequestItem(static_cast<uint32_t>(position)));
    return dynamic_cast<CSlideChoiceItem*>(held.Get());
}

CSlideChoiceItem* CSlideChoice::AddItem()
{
    if (!m_pItems)
        return nullptr;
    const std::string n = std::to_string(m_pItems->GetCount() + 1);
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    CRtePtr<CSlideStimCollection> objects;
    if (state)
        objects.Attach(state->GetObjects());
    if (!objects)
        return nullptr;
    CRtePtr<CSlideChoiceItem> item;
    item.Attach(new CSlideChoiceItem());
    CRtePtr<CSlideButton> button;
    button.Attach(new CSlideButton());
    button->SetName(GetName() + "Item" + n);
    item->SetButton(button.Get());
    objects->InternalAdd(button.Get(), button->GetName());
    button->SetParentControl(this);
    button->SetAutoCheck(true);
    item->SetValue(n);
    item->SetLabel("Item" + n);
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(button->GetTheme());
    if (theme)
        theme->GetStyle("Normal")->SetText(SP_BackStyle, "transparent");
    m_pItems->InternalAdd(item.Get(), std::string_view());
    return item.Get();
}

std::vector<int32_t> CSlideChoice::DefaultItemNumbers(std::string_view value, int32_t count)
{
    std::vector<int32_t> numbers;
    size_t start = 0;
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
    for (int32_t number : DefaultItemNumbers(m_strDefaultValue, count))
    {
        CRtePtr<CSlideButton> button;
        if (CSlideChoiceItem* item = ItemAt(number))
            button.Attach(item->GetButton());
        if (button)
            button->SetInitialCheck(true);
    }
    CSlideButton::PrepareDraw();
}

void CSlideChoice::DoAction()
{
    CClock* clock = qzxGetRealtimeClock();
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (clock && slide)
    {
        const auto count = static_cast<int32_t>(m_pItems ? m_pItems->GetCount() : 0);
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
    m_pResponses->InternalAdd(response.Get(), std::string_view());
}

void CSlideChoice::OnChildResponse(CSlideButton* child, CRawInputData* record)
{
    if (!child || !record)
        return;
    const uint32_t state = record->GetState();
    if ((state & buttons::kCheck) == 0)
        return;
    if (m_bSingleSelection && (state & 1) == 0)
        return;
    CRtePtr<CSlide> slide;
    slide.Attach(Slide());
    if (!slide || !m_pResponses)
        return;
    CRef<CButtonResponseExtraData> extra;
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
    if (!named)
        return;
    const auto count = static_cast<int32_t>(m_pItems->GetCount());
    for (int32_t i = 1; i <= count; ++i)
    {
        CSlideChoiceItem* item = ItemAt(i);
        CRtePtr<CSlideButton> button;
        if (item)
            button.Attach(item->GetButton());
        if (!button || button->GetID() != child->GetID())
            continue;
        // Checking a selected radio item again is no change.
        if (m_bSingleSelection && button->GetRepeatCount() > 1)
            return;
        const uint32_t time = record->GetTime();
        const int32_t rt = time != 0 ? static_cast<int32_t>(time - slide->GetOnsetTime()) : 0;
        CRtePtr<CRteObject> device;
        device.Attach(extra->GetInputDevice());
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
    return m_pResponses ? static_cast<int32_t>(m_pResponses->GetCount()) : 0;
}

namespace
{
template <class F> int32_t LastResponseValue(CSlideChoiceResponseCollection* responses, F value)
{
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
    if (rows < 1)
        ThrowDisplayError(11134);
    m_nRows = rows;
}

void CSlideChoice::SetColumns(int32_t columns)
{
    if (columns < 1)
        ThrowDisplayError(11135);
    m_nColumns = columns;
}

std::string CSlideChoice::GetDisplayOrder() const
{
    return kDisplayOrders[static_cast<size_t>(m_nDisplayOrder)];
}

void CSlideChoice::SetDisplayOrder(std::string_view name)
{
    m_nDisplayOrder = NameIndex(kDisplayOrders, name, 11136);
}

std::string CSlideChoice::GetLayout() const
{
    return kLayouts[static_cast<size_t>(m_nLayout)];
}

void CSlideChoice::SetLayout(std::string_view name)
{
    m_nLayout = NameIndex(kLayouts, name, 11137);
}

void CSlideChoice::SetSingleSelection(bool single)
{
    m_bSingleSelection = single;
}

std::string CSlideChoice::GetRESPSource() const
{
    return kRESPSources[static_cast<size_t>(m_nRESPSource)];
}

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
