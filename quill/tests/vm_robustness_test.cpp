// No script, however malformed, crashes: mutated programs compile to an error or run to an end (a budget of
// yields stops endless loops), and sources built to exhaust limits end in run-time errors.
#include "quill/codegen.h"
#include "quill/vm.h"
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace
{

class BudgetHost : public quill::VmHost
{
public:
    void DebugPrint(std::u16string_view text, bool newline) override
    {
        for (char16_t c : text)
            printed += static_cast<char>(c < 128 ? c : '?');
        if (newline)
            printed += '\n';
    }
    void Yield(quill::VmThread& thread) override
    {
        if (++m_yields > 50)
            thread.Interrupt(18, false);
    }

    std::string printed;

private:
    int m_yields = 0;
};

// Runs Main if the source compiles; answers the error number (0 when it ran to its end).
int32_t CompileAndRun(const std::string& source, std::string* printed = nullptr)
{
    quill::CompileOutput out = quill::CompileSource(source);
    if (out.error)
        return out.error->number;
    int main = out.program->FindProc("Main");
    if (main < 0 || !out.program->procs[static_cast<size_t>(main)].params.empty())
        return -1;
    BudgetHost host;
    quill::ScriptState script(out.program, std::filesystem::temp_directory_path() / "quill_robustness");
    quill::VmThread thread(script, host);
    if (!thread.Start(main, {}))
        return -1;
    quill::RunState state = thread.Run();
    while (state == quill::RunState::Suspended)
        state = thread.Run();
    script.files.CloseAll();
    if (printed)
        *printed = host.printed;
    return state == quill::RunState::Failed ? thread.LastError().number : 0;
}

std::string ReadProgram(const char* name)
{
    std::ifstream in(std::filesystem::path(TESSALY_TEST_DIR) / "programs" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VmRobustness, MutatedProgramsNeverCrash)
{
    std::mt19937 random(12345);
    const std::string seeds[] = {ReadProgram("language_tour.bas"), ReadProgram("errors_tour.bas")};
    const char* pieces[] = {" ",  "(",    ")",    ",",       "\n",         "=",     "1",
                            "x",  "Next", "Loop", "End Sub", "ReDim a(5)", "GoSub", "Resume",
                            "\"", ".",    "Set",  "Nothing", "-",          "0"};
    int ran = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::string source = seeds[round % 2];
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            size_t at = random() % source.size();
            switch (random() % 3)
            {
            case 0:
                source.erase(at, 1 + random() % 8);
                break;
            case 1:
                source.insert(at, pieces[random() % (sizeof pieces / sizeof pieces[0])]);
                break;
            default:
            {
                size_t from = random() % source.size();
                source.insert(at, source.substr(from, 1 + random() % 40));
                break;
            }
            }
        }
        if (CompileAndRun(source) >= 0)
            ++ran;
    }
    EXPECT_GT(ran, 0);
}

TEST(VmRobustness, LimitsEndInRunTimeErrors)
{
    std::string manyArgs = "Sub Main()\nDim v\nv = Array(";
    for (int i = 0; i < 100000; ++i)
        manyArgs += i ? ",1" : "1";
    manyArgs += ")\nEnd Sub\n";
    int32_t n = quill::RunSource(manyArgs).errorNumber;
    EXPECT_TRUE(n == 28 || n > 1000) << n;

    EXPECT_EQ(quill::RunSource("Sub Main()\nDim s As String\ns = \"ab\"\nDo\ns = s & s\nLoop\nEnd Sub\n")
                  .errorNumber,
              14);
    EXPECT_EQ(
        quill::RunSource("Sub Main()\nDim a() As Double\nReDim a(100000, 100000)\nEnd Sub\n").errorNumber, 7);
    EXPECT_EQ(
        quill::RunSource("Function F(n)\nF = F(n + 1) + 1\nEnd Function\nSub Main()\nPrint F(1)\nEnd Sub\n")
            .errorNumber,
        28);
}

