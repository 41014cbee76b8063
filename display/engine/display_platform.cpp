// What the display engine holds of the display platform, process-wide.
#include "display/engine/display_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/runtime/system_input.h"

using namespace tessaly::display;

namespace
{
std::mutex g_lock;
std::unique_ptr<DisplayBackend> g_backend;
std::optional<bool> g_forcedBranch;
bool g_compatApplied = false;
bool g_screenSaverInhibited = false;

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
        std::string why;
        g_backend = CreateDisplayBackend(options, why);
        if (!g_backend && error)
            *error = why;
        ApplyScreenSaver();
    }
    return g_backend.get();
}

void CDisplayPlatform::SetBackend(std::unique_ptr<DisplayBackend> backend)
{
    std::lock_guard lock(g_lock);
    g_backend = std::move(backend);
    ApplyScreenSaver();
}

void CDisplayPlatform::FlushFrameImages()
{
    std::lock_guard lock(g_lock);
    if (g_backend)
        g_backend->FlushFrames();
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
