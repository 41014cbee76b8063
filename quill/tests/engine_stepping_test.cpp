// Single stepping through the engine interface, as the debugger drives it: a thread asked to stop
// (QzvmStopThread) suspends before its next statement, once per statement, in loops and across calls; an
// empty loop that has no statement to stop at still suspends; yields keep coming while it steps.
#include "quill/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Counts yield callbacks over a whole test; SetUp zeroes it.
int g_yields = 0;

void CountYield(qzHTHREAD, void*)
{
    ++g_yields;
}

class EngineStepping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_yields = 0;
        // No modules: the scripts use only the language's own statements.
        m_instance = quill::CreateInstanceWithModules({});
        quill::SetDebugOutput(m_instance,
                              [this](std::string_view text, bool newline)
                              {
                                  m_output += text;
                                  if (newline)
                                      m_output += "\n";
                              });
        // The callback's address goes in as the control value; the engine calls it at each yield.
        QzvmControl(m_instance, QZCI_SET_YIELD_CALLBACK, 0, reinterpret_cast<intptr_t>(&CountYield));
    }

    void TearDown() override
    {
        // The script is destroyed before the instance that created it.
        QzvmDestroyScript(m_script);
        QzvmDestroyInstance(m_instance);
    }

    qzHTHREAD Load(const std::string& source)
    {
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        EXPECT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        // The code buffer can be freed once the script has been created from it.
        QzvmFreeCode(request.code);
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        return QzvmCreateThread(m_script, &entry, 0, nullptr);
    }

    // Steps the thread to its end: (line, call level) of every stop.
    std::vector<std::pair<int32_t, int32_t>> StepThrough(qzHTHREAD thread, size_t most = 100)
    {
        std::vector<std::pair<int32_t, int32_t>> stops;
        // most caps the number of stops, so a thread that keeps suspending cannot loop the test
        // forever.
        for (size_t i = 0; i < most; ++i)
        {
            // A stop request is placed before every run, since each run is expected to suspend
            // once at the next statement.
            QzvmStopThread(thread);
            EXPECT_EQ(QzvmRunThread(thread), 0);
            // The run returns 0 both when the thread suspended and when it finished; only the
            // state tells the two apart.
            if (QzvmControl(thread, QZCT_GET_STATE, 0, 0) != QZTS_SUSPENDED)
                break;
            int32_t line = 0;
            int32_t level = 0;
            QzvmGetThreadPosition(thread, &line, &level, nullptr);
            // The call level is made relative to QZVM_SCOPE_FIRST_LEVEL, so Main is 0 and Helper
            // 1.
            stops.emplace_back(line, level - QZVM_SCOPE_FIRST_LEVEL);
        }
        return stops;
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    std::string m_output;
};

TEST_F(EngineStepping, EachStatementStopsOnceInLoopsAndAcrossCalls)
{
    qzHTHREAD thread = Load("Sub Main()\n"                   // 1
                            "    Dim i As Long, x As Long\n" // 2
                            "    For i = 1 To 2\n"           // 3
                            "        x = x + i\n"            // 4
                            "        Helper x\n"             // 5
                            "    Next i\n"                   // 6
                            "    Print x\n"                  // 7
                            "End Sub\n"                      // 8
                            "Sub Helper(ByVal v As Long)\n"  // 9
                            "    v = v + 1\n"                // 10
                            "End Sub\n");                    // 11
    using Stops = std::vector<std::pair<int32_t, int32_t>>;
    // The Sub and Dim lines, Next i and End Sub give no stops. Each turn stops at 4, 5, then 10
    // inside Helper. x is 1 + 2 = 3, since Helper changes only its ByVal copy.
    EXPECT_EQ(StepThrough(thread), (Stops{{3, 0}, {4, 0}, {5, 0}, {10, 1}, {4, 0}, {5, 0}, {10, 1}, {7, 0}}));
    EXPECT_EQ(m_output, " 3 \n");
    EXPECT_GT(g_yields, 0) << "a stepping thread still yields";
}

// A loop that tests at its head stops there each turn, its test being a statement of its own; the Next of a
// For or For Each is no stop of its own.
TEST_F(EngineStepping, LoopsThatTestAtTheirHeadStopThereEachTurn)
{
    qzHTHREAD thread = Load("Sub Main()\n"                  // 1
                            "    Dim n As Long, v\n"        // 2
                            "    Do While n < 2\n"          // 3
                            "        n = n + 1\n"           // 4
                            "    Loop\n"                    // 5
                            "    While n < 3\n"             // 6
                            "        n = n + 1\n"           // 7
                            "    Wend\n"                    // 8
                            "    For Each v In Array(1, 2)\n" // 9
                            "        n = n + v\n"           // 10
                            "    Next\n"                    // 11
                            "    For v = 1 To 2\n"          // 12
                            "        n = n + 1\n"           // 13
                            "    Next\n"                    // 14
                            "    Print n\n"                 // 15
                            "End Sub\n");
    std::vector<int32_t> lines;
    for (const auto& stop : StepThrough(thread))
        lines.push_back(stop.first);
    // The Do While head stops for n = 0, 1 and 2 (the last test fails), and While stops for n = 2
    // and 3. For Each and For stop once at their head, then once per pass. n goes 2, 3, 3 + 1 + 2
    // = 6, 6 + 2 = 8.
    EXPECT_EQ(lines, (std::vector<int32_t>{3, 4, 3, 4, 3, 6, 7, 6, 9, 10, 10, 12, 13, 13, 15}));
    EXPECT_EQ(m_output, " 8 \n");
}

TEST_F(EngineStepping, AnEmptyLoopStillStopsAndTheNextRunGoesOn)
{
    qzHTHREAD thread = Load("Sub Main()\n"
                            "    Dim i As Long\n"
                            "    For i = 1 To 3: Next\n"
                            "    Print i\n"
                            "End Sub\n");
    auto stops = StepThrough(thread);
    ASSERT_FALSE(stops.empty());
    // The loop's body is empty, so any stops between first and last come from the loop line
    // itself. i ends at 4, one past the bound.
    EXPECT_EQ(stops.front().first, 3);
    EXPECT_EQ(stops.back().first, 4);
    EXPECT_EQ(m_output, " 4 \n");
}

TEST_F(EngineStepping, RunningWithoutAStopRequestRunsToTheEnd)
{
    qzHTHREAD thread =
        Load("Sub Main()\n    Dim i As Long, n As Long\n    For i = 1 To 5000\n        n = n + 1\n"
             "    Next\n    Print n\nEnd Sub\n");
    // With no stop request, a single run goes straight to the end and leaves the thread idle.
    EXPECT_EQ(QzvmRunThread(thread), 0);
    EXPECT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
    EXPECT_EQ(m_output, " 5000 \n");
    // 5000 passes, so at least five yields.
    EXPECT_GE(g_yields, 5) << "yields at least every thousand statements or loop passes";
}

} // namespace
