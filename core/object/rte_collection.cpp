// Keyed collections of script objects and their enumerator.
#include "core/object/rte_collection.h"

#include <algorithm>
#include <exception>

#include "common/resource_strings.h"

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;
} // namespace

// ---- CRteCollectionEnum ----

CRteCollectionEnum::~CRteCollectionEnum()
{
    // Drops the references the snapshot still holds, through the same path Shutdown takes.
    ReleaseItems();
}

// Hands out the snapshot item at the cursor with an extra reference for the caller. The cursor
// moves on even past the end, so an exhausted enumerator keeps returning null on every later call.
CRteObject* CRteCollectionEnum::Next()
{
    CRteObject* item = nullptr;
    if (m_nCursor < m_items.size())
    {
        item = m_items[m_nCursor];
        item->AddRef();
    }
    ++m_nCursor;
    return item;
}

// Items are released before the base shutdown runs, so the snapshot lets go of its references
// while the enumerator is still intact.
void CRteCollectionEnum::Shutdown()
{
    ReleaseItems();
    CRteObject::Shutdown();
}

// Each item from 1 to the count comes from the collection's GetItem, which hands over a new
// reference that the snapshot keeps. GetNewEnum holds the collection's lock around this call, so
// the count and the items agree.
void CRteCollectionEnum::SetObjects(CRteCollection* collection)
{
    ReleaseItems();
    const uint32_t count = collection->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRteObject* item = collection->GetItem(i);
        try
        {
            m_items.push_back(item);
        }
        catch (...)
        {
            // push_back failed, so the reference just obtained has no owner and would otherwise be
            // lost. Items already stored stay for ReleaseItems.
            item->Release();
            throw;
        }
    }
}

// The list is swapped into a local before any Release runs. Code reached from a Release then sees
// an empty snapshot with its cursor at 0, and no item is released twice.
void CRteCollectionEnum::ReleaseItems()
{
    std::deque<CRteObject*> items;
    items.swap(m_items);
    m_nCursor = 0;
    for (CRteObject* item : items)
        item->Release();
}

// ---- CRteCollection ----

CRteCollection::CRteCollection(bool addSupported, bool removeSupported, bool removeAllSupported)
    : m_keyCache(131, 100, 100), m_bAddSupported(addSupported), m_bRemoveSupported(removeSupported),
      m_bRemoveAllSupported(removeAllSupported)
{
}

CRteCollection::~CRteCollection() = default;

void CRteCollection::Shutdown()
{
    // A removal error is held until the base shutdown has run, so shutdown completes before the
    // error passes on.
    std::exception_ptr error;
    try
    {
        InternalRemoveAll();
    }
    catch (...)
    {
        error = std::current_exception();
    }
    CRteObject::Shutdown();
    if (error)
        std::rethrow_exception(error);
}

// The cache's Add returns the offset and adds a new key. Lookups such as HasItem, InternalGetItem,
// InternalMove and InternalRemove therefore also grow the cache.
std::optional<int32_t> CRteCollection::Intern(std::string_view key)
{
    if (key.empty())
        return std::nullopt;
    return static_cast<int32_t>(m_keyCache.Add(key));
}

// This is a linear scan over the entries; the key map gives no position.
std::optional<size_t> CRteCollection::PositionOfKey(int32_t key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return i;
    return std::nullopt;
}

uint32_t CRteCollection::GetCount()
{
    Guard guard(m_cs);
    return static_cast<uint32_t>(m_entries.size());
}

CRteObject* CRteCollection::GetItem(std::string_view key)
{
    CRteObject* item = InternalGetItem(key);
    if (item == nullptr)
        ThrowRteException(10039);
    return item;
}

CRteObject* CRteCollection::GetItem(uint32_t index)
{
    CRteObject* item = InternalGetItem(index);
    if (item == nullptr)
        ThrowRteException(10041);
    return item;
}

