// The reference-counted base of the COM-style objects that the display, sound
// and presentation libraries hand each other, and the locked collection that
// holds such objects. Every library compiles the same code from here, so one
// object behaves the same whichever side made it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/guid.h"

using HRESULT = int32_t;
constexpr HRESULT kS_OK = 0;
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_POINTER = static_cast<HRESULT>(0x80004003u);

class CComUnknown
{
public:
    CComUnknown() = default;
    CComUnknown(const CComUnknown&) = delete;
    CComUnknown& operator=(const CComUnknown&) = delete;

    virtual HRESULT NonDelegatingQueryInterface(const GUID& iid, void** out);
    // A new object starts with one reference.
    virtual uint32_t NonDelegatingAddRef();
    // At the step from 1 to 0 the object deletes itself (outside the lock);
    // a count already at 0 stays 0 and deletes nothing twice.
    virtual uint32_t NonDelegatingRelease();

protected:
    virtual ~CComUnknown() = default;
    virtual void Delete() { delete this; }
    // E_POINTER for a null out; this object for IID_IUnknown; else
    // E_NOINTERFACE with null stored. Derived classes answer their own ids
    // (IUnknown with their first interface part, where they have one) and
    // hand the rest to this one.
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

private:
    std::mutex m_lock;
    int32_t m_nRefCount = 1;
};

// Stores the object, or one of its interface parts, in out with a reference
// added; E_POINTER for a null out.
template <class I> HRESULT ReturnInterface(I* object, void** out)
{
    if (!out)
        return kE_POINTER;
    *out = object;
    if constexpr (std::is_base_of_v<CComUnknown, I>)
        static_cast<CComUnknown*>(object)->NonDelegatingAddRef();
    else
        object->AddRef();
    return kS_OK;
}

// The three IUnknown operations of an interface part, forwarded to the
// object's one count, for every interface a class implements.
#define TESSALY_COM_IUNKNOWN_FORWARD                                                                         \
    ::HRESULT QueryInterface(const ::GUID& iid, void** object) override                                        \
    {                                                                                                        \
        return NonDelegatingQueryInterface(iid, object);                                                     \
    }                                                                                                        \
    uint32_t AddRef() override                                                                               \
    {                                                                                                        \
        return NonDelegatingAddRef();                                                                        \
    }                                                                                                        \
    uint32_t Release() override                                                                              \
    {                                                                                                        \
        return NonDelegatingRelease();                                                                       \
    }

// An ordered list of COM-style objects under a lock of its own: an object
// added gains a reference, one removed loses it. Indices count from 1.
// Safe to share between a thread that appends and one that takes from the
// front (a decoder and its consumer).
template <class T> class CComUnknownCollection
{
public:
    CComUnknownCollection() = default;
    CComUnknownCollection(const CComUnknownCollection&) = delete;
    CComUnknownCollection& operator=(const CComUnknownCollection&) = delete;
    ~CComUnknownCollection() { RemoveAll(); }

    // Appends the item with a reference of the collection's own; null is
    // not added.
    void Add(T* item)
    {
        if (!item)
            return;
        Unknown(item)->NonDelegatingAddRef();
        std::lock_guard lock(m_lock);
        m_items.push_back(item);
    }
    uint32_t GetCount() const
    {
        std::lock_guard lock(m_lock);
        return static_cast<uint32_t>(m_items.size());
    }
    // The item with a reference added for the caller; null outside 1 to the
    // count.
    T* GetItem(uint32_t index) const
    {
        std::lock_guard lock(m_lock);
        if (index < 1 || index > m_items.size())
            return nullptr;
        T* item = m_items[index - 1];
        Unknown(item)->NonDelegatingAddRef();
        return item;
    }
    // Removes the item at the index and releases it (outside the lock, so
    // an item's destructor may use the collection); false outside the range.
    bool Remove(uint32_t index)
    {
        T* item = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (index < 1 || index > m_items.size())
                return false;
            item = m_items[index - 1];
            m_items.erase(m_items.begin() + (index - 1));
        }
        Unknown(item)->NonDelegatingRelease();
        return true;
    }
    // Removes the first occurrence of the item; false when it is not held.
    bool Remove(T* item)
    {
        {
            std::lock_guard lock(m_lock);
            auto it = std::find(m_items.begin(), m_items.end(), item);
            if (it == m_items.end())
                return false;
            m_items.erase(it);
        }
        Unknown(item)->NonDelegatingRelease();
        return true;
    }
    // Takes the first item out with the collection's reference handed to
    // the caller; null when empty.
    T* TakeFirst()
    {
        std::lock_guard lock(m_lock);
        if (m_items.empty())
            return nullptr;
        T* item = m_items.front();
        m_items.erase(m_items.begin());
        return item;
    }
    // Copies of the items, each with a reference added for the caller, so
    // that they can be used without holding the lock.
    std::vector<T*> Snapshot() const
    {
        std::lock_guard lock(m_lock);
        for (T* item : m_items)
            Unknown(item)->NonDelegatingAddRef();
        return m_items;
    }
    void RemoveAll()
    {
        std::vector<T*> items;
        {
            std::lock_guard lock(m_lock);
            items.swap(m_items);
        }
        for (T* item : items)
            Unknown(item)->NonDelegatingRelease();
    }

private:
    static CComUnknown* Unknown(T* item) { return static_cast<CComUnknown*>(item); }

    mutable std::mutex m_lock;
    std::vector<T*> m_items;
};
