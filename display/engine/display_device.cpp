// The display device object: construction, the vertical-blank list,
// reserved values, its own clock and the settings that shape an open.
#include "display/engine/display_device.h"

#include "display/engine/display_button.h"

#include <cmath>

#include "common/integer.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "display/engine/canvas.h"
#include "display/engine/color_palette.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/engine/overlay_manager.h"
#include "platform/clock/counter.h"

using namespace tessaly::display;

// Starts its count on the first call. It reads the counter frequency again on every call and
// recomputes the per-microsecond divisor only when the frequency changes. The result is the
// elapsed time truncated to whole microseconds.
uint64_t CClockQpf::GetTimeMicro()
{
    std::lock_guard lock(m_lock);
    if (!m_bStarted)
    {
        m_nStart = static_cast<int64_t>(tessaly::PerformanceCounter());
        m_bStarted = true;
    }
    const int64_t frequency = static_cast<int64_t>(tessaly::PerformanceFrequency());
    // Comparing the frequency with the stored one skips the two divisions on calls where the
    // frequency stayed the same.
    if (frequency != m_nFrequency)
    {
        m_nFrequency = frequency;
        m_dCountsPerMilli = static_cast<double>(frequency) / 1000.0;
        m_dCountsPerMicro = static_cast<double>(frequency) / 1000000.0;
    }
    const int64_t elapsed = static_cast<int64_t>(tessaly::PerformanceCounter()) - m_nStart;
    // A zero frequency leaves the divisor at 0, and the time then reads 0 instead of dividing by
    // zero.
    const double us = m_dCountsPerMicro > 0 ? static_cast<double>(elapsed) / m_dCountsPerMicro : 0.0;
    // Fractions are cut off: at a 10,000,000 Hz counter a microsecond is 10 counts, so 25 elapsed
    // counts give 2.5 and return 2.
    return static_cast<uint64_t>(CInteger64(std::trunc(us)).m_nValue);
}

CDisplayDevice::CDisplayDevice() : m_pClockQpf(std::make_unique<CClockQpf>())
{
    m_nRenderingBufferCount = qzxGetContextValueLong("Display.RenderingBufferCount");
    // Counts below 5 are raised to 5, so a setting of 3 or a negative one still gives five
    // buffers.
    if (m_nRenderingBufferCount < 5)
        m_nRenderingBufferCount = 5;
    const std::string threshold = qzxGetContextValue("Display.RenderingBufferThreshold");
    // Text that is not a percentage leaves the threshold at its default of 0.75.
    if (IsPercentText(threshold, false))
        m_dRenderingBufferThreshold = CPercentageText(threshold).GetValue();
    m_pRefreshDurationStats.Attach(new CSummation());
    m_pVerticalBlankDurationStats.Attach(new CSummation());
    // Without a backend the virtual-screen rectangle stays all zero; with one, the desktop's edges
    // are stored as left, top, width and height.
    if (const auto* backend = CDisplayPlatform::GetBackend())
    {
        const Rect desk = backend->GetTopology().DesktopRect();
        m_rcVirtualScreen = {desk.left, desk.top, desk.Width(), desk.Height()};
    }
    m_kernelBlankRecorder.SetDevice(this);
    // Scripts read the buttons; only the display adds and removes them.
    const ButtonCollectionFactory factory = GetButtonCollectionFactory();
    // With no factory installed, or one that returns null, the display falls back to a plain
    // collection, so m_pButtons is set whenever construction finishes.
    CRteCollection* buttons = factory ? factory(this) : nullptr;
    m_pButtons.Attach(buttons ? buttons : new CRteCollection(false, false, false));
}

CDisplayDevice::~CDisplayDevice()
{
    // Echo clients go and the kernel thread stops before the canvases are detached, so no canvas
    // keeps a pointer to the device being destroyed.
    ReleaseEchoClients();
    StopKernelThread();
    DetachCanvases();
}

void CDisplayDevice::ForgetCanvas(CCanvas* canvas)
{
    std::erase(m_canvases, canvas);
}

void CDisplayDevice::DetachCanvases()
{
    // Taken out first: each canvas leaves the list as it is detached.
    std::vector<CCanvas*> canvases;
    // The loop runs over the local vector while ForgetCanvas erases from the member, so erasing
    // never disturbs the loop's iteration.
    canvases.swap(m_canvases);
    for (CCanvas* canvas : canvases)
        canvas->DetachDevice();
    // The display's own canvas and primary canvas are detached as well, and either one is skipped
    // when it is null.
    for (CCanvas* canvas : {m_pCanvas.Get(), m_pPrimaryCanvas.Get()})
        if (canvas)
            canvas->DetachDevice();
}

