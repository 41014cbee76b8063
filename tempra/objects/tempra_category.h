// The base of every Tempra feature object: it belongs to one device and
// reaches the box only through that device's client driver, and it checks
// that the device is still there and open before each member. The box
// information object is the simplest of them.
#pragma once

#include <cstdint>
#include <string>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/object/rte_object.h"
#include "tempra/driver/tempra_identity.h"

class CRteVersion;
class CTempraClientDriverBase;
class CTempraInputDevice;

// The checks every feature member makes first: 19023 without device, 19024
// when it has no client driver, 19009 when it is not open (typeName names
// the feature in the first two).
CTempraClientDriverBase& CheckTempraDevice(CTempraInputDevice* device, const std::string& typeName);

class CTempraCategory : public CRteObject
{
public:
    // Any object that is not a Tempra device gives no device.
    explicit CTempraCategory(CRteObject* device);

    // 19023 without device, 19024 when it has no client driver, 19009 when
    // it is not open; the client driver otherwise.
    CTempraClientDriverBase& Check() const;
    // The device (null after the release); no reference is added.
    CTempraInputDevice* GetDevice() const { return m_pDevice.Get(); }
    // The device closes: drop it; later members raise 19023.
    virtual void ReleaseCategory();

protected:
    ~CTempraCategory() override = default;
    void Shutdown() override;

private:
    CRtePtr<CTempraInputDevice> m_pDevice;
};

// A feature that is a collection of channel objects: its items are reached
// only after the device checks, and they lose the device with it.
class CTempraCategoryCollection : public CRteCollection
{
public:
    explicit CTempraCategoryCollection(CRteObject* device);

    CRteObject* GetItem(std::string_view key) override;
    CRteObject* GetItem(uint32_t index) override;
    // The device closes: the collection and every channel lose it.
    void ReleaseCategory();
    // Item n of type T without the checks or a reference, or null.
    template <class T> T* Channel(int32_t n) const { return dynamic_cast<T*>(ItemWithoutChecks(n)); }

protected:
    ~CTempraCategoryCollection() override;
    void Shutdown() override;
    CTempraClientDriverBase& Check() const;
    CTempraInputDevice* GetDevice() const { return m_pDevice.Get(); }
    // Appends a new channel (the collection holds the only reference).
    void AddChannel(CTempraCategory* channel);

private:
    CRteObject* ItemWithoutChecks(int32_t n) const;

    CRtePtr<CTempraInputDevice> m_pDevice;
};

class CTempraBoxInfo : public CTempraCategory
{
public:
    CTempraBoxInfo(CRteObject* device, const TEMPRA_IDENTITY_ENTRY& entry);
    // An emulating device without a box: slot 0, status 3, empty texts.
    static TEMPRA_IDENTITY_ENTRY EmptyEntry();

    std::string GetTypeName() const override { return "TempraBoxInfo"; }
    std::string GetFriendlyName() const;
    int32_t GetDeviceIndex() const;
    std::string GetSerialNumber() const;
    // New versions with major and minor set (a reference for the caller).
    CRteVersion* GetUSBHostControllerVersion() const;
    CRteVersion* GetFirmwareVersion() const;
    CRteVersion* GetAPIVersion() const;
    std::string GetUSBConnectionRoute() const;
    std::string GetSummary() const;
    double GetLEDCalibrationValue(int32_t index) const;

    // Without the checks: what the device writes into its report.
    const TEMPRA_IDENTITY_ENTRY& Entry() const { return m_entry; }
    // With report false a failed read gives 0 or the empty text and raises
    // nothing: the device's report at close must not fail the close.
    uint32_t UsbHostControllerWord(bool report) const;
    std::string UsbRoute(bool report) const;

protected:
    ~CTempraBoxInfo() override = default;

private:
    TEMPRA_IDENTITY_ENTRY m_entry;
};

namespace temprakit
{
// The module file's four version parts, "major.minor.internal.build".
std::string ModuleVersionText();
std::string WideText(const char16_t* text, size_t capacity);
} // namespace temprakit
