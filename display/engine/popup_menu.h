// A window drawn like a popup menu, for windows over the display where a
// real tracked menu is not wanted: its items, their layout and placement
// inside the parent's area, the hot item under the pointer or the arrow
// keys, and the choice that sends the item's command to a window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/surface.h"
#include "platform/window/window_queue.h"

struct PopupMenuItem
{
    enum : uint32_t
    {
        Separator = 0x1,
        Disabled = 0x2,
        Grayed = 0x4,
        Checked = 0x8,
        RadioCheck = 0x10,
        Default = 0x20,
        Submenu = 0x40,
    };
    uint32_t id = 0;
    std::string text;
    uint32_t flags = 0;
};

// Flags of the call.
enum : uint32_t
{
    kPopupRightButton = 0x2,
    kPopupCenterAlign = 0x4,
    kPopupRightAlign = 0x8,
    kPopupVCenterAlign = 0x10,
    kPopupBottomAlign = 0x20,
};

// The measures of the look (those of a menu without a theme by default).
struct PopupMenuMetrics
{
    int32_t itemHeight = 16;
    int32_t separatorHeight = 9;
    int32_t border = 1;
    int32_t gutterWidth = 24;
    int32_t submenuWidth = 16;
    int32_t textGap = 34;
};

class CFakePopupMenu
{
public:
    // Text widths come from the measure (bold for the default item); null
    // measures with the menu font.
    using Measure = std::function<int32_t(const std::string& text, bool bold)>;
    CFakePopupMenu(std::vector<PopupMenuItem> items, uint32_t flags, int32_t x, int32_t y,
                   const tessaly::display::Rect& area, PopupMenuMetrics metrics = {}, Measure measure = {});

    // The window's rectangle (in the area's coordinates) and the items'
    // rectangles (client coordinates).
    tessaly::display::Rect GetWindowRect() const { return m_rcWindow; }
    const std::vector<tessaly::display::Rect>& GetItemRects() const { return m_itemRects; }
    const std::vector<PopupMenuItem>& GetItems() const { return m_items; }

    int32_t GetHotItem() const { return m_nHot; }
    // Client coordinates.
    void OnMouseMove(int32_t x, int32_t y);
    void OnMouseLeave();
    void OnUp();
    void OnDown();
    // The command chosen, or none; the popup is closed either way.
    std::optional<uint32_t> OnEnter();
    std::optional<uint32_t> OnButtonUp(bool right);
    void OnEscape();
    bool IsClosed() const { return m_bClosed; }

    // Paints the popup into a surface of the window's size.
    void Draw(tessaly::display::Surface& surface) const;

private:
    std::optional<uint32_t> Choose();

    std::vector<PopupMenuItem> m_items;
    std::vector<tessaly::display::Rect> m_itemRects;
    uint32_t m_nFlags = 0;
    PopupMenuMetrics m_metrics;
    tessaly::display::Rect m_rcWindow{};
    int32_t m_nHot = -1;
    bool m_bClosed = false;
};

// Shows the popup as a window over the display: a child of the parent
// window when one is given (its client area bounds it), else a popup
// bounded by the desktop. The chosen item's command is sent to the command
// window as kMsgCommand (wParam the id). Returns the popup's window, null
// when it could not be shown.
inline constexpr uint32_t kMsgCommand = 0x0111;
tessaly::WindowId FakePopupMenu(const std::vector<PopupMenuItem>& items, uint32_t flags, int32_t x, int32_t y,
                                tessaly::WindowId parent, tessaly::WindowId commandWindow);
// A menu as other modules hand it over: its items in order, each with its
// command, flags (PopupMenuItem's) and UTF-8 text (null: empty).
struct PopupMenuItemRecord
{
    uint32_t id;
    uint32_t flags;
    const char* text;
};
struct PopupMenuRecord
{
    int32_t count;
    const PopupMenuItemRecord* items;
};
// The items of the record; none for a null record or a negative count.
std::vector<PopupMenuItem> PopupMenuItemsOf(const PopupMenuRecord* menu);
// The popup shown in the window; null when it is not a popup's.
CFakePopupMenu* GetFakePopupMenu(tessaly::WindowId window);
