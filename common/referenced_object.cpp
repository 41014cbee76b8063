// Reference counting of non-script objects.
#include "common/referenced_object.h"

void CReferencedObject::TakeReference(CReferencedObject* object)
{
    if (object == nullptr)
        return;
    std::lock_guard<std::mutex> guard(object->m_lock);
    ++object->m_nRefCount;
}

int32_t CReferencedObject::DropReference(CReferencedObject* object)
{
    if (object == nullptr)
        return 0;
    bool destroy = false;
    int32_t remaining;
    {
        std::lock_guard<std::mutex> guard(object->m_lock);
        if (object->m_nRefCount > 0)
        {
            --object->m_nRefCount;
            destroy = object->m_nRefCount == 0;
        }
        remaining = object->m_nRefCount;
    }
    // The destructor removes the lock, so it runs after the lock is left.
    if (destroy)
        delete object;
    return remaining;
}

int32_t CReferencedObject::GetReferenceCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nRefCount;
}