void CDisplayDevice::Shutdown()
{
    // A second call returns here, so shutting down twice repeats none of the steps below.
    if (IsShutdown())
        return;
    Close();
    CloseDevice();
    m_pRefreshDurationStats = nullptr;
    m_pVerticalBlankDurationStats = nullptr;
    ReleaseEchoClients();
    DetachCanvases();
    m_pCanvas = nullptr;
    m_pPrimaryCanvas = nullptr;
    // A palette the script still holds must not reach a device that is gone.
    if (m_pPalette)
        m_pPalette->Detach();
    m_pPalette = nullptr;
    m_pCurrentStimDisplay = nullptr;
    if (m_pButtons)
        m_pButtons->InternalRemoveAll();
    m_pButtons = nullptr;
    // The dialog slide and its state hold each other until the module's
    // objects are shut down together.
    m_pDialogSlide = nullptr;
    m_savedSurfaces.clear();
    m_bSavedSurfacesExist = false;
    // The managers hold the device: shutting them down breaks the cycle.
    if (m_pFrameHostManager)
        m_pFrameHostManager->Shutdown();
    m_pFrameHostManager = nullptr;
    if (m_pOverlayManager)
        m_pOverlayManager->Shutdown();
    m_pOverlayManager = nullptr;
    // The base device shuts down last, after every object that holds this device has been let go.
    CDevice::Shutdown();
}

CDisplayOverlayManager* CDisplayDevice::GetOverlayManager(bool create)
{
    // The manager is made on demand only; with create false and no manager, null is returned.
    if (!m_pOverlayManager && create)
    {
        CRtePtr<CDisplayOverlayManager> manager;
        manager.Attach(new CDisplayOverlayManager());
        manager->SetDisplayDevice(this);
        // The member takes its own reference, and the local pointer drops the one from new when it
        // leaves scope.
        m_pOverlayManager = manager;
    }
    // The caller receives a reference it must release.
    if (m_pOverlayManager)
        m_pOverlayManager->AddRef();
    return m_pOverlayManager;
}

void CDisplayDevice::SetCurrentStimDisplay(CRteObject* stimulus)
{
    // The stimulus holds the device too: shutting either down breaks the pair.
    m_pCurrentStimDisplay = stimulus;
}

CRteObject* CDisplayDevice::GetCurrentStimDisplay() const
{
    if (m_pCurrentStimDisplay)
        m_pCurrentStimDisplay->AddRef();
    return m_pCurrentStimDisplay.Get();
}

CDisplayFrameHostManager* CDisplayDevice::GetDisplayFrameHostManager(bool create)
{
    if (!m_pFrameHostManager && create)
    {
        CRtePtr<CDisplayFrameHostManager> manager;
        manager.Attach(new CDisplayFrameHostManager(GetName()));
        manager->SetDisplayDevice(this);
        m_pFrameHostManager = manager;
    }
    if (m_pFrameHostManager)
        m_pFrameHostManager->AddRef();
    return m_pFrameHostManager;
}

void CDisplayDevice::GetDisplayFrameHostManagerClippingRect(Rect& rect)
{
    if (m_pFrameHostManager)
        rect = m_pFrameHostManager->GetClippingRect();
}

void CDisplayDevice::SetDisplayFrameHostManagerClippingRect(const Rect& rect)
{
    if (m_pFrameHostManager)
        m_pFrameHostManager->SetClippingRect(rect);
}

int32_t CDisplayDevice::GetScanLine()
{
    // The source is read once into a local, so the null check and the later calls use the same
    // pointer.
    VerticalBlankSource* source = m_pBlankSource;
    if (!m_pDD || !source)
        return -1;
    bool inBlank = false;
    // A failing status report gives -1 before the source is asked anything.
    if (Failed(GetVerticalBlankStatus(inBlank)))
        return -1;
    // One reading decides both, so a line is never reported from inside
    // the blank.
    const int64_t now = source->Now();
    if (source->InVerticalBlank(now))
        return -2;
    return source->ScanLineAt(now);
}

int32_t CDisplayDevice::GetReserved1() const
{
    std::lock_guard lock(GetObjectLock());
    // The newest time is cut to its low 32 bits, and 0 is returned when no blank has been
    // recorded.
    return static_cast<int32_t>(m_verticalBlankTimes.empty() ? 0 : m_verticalBlankTimes.back());
}

int64_t CDisplayDevice::GetReservedValue(int32_t index) const
{
    std::lock_guard lock(GetObjectLock());
    auto it = m_ReservedValues.find(index);
    // find is used instead of operator[] so that reading an unknown index returns 0 and inserts
    // nothing.
    return it == m_ReservedValues.end() ? 0 : it->second;
}

