// Keeping system libraries mapped for the address sanitizer's leak report.
// A header of its own: module.h is included nearly everywhere.
#pragma once

namespace tessaly
{

// In a build with the address sanitizer, keeps every system library (under
// /usr or /lib) that is loaded now mapped until the process ends; elsewhere
// does nothing. Called when a module is loaded and before it is unloaded (the
// sound, movie and JACK libraries a module brings in), and before a system
// library that loads others at run time (SDL's video layer: the OpenGL
// vendor library and driver, the X extensions, D-Bus) unloads them: the
// leak report at exit can only name a library that is still mapped, and a
// library's lifetime allocations held by its own statics stay reachable.
void KeepLoadedLibrariesForLeakReport();

} // namespace tessaly
