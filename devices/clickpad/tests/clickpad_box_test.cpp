// The Clickpad device with its user-mode driver on the simulated box: the
// commands of open and close on the line, key presses and the voice key
// through the reader thread, lamps and trip levels, the box unplugged
// mid-run, and a device closed and opened again many times while the box
// keeps sending. Waits are bounded; nothing depends on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/clickpad/clickpad_device.h"
#include "tests/fake_clock/fake_clock.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace
{

constexpr int32_t kClickpadBoxPort = 9;

tessaly::FakeClock& ClickpadBoxTestClock()
{
    static tessaly::FakeClock clock;
    return clock;
}

class ClickpadBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_box.IsRunning());
        ::setenv(("TESSALY_COM" + std::to_string(kClickpadBoxPort)).c_str(), m_box.DevicePath().c_str(), 1);
        qzxSetRealtimeClock(&ClickpadBoxTestClock());
        ClickpadBoxTestClock().SetMilliseconds(1000);
        m_device = new CClickpadInputDevice();
        m_device->SetName("Box");
        m_device->SetCommPort(kClickpadBoxPort);
        m_device->SetCollectionMode(3);
    }
    void TearDown() override
    {
        m_device->Close();
        m_device->Release();
        qzxSetRealtimeClock(nullptr);
        ::unsetenv(("TESSALY_COM" + std::to_string(kClickpadBoxPort)).c_str());
    }
    // Polls until `count` records wait, then takes them as "key state".
    std::vector<std::string> Collect(size_t count)
    {
        std::vector<std::string> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto& queue = m_device->GetRawInputDataQueue();
        while (out.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            m_device->UpdateRawInputData(true);
            while (CRawInputData* r = queue.GetItem())
            {
                out.push_back(std::string(1, static_cast<char>(r->GetData())) + " " +
                              std::to_string(r->GetState()));
                CReferencedObject::DropReference(r);
                queue.Delete();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }

    // Lets the box send the present state for longer than the debounce
    // (a shorter change is lost by design).
    void HoldState()
    {
        const uint64_t start = m_box.GetBytesSent();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_box.GetBytesSent() < start + 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    tessaly::sim::ClickpadBox m_box;
    CClickpadInputDevice* m_device = nullptr;
};

TEST_F(ClickpadBox, OpenSetsLampsAndLevelAndCloseSaysGoodbyeLast)
{
    m_device->Open();
    ASSERT_TRUE(m_box.WaitForCommands(3, std::chrono::seconds(5)));
    // Lamps off and level 31 from the line's set-up, level 31 again from the
    // device; the lamps, already off, are not sent twice.
    EXPECT_EQ(m_box.GetCommands(), (std::vector<uint8_t>{0xE0, 0xA0, 0xA0}));
    m_device->Lamps("135", false);
    m_device->Lamps("135", false);
    m_device->SetVoiceKeyTripLevel(0);
    m_device->Close();
    ASSERT_TRUE(m_box.WaitForCommands(7, std::chrono::seconds(5)));
    EXPECT_EQ(m_box.GetCommands(), (std::vector<uint8_t>{0xE0, 0xA0, 0xA0, 0xF5, 0xBF, 0xE0, 0x60}));
    EXPECT_TRUE(m_box.HasClosed());
    EXPECT_EQ(m_box.GetLamps(), 0);
}

TEST_F(ClickpadBox, KeyPressesAndTheVoiceKeyArriveAsRecords)
{
    m_device->Open();
    m_box.Press(0);
    EXPECT_EQ(Collect(1), (std::vector<std::string>{"1 1"}));
    HoldState();
    m_box.Release(0);
    EXPECT_EQ(Collect(1), (std::vector<std::string>{"1 0"}));
    m_device->Close();

    m_device->SetConfiguration(3);
    m_device->Open();
    m_box.SetState(0x20);
    EXPECT_EQ(Collect(1), (std::vector<std::string>{"^ 1"}));
    HoldState();
    m_box.SetState(0x81); // the voice key let go, the second unit's first key down
    EXPECT_EQ(Collect(2), (std::vector<std::string>{"6 1", "^ 0"}));
}

TEST_F(ClickpadBox, AnUnpluggedBoxEndsTheReaderAndTheDeviceStillCloses)
{
    m_device->Open();
    auto* driver = dynamic_cast<CClickpadClientDriverUM*>(m_device->GetDriver());
    ASSERT_NE(driver, nullptr);
    m_box.Unplug();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!driver->GetServer()->IsLineLost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(driver->GetServer()->IsLineLost());
    EXPECT_NO_THROW(m_device->UpdateRawInputData(false));
    EXPECT_NO_THROW(m_device->Lamps("1", false));
    m_device->Close();
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

TEST_F(ClickpadBox, ClosingWhileTheBoxSendsWaitsForTheReaderEveryTime)
{
    // The box sends all the time; every close must wait for the reader
    // before the line and the ring go (the sanitizer builds see a late one).
    m_box.SetState(0x01);
    for (int i = 0; i < 20; ++i)
    {
        m_device->Open();
        m_box.SetState(static_cast<uint8_t>(i & 1));
        m_device->UpdateRawInputData(true);
        m_device->Close();
    }
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

TEST_F(ClickpadBox, AMissingPortFailsTheOpenWithTheDriversError)
{
    ::setenv(("TESSALY_COM" + std::to_string(kClickpadBoxPort)).c_str(), "/nonexistent/tty", 1);
    EXPECT_THROW(m_device->Open(), CRteException);
    EXPECT_EQ(m_device->GetLastErrorNumber(), 9001);
    EXPECT_EQ(m_device->GetLastErrorMessage(),
              "Unable to open the CLICKPAD\n\nLast Error: 0x00000002\nCategory: 0x00000000\nStatus: "
              "0x00000000\nExtended: 0x00000000");
}

} // namespace
