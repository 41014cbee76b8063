// The popup-menu look-alike: layout and placement, keys and clicks, and the
// command that reaches the command window.
#include <gtest/gtest.h>

#include "display/engine/display_platform.h"
#include "display/engine/popup_menu.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"
#include "tests/support/environment_variable.h"

using namespace tessaly::display;

namespace
{

// Four entries: a default item, a separator, a grayed item and a checked item. The tests choose
// only ids 1 and 3.
std::vector<PopupMenuItem> Items()
{
    return {{1, "Open", PopupMenuItem::Default},
            {0, "", PopupMenuItem::Separator},
            {2, "Grayed", PopupMenuItem::Grayed},
            {3, "Close", PopupMenuItem::Checked}};
}

// Each character measures 10 and the flag is ignored, so "Grayed" (6 characters) is the widest at
// 60.
int32_t TenPerChar(const std::string& text, bool)
{
    return int32_t(text.size()) * 10;
}

// Items stack 16 high, and the separator is 9 high (16 to 25). "Grayed" spans 25 to 41 and "Close"
// 41 to 57. The item width is 60 + 1 + 16 + 24 + 34 = 135. The window adds 1 on each side: 137×59
// at (100, 100).
TEST(PopupMenu, ItemsStackAndTheWindowStaysInsideItsArea)
{
    const Rect area{0, 0, 800, 600};
    CFakePopupMenu menu(Items(), 0, 100, 100, area, {}, TenPerChar);
    // Widest text 60 plus border 1, arrow 16, gutter 24 and gap 34.
    const auto& rects = menu.GetItemRects();
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0], (Rect{0, 0, 135, 16}));
    EXPECT_EQ(rects[1], (Rect{0, 16, 135, 25}));
    EXPECT_EQ(rects[3], (Rect{0, 41, 135, 57}));
    EXPECT_EQ(menu.GetWindowRect(), (Rect{100, 100, 237, 159}));

    struct Case
    {
        uint32_t flags;
        int32_t x, y;
        Rect expected;
    };
    // Right alignment puts the right edge at x: 790 gives left 653. At 900 the window is moved in
    // to end at 800. Centre with bottom gives left 400 − 68 = 332 and top 300 − 59 = 241. With no
    // flags at (790, 590) the window is pushed back in, and negative positions are clamped to 0.
    for (const Case& c :
         {Case{kPopupRightAlign, 790, 100, {653, 100, 790, 159}},
          Case{kPopupRightAlign, 900, 100, {663, 100, 800, 159}}, // still outside: moved in
          Case{kPopupCenterAlign | kPopupBottomAlign, 400, 300, {332, 241, 469, 300}},
          Case{0, 790, 590, {663, 541, 800, 600}}, Case{kPopupRightAlign, 50, -20, {0, 0, 137, 59}}})
        EXPECT_EQ(CFakePopupMenu(Items(), c.flags, c.x, c.y, area, {}, TenPerChar).GetWindowRect(),
                  c.expected);
}

// With nothing hot, Up wraps to the last item (3) and Down from there wraps to 0. Enter returns
// the hot item's id, or nullopt when nothing is hot, and closes the menu either way. y 30 falls in
// "Grayed" (25 to 41): clicking it closes the menu without a command. y 45 is "Close". The right
// button counts only with kPopupRightButton; without it the menu stays open.
TEST(PopupMenu, KeysCycleAndOnlyAvailableItemsAreChosen)
{
    const Rect area{0, 0, 800, 600};
    {
        CFakePopupMenu menu(Items(), 0, 0, 0, area, {}, TenPerChar);
        menu.OnUp();
        EXPECT_EQ(menu.GetHotItem(), 3);
        menu.OnDown();
        EXPECT_EQ(menu.GetHotItem(), 0);
        EXPECT_EQ(menu.OnEnter(), 1u);
        EXPECT_TRUE(menu.IsClosed());
    }
    {
        CFakePopupMenu menu(Items(), 0, 0, 0, area, {}, TenPerChar);
        EXPECT_EQ(menu.OnEnter(), std::nullopt); // nothing hot
        EXPECT_TRUE(menu.IsClosed());
    }
    {
        CFakePopupMenu menu(Items(), 0, 0, 0, area, {}, TenPerChar);
        menu.OnMouseMove(10, 30); // the grayed item
        EXPECT_EQ(menu.GetHotItem(), 2);
        EXPECT_EQ(menu.OnButtonUp(false), std::nullopt);
        EXPECT_TRUE(menu.IsClosed());
    }
    {
        CFakePopupMenu menu(Items(), 0, 0, 0, area, {}, TenPerChar);
        menu.OnMouseMove(10, 45);
        EXPECT_EQ(menu.OnButtonUp(true), std::nullopt); // right button without its flag
        EXPECT_FALSE(menu.IsClosed());
        menu.OnMouseLeave();
        EXPECT_EQ(menu.GetHotItem(), -1);
    }
    {
        CFakePopupMenu menu(Items(), kPopupRightButton, 0, 0, area, {}, TenPerChar);
        menu.OnMouseMove(10, 45);
        EXPECT_EQ(menu.OnButtonUp(true), 3u);
    }
}

