// A typed pointer to a script object that holds no reference: for a part's
// pointer back to the object that owns it (an event to its owner, an order
// to its list), which as a counted reference would keep both alive forever.
// It reads null from the moment the object's last reference went.
#pragma once

#include <cstddef>
#include <memory>

#include "core/object/rte_object.h"

template <class T> class CRteWeakPtr
{
public:
    CRteWeakPtr() = default;

    // Points at object when it is a T, otherwise null; takes no reference.
    T* operator=(CRteObject* object)
    {
        T* typed = object ? dynamic_cast<T*>(object) : nullptr;
        m_pAnchor = typed ? typed->GetAnchor() : nullptr;
        m_p = typed;
        return Get();
    }
    T* operator=(std::nullptr_t)
    {
        m_pAnchor.reset();
        m_p = nullptr;
        return nullptr;
    }

    // The object while it lives, without a reference: valid as long as the
    // caller holds one, or runs on behalf of the object (its owner).
    T* Get() const { return m_pAnchor && m_pAnchor->object.load() ? m_p : nullptr; }
    // The object with a reference for the caller, or null once it went.
    T* Acquire() const
    {
        T* object = Get();
        return object && object->TryAddRef() ? object : nullptr;
    }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }

private:
    std::shared_ptr<CRteObjectAnchor> m_pAnchor;
    T* m_p = nullptr;
};
