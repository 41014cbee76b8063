/*
 * Follows the vertical blanks of one CRTC on a DRM device through libdrm. Open opens the device
 * and takes the refresh rate from the CRTC's current mode. It then reads the current blank count
 * to fix the phase. WaitForBlank asks the kernel for an event on a later blank and polls the
 * device in short slices until that event, the deadline or a cancel arrives. Every reading goes
 * through Rephase, which updates the shared timing under m_lock so that GetTiming can read it from
 * another thread.
 */
#include "platform/display/drm_blank_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

namespace tessaly::display
{

namespace
{

constexpr int64_t kDrmNsPerSecond = 1'000'000'000;

struct EventResult
{
    bool received = false;
    int64_t sequence = 0;
    int64_t timeNs = 0;
};

void OnVblank(int, unsigned int sequence, unsigned int sec, unsigned int usec, void* data)
{
    auto* r = static_cast<EventResult*>(data);
    r->received = true;
    r->sequence = sequence;
    // Example: sec 5, usec 250 gives 5'000'250'000 ns.
    r->timeNs = int64_t(sec) * kDrmNsPerSecond + int64_t(usec) * 1000;
}

} // namespace

std::unique_ptr<DrmBlankSource> DrmBlankSource::Open(const std::string& device, int crtcIndex,
                                                     std::string& error)
{
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        error = device + ": " + std::strerror(errno);
        return nullptr;
    }
    // The object owns fd from here on, so each later null return closes it through the destructor.
    std::unique_ptr<DrmBlankSource> s(new DrmBlankSource(fd, crtcIndex));
    // The mode's exact rate: pixel clock over the raster.
    if (drmModeResPtr res = drmModeGetResources(fd))
    {
        if (crtcIndex >= 0 && crtcIndex < res->count_crtcs)
        {
            if (drmModeCrtcPtr crtc = drmModeGetCrtc(fd, res->crtcs[crtcIndex]))
            {
                const drmModeModeInfo& m = crtc->mode;
                // A mode that is invalid or has zero totals or clock leaves the default timing,
                // which avoids a zero divisor. Example: clock 148500 kHz with a raster of 2200 x
                // 1125 gives 148'500'000 / 2'475'000, which is 60 Hz, kept unreduced.
                if (crtc->mode_valid && m.htotal && m.vtotal && m.clock)
                {
                    s->m_timing.refreshHz = {int64_t(m.clock) * 1000, int64_t(m.htotal) * m.vtotal};
                    s->m_timing.totalLines = m.vtotal;
                    s->m_timing.visibleLines = m.vdisplay;
                }
                drmModeFreeCrtc(crtc);
            }
        }
        drmModeFreeResources(res);
    }
    // Sets the first phase; a failing query makes Open fail as a whole.
    if (!s->ReadCurrent(error))
        return nullptr;
    return s;
}

std::unique_ptr<DrmBlankSource> DrmBlankSource::OpenFirst(std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::exists("/dev/dri", ec))
    {
        error = "no /dev/dri on this machine";
        return nullptr;
    }
    // Preset so that a folder with no card entries still gives a reason; each failing card
    // overwrites it, so the last failure is reported.
    error = "no DRM card gives vertical-blank readings";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    {
        // A prefix test: entries not named card* are skipped, such as render nodes.
        if (entry.path().filename().string().rfind("card", 0) != 0)
            continue;
        std::string why;
        if (auto s = Open(entry.path().string(), 0, why))
            return s;
        error = why;
    }
    return nullptr;
}

DrmBlankSource::~DrmBlankSource()
{
    ::close(m_fd);
}

// CRTC 0 needs no bits, CRTC 1 uses the secondary flag, and higher indices go into the high-CRTC
// field.
uint32_t DrmBlankSource::CrtcBits() const
{
    if (m_crtcIndex == 1)
        return DRM_VBLANK_SECONDARY;
    if (m_crtcIndex > 1)
        return (uint32_t(m_crtcIndex) << DRM_VBLANK_HIGH_CRTC_SHIFT) & DRM_VBLANK_HIGH_CRTC_MASK;
    return 0;
}

