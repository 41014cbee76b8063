// The module-wide port client driver that every port user goes through
// (trigger codes, ReadPort and WritePort, IOPort objects, port devices):
// the interface, the direct driver (raw ports through /dev/port), the driver
// that speaks the port I/O device's request protocol, and the proxy that
// hands the ports a proxy library claims to that library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/object/rte_object.h"
#include "core/runtime/port_io_device.h"
#include "platform/export.h"
#include "platform/module/module.h"

class TESSALY_EXPORT CPortClientDriverBase
{
public:
    virtual ~CPortClientDriverBase() = default;
    virtual void Open() {}
    virtual uint8_t ReadByte(uint16_t port) = 0;
    virtual void WriteByte(uint16_t port, uint8_t value) = 0;
    virtual uint16_t ReadWord(uint16_t port) = 0;
    virtual void WriteWord(uint16_t port, uint16_t value) = 0;
    virtual uint32_t ReadDword(uint16_t port) = 0;
    virtual void WriteDword(uint16_t port, uint32_t value) = 0;
    // Passes a request to the port I/O device; false when it failed or no
    // device is open.
    virtual bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                           uint32_t* returned) = 0;
};

// Every access goes straight to the raw port space (/dev/port), opened on
// first use; 10055 when it cannot be opened (for lack of permission, say).
class TESSALY_EXPORT CPortClientDriverAnsi : public CPortClientDriverBase
{
public:
    // Null: the system's raw port space.
    explicit CPortClientDriverAnsi(std::shared_ptr<IPortSpace> space = nullptr);
    uint8_t ReadByte(uint16_t port) override;
    void WriteByte(uint16_t port, uint8_t value) override;
    uint16_t ReadWord(uint16_t port) override;
    void WriteWord(uint16_t port, uint16_t value) override;
    uint32_t ReadDword(uint16_t port) override;
    void WriteDword(uint16_t port, uint32_t value) override;
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override { return false; }

private:
    IPortSpace& Space();
    std::shared_ptr<IPortSpace> m_pSpace;
    bool m_bOpened = false;
};

// Speaks the request protocol of the port I/O device. Byte reads are tried
// up to five times; every other request once.
class TESSALY_EXPORT CPortClientDriverWdm : public CPortClientDriverBase
{
public:
    // How the device is opened: the device, or null with the error set.
    using Opener = std::function<std::unique_ptr<IPortIoDevice>(int32_t& error)>;
    // Null opener: the Linux device (ppdev for parallel ports, /dev/port for
    // the rest).
    explicit CPortClientDriverWdm(Opener opener = nullptr);
    // Opens the device when it is not open; 10055 when that fails.
    void Open() override;
    uint8_t ReadByte(uint16_t port) override;
    void WriteByte(uint16_t port, uint8_t value) override;
    uint16_t ReadWord(uint16_t port) override;
    void WriteWord(uint16_t port, uint16_t value) override;
    uint32_t ReadDword(uint16_t port) override;
    void WriteDword(uint16_t port, uint32_t value) override;
    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t* returned) override;

private:
    IPortIoDevice& Device();
    uint32_t ReadOnce(uint32_t code, uint16_t port, uint32_t width);
    void Write(uint32_t code, const uint8_t* in, uint32_t size);

    Opener m_opener;
    std::unique_ptr<IPortIoDevice> m_pDevice;
};

// The proxy library's port interface, in the order of its table.
class IPortClientDriverProxy
{
public:
    virtual void Open() = 0;
    virtual uint8_t ReadByte(uint16_t port) = 0;
    virtual void WriteByte(uint16_t port, uint8_t value) = 0;
    virtual uint16_t ReadWord(uint16_t port) = 0;
    virtual void WriteWord(uint16_t port, uint16_t value) = 0;
    virtual uint32_t ReadDword(uint16_t port) = 0;
    virtual void WriteDword(uint16_t port, uint32_t value) = 0;
    // 0 after a successful operation.
    virtual int32_t GetLastErrorCode() = 0;
    // Null buffer: sets length to the text's length in bytes; with a buffer
    // of that many bytes fills it and returns the same length.
    virtual int32_t GetLastErrorText(char* buffer, int32_t* length) = 0;
    virtual uint32_t GetRangeCount() = 0;
    // Low 16 bits the first port, high 16 bits the last, both included.
    virtual uint32_t GetRange(uint32_t index) = 0;
    virtual void Release() = 0;

protected:
    ~IPortClientDriverProxy() = default;
};