// Shapes a mutated script takes when a line end is lost: chains that once recursed per link in the code
// generator (a stack overflow), a late-bound chain whose links were each compiled twice per link below them
// (exponential), and procedures of thousands of labels (quadratic). Each compiles or fails with 1008.
TEST(VmRobustness, ChainsAndLabelsCompileInBoundedDepthAndTime)
{
    auto compileError = [](const std::string& source)
    {
        quill::CompileOutput out = quill::CompileSource(source);
        return out.error ? out.error->number : 0;
    };
    auto chain = [](const char* head, const char* link, int links)
    {
        std::string text = head;
        for (int i = 0; i < links; ++i)
            text += link;
        return "Sub Main()\nDim o As Object, x\nx = " + text + "\nEnd Sub\n";
    };
    struct Case
    {
        const char* what;
        std::string source;
        int32_t error;
    } cases[] = {
        {"a long member chain", chain("o", ".b", 20000), 1008},
        {"a long call chain", chain("o", "(1)", 20000), 1008},
        {"a long mixed chain", chain("o", ".b(1)", 10000), 1008},
        {"a member chain run together by a lost line end", chain("o", ".X.o", 10000), 1008},
        {"thirty late-bound calls", chain("o", ".b(1)", 30), 0},
        {"a chain just within the nesting limit", chain("o", ".b", 150), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compileError(c.source), c.error) << c.what;

    // Thousands of labels, each the target of a jump, in one procedure.
    std::string labels = "Sub Main()\n";
    for (int i = 0; i < 25000; ++i)
        labels += "GoTo L" + std::to_string(i) + "\nL" + std::to_string(i) + ":\n";
    EXPECT_EQ(compileError(labels + "End Sub\n"), 0);
    EXPECT_EQ(compileError(labels + "l7:\nEnd Sub\n"), 1019) << "labels are names: case does not tell them apart";
    EXPECT_EQ(compileError(labels + "GoTo Nowhere\nEnd Sub\n"), 1018);
}

// Under Resume Next a statement that fails goes on at a place past it, never back to itself: a loop's own
// work (starting, taking the next element, stepping, testing at its end) leaves the loop, a test at the head
// of a block goes into the block, as an If does. Each case ends on its own; a run the host's budget of
// yields had to stop (18) went round without end.
TEST(VmRobustness, ResumeNextNeverGoesBackToTheStatementThatFailed)
{
    struct Case
    {
        const char* what;
        const char* body; // statements of Main after On Error Resume Next; z is 0
        const char* printed;
    } cases[] = {
        {"For Each over a value that is no collection", "For Each v In 5\nPrint \"body\"\nNext\n",
         "after 13 \n"},
        {"For Each whose element cannot take the variable's class",
         "Dim c As Collection\nFor Each c In Array(1, 2)\nPrint \"body\"\nNext\n", "after 13 \n"},
        {"For Each over an empty variable", "Dim e\nFor Each v In e\nPrint \"body\"\nNext\n", "after 13 \n"},
        {"For whose limit fails", "For i = 1 To 1 / z\nPrint \"body\"\nNext\n", "after 11 \n"},
        {"For whose step fails", "For i = 1 To 3 Step \"x\"\nPrint \"body\"\nNext\n", "after 13 \n"},
        {"For whose Next overflows its Integer counter",
         "Dim k As Integer\nFor k = 32766 To 32767\nPrint k;\nNext\n", " 32766  32767 after 6 \n"},
        {"a Long For whose Next overflows",
         "Dim m As Long\nFor m = 2147483646 To 2147483647\nPrint m;\nNext\n",
         " 2147483646  2147483647 after 6 \n"},
        {"Loop While whose test fails", "Do\nPrint \"turn\"\nLoop While 1 / z > 0\n", "turn\nafter 11 \n"},
        {"Loop Until whose test fails, empty body", "Do\nLoop Until 1 / z > 0\n", "after 11 \n"},
        {"a Case whose test fails goes into its body",
         "Select Case 1\nCase 1 / z\nPrint \"first\"\nCase 1\nPrint \"second\"\nEnd Select\n",
         "first\nafter 11 \n"},
        {"a later Case whose test fails",
         "Select Case 1\nCase 2\nPrint \"two\"\nCase 3, 1 / z\nPrint \"bad\"\n"
         "Case Else\nPrint \"else\"\nEnd Select\n",
         "bad\nafter 11 \n"},
        {"an ElseIf whose test fails goes into its body",
         "If z > 0 Then\nPrint \"a\"\nElseIf 1 / z Then\nPrint \"b\"\nElse\nPrint \"c\"\nEnd If\n",
         "b\nafter 11 \n"},
        {"Do While whose test fails goes into its body, as If does, each turn",
         "Do While 1 / z > 0\nn = n + 1\nIf n = 3 Then Exit Do\nLoop\nPrint n;\n", " 3 after 11 \n"},
        {"While whose test fails, the same",
         "While n < 1 / z\nn = n + 1\nPrint n;\nIf n = 2 Then Exit Sub\nWend\n", " 1  2 "},
    };
    for (const Case& c : cases)
    {
        const std::string source = std::string("Sub Main()\nDim z, v, i, n\nOn Error Resume Next\n") +
                                   c.body + "Print \"after\"; Err.Number\nEnd Sub\n";
        std::string printed;
        EXPECT_EQ(CompileAndRun(source, &printed), 0) << c.what << "\n" << printed;
        EXPECT_EQ(printed, c.printed) << c.what;
    }

    // A handler's Resume Next after the loop's own work failed goes on after the loop too.
    std::string printed;
    EXPECT_EQ(
        CompileAndRun("Sub Main()\nOn Error GoTo H\nFor Each v In 5\nPrint \"body\"\nNext\nPrint \"after\"\n"
                      "Exit Sub\nH:\nPrint \"caught\"; Err.Number\nResume Next\nEnd Sub\n",
                      &printed),
        0);
    EXPECT_EQ(printed, "caught 13 \nafter\n");
}

} // namespace
