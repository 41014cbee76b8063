// The popup-menu look-alike.
#include "display/engine/popup_menu.h"

#include <algorithm>
#include <map>

#include "display/engine/display_platform.h"
#include "display/engine/dpi_font.h"
#include "display/engine/window_picture.h"
#include "platform/gfx/draw_context.h"
#include "platform/window/window_table.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
constexpr uint32_t kFaceColor = 0xF0F0F0;
constexpr uint32_t kHotColor = 0xF7E8CC;
constexpr uint32_t kGutterColor = 0xE8E8E8;
constexpr uint32_t kMenuTextColor = 0x000000;
constexpr uint32_t kMenuGrayTextColor = 0x6D6D6D;

// Measuring and drawing both use this font, so the laid-out widths match the drawn text; the bold
// face is for the default item. An empty result makes the measure return 0 and makes Draw keep the
// context's current font.
std::optional<DpiFont> MenuFont(bool bold)
{
    return CreateDpiFont(nullptr, {}, "Segoe UI", 80, bold ? kDpiFontBold : 0u);
}

// The context is opened on an 8x8 scratch surface only to measure text. When the surface, font or
// context cannot be had, the width is 0, so the item width falls back to the fixed part alone.
int32_t MeasureWithMenuFont(const std::string& text, bool bold)
{
    std::shared_ptr<Surface> scratch;
    if (Surface::Create({8, 8, tessaly::display::PixelFormat::Xrgb8888, tessaly::display::MemoryKind::System},
                        nullptr, scratch) != tessaly::display::kOk)
        return 0;
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    const std::optional<DpiFont> font = MenuFont(bold);
    if (!font || tessaly::gfx::DrawContext::Open(*scratch, dc) != tessaly::display::kOk)
        return 0;
    dc->SetFont(font->spec);
    return dc->GetTextExtent(text).cx;
}

// Disabled and grayed items are treated alike: gray text and no command when chosen.
bool Unavailable(const PopupMenuItem& item)
{
    return (item.flags & (PopupMenuItem::Disabled | PopupMenuItem::Grayed)) != 0;
}
} // namespace

CFakePopupMenu::CFakePopupMenu(std::vector<PopupMenuItem> items, uint32_t flags, int32_t x, int32_t y,
                               const Rect& area, PopupMenuMetrics metrics, Measure measure)
    : m_items(std::move(items)), m_nFlags(flags), m_metrics(metrics)
{
    if (!measure)
        measure = MeasureWithMenuFont;
    // This is the width every item needs beyond its text. With the default metrics it is 1 + 16 +
    // 24 + 34 = 75.
    const int32_t fixed =
        m_metrics.border + m_metrics.submenuWidth + m_metrics.gutterWidth + m_metrics.textGap;
    int32_t widest = 0;
    // Separators have no text, so only the other items set the widest width.
    for (const PopupMenuItem& item : m_items)
        if (!(item.flags & PopupMenuItem::Separator))
            widest = std::max(widest, measure(item.text, (item.flags & PopupMenuItem::Default) != 0));
    const int32_t itemWidth = widest + fixed;
    int32_t top = 0;
    for (const PopupMenuItem& item : m_items)
    {
        const int32_t h =
            (item.flags & PopupMenuItem::Separator) ? m_metrics.separatorHeight : m_metrics.itemHeight;
        // Items are stacked from client top 0, without the border. Each row is separatorHeight or
        // itemHeight tall.
        m_itemRects.push_back({0, top, itemWidth, top + h});
        top += h;
    }
    // The size, the alignment on (x, y), then inside the area.
    const int32_t width = itemWidth + 2 * m_metrics.border;
    const int32_t height = top + 2 * m_metrics.border;
    // Example with default metrics, a widest text of 60 and two items around one separator:
    // itemWidth is 135 and width is 137. The rows give top = 16 + 9 + 16 = 41, so height is 43.
    // With center alignment and x = 200, x becomes 132.
    if (flags & kPopupCenterAlign)
        x -= width / 2;
    else if (flags & kPopupRightAlign)
        x -= width;
    if (flags & kPopupVCenterAlign)
        y -= height / 2;
    else if (flags & kPopupBottomAlign)
        y -= height;
    // The right and bottom edges are clamped before the left and top. A popup larger than the area
    // is therefore pinned to its left or top edge. Example: area.right 150 and width 137 move x
    // from 132 to 13.
    if (x + width > area.right)
        x = area.right - width;
    if (y + height > area.bottom)
        y = area.bottom - height;
    x = std::max(x, area.left);
    y = std::max(y, area.top);
    m_rcWindow = {x, y, x + width, y + height};
    for (Rect& r : m_itemRects)
        r.right = width - 2 * m_metrics.border;
}

