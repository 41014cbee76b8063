/*
 * Reference-counted input records and a locked queue of them. The queue holds one reference per
 * queued record and hands callers new references that they must drop. Each record guards its
 * fields and payload with its own mutex.
 */
#include "core/runtime/raw_input_data.h"

CRawInputData::~CRawInputData()
{
    CReferencedObject::DropReference(m_pReferencedObject);
}

CReferencedObject* CRawInputData::GetReferencedObject() const
{
    std::lock_guard guard(m_csData);
    CReferencedObject::TakeReference(m_pReferencedObject);
    return m_pReferencedObject;
}

void CRawInputData::SetReferencedObject(CReferencedObject* object)
{
    // Taking the new reference before dropping the old one keeps the payload alive when the same
    // object is set again; the old reference is dropped outside the lock.
    CReferencedObject::TakeReference(object);
    CReferencedObject* old;
    {
        std::lock_guard guard(m_csData);
        old = m_pReferencedObject;
        m_pReferencedObject = object;
    }
    CReferencedObject::DropReference(old);
}

CRawInputDataQueue::CRawInputDataQueue()
{
    SetSize(64);
}

CRawInputDataQueue::~CRawInputDataQueue()
{
    std::lock_guard guard(m_csQueue);
    DropAllLocked();
}

void CRawInputDataQueue::AddItem(CRawInputData* item)
{
    if (item == nullptr)
        return;
    std::lock_guard guard(m_csQueue);
    CReferencedObject::TakeReference(item);
    m_items.push_back(item);
    // With Size 64, the 65th add drops the oldest record, which brings the count back to 64.
    if (m_items.size() > static_cast<size_t>(m_nSize))
    {
        CRawInputData* oldest = m_items.front();
        m_items.pop_front();
        CReferencedObject::DropReference(oldest);
    }
    PublishCount();
}

CRawInputData* CRawInputDataQueue::GetItem()
{
    std::lock_guard guard(m_csQueue);
    if (m_items.empty())
        return nullptr;
    // The record stays queued; the consumer reads it here and removes it with Delete.
    CRawInputData* item = m_items.front();
    CReferencedObject::TakeReference(item);
    return item;
}

void CRawInputDataQueue::Delete()
{
    std::lock_guard guard(m_csQueue);
    if (m_items.empty())
        return;
    CRawInputData* oldest = m_items.front();
    m_items.pop_front();
    PublishCount();
    CReferencedObject::DropReference(oldest);
}

void CRawInputDataQueue::DeleteAll()
{
    std::lock_guard guard(m_csQueue);
    DropAllLocked();
}

CRawInputData* CRawInputDataQueue::GetItemAt(uint32_t index)
{
    std::lock_guard guard(m_csQueue);
    if (index >= static_cast<uint32_t>(m_nSize) || index >= m_items.size())
        return nullptr;
    CRawInputData* item = m_items[index];
    CReferencedObject::TakeReference(item);
    return item;
}

int32_t CRawInputDataQueue::GetCount()
{
    std::lock_guard guard(m_csQueue);
    return static_cast<int32_t>(m_items.size());
}

uint32_t CRawInputDataQueue::GetSize()
{
    std::lock_guard guard(m_csQueue);
    return static_cast<uint32_t>(m_nSize);
}

void CRawInputDataQueue::SetSize(uint32_t size)
{
    std::lock_guard guard(m_csQueue);
    // Changing the size always empties the queue first. Both 0 and anything above kMaxSize become
    // 1,048,576; 100 stays 100.
    DropAllLocked();
    m_nSize = static_cast<int32_t>(size == 0 || size > kMaxSize ? kMaxSize : size);
}

void CRawInputDataQueue::DropAllLocked()
{
    while (!m_items.empty())
    {
        CRawInputData* item = m_items.front();
        m_items.pop_front();
        CReferencedObject::DropReference(item);
    }
    // Keeps IsEmpty, which reads the count without the lock, in step with the deque.
    PublishCount();
}
