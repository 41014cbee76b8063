/*
 * Implements the device life cycle and the module-wide device cache. Each device enters
 * ms_cacheDevices on construction and leaves it on destruction; the static All functions walk that
 * cache through ForEach, and the device manager, made by a device's constructor when none exists,
 * reaches devices through GetDeviceAt. Open, Suspend, Resume and Close move m_nState between
 * closed, open and suspended, calling the derived OpenDevice and CloseDevice, while Init and
 * UnInit only set the initialised flag. The open and close events are made when the device gets
 * its name and fire with the realtime clock's time.
 */
#include "core/runtime/device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "common/guid_text.h"
#include "common/persist_xml.h"
#include "common/random_number_generator.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"
#include "platform/clock/counter.h"
#include "platform/xml/xml_document.h"

namespace
{
constexpr GUID kAfterDeviceOpenGuid = GuidLiteral("{1D2DBFA3-251E-4634-AA92-BD4B34959E3A}");
constexpr GUID kBeforeDeviceCloseGuid = GuidLiteral("{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}");
} // namespace

std::vector<CDevice*> CDevice::ms_cacheDevices;
CRtePtr<CDeviceManager> CDevice::ms_pDeviceManager;
bool CDevice::ms_bDevicesInitialised = false;

// The clock is taken once here; Shutdown clears it, after which Now reads 0.
CDevice::CDevice() : m_pClock(qzxGetRealtimeClock())
{
    EnsureBaseKitStrings();
    InstallDeviceManagerServices();
    if (!ms_pDeviceManager)
        ms_pDeviceManager.Attach(new CDeviceManager());
    ms_cacheDevices.push_back(this);
    // Devices are made in the script's order, so the n-th device of a seeded
    // run draws the same automatic responses every time.
    static std::atomic<uint32_t> made{0};
    const uint32_t ordinal = made.fetch_add(1);
    uint32_t seed = 0;
    // With a seed in the environment, the first device gets the seed itself and each later one the
    // seed plus its ordinal times the constant, wrapping in 32 bits; otherwise the counter makes
    // each run differ.
    m_pRandom = std::make_unique<CRandomNumberGenerator>(
        AutoResponseSeedFromEnvironment(seed) ? seed + ordinal * 0x9E3779B9u
                                              : static_cast<uint32_t>(tessaly::PerformanceCounter()));
}

CDevice::~CDevice()
{
    std::erase(ms_cacheDevices, this);
    ReleaseEvents();
}

void CDevice::ReleaseEvents()
{
    for (CRtePtr<CRteEvent>* event : {&m_pAfterOpenEvent, &m_pBeforeCloseEvent})
        if (*event)
        {
            (*event)->Close();
            *event = nullptr;
        }
}

// Events are named after the device, so a rename closes the old pair and makes a new one under the
// new name.
void CDevice::OnNameSet()
{
    ReleaseEvents();
    m_pAfterOpenEvent.Attach(new CRteEvent(kAfterDeviceOpenGuid, GetName(), "AfterDeviceOpen", this));
    m_pBeforeCloseEvent.Attach(new CRteEvent(kBeforeDeviceCloseGuid, GetName(), "BeforeDeviceClose", this));
}

void CDevice::Shutdown()
{
    Close();
    CloseDevice();
    ReleaseEvents();
    m_pClock = nullptr;
    CRteObject::Shutdown();
}

uint32_t CDevice::Now() const
{
    return m_pClock ? m_pClock->GetTime() : 0;
}

void CDevice::FireNow(CRteEvent* event)
{
    if (event)
        event->Fire(static_cast<int32_t>(Now()));
}

uint32_t CDevice::Open()
{
    if (m_nState != StateClosed)
    {
        // Refused without trying: the error a script gets names why.
        SetLastErrorNumber(EBUSY);
        SetLastErrorMessage(kAlreadyOpenMessage);
        return 1;
    }
    const uint32_t result = OpenDevice();
    if (result != 0)
    {
        // The state is still closed here, so Close only clears the initialised flag and fires no
        // close event; CloseDevice is called directly to undo a partial open.
        Close();
        CloseDevice();
        m_nState = StateClosed;
        return result;
    }
    m_nState = StateOpen;
    FireNow(m_pAfterOpenEvent);
    return 0;
}

void CDevice::Close()
{
    // UnInit runs even on a closed device; the close event fires before CloseDevice, while the
    // state still reads open or suspended.
    UnInit();
    if (m_nState != StateClosed)
    {
        FireNow(m_pBeforeCloseEvent);
        CloseDevice();
        m_nState = StateClosed;
    }
}

