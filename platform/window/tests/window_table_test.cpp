/*
 * Tests the window table. It covers creation, visibility and destruction with the messages each
 * sends, and sent versus posted delivery. It also covers focus changes, timers driven by a fake
 * counter, procedure replacement and finding the topmost shown window at a point.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/counter.h"
#include "platform/window/window_table.h"

using namespace tessaly;

namespace
{

// Keeps every message its procedure receives. The procedure captures this, so a Recorder must
// outlive any table that can still call it.
struct Recorder
{
    std::vector<WindowMessage> seen;
    WindowProcedure Procedure()
    {
        return [this](const WindowMessage& m) { seen.push_back(m); };
    }
    std::vector<uint32_t> Kinds() const
    {
        std::vector<uint32_t> k;
        for (const auto& m : seen)
            k.push_back(m.message);
        return k;
    }
};

} // namespace

TEST(WindowTable, LifetimeVisibilityAndSentMessages)
{
    WindowMessageQueue queue;
    Recorder r;
    WindowId w;
    {
        WindowTable table(queue);
        w = table.Create("Display", WindowRect{0, 0, 640, 480}, r.Procedure());
        EXPECT_TRUE(table.Exists(w));
        EXPECT_EQ(table.GetTitle(w), "Display");
        // A newly created window starts hidden.
        EXPECT_FALSE(table.IsVisible(w));
        EXPECT_TRUE(table.Show(w, true));
        EXPECT_TRUE(table.Show(w, true)); // no change: nothing sent
        EXPECT_TRUE(table.IsVisible(w));
        // Sent messages arrive at once, posted ones through the queue.
        EXPECT_TRUE(table.Send(w, kMsgUser + 1, 7));
        EXPECT_TRUE(table.Post(w, kMsgUser + 2));
        // Create and the first Show each sent one message at once, the second Show sent none, and
        // the posted message is still only queued.
        EXPECT_EQ(r.Kinds(), (std::vector<uint32_t>{kMsgCreate, kMsgShowWindow, kMsgUser + 1}));
        WindowMessage m;
        ASSERT_TRUE(queue.Peek(m, true));
        queue.Dispatch(m);
        EXPECT_EQ(r.seen.back().message, kMsgUser + 2u);
        WindowRect rect;
        EXPECT_TRUE(table.SetRect(w, WindowRect{10, 10, 20, 20}));
        EXPECT_TRUE(table.GetRect(w, rect));
        EXPECT_EQ(rect, (WindowRect{10, 10, 20, 20}));
        int other = 0;
        // An unknown window is refused by every call, and nothing reaches it.
        EXPECT_FALSE(table.Send(&other, kMsgUser));
        EXPECT_FALSE(table.Post(&other, kMsgUser));
        EXPECT_FALSE(table.GetRect(&other, rect));
        EXPECT_FALSE(table.Show(&other, true));
    } // the table destroys what is left
    // Leaving the scope destroyed the table, whose last message to w was kMsgDestroy.
    EXPECT_EQ(r.seen.back().message, kMsgDestroy);
    queue.Dispatch(WindowMessage{w, kMsgUser, 0, 0}); // its procedure is gone
    EXPECT_EQ(r.seen.back().message, kMsgDestroy);
}

TEST(WindowTable, FocusTellsBothWindows)
{
    // The recorders outlive the table, which tells its windows when it goes.
    Recorder ra, rb;
    WindowMessageQueue queue;
    WindowTable table(queue);
    const WindowId a = table.Create("a", {}, ra.Procedure());
    const WindowId b = table.Create("b", {}, rb.Procedure());
    // SetFocus returns the window that had focus, or nullptr when none did.
    EXPECT_EQ(table.SetFocus(a), nullptr);
    EXPECT_EQ(table.SetFocus(b), a);
    EXPECT_EQ(table.GetFocus(), b);
    EXPECT_EQ(ra.Kinds(), (std::vector<uint32_t>{kMsgCreate, kMsgSetFocus, kMsgKillFocus}));
    // Each focus message's wParam names the other window: a's kill-focus names b, and b's
    // set-focus names a.
    EXPECT_EQ(ra.seen.back().wParam, reinterpret_cast<uintptr_t>(b));
    EXPECT_EQ(rb.seen.back().message, kMsgSetFocus);
    EXPECT_EQ(rb.seen.back().wParam, reinterpret_cast<uintptr_t>(a));
    int unknown = 0;
    // Focusing an unknown window returns nullptr and leaves the focus on b.
    EXPECT_EQ(table.SetFocus(&unknown), nullptr);
    EXPECT_EQ(table.GetFocus(), b);
    // Destroying the focused window leaves no focus behind.
    EXPECT_TRUE(table.Destroy(b));
    EXPECT_EQ(table.GetFocus(), nullptr);
    EXPECT_FALSE(table.Destroy(b));
}

TEST(WindowTable, TimersPostWhenDueWithoutMakingUpMissedPeriods)
{
    // FakeCounter runs at the real counter's frequency, and the scoped object installs it for this
    // test, so time moves only when the test advances it.
    FakeCounter counter(RealCounter::kFrequency, 1000);
    ScopedCounterForTesting scoped(counter);
    Recorder r;
    WindowMessageQueue queue;
    WindowTable table(queue);
    const WindowId w = table.Create("t", {}, r.Procedure());
    // Timers 5 and 6 have periods of 100 and 250 ms. After 99 999 µs neither is due, and one more
    // µs makes timer 5 due.
    ASSERT_TRUE(table.SetTimer(w, 5, 100));
    ASSERT_TRUE(table.SetTimer(w, 6, 250));
    counter.AdvanceMicroseconds(99'999);
    EXPECT_EQ(table.PostDueTimers(), 0);
    counter.AdvanceMicroseconds(1);
    EXPECT_EQ(table.PostDueTimers(), 1);
    WindowMessage m;
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.message, kMsgTimer);
    EXPECT_EQ(m.wParam, 5u);
    // A long stall: one message per timer, not one per period missed.
    counter.AdvanceMicroseconds(1'000'000);
    // After the stall both timers are due and each posts once, so an immediate second call posts
    // nothing.
    EXPECT_EQ(table.PostDueTimers(), 2);
    EXPECT_EQ(table.PostDueTimers(), 0);
    EXPECT_TRUE(table.KillTimer(w, 5));
    EXPECT_FALSE(table.KillTimer(w, 5));
    counter.AdvanceMicroseconds(1'000'000);
    // With timer 5 killed, only timer 6 posts after another second.
    EXPECT_EQ(table.PostDueTimers(), 1);
    int other = 0;
    EXPECT_FALSE(table.SetTimer(&other, 1, 10));
    // Destroying the window drops its timers.
    table.Destroy(w);
    counter.AdvanceMicroseconds(1'000'000);
    EXPECT_EQ(table.PostDueTimers(), 0);
}

TEST(WindowTable, ReplacedProcedureGetsBothSentAndPostedMessages)
{
    WindowMessageQueue queue;
    Recorder first, second; // outlive the table, which sends them its last messages
    WindowTable table(queue);
    WindowId w = table.Create("Display", WindowRect{0, 0, 10, 10}, first.Procedure());
    // SetProcedure returns the procedure it replaced, which is non-empty here.
    WindowProcedure old = table.SetProcedure(w, second.Procedure());
    ASSERT_TRUE(old);
    table.Send(w, kMsgUser + 1);
    table.Post(w, kMsgUser + 2);
    WindowMessage m;
    ASSERT_TRUE(queue.Peek(m, true));
    queue.Dispatch(m);
    EXPECT_EQ(second.Kinds(), (std::vector<uint32_t>{kMsgUser + 1, kMsgUser + 2}));
    // The old one is still callable, as a subclassing procedure passes on.
    old(WindowMessage{w, kMsgUser + 3, 0, 0});
    EXPECT_EQ(first.Kinds().back(), kMsgUser + 3u);
    int other = 0;
    // For an unknown window the returned procedure is empty.
    EXPECT_FALSE(table.SetProcedure(&other, second.Procedure()));
}

TEST(WindowTable, TheWindowAtAPointIsTheOneShownLast)
{
    WindowMessageQueue queue;
    WindowTable table(queue);
    const auto none = [](const WindowMessage&) {};
    // The two rectangles overlap in x 300 to 500 and y 250 to 350.
    const WindowId display = table.Create("Display", WindowRect{100, 50, 500, 350}, none);
    const WindowId dialog = table.Create("Dialog", WindowRect{300, 250, 600, 400}, none);
    EXPECT_EQ(table.WindowAt(200, 100), nullptr) << "hidden windows hold no point";
    table.Show(display, true);
    table.Show(dialog, true);
    struct Row
    {
        int32_t x, y;
        WindowId expected;
    };
    // Left and top edges are inside, right and bottom are outside. So 500,100 misses the display,
    // whose right is 500, and 99,50 lies just left of it. 350,300 is in both and goes to the
    // dialog, shown later. 499,249 is in the display alone, since the dialog starts at y 250.
    const Row rows[] = {{200, 100, display}, {350, 300, dialog},  {550, 380, dialog},
                        {499, 249, display}, {500, 100, nullptr}, {99, 50, nullptr}};
    for (const Row& r : rows)
        EXPECT_EQ(table.WindowAt(r.x, r.y), r.expected) << r.x << "," << r.y;
    // Shown again, the display comes over the dialog.
    table.Show(display, false);
    EXPECT_EQ(table.WindowAt(200, 100), nullptr);
    table.Show(display, true);
    EXPECT_EQ(table.WindowAt(350, 300), display);
    EXPECT_EQ(table.WindowAt(550, 380), dialog);
}
