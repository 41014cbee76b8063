/*
 * A response pairs a device's text for a raw input record with the record itself, the device and
 * the values the accepting mask sets. Initialize fills the first three and the setters fill the
 * rest. Reset returns everything to the static defaults.
 */
#include "core/runtime/response_data.h"

#include "core/runtime/input_device.h"

CResponseData::CResponseData() = default;
CResponseData::~CResponseData() = default;

bool CResponseData::Initialize(CInputDevice* device, CRawInputData* record)
{
    // Resetting first means a refused record leaves no values from an earlier response behind.
    Reset();
    if (device == nullptr || record == nullptr)
        return false;
    std::string text = device->ConvertRawInputDataToResponse(record);
    if (text.empty())
        return false;
    m_strResponse = std::move(text);
    m_pInputDevice = device;
    m_pRecord = record;
    return true;
}

CResponseData* CResponseData::Clone()
{
    // AllocateNewResponseData supplies an object of the subclass; the copy then shares the device
    // and the record rather than duplicating them.
    CResponseData* copy = AllocateNewResponseData();
    if (copy == nullptr)
        return nullptr;
    copy->m_strResponse = m_strResponse;
    copy->m_strUserTag = m_strUserTag;
    copy->m_nResponseTime = m_nResponseTime;
    copy->m_nResponseTimeUnadjusted = m_nResponseTimeUnadjusted;
    copy->m_nSequence = m_nSequence;
    copy->m_pInputDevice = m_pInputDevice.Get();
    copy->m_pRecord = m_pRecord;
    return copy;
}

void CResponseData::Reset()
{
    m_pInputDevice = nullptr;
    m_strResponse = GetResponseDefaultValue();
    m_strUserTag = GetUserTagDefaultValue();
    m_nResponseTime = GetResponseTimeDefaultValue();
    m_nResponseTimeUnadjusted = GetResponseTimeDefaultValue();
    m_nSequence = GetSequenceDefaultValue();
    m_pRecord = nullptr;
}

void CResponseData::Shutdown()
{
    // Lets go of the device and the record before the base shutdown.
    Reset();
    CRteObject::Shutdown();
}

uint32_t CResponseData::GetTime() const
{
    // Each record getter returns 0 when no record is held.
    return m_pRecord ? m_pRecord->GetTime() : 0;
}
uint32_t CResponseData::GetData() const
{
    return m_pRecord ? m_pRecord->GetData() : 0;
}
uint32_t CResponseData::GetState() const
{
    return m_pRecord ? m_pRecord->GetState() : 0;
}
uint32_t CResponseData::GetExtra1() const
{
    return m_pRecord ? m_pRecord->GetExtra1() : 0;
}
uint32_t CResponseData::GetExtra2() const
{
    return m_pRecord ? m_pRecord->GetExtra2() : 0;
}
uint32_t CResponseData::GetExtra3() const
{
    return m_pRecord ? m_pRecord->GetExtra3() : 0;
}
uint32_t CResponseData::GetExtra4() const
{
    return m_pRecord ? m_pRecord->GetExtra4() : 0;
}
uint32_t CResponseData::GetDeviceSequence() const
{
    return m_pRecord ? m_pRecord->GetDeviceSequence() : 0;
}
uint32_t CResponseData::GetHardwareSequence() const
{
    return m_pRecord ? m_pRecord->GetHardwareSequence() : 0;
}

CReferencedObject* CResponseData::GetReferencedObject() const
{
    return m_pRecord ? m_pRecord->GetReferencedObject() : nullptr;
}

CRawInputData* CResponseData::GetRawInputData() const
{
    CRawInputData* record = m_pRecord.Get();
    // The caller gets its own reference in addition to the one this object keeps.
    CReferencedObject::TakeReference(record);
    return record;
}

CInputDevice* CResponseData::GetInputDevice() const
{
    // The device is held as a plain runtime object, so the cast recovers the input device; the
    // caller receives a new reference.
    auto* device = dynamic_cast<CInputDevice*>(m_pInputDevice.Get());
    if (device)
        device->AddRef();
    return device;
}

bool CResponseDataCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CResponseData*>(item) != nullptr;
}
