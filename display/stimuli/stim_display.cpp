// The display stimulus base: onset timing at a vertical blank and the steps
// of the surface displays.
#include "display/stimuli/stim_display.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/thread_runner.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/stim_presentation.h"

using namespace tessaly::display;

namespace
{

constexpr double kDefaultPeriodMicro = 16666.666666666668;
constexpr uint64_t kNoBlank = 0x7FFFFFFFFFFFFFFFull;
// The preparation step gives up after this long without a usable window.
constexpr uint64_t kPrepLimitMicro = 5000000;
// Without flipping the top band is drawn this long before the blank.
constexpr uint64_t kSegmentLeadMicro = 2000;
// How far a frame's measured blank may fall short of the time it stands for.
constexpr uint64_t kMeasurementToleranceMicro = 200;

int32_t g_nPrepSetting = -1;

// Pixel storage that stimuli's rendering surfaces let go of, for the next
// stimulus that prepares: its pages are in memory already, where a fresh
// buffer's would be faulted in one by one while the onset waits. A few
// buffers at most; the largest are kept.
constexpr size_t kSpareStorageCount = 4;
std::mutex g_spareLock;
std::vector<std::vector<uint8_t>> g_spareStorage;

// The smallest spare that holds bytes; empty when none does.
std::vector<uint8_t> TakeSpareStorage(size_t bytes)
{
    std::lock_guard lock(g_spareLock);
    auto best = g_spareStorage.end();
    for (auto it = g_spareStorage.begin(); it != g_spareStorage.end(); ++it)
        if (it->capacity() >= bytes && (best == g_spareStorage.end() || it->capacity() < best->capacity()))
            best = it;
    std::vector<uint8_t> storage;
    if (best != g_spareStorage.end())
    {
        storage.swap(*best);
        g_spareStorage.erase(best);
    }
    return storage;
}

void KeepSpareStorage(std::shared_ptr<Surface>&& surface)
{
    std::vector<uint8_t> storage = Surface::TakeStorage(std::move(surface));
    if (storage.capacity() == 0)
        return;
    std::lock_guard lock(g_spareLock);
    g_spareStorage.push_back(std::move(storage));
    if (g_spareStorage.size() > kSpareStorageCount)
        g_spareStorage.erase(std::min_element(g_spareStorage.begin(), g_spareStorage.end(),
                                              [](const auto& a, const auto& b)
                                              { return a.capacity() < b.capacity(); }));
}

bool PrepLightYield()
{
    if (g_nPrepSetting < 0)
        g_nPrepSetting = qzxGetContextValueLong("StimDisplay.Prep") != 0 ? 1 : 0;
    return g_nPrepSetting == 1;
}

uint64_t Trunc(double value)
{
    return value <= 0 ? 0 : static_cast<uint64_t>(value);
}

} // namespace

void CStimDisplay::ResetPrepSetting()
{
    g_nPrepSetting = -1;
}

CStimDisplay::CStimDisplay()
{
    SetSupportsOnsetToOnset(true);
}

CStimDisplay::~CStimDisplay() = default;

void CStimDisplay::Shutdown()
{
    if (CDisplayDevice* device = DisplayDevice())
    {
        // The device keeps its current stimulus: a stimulus that goes must
        // not stay there.
        CRtePtr<CRteObject> current;
        current.Attach(device->GetCurrentStimDisplay());
        if (current.Get() == static_cast<CRteObject*>(this))
            device->SetCurrentStimDisplay(nullptr);
    }
    m_pSurface.reset();
    m_bPrepared = false;
    ReleaseGdiObjects();
    CRteRunnableInputObject::Shutdown();
}

void CStimDisplay::ResetLoggingProperties()
{
    CRteRunnableInputObject::ResetLoggingProperties();
    m_nSegmentCopyAlignmentTime = 0;
    m_nOnsetShownMicro = 0;
}

void CStimDisplay::Run(CRteObject* context)
{
    if (CDisplayDevice* device = DisplayDevice())
        device->SetCurrentStimDisplay(this);
    CRteRunnableInputObject::Run(context);
}

int32_t CStimDisplay::GetRTAdjustmentTotal() const
{
    int32_t total = GetRTAdjustment();
    if (CDisplayDevice* device = DisplayDevice())
        total += device->GetRTAdjustment();
    return total;
}

int32_t CStimDisplay::GetSegmentCopyAlignmentTime() const
{
    return static_cast<int32_t>(m_nSegmentCopyAlignmentTime / 1000);
}

std::string CStimDisplay::GetDisplayName() const
{
    CDisplayDevice* device = DisplayDevice();
    if (!device || device->GetState() != 1)
        ThrowDisplayError(11073);
    return device->GetName();
}

