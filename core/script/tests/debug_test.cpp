// The debug object: where printed texts go, the print callback slot,
// assertions, the stored script text, and debug printing without a debug
// object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"

namespace
{

// A host output that records each text it is given; clearing enabled shows whether Print asks
// IsOutputEnabled before it writes.
struct HostOutput : IHostDebugOutput
{
    bool enabled = true;
    std::vector<std::string> texts;
    bool IsOutputEnabled() override { return enabled; }
    void OutputText(const std::string& text) override { texts.push_back(text); }
};

// Texts received by Receive, each prefixed with the string passed as callback data.
std::vector<std::string> g_printed;

// data must point to a NUL-terminated string. The tests pass a static tag, so the prefix shows
// which registration delivered the text.
void Receive(void* data, const char* text)
{
    g_printed.push_back(std::string(static_cast<const char*>(data)) + text);
}

// A second callback, used only to show that registering a second callback is refused while the
// slot is held.
void ReceiveOther(void*, const char*) {}

class DebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_printed.clear();
        // The host output is installed before each test; TearDown ends each test with Term(0).
        qzxSetHostDebugOutput(&m_host);
    }
    void TearDown() override { Term(0); }

    HostOutput m_host;
};

} // namespace

TEST_F(DebugTest, PrintReachesTheCallbackAndTheHost)
{
    static char tag[] = "cb:";
    CDebug* debug = qzxGetDebugObjectPtr(true);
    ASSERT_NE(debug, nullptr);
    // Registration returns 1 on success and 0 when a callback already fills the single slot.
    EXPECT_EQ(debug->RegisterPrintCallback(&Receive, tag), 1);
    EXPECT_EQ(debug->RegisterPrintCallback(&ReceiveOther, nullptr), 0) << "the first one stays";

    debug->Print("plain");
    // Print2 formats printf-style; %6u pads 42 to "    42", and both the callback and the host get
    // the formatted text.
    debug->Print2("%6u: %s ( %i )", 42u, "Event", -3);
    EXPECT_EQ(g_printed, (std::vector<std::string>{"cb:plain", "cb:    42: Event ( -3 )"}));
    EXPECT_EQ(m_host.texts, (std::vector<std::string>{"plain", "    42: Event ( -3 )"}));

    // With the host disabled the text still reaches the callback, which now has 3 entries, while
    // the host keeps 2.
    m_host.enabled = false;
    debug->Print("quiet host");
    EXPECT_EQ(m_host.texts.size(), 2u);
    EXPECT_EQ(g_printed.size(), 3u);

    // Unregistering needs both the function and its data to match. A wrong data pointer returns 0
    // and leaves the callback registered.
    EXPECT_EQ(debug->UnRegisterPrintCallback(&Receive, nullptr), 0) << "the data must match too";
    EXPECT_EQ(debug->UnRegisterPrintCallback(&Receive, tag), 1);
    debug->Print("nobody");
    EXPECT_EQ(g_printed.size(), 3u);
}

TEST_F(DebugTest, DisabledDebugObjectPrintsNothingAndPassesAsserts)
{
    static char tag[] = "";
    CDebug* debug = qzxGetDebugObjectPtr(true);
    debug->RegisterPrintCallback(&Receive, tag);
    // While enabled, Assert returns false for 0 and true for -1.
    EXPECT_FALSE(debug->Assert(0));
    EXPECT_TRUE(debug->Assert(-1));

    // Once disabled, Assert passes even for 0, and neither Print nor qzxDebugPrint reaches the
    // callback or the host.
    debug->SetEnabled(false);
    EXPECT_TRUE(debug->Assert(0));
    debug->Print("dropped");
    qzxDebugPrint("dropped %i", 1);
    EXPECT_TRUE(g_printed.empty());
    EXPECT_TRUE(m_host.texts.empty());
}

TEST_F(DebugTest, DebugPrintWithoutDebugObjectGoesToTheHostOnly)
{
    // With no debug object, qzxDebugPrint formats the text and hands it straight to the host
    // without creating one.
    qzxDebugPrint("to host %s", "only");
    EXPECT_EQ(m_host.texts, (std::vector<std::string>{"to host only"}));
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr) << "printing does not create the debug object";

    qzxSetHostDebugOutput(nullptr);
    // With no host installed and no debug object, the text goes nowhere and nothing is created.
    qzxDebugPrint("nowhere");
    EXPECT_EQ(m_host.texts.size(), 1u);
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr);
}

// A host's output that sees whether two texts reach it at once, or one
// after it was let go. It takes its time over each text, as a terminal or
// a log file does, so that an overlap shows.
struct WatchingHostOutput : IHostDebugOutput
{
    // The number of OutputText calls in progress; a nonzero value on entry means two texts
    // overlapped.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Set by the test right after it removes the host; any call that sees it set is counted in
    // afterLetGo.
    std::atomic<bool> letGo{false};
    std::atomic<int> afterLetGo{0};
    // Counted so the test can wait until the printer thread is actually reaching the host.
    std::atomic<int> calls{0};
    std::string received; // not thread-safe, as a host's own buffer is not
    bool IsOutputEnabled() override { return true; }
    void OutputText(const std::string& text) override
    {
        // fetch_add returns the previous count, so a nonzero result means another call was still
        // inside.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        if (letGo.load())
            ++afterLetGo;
        ++calls;
        for (char c : text)
        {
            received.push_back(c);
            // Yielding after each character widens the window in which a second call that was not
            // serialised would interleave with this one.
            std::this_thread::yield();
        }
        received.push_back('\n');
        inside.fetch_sub(1);
    }
};

