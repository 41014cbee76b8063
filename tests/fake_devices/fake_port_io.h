// A register-level fake of the port I/O device: a port space of 8-bit
// registers that tests set and read, with failures and short replies to
// inject, behind the same request protocol as the real device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/port_io_device.h"

namespace tessaly
{

class FakePortSpace final : public IPortSpace
{
public:
    bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) override;
    bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) override;

    void SetRegister(uint16_t port, uint8_t value);
    uint8_t GetRegister(uint16_t port) const;
    // The next n reads fail with the error.
    void FailNextReads(int n, int32_t error);
    void FailWrites(int32_t error);
    // Every write as (port, byte), in order.
    std::vector<std::pair<uint16_t, uint8_t>> Writes() const;
    int GetReadCount() const;

private:
    mutable std::mutex m_lock;
    std::map<uint16_t, uint8_t> m_registers;
    std::vector<std::pair<uint16_t, uint8_t>> m_writes;
    int m_failReads = 0;
    int32_t m_readError = 0;
    int32_t m_writeError = 0;
    int m_reads = 0;
};

// The request protocol over a fake space; the next read may report a wrong
// byte count.
class FakePortIoDevice final : public IPortIoDevice
{
public:
    explicit FakePortIoDevice(std::shared_ptr<FakePortSpace> space);
    bool Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t& returned, int32_t& error) override;
    void ReportNextReadAs(uint32_t bytes) { m_nextReturned = bytes; }
    int GetRequestCount() const { return m_requests; }

private:
    CPortSpaceIoDevice m_inner;
    int64_t m_nextReturned = -1;
    int m_requests = 0;
};

} // namespace tessaly
