/*
 * A register map that tests preset and inspect, wrapped by the real request protocol so a device
 * under test talks to it as it would to the port I/O driver. FakePortSpace keeps one byte per
 * port, logs every successful write and can fail reads or writes on demand. FakePortIoDevice
 * passes each request through CPortSpaceIoDevice over that space and can overwrite the reported
 * byte count once.
 */
#include "tests/fake_devices/fake_port_io.h"

namespace tessaly
{

bool FakePortSpace::Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error)
{
    std::lock_guard guard(m_lock);
    // Failed reads count too; after FailNextReads(2, e) the first two reads fail and the third
    // returns register values, unset ones as 0xFF.
    ++m_reads;
    if (m_failReads > 0)
    {
        --m_failReads;
        error = m_readError;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        auto it = m_registers.find(static_cast<uint16_t>(port + i));
        bytes[i] = it == m_registers.end() ? 0xFF : it->second;
    }
    return true;
}

bool FakePortSpace::Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error)
{
    std::lock_guard guard(m_lock);
    // A write error stays set until FailWrites(0), and failed writes change neither the registers
    // nor the write log.
    if (m_writeError != 0)
    {
        error = m_writeError;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto p = static_cast<uint16_t>(port + i);
        m_registers[p] = bytes[i];
        m_writes.emplace_back(p, bytes[i]);
    }
    return true;
}

void FakePortSpace::SetRegister(uint16_t port, uint8_t value)
{
    std::lock_guard guard(m_lock);
    m_registers[port] = value;
}

uint8_t FakePortSpace::GetRegister(uint16_t port) const
{
    std::lock_guard guard(m_lock);
    auto it = m_registers.find(port);
    return it == m_registers.end() ? 0xFF : it->second;
}

void FakePortSpace::FailNextReads(int n, int32_t error)
{
    std::lock_guard guard(m_lock);
    m_failReads = n;
    m_readError = error;
}

void FakePortSpace::FailWrites(int32_t error)
{
    std::lock_guard guard(m_lock);
    m_writeError = error;
}

std::vector<std::pair<uint16_t, uint8_t>> FakePortSpace::Writes() const
{
    std::lock_guard guard(m_lock);
    return m_writes;
}

int FakePortSpace::GetReadCount() const
{
    std::lock_guard guard(m_lock);
    return m_reads;
}

FakePortIoDevice::FakePortIoDevice(std::shared_ptr<FakePortSpace> space) : m_inner(std::move(space)) {}

bool FakePortIoDevice::Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                               uint32_t& returned, int32_t& error)
{
    ++m_requests;
    const bool ok = m_inner.Control(code, in, inSize, out, outSize, returned, error);
    // The override applies to the next successful request with an output buffer and is then
    // cleared; failed or output-less requests leave it pending.
    if (ok && m_nextReturned >= 0 && outSize > 0)
    {
        returned = static_cast<uint32_t>(m_nextReturned);
        m_nextReturned = -1;
    }
    return ok;
}

} // namespace tessaly
