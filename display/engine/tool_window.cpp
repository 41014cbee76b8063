// Windows other modules draw themselves.
#include "display/engine/tool_window.h"

#include <algorithm>
#include <cstring>

#include "display/engine/display_platform.h"
#include "display/engine/window_picture.h"
#include "platform/window/window_table.h"

tessaly::WindowId CreateToolWindow(const char* title, const tessaly::display::Rect& r,
                                   ToolWindowProcedure procedure, void* context)
{
    if (!procedure || r.right <= r.left || r.bottom <= r.top)
        return nullptr;
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId window = windows.Create(title ? title : "", {r.left, r.top, r.right, r.bottom},
                                                    [procedure, context](const tessaly::WindowMessage& m)
                                                    {
                                                        // However the window goes, its picture goes with it.
                                                        if (m.message == tessaly::kMsgDestroy)
                                                            HideWindowPicture(m.window);
                                                        procedure(context, &m);
                                                    });
    if (window)
        windows.Show(window, true);
    return window;
}

bool ShowToolWindowPixels(tessaly::WindowId window, bool decorated, const ToolWindowPixels& picture)
{
    if (!window || !picture.pixels || picture.width <= 0 || picture.height <= 0 ||
        picture.pitch < picture.width * int32_t(sizeof(uint32_t)))
        return false;
    const std::string title = CDisplayPlatform::Windows().GetTitle(window);
    return ShowWindowPicture(
        window, title, decorated,
        [&](tessaly::display::Surface& surface)
        {
            tessaly::display::LockedRect locked;
            if (surface.Lock(nullptr, tessaly::display::kLockWriteOnly, locked) != tessaly::display::kOk)
                return;
            const int32_t w = std::min(surface.GetWidth(), picture.width);
            const int32_t h = std::min(surface.GetHeight(), picture.height);
            uint8_t* rows = locked.bits;
            const auto* from = reinterpret_cast<const uint8_t*>(picture.pixels);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(rows + size_t(y) * size_t(locked.pitch), from + size_t(y) * size_t(picture.pitch),
                            size_t(w) * sizeof(uint32_t));
            surface.Unlock();
        });
}

void DestroyToolWindow(tessaly::WindowId window)
{
    if (window)
        CDisplayPlatform::Windows().Destroy(window);
}
