/*
 * Implements the Linux port space and the request decoder behind the port I/O device.
 * LinuxPortSpace sends each byte either to a claimed ppdev parallel port, when the address falls
 * on one of its three registers, or to /dev/port, using the address as the file offset. Multi-byte
 * accesses are split into consecutive single-port accesses. CPortSpaceIoDevice::Control reads the
 * port number from a request's first two bytes and maps the control code to a read or write width
 * on that space. The parallel port query is answered from the kernel's parport listing instead.
 */
#include "core/runtime/port_io_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace
{

struct ParallelPort
{
    uint16_t base;
    int fd;
};

class LinuxPortSpace final : public IPortSpace
{
public:
    LinuxPortSpace(int portFd, std::vector<ParallelPort> parallel)
        : m_portFd(portFd), m_parallel(std::move(parallel))
    {
    }
    ~LinuxPortSpace() override
    {
        for (const ParallelPort& p : m_parallel)
        {
            ioctl(p.fd, PPRELEASE);
            close(p.fd);
        }
        if (m_portFd >= 0)
            close(m_portFd);
    }

    // Stops at the first failing port, and bytes read before it stay in the buffer; width 2 from
    // port p reads p into bytes[0] and p+1 into bytes[1].
    bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!ReadOne(static_cast<uint16_t>(port + i), bytes[i], error))
                return false;
        return true;
    }

    bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!WriteOne(static_cast<uint16_t>(port + i), bytes[i], error))
                return false;
        return true;
    }

private:
    // reg is the offset from the base: 0 data, 1 status, 2 control. For example, base 0x378 with
    // port 0x37A gives reg 2 and so PPRCONTROL or PPWCONTROL.
    const ParallelPort* Find(uint16_t port, int& reg) const
    {
        for (const ParallelPort& p : m_parallel)
            if (port >= p.base && port <= p.base + 2)
            {
                reg = port - p.base;
                return &p;
            }
        return nullptr;
    }

    bool ReadOne(uint16_t port, uint8_t& value, int32_t& error)
    {
        int reg = 0;
        if (const ParallelPort* p = Find(port, reg))
        {
            unsigned char v = 0;
            const unsigned long request = reg == 0 ? PPRDATA : reg == 1 ? PPRSTATUS : PPRCONTROL;
            if (ioctl(p->fd, request, &v) != 0)
                return Fail(error);
            value = v;
            return true;
        }
        if (m_portFd < 0)
            return Fail(error, ENODEV);
        if (pread(m_portFd, &value, 1, port) != 1)
            return Fail(error);
        return true;
    }

    bool WriteOne(uint16_t port, uint8_t value, int32_t& error)
    {
        int reg = 0;
        if (const ParallelPort* p = Find(port, reg))
        {
            if (reg == 1)
                return Fail(error, EINVAL); // the status register is read-only
            unsigned char v = value;
            if (ioctl(p->fd, reg == 0 ? PPWDATA : PPWCONTROL, &v) != 0)
                return Fail(error);
            return true;
        }
        if (m_portFd < 0)
            return Fail(error, ENODEV);
        if (pwrite(m_portFd, &value, 1, port) != 1)
            return Fail(error);
        return true;
    }

    static bool Fail(int32_t& error, int code = 0)
    {
        error = code ? code : errno;
        return false;
    }

    int m_portFd;
    std::vector<ParallelPort> m_parallel;
};

std::vector<ParallelPort> ClaimParallelPorts()
{
    std::vector<ParallelPort> ports;
    std::error_code ec;
    const std::filesystem::path root = "/proc/sys/dev/parport";
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("parport"))
            continue;
        std::ifstream in(entry.path() / "base-addr");
        unsigned base = 0;
        // The base must leave room for base+2 within 16 bits, since Find serves three registers
        // from it; only the file's first number is read.
        if (!(in >> base) || base == 0 || base > 0xFFFD)
            continue;
        const std::string device = "/dev/" + name;
        const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A port that cannot be opened or claimed is left out, so its addresses go through
        // /dev/port like any other.
        if (ioctl(fd, PPCLAIM) != 0)
        {
            close(fd);
            continue;
        }
        ports.push_back({static_cast<uint16_t>(base), fd});
    }
    return ports;
}

} // namespace

std::unique_ptr<IPortSpace> OpenLinuxPortSpace(int32_t& error)
{
    const int fd = open("/dev/port", O_RDWR | O_CLOEXEC);
    // errno is saved now because ClaimParallelPorts makes further system calls that may overwrite
    // it before it is reported.
    const int portError = fd < 0 ? errno : 0;
    std::vector<ParallelPort> parallel = ClaimParallelPorts();
    // Either source alone is enough; a space holding only parallel ports fails every other address
    // with ENODEV.
    if (fd < 0 && parallel.empty())
    {
        error = portError;
        return nullptr;
    }
    return std::make_unique<LinuxPortSpace>(fd, std::move(parallel));
}

