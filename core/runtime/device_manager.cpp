/*
 * Runs the device-wide phases of the script runtime: initialisation, suspension and management
 * mode, each followed or bracketed by events fired with the realtime clock's time. Two
 * runtime-state services installed here take the manager from CDevice and release it after the
 * call; the manager in turn drives every cached device through CDevice's static All functions.
 * Suspend raises 10011 when IsSuspended is true and Resume raises 10012 when it is false, so they
 * must alternate, and the time spent suspended pushes the next target onset later on resume.
 */
#include "core/runtime/device_manager.h"

#include "common/guid_text.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/device.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"

namespace
{
constexpr GUID kBeforeInitGuid = GuidLiteral("{778DEB41-8B8B-4B1E-967F-1045052E19D9}");
constexpr GUID kAfterInitGuid = GuidLiteral("{F86EFBE0-4F66-43B8-B2B2-030A1723281A}");
constexpr GUID kBeforeManagementModeGuid = GuidLiteral("{3F771CA2-354E-4C7B-8CFF-7AE905B34912}");
constexpr GUID kAfterManagementModeGuid = GuidLiteral("{72D4261F-1B20-4780-81AC-4F2F2836AB66}");

// The nice value of an idle-priority process.
constexpr int kIdleNice = 19;

void SignalManagementModeService(bool enter)
{
    if (CDeviceManager* manager = CDevice::GetDeviceManager())
    {
        manager->SignalManagementMode(enter);
        manager->Release();
    }
}

void SignalClockStopService(bool stopped)
{
    if (CDeviceManager* manager = CDevice::GetDeviceManager())
    {
        manager->SignalClockStop(stopped);
        manager->Release();
    }
}

// Installs the services during static initialisation; CDevice's constructor installs them again,
// which the check in InstallDeviceManagerServices turns into a no-op.
const bool g_deviceManagerInstalled = (InstallDeviceManagerServices(), true);
} // namespace

void InstallDeviceManagerServices()
{
    const RuntimeStateServices& current = GetRuntimeStateServices();
    if (current.signalManagementMode == &SignalManagementModeService &&
        current.signalClockStop == &SignalClockStopService)
        return;
    // Only the two entries are replaced; every other service in the current set is kept.
    RuntimeStateServices services = current;
    services.signalManagementMode = &SignalManagementModeService;
    services.signalClockStop = &SignalClockStopService;
    SetRuntimeStateServices(services);
}

CDeviceManager::CDeviceManager()
{
    (void)g_deviceManagerInstalled;
    EnsureBaseKitStrings();
    m_pBeforeInitEvent.Attach(new CRteEvent(kBeforeInitGuid, "", "BeforeInit", nullptr));
    m_pAfterInitEvent.Attach(new CRteEvent(kAfterInitGuid, "", "AfterInit", nullptr));
    m_pBeforeManagementModeEvent.Attach(
        new CRteEvent(kBeforeManagementModeGuid, "", "BeforeManagementMode", nullptr));
    m_pAfterManagementModeEvent.Attach(
        new CRteEvent(kAfterManagementModeGuid, "", "AfterManagementMode", nullptr));
}

CDeviceManager::~CDeviceManager() = default;

void CDeviceManager::Shutdown()
{
    for (auto* event : {&m_pBeforeInitEvent, &m_pAfterInitEvent, &m_pBeforeManagementModeEvent,
                        &m_pAfterManagementModeEvent})
        if (*event)
        {
            (*event)->Close();
            *event = nullptr;
        }
    CRteObject::Shutdown();
}

void CDeviceManager::Fire(CRteEvent* event, uint32_t time)
{
    if (event)
        event->Fire(static_cast<int32_t>(time));
}

CDevice* CDeviceManager::GetDevice(uint32_t index)
{
    return CDevice::GetDeviceAt(index);
}

CDevice* CDeviceManager::GetDevice(std::string_view name)
{
    CRteObject* object = CRteObject::GetRteObject(name);
    // An object under that name that is not a device has its reference released and null is
    // returned.
    auto* device = dynamic_cast<CDevice*>(object);
    if (device == nullptr && object)
        object->Release();
    return device;
}

