// The Clickpad device over a scripted driver: configurations, collection
// modes and lag-corrected times of the records it queues (also with a clock
// past 2^31 ms), lamps, trip level, response texts, allowable responses and
// the echo clients' lamps.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/clickpad/clickpad_device.h"
#include "devices/clickpad/clickpad_echo.h"
#include "devices/clickpad/clickpad_module.h"
#include "devices/clickpad/clickpad_responses.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

tessaly::FakeClock& ClickpadDeviceTestClock()
{
    // One static clock for the whole program; SetUp installs it and resets it to 10000 ms for each
    // test.
    static tessaly::FakeClock clock;
    return clock;
}

// Hands out the events a test queued; records what the device sent.
class ScriptedDriver final : public CClickpadClientDriverBase
{
public:
    struct Log
    {
        std::vector<uint32_t> lamps;
        std::vector<int32_t> levels;
        std::vector<int32_t> configurations;
        // The events that ReadEvent hands out, front first; each test fills this before calling
        // UpdateRawInputData.
        std::deque<clickpad::ClickpadEvent> events;
        bool open = false;
        // When false, Open fails and reports 9001 with the message "no box".
        bool openResult = true;
    };
    explicit ScriptedDriver(Log& log) : m_log(log) {}
    bool Open(const clickpad::ClickpadOpenSettings*) override
    {
        if (!m_log.openResult)
            SetLastError(9001, "no box");
        m_log.open = m_log.openResult;
        return m_log.open;
    }
    void Close() override { m_log.open = false; }
    // Both getters report the last value sent, or 0 if none was sent.
    uint32_t GetLamps() override { return m_log.lamps.empty() ? 0 : m_log.lamps.back(); }
    void SetLamps(uint32_t bits) override { m_log.lamps.push_back(bits); }
    int32_t GetVoiceKeyTripLevel() override { return m_log.levels.empty() ? 0 : m_log.levels.back(); }
    void SetVoiceKeyTripLevel(int32_t level) override { m_log.levels.push_back(level); }
    CRawInputData* ReadEvent() override
    {
        if (m_log.events.empty())
            return nullptr;
        const auto e = m_log.events.front();
        m_log.events.pop_front();
        auto* record = new CRawInputData();
        record->SetData(e.key);
        record->SetState(e.pressed);
        // The record's time carries the lag. The device's queued times below show that the lag is
        // taken off the clock.
        record->SetTime(e.lag);
        return record;
    }
    // Always 0; the tests check what the device sends through SetConfiguration instead.
    int32_t GetConfiguration() override { return 0; }
    void SetConfiguration(int32_t value) override { m_log.configurations.push_back(value); }
    bool IsOpen() override { return m_log.open; }

private:
    Log& m_log;
};

class ClickpadDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qzxSetRealtimeClock(&ClickpadDeviceTestClock());
        ClickpadDeviceTestClock().SetMilliseconds(10000);
        // The device takes ownership of the driver, which writes into m_log, a member that
        // outlives it until TearDown.
        m_device = new CClickpadInputDevice(std::make_unique<ScriptedDriver>(m_log));
        m_device->SetName("Box");
    }
    void TearDown() override
    {
        // Closes even when the test has already closed the device, which some tests do.
        m_device->Close();
        m_device->Release();
        qzxSetRealtimeClock(nullptr);
    }
    // The queued records as "key state time extra1", oldest first.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> out;
        auto& queue = m_device->GetRawInputDataQueue();
        while (CRawInputData* r = queue.GetItem())
        {
            // The last field is extra1, which keeps the raw key as the box reported it, before the
            // configuration's mapping.
            out.push_back(std::string(1, static_cast<char>(r->GetData())) + " " +
                          std::to_string(r->GetState()) + " " + std::to_string(r->GetTime()) + " " +
                          std::string(1, static_cast<char>(r->GetExtra1())));
            CReferencedObject::DropReference(r);
            queue.Delete();
        }
        return out;
    }

    ScriptedDriver::Log m_log;
    CClickpadInputDevice* m_device = nullptr;
};

