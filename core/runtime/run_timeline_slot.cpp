/*
 * Holds one process-wide timeline under a mutex; each reader gets its own shared_ptr, which a
 * later set cannot free.
 */
#include "core/runtime/run_timeline_slot.h"

#include <mutex>

namespace
{

std::mutex g_lock;
std::shared_ptr<tessaly::IRunTimeline> g_timeline;

} // namespace

void qzxSetRunTimeline(std::shared_ptr<tessaly::IRunTimeline> timeline)
{
    std::lock_guard lock(g_lock);
    g_timeline = std::move(timeline);
}

std::shared_ptr<tessaly::IRunTimeline> qzxGetRunTimeline()
{
    std::lock_guard lock(g_lock);
    return g_timeline;
}
