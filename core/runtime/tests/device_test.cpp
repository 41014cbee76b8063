/*
 * Tests the CDevice life cycle on InputFixture's FakeInputDevice: opening, suspending, resuming,
 * init and close, and their bulk forms across all devices. It also covers the device manager:
 * suspend and resume, management mode, lookups by index and name, the XML device report, task
 * creation, and how long a named device lives. Several tests read shared state the fixture
 * provides, such as m_clock, the timing mode info and the script thread's cursor clip. They check
 * the call counts and logs the fake device records.
 */
#include <gtest/gtest.h>

#include "core/runtime/device_manager.h"
#include "core/runtime/tests/input_fixture.h"
#include "platform/xml/xml_document.h"

using namespace tessaly;

using DeviceTest = InputFixture;

// Opening an open device returns 1 without calling the open again, and so does opening while
// suspended. Resume performs the second real open.
TEST_F(DeviceTest, OpenTwiceOrWhileSuspendedReturnsOneAndChangesNothing)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    EXPECT_EQ(device->Open(), 1u);
    device->Suspend();
    EXPECT_EQ(device->GetState(), CDevice::StateSuspended);
    EXPECT_EQ(device->Open(), 1u);
    EXPECT_EQ(device->GetOpenDeviceCount(), 1);
    device->Resume();
    EXPECT_EQ(device->GetState(), CDevice::StateOpen);
    EXPECT_EQ(device->GetOpenDeviceCount(), 2);
}

// The failing code from the open is returned as is. The device is left closed and not initialised,
// with its close routine called at least once.
TEST_F(DeviceTest, FailingOpenLeavesTheDeviceClosedAndUninitialised)
{
    auto* device = new FakeInputDevice();
    device->SetOpenResult(5);
    EXPECT_EQ(device->Open(), 5u);
    EXPECT_EQ(device->GetState(), CDevice::StateClosed);
    EXPECT_FALSE(device->IsInit());
    EXPECT_GE(device->GetCloseDeviceCount(), 1);
    // Resume that fails to reopen closes the device.
    device->SetOpenResult(0);
    ASSERT_EQ(device->Open(), 0u);
    device->Suspend();
    device->SetOpenResult(7);
    device->Resume();
    // Suspend closes the device, so Resume has to open it again. When that fails with 7, the
    // device ends up closed.
    EXPECT_EQ(device->GetState(), CDevice::StateClosed);
}

TEST_F(DeviceTest, InitOnlyWhenOpen)
{
    auto* device = new FakeInputDevice();
    device->SetName("Pad");
    try
    {
        device->Init();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        // Error 10053 names both the device and the method.
        EXPECT_EQ(e.ErrNum(), 10053u);
        EXPECT_STREQ(e.ErrMsg(),
                     "The device must be open prior to calling this method\nDevice Name: Pad\nMethod: Init");
    }
    // InitAll skips a closed device instead of throwing, and initialises it once it is open.
    EXPECT_NO_THROW(CDevice::InitAll());
    ASSERT_EQ(device->Open(), 0u);
    CDevice::InitAll();
    EXPECT_TRUE(device->IsInit());
    device->Close();
    EXPECT_FALSE(device->IsInit());
}

TEST_F(DeviceTest, SuspendAllUninitialisesEveryDeviceBeforeSuspendingAny)
{
    FakeInputDevice* a = MakeOpenDevice("A");
    FakeInputDevice* b = MakeOpenDevice("B");
    std::vector<std::string> calls;
    a->SetSharedCallLog(&calls);
    b->SetSharedCallLog(&calls);
    CDevice::SuspendAll();
    // Suspending closes the device, which uninitialises it once more.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:UnInit", "B:UnInit", "A:Suspend", "A:UnInit", "B:Suspend",
                                               "B:UnInit"}));
    calls.clear();
    CDevice::ResumeAll();
    // ResumeAll resumes each device in order and leaves each initialised again.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:Resume", "B:Resume"}));
    EXPECT_TRUE(a->IsInit());
    EXPECT_TRUE(b->IsInit());
    a->SetSharedCallLog(nullptr);
    b->SetSharedCallLog(nullptr);
}

TEST_F(DeviceTest, ManagerSuspendResumeShiftsCumulativeTiming)
{
    MakeOpenDevice("Keys");
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    ASSERT_TRUE(manager);
    // The second field, 5000, is the cumulative time that Resume adds the suspended span to.
    RteTimingModeInfo info{0, 5000};
    qzxSetTimingModeInfo(&info);
    manager->Suspend();
    EXPECT_TRUE(manager->IsSuspended());
    try
    {
        manager->Suspend();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        // Suspending twice throws 10011, and resuming twice throws 10012.
        EXPECT_EQ(e.ErrNum(), 10011u);
    }
    m_clock.AdvanceMilliseconds(250);
    manager->Resume();
    // 250 ms passed while suspended, so the cumulative time becomes 5000 + 250.
    EXPECT_EQ(qzxGetTimingModeInfo(nullptr), 5250u);
    try
    {
        manager->Resume();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10012u);
    }
}

