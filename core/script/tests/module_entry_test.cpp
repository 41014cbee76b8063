// The module contract driven as the engine drives it: Init, Register, calls,
// Term, and a second cycle in the same process.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/object/rte_object.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/target.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/binding_table.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "tests/fake_devices/fake_input_device.h"

using basekit_test::Stub;
using basekit_test::StubCall;

namespace
{

qzHINSTANCE const kInstance = reinterpret_cast<qzHINSTANCE>(0x5000);

int g_destroyed = 0;

class TrackedObject : public CRteObject
{
protected:
    ~TrackedObject() override { ++g_destroyed; }
};

class ModuleEntryTest : public ::testing::Test
{
protected:
    void SetUp() override { basekit_test::ResetStub(); }
    void TearDown() override { Term(0); }
};

} // namespace

TEST_F(ModuleEntryTest, FixedAnswers)
{
    EXPECT_EQ(GetRuntimeVersionPersist(), 301);
    EXPECT_EQ(SetBreakStatus(0x1FF), 0xFF) << "only the low byte is kept";
    EXPECT_EQ(GetBreakStatus(), 0xFF);
    EXPECT_EQ(SetBreakStatus(0x100), 0);
}

TEST_F(ModuleEntryTest, RegisterOpensAndClosesThePrototypeList)
{
    ASSERT_EQ(Init(kInstance), 1);
    EXPECT_NE(Register(), nullptr);
    EXPECT_EQ(Stub().begins, 1);
    EXPECT_EQ(Stub().ends, 1);

    Stub().refuseEnd = true;
    EXPECT_EQ(Register(), nullptr) << "a list the engine refuses to close";

    basekit_test::ResetStub();
    Stub().refuseBegin = true;
    EXPECT_EQ(Register(), nullptr);
    EXPECT_EQ(Stub().ends, 0) << "nothing to close when the list never opened";
}

TEST_F(ModuleEntryTest, TermResetsTheRunStateAndKeepsTheLastingSwitches)
{
    ASSERT_EQ(Init(kInstance), 1);
    EXPECT_EQ(GetEngineInstance(), kInstance);
    ASSERT_NE(Register(), nullptr);

    // A run changes the state.
    SetBreakStatus(1);
    qzxSetTerminateMode(2);
    qzxSetUserBreakState(-1);
    qzxSetSystemAbortWatchEnabled(false);
    qzxSetSystemAbortPromptEnabled(false);
    qzxSetSystemAbortWatchState(-2);
    qzxSetConditionalExitWatchEnabled(false);
    qzxSetConditionalExitState(-1);
    qzxSetWindowed(true);
    qzxSetHasFocus(true);
    qzxSetCursorVisible(1);
    qzxSetAutoResponseEnabled(true);
    qzxSetYieldDuringLongOperationsEnabled(false);
    qzxEnterManagementMode();
    qzxSetRealtimeClock(reinterpret_cast<CClock*>(0x10));
    qzxSetDefaultHWnd(reinterpret_cast<WindowHandle>(0x20));
    const RteTimingModeInfo onset{0, 777};
    qzxSetTimingModeInfo(&onset);
    CDebug* debug = qzxGetDebugObjectPtr(true);
    ASSERT_NE(debug, nullptr);
    auto* keyboard = new tessaly::FakeInputDevice();
    qzxSetDefaultKeyboardDevice(keyboard);
    keyboard->Release();
    g_destroyed = 0;
    new TrackedObject(); // still registered at Term

    // A call in between goes through the dispatch: an index without a
    // binding raises the internal error.
    uint16_t unused = 1;
    while (GetBindingTable()[unused])
    {
        ++unused;
    }
    StubCall call(1);
    RuntimeCallback(nullptr, unused, 0, call.Args());
    ASSERT_EQ(Stub().errors.size(), 1u);
    EXPECT_EQ(Stub().errors[0].number, 10110);

    Term(0);

    EXPECT_EQ(GetEngineInstance(), nullptr);
    EXPECT_EQ(GetBreakStatus(), 0);
    EXPECT_EQ(qzxGetTerminateMode(), 0);
    EXPECT_EQ(qzxGetUserBreakState(), 0);
    EXPECT_TRUE(qzxGetSystemAbortWatchEnabled());
    EXPECT_TRUE(qzxGetSystemAbortPromptEnabled());
    EXPECT_EQ(qzxGetSystemAbortWatchState(), 0);
    EXPECT_EQ(qzxGetConditionalExitState(), 0);
    EXPECT_FALSE(qzxGetAutoResponseEnabled());
    EXPECT_TRUE(qzxGetYieldDuringLongOperationsEnabled());
    EXPECT_FALSE(qzxGetManagementMode());
    EXPECT_EQ(qzxGetRealtimeClock(), nullptr);
    EXPECT_EQ(qzxGetDefaultHWnd(), nullptr);
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr);
    EXPECT_EQ(qzxGetDefaultKeyboardDevice(), nullptr);
    EXPECT_EQ(g_destroyed, 1) << "the object left registered is destroyed";
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 0);
    // Kept across Term.
    EXPECT_FALSE(qzxGetConditionalExitWatchEnabled());
    EXPECT_TRUE(qzxGetWindowed());
    EXPECT_TRUE(qzxGetHasFocus());
    EXPECT_EQ(qzxGetCursorVisible(), 1);

    // Init clears the timing-mode record; a second cycle works like the first.
    qzxSetTimingModeInfo(&onset);
    ASSERT_EQ(Init(kInstance), 1);
    RteTimingModeInfo info{};
    EXPECT_EQ(qzxGetTimingModeInfo(&info), 0u);
    EXPECT_NE(Register(), nullptr);

    qzxSetConditionalExitWatchEnabled(true);
    qzxSetWindowed(false);
    qzxSetHasFocus(false);
    qzxSetCursorVisible(0);
}

