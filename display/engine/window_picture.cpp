// Windows of the window layer shown by the display back-end.
#include "display/engine/window_picture.h"

#include <memory>

#include "display/engine/display_platform.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"

using tessaly::display::Surface;

bool ShowWindowPicture(tessaly::WindowId window, const std::string& title, bool decorated,
                       const std::function<void(Surface&)>& draw)
{
    tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend();
    if (!backend || !backend->HasToolWindows() || !window)
        return false;
    tessaly::WindowRect r;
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
    return backend->ShowToolWindow(window, options, *picture);
}

void HideWindowPicture(tessaly::WindowId window)
{
    if (tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend())
        backend->CloseToolWindow(window);
}
