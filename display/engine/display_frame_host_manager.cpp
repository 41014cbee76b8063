// The display's frame host manager: its hosts, the stimulus update pass,
// the per-refresh pass with its timing window, and the update-host log.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_strings.h"
#include "display/engine/overlay_manager.h"
#include "display/engine/runtime_logger.h"
#include "platform/file/replace_file.h"

using namespace tessaly::display;

namespace
{

// Passed as the error code when the device has no flip surface.
constexpr int32_t kManagerEFail = static_cast<int32_t>(0x80004005u);
// A flip surface that keeps reporting a blit in progress is not waited on
// for ever.
constexpr int kBltStatusQueries = 1000;

// The log's file: the context value's file name, always inside the data
// folder, so that a value from outside cannot send it elsewhere.
std::filesystem::path LogPath(const std::string& value)
{
    // Backslashes become slashes first so that filename() also strips a folder written with
    // backslashes: "logs\run.txt" keeps only "run.txt".
    std::string name = value;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const std::filesystem::path file = std::filesystem::path(name).filename();
    const std::filesystem::path folder = DisplayDataFolder();
    // A name that is empty or only a dot entry, or a missing data folder, gives an empty path,
    // which WriteLog takes as nothing to write.
    if (file.empty() || file == "." || file == ".." || folder.empty())
        return {};
    return folder / file;
}

} // namespace

// Cuts each hole out of every piece left by the holes before it, so the pieces stay disjoint; an
// empty rect gives no pieces, and a hole that misses a piece keeps that piece whole.
std::vector<Rect> SubtractRects(const Rect& rect, const std::vector<Rect>& holes)
{
    std::vector<Rect> region;
    if (!rect.IsEmpty())
        region.push_back(rect);
    for (const Rect& hole : holes)
    {
        std::vector<Rect> next;
        for (const Rect& r : region)
        {
            // Example: rect {0,0,10,10} less hole {2,3,5,7} gives {0,0,10,3} above, {0,7,10,10}
            // below, {0,3,2,7} left and {5,3,10,7} right.
            const Rect x = Intersect(r, hole);
            if (x.IsEmpty())
            {
                next.push_back(r);
                continue;
            }
            // Above, below, then left and right of the hole within its band.
            if (x.top > r.top)
                next.push_back({r.left, r.top, r.right, x.top});
            if (x.bottom < r.bottom)
                next.push_back({r.left, x.bottom, r.right, r.bottom});
            if (x.left > r.left)
                next.push_back({r.left, x.top, x.left, x.bottom});
            if (x.right < r.right)
                next.push_back({x.right, x.top, r.right, x.bottom});
        }
        region = std::move(next);
    }
    return region;
}

// The log is kept only when the device's context value names a file at construction; WriteLog
// reads the value again when it writes.
CDisplayFrameHostManager::CDisplayFrameHostManager(const std::string& deviceName)
    : m_pClock(qzxGetRealtimeClock()), m_strLogKey(deviceName + ".UpdateHostInfoFilename")
{
    m_pHosts.Attach(new CRteCollection(true, true, true));
    m_strLogFile = qzxGetContextValue(m_strLogKey);
    if (!m_strLogFile.empty())
        m_pLog = std::make_unique<std::vector<CUpdateHostInfo>>();
}

CDisplayFrameHostManager::~CDisplayFrameHostManager() = default;

// Prefers the realtime clock, then the device's clock, and gives 0 when neither is there.
uint64_t CDisplayFrameHostManager::Now()
{
    if (m_pClock)
        return m_pClock->GetTimeMicrosec();
    return m_pDisplayDevice ? m_pDisplayDevice->ClockMicro() : 0;
}

