// The debugger output channel of the network-time clock: diagnostic texts
// that nothing depends on. They go to standard error when the environment
// variable TESSALY_DEBUG_OUTPUT is set, and to a sink that tests install.
#pragma once

#include <functional>
#include <string_view>

void SntpDebugText(std::string_view text);

// Replaces the sink (an empty function restores the default) and returns the
// previous one. Texts may arrive on any thread.
using SntpDebugSink = std::function<void(std::string_view)>;
SntpDebugSink SetSntpDebugSink(SntpDebugSink sink);
