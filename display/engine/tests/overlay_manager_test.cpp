// The overlay manager: rectangle merging by "Button.DrawOverlayMethod", the
// drawing order of items, collecting changes of moved items, the drawing
// methods, and copies out of the overlay surface (scaled and clipped).
#include "display/engine/overlay_manager.h"

#include "display/engine/display_device.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Test item that fills its rectangle with one pixel value, cut to the clip and the surface. It
// records every clip it is drawn with, or {-1, -1, -1, -1} for none, so tests can count draw calls
// and check their clips.
class FakeItem : public CRteObject, public IDisplayOverlayItem
{
public:
    // m_nOverlayOrder is the inherited field the manager sorts by; equal orders form one group.
    FakeItem(Rect r, int32_t order, uint32_t pixel) : rect(r), pixel(pixel) { m_nOverlayOrder = order; }
    bool IsOverlayChanged() override { return changed; }
    Rect GetOverlayRect() override { return rect; }
    bool IsOverlayShown() override { return shown; }
    bool IsOverlayTransparent() override { return transparent; }
    void DrawOverlay(Surface* surface, const Rect* clip) override
    {
        clips.push_back(clip ? *clip : Rect{-1, -1, -1, -1});
        if (!paints)
            return;
        // Cuts the item to the clip first and then to the surface bounds, so the fill never
        // reaches past the target. An empty result skips the Blt.
        Rect r = Intersect(clip ? Intersect(rect, *clip) : rect, surface->GetRect());
        BltFx fx;
        fx.fillColor = pixel;
        if (!r.IsEmpty())
            surface->Blt(&r, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
    }

    Rect rect;
    uint32_t pixel;
    bool shown = true;
    bool transparent = false;
    bool changed = false;
    bool paints = true; // false: a fully see-through item
    std::vector<Rect> clips;
};

// The draw method comes from "Button.DrawOverlayMethod". Resetting it in both SetUp and TearDown
// keeps one test's method from carrying into the next.
class OverlayManagerTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        ResetOverlayDrawMethod();
    }
    void TearDown() override
    {
        // The manager is released before the base TearDown, while the display it belongs to still
        // exists.
        m_manager = nullptr;
        ResetOverlayDrawMethod();
        DisplayTest::TearDown();
    }
    // A method of 0 leaves the setting as it is. The value is set before ResetOverlayDrawMethod so
    // the reset is done under it. Opens a 640×480 display, and Attach takes over the reference
    // GetOverlayManager returns.
    CDisplayOverlayManager* Manager(int32_t method = 0)
    {
        if (method)
            SetValue("Button.DrawOverlayMethod", std::to_string(method));
        ResetOverlayDrawMethod();
        m_display = OpenDevice("Display", 1, 640, 480);
        m_display->Init();
        m_manager.Attach(m_display->GetOverlayManager(true));
        return m_manager;
    }
    // Items are kept in m_items so the test keeps plain pointers to compare with what the manager
    // hands back.
    FakeItem* Item(Rect r, int32_t order = 0, uint32_t pixel = 0xFF0000)
    {
        auto* item = new FakeItem(r, order, pixel);
        m_items.push_back(item);
        return item;
    }
    // The result of Create is not checked here; tests read pixels straight from the returned
    // surface.
    std::shared_ptr<Surface> MakeSurface(int32_t w, int32_t h)
    {
        std::shared_ptr<Surface> s;
        Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s);
        return s;
    }

    TestDisplay* m_display = nullptr;
    CRtePtr<CDisplayOverlayManager> m_manager;
    std::vector<FakeItem*> m_items;
};

using Rects = std::vector<Rect>;

// Without merging, a rectangle inside another is dropped and a larger one replaces those it
// covers; other overlaps stay separate. With merging, an edge shared at equal height becomes the
// union and overlap is trimmed. For example, {5, 5, 20, 15} against {0, 0, 10, 20} keeps only {10,
// 5, 20, 15}. A corner overlap stays two.
TEST(OverlayRectListTest, AddingWithAndWithoutMerging)
{
    struct Case
    {
        const char* what;
        bool merging;
        Rects add;
        Rects expected;
    };
    const Case cases[] = {
        {"inside an existing one changes nothing", false, {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
        {"side by side stay two",
         false,
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"a larger one replaces what it covers", false, {{2, 2, 5, 5}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"overlapping, not covering, stay two",
         false,
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 10}, {5, 5, 15, 15}}},
        {"merging: sharing an edge at equal height gives the union",
         true,
         {{0, 0, 10, 10}, {10, 0, 20, 10}},
         {{0, 0, 20, 10}}},
        {"merging: overlapping over the whole height is trimmed",
         true,
         {{0, 0, 10, 10}, {5, 0, 20, 10}},
         {{0, 0, 20, 10}}},
        {"merging: overlap over the new one's height trims it",
         true,
         {{0, 0, 10, 20}, {5, 5, 20, 15}},
         {{0, 0, 10, 20}, {10, 5, 20, 15}}},
        {"merging: a corner overlap stays two",
         true,
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 10}, {5, 5, 15, 15}}},
    };
    for (const Case& c : cases)
    {
        COverlayRectList list;
        for (const Rect& r : c.add)
            list.AddRect(r, c.merging);
        EXPECT_EQ(list.Rects(), c.expected) << c.what;
    }
}