uint32_t CDeviceManager::GetDeviceCount()
{
    return CDevice::GetDeviceCount();
}

void CDeviceManager::Init()
{
    CClock* clock = qzxGetRealtimeClock();
    if (clock == nullptr)
        return;
    // The auto-response settings are applied before BeforeInit fires and before any device's Init.
    ApplyAutoResponseEnvironment();
    Fire(m_pBeforeInitEvent, clock->GetTime());
    CDevice::InitAll();
    Fire(m_pAfterInitEvent, clock->GetTime());
}

void CDeviceManager::UnInit()
{
    CDevice::UnInitAll();
}

void CDeviceManager::SignalClockStop(bool stopped)
{
    CDevice::SignalClockStopAll(stopped);
}

void CDeviceManager::Suspend()
{
    if (IsSuspended())
        ThrowRteException(10011);
    CClock* clock = qzxGetRealtimeClock();
    if (clock == nullptr)
        return;
    uint32_t t = clock->GetTime();
    CDevice::SuspendAll();
    // Idle priority while suspended, but only when the thread may come back.
    IThreadScheduler& scheduler = CurrentThreadScheduler();
    m_savedScheduling = scheduler.Current();
    // Evaluated left to right and stopping at the first failure; the flag tells Resume whether to
    // restore the saved scheduling.
    m_bLoweredPriority = scheduler.MayComeBackTo(m_savedScheduling.nice) &&
                         (m_savedScheduling.policy == SCHED_OTHER || scheduler.SetPolicy(SCHED_OTHER, 0)) &&
                         scheduler.SetNice(kIdleNice);
    // A clock reading of 0 would read as "not suspended".
    m_nSuspendTime = t ? t : 1;
}

void CDeviceManager::Resume()
{
    if (!IsSuspended())
        ThrowRteException(10012);
    CClock* clock = qzxGetRealtimeClock();
    if (clock == nullptr)
        return;
    // The suspension time is cleared before the devices resume, and the clock is read after they
    // have reopened, so the shift includes the reopening: suspended at 10000 and resumed at 12500,
    // a target of 10200 becomes 12700.
    const uint32_t t0 = m_nSuspendTime;
    m_nSuspendTime = 0;
    if (m_bLoweredPriority)
        RestoreThreadScheduling(m_savedScheduling);
    m_bLoweredPriority = false;
    CDevice::ResumeAll();
    RteTimingModeInfo info{};
    qzxGetTimingModeInfo(&info);
    info.nextTargetOnsetTime += clock->GetTime() - t0;
    qzxSetTimingModeInfo(&info);
}

void CDeviceManager::SignalManagementMode(bool enter)
{
    if (qzxGetRealtimeClock() == nullptr || enter == m_bManagementMode)
        return;
    tessaly::CursorState& cursor = tessaly::ScriptThreadCursor();
    if (enter)
    {
        // The flag is set before BeforeManagementMode fires, so a repeated call during the event
        // returns at the check above.
        m_bManagementMode = true;
        Fire(m_pBeforeManagementModeEvent, qzxGetRealtimeClock()->GetTime());
        CDevice::SignalManagementModeAll(true);
        m_savedClip = cursor.GetClip();
        cursor.SetClip(std::nullopt);
        // Null is the standard arrow.
        m_savedCursor = qzxSetCursor(nullptr);
        m_bSavedCursorVisible = qzxSetCursorVisible(1);
    }
    else
    {
        // Cursor visibility, shape and clip are restored in the reverse order of saving.
        CDevice::SignalManagementModeAll(false);
        qzxSetCursorVisible(m_bSavedCursorVisible);
        qzxSetCursor(m_savedCursor);
        cursor.SetClip(m_savedClip);
        const uint32_t now = qzxGetRealtimeClock()->GetTime();
        m_bManagementMode = false;
        Fire(m_pAfterManagementModeEvent, now);
        RteTimingModeInfo info{};
        qzxGetTimingModeInfo(&info);
        // An onset that fell due during management mode is moved to now rather than left in the
        // past; a later one is kept.
        if (info.nextTargetOnsetTime < now)
        {
            info.nextTargetOnsetTime = now;
            qzxSetTimingModeInfo(&info);
        }
    }
}
