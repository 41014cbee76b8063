/*
 * Implements the parallel port device over a port client driver. OpenDevice connects the driver,
 * finds the base and ECR addresses from context values or a driver query, sets the control lines
 * and seeds the line state from the data register. Each poll reads eight input bits plus the four
 * control lines and reports them as twelve lines. Writes keep m_nLastWritten, so SetBit, ResetBit
 * and ToggleBit change one bit of the last byte written. A direction change first probes the
 * port's mode with the ECP, EPP, standard and PS/2 register tests, in that order.
 */
#include "devices/lpt/parallel_port_device.h"

#include <array>
#include <cstring>

#include "core/runtime/context_values.h"
#include "core/runtime/port_client_driver.h"
#include "devices/common/device_info.h"
#include "devices/common/line_names.h"
#include "devices/lpt/lpt_responses.h"
#include "devices/lpt/lptkit_strings.h"

namespace
{

// Register offsets from the base address.
constexpr uint16_t kData = 0;
constexpr uint16_t kStatus = 1;
constexpr uint16_t kControl = 2;
constexpr uint16_t kEppAddress = 3;
// The one base address (the monochrome adapter's port) that never has EPP.
constexpr uint16_t kMonochromeBase = 0x3BC;

// Lines 0-7 are the input bits "1" to "8", 8-11 the control lines "A" to "D".
char LineChar(int line)
{
    return line < 8 ? static_cast<char>('1' + line) : static_cast<char>('A' + line - 8);
}

bool KnownLine(char c)
{
    return (c >= '1' && c <= '8') || (c >= 'A' && c <= 'D');
}

} // namespace

// The base line device gets these two functions for naming and checking its line names.
CParallelPortInputDevice::CParallelPortInputDevice() : CLineInputDevice(&LineChar, &KnownLine) {}

bool CParallelPortInputDevice::IsResponseName(std::string_view text)
{
    return devices::ParseLineName(text, KnownLine).has_value();
}

CParallelPortInputDevice::~CParallelPortInputDevice() = default;

void CParallelPortInputDevice::Shutdown()
{
    Close();
    CInputDevice::Shutdown();
}

void CParallelPortInputDevice::OpenWithDeviceInfo(const ParallelPortDeviceInfo& info)
{
    m_nLPT = info.LPT;
    OpenWithSettings({info.Invert != 0, static_cast<uint32_t>(info.Mask),
                      static_cast<uint32_t>(info.Debounce), info.CollectionMode, info.EmulateDeviceName});
}

uint32_t CParallelPortInputDevice::OpenDevice()
{
    // This is set before anything can fail, so after any open attempt the data-line methods raise
    // 10053 instead of quietly doing nothing.
    m_bOpened = true;
    // A device that posts into another counts as open even when its own
    // port failed; it then has no driver, so nothing reaches the port.
    m_pDriver = ConnectPortDriver();
    if (m_pDriver == nullptr)
        return OpenFailureResult();
    try
    {
        FindAddresses();
        // Both addresses must be found; a zero in either becomes 16000, recorded as the open's
        // error.
        if (m_nBase == 0 || m_nEcr == 0)
        {
            RecordOpenError(lptkit::Error(lptkit::kAddressInvalid));
            return OpenFailureResult();
        }
        // All four control pins high: strobe, auto feed, initialise and
        // select in inactive.
        const uint8_t control = Read(m_nBase + kControl);
        // The upper four control bits are kept and 0100 goes into the low four; a read of 0x2F
        // writes 0x24.
        Write(m_nBase + kControl, static_cast<uint8_t>((control & 0xF0) | 0x04));
        // The current data byte becomes both the base for later bit writes and the initial state
        // handed to ResetLines.
        m_nLastWritten = Read(m_nBase + kData);
        ResetLines(m_nLastWritten);
        return 0;
    }
    catch (const CRteException& e)
    {
        // A driver error during setup is recorded as the open's error instead of leaving
        // OpenDevice.
        RecordOpenError(e);
        return OpenFailureResult();
    }
}

