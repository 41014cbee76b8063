// Opening and closing a display device: the display API and its
// vertical-blank methods, the window and the mode, the kernel blank thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/priority_definition.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/script/pcode_callbacks.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_settings.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/engine/display_window_proc.h"
#include "media/framepath/surface_source.h"
#include "platform/settings/settings_store.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/window/touch_input.h"

using namespace tessaly::display;

namespace
{
bool OpenEqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

tessaly::WindowRect ToWindowRect(const Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// A mode the monitor offers: the size, and the rate when one was asked for
// (rounded to whole hertz as the mode list reports it). The depth is no part
// of it: every depth is drawn into surfaces of its own format.
bool MonitorOffersMode(const MonitorInfo& monitor, int32_t width, int32_t height, int32_t refresh)
{
    std::vector<DisplayMode> modes = monitor.modes;
    if (modes.empty())
        modes.push_back(monitor.current);
    return std::any_of(modes.begin(), modes.end(),
                       [&](const DisplayMode& m)
                       {
                           return m.width == width && m.height == height &&
                                  (refresh == 0 || std::lround(m.refreshHz.ToDouble()) == refresh);
                       });
}
// The target's view of this module's window layer: the display window's
// child windows, painted on the target's presentation thread.
class CDxTargetChildWindows final : public DxTarget::IChildWindows
{
public:
    int32_t PaintVisibleChildWindows(DxTarget::HWND window, tessaly::display::Surface& surface) override
    {
        return ::PaintVisibleChildWindows(static_cast<tessaly::WindowId>(window), surface);
    }
};
CDxTargetChildWindows g_targetChildWindows;

} // namespace

void CDisplayDevice::OpenWithDeviceInfo(const DisplayDeviceInfo& info)
{
    m_nXRes = info.XRes;
    m_nYRes = info.YRes;
    m_nColorDepth = info.ColorDepth;
    SetDisplayIndex(info.DisplayIndex);
    m_clrDefault = static_cast<uint32_t>(info.DefaultColor);
    m_nRequestedRefreshRate = info.RefreshRateRequested;
    SetUseDesktopSettings(info.UseDesktopSettings);

    CDisplayDeviceList* list = GetDisplayDeviceList();
    if (list->HasDisplayIndex(m_nDisplayIndex))
        ThrowDisplayError(11085, m_nDisplayIndex);

    if (Open() == 0)
    {
        CDisplayDeviceList* devices = GetDisplayDeviceList();
        devices->AddDevice(this);
        // The first display opened owns the message, question and input
        // boxes, so that a full-screen run shows them on it.
        if (devices->CountOpenDevices() == 1)
            if (qzHINSTANCE instance = GetDisplayEngineInstance(); instance && m_hWnd)
                QzvmControl(instance, QZCI_SET_DIALOG_WINDOW, 0, reinterpret_cast<intptr_t>(m_hWnd));
        // A display opened once the run's devices are initialised (opened
        // again after a close, or another one opened later) is initialised
        // now, as the first open was by the device manager: else it would
        // have no surfaces, and every stimulus shown on it would wait for
        // a display that never becomes ready.
        if (AreDevicesInitialised())
            Init();
        return;
    }
    m_nXRes = m_nYRes = m_nColorDepth = m_nRequestedRefreshRate = 0;
    m_nDisplayIndex = 1;
    m_clrDefault = 0xFFFFFF;
    m_bUseDesktopSettings = false;
    ThrowDisplayError(10051, GetName(), GetLastErrorNumber(), GetLastErrorMessage());
}

uint32_t CDisplayDevice::Open()
{
    const uint32_t result = CDevice::Open();
    if (result != 0 && GetState() == StateClosed)
        CloseDevice();
    return result;
}

uint32_t CDisplayDevice::FailOpen(int32_t number, const std::string& message, uint32_t result)
{
    SetLastErrorNumber(number);
    SetLastErrorMessage(message);
    CloseDevice();
    return result;
}

namespace
{

// Why a display index finds no monitor: the monitors the back-end has, so
// that the study's DisplayIndex can be put right.
std::string NoMonitorReason(DisplayBackend& backend, int32_t displayIndex, int32_t adapter)
{
    const DisplayTopology& topology = backend.GetTopology();
    std::string text = tessaly::Format("No monitor answers display index %i", displayIndex);
    if (adapter != displayIndex)
        text += tessaly::Format(" (monitor %i by this machine's settings)", adapter);
    text += tessaly::Format(": the %s display has %i monitor%s", std::string(backend.GetName()),
                            static_cast<int32_t>(topology.monitors.size()),
                            topology.monitors.size() == 1 ? "" : "s");
    for (size_t i = 0; i < topology.monitors.size(); ++i)
    {
        const MonitorInfo& m = topology.monitors[i];
        text += tessaly::Format("%s%i: %s, %ix%i at %i,%i", i == 0 ? " (" : "; ", static_cast<int32_t>(i + 1),
                                m.name, m.rect.right - m.rect.left, m.rect.bottom - m.rect.top, m.rect.left,
                                m.rect.top);
    }
    return text + (topology.monitors.empty() ? "." : ").");
}

} // namespace

int32_t ReadDisplayIndexOverride(int32_t displayIndex)
{
    // The lab's own mapping of display indices to adapters, set once per
    // machine; any failure keeps the index.
    const tessaly::SettingsStore settings;
    const uint32_t adapter =
        settings.GetValue32(tessaly::Format("Software\\Halvane\\Tessaly\\%i.%i\\Stagor", 3, 0),
                            "Display" + std::to_string(displayIndex), 0);
    return adapter != 0 ? static_cast<int32_t>(adapter) : displayIndex;
}

uint32_t CDisplayDevice::OpenDevice()
{
    m_kernelBlankRecorder.Reset();
    CDisplayDeviceList* list = GetDisplayDeviceList();
    if (const int32_t holding = list->CountOpenDevicesWithSurfaces())
    {
        // The displays that have started hold the display system: the open
        // says so rather than fail with no reason.
        SetLastErrorNumber(0);
        SetLastErrorMessage(tessaly::Format(
            "%i other display%s already open and started: a display opens before the devices are "
            "initialised (Rte.DeviceManager.Init), or once the others are closed",
            holding, holding == 1 ? " is" : "s are"));
        return static_cast<uint32_t>(holding);
    }

    m_bWindowed = qzxGetWindowed();
    const int32_t adapter = ReadDisplayIndexOverride(m_nDisplayIndex);
    SetLastErrorNumber(0);
    SetLastErrorMessage("");

    // The window system's reason goes with the failure: a display that
    // cannot open must say which display it tried and why.
    std::string why;
    DisplayBackend* backend = CDisplayPlatform::GetBackend(&why);
    if (!backend)
        return FailOpen(901, FormatVisualKitText(901, kErrGeneric) + (why.empty() ? "" : "\n" + why), 1);
    // On the virtual vertical blank the run's clocks follow the blanks'
    // time from here, before the refresh is measured.
    CDisplayPlatform::EnterVirtualTime();
    DisplayLookup lookup;
    lookup.nNumber = adapter;
    if (!LookupDisplay(backend->GetTopology(), lookup))
        return FailOpen(11066, FormatVisualKitText(11066, m_nDisplayIndex) + "\n" +
                                   NoMonitorReason(*backend, m_nDisplayIndex, adapter),
                        1);
    const MonitorInfo& monitor = backend->GetTopology().monitors[static_cast<size_t>(lookup.hMonitor)];
    // A size no surface can have is no mode: refused before any window or
    // rectangle is computed from it.
    if (m_nXRes < 1 || m_nYRes < 1 || m_nXRes > 16384 || m_nYRes > 16384)
        return FailOpen(1004, FormatVisualKitText(1004, kErrInvalidParams), 1);

    // The display API.
    m_strAPI = "DX7";
    bool d3d = CDisplayPlatform::IsCurrentSystem();
    const std::string api = qzxGetContextValue(GetName() + ".API");
    if (d3d)
        m_strAPI = "DX11";
    bool windowedRule = false;
    if (OpenEqualsNoCase(api, "DX11"))
    {
        d3d = true;
        m_strAPI = "DX11";
        windowedRule = true;
    }
    else if (OpenEqualsNoCase(api, "DX11N"))
    {
        d3d = true;
        m_strAPI = "DX11N";
        windowedRule = true;
    }
    else if (OpenEqualsNoCase(api, "DX7"))
    {
        d3d = false;
        m_strAPI = "DX7";
    }
    else if (OpenEqualsNoCase(api, "DX7C"))
    {
        d3d = false;
        m_strAPI = "DX7C";
        CDisplayPlatform::SetCompatApplied(true);
    }
    else
        windowedRule = d3d;
    if (windowedRule && m_bWindowed)
    {
        d3d = false;
        m_strAPI = "DX7";
    }
    if (m_strAPI != "DX7C" && CDisplayPlatform::IsCompatApplied())
        ThrowDisplayError(1005);

    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    tessaly::WindowId port = nullptr;
    bool ownsPort = false;
    if (d3d)
    {
        if (m_nColorDepth != 32)
            ThrowDisplayError(11110);
        if (const uint32_t failed = CreateTarget())
            return failed;
        m_rcMonitor = monitor.rect;
        // The port window the script's start-up made for this display; a
        // run without the start-up gets one of the display's own.
        const std::string portName = "DisplayPort" + std::to_string(adapter);
        const tessaly::WindowRect portRect = ToWindowRect(
            {m_rcMonitor.left, m_rcMonitor.top, m_rcMonitor.left + m_nXRes, m_rcMonitor.top + m_nYRes});
        port = windows.FindByTitle(portName);
        ownsPort = !port;
        if (ownsPort)
            port = windows.Create(portName, portRect, [](const tessaly::WindowMessage&) {});
        else
            windows.SetRect(port, portRect);
        windows.Show(port, true);
        windows.SetFocus(port);
        if (const uint32_t failed = InitializeTarget(backend, lookup.hMonitor, port))
        {
            if (ownsPort)
                windows.Destroy(port);
            return failed;
        }
    }

    // The vertical-blank methods of the API, then the experiment's overrides.
    m_bVerticalBlankDx7 = m_strAPI == "DX7" || m_strAPI == "DX11" || m_strAPI == "DX7C";
    m_bVerticalBlankDxgi = m_strAPI == "DX11N";
    m_bVerticalBlankKernel = m_strAPI == "DX7C" || m_strAPI == "DX11N";
    const std::pair<const char*, bool*> overrides[] = {{".VerticalBlankDx7", &m_bVerticalBlankDx7},
                                                       {".VerticalBlankDxgi", &m_bVerticalBlankDxgi},
                                                       {".VerticalBlankKernel", &m_bVerticalBlankKernel}};
    for (const auto& [suffix, flag] : overrides)
        if (qzxContextValueExists(GetName() + suffix))
            *flag = qzxGetLogical(qzxGetContextValue(GetName() + suffix));
    // The kernel method needs the platform's blank source of the monitor;
    // without one it is off, as it is where the kernel's wait is missing.
    m_pBlankSource = backend->GetVerticalBlank(lookup.hMonitor);
    if (!m_pBlankSource)
        m_bVerticalBlankKernel = false;
    SetReservedValue(6001, m_bVerticalBlankDx7);
    SetReservedValue(6002, m_bVerticalBlankDxgi);
    SetReservedValue(6003, m_bVerticalBlankKernel);
    if (!m_bVerticalBlankDx7 && !m_bVerticalBlankDxgi && !m_bVerticalBlankKernel)
    {
        if (port && ownsPort)
            windows.Destroy(port);
        ThrowDisplayError(1007);
    }

    m_pDD = backend;
    m_nMonitor = lookup.hMonitor;
    SetReservedValue(22111, static_cast<int64_t>(reinterpret_cast<intptr_t>(qzxGetDefaultHWnd())));
    SetReservedValue(22112, static_cast<int64_t>(reinterpret_cast<intptr_t>(port)));

    // The display window.
    if (d3d)
    {
        m_hWnd = port;
        m_bOwnsWindow = ownsPort;
    }
    else if (m_bWindowed)
    {
        m_rcMonitor = monitor.rect;
        RteRect client{100, 100, 100 + m_nXRes, 100 + m_nYRes};
        qzxExperimentIniReadRect("DisplayWindows", GetName() + "ClientRect", &client);
        m_bWindowResizable = qzxGetLogical(qzxGetContextValue("Experiment.WindowResizable"));
        double scale = std::atof(qzxGetContextValue("Experiment.WindowScale").c_str());
        // Beyond any monitor anyway; kept finite so that the sizes stay numbers.
        if (!std::isfinite(scale))
            scale = scale > 0 ? 1000.0 : 0.0;
        scale = std::min(scale, 1000.0);
        if (scale >= 0.01)
        {
            const int32_t w = static_cast<int32_t>(std::trunc(m_nXRes * scale + 0.5));
            const int32_t h = static_cast<int32_t>(std::trunc(m_nYRes * scale + 0.5));
            client.right = client.left + w;
            client.bottom = client.top + h;
            Rect widest{}, tallest{};
            for (const MonitorInfo& m : backend->GetTopology().monitors)
            {
                if (m.rect.Width() > widest.Width())
                    widest = m.rect;
                if (m.rect.Height() > tallest.Height())
                    tallest = m.rect;
            }
            const bool fits = (w <= widest.Width() && h <= widest.Height()) ||
                              (w <= tallest.Width() && h <= tallest.Height());
            if (!fits)
            {
                const Rect& largest = w < h ? tallest : widest;
                return FailOpen(1013, FormatVisualKitText(1013, largest.Width(), largest.Height(), w, h), 1);
            }
        }
        m_hWnd =
            windows.Create(GetName(),
                           ToWindowRect({m_rcMonitor.left + client.left, m_rcMonitor.top + client.top,
                                         m_rcMonitor.left + client.right, m_rcMonitor.top + client.bottom}),
                           WindowedExperimentProcedure(this));
        windows.Show(m_hWnd, true);
        m_bOwnsWindow = true;
    }
    else
    {
        // Full screen: the device window that covers the monitor.
        m_hWnd = windows.Create(GetName(), ToWindowRect(monitor.rect), [](const tessaly::WindowMessage&) {});
        windows.Show(m_hWnd, true);
        m_bOwnsWindow = true;
    }
    if (!m_hWnd || !windows.Exists(m_hWnd))
        return FailOpen(-999, "DirectDraw Window Creation Error", 1);
    // The mouse and the keys on the display come to its window's procedure.
    backend->SetMonitorWindow(lookup.hMonitor, m_hWnd);
    SetupTouch();

    if (!d3d && !m_bWindowed)
    {
        // The mode: a refused refresh rate is retried once at the default.
        bool offered = MonitorOffersMode(monitor, m_nXRes, m_nYRes, m_nRequestedRefreshRate);
        if (!offered && m_nRequestedRefreshRate != 0)
            offered = MonitorOffersMode(monitor, m_nXRes, m_nYRes, 0);
        if (!offered)
            return FailOpen(1004, FormatVisualKitText(1004, kErrUnsupported), 1);
        m_rcMonitor = monitor.rect;
    }

    ReadThresholds();

    m_rcDisplay = {0, 0, m_nXRes, m_nYRes};
    m_nSegmentCopyAlignmentOffset = 0;
    if (m_bWindowed)
    {
        tessaly::WindowRect wr;
        windows.GetRect(m_hWnd, wr);
        m_rcWindow = {wr.left - m_rcMonitor.left, wr.top - m_rcMonitor.top, wr.right - m_rcMonitor.left,
                      wr.bottom - m_rcMonitor.top};
    }
    else
        m_rcWindow = m_rcDisplay;
    SetClipRect(nullptr);

    m_strDisplayDeviceName = lookup.strName;
    m_strDriverDescription = lookup.strDescription;
    // A driver that only emulates the display gives timing no experiment
    // should rely on, unless the experiment says it accepts it.
    if (!m_bWindowed && IsBasicDisplayDriver(m_strDriverDescription) && IsBadRefreshErrorUsed(GetName()))
        return FailOpen(11158, FormatVisualKitText(11158, GetName()), 1);
    m_strMonitorText = MonitorDeviceId(backend->GetTopology(), lookup.hMonitor);

    // Flip requests are kept for the close's dumps when either dump is asked for.
    m_nDumpFlipRequestsMax = 0;
    if (qzxGetContextValueLong(GetName() + ".DumpFlipRequests") != 0 ||
        !qzxGetContextValue(GetName() + ".DumpFlipRequests.FileSuffix").empty())
    {
        m_nDumpFlipRequestsMax = 10000;
        if (const int32_t most = qzxGetContextValueLong(GetName() + ".DumpFlipRequests.MaxCount"))
            m_nDumpFlipRequestsMax = most;
    }

    // The player manager last, once the display it plays on is complete.
    if (MovieManagerFactory factory = MovieFactory())
    {
        m_pMovieManager.Attach(factory(this));
        if (m_pMovieManager)
            m_pMovieManager->SetDisplayDevice(this);
    }

    if (m_bVerticalBlankKernel)
        StartKernelThread();
    return 0;
}

MovieManagerFactory& CDisplayDevice::MovieFactory()
{
    static MovieManagerFactory factory = nullptr;
    return factory;
}

void CDisplayDevice::SetMovieManagerFactory(MovieManagerFactory factory)
{
    MovieFactory() = factory;
}

uint32_t CDisplayDevice::CreateTarget()
{
    m_pDxTargetClockInterface.Reset();
    m_pDxTargetClock.Reset(new CDxTargetClockRuntime());
    void* clock = nullptr;
    if (DxTarget::Failed(m_pDxTargetClock->QueryInterface(DxTarget::IID_IClock, &clock)) || !clock)
        return FailOpen(901, FormatVisualKitText(901, 0x115C), 33);
    m_pDxTargetClockInterface.Reset(static_cast<DxTarget::IClock*>(clock));
    m_pDxTargetClient = std::make_unique<CDxTargetClient>();
    if (!m_pDxTargetClient->Load())
    {
        if (!m_pDxTargetClient->GetLoadError().empty())
            qzxDebugPrint("%s: %s", GetName(), m_pDxTargetClient->GetLoadError());
        return FailOpen(1012, FormatVisualKitText(1012, m_pDxTargetClient->GetStatus()), 31);
    }
    m_pDxTarget.Reset(m_pDxTargetClient->GetTarget());
    if (!m_pDxTarget)
        return FailOpen(901, FormatVisualKitText(901, 0x10E1), 32);
    void* reserved = nullptr;
    if (!DxTarget::Failed(m_pDxTarget->QueryInterface(DxTarget::IID_IReservedValue, &reserved)) && reserved)
    {
        // The target reads its context values under the device's name.
        CDxPtr<DxTarget::IReservedValue> values(static_cast<DxTarget::IReservedValue*>(reserved));
        values->SetReservedString(DxTarget::kReservedDeviceName, tessaly::Utf8ToUtf16(GetName()).c_str());
    }
    void* poll = nullptr;
    if (!DxTarget::Failed(m_pDxTarget->QueryInterface(DxTarget::IID_IVerticalBlankPoll, &poll)) && poll)
        m_pDxBlankPoll.Reset(static_cast<DxTarget::IVerticalBlankPoll*>(poll));
    return 0;
}

uint32_t CDisplayDevice::InitializeTarget(DisplayBackend* backend, int32_t monitor, tessaly::WindowId port)
{
    // The target's threads run at the highest priority unless the
    // experiment names a priority definition of its own.
    int32_t priority = 2;
    if (const int32_t code = qzxGetContextValueLong("SetOSThreadPriority.Override"); code != 0)
        if (const CPriorityDefinition* definition = CPriorityDefinition::Find(code))
            priority = definition->GetThreadPriority();
    m_pDxTarget->SetPresentThreadPriority(priority);
    CDxPtr<CDxTargetDebug> debug(new CDxTargetDebug());
    m_pDxTarget->SetDebug(debug.Get());
    CDxPtr<CDxTargetContextValueAgent> values(new CDxTargetContextValueAgent());
    m_pDxTarget->SetContextValue(values.Get());
    m_dxMonitor = {backend, monitor, &g_targetChildWindows};
    if (!m_pDxTarget->Initialize(m_pDxTargetClockInterface.Get(), &m_dxMonitor, port, m_nXRes, m_nYRes,
                                 m_nRequestedRefreshRate))
    {
        DxTarget::BSTR text = m_pDxTarget->GetErrorText();
        std::string message = text ? tessaly::Utf16ToUtf8(text) : std::string();
        tessaly::FreeBstr(text);
        if (const std::string reason = backend ? backend->GetFailureReason() : std::string(); !reason.empty())
            message += (message.empty() ? "" : "\n") + reason;
        return FailOpen(1011,
                        FormatVisualKitText(1011, m_pDxTarget->GetErrorNumber(), m_pDxTarget->GetErrorStage(),
                                            static_cast<uint32_t>(m_pDxTarget->GetErrorResult()), message),
                        1);
    }
    return 0;
}

void CDisplayDevice::ReleaseTarget()
{
    if (m_pDxTarget)
    {
        m_pDxTarget->SetSourceSurface(nullptr);
        m_pDxTarget->Close();
        // On the monotonic clock: the run's clock may stand still while
        // paused, and a target that never says it closed is let go anyway.
        if (!DxTarget::WaitUntilClosed(*m_pDxTarget.Get(), std::chrono::milliseconds(1000)))
        {
            // Its thread may still run the library's code and use the
            // back-end's blank source and scan-out: the library stays for
            // the process, and the back-end until the target has closed.
            if (m_pDxTargetClient && !m_pDxTargetClient->KeepLibraryForProcess())
                std::fprintf(stderr,
                             "The presentation target did not close, and its library could not be kept "
                             "loaded\n");
            CDxPtr<DxTarget::IDxTarget> target = m_pDxTarget;
            CDisplayPlatform::KeepBackendUntil([target] { return target->IsClosed() != 0; });
        }
    }
    m_pDxTargetClockInterface.Reset();
    m_pDxBlankPoll.Reset();
    m_pDxTarget.Reset();
    m_pDxTargetClock.Reset();
    m_pDxTargetClient.reset();
    m_dxMonitor = {};
}

void CDisplayDevice::ReadThresholds()
{
    const std::pair<const char*, double*> thresholds[] = {
        {".DisplayFrameThresholdBlackout", &m_dThresholdBlackout},
        {".DisplayFrameThresholdSchedule", &m_dThresholdSchedule},
        {".DisplayFrameThresholdUpdate", &m_dThresholdUpdate},
        {".DisplayFrameThresholdStimDisplay", &m_dThresholdStimDisplay},
        {".DisplayFrameThresholdSyncAdjust", &m_dThresholdSyncAdjust},
        {".DisplayFrameThresholdRenderOffset", &m_dThresholdRenderOffset}};
    for (const auto& [suffix, value] : thresholds)
    {
        const std::string text = qzxGetContextValue(GetName() + suffix);
        if (IsPercentText(text, true))
            *value = CPercentageText(text).GetValue();
        else if (value == &m_dThresholdSyncAdjust)
            m_dThresholdSyncAdjust = m_dThresholdUpdate;
    }
    int32_t id = 105;
    for (const auto& [suffix, value] : thresholds)
        SetReservedValue(id++, static_cast<int64_t>(static_cast<uint64_t>(*value * 1000)));
}

void CDisplayDevice::CloseDevice()
{
    // The players end before the surfaces and the window they draw on.
    if (CRef<CDisplayMovieManager> movies = std::move(m_pMovieManager))
    {
        movies->CloseAll();
        movies->SetDisplayDevice(nullptr);
    }
    if (m_hPcodeCallback != 0)
    {
        RteUnRegisterPcodeCallback(m_hPcodeCallback);
        m_hPcodeCallback = 0;
    }
    CompletePendingFlipBeforeClose();
    // The kernel thread stops first: the blank list has no writer while it
    // is dumped and emptied.
    StopKernelThread();
    WriteTimingDumps();
    // The frame hosts end with the surfaces they compose into; their log
    // is written now, and an open after this one makes its hosts anew.
    if (CRtePtr<CDisplayFrameHostManager> hosts = std::move(m_pFrameHostManager))
        hosts->Shutdown();
    // The last stimulus shown is let go with the display it was shown on.
    m_pCurrentStimDisplay = nullptr;
    {
        std::lock_guard lock(GetObjectLock());
        std::deque<uint64_t>().swap(m_verticalBlankTimes);
    }
    m_pPendingFlip = nullptr;
    m_pDxFlipRequest.Reset();
    DropTargetHolds();
    m_dumpFlipRequests.clear();
    m_dumpDxFlipRequests.clear();
    m_bBackBufferCurrent = false;
    ReleaseSurfaces();
    ReleaseTarget();
    if (m_pDD && m_nMonitor >= 0)
        m_pDD->SetMonitorWindow(m_nMonitor, nullptr);
    m_pDD = nullptr;
    m_pBlankSource = nullptr;
    m_nMonitor = -1;
    RemoveTouch();
    if (m_hWnd && m_bOwnsWindow)
    {
        // The window's place is kept in the experiment's settings file;
        // without an experiment there is none to keep it in.
        std::string iniPath;
        qzxExperimentIniGetPath(iniPath);
        if (m_bWindowed && iniPath != ".ini")
        {
            tessaly::WindowRect wr;
            if (CDisplayPlatform::Windows().GetRect(m_hWnd, wr))
            {
                const RteRect client{wr.left - m_rcMonitor.left, wr.top - m_rcMonitor.top,
                                     wr.right - m_rcMonitor.left, wr.bottom - m_rcMonitor.top};
                qzxExperimentIniWriteRect("DisplayWindows", GetName() + "ClientRect", &client);
            }
        }
        CDisplayPlatform::Windows().Destroy(m_hWnd);
        tessaly::SystemTouch().ForgetWindow(m_hWnd);
    }
    m_hWnd = nullptr;
    m_bOwnsWindow = false;
    RemoveDisplayDevice(this);
    CDevice::CloseDevice();
}

void CDisplayDevice::ReleaseSurfaces()
{
    for (CCanvas* canvas : m_canvases)
        canvas->SetSurface(nullptr);
    if (m_pCanvas)
        m_pCanvas->SetSurface(nullptr);
    if (m_pPrimaryCanvas)
        m_pPrimaryCanvas->SetSurface(nullptr);
    m_pWorking.reset();
    m_pBack.reset();
    m_pPrimary.reset();
    m_pFlipChain.reset();
    m_pDDPalette.reset();
}

HResult CDisplayDevice::GetVerticalBlankStatus(bool& inBlank)
{
    if (!m_pBlankSource)
        return kErrGeneric;
    inBlank = m_pBlankSource->InVerticalBlank(m_pBlankSource->Now());
    return kOk;
}

bool CDisplayDevice::WaitKernelBlank(const CancelToken* cancel)
{
    VerticalBlankSource* source = m_pBlankSource;
    if (!source)
        return false;
    const int64_t period =
        static_cast<int64_t>(1e9 / std::max(1.0, source->GetTiming().refreshHz.ToDouble()));
    if (source->GetKind() == BlankSourceKind::Virtual)
    {
        // Virtual time moves only with the script thread's readings: wait
        // for it to pass the next blank instead of jumping it there.
        const int64_t next = source->NextBlankAfter(source->Now());
        const auto realLimit = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (source->Now() < next)
        {
            if ((cancel && cancel->IsCancelled()) || std::chrono::steady_clock::now() > realLimit)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    // A source that never answers costs a few periods, not the thread.
    const BlankWait wait = source->WaitForBlank(source->Now() + 4 * period, cancel);
    return wait.status == WaitStatus::Blank;
}

void CDisplayDevice::StartKernelThread()
{
    StopKernelThread();
    m_refreshStop.Reset();
    m_bKernelThreadDone = false;
    m_nKernelThreadExit = -1;
    m_kernelThread = std::thread([this] { KernelVerticalBlankThread(); });
}

void CDisplayDevice::StopKernelThread()
{
    if (!m_kernelThread.joinable())
        return;
    m_refreshStop.Cancel();
    m_kernelThread.join();
}

void CDisplayDevice::KernelVerticalBlankThread()
{
    if (!m_pBlankSource)
    {
        m_nKernelThreadExit = 2;
        m_bKernelThreadDone = true;
        return;
    }
    // The thread runs time-critical in the realtime class where the system
    // permits; readings carry its wake-up latency either way, which the
    // model absorbs. The thread ends with its priority.
    const CPriorityDefinition timeCritical(CPriorityDefinition::RealtimePriorityClass,
                                           CPriorityDefinition::ThreadPriorityTimeCritical);
    ApplyPriorityDefinition(timeCritical);
    RecordThreadPriority({"Display vertical blank", 0, timeCritical.GetPriorityClass(),
                          timeCritical.GetThreadPriority(), CurrentThreadScheduler().Current()});
    int32_t failures = 0;
    while (failures <= 1000 && !m_refreshStop.IsCancelled())
    {
        if (WaitKernelBlank(&m_refreshStop))
            m_kernelBlankRecorder.AddReading();
        else if (!m_refreshStop.IsCancelled())
        {
            // Only a reading after a real blank goes to the model: a failed
            // wait's time would calibrate it on nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++failures;
        }
    }
    m_nKernelThreadExit = 0;
    m_bKernelThreadDone = true;
}
