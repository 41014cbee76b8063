// The display's surfaces and canvases, and its start-up after an open:
// surfaces, the background, the agreement of all open displays, the
// refresh measurement and the threshold checks, and the restore of surfaces
// saved by a suspend.
#include <chrono>
#include <cstring>
#include <thread>

#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "core/script/pcode_callbacks.h"
#include "display/engine/canvas.h"
#include "display/engine/color_palette.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "media/framepath/surface_source.h"

using namespace tessaly::display;

namespace
{
PixelFormat FormatOfDepth(int32_t depth)
{
    switch (depth)
    {
    case 8:
        return PixelFormat::Pal8;
    case 16:
        return PixelFormat::Rgb565;
    default:
        return PixelFormat::Xrgb8888;
    }
}

void ClipToWhole(Surface& surface)
{
    auto clipper = std::make_shared<Clipper>();
    clipper->SetClipList({surface.GetRect()});
    surface.SetClipper(std::move(clipper));
}

// A palette of 3-3-2 colour cube entries standing for the system palette
// that 8-bit modes start from.
PaletteTable StartingPalette()
{
    PaletteTable table{};
    for (int i = 0; i < 256; ++i)
    {
        table[static_cast<size_t>(i)].red = static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7);
        table[static_cast<size_t>(i)].green = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
        table[static_cast<size_t>(i)].blue = static_cast<uint8_t>((i & 3) * 255 / 3);
    }
    return table;
}
} // namespace

int32_t CDisplayDevice::CreateSurfaces()
{
    auto fail = [this](int32_t number, HResult hr, int32_t step)
    {
        SetLastErrorNumber(number);
        SetLastErrorMessage(FormatVisualKitText(number, hr));
        CloseDevice();
        return step;
    };
    if (!m_pDD)
        return fail(905, kErrGeneric, 3);
    // A display started again while open gets new surfaces: the flip on its
    // way to the present ones ends first.
    if (m_pWorking)
        CompletePendingFlipBeforeClose();
    const auto budget = m_pDD->GetVideoMemory();
    SurfaceDesc desc;
    desc.width = m_nXRes;
    desc.height = m_nYRes;
    desc.format = FormatOfDepth(m_nColorDepth);
    HResult hr;
    if (m_pDxTarget)
    {
        SurfaceDesc back = desc;
        back.format = PixelFormat::Xrgb8888;
        back.memory = MemoryKind::System;
        if (Failed(hr = Surface::Create(back, budget, m_pBack)))
            return fail(905, hr, 30);
        CDxPtr<DxTarget::CSurfaceSource> source(DxTarget::CSurfaceSource::Create(m_pBack));
        m_pDxTarget->SetSourceSurface(source.Get());
    }
    else
    {
        if (m_bWindowed)
        {
            const MonitorInfo& monitor = m_pDD->GetTopology().monitors[static_cast<size_t>(m_nMonitor)];
            SurfaceDesc screen;
            screen.width = monitor.current.width;
            screen.height = monitor.current.height;
            screen.format = desc.format;
            if (Failed(hr = Surface::Create(screen, budget, m_pPrimary)))
                return fail(904, hr, 1);
            ClipToWhole(*m_pPrimary);
            if (Failed(hr = Surface::Create(desc, budget, m_pBack)))
                return fail(1009, hr, 5);
        }
        else
        {
            if (!m_pBlankSource)
                return fail(904, kErrGeneric, 1);
            // Flips reach the monitor's scan-out, unscaled: what the display
            // shows is what the back-end shows (and, offscreen, what its
            // frame images hold).
            if (Failed(hr = m_pDD->CreateFlipChain(m_nMonitor, desc.format, desc.width, desc.height,
                                                   m_pFlipChain)))
            {
                const std::string reason = m_pDD->GetFailureReason();
                fail(904, hr, 1);
                if (!reason.empty())
                    SetLastErrorMessage(GetLastErrorMessage() + "\n" + reason);
                return 1;
            }
            // The chain owns both buffers; the device holds them as views.
            m_pPrimary = std::shared_ptr<Surface>(std::shared_ptr<Surface>(), &m_pFlipChain->Front());
            m_pBack = std::shared_ptr<Surface>(std::shared_ptr<Surface>(), &m_pFlipChain->Back());
            ClipToWhole(*m_pPrimary);
        }
        ClipToWhole(*m_pBack);
    }
    SurfaceDesc working = desc;
    if (m_pDxTarget)
        working.memory = MemoryKind::System;
    if (Failed(hr = Surface::Create(working, budget, m_pWorking)))
        return fail(905, hr, 3);
    if (!m_bWindowed)
        ClipToWhole(*m_pWorking);

    if (m_nColorDepth == 8 && !m_pDxTarget)
    {
        m_pDDPalette = std::make_shared<Palette>(StartingPalette());
        for (const auto& s : {m_pPrimary, m_pBack, m_pWorking})
            if (s)
                s->SetPalette(m_pDDPalette);
    }
    m_nSegmentCopyHeight = m_nYRes / 4;
    m_nSegmentCopyVerticalOffset = m_nYRes / 2;
    MakeEchoClients();
    // Around a display smaller than the monitor's mode the monitor shows
    // the display's background colour (stored as 0x00BBGGRR).
    m_pDD->SetBackground(m_nMonitor, ((m_clrDefault & 0xFF) << 16) | (m_clrDefault & 0xFF00) |
                                         ((m_clrDefault >> 16) & 0xFF));
    // The display's step of the run loop: every pass polls its blanks.
    if (m_hPcodeCallback == 0)
        m_hPcodeCallback = RteRegisterPcodeCallback(&CDisplayDevice::RunLoopCallback, this);
    FillPrimaryRect(m_clrDefault, nullptr);
    FillWorkingRect(m_clrDefault, nullptr);
    // What draws on the display or presents it holds the surfaces of this
    // start, not those of an earlier one (closed by a suspend, or replaced
    // by a second start): a canvas left on an old surface draws where no
    // one looks, and the frame hosts would present a buffer that is gone.
    if (m_pCanvas)
        m_pCanvas->SetSurface(m_pWorking);
    if (m_pPrimaryCanvas)
        m_pPrimaryCanvas->SetSurface(m_pPrimary ? m_pPrimary : m_pBack);
    if (m_pFrameHostManager)
        m_pFrameHostManager->RetargetSurface();
    return 0;
}

