// Windows other modules draw themselves.
#include "display/engine/tool_window.h"

#include <algorithm>
#include <cstring>

#include "display/engine/display_platform.h"
#include "display/engine/display_window_proc.h"
#include "display/engine/window_picture.h"
#include "platform/window/window_table.h"

namespace
{
using tessaly::display::Rect;
using tessaly::display::Surface;

// The picture with its top left at (x, y) of the target, cut to the target.
void PaintPictureAt(const std::shared_ptr<const Surface>& picture, Surface& target, int32_t x, int32_t y)
{
    if (!picture)
        return;
    // Clips the destination to the target, and the source rectangle follows it. For example, on a
    // 640×480 target a 200×100 picture at (-50, 430) gives to = {0, 430, 150, 480} and from = {50,
    // 0, 200, 50}.
    const Rect to{std::max(0, x), std::max(0, y), std::min(target.GetWidth(), x + picture->GetWidth()),
                  std::min(target.GetHeight(), y + picture->GetHeight())};
    // The picture lies wholly off the target, so there is nothing to copy.
    if (to.right <= to.left || to.bottom <= to.top)
        return;
    const Rect from{to.left - x, to.top - y, to.right - x, to.bottom - y};
    // Blt takes a non-const source pointer, while the kept picture is shared as const.
    target.Blt(&to, const_cast<Surface*>(picture.get()), &from, tessaly::display::kBltWait, nullptr);
}
} // namespace

tessaly::WindowId CreateToolWindow(const char* title, const tessaly::display::Rect& r,
                                   ToolWindowProcedure procedure, void* context)
{
    // An empty rectangle, such as one with right equal to left, is refused before any window is
    // made.
    if (!procedure || r.right <= r.left || r.bottom <= r.top)
        return nullptr;
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    // A null title becomes an empty one. The procedure and context are copied into the lambda, so
    // they live as long as the window does.
    const tessaly::WindowId window = windows.Create(title ? title : "", {r.left, r.top, r.right, r.bottom},
                                                    [procedure, context](const tessaly::WindowMessage& m)
                                                    {
                                                        // However the window goes, its picture goes with it.
                                                        if (m.message == tessaly::kMsgDestroy)
                                                        {
                                                            // The clean-up runs before the caller's procedure
                                                            // sees kMsgDestroy, whichever path destroyed the
                                                            // window.
                                                            RemoveDisplayChildWindow(m.window);
                                                            HideWindowPicture(m.window);
                                                        }
                                                        procedure(context, &m);
                                                    });
    // A failed Create leaves nothing to register or show.
    if (!window)
        return nullptr;
    // A window opened over a display is that display's child: the display
    // shows it in its own frames too (the presented frame and its images).
    if (const tessaly::WindowId display = DisplayWindowUnder({r.left, r.top, r.right, r.bottom}))
        AddDisplayChildWindow(display, {window, title ? title : "",
                                        [window](Surface& target, int32_t x, int32_t y)
                                        { PaintPictureAt(GetWindowPicture(window), target, x, y); }});
    // The window is shown only after any display child entry has been added.
    windows.Show(window, true);
    return window;
}

bool ShowToolWindowPixels(tessaly::WindowId window, bool decorated, const ToolWindowPixels& picture)
{
    // The pitch must hold a whole row: a width of 100 needs a pitch of at least 400 bytes.
    if (!window || !picture.pixels || picture.width <= 0 || picture.height <= 0 ||
        picture.pitch < picture.width * int32_t(sizeof(uint32_t)))
        return false;
    const std::string title = CDisplayPlatform::Windows().GetTitle(window);
    return ShowWindowPicture(
        window, title, decorated,
        [&](tessaly::display::Surface& surface)
        {
            tessaly::display::LockedRect locked;
            // If the lock fails, nothing is copied, but ShowWindowPicture still shows the surface.
            if (surface.Lock(nullptr, tessaly::display::kLockWriteOnly, locked) != tessaly::display::kOk)
                return;
            // Rows and columns beyond the caller's picture are not written.
            const int32_t w = std::min(surface.GetWidth(), picture.width);
            const int32_t h = std::min(surface.GetHeight(), picture.height);
            uint8_t* rows = locked.bits;
            const auto* from = reinterpret_cast<const uint8_t*>(picture.pixels);
            // Rows are copied one at a time because the two pitches may differ. With a surface
            // pitch of 2048 and a picture pitch of 400, a width of 100 copies 400 bytes per row.
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(rows + size_t(y) * size_t(locked.pitch), from + size_t(y) * size_t(picture.pitch),
                            size_t(w) * sizeof(uint32_t));
            surface.Unlock();
        });
}

void DestroyToolWindow(tessaly::WindowId window)
{
    // A null id is ignored. Destroy reaches the procedure installed by CreateToolWindow, which
    // takes the picture down.
    if (window)
        CDisplayPlatform::Windows().Destroy(window);
}