void CDisplayDevice::SetReservedValue(int32_t index, int64_t value)
{
    std::lock_guard lock(GetObjectLock());
    m_ReservedValues[index] = value;
}

void CDisplayDevice::AddVerticalBlankTime(uint64_t time)
{
    std::lock_guard lock(GetObjectLock());
    if (!m_verticalBlankTimes.empty())
    {
        const uint64_t newest = m_verticalBlankTimes.back();
        // Testing time < newest first keeps the unsigned subtraction from wrapping. With the
        // newest at 10,000 µs, a time of 11,500 is dropped and 12,000 is kept.
        if (time < newest || time - newest < 2000)
            return;
    }
    m_verticalBlankTimes.push_back(time);
    // The history is capped at 100,000 entries by dropping the oldest one.
    if (m_verticalBlankTimes.size() > 100000)
        m_verticalBlankTimes.pop_front();
    // Reserved value 1 always mirrors the newest accepted blank time.
    m_ReservedValues[1] = static_cast<int64_t>(time);
    m_bVerticalBlankSeen = true;
}

uint64_t CDisplayDevice::GetLastVerticalBlankTime()
{
    std::lock_guard lock(GetObjectLock());
    // When no blank has been recorded, the largest signed 64-bit value is returned.
    return m_verticalBlankTimes.empty() ? 0x7FFFFFFFFFFFFFFFull : m_verticalBlankTimes.back();
}

size_t CDisplayDevice::GetVerticalBlankCount()
{
    std::lock_guard lock(GetObjectLock());
    return m_verticalBlankTimes.size();
}

uint64_t CDisplayDevice::ClockMicro()
{
    // An installed realtime clock wins. The fallback counts from its own first reading, so the two
    // clocks do not share an origin.
    if (CClock* clock = GetClock())
        return clock->GetTimeMicrosec();
    return m_pClockQpf->GetTimeMicro();
}

void CDisplayDevice::SetCalculatedRefreshDuration(double ms)
{
    m_dCalculatedRefreshDuration = ms;
    // The rate is derived from the duration; for example, 16.667 ms gives about 60 Hz.
    if (ms > 0)
        m_dCalculatedRefreshRate = 1.0 / ms * 1000.0;
    else
    {
        m_dCalculatedRefreshRate = 0.0;
        // A zero or negative duration also turns simulation off, and
        // SetVerticalBlankSimulationEnabled refuses to turn it back on until a positive duration
        // is set.
        m_bVerticalBlankSimulationEnabled = false;
    }
}

void CDisplayDevice::SetVerticalBlankSimulationEnabled(bool enabled)
{
    if (m_dCalculatedRefreshDuration > 0)
        m_bVerticalBlankSimulationEnabled = enabled;
}

void CDisplayDevice::SetDisplayIndex(int32_t index)
{
    // Indexes from 1 to 8 are accepted. Any other raises 11066 with the index and keeps the
    // previous one.
    if (index < 1 || index > 8)
        ThrowDisplayError(11066, index);
    m_nDisplayIndex = index;
}

void CDisplayDevice::SetUseDesktopSettings(bool use)
{
    m_bUseDesktopSettings = use;
    if (!use)
        return;
    // The monitor is looked up by the current display index, so SetDisplayIndex must run first for
    // these values to match it. std::abs turns an inverted rectangle's size positive.
    const MonitorPlacement monitor = GetMonitorRectByDisplayIndex(m_nDisplayIndex);
    m_nXRes = std::abs(monitor.rect.Width());
    m_nYRes = std::abs(monitor.rect.Height());
    m_nColorDepth = monitor.colorDepth;
}

void CDisplayDevice::SetFlippingEnabled(bool enabled)
{
    // Returning when nothing changes also avoids waiting for a pending flip.
    if (enabled == m_bFlippingEnabled)
        return;
    // A flip on its way ends first (never later than its deadline).
    if (!enabled && IsInit())
        WaitForPendingFlip();
    m_bFlippingEnabled = enabled;
    // Before the device is initialised, only the flag is stored.
    if (!IsInit())
        return;
    if (!enabled && (m_strAPI == "DX11" || m_strAPI == "DX11N"))
        ThrowDisplayError(11111);
    // A flipping display presents through its frame hosts: without their
    // manager a region handed to the display would reach no flip at all.
    if (enabled && !m_pFrameHostManager)
    {
        CRtePtr<CDisplayFrameHostManager> manager;
        // Attach takes over the reference that GetDisplayFrameHostManager added, so the temporary
        // releases it at the end of the block while the member keeps the manager.
        manager.Attach(GetDisplayFrameHostManager(true));
    }
}
