// BusIoKit's raw I/O port device: polls one port through BaseKit's port
// client driver, inverts and masks the value, debounces every bit and turns
// each accepted change into a press or a release named "1" to "9", "A" to
// "W" (bits 0 to 31).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/common/line_input_device.h"

class CPortClientDriverBase;

// The script's PortDeviceInfo, as read from its record.
struct PortDeviceInfo
{
    int32_t Address = 0;
    int32_t Size = 8;
    int32_t Invert = 0;
    int32_t Mask = -1;
    int32_t Debounce = 0;
    int32_t CollectionMode = 1;
    std::string EmulateDeviceName;
};

class CPortInputDevice : public devices::CLineInputDevice
{
public:
    CPortInputDevice();

    std::string GetTypeName() const override { return "PortDevice"; }
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    void UpdateRawInputData(bool skip) override;

    // Size other than 8, 16 or 32 raises 16001 before anything else;
    // then the settings, the emulated device (10052) and the open (10051).
    void OpenWithDeviceInfo(const PortDeviceInfo& info);

    uint32_t GetAddress() const { return m_nAddress; }
    uint32_t GetSize() const { return m_nSize; }

    // "1" to "9", "A" to "W" or the release form of one of them.
    static bool IsResponseName(std::string_view text);

protected:
    ~CPortInputDevice() override = default;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    uint32_t ReadPort();

    uint32_t m_nAddress = 0;
    uint32_t m_nSize = 8;
    CPortClientDriverBase* m_pDriver = nullptr;
};