void CParallelPortInputDevice::FindAddresses()
{
    // Context values named after the device take precedence; each zero is filled from the driver's
    // answer below.
    m_nBase = static_cast<uint16_t>(qzxGetContextValueLongFmt("%s.BaseAddress", GetName()));
    m_nEcr = static_cast<uint16_t>(qzxGetContextValueLongFmt("%s.ECRAddress", GetName()));
    // The port's name as wide text with its terminator, as the driver takes
    // it.
    const std::string name = "LPT" + std::to_string(m_nLPT);
    // 62 bytes hold up to 30 two-byte characters plus a terminator; "LPT1" gives a query of
    // 2*(4+1) = 10 bytes, with each high byte left zero.
    std::array<uint8_t, 62> query{};
    for (size_t i = 0; i < name.size() && i < 30; ++i)
        query[2 * i] = static_cast<uint8_t>(name[i]);
    const auto querySize = static_cast<uint32_t>(2 * (std::min<size_t>(name.size(), 30) + 1));
    std::array<uint8_t, kParallelPortAnswerSize> answer{};
    uint32_t returned = 0;
    // Only a full-size answer is used: bytes 0 to 3 give the data register address, and bytes 8 to
    // 11 an address whose ECR is taken two registers higher.
    if (m_pDriver->IoControl(kPortIoQueryParallelPort, query.data(), querySize, answer.data(),
                             kParallelPortAnswerSize, &returned) &&
        returned == kParallelPortAnswerSize)
    {
        uint32_t data = 0;
        uint32_t ecp = 0;
        std::memcpy(&data, answer.data(), 4);
        std::memcpy(&ecp, answer.data() + 8, 4);
        if (m_nBase == 0)
            m_nBase = static_cast<uint16_t>(data);
        if (m_nEcr == 0)
            m_nEcr = static_cast<uint16_t>(ecp + 2);
    }
    // The addresses are stored in the reserved slots even when they are zero.
    SetReserved1(m_nBase);
    SetReserved2(m_nEcr);
}

void CParallelPortInputDevice::CloseDevice()
{
    // The driver is dropped while m_bOpened stays true, so later data-line calls raise 10053.
    m_pDriver = nullptr;
    CInputDevice::CloseDevice();
}

CPortClientDriverBase* CParallelPortInputDevice::DriverFor(const char* method) const
{
    // The error text comes from LptKit's strings with the device's name and the calling method.
    if (m_pDriver == nullptr)
        throw devices::DeviceError(lptkit::Strings(), devices::kNotOpen, GetName(), method);
    return m_pDriver;
}

uint8_t CParallelPortInputDevice::Read(uint16_t port)
{
    return m_pDriver->ReadByte(port);
}

void CParallelPortInputDevice::Write(uint16_t port, uint8_t value)
{
    m_pDriver->WriteByte(port, value);
}

void CParallelPortInputDevice::UpdateRawInputData(bool skip)
{
    // Without a driver (an emulating device whose port failed) there is
    // nothing to read.
    if (skip || GetState() != StateOpen || m_pDriver == nullptr)
        return;
    uint32_t input = 0;
    if (m_nBase != 0)
        input = m_bDataOutput ? static_cast<uint8_t>(Read(m_nBase + kStatus) ^ 0x80) : Read(m_nBase + kData);
    const uint8_t control = Read(m_nBase + kControl);
    // XOR with 0x0B flips control bits 0, 1 and 3, and the four bits land in bits 8 to 11; control
    // 0x04 with input 0x01 gives raw 0xF01.
    const uint32_t raw = (((control ^ 0x0Bu) & 0x0Fu) << 8) | input;
    ReportLines(raw, kLineCount);
}

void CParallelPortInputDevice::WriteDataByte(uint8_t value, const char* method)
{
    // Before any open attempt, writes are dropped silently.
    if (!m_bOpened)
        return;
    // Called only for its 10053 check when there is no driver.
    DriverFor(method);
    // A port set for input refuses writes with 16002, and m_nLastWritten keeps its old value.
    if (!m_bDataOutput)
        throw lptkit::Error(lptkit::kConfiguredForInput);
    Write(m_nBase + kData, value);
    // Recorded only after Write returns, so a driver error leaves the base for bit writes
    // unchanged.
    m_nLastWritten = value;
}

void CParallelPortInputDevice::WriteByte(int32_t value)
{
    // Only the low byte is written, so 0x1FF writes 0xFF.
    WriteDataByte(static_cast<uint8_t>(value), "WriteByte");
}

