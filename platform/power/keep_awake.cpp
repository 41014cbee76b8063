#include "platform/power/keep_awake.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tessaly
{
namespace
{

std::mutex g_lock;
uint32_t g_state = kExecutionContinuous;
ScreenSaverInhibitor g_inhibitor = nullptr;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool KeepsAwake(uint32_t state)
{
    return (state & (kExecutionSystemRequired | kExecutionDisplayRequired)) != 0;
}

} // namespace

uint32_t SetExecutionState(uint32_t flags)
{
    std::lock_guard guard(g_lock);
    const uint32_t previous = g_state;
    if ((flags & kExecutionContinuous) == 0)
    {
        return previous;
    }
    g_state = flags & (kExecutionContinuous | kExecutionSystemRequired | kExecutionDisplayRequired);
    const bool awake = KeepsAwake(g_state);
    if (awake == KeepsAwake(previous))
    {
        return previous;
    }
    // The system itself is not kept from suspending: that needs a session
    // manager's inhibitor, which a run does not count on. The display is
    // the part a researcher notices going dark mid-session.
    if (g_inhibitor && HasDisplaySession())
    {
        g_inhibitor(awake);
        std::fprintf(stderr, "keep-awake: %s (screen saver asked to %s)\n", awake ? "on" : "off",
                     awake ? "stay off" : "resume");
    }
    else
    {
        std::fprintf(stderr, "keep-awake: %s (no display session to keep awake; state recorded)\n",
                     awake ? "on" : "off");
    }
    return previous;
}

uint32_t GetExecutionState()
{
    std::lock_guard guard(g_lock);
    return g_state;
}

void SetScreenSaverInhibitor(ScreenSaverInhibitor inhibitor)
{
    std::lock_guard guard(g_lock);
    g_inhibitor = inhibitor;
    // A window that opens while the run already keeps awake takes over.
    if (g_inhibitor && KeepsAwake(g_state) && HasDisplaySession())
    {
        g_inhibitor(true);
    }
}

bool HasDisplaySession()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

} // namespace tessaly
