// Shared set-up of the display engine tests.
#include "display/engine/tests/support/display_fixture.h"

#include "core/object/basekit_strings.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/kernel_blank_recorder.h"
#include "platform/display/display_backend.h"

using namespace tessaly::display;

namespace displaytest
{

// Every call is counted, even a failing one. answersBeforeFailing = 2 answers two calls and fails
// from the third on, and -1 never fails. Inside the blind window the call succeeds but always
// reports "not in blank"; otherwise the base device answers.
HResult TestDisplay::GetVerticalBlankStatus(bool& inBlank)
{
    ++statusCalls;
    if (failStatus || answersBeforeFailing == 0)
        return kErrGeneric;
    if (answersBeforeFailing > 0)
        --answersBeforeFailing;
    if (blindUntilUs != 0 && ClockMicro() < blindUntilUs)
    {
        inBlank = false;
        return kOk;
    }
    return CDisplayDevice::GetVerticalBlankStatus(inBlank);
}

// When failKernelWaits is set, the wait returns false at once without asking the base device.
bool TestDisplay::WaitKernelBlank(const CancelToken* cancel)
{
    if (failKernelWaits)
        return false;
    return CDisplayDevice::WaitKernelBlank(cancel);
}

// UseTopology attaches the virtual time's blank sources before the counter and clock are built,
// because both read their time through m_time.
void DisplayTest::SetUp()
{
    EnsureBaseKitStrings();
    m_context = new MapContext();
    CDisplayPlatform::ForceSystemBranch(false);
    CDisplayPlatform::SetCompatApplied(false);
    CKernelBlankRecorder::ResetSynthesizeFlag();
    ResetDisplayCatchDuration();
    qzxSetWindowed(false);
    // Rebuilds the back-end so each test starts with one monitor, even if an earlier test changed
    // the topology.
    UseTopology(DisplayTopology::Single());
    m_counter = std::make_unique<VirtualCounter>(m_time);
    m_previousCounter = tessaly::SetCounterForTesting(m_counter.get());
    m_clock = std::make_unique<VirtualClock>(m_time);
    qzxSetRealtimeClock(m_clock.get());
}

void DisplayTest::TearDown()
{
    ReleaseDisplayDeviceList();
    CDevice::ReleaseDeviceManager();
    CTaskScheduleManager::ReleaseGlobal();
    CEventManager::DeleteInstance();
    // As the module's end does: the held last run and onset objects go
    // before every object is released.
    SetLastRunObject(nullptr);
    SetLastOnsetObject(nullptr);
    CRteObject::ReleaseAll();
    // The clock and counter are unhooked before m_time lets go of its sources, so no global
    // reading can reach a source that is about to be destroyed.
    qzxSetRealtimeClock(nullptr);
    tessaly::SetCounterForTesting(m_previousCounter);
    // m_time holds raw pointers to sources owned by the back-end and may hold the driver role, so
    // it is cleared before the back-end is dropped.
    m_time.Attach({});
    CDisplayPlatform::SetBackend(nullptr);
    CDisplayPlatform::ForceSystemBranch(std::nullopt);
    CDisplayPlatform::SetCompatApplied(false);
    qzxSetWindowed(false);
}

void DisplayTest::UseTopology(const DisplayTopology& topology)
{
    BackendOptions options;
    options.name = "offscreen";
    options.topology = topology;
    options.virtualTime = true;
    std::string error;
    auto backend = CreateDisplayBackend(options, error);
    ASSERT_TRUE(backend) << error;
    std::vector<VirtualBlankSource*> sources;
    // Index 0 is asked for even when the topology lists no monitors, so a single-monitor back-end
    // still supplies the time. Indexes that have no blank source are skipped.
    for (size_t i = 0; i < topology.monitors.size() || i == 0; ++i)
        if (auto* s = backend->GetVerticalBlank(static_cast<int32_t>(i)))
            sources.push_back(static_cast<VirtualBlankSource*>(s));
    // The sources are attached while `backend` is still held locally, because ownership moves to
    // the platform on the next line.
    m_time.Attach(sources);
    CDisplayPlatform::SetBackend(std::move(backend));
}

TestDisplay* DisplayTest::MakeDevice(const std::string& name)
{
    auto* device = new TestDisplay();
    device->SetName(name);
    return device;
}

TestDisplay* DisplayTest::OpenDevice(const std::string& name, int32_t index, int32_t width, int32_t height,
                                     int32_t depth)
{
    TestDisplay* device = MakeDevice(name);
    DisplayDeviceInfo info;
    info.XRes = width;
    info.YRes = height;
    info.ColorDepth = depth;
    info.DisplayIndex = index;
    // Only the mode, colour depth and display index are set, and every other field keeps its
    // default.
    device->OpenWithDeviceInfo(info);
    return device;
}

TestDisplay* DisplayTest::StartFlippingDisplay(const std::string& api)
{
    SetValue("Display.API", api);
    TestDisplay* d = MakeDevice("Display");
    // Page flipping is switched on before the open, and the API is set in the context beforehand
    // so the open can read it.
    d->SetFlippingEnabled(true);
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    d->OpenWithDeviceInfo(info);
    d->Init();
    return d;
}

} // namespace displaytest