namespace
{

uint8_t BitOf(int32_t bit)
{
    // The unsigned cast turns negative bits into huge values, so one comparison rejects both ends
    // with 16003; -1 and 8 fail, and 7 gives mask 0x80.
    if (static_cast<uint32_t>(bit) > 7)
        throw lptkit::Error(lptkit::kBitOutOfRange, bit);
    return static_cast<uint8_t>(1u << bit);
}

} // namespace

void CParallelPortInputDevice::SetBit(int32_t bit)
{
    // The bit is checked before WriteDataByte, so a bad bit raises 16003 even before the first
    // open. With a last byte of 0x05, bit 1 writes 0x07.
    const uint8_t mask = BitOf(bit);
    WriteDataByte(static_cast<uint8_t>(m_nLastWritten | mask), "SetBit");
}

void CParallelPortInputDevice::ResetBit(int32_t bit)
{
    const uint8_t mask = BitOf(bit);
    // With a last byte of 0x07, bit 0 writes 0x06.
    WriteDataByte(static_cast<uint8_t>(m_nLastWritten & ~mask), "ResetBit");
}

void CParallelPortInputDevice::ToggleBit(int32_t bit)
{
    const uint8_t mask = BitOf(bit);
    // With a last byte of 0x06, bit 2 writes 0x02.
    WriteDataByte(static_cast<uint8_t>(m_nLastWritten ^ mask), "ToggleBit");
}

uint8_t CParallelPortInputDevice::ReadCurrentByte()
{
    if (!m_bOpened)
        return 0;
    DriverFor("ReadCurrentByte");
    // Reads the same register that polling uses for the eight input bits, chosen by the current
    // direction.
    return m_bDataOutput ? static_cast<uint8_t>(Read(m_nBase + kStatus) ^ 0x80) : Read(m_nBase + kData);
}

template <class F> bool CParallelPortInputDevice::Probe(F probe)
{
    try
    {
        // Any CRteException from the driver inside a probe becomes false, so DetectPortMode moves
        // on to the next test.
        return probe();
    }
    catch (const CRteException&)
    {
        return false;
    }
}

bool CParallelPortInputDevice::IsEcp()
{
    const uint8_t ecr = Read(m_nEcr);
    const uint8_t control = Read(m_nBase + kControl);
    // The ECR must read with bit 0 set and bit 1 clear.
    if ((ecr & 0x01) == 0 || (ecr & 0x02) != 0)
        return false;
    if (control & 0x02)
    {
        // If control bit 1 is still set after 0x04 is written, the port is not ECP.
        Write(m_nBase + kControl, 0x04);
        if (Read(m_nBase + kControl) & 0x02)
            return false;
    }
    // 0x34 must read back as 0x35, and the original ECR is restored before the answer is returned.
    Write(m_nEcr, 0x34);
    const uint8_t back = Read(m_nEcr);
    Write(m_nEcr, ecr);
    return back == 0x35;
}

void CParallelPortInputDevice::ClearEppTimeout()
{
    // Reads status, writes 0x81 and then 0x80 to it, and reads it again; IsEpp does this after
    // each access to the address register.
    Read(m_nBase + kStatus);
    Write(m_nBase + kStatus, 0x81);
    Write(m_nBase + kStatus, 0x80);
    Read(m_nBase + kStatus);
}

bool CParallelPortInputDevice::IsEpp()
{
    // 0x55 and 0xAA are complements, so passing both means every bit read back at both levels.
    for (uint8_t pattern : {uint8_t{0x55}, uint8_t{0xAA}})
    {
        Write(m_nBase + kEppAddress, pattern);
        ClearEppTimeout();
        const uint8_t back = Read(m_nBase + kEppAddress);
        ClearEppTimeout();
        if (back != pattern)
            return false;
    }
    return true;
}

bool CParallelPortInputDevice::IsStandard()
{
    const uint8_t control = Read(m_nBase + kControl);
    // With direction bit 5 clear the data lines drive out, so each pattern should read back; the
    // saved control value is restored in either case.
    Write(m_nBase + kControl, 0x04);
    bool found = true;
    for (uint8_t pattern : {uint8_t{0x55}, uint8_t{0xAA}})
    {
        Write(m_nBase + kData, pattern);
        if (Read(m_nBase + kData) != pattern)
        {
            found = false;
            break;
        }
    }
    Write(m_nBase + kControl, control);
    return found;
}