TEST_F(ModuleEntryTest, SetDefaultWindowTellsTheEngineInstance)
{
    qzxSetDefaultHWnd(reinterpret_cast<WindowHandle>(0x30));
    EXPECT_TRUE(Stub().controls.empty()) << "no instance before Init";

    ASSERT_EQ(Init(kInstance), 1);
    qzxSetDefaultHWnd(reinterpret_cast<WindowHandle>(0x40));
    ASSERT_EQ(Stub().controls.size(), 1u);
    EXPECT_EQ(Stub().controls[0].first, QZCI_SET_DIALOG_WINDOW);
    EXPECT_EQ(Stub().controls[0].second, 0x40);
    EXPECT_EQ(qzxGetDefaultHWnd(), reinterpret_cast<WindowHandle>(0x40));
}

TEST_F(ModuleEntryTest, DeviceManagerIsReleasedAtInitAndTerm)
{
    static int releases = 0;
    releases = 0;
    RuntimeStateServices services = GetRuntimeStateServices();
    const RuntimeStateServices saved = services;
    services.releaseDeviceManager = [] { ++releases; };
    SetRuntimeStateServices(services);

    ASSERT_EQ(Init(kInstance), 1);
    EXPECT_EQ(releases, 1) << "one left over from an earlier cycle";
    Term(0);
    EXPECT_EQ(releases, 2);
    SetRuntimeStateServices(saved);
}

namespace
{

std::vector<std::string> g_steps;

// Whether the getter hands out an object; the reference it adds goes back.
bool Holds(CRteObject* object)
{
    if (object)
    {
        object->Release();
    }
    return object != nullptr;
}

CTaskScheduleManager* g_schedule = nullptr;
CEventManager* g_eventManager = nullptr;

uint32_t RefCount(CRteObject* object)
{
    object->AddRef();
    return object->Release();
}

// Counts taken just before Term: the objects the test made (events among
// them) hold the schedule too, so "released" means one count fewer.
uint32_t g_scheduleCount = 0;
uint32_t g_eventManagerCount = 0;

bool ScheduleReleased()
{
    return RefCount(g_schedule) == g_scheduleCount - 1;
}

bool EventManagerReleased()
{
    return RefCount(g_eventManager) == g_eventManagerCount - 1;
}

// Each step records itself and what it finds of the module's own steps.
// The module's own release functions, put back after the recording test so
// that the tests after it (and the advisor's pointer to its one object) see
// the module as it was.
TermReleaseFunction g_originalReleases[static_cast<int32_t>(TermRelease::Count)] = {};

#define RECORD_STEP(name, check) [] { g_steps.push_back(std::string(name) + ((check) ? "" : " (out of order)")); }

} // namespace