// Bounds is the box around all rectangles: {0, 0, 10, 10} and {20, 20, 30, 40} give {0, 0, 30,
// 40}. A zero-width rectangle is never added, and after Clear the bounds are empty. Optimize is
// expected to leave only the two distinct areas, in the order shown.
TEST(OverlayRectListTest, BoundsAndOptimize)
{
    COverlayRectList list;
    list.AddRect({0, 0, 10, 10}, false);
    list.AddRect({20, 20, 30, 40}, false);
    EXPECT_EQ(list.Bounds(), (Rect{0, 0, 30, 40}));
    list.AddRect({0, 0, 0, 5}, false);
    EXPECT_EQ(list.GetCount(), 2) << "an empty rectangle is not added";
    list.Clear();
    EXPECT_TRUE(list.Bounds().IsEmpty());

    COverlayRectList overlapping;
    overlapping.AddRect({5, 5, 8, 8}, false);
    overlapping.AddRect({0, 0, 20, 20}, false);
    overlapping.AddRect({0, 0, 20, 20}, false);
    overlapping.AddRect({30, 0, 40, 10}, false);
    overlapping.Optimize(false);
    EXPECT_EQ(overlapping.Rects(), (Rects{{30, 0, 40, 10}, {0, 0, 20, 20}}));
}

// Items must come out in ascending order, with equal orders keeping the order they were added (two
// before twoAgain). GetItem counts from 1, and Attach takes the reference it returns.
TEST_F(OverlayManagerTest, ItemsKeepAscendingDrawingOrder)
{
    CDisplayOverlayManager* m = Manager();
    FakeItem* one = Item({0, 0, 5, 5}, 1);
    FakeItem* three = Item({0, 0, 5, 5}, 3);
    FakeItem* two = Item({0, 0, 5, 5}, 2);
    FakeItem* twoAgain = Item({0, 0, 5, 5}, 2);
    for (FakeItem* item : {one, three, two, twoAgain})
        m->AddItem(item);
    std::vector<CRteObject*> order;
    for (uint32_t i = 1; i <= m->GetItemCount(); ++i)
    {
        CRtePtr<CRteObject> o;
        o.Attach(m->GetItem(i));
        order.push_back(o.Get());
    }
    EXPECT_EQ(order, (std::vector<CRteObject*>{one, two, twoAgain, three}));
    m->RemoveItem(two);
    EXPECT_EQ(m->GetItemCount(), 3u);
}

// Position 0x7FFFFFFF moves an item to the front, so it is drawn last in its order group; 0 moves
// it to the back. An item never leaves its group. (25, 25) lies in both red {10, 10, 30, 30} and
// green {20, 20, 40, 40}, so it shows whichever of the two is drawn later.
TEST_F(OverlayManagerTest, MovingAnItemToTheFrontOrBackStaysWithinItsOrderAndRedrawsIt)
{
    CDisplayOverlayManager* m = Manager();
    // Two items of order 0 that overlap between an item below and one above.
    FakeItem* below = Item({0, 0, 5, 5}, -1, 0x000001);
    FakeItem* red = Item({10, 10, 30, 30}, 0, 0xFF0000);
    FakeItem* green = Item({20, 20, 40, 40}, 0, 0x00FF00);
    FakeItem* above = Item({100, 100, 105, 105}, 1, 0x000002);
    for (FakeItem* item : {below, red, green, above})
        m->AddItem(item);
    const auto order = [&]
    {
        std::vector<CRteObject*> items;
        for (uint32_t i = 1; i <= m->GetItemCount(); ++i)
        {
            CRtePtr<CRteObject> o;
            o.Attach(m->GetItem(i));
            items.push_back(o.Get());
        }
        return items;
    };
    const auto overlap = [&]
    {
        auto target = MakeSurface(640, 480);
        m->DrawOverlaysInto(target.get(), nullptr, {0, 0, 640, 480});
        return target->GetPixel(25, 25);
    };
    ASSERT_EQ(order(), (std::vector<CRteObject*>{below, red, green, above}));
    EXPECT_EQ(overlap(), 0x00FF00u);

    struct Case
    {
        const char* what;
        FakeItem* item;
        uint32_t position;
        std::vector<CRteObject*> expected;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"red to the front: drawn last of its order", red, 0x7FFFFFFF, {below, green, red, above}, 0xFF0000},
        {"red to the back: drawn first of its order", red, 0, {below, red, green, above}, 0x00FF00},
        {"green to the back", green, 0, {below, green, red, above}, 0xFF0000},
        {"the last of its order to the front stays", red, 0x7FFFFFFF, {below, green, red, above}, 0xFF0000},
        {"an item above every other to the back stays above them",
         above,
         0,
         {below, green, red, above},
         0xFF0000},
    };
    for (const Case& c : cases)
    {
        // Drawing first clears pending changes, so HasChanges after MoveItem can come only from
        // the move.
        m->DrawChanged(m_display->GetWorkingSurface().get(), nullptr, {0, 0, 640, 480});
        m->MoveItem(c.item, c.position);
        EXPECT_EQ(order(), c.expected) << c.what;
        EXPECT_TRUE(m->HasChanges()) << c.what << ": the moved item is drawn again";
        EXPECT_EQ(overlap(), c.pixel) << c.what;
    }
}