CRteObject* CRteCollection::RequestItem(std::string_view key)
{
    return InternalGetItem(key);
}

CRteObject* CRteCollection::RequestItem(uint32_t index)
{
    return InternalGetItem(index);
}

// The recursive lock lets SetObjects call GetCount and GetItem, which lock again. If the snapshot
// cannot be built, the enumerator's reference is released and the error passes on.
CRteCollectionEnum* CRteCollection::GetNewEnum()
{
    Guard guard(m_cs);
    auto* enumerator = new CRteCollectionEnum();
    try
    {
        enumerator->SetObjects(this);
    }
    catch (...)
    {
        enumerator->Release();
        throw;
    }
    return enumerator;
}

void CRteCollection::RemoveAll()
{
    if (!m_bRemoveAllSupported)
        ThrowRteException(10032);
    InternalRemoveAll();
}

bool CRteCollection::Move(CRteObject* item, std::string_view key, uint32_t index)
{
    return InternalMove(item, key, index);
}

bool CRteCollection::HasItem(std::string_view key)
{
    if (key.empty())
        return false;
    Guard guard(m_cs);
    // Intern cannot give nothing here, because the empty key returned above.
    return m_keys.count(*Intern(key)) != 0;
}

bool CRteCollection::HasItem(CRteObject* item)
{
    if (item == nullptr)
        return false;
    Guard guard(m_cs);
    for (const Entry& entry : m_entries)
        if (entry.object.Get() == item)
            return true;
    return false;
}

std::string CRteCollection::GetKey(CRteObject* item)
{
    if (item == nullptr)
        return {};
    Guard guard(m_cs);
    for (const Entry& entry : m_entries)
        if (entry.object.Get() == item)
            return entry.key >= 0 ? m_keyCache.GetText(static_cast<uint32_t>(entry.key)) : std::string();
    return {};
}

void CRteCollection::Add(CRteObject* item, std::string_view key)
{
    if (!m_bAddSupported)
        ThrowRteException(10030);
    InternalAdd(item, key);
}

void CRteCollection::Add(CRteObject* item, std::string_view key, uint32_t before, uint32_t after)
{
    if (!m_bAddSupported)
        ThrowRteException(10030);
    InternalAdd(item, key, before, after);
}

void CRteCollection::Add(CRteObject* item, std::string_view key, std::optional<std::string_view> beforeKey,
                         std::optional<std::string_view> afterKey)
{
    if (!m_bAddSupported)
        ThrowRteException(10030);
    InternalAdd(item, key, beforeKey, afterKey);
}

void CRteCollection::Remove(uint32_t index)
{
    if (!m_bRemoveSupported)
        ThrowRteException(10031);
    InternalRemove(index);
}

void CRteCollection::Remove(CRteObject* item)
{
    if (!m_bRemoveSupported)
        ThrowRteException(10031);
    InternalRemove(item);
}

void CRteCollection::Remove(std::string_view key)
{
    if (!m_bRemoveSupported)
        ThrowRteException(10031);
    InternalRemove(key);
}

int32_t CRteCollection::RemoveEvery(CRteObject* item)
{
    if (!m_bRemoveSupported)
        ThrowRteException(10031);
    return InternalRemoveEvery(item);
}

// Callers hold the lock and have checked that the key is new. A refusal (10035) or a throwing
// OnAdding leaves the collection unchanged. The key map entry is undone when the deque insert
// throws. OnAdded runs only after the entry is in place.
void CRteCollection::InsertAt(CRteObject* item, std::optional<int32_t> key, size_t place)
{
    if (!CanAdd(item))
        ThrowRteException(10035);
    OnAdding(item);
    Entry entry;
    entry.object = item;
    entry.key = key.value_or(-1);
    if (key)
        m_keys.emplace(*key, item);
    try
    {
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(place), std::move(entry));
    }
    catch (...)
    {
        if (key)
            m_keys.erase(*key);
        throw;
    }
    OnAdded(item);
}

