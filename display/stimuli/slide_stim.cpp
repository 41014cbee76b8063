// Slide sub-objects, their collection and the reordering of slide
// collections.
#include "display/stimuli/slide_stim.h"

#include <optional>
#include <string>

#include "common/persist_xml.h"
#include "core/runtime/context_values.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide_state.h"

CSlideStim::CSlideStim() = default;

CSlideStim::~CSlideStim() = default;

CSlideStimCollection::CSlideStimCollection() : CRteCollection(true, true, true) {}

CSlideStimCollection::~CSlideStimCollection() = default;

void CSlideStim::SetParentState(CRteObject* state)
{
    m_pParentState = state;
    OnParentStateSet();
}

CSlideState* CSlideStim::GetParentState() const
{
    CSlideState* state = m_pParentState;
    if (state)
        state->AddRef();
    return state;
}

std::string GetSlideProperty(const tessaly::xml::XmlNode& node, std::string_view name)
{
    return PersistXML_GetText(node, name, "");
}

void ApplySlideProperty(const tessaly::xml::XmlNode& node, std::string_view name,
                        const std::function<void(const std::string&)>& apply)
{
    const std::string text = GetSlideProperty(node, name);
    if (!qzxIsAttribute(text, false))
        apply(text);
}

void CSlideStim::LoadName(const tessaly::xml::XmlNode& node)
{
    ApplySlideProperty(node, "Name",
                       [this](const std::string& name)
                       {
                           if (name != GetName())
                               SetName(name);
                       });
}

void CSlideStim::Shutdown()
{
    m_pParentState = nullptr;
    CRteObject::Shutdown();
}

void CSlideStimCollection::SetParentState(CRteObject* state)
{
    m_pParentState = state;
    CSlideState* parent = m_pParentState;
    ForEachFirstToLast<CSlideStim>(this, [parent](CSlideStim* item) { item->SetParentState(parent); });
}

CSlideState* CSlideStimCollection::GetParentState() const
{
    CSlideState* state = m_pParentState;
    if (state)
        state->AddRef();
    return state;
}

void CSlideStimCollection::Shutdown()
{
    m_pParentState = nullptr;
    CRteCollection::Shutdown();
}

bool CSlideStimCollection::CanAdd(CRteObject* item)
{
    if (!dynamic_cast<CSlideStim*>(item))
        ThrowDisplayError(11022);
    return true;
}

void CSlideStimCollection::OnAdded(CRteObject* item)
{
    if (m_pParentState)
        static_cast<CSlideStim*>(item)->SetParentState(m_pParentState);
}

void CSlideStimCollection::OnRemoving(CRteObject* item)
{
    if (auto* stim = dynamic_cast<CSlideStim*>(item))
        stim->SetParentState(nullptr);
}

namespace
{

// 1-based position of the item in the collection, compared by object ID.
std::optional<uint32_t> PositionOf(CRteCollection* collection, int32_t id)
{
    const uint32_t count = collection->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(collection->RequestItem(i));
        if (held && held->GetID() == id)
            return i;
    }
    return std::nullopt;
}

// Takes the entry at position out and puts the item back under its name,
// in front of position before (0: at the end), so that the collection's
// Item finds it by that name afterwards. An item without a name, or one
// whose name another entry holds as its key, goes back under the key it
// had: that key is free again once the entry is out, so putting it back
// cannot fail on a duplicate key and lose the item.
void Reinsert(CRteCollection* collection, CRteObject* item, uint32_t position, uint32_t before)
{
    CRtePtr<CRteObject> keep;
    keep = item; // the entry's reference may be the last
    std::string key = collection->GetKey(item);
    collection->InternalRemove(position);
    if (const std::string name = item->GetName(); !name.empty() && !collection->HasItem(name))
        key = name;
    if (before == 0)
        collection->InternalAdd(item, key);
    else
        collection->InternalAdd(item, key, before, 0);
}

// The position of the entry to move: the one under the item's name when
// that entry holds the item itself, else the first that holds it.
uint32_t FindForReorder(CRteCollection* collection, CRteObject* item)
{
    const std::string name = item->GetName();
    if (!name.empty() && collection->HasItem(name))
    {
        CRtePtr<CRteObject> held;
        held.Attach(collection->RequestItem(name));
        if (held.Get() == item)
        {
            if (auto position = PositionOf(collection, item->GetID()))
                return *position;
        }
    }
    if (auto position = PositionOf(collection, item->GetID()))
        return *position;
    ThrowDisplayError(11100);
}

} // namespace

void BringToFront(CRteCollection* collection, CRteObject* item)
{
    if (!item || !collection)
        ThrowDisplayError(11099);
    if (collection->GetCount() == 0)
        ThrowDisplayError(11100);
    const uint32_t position = FindForReorder(collection, item);
    if (position != 1)
        Reinsert(collection, item, position, 1);
}

void SendToBack(CRteCollection* collection, CRteObject* item)
{
    if (!item || !collection)
        ThrowDisplayError(11099);
    if (collection->GetCount() == 0)
        ThrowDisplayError(11100);
    const uint32_t position = FindForReorder(collection, item);
    if (position != collection->GetCount())
        Reinsert(collection, item, position, 0);
}

void MoveCollectionItemBefore(CRteCollection* collection, CRteObject* item, CRteObject* before)
{
    if (!item || !before || !collection)
        ThrowDisplayError(11099);
    if (item->GetID() == before->GetID())
        return;
    std::optional<uint32_t> e;
    std::optional<uint32_t> f;
    const uint32_t count = collection->GetCount();
    for (uint32_t i = 1; i <= count && (!e || !f); ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(collection->RequestItem(i));
        if (!held)
            continue;
        if (!e && held->GetID() == item->GetID())
            e = i;
        else if (!f && held->GetID() == before->GetID())
            f = i;
    }
    if (!e)
        ThrowDisplayError(11155);
    if (!f)
        ThrowDisplayError(11157);
    if (static_cast<int64_t>(*f) - static_cast<int64_t>(*e) == 1)
        return;
    Reinsert(collection, item, *e, *e < *f ? *f - 1 : *f);
}