void CDisplayDevice::RunLoopCallback(int32_t, void* context)
{
    auto* device = static_cast<CDisplayDevice*>(context);
    CRtePtr<CDisplayDevice> hold;
    hold = device;
    device->OnRunLoop();
}

CColorPalette* CDisplayDevice::GetPalette()
{
    if (!m_pPalette)
        m_pPalette.Attach(new CColorPalette([this] { return GetDDPalette(); }));
    m_pPalette->AddRef();
    return m_pPalette.Get();
}

CCanvas* CDisplayDevice::Canvas()
{
    if (!m_pCanvas)
    {
        CRtePtr<CCanvas> canvas;
        canvas.Attach(new CCanvas(this, m_pWorking));
        CRtePtr<CCanvas> primary;
        primary.Attach(new CCanvas(this, m_pPrimary ? m_pPrimary : m_pBack));
        primary->TrySetName(GetName() + "PrimaryCanvas");
        m_pCanvas = canvas;
        m_pPrimaryCanvas = primary;
    }
    if (m_pCanvas)
        m_pCanvas->AddRef();
    return m_pCanvas;
}

CCanvas* CDisplayDevice::CreateCanvas(int32_t type, int32_t width, int32_t height)
{
    if (!m_pDD)
        return nullptr;
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = m_pWorking ? m_pWorking->GetFormat() : FormatOfDepth(m_nColorDepth);
    desc.memory = type == 2     ? MemoryKind::System
                  : type == 1   ? MemoryKind::Video
                  : m_pDxTarget ? MemoryKind::System
                                : MemoryKind::Default;
    std::shared_ptr<Surface> surface;
    if (Failed(Surface::Create(desc, m_pDD->GetVideoMemory(), surface)))
        return nullptr;
    if (m_pDDPalette && surface->GetFormat() == PixelFormat::Pal8)
        surface->SetPalette(m_pDDPalette);
    ClipToWhole(*surface);
    auto* canvas = new CCanvas(this, surface);
    if (canvas->GetFillColor() != m_clrDefault)
        canvas->SetFillColor(m_clrDefault);
    canvas->Clear();
    m_canvases.push_back(canvas);
    return canvas;
}