bool ReadParallelPortAddresses(const std::filesystem::path& root, int32_t number, uint32_t& base,
                               uint32_t& ecpBlock)
{
    if (number < 1)
        return false;
    std::ifstream in(root / ("parport" + std::to_string(number - 1)) / "base-addr");
    uint32_t low = 0;
    uint32_t high = 0;
    if (!(in >> low) || low == 0 || low > 0xFFFD)
        return false;
    if (!(in >> high))
        high = 0;
    base = low;
    // Example: a base-addr holding only 888 gives ecpBlock 1912 (888 + 0x400); a second value of 0
    // or above 0xFFFD is treated the same way.
    ecpBlock = high != 0 && high <= 0xFFFD ? high : low + 0x400;
    return true;
}

bool CPortSpaceIoDevice::QueryParallelPort(const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                           uint32_t& returned, int32_t& error) const
{
    // The name as UTF-16LE text: "LPT" and the port's number.
    std::string name;
    const auto* bytes = static_cast<const uint8_t*>(in);
    // Reads 16-bit little-endian units up to a zero unit or the end of the input; a unit whose
    // high byte is nonzero becomes '?', so such a name can never match.
    for (uint32_t i = 0; i + 1 < inSize && (bytes[i] != 0 || bytes[i + 1] != 0); i += 2)
        name += bytes[i + 1] == 0 ? static_cast<char>(bytes[i]) : '?';
    int32_t number = 0;
    // Accepts LPT in any case followed by one to three digits, so stoi cannot overflow; "LPT0"
    // passes here, but ReadParallelPortAddresses rejects number 0.
    const bool named = name.size() > 3 && (name[0] == 'L' || name[0] == 'l') &&
                       (name[1] == 'P' || name[1] == 'p') && (name[2] == 'T' || name[2] == 't') &&
                       name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 6;
    if (named)
        number = std::stoi(name.substr(3));
    uint32_t base = 0;
    uint32_t ecpBlock = 0;
    if (!named || out == nullptr || outSize < kParallelPortAnswerSize ||
        !ReadParallelPortAddresses(m_parportRoot, number, base, ecpBlock))
    {
        error = ENODEV;
        return false;
    }
    auto* answer = static_cast<uint8_t*>(out);
    // Zeroed first so the answer's other bytes are 0.
    std::memset(answer, 0, kParallelPortAnswerSize);
    std::memcpy(answer, &base, 4);
    std::memcpy(answer + 8, &ecpBlock, 4);
    returned = kParallelPortAnswerSize;
    return true;
}

bool CPortSpaceIoDevice::Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                 uint32_t& returned, int32_t& error)
{
    returned = 0;
    // The query is handled before the port-space check, so it works even when the device has no
    // space; a query with null input falls through and fails with EINVAL.
    if (code == kPortIoQueryParallelPort && in != nullptr)
        return QueryParallelPort(in, inSize, out, outSize, returned, error);
    const auto* bytes = static_cast<const uint8_t*>(in);
    if (!m_pSpace || bytes == nullptr || inSize < 2)
    {
        error = EINVAL;
        return false;
    }
    const auto port = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    uint32_t width = 0;
    uint32_t valueOffset = 0;
    bool write = false;
    switch (code)
    {
    case kPortIoWriteByte:
        // Input layout: the port in bytes 0 and 1, then the value at offset 2 for byte and word
        // writes and at offset 4 for dword writes, so a dword write needs 8 input bytes.
        write = true, width = 1, valueOffset = 2;
        break;
    case kPortIoWriteWord:
        write = true, width = 2, valueOffset = 2;
        break;
    case kPortIoWriteDword:
        write = true, width = 4, valueOffset = 4;
        break;
    case kPortIoReadByte:
        width = 1;
        break;
    case kPortIoReadWord:
        width = 2;
        break;
    case kPortIoReadDword:
        width = 4;
        break;
    default:
        error = EINVAL;
        return false;
    }
    if (write)
    {
        if (inSize < valueOffset + width)
        {
            error = EINVAL;
            return false;
        }
        return m_pSpace->Write(port, bytes + valueOffset, width, error);
    }
    if (out == nullptr || outSize < width)
    {
        error = EINVAL;
        return false;
    }
    // A failing read can leave the bytes before the failing port in out, but returned stays 0.
    if (!m_pSpace->Read(port, static_cast<uint8_t*>(out), width, error))
        return false;
    returned = width;
    return true;
}
