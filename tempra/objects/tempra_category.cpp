/*
 * Checks a Tempra feature's device before each member, manages a collection of channel objects,
 * and serves box information, with helpers for version and UTF-16 text. A feature or collection
 * finds its device by dynamic_cast and keeps it in a CRtePtr. Each checked member goes through
 * Check, which raises the CheckTempraDevice errors or returns the client driver. ReleaseCategory
 * clears the device (a collection also clears it in each channel), and Check then raises the
 * no-device error. Box information answers mostly from the identity entry copied at construction;
 * it asks the driver only for USB data and LED calibration.
 */
#include "tempra/objects/tempra_category.h"

#include "core/object/rte_version.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace temprakit
{

std::string ModuleVersionText()
{
    return tessaly::Format("%i.%i.%i.%i", TESSALY_VERSION_MAJOR, TESSALY_VERSION_MINOR,
                           TESSALY_VERSION_INTERNAL, TESSALY_VERSION_BUILD);
}

// Copies units up to the first zero or capacity, whichever comes first, so a full field with no
// terminator stays in bounds. With capacity 16 and a zero at index 5, five units are converted to
// UTF-8.
std::string WideText(const char16_t* text, size_t capacity)
{
    std::u16string wide;
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        wide.push_back(text[i]);
    return tessaly::Utf16ToUtf8(wide);
}

} // namespace temprakit

namespace
{

// Major comes from the high 16 bits and minor from the low 16: word 0x00030002 gives version 3.2.
// The caller owns the new object.
CRteVersion* MakeVersion(uint32_t word)
{
    auto* version = new CRteVersion();
    version->InternalSetMajor(word >> 16);
    version->InternalSetMinor(word & 0xFFFF);
    return version;
}

} // namespace

CTempraCategory::CTempraCategory(CRteObject* device)
{
    // dynamic_cast gives null for any object that is not a CTempraInputDevice, so Check raises the
    // no-device error later rather than anything failing here.
    m_pDevice = dynamic_cast<CTempraInputDevice*>(device);
}

// The order matters: device, then driver, then open state, so the error raised names the first
// missing piece. Only the closed error omits typeName.
CTempraClientDriverBase& CheckTempraDevice(CTempraInputDevice* device, const std::string& typeName)
{
    if (device == nullptr)
        ThrowTempraError(kNoDevice, typeName);
    CTempraClientDriverBase* driver = device->GetClientDriver();
    if (driver == nullptr)
        ThrowTempraError(kNoClientDriver, typeName);
    if (device->GetState() != CDevice::StateOpen)
        ThrowTempraError(kWhenClosed);
    return *driver;
}

CTempraCategoryCollection::CTempraCategoryCollection(CRteObject* device) : CRteCollection(false, false, false)
{
    m_pDevice = dynamic_cast<CTempraInputDevice*>(device);
}

CTempraCategoryCollection::~CTempraCategoryCollection() = default;

// Clearing the device before the base shutdown makes any later GetItem raise the no-device error.
void CTempraCategoryCollection::Shutdown()
{
    m_pDevice = nullptr;
    CRteCollection::Shutdown();
}

CTempraClientDriverBase& CTempraCategoryCollection::Check() const
{
    return CheckTempraDevice(m_pDevice.Get(), GetTypeName());
}

CRteObject* CTempraCategoryCollection::GetItem(std::string_view key)
{
    // Check runs before the lookup, so a lost or closed device raises its error even for a valid
    // key. The returned driver is unused.
    Check();
    return CRteCollection::GetItem(key);
}

CRteObject* CTempraCategoryCollection::GetItem(uint32_t index)
{
    Check();
    return CRteCollection::GetItem(index);
}

void CTempraCategoryCollection::AddChannel(CTempraCategory* channel)
{
    CRtePtr<CTempraCategory> held;
    // held takes over the caller's reference and gives it up at scope end, after InternalAdd has
    // taken the collection's own. The item gets an empty key.
    held.Attach(channel);
    InternalAdd(channel, "");
}

CRteObject* CTempraCategoryCollection::ItemWithoutChecks(int32_t n) const
{
    // n is 1-based; 0 and negatives give null without any lookup.
    if (n < 1)
        return nullptr;
    CRtePtr<CRteObject> item;
    // const_cast is needed because RequestItem is not const. Attaching its result releases the
    // returned reference on exit, so the caller gets a pointer that holds none of its own.
    item.Attach(const_cast<CTempraCategoryCollection*>(this)->RequestItem(static_cast<uint32_t>(n)));
    // The collection keeps its own reference for as long as it lives.
    return item.Get();
}

void CTempraCategoryCollection::ReleaseCategory()
{
    // Goes through ItemWithoutChecks because GetItem would call Check, which can fail once the
    // device is gone. Items that are not CTempraCategory are skipped, and with count 0 the loop
    // does nothing.
    const uint32_t count = GetCount();
    for (uint32_t n = 1; n <= count; ++n)
        if (auto* channel = Channel<CTempraCategory>(static_cast<int32_t>(n)))
            channel->ReleaseCategory();
    m_pDevice = nullptr;
}