// A point outside every row clears the hot item. Separator rows can become hot too.
void CFakePopupMenu::OnMouseMove(int32_t x, int32_t y)
{
    m_nHot = -1;
    for (size_t i = 0; i < m_itemRects.size(); ++i)
    {
        const Rect& r = m_itemRects[i];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            m_nHot = static_cast<int32_t>(i);
    }
}

void CFakePopupMenu::OnMouseLeave()
{
    m_nHot = -1;
}

// The hot item wraps around. With n = 3, hot 0 becomes (0 + 2) % 3 = 2. With nothing hot, it
// starts from the last item.
void CFakePopupMenu::OnUp()
{
    const int32_t n = static_cast<int32_t>(m_items.size());
    if (n == 0)
        return;
    m_nHot = m_nHot < 0 ? n - 1 : (m_nHot + n - 1) % n;
}

void CFakePopupMenu::OnDown()
{
    const int32_t n = static_cast<int32_t>(m_items.size());
    if (n == 0)
        return;
    m_nHot = m_nHot < 0 ? 0 : (m_nHot + 1) % n;
}

// A hot separator, an unavailable item or no hot item yields no command, but the popup still
// closes.
std::optional<uint32_t> CFakePopupMenu::Choose()
{
    std::optional<uint32_t> command;
    if (m_nHot >= 0 && size_t(m_nHot) < m_items.size() && !Unavailable(m_items[size_t(m_nHot)]) &&
        !(m_items[size_t(m_nHot)].flags & PopupMenuItem::Separator))
        command = m_items[size_t(m_nHot)].id;
    m_bClosed = true;
    return command;
}

std::optional<uint32_t> CFakePopupMenu::OnEnter()
{
    return Choose();
}

std::optional<uint32_t> CFakePopupMenu::OnButtonUp(bool right)
{
    // A right-button release is ignored unless the popup was opened with kPopupRightButton, and
    // the popup stays open.
    if (right && !(m_nFlags & kPopupRightButton))
        return std::nullopt;
    return Choose();
}

void CFakePopupMenu::OnEscape()
{
    m_bClosed = true;
}