// After a move, CollectChanges must list the new place, then the remembered old place, and store
// the new rectangle as remembered. Once drawn with no further change, nothing is collected.
// Setting m_bOverlayRedraw alone adds only the current place.
TEST_F(OverlayManagerTest, AMovedItemAddsOldAndNewPlaceOnce)
{
    CDisplayOverlayManager* m = Manager();
    FakeItem* item = Item({10, 10, 20, 20});
    m->AddItem(item);
    m->DrawChanged(m_display->GetWorkingSurface().get(), nullptr, {0, 0, 320, 240});
    EXPECT_FALSE(m->HasChanges());

    item->rect = {50, 50, 60, 60};
    item->changed = true;
    EXPECT_TRUE(m->CollectChanges());
    EXPECT_EQ(m->GetChangedList().Rects(), (Rects{{50, 50, 60, 60}, {10, 10, 20, 20}}));
    EXPECT_EQ(item->m_rcOverlayRemembered, item->rect);
    m->DrawChanged(m_display->GetWorkingSurface().get(), nullptr, {0, 0, 320, 240});

    item->changed = false;
    EXPECT_FALSE(m->CollectChanges()) << "nothing changed since";
    item->m_bOverlayRedraw = true;
    EXPECT_TRUE(m->CollectChanges());
    EXPECT_EQ(m->GetChangedList().Rects(), (Rects{{50, 50, 60, 60}}));
}

// Six or five transparent 10×10 items of order 1 sit 20 apart under a wide item of order 2. With
// six, method 2 must draw the wide item once, clipped to the bounds of all six: the last one ends
// at x 110, giving {0, 0, 110, 10}. With five, it must draw once per rectangle.
TEST_F(OverlayManagerTest, MethodTwoDrawsOnceOverMoreThanFiveRectanglesElsePerRectangle)
{
    // Method 2 with six, then five changed rectangles under one wide item.
    Manager(2);
    for (int count : {6, 5})
    {
        // A fresh manager for each count keeps the first round's items out of the second.
        CRtePtr<CDisplayOverlayManager> fresh;
        fresh.Attach(new CDisplayOverlayManager());
        fresh->SetDisplayDevice(m_display);
        CDisplayOverlayManager* m = fresh;
        for (int i = 0; i < count; ++i)
        {
            FakeItem* small = Item({i * 20, 0, i * 20 + 10, 10}, 1);
            small->transparent = true;
            m->AddItem(small);
        }
        FakeItem* wide = Item({0, 0, 200, 20}, 2);
        m->AddItem(wide);
        // Clears the clips so that only the draws made by RedrawRegion are counted.
        wide->clips.clear();
        m->RedrawRegion({0, 0, 320, 240}, m_display->GetWorkingSurface());
        if (count == 6)
        {
            ASSERT_EQ(wide->clips.size(), 1u);
            EXPECT_EQ(wide->clips[0], (Rect{0, 0, 110, 10}));
        }
        else
            EXPECT_EQ(wide->clips.size(), 5u);
        fresh->Shutdown();
    }
}

