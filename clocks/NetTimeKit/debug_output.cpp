// The debugger output channel.
#include "clocks/NetTimeKit/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{

// Guards the sink and the calls made through it, so an installed sink is never called on two
// threads at once and is never replaced while a call runs.
std::mutex g_sinkLock;
// Empty until SetSntpDebugSink installs one; while it is empty, texts take the standard-error path
// below.
SntpDebugSink g_sink;

} // namespace

void SntpDebugText(std::string_view text)
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (g_sink)
    {
        g_sink(text);
        return;
    }
    // Read once, on the first text that finds no sink; later changes to the environment are not
    // seen.
    static const bool enabled = std::getenv("TESSALY_DEBUG_OUTPUT") != nullptr;
    if (enabled)
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

SntpDebugSink SetSntpDebugSink(SntpDebugSink sink)
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    SntpDebugSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}
