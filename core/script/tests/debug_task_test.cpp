// Debug tasks: the class chosen by the action, the lines they print for a
// custom parameter, and the binary columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/debug_task.h"
#include "core/runtime/module_singletons.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

// The GUID given to the fixture's event, which CreateTask reaches by the name "Stim.OnsetTime"
// built from its two name parts.
constexpr GUID kOnsetGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Every text passed to Collect, in order of arrival. PerformOnce clears it just before Perform, so
// it then holds only that task's output.
std::vector<std::string> g_lines;

// The print callback that SetUp registers with null data, so the data argument is ignored here.
void Collect(void*, const char* text)
{
    g_lines.push_back(text);
}

class DebugTaskTest : public ::testing::Test
{
protected:
    // The fake clock is set to 1500 ms and installed before any task runs, so every printed line
    // begins with the time padded to six columns, "  1500: ".
    void SetUp() override
    {
        m_clock.SetMilliseconds(1500);
        qzxSetRealtimeClock(&m_clock);
        m_event = new CRteEvent(kOnsetGuid, "Stim", "OnsetTime", nullptr);
        // Passing true creates the debug object if there is none; with false the accessor only
        // returns an existing one, possibly null.
        m_debug = qzxGetDebugObjectPtr(true);
        m_debug->RegisterPrintCallback(&Collect, nullptr);
        // Cleared after registration so that nothing printed during setup is counted.
        g_lines.clear();
    }
    void TearDown() override
    {
        // The event is closed and released before the event manager instance is deleted, and the
        // clock is uninstalled last so the next test starts without one.
        m_event->Close();
        m_event->Release();
        CEventManager::DeleteInstance();
        ReleaseDebugObject();
        qzxSetRealtimeClock(nullptr);
    }

    // Creates the task, runs one action with the custom value and returns
    // what it printed.
    std::string PerformOnce(const char* action, const char* custom, const char* type)
    {
        // The action name chooses the task class; the custom value text and its type name follow
        // the "(custom)" parameter.
        CTask* task = m_debug->CreateTask("Stim.OnsetTime", 0, action, "(custom)", custom, type, true);
        EXPECT_NE(task, nullptr) << action << " " << type;
        // On a failed creation the expectation above has already recorded the action and type, and
        // the empty string makes the caller's comparison fail as well.
        if (!task)
        {
            return std::string();
        }
        // Cleared after creation so only what Perform prints is returned; exactly one line is
        // expected.
        g_lines.clear();
        task->Perform(nullptr);
        task->Close();
        task->Release();
        EXPECT_EQ(g_lines.size(), 1u);
        // Returns an empty string rather than reading from an empty vector when nothing was
        // printed.
        return g_lines.empty() ? std::string() : g_lines.back();
    }

    tessaly::FakeClock m_clock;
    CRteEvent* m_event = nullptr;
    CDebug* m_debug = nullptr;
};

} // namespace

TEST_F(DebugTaskTest, ActionChoosesTheClassInAnyLetterCase)
{
    // The lower-case spelling still yields the SimplePrintInt class, so action names match without
    // regard to letter case.
    CTask* task = m_debug->CreateTask("Stim.OnsetTime", 0, "simpleprintint", "(custom)", "1", "Long", true);
    ASSERT_NE(task, nullptr);
    EXPECT_NE(dynamic_cast<CDebugTaskSimplePrintInt*>(task), nullptr);
    task->Close();
    task->Release();

    try
    {
        // CreateTask must throw for an unknown action; returning normally reaches FAIL.
        m_debug->CreateTask("Stim.OnsetTime", 0, "Shout", "(custom)", "1", "Long", true);
        FAIL() << "an unknown action was accepted";
    }
    catch (const CRteException& e)
    {
        // The error is 10080, is not fatal, and its message quotes the action as it was given.
        EXPECT_EQ(e.ErrNum(), 10080u);
        EXPECT_FALSE(e.IsFatal());
        EXPECT_STREQ(e.ErrMsg(), "Action not found: 'Shout'");
    }
}

TEST_F(DebugTaskTest, PrintedLines)
{
    // The event's full name as it appears in each line, between the time and the parenthesised
    // value.
    const std::string name = m_event->GetFullName();
    // Each line is "  1500: ", the name, then " ( value )". A value that does not parse as an int
    // prints "<failed to get int>". Binary "41 00 C8" prints a hex column padded with "--" to
    // eight bytes and a character column where 0x41 shows as A and 0x00 and 0xC8 show as dots.
    const struct
    {
        const char* action;
        const char* custom;
        const char* type;
        std::string line;
    } cases[] = {
        {"SimplePrintInt", "-42", "Long", "  1500: " + name + " ( -42 )"},
        {"SimplePrintInt", "not a number", "Long", "  1500: " + name + " ( <failed to get int> )"},
        {"SimplePrintString", "hello", "String", "  1500: " + name + " ( hello )"},
        {"SimplePrintBinary", "41 00 C8", "String (Hexadecimal)",
         "  1500: " + name + " ( | 41 00 C8 -- -- -- -- -- | A....... | )"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(PerformOnce(c.action, c.custom, c.type), c.line) << c.action << " " << c.custom;
    }
    // For plain SimplePrint only the prefix up to the opening parenthesis is checked.
    EXPECT_EQ(PerformOnce("SimplePrint", "7", "Long").rfind("  1500: " + name + " ( ", 0), 0u);

    // The Empty action, created with a Base64 string type, prints nothing at all when performed.
    CTask* empty = m_debug->CreateTask("Stim.OnsetTime", 0, "Empty", "(custom)", "x", "String (Base64)", true);
    ASSERT_NE(empty, nullptr);
    g_lines.clear();
    empty->Perform(nullptr);
    EXPECT_TRUE(g_lines.empty());
    empty->Close();
    empty->Release();
}

// HexColumn always has eight two-character slots joined by single spaces, 8*2 + 7 = 23 characters,
// with "--" for each missing byte. Bytes past the eighth are dropped: in the nine-byte case 0x36
// does not appear.
TEST(DebugTaskColumns, EightBytesAtMost)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        const char* hex;
        const char* characters;
    } cases[] = {
        {{0x41, 0x00, 0xC8}, "41 00 C8 -- -- -- -- --", "A......."},
        {{}, "-- -- -- -- -- -- -- --", "........"},
        {{0x7F, 0x80, 0x20, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36}, "7F 80 20 31 32 33 34 35", "\x7F. 12345"},
    };
    // In the last case 0x7F is kept as it is, 0x80 becomes a dot and 0x20 stays a space. An empty
    // input gives eight "--" slots and eight dots.
    for (const auto& c : cases)
    {
        EXPECT_EQ(CDebugTaskSimplePrintBinary::HexColumn(c.bytes), c.hex);
        EXPECT_EQ(CDebugTaskSimplePrintBinary::HexColumn(c.bytes).size(), 23u);
        EXPECT_EQ(CDebugTaskSimplePrintBinary::CharacterColumn(c.bytes), c.characters);
    }
}
