/*
 * Lets a filter device take input from other devices. Each source hands its filters a
 * CRawInputFilterData per input event. That record holds a counted reference to the raw record and
 * to the source device, so it can be copied safely while the event is dispatched. The filter keeps
 * its sources in an uncounted collection, which it fills only after the source itself has accepted
 * the attachment. Shutdown detaches every source before the base device shuts down.
 */
#include "core/runtime/input_filter_device.h"

// The default member initializers leave both pointers null first, so the assignment drops no stale
// reference.
CRawInputFilterData::CRawInputFilterData(const CRawInputFilterData& other)
{
    *this = other;
}

CRawInputFilterData& CRawInputFilterData::operator=(const CRawInputFilterData& other)
{
    // Without this check, assigning a record to itself would still balance its counts, but it
    // would do needless work.
    if (this == &other)
        return *this;
    Kind = other.Kind;
    Action = other.Action;
    Time = other.Time;
    Code = other.Code;
    Buttons = other.Buttons;
    Modifiers = other.Modifiers;
    X = other.X;
    Y = other.Y;
    KeyName = other.KeyName;
    SetRawInputData(other.RawInputData);
    SetSourceDevice(other.SourceDevice);
    return *this;
}

CRawInputFilterData::~CRawInputFilterData()
{
    SetRawInputData(nullptr);
    SetSourceDevice(nullptr);
}

// The new reference is taken before the old one is dropped, so setting the record a field already
// holds never lets it reach zero in between.
void CRawInputFilterData::SetRawInputData(CRawInputData* record)
{
    CReferencedObject::TakeReference(record);
    CReferencedObject::DropReference(RawInputData);
    RawInputData = record;
}

void CRawInputFilterData::SetSourceDevice(CRteObject* device)
{
    if (device)
        device->AddRef();
    if (SourceDevice)
        SourceDevice->Release();
    SourceDevice = device;
}

CInputFilterDevice::CInputFilterDevice()
{
    m_pAttachedDevices.Attach(new CRteCollection(false, false, false));
}

bool CInputFilterDevice::AttachDevice(CInputDevice* source)
{
    // Fails on a null source, after shutdown (no collection left), or when the source refuses
    // because this filter is already attached. In those cases nothing is added here.
    if (source == nullptr || !m_pAttachedDevices || !source->AttachFilter(this))
        return false;
    m_pAttachedDevices->InternalAdd(source, "");
    return true;
}

void CInputFilterDevice::DetachDevice(CInputDevice* source)
{
    if (source == nullptr)
        return;
    source->DetachFilter(this);
    // Removes every copy, so the source is gone from the list even if it had been added twice.
    if (m_pAttachedDevices)
        m_pAttachedDevices->InternalRemoveEvery(source);
}

void CInputFilterDevice::DetachAllDevices()
{
    if (!m_pAttachedDevices)
        return;
    // Walks from the last item down to the first, and skips anything that is not an input device;
    // with a count of 0 the loop does not run.
    for (uint32_t i = m_pAttachedDevices->GetCount(); i >= 1; --i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pAttachedDevices->InternalGetItem(i));
        if (auto* source = dynamic_cast<CInputDevice*>(item.Get()))
            source->DetachFilter(this);
    }
    m_pAttachedDevices->InternalRemoveAll();
}

CRteCollection* CInputFilterDevice::GetAttachedDevices() const
{
    CRteCollection* devices = m_pAttachedDevices.Get();
    if (devices)
        devices->AddRef();
    return devices;
}

void CInputFilterDevice::Shutdown()
{
    // Sources are told to forget this filter before the collection is dropped, so none keeps
    // dispatching to a device that is shutting down.
    DetachAllDevices();
    m_pAttachedDevices = nullptr;
    CInputDevice::Shutdown();
}
