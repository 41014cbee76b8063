// The debug object: where printed texts go, the print callback slot,
// assertions, the stored script text, and debug printing without a debug
// object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"

namespace
{

struct HostOutput : IHostDebugOutput
{
    bool enabled = true;
    std::vector<std::string> texts;
    bool IsOutputEnabled() override { return enabled; }
    void OutputText(const std::string& text) override { texts.push_back(text); }
};

std::vector<std::string> g_printed;

void Receive(void* data, const char* text)
{
    g_printed.push_back(std::string(static_cast<const char*>(data)) + text);
}

void ReceiveOther(void*, const char*) {}

class DebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_printed.clear();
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
    EXPECT_EQ(debug->RegisterPrintCallback(&Receive, tag), 1);
    EXPECT_EQ(debug->RegisterPrintCallback(&ReceiveOther, nullptr), 0) << "the first one stays";

    debug->Print("plain");
    debug->Print2("%6u: %s ( %i )", 42u, "Event", -3);
    EXPECT_EQ(g_printed, (std::vector<std::string>{"cb:plain", "cb:    42: Event ( -3 )"}));
    EXPECT_EQ(m_host.texts, (std::vector<std::string>{"plain", "    42: Event ( -3 )"}));

    m_host.enabled = false;
    debug->Print("quiet host");
    EXPECT_EQ(m_host.texts.size(), 2u);
    EXPECT_EQ(g_printed.size(), 3u);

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
    EXPECT_FALSE(debug->Assert(0));
    EXPECT_TRUE(debug->Assert(-1));

    debug->SetEnabled(false);
    EXPECT_TRUE(debug->Assert(0));
    debug->Print("dropped");
    qzxDebugPrint("dropped %i", 1);
    EXPECT_TRUE(g_printed.empty());
    EXPECT_TRUE(m_host.texts.empty());
}

TEST_F(DebugTest, DebugPrintWithoutDebugObjectGoesToTheHostOnly)
{
    qzxDebugPrint("to host %s", "only");
    EXPECT_EQ(m_host.texts, (std::vector<std::string>{"to host only"}));
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr) << "printing does not create the debug object";

    qzxSetHostDebugOutput(nullptr);
    qzxDebugPrint("nowhere");
    EXPECT_EQ(m_host.texts.size(), 1u);
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr);
}

TEST_F(DebugTest, AccessorReferences)
{
    CDebug* counted = qzxGetDebugObject();
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(qzxGetDebugObjectPtr(false), counted);
    EXPECT_EQ(counted->Release(), 1u) << "the module keeps its own reference";
    ReleaseDebugObject();
    EXPECT_EQ(qzxGetDebugObjectPtr(false), nullptr);
}

TEST_F(DebugTest, ScriptTextLineEndsBecomeCrLf)
{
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
    auto* script = reinterpret_cast<qzHSCRIPT>(0x77);
    debug->SetScriptInfo(script, "x\ny", 12);
    EXPECT_EQ(debug->GetScriptText(nullptr), "x\r\ny");
    EXPECT_EQ(debug->GetScriptText(script), "x\r\ny");
    EXPECT_EQ(debug->GetScriptOffset(script), 12);
    auto* other = reinterpret_cast<qzHSCRIPT>(0x78);
    EXPECT_EQ(debug->GetScriptText(other), "");
    EXPECT_EQ(debug->GetScriptOffset(other), 0);
}

namespace
{
int g_breaks = 0;
}

TEST_F(DebugTest, BreakAsksTheDebuggerOnlyForANonzeroFlag)
{
    CDebug::SetBreakHandler([] { ++g_breaks; });
    CDebug* debug = qzxGetDebugObjectPtr(true);
    debug->Break(0);
    debug->Break(1);
    EXPECT_EQ(g_breaks, 1);
    CDebug::SetBreakHandler(nullptr);
    debug->Break(1);
    EXPECT_EQ(g_breaks, 1);
}