TEST_F(DebugTest, TextsFromSeveralThreadsReachTheHostOneAtATimeAndNoneOnceItIsLetGo)
{
    // A presenting thread reports a late frame while the script prints,
    // with the debug object and without.
    for (const bool withDebugObject : {false, true})
    {
        // Each pass runs once with no debug object and once after creating one, so both print
        // paths are checked.
        SCOPED_TRACE(withDebugObject ? "through the debug object" : "straight to the host");
        WatchingHostOutput host;
        qzxSetHostDebugOutput(&host);
        if (withDebugObject)
        {
            ASSERT_NE(qzxGetDebugObjectPtr(true), nullptr);
        }
        // 4 threads × 200 texts each, so 800 lines are expected.
        constexpr int kThreads = 4, kTexts = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [t]
                {
                    for (int i = 0; i < kTexts; ++i)
                        qzxDebugPrint("thread %i text %03i", t, i);
                });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(host.overlaps.load(), 0);
        size_t lines = 0;
        // Each OutputText appends exactly one '\n', so counting newlines counts completed calls.
        for (size_t at = 0; (at = host.received.find('\n', at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, size_t(kThreads * kTexts));
        // The last text of thread 3, followed by its newline, must appear whole.
        EXPECT_NE(host.received.find("thread 3 text 199\n"), std::string::npos) << "whole texts";

        // Let go while a thread prints: nothing reaches it afterwards.
        std::atomic<bool> stop{false};
        std::thread printer(
            [&]
            {
                while (!stop.load())
                    qzxDebugPrint("late");
            });
        // Waits for ten more host calls so the printer is known to be printing while the host is
        // removed.
        const int before = host.calls.load();
        while (host.calls.load() < before + 10)
            std::this_thread::yield();
        // The host is removed before letGo is set. afterLetGo stays 0 only if no OutputText call
        // is still running, or begins, once qzxSetHostDebugOutput(nullptr) has returned.
        qzxSetHostDebugOutput(nullptr);
        host.letGo = true;
        // The printer keeps calling qzxDebugPrint for 20 ms after the host is gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        printer.join();
        EXPECT_EQ(host.afterLetGo.load(), 0);
        // Drops any debug object the pass created, so the next pass starts alike.
        Term(0);
    }
}

TEST_F(DebugTest, AccessorReferences)
{
    // qzxGetDebugObject adds a counted reference on top of the module's own. Releasing it returns
    // 1, and ReleaseDebugObject drops the module's reference, after which the pointer accessor
    // gives null.
    CDebug* counted = qzxGetDebugObject();
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(qzxGetDebugObjectPtr(false), counted);
    EXPECT_EQ(counted->Release(), 1u) << "the module keeps its own reference";
    ReleaseDebugObject();
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr);
}

TEST_F(DebugTest, ScriptTextLineEndsBecomeCrLf)
{
    // A lone LF becomes CRLF, and a run of CRs ending in LF collapses to one CRLF. A CR not
    // followed by LF is kept, so "c\r\r\nd" becomes "c\r\nd" while "end\r" stays as it is.
    const struct
    {
        const char* text;
        const char* stored;
    } cases[] = {
        {"a\nb\r\nc\r\r\nd", "a\r\nb\r\nc\r\nd"},
        {"\n\n", "\r\n\r\n"},
        {"no end", "no end"},
        {"lone\rcr", "lone\rcr"},
        {"three\r\r\r\nend\r", "three\r\nend\r"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CDebug::NormalizeLineEnds(c.text), c.stored) << c.text;
    }

    CDebug* debug = qzxGetDebugObjectPtr(true);
    // 0x77 and 0x78 serve as two distinct script handles.
    auto* script = reinterpret_cast<qzHSCRIPT>(0x77);
    debug->SetScriptInfo(script, "x\ny", 12);
    // A null handle returns the stored text. A handle that does not match gets empty text and
    // offset 0.
    EXPECT_EQ(debug->GetScriptText(nullptr), "x\r\ny");
    EXPECT_EQ(debug->GetScriptText(script), "x\r\ny");
    EXPECT_EQ(debug->GetScriptOffset(script), 12);
    auto* other = reinterpret_cast<qzHSCRIPT>(0x78);
    EXPECT_EQ(debug->GetScriptText(other), "");
    EXPECT_EQ(debug->GetScriptOffset(other), 0);
}

namespace
{
// Counts the calls made to the captureless break handler.
int g_breaks = 0;
}

TEST_F(DebugTest, BreakAsksTheDebuggerOnlyForANonzeroFlag)
{
    g_breaks = 0;
    CDebug::SetBreakHandler([] { ++g_breaks; });
    CDebug* debug = qzxGetDebugObjectPtr(true);
    // Break(0) does not call the handler and Break(1) calls it once; after clearing it, Break(1)
    // calls nothing.
    debug->Break(0);
    debug->Break(1);
    EXPECT_EQ(g_breaks, 1);
    CDebug::SetBreakHandler(nullptr);
    debug->Break(1);
    EXPECT_EQ(g_breaks, 1);
}