bool CParallelPortInputDevice::IsPs2()
{
    const uint8_t control = Read(m_nBase + kControl);
    // Direction bit set: a bidirectional port stops driving the data lines,
    // so the pattern no longer reads back.
    Write(m_nBase + kControl, 0x24);
    bool found = false;
    for (uint8_t pattern : {uint8_t{0x55}, uint8_t{0xAA}})
    {
        Write(m_nBase + kData, pattern);
        if (Read(m_nBase + kData) != pattern)
        {
            found = true;
            break;
        }
    }
    // The control register is put back whether or not the pattern read back.
    Write(m_nBase + kControl, control);
    return found;
}

int32_t CParallelPortInputDevice::DetectPortMode()
{
    if (!m_bOpened)
        return 0;
    DriverFor("DetectPortMode");
    // ECP is tested first, EPP is skipped at the monochrome base, and a port that fails the
    // standard test gives 0 without the PS/2 test.
    if (Probe([this] { return IsEcp(); }))
        return 4;
    if (m_nBase != kMonochromeBase && Probe([this] { return IsEpp(); }))
        return 3;
    if (!Probe([this] { return IsStandard(); }))
        return 0;
    // A standard port whose patterns stop reading back once the direction bit is set is PS/2 (2);
    // otherwise it is standard (1).
    return Probe([this] { return IsPs2(); }) ? 2 : 1;
}

void CParallelPortInputDevice::SetEcrMode(uint8_t mode)
{
    const uint8_t ecr = Read(m_nEcr);
    // The mode goes into ECR bits 5 to 7 and bits 0 to 4 are kept; ECR 0x15 with mode 1 gives
    // 0x35.
    Write(m_nEcr, static_cast<uint8_t>((ecr & 0x1F) | (mode << 5)));
}

void CParallelPortInputDevice::SetDirection(bool input)
{
    const uint8_t control = Read(m_nBase + kControl);
    // Input sets control bits 5 and 7 (0xA0), and output clears both.
    Write(m_nBase + kControl, static_cast<uint8_t>(input ? control | 0xA0 : control & ~0xA0));
    // m_bDataOutput follows bit 5 as read back, so a port that ignores that bit stays in output.
    m_bDataOutput = (Read(m_nBase + kControl) & 0x20) == 0;
}

void CParallelPortInputDevice::ConfigurePortForInput()
{
    if (!m_bOpened)
        return;
    DriverFor("ConfigurePortForInput");
    const int32_t mode = DetectPortMode();
    // A standard-only port (1) is left untouched and m_bDataOutput keeps its value, while mode 0
    // still goes on to SetDirection.
    if (mode == 1)
        return;
    if (mode == 4)
        SetEcrMode(1); // byte mode
    SetDirection(true);
}

void CParallelPortInputDevice::ConfigurePortForOutput()
{
    if (!m_bOpened)
        return;
    DriverFor("ConfigurePortForOutput");
    // ECP goes back to ECR mode 0, and every mode then clears the direction bits.
    if (DetectPortMode() == 4)
        SetEcrMode(0);
    SetDirection(false);
}

void CParallelPortInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    // The base properties come first, then LPT, Invert, Mask and Debounce; DataPort,
    // CollectionMode and the emulated name are not added here.
    CInputDevice::OnSaveDeviceInfo(node);
    devices::AddProperty(node, "LPT", m_nLPT, devices::PropertyType::Int);
    devices::AddProperty(node, "Invert", GetInvert() ? 1 : 0, devices::PropertyType::Boolean);
    devices::AddProperty(node, "Mask", static_cast<int32_t>(GetMask()), devices::PropertyType::Int);
    devices::AddProperty(node, "Debounce", GetDebounce(), devices::PropertyType::UInt);
}

CTask* CParallelPortInputDevice::AllocateNewTask()
{
    // Each allocator returns a new object of LptKit's own type to the input framework.
    return new CParallelPortTask();
}

CRteObject* CParallelPortInputDevice::AllocateNewInputMask()
{
    return new CParallelPortInputMask();
}

CInputHistoryManager* CParallelPortInputDevice::AllocateNewInputHistoryManager()
{
    return new CParallelPortInputHistoryManager();
}

CResponseData* CParallelPortInputDevice::AllocateNewResponseData()
{
    return new CParallelPortResponseData();
}
