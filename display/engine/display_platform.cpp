// What the display engine holds of the display platform, process-wide.
#include "display/engine/display_platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace tessaly::display;

namespace
{
std::mutex g_lock;
std::unique_ptr<DisplayBackend> g_backend;
std::optional<bool> g_forcedBranch;
bool g_compatApplied = false;
} // namespace

DisplayBackend* CDisplayPlatform::GetBackend(std::string* error)
{
    std::lock_guard lock(g_lock);
    if (!g_backend)
    {
        BackendOptions options;
        if (const char* name = std::getenv("TESSALY_DISPLAY_BACKEND"))
            options.name = name;
        std::string why;
        g_backend = CreateDisplayBackend(options, why);
        if (!g_backend && error)
            *error = why;
    }
    return g_backend.get();
}

void CDisplayPlatform::SetBackend(std::unique_ptr<DisplayBackend> backend)
{
    std::lock_guard lock(g_lock);
    g_backend = std::move(backend);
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