CTempraClientDriverBase& CTempraCategory::Check() const
{
    return CheckTempraDevice(m_pDevice.Get(), GetTypeName());
}

void CTempraCategory::ReleaseCategory()
{
    m_pDevice = nullptr;
}

void CTempraCategory::Shutdown()
{
    ReleaseCategory();
    CRteObject::Shutdown();
}

CTempraBoxInfo::CTempraBoxInfo(CRteObject* device, const TEMPRA_IDENTITY_ENTRY& entry)
    : CTempraCategory(device), m_entry(entry)
{
}

TEMPRA_IDENTITY_ENTRY CTempraBoxInfo::EmptyEntry()
{
    // Value-initialising with {} zeroes every field, so each text starts with a zero unit and
    // WideText returns empty. Only status is set.
    TEMPRA_IDENTITY_ENTRY entry{};
    entry.status = TEMPRA_IDENTITY_FREE;
    return entry;
}

std::string CTempraBoxInfo::GetFriendlyName() const
{
    Check();
    return WideText(m_entry.friendlyName, 16);
}

int32_t CTempraBoxInfo::GetDeviceIndex() const
{
    Check();
    return m_entry.slot;
}

std::string CTempraBoxInfo::GetSerialNumber() const
{
    Check();
    return WideText(m_entry.serialNumber, 16);
}

uint32_t CTempraBoxInfo::UsbHostControllerWord(bool report) const
{
    CTempraInputDevice* device = GetDevice();
    // Returns 0 without a driver call when there is no device, when the device is emulating, or
    // when its driver is not open.
    if (device == nullptr || device->IsEmulating() || !device->IsDriverOpen())
        return 0;
    uint32_t version = 0;
    const int32_t r = device->GetClientDriver()->GetUsbHostControllerVersion(version);
    // A negative result gives 0 and goes to ReportResult only when report is true; a positive
    // result is returned as the version.
    if (r < 0 && report)
        ReportResult(r, "BoxInfo.USBHostControllerVersion");
    return r < 0 ? 0 : version;
}

CRteVersion* CTempraBoxInfo::GetUSBHostControllerVersion() const
{
    Check();
    return MakeVersion(UsbHostControllerWord(true));
}

std::string CTempraBoxInfo::UsbRoute(bool report) const
{
    CTempraInputDevice* device = GetDevice();
    if (device == nullptr || device->GetClientDriver() == nullptr)
        return {};
    std::string route;
    const int32_t r = device->GetClientDriver()->GetUsbConnectionRoute(route);
    // Unlike the version read, any nonzero result is reported when report is true, but only a
    // negative one empties the route. Only a missing device or driver skips the driver call.
    if (r != 0 && report)
        ReportResult(r, "BoxInfo.USBConnectionRoute");
    return r < 0 ? std::string() : route;
}

std::string CTempraBoxInfo::GetUSBConnectionRoute() const
{
    Check();
    return UsbRoute(true);
}

CRteVersion* CTempraBoxInfo::GetFirmwareVersion() const
{
    Check();
    // Decoded from the stored entry, with no driver call.
    return MakeVersion(m_entry.firmwareWord);
}

CRteVersion* CTempraBoxInfo::GetAPIVersion() const
{
    Check();
    return MakeVersion(m_entry.apiWord);
}

std::string CTempraBoxInfo::GetSummary() const
{
    Check();
    // Check runs once up front, and both driver reads use report true. The words split as in
    // MakeVersion: firmware word 0x00020005 prints 2.5.
    const uint32_t usb = UsbHostControllerWord(true);
    return tessaly::Format("<TempraDeviceInfo><FriendlyName>%s</FriendlyName><DeviceIndex>%i</DeviceIndex>"
                           "<SerialNumber>%ls</SerialNumber><QZNVersion>%s</QZNVersion>"
                           "<FirmwareVersion>%i.%i</FirmwareVersion><APIVersion>%i.%i</APIVersion>"
                           "<USBHostControllerVersion>%i.%i</USBHostControllerVersion>"
                           "<USBConnectionRoute>%s</USBConnectionRoute></TempraDeviceInfo>",
                           WideText(m_entry.friendlyName, 16), static_cast<int32_t>(m_entry.slot),
                           WideText(m_entry.serialNumber, 16), ModuleVersionText(),
                           m_entry.firmwareWord >> 16, m_entry.firmwareWord & 0xFFFF, m_entry.apiWord >> 16,
                           m_entry.apiWord & 0xFFFF, usb >> 16, usb & 0xFFFF, UsbRoute(true));
}

double CTempraBoxInfo::GetLEDCalibrationValue(int32_t index) const
{
    CTempraClientDriverBase& driver = Check();
    double value = 0;
    // The index is converted to unsigned for the driver. On a negative result the error and index
    // go to ReportResultWithInteger, and value stays 0 unless the driver wrote it.
    const int32_t r = driver.GetLedCalibrationValue(static_cast<uint32_t>(index), value);
    if (r < 0)
        ReportResultWithInteger(r, "BoxInfo.GetLEDCalibrationValue", index);
    return value;
}
