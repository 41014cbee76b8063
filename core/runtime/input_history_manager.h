// The history of raw input an open input device processed: the last
// records up to MaxCount, read back as responses made on demand, and a
// snapshot collection of them.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/raw_input_data.h"

class CInputDevice;
class CResponseData;
class CResponseDataCollection;

class TESSALY_EXPORT CInputHistoryManager : public CRteCollection
{
    friend class CInputDevice;

public:
    static constexpr uint32_t kMaxCountLimit = 1'048'576;

    CInputHistoryManager();

    // Keeps the record while the limit allows; a limit of 0 keeps nothing.
    void AppendRawInputData(CRawInputData* record);
    uint32_t GetCount() override { return m_nCount; }
    // A new response for the record at the 1-based position (oldest first),
    // owned by the caller; null outside 1 to the count.
    CRteObject* GetItem(uint32_t index) override;
    using CRteCollection::GetItem;
    // A new collection of every kept response, oldest first.
    CResponseDataCollection* Clone();
    uint32_t GetMaxCount() const { return m_nMaxCount; }
    // Empties the history; 10014 above the limit.
    void SetMaxCount(uint32_t maxCount);
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    void RemoveAll() override;

protected:
    ~CInputHistoryManager() override;
    void Shutdown() override;
    virtual CResponseData* AllocateNewResponseData() = 0;
    void SetInputDevice(CRteObject* device);

private:
    CRawInputDataQueue m_records;
    CRtePtr<CInputDevice> m_pDevice;
    uint32_t m_nCount = 0;
    uint32_t m_nMaxCount = 64;
    bool m_bEnabled = true;
};
