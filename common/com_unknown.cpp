/*
 * Implements the reference counting and IUnknown lookup shared by the COM-style objects: the count
 * changes under the object's mutex, and the object deletes itself through the virtual Delete only
 * after that lock is released.
 */
#include "common/com_unknown.h"

HRESULT CComUnknown::NonDelegatingQueryInterface(const GUID& iid, void** out)
{
    return InternalQueryInterface(iid, out);
}

uint32_t CComUnknown::NonDelegatingAddRef()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(++m_nRefCount);
}

uint32_t CComUnknown::NonDelegatingRelease()
{
    int32_t count;
    {
        std::lock_guard lock(m_lock);
        if (m_nRefCount == 0)
            return 0;
        count = --m_nRefCount;
    }
    if (count == 0)
        Delete();
    return static_cast<uint32_t>(count);
}

HRESULT CComUnknown::InternalQueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return kE_POINTER;
    if (iid == IID_IUnknown)
        return ReturnInterface(this, out);
    *out = nullptr;
    return kE_NOINTERFACE;
}
