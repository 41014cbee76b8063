/*
 * Keeps the raw records an input device processed, in a ring queue sized to MaxCount, and keeps a
 * separate count capped at that size. Reading an item builds a fresh response object from the
 * stored record through the subclass's allocator; Clone does this for every position. Changing
 * MaxCount resizes the queue and empties the history. Shutdown sets the limit to 0, so any later
 * append keeps nothing.
 */
#include "core/runtime/input_history_manager.h"

#include <algorithm>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/input_device.h"
#include "core/runtime/response_data.h"

CInputHistoryManager::CInputHistoryManager() : CRteCollection(false, false, true)
{
    // Sizes the queue to the default limit of 64.
    m_records.SetSize(m_nMaxCount);
}

CInputHistoryManager::~CInputHistoryManager() = default;

void CInputHistoryManager::AppendRawInputData(CRawInputData* record)
{
    // The queue reads a size of 0 as its largest size; a history limited to
    // nothing must keep nothing.
    if (m_nMaxCount == 0 || record == nullptr)
        return;
    m_records.AddItem(record);
    // The count saturates at the limit: with MaxCount 64, after 70 appends the count is 64.
    m_nCount = std::min(m_nCount + 1, m_nMaxCount);
}

CRteObject* CInputHistoryManager::GetItem(uint32_t index)
{
    // Positions are 1-based, and the queue is 0-based, hence index - 1 below. Position 0 or
    // anything beyond the count gives null.
    if (index == 0 || index > m_nCount)
        return nullptr;
    CRef<CRawInputData> record;
    record.Attach(m_records.GetItemAt(index - 1));
    if (!record)
        return nullptr;
    // A new response is made on every call, so two reads of one position give two distinct
    // objects.
    CResponseData* response = AllocateNewResponseData();
    if (response)
        response->Initialize(m_pDevice.Get(), record.Get());
    return response;
}

CResponseDataCollection* CInputHistoryManager::Clone()
{
    auto* collection = new CResponseDataCollection();
    for (uint32_t i = 1; i <= m_nCount; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(GetItem(i));
        if (item)
            collection->InternalAdd(item, "");
    }
    return collection;
}

void CInputHistoryManager::SetMaxCount(uint32_t maxCount)
{
    EnsureBaseKitStrings();
    // 10014 above 1,048,576; at or below that, the resize also sets the count to 0, so earlier
    // records no longer read back.
    if (maxCount > kMaxCountLimit)
        ThrowRteException(10014);
    m_nMaxCount = maxCount;
    m_records.SetSize(maxCount);
    m_nCount = 0;
}

void CInputHistoryManager::RemoveAll()
{
    m_records.DeleteAll();
    m_nCount = 0;
}

void CInputHistoryManager::SetInputDevice(CRteObject* device)
{
    m_pDevice = device;
}

void CInputHistoryManager::Shutdown()
{
    m_pDevice = nullptr;
    m_records.SetSize(0);
    m_nCount = 0;
    m_nMaxCount = 0;
    CRteCollection::Shutdown();
}
