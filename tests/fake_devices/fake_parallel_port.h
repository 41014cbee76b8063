// A register-level fake of a PC parallel port with the behaviour of the four
// kinds of port the parallel port device tells apart: a standard port (its
// data lines only ever drive), a PS/2 port (the direction bit of the control
// register turns the data lines into inputs), an EPP port (an address
// register above the control register) and an ECP port (an extended control
// register whose mode field chooses byte mode). Ports outside the parallel
// port's registers are plain 8-bit registers, so that another device (a raw
// port device polling the data register, say) shares the same space.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_io_device.h"

namespace tessaly
{

enum class ParallelPersonality
{
    Standard,
    Ps2,
    Epp,
    Ecp
};

class FakeParallelPortSpace final : public IPortSpace
{
public:
    FakeParallelPortSpace(uint16_t base, uint16_t ecr, ParallelPersonality personality);

    bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) override;
    bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) override;

    // What outside equipment drives onto the data lines while the port does
    // not (input direction).
    void SetInputLines(uint8_t value);
    // The status register as the port reads it (the busy bit as the
    // register shows it, inverted from the pin).
    void SetStatus(uint8_t value);
    uint8_t GetDataLatch() const;
    uint8_t GetControl() const;
    uint8_t GetEcr() const;
    // Whether the data lines are inputs now.
    bool DataLinesAreInputs() const;
    // Ports other than the parallel port's.
    void SetRegister(uint16_t port, uint8_t value);
    // Every port access fails with the error from now on.
    void FailAll(int32_t error);
    // Reads and writes so far.
    int GetAccessCount() const;

private:
    uint8_t ReadOne(uint16_t port);
    void WriteOne(uint16_t port, uint8_t value);
    bool DataLinesAreInputsLocked() const;

    const uint16_t m_base;
    const uint16_t m_ecr;
    const ParallelPersonality m_personality;
    mutable std::mutex m_lock;
    uint8_t m_latch = 0;
    uint8_t m_inputLines = 0;
    uint8_t m_status = 0x78;
    uint8_t m_control = 0xC0;
    uint8_t m_eppAddress = 0;
    uint8_t m_ecrValue = 0x15; // standard mode, FIFO empty
    std::map<uint16_t, uint8_t> m_others;
    int32_t m_failure = 0;
    int m_accesses = 0;
};

// The direct driver over a fake space that also answers the query for a
// parallel port's addresses (base address at offset 0, the ECP register
// block at offset 8), as the port I/O driver does; another port number
// answers nothing.
class FakeParallelPortDriver final : public CPortClientDriverAnsi
{
public:
    FakeParallelPortDriver(std::shared_ptr<IPortSpace> space, int32_t lpt, uint32_t base, uint32_t ecpBlock);
    bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t* returned) override;
    int GetQueryCount() const { return m_nQueries; }

private:
    int32_t m_nLpt;
    uint32_t m_nBase;
    uint32_t m_nEcpBlock;
    int m_nQueries = 0;
};

} // namespace tessaly
