// Linked into every program of the address-sanitizer build (see the top
// CMakeLists.txt), never elsewhere. System libraries load and unload others
// at run time on their own: ALSA its plugins (and with them the JACK, Pulse
// and codec libraries), SDL its video layer. What such a library allocates
// for its lifetime and never frees stays reachable while it is mapped; once
// it is unloaded the leak report can neither see it as reachable nor name
// the library (an unknown module), so no suppression could hold it. The
// program's own dlclose, which every library finds before the sanitizer's
// and the C library's, leaves a system library loaded; our own modules
// still unload.
#include <cstdlib>

#include "platform/module/leak_report.h"

#if defined(__SANITIZE_ADDRESS__)

namespace
{

// Set once the program ends: libraries' finalizers, which may still close
// others, then run, and a library that was finalized must not be opened
// again (the loader would run its constructors a second time).
bool g_exiting = false;

const bool g_exitWatched = std::atexit([] { g_exiting = true; }) == 0;

} // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
        tessaly::IsSystemLibraryPath(map->l_name))
        return 0;
    // What our module brought in stays loaded after it.
    if (!g_exiting && g_exitWatched)
        tessaly::KeepLoadedLibrariesForLeakReport();
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next ? next(handle) : -1;
}

#endif