TEST_F(ClickpadDevice, OpenSendsConfigurationTripLevelAndLampsOff)
{
    m_device->SetConfiguration(3);
    m_device->Open();
    EXPECT_EQ(m_log.configurations, (std::vector<int32_t>{3}));
    // Open sends the configuration, trip level 31 and all lamps off, one call each.
    EXPECT_EQ(m_log.levels, (std::vector<int32_t>{31}));
    EXPECT_EQ(m_log.lamps, (std::vector<uint32_t>{0}));
    // Settings are the driver's while it is open.
    EXPECT_THROW(m_device->SetCommPort(3), CRteException);
    m_device->Close();
    EXPECT_FALSE(m_log.open);
    EXPECT_EQ(m_log.lamps.back(), 0u);
    m_device->SetCommPort(3);
    // The port number becomes a Windows device path for COM3.
    EXPECT_EQ(m_device->GetPortName(), "\\\\.\\COM3");
}

TEST_F(ClickpadDevice, ConfigurationsMapAndDropTheSecondUnitsKeys)
{
    struct Case
    {
        int32_t configuration;
        std::vector<std::string> queued;
    };
    // From the expected records: configurations 1 and 2 keep one unit, dropping raw '2' or '7'.
    // Configurations 2 and 4 move the second unit's keys onto the first unit's numbers ('7' to
    // '2', 'A' to '5', '6' to '1'). The voice key passes in every configuration.
    const Case cases[] = {
        {0, {"7 1 10000 7", "2 1 10000 2", "^ 1 10000 ^"}},
        {1, {"2 1 10000 2", "^ 1 10000 ^"}},
        {2, {"2 1 10000 7", "^ 1 10000 ^"}},
        {3, {"7 1 10000 7", "2 1 10000 2", "^ 1 10000 ^"}},
        {4, {"2 1 10000 7", "2 1 10000 2", "^ 1 10000 ^"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.configuration);
        m_device->SetConfiguration(c.configuration);
        m_device->Open();
        m_log.events = {{'7', 1, 0}, {'2', 1, 0}, {'^', 1, 0}};
        m_device->UpdateRawInputData(true);
        EXPECT_EQ(Drain(), c.queued);
        m_device->Close();
    }
    m_device->SetConfiguration(4);
    m_device->Open();
    m_log.events = {{'A', 1, 0}, {'6', 1, 0}};
    m_device->UpdateRawInputData(true);
    EXPECT_EQ(Drain(), (std::vector<std::string>{"5 1 10000 A", "1 1 10000 6"}));
    // 4 is the highest configuration, so 5 is rejected.
    EXPECT_THROW(m_device->SetConfiguration(5), CRteException);
}

TEST_F(ClickpadDevice, CollectionModesKeepPressesReleasesBothOrNothing)
{
    struct Case
    {
        int32_t mode;
        size_t kept;
    };
    // Modes 1 and 2 each keep one of the two records, 3 keeps both, and 0 and the out-of-range 7
    // keep none.
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{0, 0}, Case{7, 0}})
    {
        m_device->SetCollectionMode(c.mode);
        m_device->Open();
        m_log.events = {{'1', 1, 0}, {'1', 0, 0}};
        m_device->UpdateRawInputData(true);
        EXPECT_EQ(Drain().size(), c.kept) << c.mode;
        m_device->Close();
    }
}

TEST_F(ClickpadDevice, TimesAreDatedBackByTheLag)
{
    m_device->Open();
    m_log.events = {{'1', 1, 2}, {'2', 1, 1}, {'3', 1, 0}};
    m_device->UpdateRawInputData(true);
    // With the clock at 10000, lags 2, 1 and 0 give 9998, 9999 and 10000.
    EXPECT_EQ(Drain(), (std::vector<std::string>{"1 1 9998 1", "2 1 9999 2", "3 1 10000 3"}));

    // A clock past 2^31 ms (and one about to wrap) dates back without an
    // overflow error: realtime times are modulo 2^32.
    struct Case
    {
        uint32_t now, lag, time;
    };
    // The third case wraps below zero: now 1 dates back to 0xFFFFFFFE.
    for (const Case& c : {Case{0x80000005u, 4, 0x80000000u}, Case{0xFFFFFFFFu, 2, 0xFFFFFFFDu},
                          Case{1u, 2, 0xFFFFFFFEu}, Case{0x7FFFFFFFu, 0, 0x7FFFFFFFu}})
        EXPECT_EQ(CClickpadInputDevice::LagCorrectedTime(c.now, c.lag), c.time) << c.now << " " << c.lag;
    // A clock above 2^31 ms; the record must still queue, dated back by its lag.
    ClickpadDeviceTestClock().SetMilliseconds(0x90000000u);
    m_log.events = {{'1', 1, 8}};
    EXPECT_NO_THROW(m_device->UpdateRawInputData(true));
    EXPECT_EQ(Drain(), (std::vector<std::string>{"1 1 " + std::to_string(0x90000000u - 10) + " 1"}));
}