double CStimDisplay::RefreshPeriodMicro() const
{
    CDisplayDevice* device = DisplayDevice();
    const double p = device ? device->GetCalculatedRefreshDuration() * 1000.0 : 0.0;
    return p == 0.0 ? kDefaultPeriodMicro : p;
}

uint32_t CStimDisplay::CalcSyncAlignedTime(uint32_t time)
{
    CDisplayDevice* device = DisplayDevice();
    if (!qzxGetRealtimeClock() || !device)
        return time;
    const uint64_t last = device->GetLastVerticalBlankTime();
    const double p = RefreshPeriodMicro();
    const uint64_t target = static_cast<uint64_t>(time) * 1000u;
    uint64_t onsetBlank = target;
    // No blank recorded yet: the target itself is taken for the blank, since
    // the arithmetic from an unknown blank would send the wait to the end of
    // the clock's range.
    if (last != kNoBlank)
    {
        const uint64_t alignment = Trunc(device->GetRefreshAlignment().GetValue() * p);
        const uint64_t k = target > last ? Trunc(static_cast<double>(target - last) / p) : 0;
        const uint64_t atOrBefore = Trunc(static_cast<double>(last) + static_cast<double>(k) * p);
        // Unsigned on purpose: a target before the last blank takes the next one.
        onsetBlank =
            target - atOrBefore > alignment ? Trunc(static_cast<double>(atOrBefore) + p) : atOrBefore;
    }
    uint64_t release;
    if (device->GetFlippingEnabled())
    {
        const double lead =
            (1.0 - (device->GetThresholdSyncAdjust() - device->GetThresholdRenderOffset())) * p;
        release = Trunc(static_cast<double>(onsetBlank) - lead);
    }
    else
        release = onsetBlank > 3000 ? onsetBlank - 3000 : 0;
    const uint64_t ms = release / 1000;
    return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void CStimDisplay::DoActionPriorToOnsetSync()
{
    CClock* clock = qzxGetRealtimeClock();
    CDisplayDevice* device = DisplayDevice();
    if (!clock || !device)
        return;
    const uint64_t start = clock->GetTimeMicrosec();
    for (int32_t id : {kStimReservedDrawStart, kStimReservedSegmentLeft, kStimReservedSegmentTop,
                       kStimReservedSegmentRight, kStimReservedSegmentBottom, kStimReservedLastBlank,
                       kStimReservedLastDetectedBlank, kStimReservedLastSimulatedBlank,
                       kStimReservedLastAnyBlank, kStimReservedNextRefresh, kStimReservedRefreshMicro,
                       kStimReservedScanLineBefore, kStimReservedScanLineAfter, kStimReservedDrawEnd})
        device->SetReservedValue(id, 0);

    const bool flipping = device->GetFlippingEnabled();
    const int32_t segmentLines = device->GetSegmentCopyAlignmentOffset();
    if (segmentLines <= 0 && !flipping)
        return; // drawn whole by DoAction, after the blank
    if (GetOnsetSync() == 0)
        ThrowDisplayError(11074);

    uint64_t now = start;
    if (flipping)
    {
        const double p = RefreshPeriodMicro();
        const double renderOffset = device->GetThresholdRenderOffset();
        uint64_t schedule = 0, update = 0, deadline = 0;
        // The window of the refresh after the next blank the device expects.
        const auto aimAtNextRefresh = [&]
        {
            const double next = static_cast<double>(device->GetNextRefreshTime());
            schedule = Trunc((device->GetThresholdSchedule() - renderOffset) * p + (next - p));
            update = Trunc((device->GetThresholdUpdate() - renderOffset) * p + (next - p));
            deadline = Trunc(next - (device->GetThresholdStimDisplay() - renderOffset) * p);
        };
        aimAtNextRefresh();
        // Time a pass held the run for a person (the abort confirmation
        // answered No) is not the display's: it counts against no limit,
        // and the window aimed at before it lies in the past by then.
        const uint64_t heldAtStart = RteYield_HeldMicro();
        uint64_t held = 0;
        for (;;)
        {
            now = clock->GetTimeMicrosec();
            if (const uint64_t heldNow = RteYield_HeldMicro() - heldAtStart; heldNow != held)
            {
                held = heldNow;
                aimAtNextRefresh();
            }
            if (now > deadline)
            {
                update = Trunc(static_cast<double>(update) + p);
                deadline = Trunc(static_cast<double>(deadline) + p);
            }
            if (update < now && now < deadline && stimpresent::IsReadyForNextFrame(*device))
                break;
            // Asleep until shortly before the drawing may start; from then
            // on the frame's readiness is watched without a pause.
            if (now <= update)
                RtePaceWait(now, update + 1);
            const bool critical = schedule <= now && now <= deadline;
            RteYield(!(critical && PrepLightYield()));
            if (now - start - held > kPrepLimitMicro)
                ThrowDisplayError(11102, static_cast<int64_t>(start), static_cast<int64_t>(now),
                                  stimpresent::GetDebugStateText(*device));
        }
    }
    else
    {
        const uint64_t next = device->GetNextRefreshTime();
        const uint64_t release = next > kSegmentLeadMicro ? next - kSegmentLeadMicro : 0;
        while ((now = clock->GetTimeMicrosec()) < release)
        {
            RtePaceWait(now, release);
            RteYield(true);
            if (now - start > kPrepLimitMicro)
                ThrowDisplayError(11102, static_cast<int64_t>(start), static_cast<int64_t>(now),
                                  stimpresent::GetDebugStateText(*device));
        }
    }

    if (flipping)
        stimpresent::SetClipRect(*device, nullptr);
    else
    {
        const int32_t width = device->GetRect().Width();
        const Rect band{0, 0, width, segmentLines};
        stimpresent::SetClipRect(*device, &band);
        device->SetReservedValue(kStimReservedSegmentLeft, 0);
        device->SetReservedValue(kStimReservedSegmentTop, 0);
        device->SetReservedValue(kStimReservedSegmentRight, width);
        device->SetReservedValue(kStimReservedSegmentBottom, segmentLines);
    }
    device->SetReservedValue(kStimReservedDrawStart, static_cast<int64_t>(now));
    device->SetReservedValue(kStimReservedLastBlank,
                             static_cast<int64_t>(device->GetLastVerticalBlankTime()));
    device->SetReservedValue(kStimReservedLastDetectedBlank,
                             static_cast<int64_t>(device->GetLastDetectedBlank()));
    device->SetReservedValue(kStimReservedLastSimulatedBlank,
                             static_cast<int64_t>(device->GetLastSimulatedBlank()));
    device->SetReservedValue(kStimReservedLastAnyBlank, static_cast<int64_t>(device->GetLastBlank()));
    device->SetReservedValue(kStimReservedNextRefresh, static_cast<int64_t>(device->GetNextRefreshTime()));
    device->SetReservedValue(kStimReservedRefreshMicro,
                             static_cast<int64_t>(device->GetRefreshDurationMicro()));
    device->SetReservedValue(kStimReservedScanLineBefore, stimpresent::GetScanLine(*device));
    Draw();
    device->SetReservedValue(kStimReservedScanLineAfter, stimpresent::GetScanLine(*device));
    device->SetReservedValue(kStimReservedDrawEnd, static_cast<int64_t>(clock->GetTimeMicrosec()));
}

void CStimDisplay::DoOnsetSync()
{
    m_nOnsetShownMicro = 0;
    if (GetOnsetSync() == 0)
        return;
    CDisplayDevice* device = DisplayDevice();
    if (!device)
        ThrowDisplayError(11101);
    if (device->GetFlippingEnabled())
    {
        const int64_t drawnFrom = device->GetReservedValue(kStimReservedDrawStart);
        m_nOnsetShownMicro = stimpresent::WaitForPendingFlip(
            *device, GetTargetOnsetTime(), 0, drawnFrom > 0 ? static_cast<uint64_t>(drawnFrom) : 0);
        // The flipped frame is on screen: this stimulus's onset picture.
        device->NoteOnsetShown();
    }
    else
        device->WaitForVerticalBlank(GetTargetOnsetTime(), 0, false);
    SetReserved4(static_cast<int32_t>(static_cast<uint32_t>(device->GetLastVerticalBlankTime())));
}

uint64_t CStimDisplay::GetSyncedOnsetTimeMicro(uint64_t nowMicro)
{
    // The blank the frame came on at, whenever the milliseconds took it.
    return m_bOnsetFromShown ? m_nOnsetShownMicro : nowMicro;
}

uint32_t CStimDisplay::GetSyncedOnsetTime(uint32_t now)
{
    m_bOnsetFromShown = false;
    if (m_nOnsetShownMicro == 0)
        return now;
    // The frame came on screen at its blank, before the thread saw it done:
    // that blank is the onset. Taken only when it lies shortly before now
    // (compared as the clock's unsigned milliseconds, which wrap), so that
    // a time from another frame never stands for this one.
    const auto shown = static_cast<uint32_t>(m_nOnsetShownMicro / 1000);
    constexpr uint32_t kLongestFlipMs = 1000;
    if (now - shown > kLongestFlipMs)
        return now;
    m_bOnsetFromShown = true;
    // A blank measured a hair before the target's millisecond is the blank
    // at the target: the display's frames and the clock's microseconds are
    // two measurements that agree only to a few microseconds, and a stamp
    // truncated to the millisecond must not turn that into an onset a whole
    // millisecond early. A blank further before the target (a target just
    // after a blank, which the refresh alignment shows at that blank) keeps
    // its own time.
    const uint32_t target = GetTargetOnsetTime();
    const uint64_t targetMicro = static_cast<uint64_t>(target) * 1000u;
    if (m_nOnsetShownMicro < targetMicro && targetMicro - m_nOnsetShownMicro <= kMeasurementToleranceMicro &&
        static_cast<int32_t>(target - shown) > 0 && static_cast<int32_t>(now - target) >= 0)
        return target;
    return shown;
}

void CStimDisplay::DoOffsetSync()
{
    if (GetOffsetSync() == 0)
        return;
    CDisplayDevice* device = DisplayDevice();
    if (!device)
        ThrowDisplayError(11101);
    device->WaitForVerticalBlank(GetTargetOffsetTime(), 0, false);
}

void CStimDisplay::Draw(CCanvas*) {}

void CStimDisplay::LoadObjectData(const tessaly::xml::XmlNode* node, int32_t value,
                                  std::initializer_list<std::string_view> elements,
                                  const std::function<void(std::string_view, const std::string&)>& apply,
                                  std::initializer_list<std::string_view> alwaysApplied)
{
    CRteRunnableInputObject::LoadXml(node, value);
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (data)
        ApplyObjectData(data, elements, apply, alwaysApplied);
}

void CStimDisplay::ApplyObjectData(const tessaly::xml::XmlNode& data,
                                   std::initializer_list<std::string_view> elements,
                                   const std::function<void(std::string_view, const std::string&)>& apply,
                                   std::initializer_list<std::string_view> alwaysApplied)
{
    for (const std::string_view element : elements)
    {
        const std::string text = PersistXML_GetText(data, element, "");
        const bool always =
            std::find(alwaysApplied.begin(), alwaysApplied.end(), element) != alwaysApplied.end();
        if (always || !qzxIsAttribute(text, false))
            apply(element, text);
    }
}

// ---- surface displays

bool CStimDisplay::PrepareRenderingSurface(Rect& inner)
{
    UpdateLayout();
    const Rect rc = GetCurrentRect();
    const int32_t w = rc.Width();
    const int32_t h = rc.Height();
    const Rect whole{0, 0, w, h};
    KeepSpareStorage(std::move(m_pSurface));
    CDisplayDevice* device = DisplayDevice();
    if (!device || !device->HasDirectDraw())
        return false;
    const std::shared_ptr<Surface> working = device->GetWorkingSurface();
    SurfaceDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = working ? working->GetFormat() : PixelFormat::Xrgb8888;
    desc.memory = MemoryKind::System;
    std::shared_ptr<Surface> surface;
    // Four bytes a pixel and rows in whole words hold every format used here.
    const size_t bytes = static_cast<size_t>(std::max(w, 0)) * 4u * static_cast<size_t>(std::max(h, 0));
    // An opaque stimulus fills every pixel below (the border bands and the
    // inside between them cover the surface), so a spare buffer is not
    // cleared first: one pass over the pixels instead of two while the
    // onset waits.
    const bool opaque = GetBackStyle() == kBackStyleOpaque;
    if (Failed(Surface::Create(desc, nullptr, surface, TakeSpareStorage(bytes), !opaque)))
        return false;
    std::shared_ptr<Palette> palette;
    if (working && !Failed(working->GetPalette(palette)))
        surface->SetPalette(palette);
    auto clipper = std::make_shared<Clipper>();
    clipper->SetClipList({whole});
    surface->SetClipper(clipper);

    if (GetBackStyle() == kBackStyleTransparent && working)
    {
        // What the display shows under the stimulus, at the place the
        // stimulus's own pixels go (a stimulus partly off the display
        // starts inside its surface).
        const Rect under = Intersect(rc, Intersect(device->GetRect(), working->GetRect()));
        if (!under.IsEmpty())
        {
            const Rect to{under.left - rc.left, under.top - rc.top, under.right - rc.left,
                          under.bottom - rc.top};
            surface->Blt(&to, working.get(), &under, kBltWait);
        }
    }
    auto fill = [&](const Rect& r, uint32_t pixel)
    {
        if (r.IsEmpty())
            return;
        BltFx fx;
        fx.fillColor = pixel;
        surface->Blt(&r, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
    };
    const int32_t b = GetBorderWidth();
    inner = whole;
    if (b > 0)
    {
        inner = Rect{b, b, w - b, h - b};
        const uint32_t border = PrepareBorderPixel(surface.get());
        fill({whole.left, whole.top, inner.left, whole.bottom}, border);
        fill({whole.left, whole.top, whole.right, inner.top}, border);
        fill({inner.right, whole.top, whole.right, whole.bottom}, border);
        fill({whole.left, inner.bottom, whole.right, whole.bottom}, border);
    }
    if (opaque)
        fill(inner, PrepareBackPixel(surface.get()));
    m_pSurface = std::move(surface);
    return true;
}

void CStimDisplay::SurfaceDoAction()
{
    CDisplayDevice* device = DisplayDevice();
    if (!device)
        return;
    if (device->GetFlippingEnabled())
    {
        stimpresent::SetClipRect(*device, nullptr);
        return;
    }
    const int32_t lines = device->GetSegmentCopyAlignmentOffset();
    if (lines >= 1)
    {
        const Rect rest{0, lines, device->GetRect().Width(), device->GetRect().Height()};
        stimpresent::SetClipRect(*device, &rest);
    }
    else
        stimpresent::SetClipRect(*device, nullptr);
    Draw(nullptr);
}

void CStimDisplay::SurfaceDoActionAfterActionTimeSet()
{
    CDisplayDevice* device = DisplayDevice();
    if (!m_pSurface || !device)
        return;
    const Rect rc = GetCurrentRect();
    const Rect visible = Intersect(rc, device->GetRect());
    if (visible.IsEmpty())
        return;
    stimpresent::CopyToWorkingSurface(*device, *m_pSurface, {visible.left - rc.left, visible.top - rc.top},
                                      {visible.left, visible.top}, visible.Width(), visible.Height());
    stimpresent::RedrawEchoClients(*device, &visible);
}

void CStimDisplay::SurfaceDoPostAction()
{
    if (GetClearAfter())
        Clear();
}

void CStimDisplay::WarmUp()
{
    CDisplayDevice* device = DisplayDevice();
    if (!device || device->GetState() != 1 || !device->HasDirectDraw() || m_bPrepared)
        return;
    try
    {
        DoSetup();
    }
    catch (...)
    {
        // What cannot be prepared now raises its error when it runs.
    }
    KeepSpareStorage(std::move(m_pSurface));
    m_bPrepared = false;
}

void CStimDisplay::SurfaceDoFinish()
{
    KeepSpareStorage(std::move(m_pSurface));
    m_bPrepared = false;
}

void CStimDisplay::SurfaceDraw(CCanvas* canvas, const char* command)
{
    CDisplayDevice* device = DisplayDevice();
    if (canvas)
    {
        if (canvas->GetDisplayDevice() != device)
            ThrowDisplayError(10048);
        if (!qzxThreadAllowYield(nullptr))
            ThrowDisplayError(11145, command);
    }
    bool preparedHere = false;
    if (!m_bPrepared)
    {
        DoSetup();
        preparedHere = true;
    }
    // A drawing that prepared for itself leaves nothing prepared behind,
    // however it ends.
    struct FinishGuard
    {
        CStimDisplay* self;
        bool active;
        ~FinishGuard()
        {
            if (active)
                self->DoFinish();
        }
    } finish{this, preparedHere};

    UpdateLayout();
    if (!m_pSurface || !device || !device->GetWorkingSurface())
        return;
    const Rect rc = GetCurrentRect();
    const Rect clip = Intersect(rc, device->GetRect());
    if (clip.IsEmpty())
        return;
    const stimpresent::Point from{rc.left < 0 ? -rc.left : 0, rc.top < 0 ? -rc.top : 0};
    const stimpresent::Point to{clip.left, clip.top};
    if (canvas)
    {
        const Rect src{from.x, from.y, from.x + clip.Width(), from.y + clip.Height()};
        stimpresent::CopyToCanvas(*canvas, *m_pSurface, src, clip);
        return;
    }
    stimpresent::UpdateDisplayRegion(*device, *m_pSurface, from, to, clip.Width(), clip.Height());
    stimpresent::SetWorkingSurfaceStale(*device);
    stimpresent::SetClipRect(*device, nullptr);
    if (preparedHere)
    {
        stimpresent::CopyToWorkingSurface(*device, *m_pSurface, from, to, clip.Width(), clip.Height());
        stimpresent::RedrawEchoClients(*device, &clip);
    }
}