void CRteCollection::InternalAdd(CRteObject* item, std::string_view key)
{
    Guard guard(m_cs);
    // The key is interned before the duplicate check, so even a refused add leaves the key in the
    // cache.
    const auto offset = Intern(key);
    if (offset && m_keys.count(*offset) != 0)
        ThrowRteException(10033);
    InsertAt(item, offset, m_entries.size());
}

// With count 3: before=2 gives place 1, in front of item 2, and after=3 gives place 3, which
// appends. Both given raises 10026. before=4 raises 10028 and after=4 raises 10027.
size_t CRteCollection::InsertPlace(uint32_t before, uint32_t after) const
{
    const size_t count = m_entries.size();
    if (before >= 1)
    {
        if (after >= 1)
            ThrowRteException(10026);
        if (before > count)
            ThrowRteException(10028);
        return before - 1;
    }
    if (after >= 1)
    {
        if (after > count)
            ThrowRteException(10027);
        return after;
    }
    // Reached when neither position is given (both 0).
    ThrowRteException(10034);
}

void CRteCollection::InternalAdd(CRteObject* item, std::string_view key, uint32_t before, uint32_t after)
{
    Guard guard(m_cs);
    // Null is refused before the key is interned, unlike the append form, which leaves null to
    // CanAdd.
    if (item == nullptr)
        ThrowRteException(10035);
    const auto offset = Intern(key);
    if (offset && m_keys.count(*offset) != 0)
        ThrowRteException(10033);
    InsertAt(item, offset, InsertPlace(before, after));
}

void CRteCollection::InternalAdd(CRteObject* item, std::string_view key,
                                 std::optional<std::string_view> beforeKey,
                                 std::optional<std::string_view> afterKey)
{
    Guard guard(m_cs);
    if (beforeKey && afterKey)
        ThrowRteException(10026);
    if (beforeKey)
    {
        // Find does not add the key, so a key never used with this collection raises 10028. A key
        // that is known but has no entry raises 10037.
        const auto known = beforeKey->empty() ? std::nullopt : m_keyCache.Find(*beforeKey);
        if (!known)
            ThrowRteException(10028);
        const auto place = PositionOfKey(static_cast<int32_t>(*known));
        if (!place)
            ThrowRteException(10037);
        // The 0-based place plus 1 is the entry's 1-based position. Passing it as before inserts
        // in front of that entry. Example: the key at place 1 gives before=2, which InsertPlace
        // turns back into place 1.
        InternalAdd(item, key, static_cast<uint32_t>(*place + 1), 0u);
        return;
    }
    if (!afterKey)
        ThrowRteException(10034);
    const auto known = afterKey->empty() ? std::nullopt : m_keyCache.Find(*afterKey);
    if (!known)
        ThrowRteException(10027);
    const auto place = PositionOfKey(static_cast<int32_t>(*known));
    if (!place)
        ThrowRteException(10038);
    // Passing the same number as after inserts behind the entry. Example: place 1 gives after=2,
    // which becomes place 2.
    InternalAdd(item, key, 0u, static_cast<uint32_t>(*place + 1));
}

CRteObject* CRteCollection::InternalGetItem(uint32_t index)
{
    Guard guard(m_cs);
    // Positions are 1-based, so 0 and anything past the count give null.
    if (index < 1 || index > m_entries.size())
        return nullptr;
    CRteObject* item = m_entries[index - 1].object.Get();
    item->AddRef();
    return item;
}

CRteObject* CRteCollection::InternalGetItem(std::string_view key)
{
    if (key.empty())
        return nullptr;
    Guard guard(m_cs);
    auto it = m_keys.find(*Intern(key));
    if (it == m_keys.end())
        return nullptr;
    it->second->AddRef();
    return it->second;
}

