// A typed pointer to a script object that holds one reference while it is
// not null. Assigning an object of another class leaves it null, which is
// how scripts convert an object to a class.
#pragma once

#include <cstddef>

class CRteObject;

template <class T> class CRtePtr
{
public:
    CRtePtr() = default;
    CRtePtr(const CRtePtr& other) { *this = other; }
    CRtePtr(CRtePtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~CRtePtr() { Release(); }

    // Keeps object, with a reference of its own, when it is a T; otherwise
    // the holder ends null. The held object is released either way (after
    // the new one is taken, so re-assigning the held object keeps it).
    T* operator=(CRteObject* object)
    {
        T* typed = object ? dynamic_cast<T*>(object) : nullptr;
        if (typed)
            typed->AddRef();
        T* old = m_p;
        m_p = typed;
        if (old)
            old->Release();
        return m_p;
    }
    T* operator=(std::nullptr_t)
    {
        Release();
        return nullptr;
    }
    CRtePtr& operator=(const CRtePtr& other)
    {
        T* p = other.m_p;
        if (p)
            p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old)
            old->Release();
        return *this;
    }
    CRtePtr& operator=(CRtePtr&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }

    // Releases the held object and keeps object without taking a reference:
    // the caller hands its own over.
    void Attach(T* object)
    {
        T* old = m_p;
        m_p = object;
        if (old)
            old->Release();
    }
    // Hands the held reference to the caller and leaves the holder null.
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
        if (old)
            old->Release();
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};