void CDisplayFrameHostManager::SetDisplayDevice(CDisplayDevice* device)
{
    // Each check throws with its own code; the clip rectangle is the flip surface's full rect, and
    // a display set earlier through SetDisplay is kept.
    std::lock_guard lock(m_lock);
    if (!device)
        ThrowDisplayError(11032);
    m_pDisplayDevice = device;
    if (!device->GetDirectDraw())
        ThrowDisplayError(11028, 52);
    m_pTargetSurface = device->GetFlipSurface();
    if (!m_pTargetSurface)
        ThrowDisplayError(11030, 72, kManagerEFail, 0, 0, 0);
    m_rcClip = m_pTargetSurface->GetRect();
    if (!m_pDisplay)
        m_pDisplay = MakeDeviceFrameHostDisplay(device);
}

CDisplayDevice* CDisplayFrameHostManager::GetDisplayDevice()
{
    std::lock_guard lock(m_lock);
    return m_pDisplayDevice;
}

void CDisplayFrameHostManager::RetargetSurface()
{
    std::lock_guard lock(m_lock);
    if (!m_pDisplayDevice)
        return;
    // A device without a flip surface leaves the previous target in place.
    if (std::shared_ptr<Surface> target = m_pDisplayDevice->GetFlipSurface())
        m_pTargetSurface = std::move(target);
}

std::shared_ptr<Surface> CDisplayFrameHostManager::GetTargetSurface()
{
    std::lock_guard lock(m_lock);
    return m_pTargetSurface;
}

void CDisplayFrameHostManager::SetDisplay(std::shared_ptr<IFrameHostDisplay> display)
{
    std::lock_guard lock(m_lock);
    // Passing null restores the device-backed display for the current device.
    m_pDisplay = display ? std::move(display) : MakeDeviceFrameHostDisplay(m_pDisplayDevice);
}

bool CDisplayFrameHostManager::IsActive()
{
    std::lock_guard lock(m_lock);
    return m_bActive;
}

void CDisplayFrameHostManager::SetActive(bool active)
{
    std::lock_guard lock(m_lock);
    m_bActive = active;
}

bool CDisplayFrameHostManager::IsUpdatePending()
{
    std::lock_guard lock(m_lock);
    return m_bUpdatePending;
}

void CDisplayFrameHostManager::SetUpdatePending(bool pending)
{
    std::lock_guard lock(m_lock);
    m_bUpdatePending = pending;
}

CDisplayFrameHost* CDisplayFrameHostManager::CreateHost()
{
    std::lock_guard lock(m_lock);
    // The collection holds the host from here; the detached reference goes to the caller.
    CRtePtr<CDisplayFrameHost> host;
    host.Attach(new CDisplayFrameHost());
    host->SetHostManager(this);
    m_pHosts->InternalAdd(host, "");
    return host.Detach();
}

void CDisplayFrameHostManager::Cover(const Rect& rect)
{
    std::lock_guard lock(m_coverLock);
    // Covers are kept as a list, not merged: the same rect may be added twice and then needs two
    // Uncover calls.
    m_covered.push_back(rect);
}

void CDisplayFrameHostManager::Uncover(const Rect& rect)
{
    std::lock_guard lock(m_coverLock);
    // Only the first exact match is removed; a rect never covered is ignored.
    if (const auto at = std::find(m_covered.begin(), m_covered.end(), rect); at != m_covered.end())
        m_covered.erase(at);
}

std::vector<Rect> CDisplayFrameHostManager::GetCovered()
{
    std::lock_guard lock(m_coverLock);
    return m_covered;
}

void CDisplayFrameHostManager::RemoveHost(CDisplayFrameHost* host)
{
    std::lock_guard lock(m_lock);
    if (!host || !m_pHosts)
        return;
    // The pending flag is recomputed from the remaining hosts: it ends true only when another
    // host's frame is still scheduled.
    m_bUpdatePending = false;
    uint32_t index = 0;
    const bool flipping = m_pDisplay && m_pDisplay->IsFlipping();
    const uint32_t count = m_pHosts->GetCount();
    // The collection is indexed from 1, and the host is removed only after the loop, so the
    // indices stay valid while it runs.
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDisplayFrameHost> h;
        {
            CRtePtr<CRteObject> item;
            item.Attach(m_pHosts->RequestItem(i));
            h = item.Get();
        }
        if (!h)
            continue;
        CRtePtr<CDisplayFrame> frame;
        frame.Attach(h->GetFrame());
        if (h.Get() == host)
        {
            index = i;
            // While flipping, the leaving host draws once more into its frame's area before it
            // goes.
            if (flipping && frame)
                h->DrawInto(frame->GetDisplayRect());
        }
        else if (!m_bUpdatePending && frame && frame->GetStatus() == CDisplayFrame::StatusScheduled)
            m_bUpdatePending = true;
    }
    if (index)
        m_pHosts->InternalRemove(index);
}