TEST_F(ClickpadDevice, LampsTripLevelAndTheirErrors)
{
    EXPECT_THROW(m_device->Lamps("1", false), CRteException);      // 19009: closed
    EXPECT_THROW(m_device->GetVoiceKeyTripLevel(), CRteException); // 19009
    m_device->Open();
    m_log.lamps.clear();
    // Lamps 1, 3 and 5 are bits 0, 2 and 4, giving 0x15. Of the four calls, only three send a
    // command, and the last, with true, sends all five bits.
    m_device->Lamps(" 1 3 5", false);
    m_device->Lamps("16", false);
    m_device->Lamps("", false);
    m_device->Lamps("", true);
    EXPECT_EQ(m_log.lamps, (std::vector<uint32_t>{0x15, 0, 0x1F}));
    // The device rejects values outside 0 to 31 with 19005 instead of clamping them.
    for (int32_t bad : {32, -1})
    {
        try
        {
            m_device->SetVoiceKeyTripLevel(bad);
            ADD_FAILURE() << bad;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 19005u);
            EXPECT_STREQ(e.ErrMsg(), "Invalid Voice Key Trip Level Value");
        }
    }
    m_device->SetVoiceKeyTripLevel(12);
    EXPECT_EQ(m_device->GetVoiceKeyTripLevel(), 12);
}

TEST_F(ClickpadDevice, AFailedOpenIsError10051WithTheDriversError)
{
    m_log.openResult = false;
    try
    {
        m_device->Open();
        ADD_FAILURE() << "opened";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10051u);
        // 0x00002329 is 9001 in hex, the number ScriptedDriver sets when it fails. The message
        // also names the device.
        EXPECT_NE(std::string(e.ErrMsg()).find("Device Name: Box\nError: 0x00002329\nMessage: 'no box'"),
                  std::string::npos)
            << e.ErrMsg();
    }
    // A failed open leaves the device closed.
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

TEST_F(ClickpadDevice, ResponseTextsBothWays)
{
    struct Case
    {
        const char* text;
        int key; // 0: no record
        int state;
    };
    // "^", "0" and "H" give no record. "G" converts even though the allowable set rejects it. A
    // braced form with a minus is a release (state 0), and each record converts back to its own
    // text.
    const Case cases[] = {{"{-^}", '^', 0}, {"^", 0, 0},      {"{^}", '^', 1}, {"G", 'G', 1},
                          {"0", 0, 0},      {"{-5}", '5', 0}, {"H", 0, 0}};
    for (const Case& c : cases)
    {
        CRef<CRawInputData> record;
        record.Attach(m_device->ConvertResponseToRawInputData(c.text));
        ASSERT_EQ(static_cast<bool>(record), c.key != 0) << c.text;
        if (!record)
            continue;
        EXPECT_EQ(static_cast<int>(record->GetData()), c.key);
        EXPECT_EQ(static_cast<int>(record->GetState()), c.state);
        EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record.Get()), c.text);
    }
}

class TestableAllowable : public CClickpadAllowableResponseManager
{
public:
    using CClickpadAllowableResponseManager::IsResponseValid;
};

TEST(ClickpadAllowable, KeysOneToNineAndAAndTheVoiceKeyForms)
{
    // The destructor is protected, so the object is released instead of deleted.
    auto* allowed = new TestableAllowable();
    // "{ANY}" is accepted through the base check. Bare "^" and "{5}" without the minus are
    // rejected.
    for (const char* ok : {"1", "9", "A", "a", "{-5}", "{^}", "{-^}", "{ANY}"})
        EXPECT_TRUE(allowed->IsResponseValid(ok)) << ok;
    for (const char* bad : {"0", "B", "^", "{5}", "", "{-B}"})
        EXPECT_FALSE(allowed->IsResponseValid(bad)) << bad;
    allowed->Release();
}

