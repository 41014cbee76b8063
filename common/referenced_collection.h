// A reference-counted, keyed list of reference-counted objects, guarded by
// a lock of its own so that one thread can read it while another adds.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "common/referenced_object.h"
#include "common/typed_collection.h"

template <class T> class CReferencedCollection : public CReferencedObject
{
public:
    uint32_t GetCount() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_items.GetCount();
    }

    // The item with a new reference for the caller; null for an index
    // outside 1 to the count, or when the item is not a T.
    T* GetItem(uint32_t index)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return Typed(m_items.GetItem(index));
    }
    T* GetItem(std::string_view key)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return Typed(m_items.GetItem(key));
    }

    // Appends item under key (empty: none); the collection takes its own
    // reference. A null item or a key in use leaves the collection as it is.
    // Items of other classes may be added; reads skip them.
    void Add(CReferencedObject* item, std::string_view key = {})
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_items.Add(item, key);
    }
    void Remove(uint32_t index)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_items.Remove(index);
    }
    void RemoveAll()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_items.RemoveAll();
    }

private:
    // Items of another class lose the reference the read gave them before
    // the collection lock is left.
    static T* Typed(CReferencedObject* item)
    {
        if (item == nullptr)
            return nullptr;
        T* typed = dynamic_cast<T*>(item);
        if (typed == nullptr)
            CReferencedObject::DropReference(item);
        return typed;
    }

    mutable std::recursive_mutex m_lock;
    CTypedCollectionReferenced<CReferencedObject> m_items;
};
