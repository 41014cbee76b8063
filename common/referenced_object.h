// Reference-counted objects that are shared between threads or owners
// without being script objects, and CRef<T>, the holder of one reference.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "platform/export.h"

// The count starts at 1 for the creator and changes only under the object's
// own lock. Objects are taken and dropped through the two static functions
// so that classes of every module follow the same protocol; the object is
// destroyed after its lock has been left, never while it is held.
class TESSALY_EXPORT CReferencedObject
{
public:
    CReferencedObject() = default;
    CReferencedObject(const CReferencedObject&) = delete;
    CReferencedObject& operator=(const CReferencedObject&) = delete;
    virtual ~CReferencedObject() = default;

    // Adds one reference; a null object is ignored.
    static void TakeReference(CReferencedObject* object);
    // Drops one reference and destroys the object when it was the last. A
    // count that is already 0 is left alone. Returns the remaining count.
    static int32_t DropReference(CReferencedObject* object);

    int32_t GetReferenceCount() const;

private:
    mutable std::mutex m_lock;
    int32_t m_nRefCount = 1;
};

// Keeps one reference on a CReferencedObject (or a class derived from it).
template <class T> class CRef
{
    static_assert(std::is_base_of_v<CReferencedObject, T>);

public:
    CRef() = default;
    explicit CRef(T* object) { *this = object; }
    CRef(const CRef& other) { *this = other.m_p; }
    CRef(CRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~CRef() { Release(); }

    // Takes a reference on object (when not null), then drops the one on the
    // object held before, so that re-assigning the held object keeps it.
    T* operator=(T* object)
    {
        CReferencedObject::TakeReference(object);
        T* old = m_p;
        m_p = object;
        CReferencedObject::DropReference(old);
        return m_p;
    }
    CRef& operator=(const CRef& other)
    {
        *this = other.m_p;
        return *this;
    }
    CRef& operator=(CRef&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    T* operator=(std::nullptr_t)
    {
        Release();
        return nullptr;
    }
    // An object of a base class is kept only when it is a T (run-time type
    // test); otherwise the holder ends empty.
    template <class U>
    requires(std::is_base_of_v<U, T> && !std::is_same_v<U, T>) T* operator=(U* object)
    {
        return *this = dynamic_cast<T*>(object);
    }

    // Adopts the caller's reference without taking one.
    void Attach(T* object)
    {
        T* old = m_p;
        m_p = object;
        CReferencedObject::DropReference(old);
    }
    // Hands the held reference to the caller and empties the holder.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release()
    {
        T* old = m_p;
        m_p = nullptr;
        CReferencedObject::DropReference(old);
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
