/*
 * Reference counting and the default interface answer for framepath objects: the count changes
 * under a lock, and the release that reaches zero deletes the object after the lock is let go.
 */
#include "media/framepath/com_unknown.h"

namespace FramePath
{

DxTarget::HRESULT CComUnknown::NonDelegatingQueryInterface(const GUID& iid, void** object)
{
    return InternalQueryInterface(iid, object);
}

uint32_t CComUnknown::NonDelegatingAddRef()
{
    std::lock_guard lock(m_countLock);
    return ++m_count;
}

uint32_t CComUnknown::NonDelegatingRelease()
{
    bool last = false;
    uint32_t count;
    {
        std::lock_guard lock(m_countLock);
        if (m_count == 0)
            return 0;
        count = --m_count;
        last = count == 0;
    }
    // The delete happens outside the lock, since the mutex belongs to this object.
    if (last)
        delete this;
    return count;
}

DxTarget::HRESULT CComUnknown::InternalQueryInterface(const GUID&, void** object)
{
    if (!object)
        return DxTarget::E_POINTER;
    *object = nullptr;
    return DxTarget::E_NOINTERFACE;
}

} // namespace FramePath