void CDisplayFrameHostManager::BringHostToFront(CDisplayFrameHost* host)
{
    std::lock_guard lock(m_lock);
    if (!host || !m_pHosts || !m_pHosts->HasItem(host))
        return;
    CRtePtr<CRteObject> first;
    first.Attach(m_pHosts->RequestItem(1u));
    // Position 1 is the front; DrawHosts draws from the last index to the first, so this host ends
    // up drawn last, over the others.
    if (first.Get() == host)
        return;
    CRtePtr<CRteObject> hold;
    // The extra reference keeps the host alive between its removal and its re-insertion at
    // position 1.
    hold = host;
    m_pHosts->InternalRemove(host);
    m_pHosts->InternalAdd(host, "", 1, 0);
}

void CDisplayFrameHostManager::GatherHosts(PassState& pass, bool ownersOnly, int32_t lockMarker)
{
    // Changed overlay bounds seed the dirty rect and count as one dirty area, so a pass redraws
    // even when no frame is scheduled.
    if (m_pDisplayDevice)
    {
        CRtePtr<CDisplayOverlayManager> overlays;
        overlays.Attach(m_pDisplayDevice->GetOverlayManager(false));
        if (overlays && overlays->HasChanges())
        {
            pass.dirty = overlays->GetChangedBounds();
            pass.dirtyCount = 1;
        }
    }
    const uint32_t count = m_pHosts ? m_pHosts->GetCount() : 0;
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pHosts->RequestItem(i));
        auto* host = dynamic_cast<CDisplayFrameHost*>(item.Get());
        if (!host)
            continue;
        // Every host is locked, and the lock is held in the pass for as long as the pass lives; a
        // host that cannot be locked throws with the caller's marker.
        HostLock lock = LockDisplayFrameHost(host);
        if (!lock)
            ThrowDisplayError(11034, lockMarker);
        pass.locks.push_back(std::move(lock));
        CRtePtr<CDisplayFrame> frame;
        frame.Attach(host->GetFrame());
        if (!frame)
            continue;
        const Rect r = frame->GetDisplayRect();
        // With ownersOnly, only hosts that own their area take part; scheduled frames widen the
        // dirty rect (empty rects are not counted) and are collected to listen to the next flip.
        if (frame->GetStatus() == CDisplayFrame::StatusScheduled && (!ownersOnly || host->OwnsArea()))
        {
            if (!r.IsEmpty())
            {
                ++pass.dirtyCount;
                pass.dirty = UnionRect(pass.dirty, r);
            }
            pass.notify.push_back(frame);
        }
        // Areas a host owns are kept out of the stimulus copy, but only in the full pass, not the
        // refresh pass.
        if (!ownersOnly && host->OwnsArea() && !r.IsEmpty())
            pass.excluded.push_back(r);
    }
    // What covers a host's area (a dialog) is drawn from the stimulus
    // surface there, not left to the host.
    const std::vector<Rect> covered = GetCovered();
    // Example: an owned area {0,0,100,100} under a cover {50,50,150,150} leaves {0,0,100,50} and
    // {0,50,50,100} excluded, so the covered corner is copied from the stimulus.
    if (covered.empty() || pass.excluded.empty())
        return;
    std::vector<Rect> uncovered;
    for (const Rect& r : pass.excluded)
        for (const Rect& part : SubtractRects(r, covered))
            uncovered.push_back(part);
    pass.excluded = std::move(uncovered);
}

