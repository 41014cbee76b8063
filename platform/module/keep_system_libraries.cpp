// Linked into every program of the address-sanitizer build (see the top
// CMakeLists.txt), never elsewhere. System libraries load and unload others
// at run time on their own: ALSA its plugins (and with them the JACK, Pulse
// and codec libraries), SDL its video layer. What such a library allocates
// for its lifetime and never frees stays reachable while it is mapped; once
// it is unloaded the leak report can neither see it as reachable nor name
// the library (an unknown module), so no suppression could hold it. The
// program's own dlclose, which every library finds before the sanitizer's
// and the C library's, first keeps every system library mapped; our own
// modules still unload.
#include "platform/module/leak_report.h"

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    tessaly::KeepLoadedLibrariesForLeakReport();
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next ? next(handle) : -1;
}
