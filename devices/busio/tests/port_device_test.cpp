// The raw I/O port device on the register-level fake: masking and
// inversion, the idle state at open, per-bit debouncing by clock time, the
// bit names from "1" to "W", the port values a response carries, and the
// open's refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"
#include "devices/busio/port_input_device.h"
#include "devices/busio/port_responses.h"
#include "devices/common/tests/support/queued_records.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_port_io.h"

namespace
{

// SetPort writes the value's bytes from this address upward.
constexpr uint16_t kPort = 0x300;

// This is global because MakeDriver is a plain function passed to SetPortClientDriverSources, so
// it cannot reach fixture members.
std::shared_ptr<tessaly::FakePortSpace> g_space;

std::unique_ptr<CPortClientDriverBase> MakeDriver()
{
    return std::make_unique<CPortClientDriverAnsi>(g_space);
}

using Event = devices_test::QueuedRecord;

class PortDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_space = std::make_shared<tessaly::FakePortSpace>();
        // Each driver made during a test reads this test's fresh port space.
        SetPortClientDriverSources(&MakeDriver, {});
        // Later times are set explicitly per test; for example, the debounce test uses 2000 and
        // 3000.
        m_clock.SetMilliseconds(1000);
        qzxSetRealtimeClock(&m_clock);
        m_device = new CPortInputDevice();
        m_device->SetName("Port");
    }
    void TearDown() override
    {
        // The device is reference-counted, so it is released rather than deleted. The driver and
        // its sources are cleared before the port space goes away.
        m_device->Close();
        m_device->Release();
        ReleasePortClientDriver();
        SetPortClientDriverSources(nullptr, {});
        qzxSetRealtimeClock(nullptr);
        g_space.reset();
    }

    void Open(int32_t size, uint32_t mask, bool invert = false, int32_t debounce = 0, int32_t collection = 3)
    {
        PortDeviceInfo info;
        info.Address = kPort;
        info.Size = size;
        info.Mask = static_cast<int32_t>(mask);
        info.Invert = invert;
        info.Debounce = debounce;
        info.CollectionMode = collection;
        m_device->OpenWithDeviceInfo(info);
    }

    void SetPort(uint32_t value, int bytes = 1)
    {
        // Bytes are written little-endian: byte i goes to kPort + i, so 0x8001 over 2 bytes writes
        // 0x01 and then 0x80.
        for (int i = 0; i < bytes; ++i)
            g_space->SetRegister(static_cast<uint16_t>(kPort + i), static_cast<uint8_t>(value >> (8 * i)));
    }

    std::vector<Event> Poll()
    {
        m_device->UpdateRawInputData(false);
        return devices_test::TakeQueuedRecords(*m_device);
    }

    std::vector<std::string> Responses() { return devices_test::ResponsesOf(Poll()); }

    tessaly::FakeClock m_clock;
    CPortInputDevice* m_device = nullptr;
};

TEST_F(PortDevice, MaskedBitsArePressesWithThePortValues)
{
    Open(8, 0x0F);
    // With mask 0x0F, 0x31 masks to 0x01, so only bit 0 ("1") presses. extra1 carries the raw
    // 0x31, and extra2 carries the masked 0x01.
    SetPort(0x31);
    const std::vector<Event> events = Poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].response, "1");
    EXPECT_EQ(events[0].extra1, 0x31u);
    EXPECT_EQ(events[0].extra2, 0x01u);
    SetPort(0x30);
    // 0x30 masks to 0, which releases bit 0.
    EXPECT_EQ(Responses(), std::vector<std::string>{"{-1}"});
}

TEST_F(PortDevice, AnInvertedPortStartsWithItsMaskedBitsSet)
{
    Open(8, 0x0F, true);
    // Inverted, 0xFF reads as 0x00, so the four masked bits that the open treated as set all
    // release.
    SetPort(0xFF);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"{-1}", "{-2}", "{-3}", "{-4}"}));
    // Inverted, 0xFE reads as 0x01, which presses bit 0 only.
    SetPort(0xFE);
    EXPECT_EQ(Responses(), std::vector<std::string>{"1"});
}

TEST_F(PortDevice, ABitMustHoldForTheDebounceTime)
{
    // The debounce is 5 ms over all eight bits.
    Open(8, 0xFF, false, 5);
    // Set for 3 ms, polled every millisecond: nothing.
    SetPort(0x04);
    for (uint32_t t = 2000; t <= 2003; ++t)
    {
        m_clock.SetMilliseconds(t);
        EXPECT_TRUE(Poll().empty()) << t;
    }
    // The bit drops before 5 ms have passed, so no press was reported, and therefore no release
    // follows at 2004.
    SetPort(0x00);
    m_clock.SetMilliseconds(2004);
    EXPECT_TRUE(Poll().empty());
    // Held for 6 ms: one press, stamped with the first poll that saw it.
    SetPort(0x04);
    std::vector<Event> all;
    for (uint32_t t = 3000; t <= 3006; ++t)
    {
        m_clock.SetMilliseconds(t);
        for (const Event& e : Poll())
            all.push_back(e);
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].response, "3");
    // The press is reported later, but its time is the first poll that saw it, 3000.
    EXPECT_EQ(all[0].time, 3000u);
}

TEST_F(PortDevice, ThirtyTwoBitsAreNamedOneToW)
{
    Open(32, 0xFFFFFFFF, false, 0, 1);
    // Bits 9 and 31 over 4 bytes come out as "A" and "W".
    SetPort((1u << 9) | (1u << 31), 4);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"A", "W"}));
    // "X" is past 'W', "0" is not a name, "{-X}" is the release form of a non-name, and "10" has
    // two characters.
    for (const char* bad : {"X", "0", "{-X}", "10"})
        EXPECT_EQ(m_device->ConvertResponseToRawInputData(bad), nullptr) << bad;
    for (const char* good : {"1", "9", "A", "W", "{-W}"})
        EXPECT_TRUE(CPortInputDevice::IsResponseName(good)) << good;
}

TEST_F(PortDevice, SixteenBitsReadAWord)
{
    Open(16, 0xFFFF);
    // 0x8001 sets bits 0 and 15, which are named "1" and 'A' + 6 = 'G'.
    SetPort(0x8001, 2);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1", "G"}));
}

TEST_F(PortDevice, AnInvalidSizeIsRefusedBeforeTheOpen)
{
    try
    {
        // 12 is not 8, 16 or 32, so 16001 is raised before the open.
        Open(12, 0xFF);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 16001u);
        EXPECT_STREQ(e.ErrMsg(), "Invalid Size");
    }
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

TEST_F(PortDevice, ADriverThatCannotBeMadeFailsTheOpen)
{
    // This drops the driver that SetUp's sources may have made and installs a source that throws.
    // The open then raises 10051, and the device keeps 10009 as its last error.
    ReleasePortClientDriver();
    SetPortClientDriverSources([]() -> std::unique_ptr<CPortClientDriverBase>
                               { throw CRteException(10055, "no driver", false); },
                               {});
    try
    {
        Open(8, 0xFF);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10051u);
    }
    EXPECT_EQ(m_device->GetLastErrorNumber(), 10009);
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

} // namespace