TEST_F(ModuleEntryTest, TermReleasesTheSingletonsInItsOrder)
{
    ASSERT_EQ(Init(kInstance), 1);
    g_steps.clear();
    qzxGetDebugObjectPtr(true);
    auto* device = new tessaly::FakeInputDevice();
    qzxSetDefaultKeyboardDevice(device);
    SetLastRunObject(device);
    device->Release();
    qzxSetRealtimeClock(reinterpret_cast<CClock*>(0x10));
    qzxSetTerminateMode(2);
    // The module's task schedule and event manager, with a reference of the
    // test's own to see when the module lets go of them (the release of all
    // objects at the end of Term takes that one).
    g_schedule = CTaskScheduleManager::GetGlobal();
    g_eventManager = CEventManager::Instance();

    const struct
    {
        TermRelease step;
        TermReleaseFunction release;
    } steps[] = {
        {TermRelease::ColorManager,
         RECORD_STEP("colour", !qzxGetDebugObjectPtr(false) && Holds(qzxGetDefaultKeyboardDevice()))},
        {TermRelease::PortClientDriver, RECORD_STEP("port", !Holds(qzxGetDefaultKeyboardDevice()))},
        {TermRelease::DataSections, RECORD_STEP("data sections", true)},
        {TermRelease::RuntimeConfiguration, RECORD_STEP("configuration", true)},
        {TermRelease::RuntimeVersion, RECORD_STEP("version", true)},
        {TermRelease::CpuInfo, RECORD_STEP("cpu", true)},
        {TermRelease::ExperimentAdvisor,
         [] {
             g_steps.push_back("advisor");
             // The advisor forgets its object here; the release of all
             // objects later in Term would leave it pointing at a deleted one.
             if (auto release = g_originalReleases[static_cast<int32_t>(TermRelease::ExperimentAdvisor)])
                 release();
         }},
        {TermRelease::StartupInfo, RECORD_STEP("startup", !Holds(GetLastRunObject()) && ScheduleReleased())},
        {TermRelease::OutputFiles, RECORD_STEP("output files", true)},
        {TermRelease::ExperimentObject, RECORD_STEP("experiment", !EventManagerReleased())},
        {TermRelease::TargetRegion, RECORD_STEP("targets", EventManagerReleased() && qzxGetRealtimeClock())},
        {TermRelease::ExperimentNames,
         RECORD_STEP("names", !qzxGetRealtimeClock() && qzxGetTerminateMode() == 0 &&
                                  CRteObject::GetRteObjectCount() > 0)},
    };
    for (int32_t i = 0; i < static_cast<int32_t>(TermRelease::Count); ++i)
    {
        g_originalReleases[i] = GetTermRelease(static_cast<TermRelease>(i));
    }
    for (const auto& s : steps)
    {
        SetTermRelease(s.step, s.release);
    }
    // A step that throws does not keep the later ones from running.
    SetTermRelease(TermRelease::DataSections, [] {
        g_steps.push_back("data sections");
        throw std::runtime_error("release failed");
    });
    auto* stillRegistered = new TrackedObject();
    (void)stillRegistered;
    g_scheduleCount = RefCount(g_schedule);
    g_eventManagerCount = RefCount(g_eventManager);

    Term(0);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"colour", "port", "data sections", "configuration", "version", "cpu",
                                                 "advisor", "startup", "output files", "experiment", "targets",
                                                 "names"}));
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 0);
    for (int32_t i = 0; i < static_cast<int32_t>(TermRelease::Count); ++i)
    {
        SetTermRelease(static_cast<TermRelease>(i), g_originalReleases[i]);
    }
}

namespace
{

int g_driversDestroyed = 0;

class CountedPortDriver : public CPortClientDriverAnsi
{
public:
    ~CountedPortDriver() override { ++g_driversDestroyed; }
};

std::unique_ptr<CPortClientDriverBase> MakeCountedPortDriver()
{
    return std::make_unique<CountedPortDriver>();
}

} // namespace

TEST_F(ModuleEntryTest, TermEndsThePortDriverTargetRegionAndDeviceManager)
{
    ASSERT_EQ(Init(kInstance), 1);
    g_driversDestroyed = 0;
    SetPortClientDriverSources(&MakeCountedPortDriver, {});
    ASSERT_NE(qzxGetPortClientDriver(), nullptr);
    CTargetRegion* region = qzxGetTargetRegion();
    ASSERT_NE(region, nullptr);
    auto* device = new tessaly::FakeInputDevice();
    CDeviceManager* manager = CDevice::GetDeviceManager();
    ASSERT_NE(manager, nullptr) << "a device brings the manager";
    manager->Release();
    device->Release();

    Term(0);
    EXPECT_EQ(g_driversDestroyed, 1);
    EXPECT_EQ(CDevice::GetDeviceManager(), nullptr);
    // The module let its region go: the next one is a new object, while the
    // test's reference keeps the old one alive.
    CTargetRegion* next = qzxGetTargetRegion();
    EXPECT_NE(next, region);
    CReferencedObject::DropReference(next);
    CReferencedObject::DropReference(region);
    ReleaseTargetRegion();
    SetPortClientDriverSources(nullptr, {});
}