void CFakePopupMenu::Draw(Surface& surface) const
{
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    if (tessaly::gfx::DrawContext::Open(surface, dc) != tessaly::display::kOk)
        return;
    const tessaly::gfx::Brush face{tessaly::gfx::BrushStyle::Solid, kFaceColor};
    // The whole surface is filled with the face color first, so rows only paint over it.
    dc->FillRect(surface.GetRect(), face);
    dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
    const int32_t b = m_metrics.border;
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        const PopupMenuItem& item = m_items[i];
        // Item rectangles exclude the border, so each one is shifted by it into surface
        // coordinates.
        const Rect r{m_itemRects[i].left + b, m_itemRects[i].top + b, m_itemRects[i].right + b,
                     m_itemRects[i].bottom + b};
        // The gutter is filled on every row, separators included.
        dc->FillRect({r.left, r.top, r.left + m_metrics.gutterWidth, r.bottom},
                     tessaly::gfx::Brush{tessaly::gfx::BrushStyle::Solid, kGutterColor});
        if (item.flags & PopupMenuItem::Separator)
        {
            const int32_t mid = (r.top + r.bottom) / 2;
            dc->FillRect({r.left + m_metrics.gutterWidth + 2, mid, r.right - 2, mid + 1},
                         tessaly::gfx::Brush{tessaly::gfx::BrushStyle::Solid, kMenuGrayTextColor});
            continue;
        }
        // The highlight comes after the separator check, so a hot separator is never highlighted.
        if (int32_t(i) == m_nHot)
            dc->FillRect(r, tessaly::gfx::Brush{tessaly::gfx::BrushStyle::Solid, kHotColor});
        if (const std::optional<DpiFont> font = MenuFont((item.flags & PopupMenuItem::Default) != 0))
            dc->SetFont(font->spec);
        dc->SetTextColor(Unavailable(item) ? kMenuGrayTextColor : kMenuTextColor);
        // The text starts 6 pixels past the gutter and stops before the submenu column.
        Rect text{r.left + m_metrics.gutterWidth + 6, r.top, r.right - m_metrics.submenuWidth, r.bottom};
        dc->DrawText(item.text, text, tessaly::gfx::kDtSingleLine | tessaly::gfx::kDtVCenter);
        if (item.flags & PopupMenuItem::Checked)
        {
            Rect mark{r.left, r.top, r.left + m_metrics.gutterWidth, r.bottom};
            dc->DrawText((item.flags & PopupMenuItem::RadioCheck) ? "\xE2\x97\x8F" : "\xE2\x9C\x93", mark,
                         tessaly::gfx::kDtSingleLine | tessaly::gfx::kDtVCenter | tessaly::gfx::kDtCenter);
        }
        if (item.flags & PopupMenuItem::Submenu)
        {
            Rect arrow{r.right - m_metrics.submenuWidth, r.top, r.right, r.bottom};
            dc->DrawText("\xE2\x96\xB8", arrow,
                         tessaly::gfx::kDtSingleLine | tessaly::gfx::kDtVCenter | tessaly::gfx::kDtCenter);
        }
    }
}

// ---- the popup as a window

namespace
{
// Owns each popup's model, keyed by its window. It is the only link between a window's messages
// and its model.
std::map<tessaly::WindowId, std::unique_ptr<CFakePopupMenu>> g_popups;

// The popup as the window back-end shows it: a bare window over the rest.
void ShowPopupPicture(tessaly::WindowId window, const CFakePopupMenu& menu)
{
    ShowWindowPicture(window, "", false, [&](Surface& surface) { menu.Draw(surface); });
}
} // namespace

std::vector<PopupMenuItem> PopupMenuItemsOf(const PopupMenuRecord* menu)
{
    std::vector<PopupMenuItem> items;
    // A null record, a count of zero or less, or null items all give an empty list.
    if (!menu || menu->count <= 0 || !menu->items)
        return items;
    items.reserve(size_t(menu->count));
    for (int32_t i = 0; i < menu->count; ++i)
    {
        const PopupMenuItemRecord& r = menu->items[i];
        items.push_back({r.id, r.text ? std::string(r.text) : std::string(), r.flags});
    }
    return items;
}

CFakePopupMenu* GetFakePopupMenu(tessaly::WindowId window)
{
    auto it = g_popups.find(window);
    return it == g_popups.end() ? nullptr : it->second.get();
}