bool CRteCollection::InternalMove(CRteObject* item, std::string_view key, uint32_t index)
{
    if (item == nullptr || key.empty())
        return false;
    Guard guard(m_cs);
    const auto place = PositionOfKey(*Intern(key));
    // The key must lead to the very entry that holds item. A matching key with another object
    // fails.
    if (!place || m_entries[*place].object.Get() != item)
        return false;
    const size_t p = *place + 1;
    // With [A,B,C,D], moving A (p=1) to index 3 gives t=3, lowered to 2, which yields [B,C,A,D], A
    // behind C. Moving D with index 0 gives [D,A,B,C]. An index past the count clamps, placing the
    // entry last.
    size_t t = std::min<size_t>(index, m_entries.size());
    if (t >= p)
        --t;
    // The entry already stands at the target, e.g. B (p=2) with index 1 or 2.
    if (p == t + 1)
        return true;
    // Moving within the deque cannot fail halfway: the entry is rotated into
    // place rather than erased and inserted again.
    auto from = m_entries.begin() + static_cast<std::ptrdiff_t>(*place);
    auto to = m_entries.begin() + static_cast<std::ptrdiff_t>(t);
    if (to < from)
        std::rotate(to, from, from + 1);
    else
        std::rotate(from, from + 1, to + 1);
    return true;
}

void CRteCollection::RemoveAt(size_t place)
{
    CRteObject* item = m_entries[place].object.Get();
    // A throwing hook leaves the entry and its reference untouched.
    OnRemoving(item);
    // The collection's reference leaves with the entry, after the entry is
    // out, so whatever the release runs sees a consistent collection.
    Entry entry = std::move(m_entries[place]);
    if (entry.key >= 0)
        m_keys.erase(entry.key);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(place));
    entry.object.Release();
}

void CRteCollection::InternalRemove(uint32_t index)
{
    Guard guard(m_cs);
    if (index < 1 || index > m_entries.size())
        ThrowRteException(10036);
    RemoveAt(index - 1);
}

void CRteCollection::InternalRemove(CRteObject* item)
{
    if (item == nullptr)
        return;
    Guard guard(m_cs);
    // Removing by object is refused (10040) whenever any keyed entry exists. Only the first
    // matching entry goes, and an absent item changes nothing.
    if (!m_keys.empty())
        ThrowRteException(10040);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].object.Get() == item)
        {
            RemoveAt(i);
            return;
        }
}

void CRteCollection::InternalRemove(std::string_view key)
{
    if (key.empty())
        ThrowRteException(10036);
    Guard guard(m_cs);
    // An empty key was refused above, so Intern always yields an offset here. A key with no entry
    // raises 10039.
    const auto place = PositionOfKey(*Intern(key));
    if (!place)
        ThrowRteException(10039);
    RemoveAt(*place);
}

int32_t CRteCollection::InternalRemoveEvery(CRteObject* item)
{
    if (item == nullptr)
        return 0;
    Guard guard(m_cs);
    int32_t removed = 0;
    for (size_t i = 0; i < m_entries.size();)
    {
        // After a removal the next entry moves into position i, so i stays. With [A,B,A], removing
        // A leaves [B] and returns 2.
        if (m_entries[i].object.Get() == item)
        {
            RemoveAt(i);
            ++removed;
        }
        else
            ++i;
    }
    return removed;
}

void CRteCollection::InternalRemoveAll()
{
    Guard guard(m_cs);
    std::exception_ptr firstError;
    while (!m_entries.empty())
    {
        try
        {
            // The first hook error is kept and later ones are dropped. The entry is removed
            // whether or not its hook threw.
            OnRemoving(m_entries.front().object.Get());
        }
        catch (...)
        {
            if (!firstError)
                firstError = std::current_exception();
        }
        // The entry is taken from the front each time; its reference goes only after it has left
        // the deque and the key map.
        Entry entry = std::move(m_entries.front());
        if (entry.key >= 0)
            m_keys.erase(entry.key);
        m_entries.pop_front();
        entry.object.Release();
    }
    if (firstError)
        std::rethrow_exception(firstError);
}