// The source area is 100×100 and the frame 200×200, so everything scales by 2. The item {10, 10,
// 20, 20} lands on {20, 20, 40, 40}: pixels 20 and 39 are red, 19 and 40 are not. Copying out must
// leave no pending changes.
TEST_F(OverlayManagerTest, CopiesOutScaledToTheDestinationFrame)
{
    CDisplayOverlayManager* m = Manager();
    FakeItem* item = Item({10, 10, 20, 20}, 0, 0xFF0000);
    m->AddItem(item);
    auto target = MakeSurface(200, 200);
    const Rect frame{0, 0, 200, 200};
    m->DrawOverlaysInto(target.get(), &frame, {0, 0, 100, 100});
    EXPECT_EQ(target->GetPixel(20, 20), 0xFF0000u);
    EXPECT_EQ(target->GetPixel(39, 39), 0xFF0000u);
    EXPECT_EQ(target->GetPixel(40, 40), 0u);
    EXPECT_EQ(target->GetPixel(19, 19), 0u);
    EXPECT_FALSE(m->HasChanges());
}

// On a 50×50 target the item {40, 40, 60, 60} fills only up to (49, 49), and DrawChanged reports
// 1. At scale 2 the green item spans {80, 80, 120, 120} and is cut at 100, while the blue {0, 0,
// 10, 10} becomes {0, 0, 20, 20}.
TEST_F(OverlayManagerTest, CopiesReachingPastTheTargetAreClipped)
{
    CDisplayOverlayManager* m = Manager();
    FakeItem* item = Item({40, 40, 60, 60}, 0, 0x00FF00);
    m->AddItem(item);
    auto small = MakeSurface(50, 50);
    EXPECT_EQ(m->DrawChanged(small.get(), nullptr, {0, 0, 320, 240}), 1);
    EXPECT_EQ(small->GetPixel(49, 49), 0x00FF00u);
    EXPECT_EQ(small->GetPixel(39, 39), 0u);

    m->AddItem(Item({0, 0, 10, 10}, 0, 0x0000FF));
    auto big = MakeSurface(100, 100);
    const Rect frame{0, 0, 200, 200};
    EXPECT_NO_THROW(m->DrawOverlaysInto(big.get(), &frame, {0, 0, 100, 100}));
    EXPECT_EQ(big->GetPixel(5, 5), 0x0000FFu);
    EXPECT_EQ(big->GetPixel(99, 99), 0x00FF00u) << "the scaled item is cut at the target's edge";
}

// The next two blits of the target fail. DrawChanged must raise 11011 and keep the changes
// pending, so a later draw still has them.
TEST_F(OverlayManagerTest, FailedCopyRaisesAndKeepsTheChanges)
{
    CDisplayOverlayManager* m = Manager();
    m->AddItem(Item({0, 0, 10, 10}));
    auto target = MakeSurface(100, 100);
    target->FailNextBlits(2, kErrGeneric);
    EXPECT_EQ(ErrorOf([&] { m->DrawChanged(target.get(), nullptr, {0, 0, 320, 240}); }), 11011);
    EXPECT_TRUE(m->HasChanges());
}

// A transparent item that paints nothing must show the picture under it. SaveUnder copies the
// picture into the overlay surface only inside the item's area: (5, 5) takes the fill, (25, 25)
// does not. RedrawRegion over a newly filled picture must take the picture again.
TEST_F(OverlayManagerTest, TransparentItemsTakeThePictureUnderThem)
{
    CDisplayOverlayManager* m = Manager();
    FakeItem* glass = Item({0, 0, 20, 20});
    glass->transparent = true;
    glass->paints = false;
    m->AddItem(glass);
    auto picture = MakeSurface(640, 480);
    BltFx fx;
    fx.fillColor = 0x336699;
    picture->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    m->SaveUnder(picture.get(), {0, 0, 640, 480}, 0, 0);
    EXPECT_EQ(m->GetOverlaySurface()->GetPixel(5, 5), 0x336699u);
    EXPECT_NE(m->GetOverlaySurface()->GetPixel(25, 25), 0x336699u) << "only the item's area is taken";

    fx.fillColor = 0x112233;
    picture->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    m->RedrawRegion({0, 0, 640, 480}, picture);
    EXPECT_EQ(m->GetOverlaySurface()->GetPixel(5, 5), 0x112233u) << "a new picture under it is taken again";
}

// Attaching to no device raises 11032. Attaching to a device that was made but never opened raises
// 11028.
TEST_F(OverlayManagerTest, NoDeviceNoManager)
{
    CRtePtr<CDisplayOverlayManager> m;
    m.Attach(new CDisplayOverlayManager());
    EXPECT_EQ(ErrorOf([&] { m->SetDisplayDevice(nullptr); }), 11032);
    TestDisplay* closed = MakeDevice("Closed");
    EXPECT_EQ(ErrorOf([&] { m->SetDisplayDevice(closed); }), 11028);
    m->Shutdown();
}

} // namespace
