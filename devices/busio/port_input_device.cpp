/*
 * Reads one raw I/O port through the port client driver and passes the value to CLineInputDevice,
 * which turns bits into named presses and releases using BitChar and KnownBit. OpenWithDeviceInfo
 * checks the size, stores the address and size, and hands the remaining settings to
 * OpenWithSettings. OpenDevice obtains the driver and sets the idle state. Each UpdateRawInputData
 * poll reads the port only while the device is open and a driver is held. The Allocate methods
 * supply the port's own mask, history and response classes.
 */
#include "devices/busio/port_input_device.h"

#include "core/runtime/port_client_driver.h"

#include "devices/busio/busiokit_strings.h"
#include "devices/busio/port_responses.h"
#include "devices/common/device_info.h"
#include "devices/common/line_names.h"

namespace
{

// Bit i is "1" + i for the first nine bits, then "A" onward.
char BitChar(int bit)
{
    // For example, bit 0 gives '1', bit 8 gives '9', bit 9 gives 'A', and bit 31 gives 'A' + 22,
    // which is 'W'.
    return bit < 9 ? static_cast<char>('1' + bit) : static_cast<char>('A' + bit - 9);
}

bool KnownBit(char c)
{
    // This accepts exactly the 32 characters that BitChar can produce.
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'W');
}

} // namespace

CPortInputDevice::CPortInputDevice() : CLineInputDevice(&BitChar, &KnownBit) {}

bool CPortInputDevice::IsResponseName(std::string_view text)
{
    return devices::ParseLineName(text, KnownBit).has_value();
}

void CPortInputDevice::Shutdown()
{
    // Close runs before the base shutdown, so the port is closed while the device is still whole.
    Close();
    CInputDevice::Shutdown();
}

void CPortInputDevice::OpenWithDeviceInfo(const PortDeviceInfo& info)
{
    m_nAddress = static_cast<uint32_t>(info.Address);
    // A rejected size throws before OpenWithSettings, so the device stays closed. The address has
    // already been stored by this point.
    if (info.Size != 8 && info.Size != 16 && info.Size != 32)
        throw busiokit::Error(busiokit::kInvalidSize);
    m_nSize = static_cast<uint32_t>(info.Size);
    OpenWithSettings({info.Invert != 0, static_cast<uint32_t>(info.Mask),
                      static_cast<uint32_t>(info.Debounce), info.CollectionMode, info.EmulateDeviceName});
}

uint32_t CPortInputDevice::OpenDevice()
{
    m_pDriver = ConnectPortDriver();
    if (m_pDriver == nullptr)
        return OpenFailureResult();
    // The idle state: the masked value of a port that reads 0.
    ResetLines(0);
    return 0;
}

void CPortInputDevice::CloseDevice()
{
    // The pointer is only dropped here; UpdateRawInputData checks for null before any read.
    m_pDriver = nullptr;
    CInputDevice::CloseDevice();
}

uint32_t CPortInputDevice::ReadPort()
{
    // Only the port driver reaches the port, and only within what the
    // system lets this user reach.
    const auto port = static_cast<uint16_t>(m_nAddress);
    // Any size other than 16 or 32 reads a byte; OpenWithDeviceInfo lets only 8 through besides
    // those two.
    switch (m_nSize)
    {
    case 16:
        return m_pDriver->ReadWord(port) & 0xFFFFu;
    case 32:
        return m_pDriver->ReadDword(port);
    default:
        return m_pDriver->ReadByte(port) & 0xFFu;
    }
}

void CPortInputDevice::UpdateRawInputData(bool skip)
{
    if (skip || GetState() != StateOpen || m_pDriver == nullptr)
        return;
    // m_nSize sets how many bits get names; for example, 8 gives "1" to "8", and 16 gives up to
    // "G".
    ReportLines(ReadPort(), static_cast<int>(m_nSize));
}

void CPortInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    devices::AddProperty(node, "Address", static_cast<int32_t>(m_nAddress), devices::PropertyType::Int);
    devices::AddProperty(node, "Size", static_cast<int32_t>(m_nSize), devices::PropertyType::Int);
    devices::AddProperty(node, "Invert", GetInvert() ? 1 : 0, devices::PropertyType::Boolean);
    devices::AddProperty(node, "Mask", static_cast<int32_t>(GetMask()), devices::PropertyType::Int);
    devices::AddProperty(node, "Debounce", static_cast<int32_t>(GetDebounce()), devices::PropertyType::Int);
}

CRteObject* CPortInputDevice::AllocateNewInputMask()
{
    return new CPortInputMask();
}

CInputHistoryManager* CPortInputDevice::AllocateNewInputHistoryManager()
{
    return new CPortInputHistoryManager();
}

CResponseData* CPortInputDevice::AllocateNewResponseData()
{
    return new CPortResponseData();
}