Rect CDisplayDevice::DisplayToWindowRect(const Rect& r) const
{
    if (!m_bWindowed || m_nXRes <= 0 || m_nYRes <= 0)
        return r;
    const double sx = static_cast<double>(m_rcWindow.Width()) / m_nXRes;
    const double sy = static_cast<double>(m_rcWindow.Height()) / m_nYRes;
    return {static_cast<int32_t>(r.left * sx + m_rcWindow.left),
            static_cast<int32_t>(r.top * sy + m_rcWindow.top),
            static_cast<int32_t>(r.right * sx + m_rcWindow.left),
            static_cast<int32_t>(r.bottom * sy + m_rcWindow.top)};
}

void CDisplayDevice::FillPrimaryRect(uint32_t color, const Rect* rect)
{
    Surface* surface = m_pPrimary.get();
    if (!surface)
        return;
    Rect r = DisplayToWindowRect(rect ? *rect : m_rcDisplay);
    r = Intersect(r, surface->GetRect());
    BltFx fx;
    fx.fillColor = ColorToSurfacePixel(surface, color);
    surface->Blt(&r, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
}

void CDisplayDevice::FillWorkingRect(uint32_t color, const Rect* rect)
{
    Surface* surface = m_pWorking.get();
    if (!surface)
        return;
    const Rect r = Intersect(rect ? *rect : m_rcDisplay, surface->GetRect());
    BltFx fx;
    fx.fillColor = ColorToSurfacePixel(surface, color);
    surface->Blt(&r, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
    // The back buffer no longer shows the working surface: without a fresh
    // copy the next frame drawn over it would bring back what was cleared
    // (a stimulus shown after a cleared one would have the earlier one
    // around it).
    m_bBackBufferCurrent = false;
}

uint32_t CDisplayDevice::ColorToSurfacePixel(Surface* surface, uint32_t color)
{
    if (!surface)
        return 0;
    const uint32_t red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    switch (surface->GetFormat())
    {
    case PixelFormat::Rgb565:
        return ((red >> 3) << 11) | ((green & 0xFC) << 3) | (blue >> 3);
    case PixelFormat::Xrgb8888:
        return (red << 16) | (green << 8) | blue;
    default:
        return surface->ColorToSurfacePixel(color);
    }
}

void CDisplayDevice::Init()
{
    if (GetState() != StateOpen)
        return;
    CDevice::Init();
    const bool restoring = m_bSavedSurfacesExist && !m_savedSurfaces.empty();
    if (CreateSurfaces() != 0)
        throw CRteException(GetLastErrorNumber(), GetLastErrorMessage(), false);

    if (!m_pDxTarget)
    {
        CRtePtr<CCanvas> canvas;
        canvas.Attach(Canvas());
        if (canvas)
        {
            if (canvas->GetFillColor() != m_clrDefault)
                canvas->SetFillColor(m_clrDefault);
            const bool counting = canvas->GetCommandCounting();
            canvas->SetCommandCounting(false);
            canvas->Clear();
            canvas->SetCommandCounting(counting);
        }
    }

    // Every open display must present and detect blanks the same way.
    Rect united{};
    bool first = true;
    std::string api;
    bool dx7 = false, dxgi = false, kernel = false;
    CDisplayDeviceList* list = GetDisplayDeviceList();
    for (int32_t i = 1; i <= list->GetCount(); ++i)
    {
        CRtePtr<CDisplayDevice> d;
        d.Attach(list->GetDevice(i));
        if (!d || d->GetState() != StateOpen)
            continue;
        if (first)
        {
            api = d->m_strAPI;
            dx7 = d->m_bVerticalBlankDx7;
            dxgi = d->m_bVerticalBlankDxgi;
            kernel = d->m_bVerticalBlankKernel;
        }
        else
        {
            if (d->m_strAPI != api)
                ThrowDisplayError(1014);
            if (d->m_bVerticalBlankDx7 != dx7 || d->m_bVerticalBlankDxgi != dxgi ||
                d->m_bVerticalBlankKernel != kernel)
                ThrowDisplayError(1015);
        }
        const Rect r = GetMonitorRectByDisplayIndex(d->m_nDisplayIndex).rect;
        united = first ? r
                       : Rect{std::min(united.left, r.left), std::min(united.top, r.top),
                              std::max(united.right, r.right), std::max(united.bottom, r.bottom)};
        first = false;
    }
    m_rcVirtualScreen = united;

    if (m_bFlippingEnabled)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            const int32_t mode = qzxGetContextValueLong(GetName() + "DualInitMode");
            if (mode == 1)
                continue;
            if (m_pDxTarget)
            {
                CDxPtr<DxTarget::IFlipRequest> flip(m_pDxTarget->Flip());
                if (flip)
                {
                    // The target completes every request within a few
                    // refreshes; this wait is bounded on its own all the
                    // same. After a resume the picture put back is presented
                    // right after these flips, and a target still holding
                    // one would refuse it: the wait then reads the run's
                    // clock, which in virtual time is what moves the time on
                    // to the blank the target waits for. (A first start
                    // measures the refresh next, on the target's own flips.)
                    const uint64_t until = ClockMicro() + 200000;
                    const auto limit =
                        std::chrono::steady_clock::now() +
                        (restoring ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(500));
                    while (flip->GetPresentedTime() == 0 && std::chrono::steady_clock::now() < limit &&
                           (!restoring || ClockMicro() < until))
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            else if (m_pFlipChain && mode != 2)
                m_pFlipChain->Flip(kFlipWait);
        }
    }

    if (!restoring)
        CalculateRefreshRate(1000);

    if (m_dThresholdUpdate < m_dThresholdSchedule)
        ThrowDisplayError(11075);
    const double g = m_dCalculatedRefreshDuration < 1 ? 16.666666667 : m_dCalculatedRefreshDuration;
    if (g - m_dThresholdStimDisplay * g < g * m_dThresholdUpdate + 1)
        ThrowDisplayError(11076);

    if (m_bFlippingEnabled)
    {
        m_bFlippingEnabled = false;
        SetFlippingEnabled(true);
    }
    else if (m_strAPI == "DX11" || m_strAPI == "DX11N")
        ThrowDisplayError(11111);

    if (restoring)
        RestoreSavedSurfaces();
}

void CDisplayDevice::RestoreSavedSurfaces()
{
    const bool hadEntries = !m_savedSurfaces.empty();
    for (CCanvas* canvas : m_canvases)
    {
        if (!canvas)
            ThrowDisplayError(11112, 1, 0);
        auto it = m_savedSurfaces.find(std::to_string(canvas->GetID()));
        if (it == m_savedSurfaces.end())
            ThrowDisplayError(11112, 2, 0);
        const std::vector<uint8_t>& block = it->second;
        SavedSurfaceHeader header{};
        if (block.size() < sizeof header)
            ThrowDisplayError(11112, 3, 0);
        std::memcpy(&header, block.data(), sizeof header);
        if (header.size != sizeof header)
            ThrowDisplayError(11112, 3, header.size);
        SurfaceDesc desc;
        desc.width = header.width;
        desc.height = header.height;
        desc.format = static_cast<PixelFormat>(header.format);
        desc.memory = header.memory == static_cast<uint32_t>(MemoryKind::System)  ? MemoryKind::System
                      : header.memory == static_cast<uint32_t>(MemoryKind::Video) ? MemoryKind::Video
                      : m_pDxTarget                                               ? MemoryKind::System
                                                                                  : MemoryKind::Default;
        std::shared_ptr<Surface> surface;
        const HResult hr = Surface::Create(desc, m_pDD ? m_pDD->GetVideoMemory() : nullptr, surface);
        if (Failed(hr))
            ThrowDisplayError(11112, 4, hr);
        ClipToWhole(*surface);
        canvas->SetSurface(surface);
        CopyIntoSurface(*surface, block.data() + sizeof header, block.size() - sizeof header, header.pitch);
    }
    if (hadEntries)
    {
        if (!m_pWorking)
            ThrowDisplayError(11112, 6, 0);
        auto it = m_savedSurfaces.find("WorkingSurface");
        if (it == m_savedSurfaces.end())
            ThrowDisplayError(11112, 7, 0);
        SavedSurfaceHeader header{};
        std::memcpy(&header, it->second.data(), sizeof header);
        CopyIntoSurface(*m_pWorking, it->second.data() + sizeof header, it->second.size() - sizeof header,
                        header.pitch);
        // The screen shows what it showed before the suspend, not the
        // background the start cleared it to.
        m_bBackBufferCurrent = false;
        UpdateRect(nullptr);
    }
    m_savedSurfaces.clear();
}
