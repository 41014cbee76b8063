// What the display engine holds of the display platform, process-wide.
#include "display/engine/display_platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime/clock.h"
#include "core/runtime/run_timeline_slot.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "platform/clock/counter.h"
#include "platform/display/vertical_blank.h"
#include "platform/display/virtual_run_timeline.h"

using namespace tessaly::display;

namespace
{
std::mutex g_lock;

// Users of the back-end in use that were let go before they ended.
std::mutex g_keepersLock;
std::vector<std::function<bool()>> g_keepers;

// Destroys a back-end no longer in use once its kept users have ended. A
// user that does not end within the wait (one that hangs, not one that is
// merely slow on a loaded machine) would use it after it was freed: it is
// kept for the process instead. Called without g_lock, which such a user
// may need to end.
void RetireBackend(std::unique_ptr<DisplayBackend> backend, std::chrono::steady_clock::duration wait)
{
    if (!backend)
        return;
    std::vector<std::function<bool()>> keepers;
    {
        std::lock_guard lock(g_keepersLock);
        keepers.swap(g_keepers);
    }
    const auto limit = std::chrono::steady_clock::now() + wait;
    for (;;)
    {
        std::erase_if(keepers, [](const std::function<bool()>& ended) { return ended(); });
        if (keepers.empty() || std::chrono::steady_clock::now() >= limit)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (keepers.empty())
        return; // the back-end goes here
    std::fprintf(stderr, "A presentation target did not end; the display back-end it uses is kept\n");
    (void)backend.release();
}

// The back-end in use; at the process's end it goes as a replaced one
// does, but without waiting.
struct BackendSlot
{
    std::unique_ptr<DisplayBackend> backend;
    ~BackendSlot() { RetireBackend(std::move(backend), {}); }
};
BackendSlot g_slot;
std::unique_ptr<DisplayBackend>& g_backend = g_slot.backend;
std::optional<bool> g_forcedBranch;
bool g_compatApplied = false;
bool g_screenSaverInhibited = false;
// The back-end was made for TESSALY_DISPLAY_BLANK=virtual.
bool g_virtualBlank = false;
std::unique_ptr<VirtualTimeCounter> g_virtualCounter;
VirtualTimeline* g_drivenTimeline = nullptr;
// The driven timeline as the run's time, for the sound output.
std::shared_ptr<tessaly::display::VirtualRunTimeline> g_runTimeline;
tessaly::ICounter* g_previousCounter = nullptr;

// What TESSALY_DISPLAY_BLANK asks of the options; false with the reason.
bool ApplyBlankSetting(BackendOptions& options, std::string& why)
{
    const char* value = std::getenv("TESSALY_DISPLAY_BLANK");
    if (!value || !*value)
        return true;
    const std::optional<BlankSourceKind> kind = ParseBlankSourceName(value);
    if (!kind)
    {
        why =
            std::string("TESSALY_DISPLAY_BLANK must be \"virtual\" or \"simulated\", not \"") + value + "\"";
        return false;
    }
    options.virtualTime = *kind == BlankSourceKind::Virtual;
    if (options.virtualTime && !options.name.empty() && options.name != "offscreen")
    {
        why = "The virtual vertical blank needs the offscreen display back-end, not \"" + options.name + "\"";
        return false;
    }
    return true;
}

void LeaveVirtualTimeLocked()
{
    if (!g_virtualCounter)
        return;
    // The sound output lets go of the time first, and paces itself on the
    // real clock from here; then every thread may move the time again, and
    // whatever waits on it ends.
    if (g_runTimeline)
    {
        qzxSetRunTimeline(nullptr);
        g_runTimeline->Detach();
        g_runTimeline.reset();
    }
    if (g_drivenTimeline)
        g_drivenTimeline->ClearDriver();
    g_drivenTimeline = nullptr;
    // This module's counter first, so that the clocks, which read on from
    // where the virtual time stood, measure that against the real counter
    // (the two are one where BaseKit and this code share a library).
    tessaly::SetCounterForTesting(g_previousCounter);
    g_previousCounter = nullptr;
    qzxSetClockCounter(nullptr);
    g_virtualCounter.reset();
}

// The clock's zero on the clocks' counter (ns), found against a counter
// held still: each reading of the clock then sees exactly the counter it
// was given, however long the reading takes (a loaded machine, a sanitizer
// build), so the blanks land on the same times of the clock every run. Two
// readings of the running counter would put the zero off by whatever time
// passed between them. The held counter stands a little ahead of where the
// counter was, so that no other thread's clock goes back meanwhile, and is
// moved a tick at a time to the tick where the clock's microsecond turns,
// which lies on a whole microsecond of the clock. It stays installed: the
// caller replaces it. heldNs is where it stands at the end.
std::optional<int64_t> ClockZeroOnHeldCounter(CClock& clock, tessaly::FakeCounter& held, int64_t& heldNs)
{
    constexpr uint64_t kLeadTicks = 100; // 10 us
    constexpr uint64_t kTicksPerMicrosecond = 10;
    const uint64_t first = qzxGetClockCounter() + kLeadTicks;
    held.Set(first);
    if (!qzxSetClockCounter(&held))
        return std::nullopt;
    const uint64_t us = clock.GetTimeMicrosec();
    // A clock that does not turn within the microsecond (paused, scaled)
    // keeps the estimate of the first reading.
    int64_t zeroNs = static_cast<int64_t>(first) * 100 - static_cast<int64_t>(us) * 1000;
    for (uint64_t tick = first + 1; tick <= first + kTicksPerMicrosecond; ++tick)
    {
        held.Set(tick);
        const uint64_t next = clock.GetTimeMicrosec();
        if (next != us)
        {
            zeroNs = static_cast<int64_t>(tick) * 100 - static_cast<int64_t>(next) * 1000;
            break;
        }
    }
    heldNs = static_cast<int64_t>(held.Value()) * 100;
    return zeroNs;
}

void ApplyScreenSaver()
{
    if (g_backend && g_backend->IsScreenSaverInhibited() != g_screenSaverInhibited)
        g_backend->InhibitScreenSaver(g_screenSaverInhibited);
}
} // namespace

DisplayBackend* CDisplayPlatform::GetBackend(std::string* error)
{
    std::lock_guard lock(g_lock);
    if (!g_backend)
    {
        BackendOptions options;
        if (const char* name = std::getenv("TESSALY_DISPLAY_BACKEND"))
            options.name = name;
        // The window back-end's key and button events go where BaseKit's
        // keyboard and mouse read them, whichever module asks.
        options.keyboard = qzxGetSystemKeyboard();
        options.pointer = qzxGetSystemPointer();
        // Frames chosen by the environment are written beside the data; a
        // bad setting or a failed write is told once and the run goes on.
        std::string frameError;
        options.frameDump = FrameDumpSettingsFromEnvironment(frameError);
        if (!frameError.empty())
            std::fprintf(stderr, "Frame images: %s\n", frameError.c_str());
        options.frameDump.onFirstFailure = [](const std::string& why) {
            std::fprintf(stderr, "Frame images: %s; the run goes on, later frames are tried quietly\n",
                         why.c_str());
        };
        options.frameDump.onLeftOut = [](uint32_t leftOut, uint32_t chosen) {
            std::fprintf(stderr,
                         "Frame images: %u of the %u frames chosen were left out: writing them could not keep "
                         "up with the display (in virtual time none is left out)\n",
                         leftOut, chosen);
        };
        std::string why;
        if (ApplyBlankSetting(options, why))
            g_backend = CreateDisplayBackend(options, why);
        g_virtualBlank = g_backend && options.virtualTime;
        if (!g_backend && error)
            *error = why;
        ApplyScreenSaver();
    }
    return g_backend.get();
}

void CDisplayPlatform::SetBackend(std::unique_ptr<DisplayBackend> backend)
{
    // Long enough for a thread that the system starves to end, short enough
    // that one that hangs does not hang its caller.
    constexpr auto kKeeperWait = std::chrono::seconds(10);
    std::unique_ptr<DisplayBackend> previous;
    {
        std::lock_guard lock(g_lock);
        LeaveVirtualTimeLocked();
        g_virtualBlank = false;
        previous = std::exchange(g_backend, std::move(backend));
        ApplyScreenSaver();
    }
    RetireBackend(std::move(previous), kKeeperWait);
}

void CDisplayPlatform::KeepBackendUntil(std::function<bool()> ended)
{
    if (!ended)
        return;
    std::lock_guard lock(g_keepersLock);
    std::erase_if(g_keepers, [](const std::function<bool()>& e) { return e(); });
    g_keepers.push_back(std::move(ended));
}

void CDisplayPlatform::FlushFrameImages()
{
    std::lock_guard lock(g_lock);
    if (g_backend)
        g_backend->FlushFrames();
}

void CDisplayPlatform::EnterVirtualTime()
{
    std::lock_guard lock(g_lock);
    if (!g_backend || !g_virtualBlank || g_virtualCounter)
        return;
    std::vector<VirtualBlankSource*> sources;
    for (size_t i = 0; i < g_backend->GetTopology().monitors.size(); ++i)
    {
        VerticalBlankSource* source = g_backend->GetVerticalBlank(static_cast<int32_t>(i));
        if (!source || source->GetKind() != BlankSourceKind::Virtual)
            return;
        sources.push_back(static_cast<VirtualBlankSource*>(source));
    }
    if (sources.empty())
        return;
    // Virtual time goes on from the clocks' counter (100 ns ticks), so that
    // no clock sees its time go back. The blanks are put at whole periods
    // of the run's clock, and the time skips to the clock's next whole
    // second, which is a blank at every whole refresh rate: from here a
    // run reads the same times every time, however long its start took.
    int64_t start = static_cast<int64_t>(qzxGetClockCounter()) * 100;
    tessaly::FakeCounter held(tessaly::RealCounter::kFrequency);
    bool holding = false;
    if (CClock* clock = qzxGetRealtimeClock())
    {
        int64_t heldNs = 0;
        const std::optional<int64_t> zero = ClockZeroOnHeldCounter(*clock, held, heldNs);
        if (!zero)
            return;
        holding = true;
        for (VirtualBlankSource* source : sources)
            source->AlignBlanksAt(*zero);
        constexpr int64_t kSecond = 1'000'000'000;
        start = *zero + (heldNs - *zero + kSecond - 1) / kSecond * kSecond;
    }
    for (VirtualBlankSource* source : sources)
        source->AdvanceTo(start);
    VirtualTimeline* timeline = SharedTimeline(sources);
    auto counter = std::make_unique<VirtualTimeCounter>(std::move(sources));
    if (!qzxSetClockCounter(counter.get()))
    {
        // The held counter must not outlive this call.
        if (holding)
            qzxSetClockCounter(nullptr);
        return;
    }
    // The thread that opens the display runs the script: its readings and
    // waits move the time, any other thread's wait for a blank waits for it.
    if (timeline)
    {
        timeline->SetDriver();
        g_drivenTimeline = timeline;
        g_runTimeline = std::make_shared<tessaly::display::VirtualRunTimeline>(*timeline);
        qzxSetRunTimeline(g_runTimeline);
    }
    g_virtualCounter = std::move(counter);
    // This module's own performance counter too: its blank readings and
    // frame times are taken on it.
    g_previousCounter = tessaly::SetCounterForTesting(g_virtualCounter.get());
}

void CDisplayPlatform::LeaveVirtualTime()
{
    std::lock_guard lock(g_lock);
    LeaveVirtualTimeLocked();
}

bool CDisplayPlatform::IsInVirtualTime()
{
    std::lock_guard lock(g_lock);
    return g_virtualCounter != nullptr;
}

void CDisplayPlatform::SetScreenSaverInhibited(bool inhibit)
{
    std::lock_guard lock(g_lock);
    g_screenSaverInhibited = inhibit;
    ApplyScreenSaver();
}

bool CDisplayPlatform::GetScreenSaverInhibited()
{
    std::lock_guard lock(g_lock);
    return g_screenSaverInhibited;
}

tessaly::WindowTable& CDisplayPlatform::Windows()
{
    static tessaly::WindowTable table;
    return table;
}

bool CDisplayPlatform::IsCurrentSystem()
{
    if (g_forcedBranch)
        return *g_forcedBranch;
    static const bool current = []
    {
        const char* v = std::getenv("TESSALY_DISPLAY_SYSTEM");
        return !(v && std::strcmp(v, "legacy") == 0);
    }();
    return current;
}

void CDisplayPlatform::ForceSystemBranch(std::optional<bool> current)
{
    g_forcedBranch = current;
}

bool CDisplayPlatform::IsCompatApplied()
{
    return g_compatApplied;
}

void CDisplayPlatform::SetCompatApplied(bool applied)
{
    g_compatApplied = applied;
}
