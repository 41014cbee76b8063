// Keeping system libraries mapped for the address sanitizer's leak report.
// A header of its own: module.h is included nearly everywhere.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessaly
{

// Whether the library at this path is the system's (under /usr or /lib),
// not one of ours.
inline bool IsSystemLibraryPath(std::string_view path)
{
    return path.starts_with("/usr/") || path.starts_with("/lib");
}

// In a build with the address sanitizer, keeps every system library (under
// /usr or /lib) that is loaded now mapped until the process ends; elsewhere
// does nothing. Called when a module is loaded and before it is unloaded (the
// sound, movie and JACK libraries a module brings in), and before a system
// library that loads others at run time (SDL's video layer: the OpenGL
// vendor library and driver, the X extensions, D-Bus) unloads them: the
// leak report at exit can only name a library that is still mapped, and a
// library's lifetime allocations held by its own statics stay reachable.
// The programs of that build also call it at every dlclose of one of our
// modules, and never unload a system library (keep_system_libraries.cpp).
inline void KeepLoadedLibrariesForLeakReport()
{
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            // System libraries only: our own modules must still unload
            // when released, as they do outside this build.
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (IsSystemLibraryPath(name))
                static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        },
        &names);
    // Opened outside the walk: the loader's lock is held during it.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace tessaly