bool DrmBlankSource::ReadCurrent(std::string& error)
{
    drmVBlank v{};
    // A relative request for 0 blanks returns the current count and time without waiting.
    v.request.type = drmVBlankSeqType(DRM_VBLANK_RELATIVE | CrtcBits());
    v.request.sequence = 0;
    if (drmWaitVBlank(m_fd, &v) != 0)
    {
        error = std::string("vertical-blank query failed: ") + std::strerror(errno);
        return false;
    }
    Rephase(v.reply.sequence,
            int64_t(v.reply.tval_sec) * kDrmNsPerSecond + int64_t(v.reply.tval_usec) * 1000);
    return true;
}

bool DrmBlankSource::ReadLastBlank(int64_t& index, int64_t& timeNs)
{
    drmVBlank v{};
    v.request.type = drmVBlankSeqType(DRM_VBLANK_RELATIVE | CrtcBits());
    if (drmWaitVBlank(m_fd, &v) != 0)
        return false;
    index = v.reply.sequence;
    timeNs = int64_t(v.reply.tval_sec) * kDrmNsPerSecond + int64_t(v.reply.tval_usec) * 1000;
    Rephase(index, timeNs);
    return true;
}

// The phase is the time the count's blank 0 would have had at this rate. Example: at 60/1 Hz,
// blank 120 at 10 s gives 10 s − 120 × 1e9 / 60 = 8 s. __int128 keeps the product sequence × 1e9 ×
// den from overflowing.
void DrmBlankSource::Rephase(int64_t sequence, int64_t timeNs)
{
    std::lock_guard lock(m_lock);
    const Fraction r = m_timing.refreshHz;
    m_timing.phaseNs = timeNs - int64_t((__int128(sequence) * kDrmNsPerSecond * r.den) / r.num);
}

int64_t DrmBlankSource::Now()
{
    return MonotonicNowNs();
}

VerticalBlankTiming DrmBlankSource::GetTiming() const
{
    std::lock_guard lock(m_lock);
    return m_timing;
}

BlankWait DrmBlankSource::WaitForBlank(int64_t deadlineNs, const CancelToken* cancel)
{
    BlankWait w;
    // The early returns below keep BlankWait's default status with this wake time.
    w.wokeNs = Now();
    if (cancel && cancel->IsCancelled())
    {
        w.status = WaitStatus::Cancelled;
        return w;
    }
    if (TakeFailure())
        return w;
    // The request reaches 1 + missed blanks ahead, and the count goes back in w.missed.
    const int32_t missed = TakeMissed();
    drmVBlank v{};
    // With the event flag, the kernel returns at once and later queues an event on the descriptor
    // for drmHandleEvent to read.
    v.request.type = drmVBlankSeqType(DRM_VBLANK_RELATIVE | DRM_VBLANK_EVENT | CrtcBits());
    v.request.sequence = uint32_t(1 + missed);
    if (drmWaitVBlank(m_fd, &v) != 0)
        return w;
    EventResult result;
    drmEventContext context{};
    context.version = 2;
    context.vblank_handler = OnVblank;
    while (!result.received)
    {
        const int64_t now = Now();
        if (cancel && cancel->IsCancelled())
        {
            w.status = WaitStatus::Cancelled;
            w.wokeNs = now;
            return w;
        }
        if (now >= deadlineNs)
        {
            w.status = WaitStatus::DeadlineReached;
            w.wokeNs = now;
            return w;
        }
        // Rounds up to whole milliseconds (1.2 ms left polls 2 ms). A cancel token caps slices at
        // 2 ms so it is noticed quickly, and every slice is capped at 1000 ms.
        int64_t sliceMs = (deadlineNs - now + 999'999) / 1'000'000;
        if (cancel)
            sliceMs = std::min<int64_t>(sliceMs, 2);
        pollfd p{m_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(std::min<int64_t>(sliceMs, 1000)));
        // A poll interrupted by a signal is simply retried.
        if (n < 0 && errno != EINTR)
            return w;
        // Reads the queued event and runs OnVblank on it.
        if (n > 0 && drmHandleEvent(m_fd, &context) != 0)
            return w;
    }
    Rephase(result.sequence, result.timeNs);
    w.status = WaitStatus::Blank;
    w.index = result.sequence;
    w.timeNs = result.timeNs;
    w.wokeNs = Now();
    w.missed = missed;
    return w;
}

} // namespace tessaly::display