void CDisplayFrameHostManager::DrawHosts(const Rect& rect)
{
    const uint32_t count = m_pHosts ? m_pHosts->GetCount() : 0;
    // Drawn back to front: the last host first and the host at position 1 last, so the front host
    // paints over the others; an empty collection skips the loop.
    for (uint32_t i = count; i >= 1; --i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pHosts->RequestItem(i));
        if (auto* host = dynamic_cast<CDisplayFrameHost*>(item.Get()))
            host->DrawInto(rect);
    }
}

void CDisplayFrameHostManager::DrawOverlays(Surface* target, const Rect& rect)
{
    if (!m_pDisplayDevice)
        return;
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(m_pDisplayDevice->GetOverlayManager(false));
    if (overlays)
        overlays->DrawOverlaysInto(target, nullptr, rect);
}

void CDisplayFrameHostManager::Flip(PassState& pass, CUpdateHostInfo* info)
{
    // The log record gets the time and the flip surface's blit state just before and just after
    // the flip request.
    if (info)
    {
        info->timeUpdate = Now();
        info->bltDoneUpdate = m_pTargetSurface->GetBltStatus(kStatusIsBltDone);
    }
    std::vector<CDisplayFrame*> shown;
    for (const auto& frame : pass.notify)
        shown.push_back(frame.Get());
    // Every scheduled frame gathered in the pass listens to the request; a refused request throws.
    if (!m_pDisplay->RequestFlip(shown))
        ThrowDisplayError(11090);
    if (info)
    {
        info->timeFlipAck = Now();
        info->bltDoneAck = m_pTargetSurface->GetBltStatus(kStatusIsBltDone);
    }
}

void CDisplayFrameHostManager::CopyExcluding(Surface* target, Surface* source, Rect src, Rect dst,
                                             const std::vector<Rect>& excluded)
{
    // The rectangles are cut to the target first; a copy that falls wholly outside it does
    // nothing.
    if (!ClipBlitToBounds(dst, src, target->GetRect()))
        return;
    HResult hr;
    if (excluded.empty())
        hr = target->Blt(&dst, source, &src, kBltWait);
    else
    {
        // The clip list is the whole target minus the excluded areas; target {0,0,800,600} less
        // {100,100,200,200} gives the bands above, below, left and right of that square.
        const std::vector<Rect> region = SubtractRects(target->GetRect(), excluded);
        // No region left and a destination that is itself an excluded area means there is nothing
        // to draw.
        if (region.empty() && std::find(excluded.begin(), excluded.end(), dst) != excluded.end())
            return;
        auto clipper = std::make_shared<Clipper>();
        clipper->SetClipList(region);
        // The target's own clipper is restored after the blit, so later blits are not cut by the
        // host areas.
        const std::shared_ptr<Clipper> previous = target->GetClipper();
        target->SetClipper(clipper);
        hr = target->Blt(&dst, source, &src, kBltWait);
        target->SetClipper(previous);
    }
    if (Failed(hr))
        ThrowDisplayError(11036, 308, hr);
}

