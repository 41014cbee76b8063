// Typed keyed lists: items in order, 1-based, each optionally under a text
// key that is interned in the list's own string cache. What happens to an
// item when it comes, is read or goes is decided by three hooks; the
// variants delete the item, release it, or hold a reference per entry.
// None of them locks: the owner does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/referenced_object.h"
#include "common/string_cache.h"

template <class T> class CTypedCollection
{
public:
    // caseSensitive chooses a case-sensitive key cache; by default keys
    // compare without regard to case.
    explicit CTypedCollection(bool caseSensitive = false)
        : m_pCache(caseSensitive ? std::make_unique<CStringCache>() : std::make_unique<CCaseInsStringCache>())
    {
    }
    CTypedCollection(const CTypedCollection&) = delete;
    CTypedCollection& operator=(const CTypedCollection&) = delete;
    virtual ~CTypedCollection() = default;

    // Appends item under key (empty: no key). A null item or a key already
    // in use does nothing.
    void Add(T* item, std::string_view key = {}) { Insert(item, key, Count()); }

    // Inserts at a 1-based place: before from 1 to the count goes in front
    // of that item; otherwise after below the count goes behind that item
    // and after equal to the count appends. Any other combination does
    // nothing.
    void Add(T* item, std::string_view key, uint32_t before, uint32_t after)
    {
        const uint32_t count = Count();
        if (before >= 1)
        {
            if (after == 0 && before <= count)
                Insert(item, key, before - 1);
        }
        else if (after >= 1 && after <= count)
            Insert(item, key, after);
    }

    // The item under key, or null; the item passes through OnItemGet.
    T* GetItem(std::string_view key)
    {
        auto it = FindKey(key);
        if (it == m_keys.end())
            return nullptr;
        OnItemGet(it->second);
        return it->second;
    }
    // The item at a 1-based index, or null outside 1 to the count.
    T* GetItem(uint32_t index)
    {
        if (index < 1 || index > Count())
            return nullptr;
        T* item = m_entries[index - 1].item;
        OnItemGet(item);
        return item;
    }
    // A copy of the key of the item at a 1-based index; empty without one.
    std::string GetKey(uint32_t index) const
    {
        if (index < 1 || index > Count() || m_entries[index - 1].key < 0)
            return {};
        return m_pCache->GetText(static_cast<uint32_t>(m_entries[index - 1].key));
    }
    bool HasKey(std::string_view key) const { return FindKey(key) != m_keys.end(); }
    uint32_t GetCount() const { return Count(); }

    void Remove(uint32_t index)
    {
        if (index < 1 || index > Count())
            return;
        RemoveAt(index - 1);
    }
    void Remove(std::string_view key)
    {
        auto it = FindKey(key);
        if (it == m_keys.end())
            return;
        const int32_t offset = static_cast<int32_t>(it->first);
        for (size_t i = m_entries.size(); i-- > 0;)
            if (m_entries[i].key == offset)
            {
                RemoveAt(i);
                return;
            }
    }
    void RemoveAll()
    {
        while (!m_entries.empty())
            RemoveAt(0);
    }

protected:
    virtual void OnItemAdded(T*) {}
    virtual void OnItemGet(T*) {}
    virtual void OnItemRemoved(T*) {}

private:
    struct Entry
    {
        T* item;
        int32_t key; // offset in the key cache, -1 without a key
    };

    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }

    typename std::map<uint32_t, T*>::const_iterator FindKey(std::string_view key) const
    {
        if (key.empty())
            return m_keys.end();
        auto offset = m_pCache->Find(key);
        return offset ? m_keys.find(*offset) : m_keys.end();
    }

    void Insert(T* item, std::string_view key, size_t position)
    {
        if (item == nullptr || HasKey(key))
            return;
        int32_t offset = -1;
        if (!key.empty())
        {
            offset = static_cast<int32_t>(m_pCache->Add(key));
            m_keys.emplace(static_cast<uint32_t>(offset), item);
        }
        try
        {
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position), Entry{item, offset});
        }
        catch (...)
        {
            if (offset >= 0)
                m_keys.erase(static_cast<uint32_t>(offset));
            throw;
        }
        OnItemAdded(item);
    }

    // The entry leaves the list before its hook runs, so a hook that throws
    // never leaves a freed item behind in the list.
    void RemoveAt(size_t position)
    {
        const Entry entry = m_entries[position];
        if (entry.key >= 0)
            m_keys.erase(static_cast<uint32_t>(entry.key));
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
        OnItemRemoved(entry.item);
    }

    std::deque<Entry> m_entries;
    std::map<uint32_t, T*> m_keys;
    std::unique_ptr<CStringCache> m_pCache;
};

// Deletes every item when it leaves the list.
template <class T> class CTypedCollectionDelete : public CTypedCollection<T>
{
public:
    using CTypedCollection<T>::CTypedCollection;
    ~CTypedCollectionDelete() override { this->RemoveAll(); }

protected:
    void OnItemRemoved(T* item) override { delete item; }
};

// Adopts the reference its caller passes in and drops it when the item
// leaves the list.
template <class T> class CTypedCollectionRelease : public CTypedCollection<T>
{
public:
    using CTypedCollection<T>::CTypedCollection;
    ~CTypedCollectionRelease() override { this->RemoveAll(); }

protected:
    void OnItemRemoved(T* item) override { CReferencedObject::DropReference(item); }
};

// Holds one reference per entry and hands one more to every reader.
template <class T> class CTypedCollectionReferenced : public CTypedCollection<T>
{
public:
    using CTypedCollection<T>::CTypedCollection;
    ~CTypedCollectionReferenced() override { this->RemoveAll(); }

protected:
    void OnItemAdded(T* item) override { CReferencedObject::TakeReference(item); }
    void OnItemGet(T* item) override { CReferencedObject::TakeReference(item); }
    void OnItemRemoved(T* item) override { CReferencedObject::DropReference(item); }
};
