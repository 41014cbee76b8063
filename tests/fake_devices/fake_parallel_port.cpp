/*
 * Emulates a parallel port's registers behind IPortSpace, with the personality given at
 * construction deciding how the direction bit, the EPP address register and the ECR behave. Read
 * and Write take the lock, count one access, honour an injected failure and then handle each byte
 * at consecutive ports through ReadOne and WriteOne. The test-facing setters and getters take the
 * same lock, so a test can change input lines or status while a device polls on another thread.
 * FakeParallelPortDriver answers the address query by port name.
 */
#include "tests/fake_devices/fake_parallel_port.h"

#include <cstring>
#include <string>

namespace tessaly
{

FakeParallelPortSpace::FakeParallelPortSpace(uint16_t base, uint16_t ecr, ParallelPersonality personality)
    : m_base(base), m_ecr(ecr), m_personality(personality)
{
}

bool FakeParallelPortSpace::Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error)
{
    std::lock_guard guard(m_lock);
    ++m_accesses;
    // A failure still counts as an access, leaves the caller's bytes untouched and lasts until
    // FailAll(0).
    if (m_failure != 0)
    {
        error = m_failure;
        return false;
    }
    // Port numbers wrap in 16 bits, so a two-byte access at 0xFFFF touches 0xFFFF and then 0.
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = ReadOne(static_cast<uint16_t>(port + i));
    return true;
}

bool FakeParallelPortSpace::Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error)
{
    std::lock_guard guard(m_lock);
    ++m_accesses;
    if (m_failure != 0)
    {
        error = m_failure;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        WriteOne(static_cast<uint16_t>(port + i), bytes[i]);
    return true;
}

bool FakeParallelPortSpace::DataLinesAreInputsLocked() const
{
    // Bit 0x20 of control is the direction bit. In ECP the mode field is the top three ECR bits:
    // 0x35 shifts to 1 (byte mode, inputs) while the initial 0x15 shifts to 0 (outputs). PS/2 and
    // EPP follow the bit alone.
    if ((m_control & 0x20) == 0)
        return false;
    switch (m_personality)
    {
    case ParallelPersonality::Standard:
        return false;
    case ParallelPersonality::Ecp:
        return (m_ecrValue >> 5) == 1; // only byte mode follows the direction bit
    default:
        return true;
    }
}

// Callers hold the lock. Ports outside the known registers that were never written read 0xFF.
uint8_t FakeParallelPortSpace::ReadOne(uint16_t port)
{
    if (port == m_base)
        return DataLinesAreInputsLocked() ? m_inputLines : m_latch;
    if (port == m_base + 1)
        return m_status;
    if (port == m_base + 2)
        return m_control;
    if (port == m_base + 3)
        return m_personality == ParallelPersonality::Epp ? m_eppAddress : 0xFF;
    if (port == m_ecr)
        return m_personality == ParallelPersonality::Ecp ? static_cast<uint8_t>((m_ecrValue & 0xFC) | 0x01)
                                                         : 0xFF;
    const auto it = m_others.find(port);
    return it != m_others.end() ? it->second : 0xFF;
}

void FakeParallelPortSpace::WriteOne(uint16_t port, uint8_t value)
{
    // Writes to status are dropped; on a standard port bit 0x20 is stripped from control, so
    // writing 0xE4 stores 0xC4.
    if (port == m_base)
        m_latch = value;
    else if (port == m_base + 1)
        ; // status: writes only clear an EPP time-out
    else if (port == m_base + 2)
        // A standard port has no direction bit.
        m_control =
            m_personality == ParallelPersonality::Standard ? static_cast<uint8_t>(value & ~0x20) : value;
    else if (port == m_base + 3)
        m_eppAddress = value;
    else if (port == m_ecr)
        m_ecrValue = value;
    else
        m_others[port] = value;
}

void FakeParallelPortSpace::SetInputLines(uint8_t value)
{
    std::lock_guard guard(m_lock);
    m_inputLines = value;
}

void FakeParallelPortSpace::SetStatus(uint8_t value)
{
    std::lock_guard guard(m_lock);
    m_status = value;
}

uint8_t FakeParallelPortSpace::GetDataLatch() const
{
    std::lock_guard guard(m_lock);
    return m_latch;
}

uint8_t FakeParallelPortSpace::GetControl() const
{
    std::lock_guard guard(m_lock);
    return m_control;
}

uint8_t FakeParallelPortSpace::GetEcr() const
{
    std::lock_guard guard(m_lock);
    return m_ecrValue;
}

bool FakeParallelPortSpace::DataLinesAreInputs() const
{
    std::lock_guard guard(m_lock);
    return DataLinesAreInputsLocked();
}

void FakeParallelPortSpace::SetRegister(uint16_t port, uint8_t value)
{
    std::lock_guard guard(m_lock);
    m_others[port] = value;
}

int FakeParallelPortSpace::GetAccessCount() const
{
    std::lock_guard guard(m_lock);
    return m_accesses;
}

void FakeParallelPortSpace::FailAll(int32_t error)
{
    std::lock_guard guard(m_lock);
    m_failure = error;
}

FakeParallelPortDriver::FakeParallelPortDriver(std::shared_ptr<IPortSpace> space, int32_t lpt, uint32_t base,
                                               uint32_t ecpBlock)
    : CPortClientDriverAnsi(std::move(space)), m_nLpt(lpt), m_nBase(base), m_nEcpBlock(ecpBlock)
{
}

bool FakeParallelPortDriver::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                                       uint32_t outSize, uint32_t* returned)
{
    // Any other code, a null buffer or an answer buffer smaller than kParallelPortAnswerSize is
    // refused before a query is counted.
    if (code != kPortIoQueryParallelPort || in == nullptr || out == nullptr ||
        outSize < kParallelPortAnswerSize)
        return false;
    ++m_nQueries;
    // The port's name as wide text: every other byte.
    std::string name;
    const auto* bytes = static_cast<const uint8_t*>(in);
    // The name is read as two-byte characters keeping the low byte of each, stopping at a zero
    // character or when under two bytes remain: bytes L,0,P,0,T,0,1,0 give "LPT1".
    for (uint32_t i = 0; i + 1 < inSize && bytes[i] != 0; i += 2)
        name += static_cast<char>(bytes[i]);
    if (name != "LPT" + std::to_string(m_nLpt))
        return false;
    // Zeroing first leaves every byte other than the two four-byte addresses at 0.
    std::memset(out, 0, kParallelPortAnswerSize);
    std::memcpy(out, &m_nBase, 4);
    std::memcpy(static_cast<uint8_t*>(out) + 8, &m_nEcpBlock, 4);
    if (returned)
        *returned = kParallelPortAnswerSize;
    return true;
}

} // namespace tessaly
