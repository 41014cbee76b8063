// The port I/O device as the driver client sees it: synchronous requests by
// control code (a 16-bit port number first, little-endian), and the raw
// port space beneath. The Linux back-end serves the ports of parallel ports
// through ppdev and every other port through /dev/port, as far as the user's
// permissions allow; nothing here asks for more privilege.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/export.h"

enum : uint32_t
{
    kPortIoWriteByte = 0x222004,
    kPortIoReadByte = 0x222008,
    kPortIoWriteWord = 0x22200C,
    kPortIoReadWord = 0x222010,
    kPortIoWriteDword = 0x222014,
    kPortIoReadDword = 0x222018,
    // A parallel port's addresses by its name ("LPT1" as wide text with its
    // terminator): 120 bytes, the data register's address at offset 0 and
    // the start of the ECP register block at offset 8.
    kPortIoQueryParallelPort = 0x22201C,
};

inline constexpr uint32_t kParallelPortAnswerSize = 120;

// The addresses of parallel port number (1 for LPT1) as the kernel lists
// them below root (/proc/sys/dev/parport: parportN/base-addr, the base and
// the ECP block, for LPT N+1); a port without an ECP block gets the block
// where it would be (base + 0x400). False when the kernel lists no such
// port.
TESSALY_EXPORT bool ReadParallelPortAddresses(const std::filesystem::path& root, int32_t number,
                                              uint32_t& base, uint32_t& ecpBlock);

// Byte-wide access to port addresses; false with errno-style error set.
class TESSALY_EXPORT IPortSpace
{
public:
    virtual ~IPortSpace() = default;
    virtual bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) = 0;
    virtual bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) = 0;
};

class TESSALY_EXPORT IPortIoDevice
{
public:
    virtual ~IPortIoDevice() = default;
    // One request; false with error set when it failed. returned is the
    // number of bytes written to out.
    virtual bool Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t& returned, int32_t& error) = 0;
};

// /dev/port, with the ports of each parallel port (its base address and the
// two registers above it) served by that port's ppdev device. Null with
// error set when /dev/port cannot be opened and no parallel port can be
// claimed.
TESSALY_EXPORT std::unique_ptr<IPortSpace> OpenLinuxPortSpace(int32_t& error);

// Decodes the request protocol onto a port space; the parallel port query
// is answered from the kernel's list below the given folder.
class TESSALY_EXPORT CPortSpaceIoDevice : public IPortIoDevice
{
public:
    explicit CPortSpaceIoDevice(std::shared_ptr<IPortSpace> space,
                                std::filesystem::path parportRoot = "/proc/sys/dev/parport")
        : m_pSpace(std::move(space)), m_parportRoot(std::move(parportRoot))
    {
    }
    bool Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t& returned, int32_t& error) override;

private:
    bool QueryParallelPort(const void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t& returned,
                           int32_t& error) const;

    std::shared_ptr<IPortSpace> m_pSpace;
    std::filesystem::path m_parportRoot;
};