void CDisplayFrameHostManager::UpdateHosts(Surface* source, int32_t sourceX, int32_t sourceY, int32_t destX,
                                           int32_t destY, int32_t width, int32_t height)
{
    // An inactive manager ignores updates without checking its arguments.
    if (!IsActive())
        return;
    if (!source)
        ThrowDisplayError(11033);
    const std::shared_ptr<Surface> target = GetTargetSurface();
    if (!target || !m_pDisplay || !m_pDisplayDevice)
        return;
    PassState pass;
    // Hosts are gathered before the rectangles are checked, and each host stays locked for the
    // rest of the update.
    GatherHosts(pass, false, 163);
    SetUpdatePending(false);

    const Rect src{sourceX, sourceY, sourceX + width, sourceY + height};
    if (src.IsEmpty())
        ThrowDisplayError(11035, 230);
    const Rect dst{destX, destY, destX + width, destY + height};
    if (dst.IsEmpty())
        ThrowDisplayError(11035, 242);
    // A copy from the working surface skips refreshing the back buffer first.
    const bool fromWorking = source == m_pDisplayDevice->GetWorkingSurface().get();

    if (m_pDisplay->IsFlipping())
    {
        if (!m_pDisplay->IsBackBufferCurrent() && !fromWorking)
            m_pDisplay->UpdateBackBuffer();
        // The flipping path copies the stimulus without the owned host areas, then draws hosts and
        // overlays over the whole clip rect before one flip shows it all.
        CopyExcluding(target.get(), source, src, dst, pass.excluded);
        const Rect dirty = m_rcClip;
        DrawHosts(dirty);
        DrawOverlays(target.get(), dirty);
        m_pDisplay->PaintChildWindows(target.get());
        // Waits for the blits on the flip surface for at most kBltStatusQueries checks, then flips
        // anyway.
        for (int i = 0; i < kBltStatusQueries && target->GetBltStatus(kStatusIsBltDone) != kOk; ++i)
            m_pDisplayDevice->SetReservedValue(319238, 1);
        Flip(pass, nullptr);
        return;
    }

    // Without flipping, the area to show grows to cover the dirty host areas as well, but stimulus
    // pixels are copied only where it meets dst.
    Rect area = dst;
    if (pass.dirtyCount >= 1)
    {
        area = UnionRect(dst, pass.dirty);
        if (area.IsEmpty())
            ThrowDisplayError(11035, 260);
    }
    // Bands are used only while a band starts above the offset line; from there on, or when a full
    // band would pass the bottom, the rest goes in one piece.
    const int32_t bandHeight = m_pDisplayDevice->GetSegmentCopyHeight();
    const int32_t bandOffset = m_pDisplayDevice->GetSegmentCopyVerticalOffset();
    int32_t done = 0;
    for (;;)
    {
        // Example: area rows 0 to 100, band 30, offset 60: rows 0-30 and 30-60 go as bands, then y
        // = 60 reaches the offset and rows 60-100 go at once.
        const int32_t y = area.top + done;
        int32_t lines;
        bool last;
        // A band height of 0 or less copies the whole area at once: without
        // it the loop would end before the first line.
        if (bandHeight <= 0 || y >= bandOffset || y + bandHeight > area.bottom)
        {
            lines = area.bottom - y;
            last = true;
        }
        else
        {
            lines = bandHeight;
            last = y + lines >= area.bottom;
        }
        if (lines <= 0)
            break;
        // Each band is cut to dst and moved into source coordinates by the dst-to-src offset; the
        // hosts are drawn into it and it is shown before the next band is copied.
        Rect band = Intersect(Rect{area.left, y, area.right, y + lines}, dst);
        if (!band.IsEmpty())
        {
            Rect part = OffsetRect(band, src.left - dst.left, src.top - dst.top);
            if (ClipBlitToBounds(band, part, target->GetRect()))
            {
                const HResult hr = target->Blt(&band, source, &part, kBltWait);
                if (Failed(hr))
                    ThrowDisplayError(11036, 302, hr);
                DrawHosts(band);
                m_pDisplay->CopyToScreen(band);
            }
        }
        done += lines;
        if (last)
            break;
    }
}

