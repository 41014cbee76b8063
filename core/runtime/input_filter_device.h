// Input devices that make their responses out of other devices' input: the
// record every source device hands to its attached filters for each input
// event, and the filter device base with its attached sources.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"

// Made on the producer's stack for one event.
struct TESSALY_EXPORT CRawInputFilterData
{
    enum : int32_t
    {
        KindPointer = 0,
        KindKeyboard = 1
    };
    enum : int32_t
    {
        ActionState = 0,
        ActionPress = 1,
        ActionRelease = 2
    };

    CRawInputFilterData() = default;
    CRawInputFilterData(const CRawInputFilterData& other);
    CRawInputFilterData& operator=(const CRawInputFilterData& other);
    ~CRawInputFilterData();

    void SetRawInputData(CRawInputData* record);
    void SetSourceDevice(CRteObject* device);
    CRawInputData* GetRawInputData() const { return RawInputData; }
    CRteObject* GetSourceDevice() const { return SourceDevice; }

    int32_t Kind = KindPointer;
    int32_t Action = ActionState;
    uint32_t Time = 0;
    int32_t Code = 0;
    int32_t Buttons = 0;
    int32_t Modifiers = 0;
    int32_t X = 0;
    int32_t Y = 0;
    const char* KeyName = nullptr;

private:
    CRawInputData* RawInputData = nullptr; // counted
    CRteObject* SourceDevice = nullptr;    // counted
};

class TESSALY_EXPORT CInputFilterDevice : public CInputDevice
{
public:
    CInputFilterDevice();

    // Asks the source to attach this filter; false when it already was.
    virtual bool AttachDevice(CInputDevice* source);
    virtual void DetachDevice(CInputDevice* source);
    // One event of a source; may run on a device thread, so subclasses
    // guard their own state and hand results over through their queue.
    virtual void ProcessFilterData(CInputDevice* source, const CRawInputFilterData& data,
                                   CRawInputData* record) = 0;
    virtual void DetachAllDevices();
    // With a new reference.
    CRteCollection* GetAttachedDevices() const;

protected:
    ~CInputFilterDevice() override = default;
    void Shutdown() override;

private:
    CRtePtr<CRteCollection> m_pAttachedDevices;
};
