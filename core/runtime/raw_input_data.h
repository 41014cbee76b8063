// One raw input event as a device produces it, and the bounded, locked
// first-in-first-out queue that hands such records from a device thread (or
// the device's own poll) to the script thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "common/referenced_object.h"
#include "platform/export.h"

// Every field is read and written under the record's own lock, one field at
// a time. Producers fill a record before they queue it and leave it alone
// afterwards; records are shared by reference, never copied.
class TESSALY_EXPORT CRawInputData : public CReferencedObject
{
public:
    CRawInputData() = default;
    ~CRawInputData() override;

    uint32_t GetTime() const { return Read(m_nTime); }
    uint32_t GetData() const { return Read(m_nData); }
    uint32_t GetState() const { return Read(m_nState); }
    uint32_t GetExtra1() const { return Read(m_nExtra1); }
    uint32_t GetExtra2() const { return Read(m_nExtra2); }
    uint32_t GetExtra3() const { return Read(m_nExtra3); }
    uint32_t GetExtra4() const { return Read(m_nExtra4); }
    uint32_t GetDeviceSequence() const { return Read(m_nDeviceSequence); }
    uint32_t GetHardwareSequence() const { return Read(m_nHardwareSequence); }
    void SetTime(uint32_t value) { Write(m_nTime, value); }
    void SetData(uint32_t value) { Write(m_nData, value); }
    void SetState(uint32_t value) { Write(m_nState, value); }
    void SetExtra1(uint32_t value) { Write(m_nExtra1, value); }
    void SetExtra2(uint32_t value) { Write(m_nExtra2, value); }
    void SetExtra3(uint32_t value) { Write(m_nExtra3, value); }
    void SetExtra4(uint32_t value) { Write(m_nExtra4, value); }
    void SetDeviceSequence(uint32_t value) { Write(m_nDeviceSequence, value); }
    void SetHardwareSequence(uint32_t value) { Write(m_nHardwareSequence, value); }

    // The payload with a new reference for the caller, or null.
    CReferencedObject* GetReferencedObject() const;
    // Takes a reference to the new payload, then drops the old one.
    void SetReferencedObject(CReferencedObject* object);

private:
    uint32_t Read(const uint32_t& field) const
    {
        std::lock_guard guard(m_csData);
        return field;
    }
    void Write(uint32_t& field, uint32_t value)
    {
        std::lock_guard guard(m_csData);
        field = value;
    }

    uint32_t m_nTime = 0;
    uint32_t m_nData = 0;
    uint32_t m_nState = 0;
    uint32_t m_nExtra1 = 0;
    uint32_t m_nExtra2 = 0;
    uint32_t m_nExtra3 = 0;
    uint32_t m_nExtra4 = 0;
    uint32_t m_nDeviceSequence = 0;
    uint32_t m_nHardwareSequence = 0;
    CReferencedObject* m_pReferencedObject = nullptr;
    mutable std::mutex m_csData;
};

// Any number of producers, one consumer. Every operation holds the queue's
// lock for its whole duration; a record's count lock is only ever taken
// inside the queue lock, never the other way round.
class TESSALY_EXPORT CRawInputDataQueue
{
public:
    static constexpr uint32_t kMaxSize = 1'048'576;

    CRawInputDataQueue();
    virtual ~CRawInputDataQueue();
    CRawInputDataQueue(const CRawInputDataQueue&) = delete;
    CRawInputDataQueue& operator=(const CRawInputDataQueue&) = delete;

    // Appends the record with a reference of the queue's own; when the count
    // then exceeds Size the oldest record leaves. Null adds nothing.
    void AddItem(CRawInputData* item);
    // The oldest record with a new reference (it stays queued), or null.
    CRawInputData* GetItem();
    // Drops the oldest record; nothing when empty.
    void Delete();
    void DeleteAll();
    // The record at a 0-based index (0 the oldest) with a new reference; null
    // when the index is not below Size or not below the count.
    CRawInputData* GetItemAt(uint32_t index);
    int32_t GetCount();
    uint32_t GetSize();
    // Empties the queue; Size becomes size, or the maximum for 0 and for
    // anything larger.
    void SetSize(uint32_t size);
    // Read without the lock: an answer that may be stale by the time the
    // caller acts, which is harmless for the single consumer.
    bool IsEmpty() const { return m_nCount.load(std::memory_order_acquire) == 0; }

protected:
    void LockQueue() { m_csQueue.lock(); }
    void UnlockQueue() { m_csQueue.unlock(); }

private:
    void DropAllLocked();
    void PublishCount() { m_nCount.store(m_items.size(), std::memory_order_release); }

    std::deque<CRawInputData*> m_items;
    std::mutex m_csQueue;
    int32_t m_nSize = 64;
    std::atomic<size_t> m_nCount{0};
};
