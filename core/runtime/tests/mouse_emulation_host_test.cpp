/*
 * Tests the mouse emulation host, which turns window button messages, touch points and pointer
 * events into calls on the listeners added to it, in the order they were added. RecordingListener
 * writes each call into a log shared by all listeners as "name:event@x,y" and then forwards to the
 * base class, so the base's button state stays current and IsButtonDown can be checked. The
 * fixture makes m_window the default window before each test and afterwards clears it and the
 * script thread's cursor capture, so no capture taken by one test is seen by the next. The C API
 * keeps a single module-wide host, while the second test builds its own host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/mouse_emulation_host.h"
#include "core/runtime/runtime_state.h"

using namespace tessaly;

namespace
{

// A listener that logs each call under its own name and then passes the call on to the base class.
class RecordingListener final : public CMouseActionListener
{
public:
    explicit RecordingListener(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name))
    {
    }
    void OnButtonDown(int b, int x, int y) override
    {
        Note("down" + std::to_string(b), x, y);
        CMouseActionListener::OnButtonDown(b, x, y);
    }
    void OnButtonUp(int b, int x, int y) override
    {
        Note("up" + std::to_string(b), x, y);
        CMouseActionListener::OnButtonUp(b, x, y);
    }
    void OnMove(int x, int y) override
    {
        Note("move", x, y);
        CMouseActionListener::OnMove(x, y);
    }

private:
    // Writes entries such as "a:down0@50,20", which the tests compare as whole strings.
    void Note(const std::string& what, int x, int y)
    {
        m_log.push_back(m_name + ":" + what + "@" + std::to_string(x) + "," + std::to_string(y));
    }
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Packs two 16-bit halves the way a message's coordinate argument does. For example, Pack(1,
// 0xFFFF) is 0xFFFF0001 as an int32, and the host reads its high half as y = -1, as the expected
// "a:down0@1,-1" shows.
intptr_t Pack(uint16_t low, uint16_t high)
{
    return static_cast<intptr_t>(static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | low));
}

class MouseEmulationTest : public ::testing::Test
{
protected:
    // The default window is what qzxAddMouseEmulationActionListener captures the cursor for.
    void SetUp() override { SetDefaultWindowOnly(&m_window); }
    void TearDown() override
    {
        SetDefaultWindowOnly(nullptr);
        // Clears any capture a test left behind, so the next test starts without one.
        ScriptThreadCursor().SetCapture(nullptr);
    }
    int m_window = 0;
};

} // namespace

TEST_F(MouseEmulationTest, CApiCreatesCapturesAndDestroys)
{
    std::vector<std::string> log;
    RecordingListener a(log, "a");
    // Removing before anything was added returns -2. Adding nullptr returns 0 and adds nothing.
    EXPECT_EQ(qzxRemoveMouseEmulationActionListener(&a), -2);
    EXPECT_EQ(qzxAddMouseEmulationActionListener(nullptr), 0);
    // The first listener creates the module host, which returns 1 and captures the cursor for the
    // default window.
    EXPECT_EQ(qzxAddMouseEmulationActionListener(&a), 1);
    EXPECT_EQ(ScriptThreadCursor().GetCapture(), &m_window);
    // Removing the last listener destroys the host and releases the capture.
    EXPECT_EQ(qzxRemoveMouseEmulationActionListener(&a), 0);
    EXPECT_EQ(qzxGetMouseEmulationHost(), nullptr);
    EXPECT_EQ(ScriptThreadCursor().GetCapture(), nullptr);
}

TEST_F(MouseEmulationTest, MessagesTouchesAndPointersBecomeListenerCalls)
{
    std::vector<std::string> log;
    RecordingListener a(log, "a");
    RecordingListener b(log, "b");
    CMouseEmulationHost host;
    // The class itself answers a null listener with -1.
    EXPECT_EQ(host.Add(nullptr), -1);
    host.Add(&a);
    host.Add(&b);
    host.Process(kMsgLButtonDown, 0, Pack(1, 0xFFFF));
    // The double-click message adds nothing to the log, so only the two downs from the first
    // message appear.
    host.Process(kMsgLButtonDblClk, 0, Pack(1, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"a:down0@1,-1", "b:down0@1,-1"}));
    // IsButtonDown is true because the override passed the call on to the base class.
    EXPECT_TRUE(a.IsButtonDown(0));

    log.clear();
    host.SetClientOrigin(100, 50);
    // Touch coordinates are in hundredths of a pixel, and the client origin is then subtracted.
    // For example, x = 15099 gives 150, minus 100 is 50, and y = 7000 gives 70, minus 50 is 20.
    // The fraction .99 is dropped, not rounded.
    const TouchPointInfo start{TouchPointInfo::FlagDown, 15099, 7000};
    const TouchPointInfo moving{0, 16000, 7000};
    const TouchPointInfo end{TouchPointInfo::FlagUp, 16000, 7000};
    // With a count argument of 0 the call returns 0 and reaches no listener.
    EXPECT_EQ(host.Touch(&m_window, 0x240, 0, &start), 0);
    EXPECT_EQ(host.Touch(&m_window, 0x240, 1, &start), 1);
    // The moving point adds no log entry, so only the down from start and the up from end appear.
    EXPECT_EQ(host.Touch(&m_window, 0x240, 1, &moving), 1);
    EXPECT_EQ(host.Touch(&m_window, 0x240, 1, &end), 1);
    EXPECT_EQ(log,
              (std::vector<std::string>{"a:down0@50,20", "b:down0@50,20", "a:up0@60,20", "b:up0@60,20"}));

    log.clear();
    // Pointer positions are in pixels: (110, 60) minus the origin (100, 50) gives 10,10.
    // SecondDown reaches the listeners as button 1.
    const PointerEventInfo secondDown{PointerEventInfo::SecondDown, 0, 0, 110, 60};
    const PointerEventInfo nothing{PointerEventInfo::ChangeNone, 0, 0, 110, 60};
    EXPECT_EQ(host.Pointer(&m_window, 0, &secondDown), 1);
    // A pointer event with no change returns 0 and makes no calls.
    EXPECT_EQ(host.Pointer(&m_window, 0, &nothing), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:down1@10,10", "b:down1@10,10"}));
}