tessaly::WindowId FakePopupMenu(const std::vector<PopupMenuItem>& items, uint32_t flags, int32_t x, int32_t y,
                                tessaly::WindowId parent, tessaly::WindowId commandWindow)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    Rect area{};
    tessaly::WindowRect pr;
    // The parent's rectangle bounds the popup when it can be read; otherwise the desktop does.
    // With neither, nothing is shown.
    if (parent && windows.GetRect(parent, pr))
        area = {pr.left, pr.top, pr.right, pr.bottom};
    else if (auto* backend = CDisplayPlatform::GetBackend())
        area = backend->GetTopology().DesktopRect();
    else
        return nullptr;
    // The model is owned here until it is moved into the map; if the window cannot be made, it is
    // freed on return.
    auto popup = std::make_unique<CFakePopupMenu>(items, flags, x, y, area);
    const Rect r = popup->GetWindowRect();
    // Focus is read before the popup takes it, so it can be handed back when the menu ends.
    const tessaly::WindowId previousFocus = windows.GetFocus();
    // The window's procedure drives the model; choosing or leaving ends it.
    auto procedure = [commandWindow, previousFocus](const tessaly::WindowMessage& m)
    {
        // Messages for a window with no model in the map do nothing, which also covers messages
        // arriving after the model has been erased.
        CFakePopupMenu* menu = GetFakePopupMenu(m.window);
        if (!menu)
            return;
        tessaly::WindowTable& table = CDisplayPlatform::Windows();
        tessaly::WindowRect wr;
        table.GetRect(m.window, wr);
        // The low and high 16 bits are sign-extended separately. For example, lParam 0x0014FFFE
        // gives cx = -2 and cy = 20, so points left of or above the client area stay negative.
        const int32_t cx = int16_t(uint32_t(m.lParam) & 0xFFFF);
        const int32_t cy = int16_t(uint32_t(m.lParam) >> 16);
        std::optional<uint32_t> command;
        switch (m.message)
        {
        case tessaly::kMsgMouseMove:
            menu->OnMouseMove(cx, cy);
            break;
        case tessaly::kMsgKeyDown:
            // Only these four key codes act on the model; any other key leaves it unchanged.
            if (m.wParam == 0x26)
                menu->OnUp();
            else if (m.wParam == 0x28)
                menu->OnDown();
            else if (m.wParam == 0x0D)
                command = menu->OnEnter();
            else if (m.wParam == 0x1B)
                menu->OnEscape();
            break;
        case tessaly::kMsgLButtonUp:
            command = menu->OnButtonUp(false);
            break;
        case tessaly::kMsgRButtonUp:
            command = menu->OnButtonUp(true);
            break;
        case tessaly::kMsgKillFocus:
            menu->OnEscape();
            break;
        default:
            break;
        }
        // While the popup is open, every handled message repaints the whole picture.
        if (!menu->IsClosed())
        {
            ShowPopupPicture(m.window, *menu);
            return;
        }
        // Ended: the window goes first, then the command, as a menu does.
        const tessaly::WindowId self = m.window;
        // The no-op procedure goes in first, so messages raised by hiding, refocusing or
        // destroying the window never reach the model erased below. Past the erase, menu must not
        // be used.
        table.SetProcedure(self, [](const tessaly::WindowMessage&) {});
        HideWindowPicture(self);
        g_popups.erase(self);
        // When the popup ended by losing focus, that focus is already moving elsewhere, so the
        // previous focus is not set back.
        if (m.message != tessaly::kMsgKillFocus)
            table.SetFocus(previousFocus);
        table.Destroy(self);
        // The command is sent only after the window is gone, and only when an item was chosen and
        // a command window exists.
        if (command && commandWindow)
            table.Send(commandWindow, kMsgCommand, *command, 0);
    };
    // The window is created with a no-op procedure. The real one is set only once the model is in
    // the map.
    const tessaly::WindowId window =
        windows.Create("", {r.left, r.top, r.right, r.bottom}, [](const tessaly::WindowMessage&) {});
    if (!window)
        return nullptr;
    CFakePopupMenu& shown = *popup;
    g_popups[window] = std::move(popup);
    windows.SetProcedure(window, procedure);
    windows.Show(window, true);
    windows.SetFocus(window);
    // The first picture is drawn here, because no message has yet reached the procedure.
    ShowPopupPicture(window, shown);
    return window;
}
