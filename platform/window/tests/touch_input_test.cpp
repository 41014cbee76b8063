/*
 * Tests the touch store. Touch messages reach only registered windows and carry a handle whose
 * record reads until it is closed. Unread records are capped. Screen touches go to the registered
 * window whose rectangle holds them. Gesture, property and digitizer values are kept and then
 * cleared.
 */
#include <gtest/gtest.h>

#include "platform/window/touch_input.h"

using namespace tessaly;

TEST(TouchInput, OnlyRegisteredWindowsGetTouchMessagesWithReadableRecords)
{
    TouchInput touch;
    WindowMessageQueue queue;
    int a = 0, b = 0;
    const TouchPoint points[] = {{12300, 4500, 1, kTouchPointDown, 0}, {100, 200, 2, kTouchPointMove, 0}};
    // With no window registered yet, the post neither queues a message nor stores a record.
    EXPECT_FALSE(touch.Post(&a, points, queue));
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(touch.GetOpenCount(), 0u);

    ASSERT_TRUE(touch.RegisterWindow(&a, kTouchWindowWantPalm));
    uint32_t flags = 0;
    EXPECT_TRUE(touch.IsRegistered(&a, &flags));
    EXPECT_EQ(flags, kTouchWindowWantPalm);
    // An empty span is refused even for a registered window.
    EXPECT_FALSE(touch.Post(&a, std::span<const TouchPoint>(), queue));
    ASSERT_TRUE(touch.Post(&a, points, queue));
    WindowMessage m;
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.window, &a);
    EXPECT_EQ(m.message, kMsgTouch);
    // wParam carries the point count, here 2, and lParam the record handle read below.
    EXPECT_EQ(m.wParam, 2u);
    std::vector<TouchPoint> read;
    ASSERT_TRUE(touch.Read(m.lParam, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].x, 12300);
    EXPECT_EQ(read[1].id, 2u);
    // Once closed, the handle neither reads nor closes a second time.
    EXPECT_TRUE(touch.Close(m.lParam));
    EXPECT_FALSE(touch.Read(m.lParam, read));
    EXPECT_FALSE(touch.Close(m.lParam));

    EXPECT_TRUE(touch.UnregisterWindow(&a));
    EXPECT_FALSE(touch.UnregisterWindow(&a));
    EXPECT_FALSE(touch.UnregisterWindow(&b));
    EXPECT_FALSE(touch.RegisterWindow(nullptr, 0));
}

TEST(TouchInput, UnreadRecordsAreBounded)
{
    TouchInput touch;
    const TouchPoint p{};
    intptr_t first = touch.Store({&p, 1});
    // Storing kMaxOpenRecords + 10 records erases the smallest handle whenever the map is full, so
    // the count ends at the cap and the first handle is gone.
    for (size_t i = 1; i < TouchInput::kMaxOpenRecords + 10; ++i)
        touch.Store({&p, 1});
    EXPECT_EQ(touch.GetOpenCount(), TouchInput::kMaxOpenRecords);
    std::vector<TouchPoint> out;
    EXPECT_FALSE(touch.Read(first, out)); // the oldest went first
}

TEST(TouchInput, ScreenTouchesReachTheRegisteredWindowUnderThem)
{
    TouchInput touch;
    WindowMessageQueue queue;
    int left = 0, right = 0, unregistered = 0;
    touch.RegisterWindow(&left, 0);
    touch.RegisterWindow(&right, 0);
    touch.SetRectQuery(
        [&](WindowId w, WindowRect& r)
        {
            if (w == &left)
                r = {0, 0, 1920, 1080};
            else if (w == &right)
                r = {1920, 0, 3840, 1080};
            else if (w == &unregistered)
                r = {0, 0, 3840, 1080};
            else
                return false;
            return true;
        });
    // Points are in hundredths of a pixel. 200000,50000 is pixel 2000,500, inside right's 1920 to
    // 3840. 500000 gives x 5000, outside every rectangle. The unregistered window's rectangle
    // covers the first point, but it is never a candidate.
    const TouchPoint onRight{200000, 50000, 1, kTouchPointDown, 0};
    const TouchPoint offScreen{500000, 50000, 1, kTouchPointDown, 0};
    ASSERT_TRUE(touch.PostAtScreen({&onRight, 1}, queue));
    WindowMessage m;
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.window, &right);
    EXPECT_FALSE(touch.PostAtScreen({&offScreen, 1}, queue));
}

TEST(TouchInput, GesturesPropertiesAndDigitizer)
{
    TouchInput touch;
    int w = 0;
    const GestureConfig block{0, 0, 1};
    EXPECT_TRUE(touch.SetGestureConfig(&w, {&block, 1}));
    EXPECT_EQ(touch.GetGestureConfig(&w), (std::vector<GestureConfig>{block}));
    EXPECT_EQ(touch.GetProperty(&w, "Pen"), 0);
    touch.SetProperty(&w, "Pen", 0x198319);
    EXPECT_EQ(touch.GetProperty(&w, "Pen"), 0x198319);
    // Forgetting the window drops its properties and gestures together.
    touch.ForgetWindow(&w);
    EXPECT_EQ(touch.GetProperty(&w, "Pen"), 0);
    EXPECT_TRUE(touch.GetGestureConfig(&w).empty());
    touch.SetDigitizer(kDigitizerReady | kDigitizerIntegratedTouch, -3);
    EXPECT_EQ(touch.GetDigitizer(), kDigitizerReady | kDigitizerIntegratedTouch);
    // The negative touch count -3 is stored as 0.
    EXPECT_EQ(touch.GetMaxTouches(), 0);
}