int32_t CDisplayFrameHostManager::OnRefresh()
{
    const std::shared_ptr<Surface> target = GetTargetSurface();
    // This early return leaves no record in the log.
    if (!IsActive() || !m_pDisplayDevice || !target || !m_pDisplay)
        return kReasonRaised;
    IFrameHostDisplay& display = *m_pDisplay;
    CUpdateHostInfo* info = nullptr;
    // Each refresh adds one record holding the state before any step; finish stores the reason of
    // whichever return ends the call.
    if (m_pLog)
    {
        m_pLog->emplace_back();
        info = &m_pLog->back();
        info->timeStart = Now();
        info->nextRefresh = display.GetNextRefreshTime();
        info->pendingFlip = display.HasPendingFlip();
        info->bltDonBack = target->GetBltStatus(kStatusIsBltDone);
        info->backMatch = display.IsBackBufferCurrent();
        if (const auto primary = m_pDisplayDevice->GetPrimarySurface())
        {
            info->bltDonePrimary = primary->GetBltStatus(kStatusIsBltDone);
            info->flipDonePrimary = primary->GetFlipStatus(kStatusIsFlipDone);
        }
    }
    // The log holds the record by index: the vector may grow meanwhile.
    const size_t record = m_pLog ? m_pLog->size() - 1 : 0;
    auto finish = [&](int32_t reason)
    {
        if (m_pLog)
            (*m_pLog)[record].reason = reason;
        return reason;
    };

    // Readiness is checked both before and after the back-buffer and blit checks; each failure has
    // its own reason.
    if (!display.IsReadyToFlip())
        return finish(kReasonNotReadyFirst);
    if (!display.IsBackBufferCurrent())
    {
        if (info)
            info->backStart = Now();
        display.UpdateBackBuffer();
        if (info)
            info->backFinish = Now();
        m_pDisplayDevice->SetReservedValue(98765, m_pDisplayDevice->GetReservedValue(98765) + 1);
        // A back buffer still stale after an update ends this refresh rather than drawing on it.
        if (!display.IsBackBufferCurrent())
            return finish(kReasonBackNotCurrent);
    }
    if (target->GetBltStatus(kStatusIsBltDone) != kOk)
        return finish(kReasonTargetBusy);
    if (!display.IsReadyToFlip())
        return finish(kReasonNotReadySecond);

    const double durationMs = display.GetRefreshDuration();
    // Times are in microseconds: the duration comes in milliseconds, and a zero duration falls
    // back to a fixed period.
    const double period = durationMs == 0 ? 16666.666666666668 : durationMs * 1000.0;
    const uint64_t now = Now();
    const uint64_t next = display.GetNextRefreshTime();
    // Example: period 10000, next 1000000, thresholds schedule 0.5 and update 0.9 with offset 0.1
    // give last 990000 and a window from 994000 to 998000.
    const uint64_t last = static_cast<uint64_t>(static_cast<double>(next) - period);
    const double offset = m_pDisplayDevice->GetThresholdRenderOffset();
    const uint64_t windowStart = static_cast<uint64_t>(
        static_cast<double>(last) + (m_pDisplayDevice->GetThresholdSchedule() - offset) * period);
    const uint64_t windowEnd = static_cast<uint64_t>(
        static_cast<double>(last) + (m_pDisplayDevice->GetThresholdUpdate() - offset) * period);

    const IFrameHostDisplay::Stimulus stimulus = display.GetCurrentStimulus();
    // With no current stimulus both checks are skipped; a stimulus that is not absorbing a
    // pre-release blocks the pass until its onset time is nonzero.
    if (stimulus.present)
    {
        if (stimulus.absorbingPreRelease)
        {
            // A stimulus waiting for early release holds off the hosts while its adjusted onset
            // comes before the next refresh; the log's back-buffer fields then hold that onset and
            // the refresh time.
            if (stimulus.adjustedTargetOnsetMicro < next)
            {
                if (info)
                {
                    info->backStart = stimulus.adjustedTargetOnsetMicro;
                    info->backFinish = next;
                }
                return finish(kReasonPreRelease);
            }
        }
        else if (stimulus.onsetTime == 0)
            return finish(kReasonNoOnset);
    }
    const bool flipping = display.IsFlipping();
    if (flipping)
    {
        if (now < windowStart)
            return finish(kReasonTooEarly);
        if (now > windowEnd)
            return finish(kReasonTooLate);
    }
    else
    {
        // Without flipping, the copy must land 2000 to 4000 microseconds before the next refresh;
        // a refresh already past makes ahead negative, which also fails.
        const int64_t ahead = static_cast<int64_t>(next - now);
        if (ahead < 2000 || ahead > 4000)
            return finish(kReasonOutsideBlitWindow);
    }

    PassState pass;
    // This pass takes only scheduled frames of hosts that own their area and excludes nothing from
    // any copy.
    GatherHosts(pass, true, 385);
    SetUpdatePending(false);
    // No dirty area still completes, without drawing or flipping.
    if (pass.dirtyCount >= 1)
    {
        if (flipping)
        {
            const Rect dirty = m_rcClip;
            DrawHosts(dirty);
            DrawOverlays(target.get(), dirty);
            display.PaintChildWindows(target.get());
            // Only the flipping pass records the flip times; the pass without flipping leaves them
            // unrecorded.
            Flip(pass, m_pLog ? &(*m_pLog)[record] : nullptr);
        }
        else
        {
            const Rect cut = Intersect(pass.dirty, m_rcClip);
            // A dirty rect wholly outside the clip rect is drawn uncut instead of being dropped.
            const Rect dirty = cut.IsEmpty() ? pass.dirty : cut;
            DrawHosts(dirty);
            // Hosts are drawn into the back buffer first; the copy to the screen starts only after
            // waiting for vertical blank.
            display.WaitForVerticalBlank();
            display.CopyToScreen(dirty);
        }
    }
    return finish(kReasonCompleted);
}