void CDevice::Suspend()
{
    if (m_nState != StateOpen)
        return;
    CloseDevice();
    m_nState = StateSuspended;
}

void CDevice::Resume()
{
    if (m_nState != StateSuspended)
        return;
    // A device that cannot reopen ends closed, with its close event fired because the state still
    // reads suspended.
    if (OpenDevice() != 0)
    {
        Close();
        CloseDevice();
        m_nState = StateClosed;
    }
    else
        m_nState = StateOpen;
}

void CDevice::Init()
{
    if (m_nState != StateOpen)
        ThrowRteException(10053, GetName(), "Init");
    // Only the flag is set; IsInit reads true only while the state is also open.
    m_bInitialised = true;
}

int32_t CDevice::GetRandom(int32_t low, int32_t high)
{
    return m_pRandom ? m_pRandom->GetRandom(low, high) : static_cast<int32_t>(0xDEADBEEF);
}

void CDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    PersistXML_AddStringProperty(node, "Name", GetName().c_str());
    PersistXML_AddStringProperty(node, "Type", GetTypeName().c_str());
}

void CDevice::SaveDeviceInfo(const tessaly::xml::XmlNode* parent)
{
    if (parent == nullptr)
        return;
    tessaly::xml::XmlNode element = PersistXML_CreateElement(*parent, "Device");
    if (!element)
        return;
    tessaly::xml::XmlNode(*parent).AppendChild(element);
    OnSaveDeviceInfo(element);
}

CTask* CDevice::AllocateNewTask()
{
    ThrowRteException(10071);
}

CTask* CDevice::CreateTask(std::string_view event, int32_t delay, std::string_view action,
                           std::string_view paramSource, std::string_view customValue,
                           std::string_view dataType, bool enabled)
{
    CTask* task = AllocateNewTask();
    if (task == nullptr)
        ThrowRteException(10081);
    if (!task->Create(this, event, delay, action, paramSource, customValue, dataType, enabled))
    {
        task->Release();
        return nullptr;
    }
    return task;
}

CDeviceManager* CDevice::GetDeviceManager()
{
    CDeviceManager* manager = ms_pDeviceManager.Get();
    if (manager)
        manager->AddRef();
    return manager;
}

void CDevice::ReleaseDeviceManager()
{
    ms_pDeviceManager = nullptr;
    ms_bDevicesInitialised = false;
}

bool CDevice::AreDevicesInitialised()
{
    return ms_bDevicesInitialised;
}

uint32_t CDevice::GetDeviceCount()
{
    return static_cast<uint32_t>(ms_cacheDevices.size());
}

CDevice* CDevice::GetDeviceAt(uint32_t index)
{
    // Positions are 1-based: with three devices cached, 1 to 3 give a device and 0 or 4 give null.
    if (index < 1 || index > ms_cacheDevices.size())
        return nullptr;
    CDevice* device = ms_cacheDevices[index - 1];
    device->AddRef();
    return device;
}

// Walks the count taken at the start; positions that a call removed are
// skipped, and each device is held while it is called.
template <class F> void CDevice::ForEach(F&& call)
{
    const size_t count = ms_cacheDevices.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i >= ms_cacheDevices.size())
            continue;
        CRtePtr<CDevice> device;
        device = ms_cacheDevices[i];
        call(*device);
    }
}

void CDevice::InitAll()
{
    // The flag is set before the walk, so it already reads true while each open device's Init
    // runs; closed and suspended devices are skipped.
    ms_bDevicesInitialised = true;
    ForEach(
        [](CDevice& d)
        {
            if (d.GetState() == StateOpen)
                d.Init();
        });
}

void CDevice::UnInitAll()
{
    ms_bDevicesInitialised = false;
    ForEach([](CDevice& d) { d.UnInit(); });
}

void CDevice::SuspendAll()
{
    // Devices are uninitialised before any of them is closed for suspension, and ResumeAll reopens
    // all before initialising any.
    UnInitAll();
    ForEach([](CDevice& d) { d.Suspend(); });
}

void CDevice::ResumeAll()
{
    ForEach([](CDevice& d) { d.Resume(); });
    InitAll();
}

void CDevice::SignalClockStopAll(bool stopped)
{
    ForEach([stopped](CDevice& d) { d.SignalClockStop(stopped); });
}

void CDevice::SignalManagementModeAll(bool managementMode)
{
    ForEach([managementMode](CDevice& d) { d.SignalManagementMode(managementMode); });
}
