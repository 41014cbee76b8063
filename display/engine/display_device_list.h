// The module's list of the display devices in use: a device joins when the
// script opened it or it was resumed and leaves when it is closed or
// suspended; the first is the default display.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"

class CDisplayDevice;

class CDisplayDeviceList : public CRteObject
{
public:
    CDisplayDeviceList();

    std::string GetTypeName() const override { return "DisplayDeviceList"; }
    void AddDevice(CDisplayDevice* device);
    // Raises 11083 for an empty name and 11084 when no device has it.
    CDisplayDevice* FindDevice(std::string_view name);
    CDisplayDevice* GetFirstDevice();
    // 1-based; null outside 1 to the count.
    CDisplayDevice* GetDevice(int32_t index);
    int32_t GetCount();
    int32_t CountOpenDevices();
    int32_t CountOpenDevicesWithSurfaces();
    bool HasDisplayIndex(int32_t index);
    bool HasCollection() const { return m_pDevices != nullptr; }
    void RemoveEvery(CDisplayDevice* device);

protected:
    ~CDisplayDeviceList() override;
    void Shutdown() override;

private:
    CRtePtr<CRteCollection> m_pDevices;
};

// The module-wide list, made on first use (no reference added: the list
// holds the one the module keeps).
CDisplayDeviceList* GetDisplayDeviceList();
// The list when one exists; null otherwise.
CDisplayDeviceList* PeekDisplayDeviceList();
// Takes the device out of the list; an emptied list is released.
void RemoveDisplayDevice(CDisplayDevice* device);
// Drops the module's list.
void ReleaseDisplayDeviceList();