TEST_F(ClickpadDevice, EchoClientsLightTheLampsOfTheResponses)
{
    m_device->Open();
    CRtePtr<CClickpadEchoClientManager> manager;
    manager.Attach(dynamic_cast<CClickpadEchoClientManager*>(m_device->GetEchoClients()));
    ASSERT_TRUE(manager);
    struct Case
    {
        int32_t mode;
        std::vector<std::string> responses;
        std::string lamps;
    };
    // From the cases: toggle turns a lamp off on a second press, sticky ignores releases, keys
    // past the fifth lamp and the voice key light nothing, and lamp text is listed in lamp order.
    const Case cases[] = {
        {qzLampModeNormal, {"1"}, "1"},
        {qzLampModeNormal, {"1", "{-1}"}, ""},
        {qzLampModeToggle, {"1", "{-1}", "1"}, ""},
        {qzLampModeSticky, {"1", "{-1}"}, "1"},
        {qzLampModeNormal, {"6", "{^}", "A"}, ""},
        {qzLampModeNormal, {"3", "1"}, "13"},
        {9, {"2", "{-2}"}, "2"}, // another value acts as sticky
    };
    for (const Case& c : cases)
    {
        CClickpadEchoClient* client = manager->CreateEchoClient();
        client->SetEnabled(true);
        client->SetLampMode(c.mode);
        for (const std::string& r : c.responses)
            client->AddEchoData(r);
        EXPECT_EQ(client->GetLampText(), c.lamps) << c.mode;
        // After Detach and Release, the manager no longer holds the client; the count check below
        // depends on both steps.
        client->Detach();
        client->Release();
    }
    EXPECT_EQ(manager->GetCount(), 0u);

    // After responses 1 and 3 the next poll sends all off, then lamps 1 and 3.
    CClickpadEchoClient* client = manager->CreateEchoClient();
    client->SetEnabled(true);
    client->AddEchoData("1");
    client->AddEchoData("3");
    m_log.lamps.clear();
    m_device->UpdateRawInputData(false);
    // 0x05 is bits 0 and 2, for lamps 1 and 3.
    EXPECT_EQ(m_log.lamps, (std::vector<uint32_t>{0, 0x05}));
    m_device->UpdateRawInputData(false);
    EXPECT_EQ(m_log.lamps.size(), 2u); // nothing changed since
    // Disabling with ClearAfter puts the lamps out.
    client->SetEnabled(false);
    // ClearAfter defaults to true, so disabling the client sends 0.
    EXPECT_EQ(m_log.lamps.back(), 0u);
    m_device->Close();
    // Closing the device empties the manager, but the client's own reference is still held until
    // Release.
    EXPECT_EQ(manager->GetCount(), 0u);
    client->Release();
}

TEST(ClickpadLampMode, NamesInAnyCase)
{
    EXPECT_EQ(clickpad::LampModeOf("sticky"), 2);
    EXPECT_EQ(clickpad::LampModeOf("NORMAL"), 0);
    EXPECT_EQ(clickpad::LampModeOf("Toggle"), 1);
    EXPECT_THROW(clickpad::LampModeOf("Off"), CRteException);
}

TEST(ClickpadKernelDrivers, ReportTheDriverAsNotInstalled)
{
    CClickpadClientDriverWdm wdm;
    const clickpad::ClickpadOpenSettings settings;
    EXPECT_FALSE(wdm.Open(&settings));
    // The kernel driver reports 19013 with the not-installed text, while the other driver reports
    // 9001 and still rejects level 32.
    EXPECT_EQ(wdm.GetLastErrorNumber(), 19013);
    EXPECT_NE(wdm.GetLastErrorMessage().find("The Clickpad Device Driver may not be installed"),
              std::string::npos);
    EXPECT_FALSE(wdm.IsOpen());
    CClickpadClientDriverVxd vxd;
    EXPECT_FALSE(vxd.Open(&settings));
    EXPECT_EQ(vxd.GetLastErrorNumber(), 9001);
    EXPECT_THROW(vxd.SetVoiceKeyTripLevel(32), CRteException);
}

} // namespace