// A null record, a negative count or a null item array must each give no items. Otherwise id,
// flags and text are copied, and a null text becomes "".
TEST(PopupMenu, ItemsFromAnotherModulesMenuRecord)
{
    EXPECT_TRUE(PopupMenuItemsOf(nullptr).empty());
    const PopupMenuItemRecord records[] = {{7, PopupMenuItem::Default, "Open"},
                                           {0, PopupMenuItem::Separator, nullptr}};
    const PopupMenuRecord negative{-1, records};
    EXPECT_TRUE(PopupMenuItemsOf(&negative).empty());
    const PopupMenuRecord none{2, nullptr};
    EXPECT_TRUE(PopupMenuItemsOf(&none).empty());
    const PopupMenuRecord menu{2, records};
    const std::vector<PopupMenuItem> items = PopupMenuItemsOf(&menu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 7u);
    EXPECT_EQ(items[0].text, "Open");
    EXPECT_EQ(items[0].flags, uint32_t(PopupMenuItem::Default));
    EXPECT_EQ(items[1].text, "");
}

class PopupWindowTest : public displaytest::DisplayTest
{
};

// The popup takes the focus. Choosing an item must destroy the window, drop its menu and return
// the focus to the owner, and the owner's last message must be kMsgCommand with id 1.
TEST_F(PopupWindowTest, ChoosingSendsTheCommandAndClosesTheWindow)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    std::vector<std::pair<uint32_t, uintptr_t>> received;
    const tessaly::WindowId owner =
        windows.Create("List", {100, 100, 900, 700},
                       [&](const tessaly::WindowMessage& m) { received.emplace_back(m.message, m.wParam); });
    windows.SetFocus(owner);
    const tessaly::WindowId popup = FakePopupMenu(Items(), 0, 150, 150, owner, owner);
    ASSERT_TRUE(popup);
    EXPECT_EQ(windows.GetFocus(), popup);
    ASSERT_TRUE(GetFakePopupMenu(popup));
    received.clear();
    windows.Send(popup, tessaly::kMsgKeyDown, 0x28); // Down: the first item
    windows.Send(popup, tessaly::kMsgKeyDown, 0x0D); // Enter
    EXPECT_FALSE(windows.Exists(popup));
    EXPECT_FALSE(GetFakePopupMenu(popup));
    EXPECT_EQ(windows.GetFocus(), owner);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), (std::pair<uint32_t, uintptr_t>{kMsgCommand, 1}));

    // Escape closes without a command; the picture is drawn at its size.
    const tessaly::WindowId second = FakePopupMenu(Items(), 0, 150, 150, nullptr, owner);
    ASSERT_TRUE(second);
    CFakePopupMenu* menu = GetFakePopupMenu(second);
    ASSERT_TRUE(menu);
    std::shared_ptr<Surface> picture;
    const Rect r = menu->GetWindowRect();
    ASSERT_EQ(
        Surface::Create({r.Width(), r.Height(), PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture),
        kOk);
    menu->Draw(*picture);
    // Drawn into a surface the size of the window rectangle, the pixel 3 in from the top-right
    // corner is expected to be 0xF0F0F0.
    EXPECT_EQ(picture->GetPixelColor(r.Width() - 3, 3), 0xF0F0F0u);
    received.clear();
    windows.Send(second, tessaly::kMsgKeyDown, 0x1B);
    EXPECT_FALSE(windows.Exists(second));
    EXPECT_TRUE(received.empty() || received.back().first != kMsgCommand);
    windows.Destroy(owner);
}

// Uses SDL's dummy video driver so the window back-end can be created without a screen, and skips
// the test if it still cannot be created. ReadToolWindow must give the popup's picture at its
// width and redraw it when the hot item changes. After Escape it must return false.
TEST_F(PopupWindowTest, ShownInTheWindowBackEndUntilItCloses)
{
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    driver.Set("dummy");
    BackendOptions options;
    options.name = "window";
    std::string why;
    auto created = CreateDisplayBackend(options, why);
    if (!created)
        GTEST_SKIP() << "window back-end unavailable: " << why;
    CDisplayPlatform::SetBackend(std::move(created));
    DisplayBackend* backend = CDisplayPlatform::GetBackend();
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId owner =
        windows.Create("List", {100, 100, 900, 700}, [](const tessaly::WindowMessage&) {});
    const tessaly::WindowId popup = FakePopupMenu(Items(), 0, 150, 150, owner, owner);
    ASSERT_TRUE(popup);
    const Rect r = GetFakePopupMenu(popup)->GetWindowRect();
    std::shared_ptr<Surface> shown;
    ASSERT_TRUE(backend->ReadToolWindow(popup, shown));
    EXPECT_EQ(shown->GetWidth(), r.Width());
    EXPECT_EQ(shown->GetPixelColor(r.Width() - 3, 3), 0xF0F0F0u);
    // The hot item follows the keys on the screen too.
    const Rect first = GetFakePopupMenu(popup)->GetItemRects()[0];
    windows.Send(popup, tessaly::kMsgKeyDown, 0x28);
    ASSERT_TRUE(backend->ReadToolWindow(popup, shown));
    // After Down makes the first item hot, its right edge must show 0xF7E8CC.
    EXPECT_EQ(shown->GetPixelColor(first.right - 1, first.top + 2), 0xF7E8CCu);
    windows.Send(popup, tessaly::kMsgKeyDown, 0x1B);
    EXPECT_FALSE(backend->ReadToolWindow(popup, shown));
    windows.Destroy(owner);
}

} // namespace