TEST_F(DeviceTest, ManagementModeSignalsOnceAndNeverLowersCumulativeTiming)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    ScriptThreadCursor().SetClip(WindowRect{0, 0, 100, 100});
    manager->SignalManagementMode(true);
    // Entering management mode twice passes it on to the device, and the cursor clip is cleared
    // while the mode lasts.
    manager->SignalManagementMode(true);
    EXPECT_TRUE(device->GetManagementMode());
    EXPECT_FALSE(ScriptThreadCursor().GetClip().has_value());

    struct Case
    {
        uint32_t cumulative;
        uint32_t expected;
    };
    // On leaving management mode, 9000 is kept and 500 comes back as 1000. The first pass has
    // already left the mode, so the second enters it again first.
    for (const Case c : {Case{9000, 9000}, Case{500, 1000}})
    {
        if (!manager->IsManagementMode())
            manager->SignalManagementMode(true);
        RteTimingModeInfo info{0, c.cumulative};
        qzxSetTimingModeInfo(&info);
        manager->SignalManagementMode(false);
        EXPECT_EQ(qzxGetTimingModeInfo(nullptr), c.expected);
    }
    EXPECT_FALSE(device->GetManagementMode());
    // Leaving the mode restores the clip that was there before, which the test then clears.
    EXPECT_EQ(ScriptThreadCursor().GetClip(), (WindowRect{0, 0, 100, 100}));
    ScriptThreadCursor().SetClip(std::nullopt);
}

TEST_F(DeviceTest, ManagerFindsDevicesByIndexAndName)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    auto* other = new FakeEchoClient();
    other->SetName("NotADevice");
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    const uint32_t count = manager->GetDeviceCount();
    // Index 0 and count + 1 both give null.
    EXPECT_EQ(manager->GetDevice(0u), nullptr);
    EXPECT_EQ(manager->GetDevice(count + 1), nullptr);
    CRtePtr<CDevice> found;
    // Name lookup ignores case, so "keys" finds "Keys". An object that is not a device is not
    // found by name.
    found.Attach(manager->GetDevice(std::string_view("keys")));
    EXPECT_EQ(found.Get(), device);
    EXPECT_EQ(manager->GetDevice(std::string_view("NotADevice")), nullptr);
}

TEST_F(DeviceTest, AdvisorReportEntryNamesTheCollectionMode)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    struct Case
    {
        int32_t mode;
        const char* text;
    };
    // Mode 1 is reported as "Presses Only" and 3 as "Presses and Releases". Any other mode reads
    // "(unknown)".
    for (const Case c : {Case{1, "Presses Only"}, Case{3, "Presses and Releases"}, Case{7, "(unknown)"}})
    {
        device->SetCollectionMode(c.mode);
        xml::XmlDocument document;
        document.SetDocumentElement(document.CreateElement("Devices"));
        const xml::XmlNode root = document.GetDocumentElement();
        device->SaveDeviceInfo(&root);
        const std::string text = document.SaveToText();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The device name appears as a string property, and "(none)" also appears in the report.
        EXPECT_NE(text.find("\"string\">Keys</PropertyValue>"), std::string::npos) << text;
        EXPECT_NE(text.find("(none)"), std::string::npos);
    }
}

TEST_F(DeviceTest, TasksNeedADeviceClassThatHasThem)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    try
    {
        device->CreateTask("Press", 0, "x", "", "", "", true);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        // This device class has no tasks, so CreateTask throws 10071.
        EXPECT_EQ(e.ErrNum(), 10071u);
    }
    // With equal bounds, GetRandom can only give that bound.
    EXPECT_EQ(static_cast<uint32_t>(device->GetRandom(5, 5)), 5u);
}

// A device is found by name while it lives; the table holds no reference of
// its own, so a named device the script lets go of is closed and destroyed
// (with its open and close events) and leaves the device list.
TEST_F(DeviceTest, NamedDeviceGoesWithItsLastReference)
{
    // The first one also makes the module's managers, which stay.
    for (int trial = 0; trial < 3; ++trial)
    {
        // Counted before each trial. From the second trial on, the count must match it again once
        // the device and the manager reference are gone.
        const int32_t objectsBefore = CRteObject::GetRteObjectCount();
        auto* device = new FakeInputDevice();
        device->SetName("PerTrial");
        CRtePtr<CDeviceManager> manager;
        manager.Attach(CDevice::GetDeviceManager());
        ASSERT_NE(manager.Get(), nullptr);
        const uint32_t devices = manager->GetDeviceCount();
        CRtePtr<CDevice> found;
        found.Attach(manager->GetDevice(std::string_view("PerTrial")));
        EXPECT_EQ(found.Get(), device);
        found = nullptr;
        device->Release();
        // Releasing the only reference removes the device from the manager's list, and its name no
        // longer finds it.
        EXPECT_EQ(manager->GetDeviceCount(), devices - 1);
        EXPECT_EQ(manager->GetDevice(std::string_view("PerTrial")), nullptr);
        manager = nullptr;
        if (trial > 0)
        {
            EXPECT_EQ(CRteObject::GetRteObjectCount(), objectsBefore) << trial;
        }
    }
}