void CDisplayFrameHostManager::WriteLog()
{
    if (!m_pLog || m_pLog->empty())
        return;
    // The context value is read again, so a name set after construction wins, with the name from
    // construction as the fallback.
    std::string name = qzxGetContextValue(m_strLogKey);
    if (name.empty())
        name = m_strLogFile;
    const std::filesystem::path path = LogPath(name);
    if (path.empty())
        return;
    // One tab-separated row per refresh; the three delta columns are the start, update and
    // flip-ack times minus the next refresh time.
    std::string text =
        "NextRefresh\tReason\tTimeStart\tTimeUpdate\tTimeFlipAck\tStartDelta\tUpdateDelta\t"
        "FlipDelta\tBackStart\tBackFinish\tPendingFlip\tBltDonBack\tBltDoneAck\tBltDoneUpdate\t"
        "BackMatch\tBltDonePrimary\tFlipDonePrimary\n";
    for (const CUpdateHostInfo& r : *m_pLog)
        text += tessaly::Format(
            "%I64u\t%i\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%I64u\t%i\t%i\t%i\t%i\t%i\t%"
            "i\t%i\n",
            r.nextRefresh, r.reason, r.timeStart, r.timeUpdate, r.timeFlipAck, r.timeStart - r.nextRefresh,
            r.timeUpdate - r.nextRefresh, r.timeFlipAck - r.nextRefresh, r.backStart, r.backFinish,
            r.pendingFlip, r.bltDonBack, r.bltDoneAck, r.bltDoneUpdate, r.backMatch, r.bltDonePrimary,
            r.flipDonePrimary);
    // Written whole under a temporary name and then renamed: a full disk or
    // a kill leaves no half log under the real name.
    if (!tessaly::ReplaceFileContents(path, text))
        qzxDebugPrint("The update-host log \"%s\" could not be written: %s", path.string(),
                      std::strerror(errno));
}

void CDisplayFrameHostManager::Shutdown()
{
    {
        // Hosts are shut down and dropped under the lock; the log is written after the lock is
        // released.
        std::lock_guard lock(m_lock);
        if (m_pHosts)
        {
            const uint32_t count = m_pHosts->GetCount();
            for (uint32_t i = 1; i <= count; ++i)
            {
                CRtePtr<CRteObject> item;
                item.Attach(m_pHosts->RequestItem(i));
                if (auto* host = dynamic_cast<CDisplayFrameHost*>(item.Get()))
                    host->Shutdown();
            }
            m_pHosts->InternalRemoveAll();
        }
        m_pHosts = nullptr;
        m_pTargetSurface.reset();
        m_pDisplay.reset();
        m_pDisplayDevice = nullptr;
        m_pClock = nullptr;
    }
    WriteLog();
    // Freeing the log makes a second Shutdown write nothing.
    m_pLog.reset();
    CRteObject::Shutdown();
}
