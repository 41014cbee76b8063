// Windows of the window layer shown by the display back-end.
#include "display/engine/window_picture.h"

#include <map>
#include <memory>
#include <mutex>

#include "display/engine/display_platform.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"

using tessaly::display::Surface;

namespace
{
// The pictures as last shown; a picture is never changed once kept here, so
// a reader on another thread may paint it while a newer one replaces it.
std::mutex g_pictureLock;
// Each window has one entry, replaced by each successful show and erased on hide.
std::map<tessaly::WindowId, std::shared_ptr<const Surface>> g_pictures;
} // namespace

bool ShowWindowPicture(tessaly::WindowId window, const std::string& title, bool decorated,
                       const std::function<void(Surface&)>& draw)
{
    tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend();
    // Headless or missing back-ends, and null windows, return before draw is called.
    if (!backend || !backend->HasToolWindows() || !window)
        return false;
    tessaly::WindowRect r;
    // The picture takes the window's current size, so a window with an unknown or empty rectangle
    // gets none.
    if (!CDisplayPlatform::Windows().GetRect(window, r) || r.right <= r.left || r.bottom <= r.top)
        return false;
    std::shared_ptr<Surface> picture;
    if (tessaly::display::Failed(
            Surface::Create({r.right - r.left, r.bottom - r.top, tessaly::display::PixelFormat::Xrgb8888,
                             tessaly::display::MemoryKind::System},
                            nullptr, picture)))
        return false;
    if (draw)
        draw(*picture);
    tessaly::display::ToolWindowOptions options;
    options.title = title;
    options.screenRect = {r.left, r.top, r.right, r.bottom};
    options.decorated = decorated;
    // The picture is kept only once the back-end has accepted it, so GetWindowPicture never
    // returns a refused picture.
    if (!backend->ShowToolWindow(window, options, *picture))
        return false;
    // The lock covers only the map: drawing and the back-end call happen outside it.
    std::lock_guard lock(g_pictureLock);
    // Replacing the entry drops only the map's reference, so readers holding the old picture keep
    // it alive.
    g_pictures[window] = std::move(picture);
    return true;
}

std::shared_ptr<const Surface> GetWindowPicture(tessaly::WindowId window)
{
    std::lock_guard lock(g_pictureLock);
    auto it = g_pictures.find(window);
    // It returns a shared reference, so the caller can paint after the lock is released.
    return it == g_pictures.end() ? nullptr : it->second;
}

void HideWindowPicture(tessaly::WindowId window)
{
    {
        std::lock_guard lock(g_pictureLock);
        g_pictures.erase(window);
    }
    // The back-end is closed outside the lock, once the picture has been removed from the map.
    if (tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend())
        backend->CloseToolWindow(window);
}
