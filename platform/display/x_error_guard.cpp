/*
 * Installs, once per process, an X error handler in the libX11 loaded by name; the handler counts
 * each error, writes it to stderr and returns, so the program goes on. The count is atomic, so
 * XErrorsLetPass may read it from any thread. Built without Xlib's headers, installing does
 * nothing and the count stays zero.
 */
#include "platform/display/x_error_guard.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define TESSALY_X_ERROR_GUARD 1
#endif

namespace tessaly::display
{
namespace
{

std::atomic<unsigned long> g_xErrorsLetPass{0};

#ifdef TESSALY_X_ERROR_GUARD
using XGetErrorTextFn = int (*)(Display*, int, char*, int);
// Null until the once-only setup resolves it; an error then prints with empty text.
XGetErrorTextFn g_getErrorText = nullptr;

int LetXErrorPass(Display* display, XErrorEvent* error)
{
    g_xErrorsLetPass.fetch_add(1);
    char text[160] = "";
    if (g_getErrorText)
        g_getErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error %s (request %u.%u, resource 0x%lx) passed over\n", text,
                 unsigned(error->request_code), unsigned(error->minor_code), error->resourceid);
    return 0;
}
#endif

} // namespace

void KeepXErrorsFromEndingTheProgram()
{
#ifdef TESSALY_X_ERROR_GUARD
    static std::once_flag once;
    // call_once makes repeated or concurrent calls install the handler a single time.
    std::call_once(once,
                   []
                   {
                       // The library SDL loads by this name, so one handler serves
                       // every connection of the process; never unloaded, as the
                       // handler stays registered in it.
                       void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
                       // Where the library cannot be loaded, Xlib's default handler stays in
                       // place.
                       if (!x11)
                           return;
                       using SetHandlerFn = XErrorHandler (*)(XErrorHandler);
                       auto setHandler = reinterpret_cast<SetHandlerFn>(::dlsym(x11, "XSetErrorHandler"));
                       // Resolved before the handler is registered, so even the first error finds
                       // it set.
                       g_getErrorText = reinterpret_cast<XGetErrorTextFn>(::dlsym(x11, "XGetErrorText"));
                       if (setHandler)
                           setHandler(&LetXErrorPass);
                   });
#endif
}

unsigned long XErrorsLetPass()
{
    return g_xErrorsLetPass.load();
}

} // namespace tessaly::display