// The proxy library's factory export "CreatePortClientDriverProxy".
using CreatePortClientDriverProxyFn = IPortClientDriverProxy* (*)(int32_t parameter, int32_t* errorCode,
                                                                  char* text, uint32_t* textBytes);

class TESSALY_EXPORT CPortClientDriverProxy : public CPortClientDriverBase
{
public:
    // Takes the proxy (released by the destructor), the fallback and the
    // library (freed last).
    CPortClientDriverProxy(IPortClientDriverProxy* proxy, std::unique_ptr<CPortClientDriverBase> fallback,
                           tessaly::Module library);
    ~CPortClientDriverProxy() override;

    void Open() override;
    uint8_t ReadByte(uint16_t port) override;
    void WriteByte(uint16_t port, uint8_t value) override;
    uint16_t ReadWord(uint16_t port) override;
    void WriteWord(uint16_t port, uint16_t value) override;
    uint32_t ReadDword(uint16_t port) override;
    void WriteDword(uint16_t port, uint32_t value) override;
    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t* returned) override;

    std::string GetDescription() const { return m_strDescription; }
    // Carriage returns are dropped.
    void SetDescription(std::string_view text);

private:
    void Check() const;
    bool IsProxyPort(uint16_t port) const;
    void CheckProxyError() const;

    IPortClientDriverProxy* m_pProxy;
    std::unique_ptr<CPortClientDriverBase> m_pFallback;
    tessaly::Module m_library;
    std::string m_strDescription;
};

// The proxy library's full path when it lies in the module's folder: a bare
// name or relative path is taken inside that folder, an absolute path must
// name a file directly in it. Anything else: no value.
TESSALY_EXPORT std::optional<std::filesystem::path>
ResolvePortProxyPath(std::string_view path, const std::filesystem::path& moduleFolder);

// Loads the proxy library and makes the proxy around fallback. Codes: 0
// success, 101 no proxy object, 102 the factory failed, 103 no factory, 104
// the library did not load or lies outside the module folder (logged), 105
// no path. On failure the fallback stays the caller's (it is handed back in
// fallback). Never throws.
TESSALY_EXPORT CPortClientDriverProxy*
LoadPortClientDriverProxy(const char* path, int32_t parameter,
                          std::unique_ptr<CPortClientDriverBase>& fallback, int32_t& code, int32_t& extended,
                          const std::filesystem::path& moduleFolder);

// The script's IOPort: one port address and the value last written or read,
// through the module's driver as it is at each access, or through the
// driver it was given (null: none). The driver is never deleted here; a
// port object that outlives the module's driver never reaches one that is
// gone.
class TESSALY_EXPORT CIOPort : public CRteObject
{
public:
    CIOPort() : m_bModuleDriver(true) {}
    explicit CIOPort(CPortClientDriverBase* driver) : m_pDriver(driver) {}
    // Data := the byte at Address; nothing without a driver.
    void Read();
    // Writes Data's low 8 bits to Address; nothing without a driver.
    void Write();
    uint32_t GetAddress() const { return m_nAddress; }
    void SetAddress(uint32_t address) { m_nAddress = address; }
    uint32_t GetData() const { return m_nData; }
    void SetData(uint32_t data) { m_nData = data; }

protected:
    ~CIOPort() override = default;

private:
    CPortClientDriverBase* Driver() const;

    uint32_t m_nAddress = 0;
    uint32_t m_nData = 0;
    CPortClientDriverBase* m_pDriver = nullptr;
    bool m_bModuleDriver = false;
};
