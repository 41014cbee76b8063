/*
 * Tests the window message queue and the script thread's keyboard and cursor state. It covers peek
 * order and removal, key-downs translated into character messages from the keyboard table or from
 * the modifiers a key carries, and dispatch to installed procedures. It also covers posts from
 * several threads, the pump that peek runs on its own thread, and handing the script thread's
 * state over to another copy of the library.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window/fake_window_feed.h"
#include "platform/window/window_table.h"

using namespace tessaly;

TEST(WindowMessageQueue, PeekRemovesOnlyWhenAskedAndKeepsOrder)
{
    WindowMessageQueue queue;
    FakeWindowFeed feed(queue);
    feed.Post(kMsgKeyDown, 'A');
    feed.PostMouse(kMsgLButtonDown, 1, -1);
    WindowMessage m;
    // A peek without removal returns the first message and leaves both queued, so the count stays
    // 2.
    ASSERT_TRUE(queue.Peek(m, false));
    EXPECT_EQ(m.message, kMsgKeyDown);
    EXPECT_EQ(queue.GetCount(), 2u);
    ASSERT_TRUE(queue.Peek(m, true));
    // The first removing peek took the key-down, so this one gets the mouse message with its
    // packed lParam.
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.message, kMsgLButtonDown);
    EXPECT_EQ(static_cast<uint32_t>(m.lParam), 0xFFFF0001u);
    EXPECT_FALSE(queue.Peek(m, true));
}

TEST(WindowMessageQueue, TranslateAddsCharactersAndDispatchReachesTheWindow)
{
    WindowMessageQueue queue;
    FakeWindowFeed feed(queue);
    queue.Translate(WindowMessage{feed.GetWindow(), kMsgKeyDown, 'Q', 0});
    // Translate does not requeue the key-down itself, so after these two calls the queue holds
    // just the single character from Q.
    queue.Translate(WindowMessage{feed.GetWindow(), kMsgKeyDown, 0x10, 0}); // shift: no character
    WindowMessage m;
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.message, kMsgChar);
    EXPECT_FALSE(queue.Peek(m, true));
    // A key's character is read before keys that were queued after it.
    queue.Post(WindowMessage{feed.GetWindow(), kMsgKeyDown, 0x0D, 0});
    // Here the Enter key-down is already queued, yet the character from Q is peeked first.
    queue.Translate(WindowMessage{feed.GetWindow(), kMsgKeyDown, 'Q', 0});
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.message, kMsgChar);
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.message, kMsgKeyDown);
    queue.Dispatch(WindowMessage{feed.GetWindow(), kMsgUser, 0, 0});
    int other = 0;
    queue.Dispatch(WindowMessage{&other, kMsgUser, 0, 0}); // no procedure: dropped
    // Only the message for the feed's window reached its recording procedure.
    ASSERT_EQ(feed.Dispatched().size(), 1u);
}

TEST(WindowMessageQueue, PostersOnSeveralThreadsLoseNothing)
{
    WindowMessageQueue queue;
    std::vector<std::thread> threads;
    // Four threads post 1000 messages each while this thread drains. The loop runs until 4000 are
    // taken, so a lost post would hang the test instead of failing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                    queue.Post(WindowMessage{nullptr, kMsgUser, 0, 0});
            });
    size_t taken = 0;
    WindowMessage m;
    while (taken < 4000)
        if (queue.Peek(m, true))
            ++taken;
    for (auto& t : threads)
        t.join();
    // Every post was taken before the join, so nothing remains queued.
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(WindowState, KeyboardTableAndCursorCapture)
{
    KeyboardState keys;
    keys.SetKeyState(0x10, 0x80);
    // auto deduces a value, so table is a copy: editing it changes nothing until SetAll writes it
    // back.
    auto table = keys.GetAll();
    EXPECT_EQ(table[0x10], 0x80);
    table[0x10] = 0;
    keys.SetAll(table);
    EXPECT_EQ(keys.GetKeyState(0x10), 0);

    CursorState cursor;
    int a = 0, b = 0;
    cursor.SetCapture(&a);
    // Releasing for a window that does not hold the capture leaves a holding it.
    cursor.ReleaseCapture(&b);
    EXPECT_EQ(cursor.GetCapture(), &a);
    cursor.ReleaseCapture(&a);
    EXPECT_EQ(cursor.GetCapture(), nullptr);
    cursor.SetClip(WindowRect{0, 0, 10, 10});
    EXPECT_TRUE(cursor.GetClip().has_value());
}

TEST(WindowMessageQueue, AModuleWindowReachesItsProcedureThroughTheSharedQueue)
{
    // The queue, keys and cursor another copy of this library serves.
    WindowMessageQueue served;
    KeyboardState keys;
    CursorState cursor;
    // From here on, the script thread accessors return these three objects.
    UseScriptThreadState(&served, &keys, &cursor);
    EXPECT_EQ(&ScriptThreadMessages(), &served);
    EXPECT_EQ(&ScriptThreadKeyboard(), &keys);
    EXPECT_EQ(&ScriptThreadCursor(), &cursor);
    {
        WindowTable windows; // made after the hand-over, as the module's is
        int seen = 0;
        const WindowId w = windows.Create("w", {0, 0, 10, 10},
                                          [&](const WindowMessage& m) { seen += m.message == kMsgUser + 1; });
        // The post lands in served, the queue the table picked up when it was made after the
        // hand-over.
        ASSERT_TRUE(windows.Post(w, kMsgUser + 1));
        WindowMessage m;
        ASSERT_TRUE(served.Peek(m, true));
        served.Dispatch(m);
        EXPECT_EQ(seen, 1);
    }
    // Passing nulls ends the hand-over, so the accessors no longer return served.
    UseScriptThreadState(nullptr, nullptr, nullptr);
    EXPECT_NE(&ScriptThreadMessages(), &served);
}

TEST(WindowMessageQueue, PeekFetchesTheWindowSystemsInputOnTheThreadOfThePump)
{
    WindowMessageQueue queue;
    int pumped = 0;
    // The pump runs from a peek on this thread. It posts a G key-down and then peeks from inside
    // itself.
    queue.SetPump(
        [&]
        {
            ++pumped;
            queue.Post({nullptr, kMsgKeyDown, 'G', 0});
            // Peeking from inside the pump does not pump again.
            WindowMessage inner;
            EXPECT_TRUE(queue.Peek(inner, false));
        });
    WindowMessage message;
    // The message the pump posted is the one returned, and the pump ran exactly once.
    ASSERT_TRUE(queue.Peek(message, true));
    EXPECT_EQ(message.wParam, uintptr_t('G'));
    EXPECT_EQ(pumped, 1);

    // Another thread's peek reads the queue but never runs the pump.
    std::thread([&] { EXPECT_FALSE(queue.Peek(message, true)); }).join();
    EXPECT_EQ(pumped, 1);

    // With the pump cleared, a peek here finds the queue empty and calls nothing.
    queue.SetPump({});
    EXPECT_FALSE(queue.Peek(message, true));
    EXPECT_EQ(pumped, 1);
}

TEST(WindowMessageQueue, KeysBecomeTheCharactersTheKeyboardStateGives)
{
    // Each case sets Shift (0x10) and Control (0x11) with 0x80 and Caps Lock (0x14) with 0x01,
    // then translates one key-down. 'Q' with Shift and Caps Lock together gives 'q', since they
    // cancel. Control with 'C' gives 0x03, while Control with '7' gives none.
    struct Case
    {
        uintptr_t key;
        bool shift, capsLock, control;
        int character; // -1: none
    } cases[] = {
        {'Q', false, false, false, 'q'},   {'Q', true, false, false, 'Q'},
        {'Q', false, true, false, 'Q'},    {'Q', true, true, false, 'q'},
        {'C', false, false, true, 0x03},   {'7', false, false, false, '7'},
        {'7', true, false, false, '&'},    {0xBE, false, false, false, '.'},
        {0xDE, true, false, false, '"'},   {0xBB, false, false, false, '='},
        {0x6E, false, false, false, '.'},  {0x08, false, false, false, 0x08},
        {0x0D, false, false, false, 0x0D}, {0x1B, false, false, false, 0x1B},
        {0x20, true, false, false, ' '},   {0x10, true, false, false, -1},
        {0x26, false, false, false, -1},   {'7', false, false, true, -1},
    };
    KeyboardState& keys = ScriptThreadKeyboard();
    // The keyboard table is the script thread's own, so it is saved here and restored after the
    // loop for later tests.
    const KeyboardState::Table before = keys.GetAll();
    for (const Case& c : cases)
    {
        // A fresh queue per case means a missing character cannot be mistaken for one left over
        // from the previous case.
        WindowMessageQueue queue;
        keys.SetKeyState(0x10, c.shift ? 0x80 : 0);
        keys.SetKeyState(0x14, c.capsLock ? 0x01 : 0);
        keys.SetKeyState(0x11, c.control ? 0x80 : 0);
        int window = 0;
        queue.Translate(WindowMessage{&window, kMsgKeyDown, c.key, 0});
        WindowMessage m;
        if (c.character < 0)
        {
            EXPECT_FALSE(queue.Peek(m, true)) << c.key;
            continue;
        }
        ASSERT_TRUE(queue.Peek(m, true)) << c.key;
        EXPECT_EQ(m.message, kMsgChar);
        EXPECT_EQ(m.wParam, uintptr_t(c.character)) << c.key << " shift " << c.shift;
        EXPECT_EQ(m.window, &window);
    }
    keys.SetAll(before);
}

TEST(WindowMessageQueue, TheModifiersAKeyCarriesOutweighTheKeyboardStateWhenItIsRead)
{
    // A quote typed with Shift, read after Shift is up again (and the
    // other way round): the key's own modifiers give the character.
    KeyboardState& keys = ScriptThreadKeyboard();
    const KeyboardState::Table before = keys.GetAll();
    const struct
    {
        bool shiftNow;
        uint32_t carried;
        uintptr_t key;
        char character;
    } cases[] = {
        {false, kKeyModifiersKnown | kKeyShiftDown, 0xDE, '"'},
        {true, kKeyModifiersKnown, 0xDE, '\''},
        {false, kKeyModifiersKnown | kKeyCapsLockOn, 'Q', 'Q'},
        {false, kKeyModifiersKnown | kKeyControlDown, 'C', 3},
        // Without them (a test feed, an injected key), the state as read.
        {true, 0, 0xDE, '"'},
        {false, 0, 'Q', 'q'},
    };
    for (const auto& c : cases)
    {
        WindowMessageQueue queue;
        keys.SetKeyState(0x10, c.shiftNow ? 0x80 : 0);
        keys.SetKeyState(0x11, 0);
        keys.SetKeyState(0x14, 0);
        int window = 0;
        // The low bit 1 is always set in lParam, with the carried modifier bits added. In the
        // first case Shift is up now, yet the carried Shift makes 0xDE give '"'.
        queue.Translate(WindowMessage{&window, kMsgKeyDown, c.key, intptr_t(int32_t(1u | c.carried))});
        WindowMessage m;
        ASSERT_TRUE(queue.Peek(m, true)) << c.key;
        // The expected character is compared as an unsigned byte, so Control with C expects 0x03.
        EXPECT_EQ(m.wParam, uintptr_t(uint8_t(c.character))) << c.key << " carried " << c.carried;
    }
    keys.SetAll(before);
}

TEST(CursorState, ASuppressedCursorIsAChangeOfWhatIsShown)
{
    CursorState cursor;
    // Each change of the suppressed flag raises the shape serial by 1.
    const uint64_t before = cursor.GetShapeSerial();
    EXPECT_FALSE(cursor.IsSuppressed());
    cursor.SetSuppressed(true);
    EXPECT_TRUE(cursor.IsSuppressed());
    EXPECT_EQ(before + 1, cursor.GetShapeSerial());
    cursor.SetSuppressed(true); // no change, nothing to show again
    EXPECT_EQ(before + 1, cursor.GetShapeSerial());
    cursor.SetSuppressed(false);
    EXPECT_EQ(before + 2, cursor.GetShapeSerial());
}
