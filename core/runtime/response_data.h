// One response of an input device as scripts and masks see it: the device's
// text for a raw record, the record itself, the device, and what the mask
// that accepted it added (response times, sequence, user tag); and the
// script collection of responses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/raw_input_data.h"

class CInputDevice;

class TESSALY_EXPORT CResponseData : public CRteObject
{
public:
    CResponseData();

    // Resets, then takes the device's text for the record; true (keeping
    // both) when the text is not empty, false with the object left empty.
    bool Initialize(CInputDevice* device, CRawInputData* record);
    // A copy of the same class sharing the device and the record; null when
    // the subclass makes none. Owned by the caller.
    virtual CResponseData* Clone();

    // Values of the record; 0 (null) without one.
    uint32_t GetTime() const;
    uint32_t GetData() const;
    uint32_t GetState() const;
    uint32_t GetExtra1() const;
    uint32_t GetExtra2() const;
    uint32_t GetExtra3() const;
    uint32_t GetExtra4() const;
    uint32_t GetDeviceSequence() const;
    uint32_t GetHardwareSequence() const;
    CReferencedObject* GetReferencedObject() const;
    // The record itself with a new reference, or null.
    CRawInputData* GetRawInputData() const;

    std::string GetResponse() const { return m_strResponse; }
    std::string GetUserTag() const { return m_strUserTag; }
    int32_t GetResponseTime() const { return m_nResponseTime; }
    int32_t GetResponseTimeUnadjusted() const { return m_nResponseTimeUnadjusted; }
    int32_t GetSequence() const { return m_nSequence; }
    // With a new reference, or null.
    CInputDevice* GetInputDevice() const;

    static std::string GetResponseDefaultValue() { return {}; }
    static std::string GetUserTagDefaultValue() { return {}; }
    static int32_t GetResponseTimeDefaultValue() { return 0; }
    static int32_t GetSequenceDefaultValue() { return 0; }

    // The accepting mask's values.
    void SetResponseTime(int32_t value) { m_nResponseTime = value; }
    void SetResponseTimeUnadjusted(int32_t value) { m_nResponseTimeUnadjusted = value; }
    void SetSequence(int32_t value) { m_nSequence = value; }
    void SetUserTag(std::string_view value) { m_strUserTag = value; }

protected:
    ~CResponseData() override;
    void Shutdown() override;
    virtual void Reset();
    // A new, empty response of the subclass.
    virtual CResponseData* AllocateNewResponseData() = 0;

private:
    std::string m_strResponse;
    CRef<CRawInputData> m_pRecord;
    CRtePtr<CRteObject> m_pInputDevice;
    std::string m_strUserTag;
    int32_t m_nResponseTime = 0;
    int32_t m_nResponseTimeUnadjusted = 0;
    int32_t m_nSequence = 0;
};

// Filled through the internal operations; holds responses only.
class TESSALY_EXPORT CResponseDataCollection : public CRteCollection
{
public:
    CResponseDataCollection() : CRteCollection(false, false, false) {}

protected:
    ~CResponseDataCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};
