// Quill programs with their expected output, by feature: each case is the body of Sub Main (or a whole
// module when it declares its own), run by the virtual machine without modules. Then every program under
// programs/ against its .out file (or its .err: "number line").
#include "quill/tests/vm_table_support.h"
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

using quill_test::Case;
using quill_test::RunTable;

TEST(VmPrograms, OperatorsAndCoercions)
{
    RunTable({
        {"integer division truncates, Mod keeps the left sign", "Print 7 \\ 2; -7 \\ 2; 7 Mod -3; -7 Mod 3",
         " 3 -3  1 -1 \n"},
        {"integer division rounds its operands half to even first", "Print 5.5 \\ 2; 6.5 \\ 2", " 3  3 \n"},
        {"banker's rounding in CInt and CLng", "Print CInt(2.5); CInt(3.5); CLng(-2.5); CInt(-3.5)",
         " 2  4 -2 -4 \n"},
        {"And/Or/Xor/Not are bitwise on numbers", "Print 12 And 10; 12 Or 10; 12 Xor 10; Not 5",
         " 8  14  6 -6 \n"},
        {"True is -1", "Print True + True; CInt(True); 1 = 1", "-2 -1 True\n"},
        {"string comparison is binary by default",
         "Print (\"B\" < \"a\") & \" \" & (\"abc\" < \"abd\") & \" \" & (\"a\" = \"A\")",
         "True True False\n"},
        {"Option Compare Text ignores case",
         "Option Compare Text\nSub Main()\nPrint (\"a\" = \"A\") & \" \" & (\"B\" < \"a\")\nEnd Sub\n",
         "True False\n"},
        {"Empty is 0 for numbers and \"\" for text", "Dim e\nPrint IsEmpty(e); e + 1; \"[\" & e & \"]\"",
         "True 1 []\n"},
        {"a Variant Integer widens instead of overflowing",
         "Dim v\nv = 32767\nv = v + 1\nPrint v; TypeName(v)", " 32768 Long\n"},
        {"a typed Integer overflows", "Dim i As Integer\ni = 32767\ni = i + 1", "", 6, 4},
        {"a typed Long overflows", "Dim n As Long\nn = 2147483647\nn = n + 1", "", 6, 4},
        {"+ concatenates two strings, adds a number and a numeric string", "Print \"1\" + \"2\"; \"1\" + 2",
         "12 3 \n"},
        {"& makes text of numbers", "Print 1 & 2 & \" \" & 1.5", "12 1.5\n"},
        {"/ always divides as Double", "Dim n As Long\nn = 7 / 2\nPrint 7 / 2; n", " 3.5  4 \n"},
        {"division by zero", "Dim x As Double\nx = 1 / 0", "", 11, 3},
        {"^ binds tighter than unary minus", "Print -2 ^ 2; 2 ^ -1", "-4  0.5 \n"},
        {"Null propagates through arithmetic",
         "Dim v\nv = Null\nPrint IsNull(v + 1) & \" \" & IsNull(v & \"\")", "True False\n"},
        {"Like with wildcards",
         "Print (\"abc\" Like \"a*\") & \" \" & (\"abc\" Like \"a?d\") & \" \" & (\"a1\" Like \"a#\")",
         "True False True\n"},
        {"a Long assigned a fraction rounds half to even",
         "Dim n As Long\nn = 2.5\nPrint n\nn = 3.5\nPrint n", " 2 \n 4 \n"},
        {"a string that is no number does not convert", "Dim n As Long\nn = \"abc\"", "", 13, 3},
    });
}

// Control-flow cases check loop counters after the loop ends, labels and jumps, and the statements
// that leave a block early.
TEST(VmPrograms, ControlFlow)
{
    RunTable({
        {"If, ElseIf and Else",
         "Dim i As Long\nFor i = 1 To 3\nIf i = 1 Then\nPrint \"one\"\nElseIf i = 2 Then\nPrint "
         "\"two\"\nElse\n"
         "Print \"many\"\nEnd If\nNext",
         "one\ntwo\nmany\n"},
        {"one-line If with Else", "If 1 > 2 Then Print \"a\" Else Print \"b\"", "b\n"},
        {"Select Case with lists, ranges, Is and Else",
         "Dim i As Long\nFor i = 1 To 12 Step 4\nSelect Case i\nCase 1, 2: Print \"low\"\nCase 3 To 6: Print "
         "\"mid\"\nCase Is > 8: Print \"high\"\nCase Else: Print \"else\"\nEnd Select\nNext",
         "low\nmid\nhigh\n"},
        {"Select Case on strings",
         "Select Case \"m\"\nCase \"a\" To \"f\": Print 1\nCase \"g\", \"m\": Print 2\nEnd Select", " 2 \n"},
        {"For with a negative step counts down to the limit",
         "Dim k As Integer\nFor k = 10 To 1 Step -3\nPrint k;\nNext\nPrint k", " 10  7  4  1 -2 \n"},
        {"For with a fractional step", "Dim x As Double\nFor x = 0 To 1 Step 0.25\nPrint x;\nNext",
         " 0  0.25  0.5  0.75  1 "},
        {"For that never runs leaves the counter at its start",
         "Dim i As Long\nFor i = 5 To 1\nPrint \"x\"\nNext\nPrint i", " 5 \n"},
        {"limit and step are evaluated once",
         "Dim i As Long, n As Long\nn = 3\nFor i = 1 To n\nn = 10\nPrint i;\nNext", " 1  2  3 "},
        {"Exit For and Exit Do",
         "Dim i As Long\nFor i = 1 To 10\nIf i = 3 Then Exit For\nNext\nDo\ni = i + 1\nIf i > 6 Then Exit "
         "Do\nLoop\nPrint i",
         " 7 \n"},
        {"Do Until and Loop While",
         "Dim i As Long\nDo Until i >= 3\ni = i + 1\nLoop\nDo\ni = i - 1\nLoop While i > 0\nPrint i",
         " 0 \n"},
        {"While Wend", "Dim i As Long\nWhile i < 4\ni = i + 2\nWend\nPrint i", " 4 \n"},
        {"GoTo, GoSub and Return",
         "GoSub Twice\nGoTo Done\nPrint \"skipped\"\nTwice:\nPrint \"sub\"\nReturn\nDone:\nPrint \"done\"",
         "sub\ndone\n"},
        {"On n GoTo", "On 2 GoTo A, B\nA:\nPrint \"A\"\nB:\nPrint \"B\"", "B\n"},
        {"Return without GoSub", "Return", "", 3, 2},
        {"End stops the run at once", "Print \"a\"\nEnd\nPrint \"b\"", "a\n"},
        {"With on a record",
         "Type P\nX As Long\nEnd Type\nSub Main()\nDim p As P\nWith p\n.X = 5\nPrint .X\nEnd With\nEnd Sub\n",
         " 5 \n"},
    });
}

// Procedure cases are whole modules with their own Sub Main, so the table runs them as written
// rather than wrapping them.
TEST(VmPrograms, ProceduresAndArguments)
{
    RunTable({
        {"ByRef is the default and writes back",
         "Sub Inc(x)\nx = x + 1\nEnd Sub\nSub Main()\nDim n As Long\nn = 5\nInc n\nInc n\nPrint n\nEnd Sub\n",
         " 7 \n"},
        {"ByVal keeps the caller's variable",
         "Sub Bump(ByVal n As Long)\nn = n + 100\nEnd Sub\nSub Main()\nDim a As Long\nBump a\nPrint a\nEnd "
         "Sub\n",
         " 0 \n"},
        {"parentheses around an argument pass a copy",
         "Sub Inc(x)\nx = x + 1\nEnd Sub\nSub Main()\nDim n As Long\nInc (n)\nPrint n\nEnd Sub\n", " 0 \n"},
        {"a ByRef Variant parameter keeps the caller's type",
         "Sub Half(x)\nx = x / 2\nEnd Sub\nSub Main()\nDim n As Long\nn = 5\nHalf n\nPrint n\nEnd Sub\n",
         " 2 \n"},
        {"Optional with a default and IsMissing",
         "Function G(Optional w As String = \"world\", Optional p) As String\nIf IsMissing(p) Then p = "
         "\"!\"\nG = w & p\n"
         "End Function\nSub Main()\nPrint G(); G(\"you\"); G(p:=\"?\")\nEnd Sub\n",
         "world!you!world?\n"},
        {"ParamArray",
         "Function Sum(ParamArray xs()) As Double\nDim v\nFor Each v In xs\nSum = Sum + v\nNext\nEnd "
         "Function\n"
         "Sub Main()\nPrint Sum(1, 2, 3.5); Sum()\nEnd Sub\n",
         " 6.5  0 \n"},
        {"recursion",
         "Function F(n As Long) As Long\nIf n < 2 Then F = n Else F = F(n - 1) + F(n - 2)\nEnd Function\n"
         "Sub Main()\nPrint F(20)\nEnd Sub\n",
         " 6765 \n"},
        {"Static locals keep their value",
         "Function C() As Long\nStatic n As Long\nn = n + 1\nC = n\nEnd Function\n"
         "Sub Main()\nPrint C(); C(); C()\nEnd Sub\n",
         " 1  2  3 \n"},
        {"Exit Function keeps the result so far",
         "Function F() As Long\nF = 4\nExit Function\nF = 5\nEnd Function\nSub Main()\nPrint F()\nEnd Sub\n",
         " 4 \n"},
        {"endless recursion is error 28, not a crash",
         "Sub R(n As Long)\nR n + 1\nEnd Sub\nSub Main()\nR 1\nEnd Sub\n", "", 28, 2},
        {"module-level variables are shared",
         "Dim gCount As Long\nSub Add()\ngCount = gCount + 2\nEnd Sub\nSub Main()\nAdd\nAdd\nPrint "
         "gCount\nEnd Sub\n",
         " 4 \n"},
    });
}

// Array cases cover bounds, resizing, copying and the errors for a bad subscript, resizing a fixed
// array, and an allocation that is too large.
TEST(VmPrograms, Arrays)
{
    RunTable({
        {"fixed bounds, several dimensions",
         "Dim m(1 To 2, 0 To 2) As Long, i As Long, j As Long\nFor i = 1 To 2\nFor j = 0 To 2\nm(i, j) = i * "
         "10 + j\nNext\n"
         "Next\nPrint m(2, 1); LBound(m, 1); UBound(m, 2)",
         " 21  1  2 \n"},
        {"ReDim Preserve keeps elements",
         "Dim d() As String\nReDim d(2)\nd(0) = \"x\"\nd(2) = \"z\"\nReDim Preserve d(3)\n"
         "Print d(0); d(2); UBound(d)",
         "xz 3 \n"},
        {"Option Base 1",
         "Option Base 1\nSub Main()\nDim a(3) As Long\nPrint LBound(a); UBound(a)\nEnd Sub\n", " 1  3 \n"},
        {"subscript out of range", "Dim a(2) As Long\na(3) = 1", "", 9, 3},
        {"ReDim of a fixed array", "Dim a(2) As Long\nReDim a(5)", "", 10, 3},
        {"Erase resets a fixed array", "Dim a(2) As Long\na(1) = 5\nErase a\nPrint a(1)", " 0 \n"},
        {"For Each over an array and Array()", "Dim v\nFor Each v In Array(1, \"b\", 3)\nPrint v;\nNext",
         " 1 b 3 "},
        {"arrays are copied on assignment",
         "Dim a() As Long, b() As Long\nReDim a(1)\na(0) = 1\nb = a\nb(0) = 2\nPrint a(0); b(0)", " 1  2 \n"},
        {"arrays of records",
         "Type P\nX As Long\nEnd Type\nSub Main()\nDim ps(1 To 3) As P\nps(2).X = 22\nPrint ps(2).X; "
         "ps(1).X\nEnd Sub\n",
         " 22  0 \n"},
        {"an array too large is error 7", "Dim a() As Long\nReDim a(1 To 2000000000)", "", 7, 3},
    });
}

// String and record cases check in-place Mid$ assignment, fixed-length padding and truncation, and
// record copies by value.
TEST(VmPrograms, StringsAndRecords)
{
    // After Mid$ the text is "HELLO World". Its length is 11, "World" starts at 7, Left$ gives
    // "HEL", and UCase of the right five gives "WORLD". In the zone case the comma pads so that
    // "ab" begins after 14 characters, while a semicolon adds nothing.
    RunTable({
        {"Mid$ assignment and string functions",
         "Dim s As String\ns = \"Hello World\"\nMid$(s, 1, 5) = \"HELLO\"\nPrint s; Len(s); InStr(s, "
         "\"World\"); Left$(s, 3); "
         "UCase(Right(s, 5))",
         "HELLO World 11  7 HELWORLD\n"},
        {"building a string in a loop",
         "Dim s As String, i As Long\nFor i = 1 To 5\ns = s & i\nNext\nPrint s", "12345\n"},
        {"fixed-length strings pad and cut",
         "Dim s As String * 3\ns = \"a\"\nPrint \"[\" & s & \"]\"\ns = \"abcdef\"\nPrint s", "[a  ]\nabc\n"},
        {"records copy by value",
         "Type P\nX As Long\nName As String\nEnd Type\nSub Main()\nDim p As P, q As P\np.X = 3\np.Name = "
         "\"p\"\nq = p\nq.X = 30\n"
         "Print p.X; q.X; p.Name\nEnd Sub\n",
         " 3  30 p\n"},
        {"Print zones and separators", "Print 1, \"a\"; \"b\"", " 1            ab\n"},
    });
}

// Long operands mixed with Integer and Byte values or literals must keep Long arithmetic and Long
// overflow, not the rules of the smaller type.
TEST(VmPrograms, LongWithSmallIntegers)
{
    RunTable({
        {"Long Mod and \\ truncate, the remainder keeps the left sign",
         "Dim a As Long, b As Long\na = -7\nb = 3\nPrint a Mod b; a \\ b; 7 Mod b; -a \\ -b; a Mod 2; a \\ 2",
         "-1 -2  1 -2 -1 -3 \n"},
        {"Long Mod by zero", "Dim a As Long, b As Long\na = 5\nPrint a Mod b", "", 11, 4},
        {"Long \\ by a zero literal", "Dim a As Long\na = 5\nPrint a \\ 0", "", 11, 4},
        {"the smallest Long \\ -1 overflows", "Dim a As Long\na = -2147483647 - 1\nPrint a \\ -1", "", 6, 4},
        {"the smallest Long Mod -1 is 0", "Dim a As Long\na = -2147483647 - 1\nPrint a Mod -1", " 0 \n"},
        {"a Long with an Integer literal still overflows as a Long",
         "Dim n As Long\nn = 2147483646\nn = n + 1\nPrint n\nn = n + 1", " 2147483647 \n", 6, 6},
        {"a Long against Integer and Byte variables and literals",
         "Dim n As Long, i As Integer, b As Byte\nn = 40000\ni = -2\nb = 200\n"
         "Print n * i; n - b; n > i; n < 2; n = 40000; TypeName(n - 1); TypeName(n Mod i)",
         "-80000  39800 TrueFalseTrueLongLong\n"},
    });
}

// Appending a string onto itself is checked for order of reads, for Null and Empty parts, for
// errors partway through, and for copies taken earlier.
TEST(VmPrograms, StringBuiltOntoItself)
{
    RunTable({
        {"s = s & ... in a loop with numbers, Booleans and built-in results",
         "Dim s As String, i As Long\nFor i = 1 To 3\ns = s & \"w\" & CStr(i Mod 2) & i & \" \" & (i > 1) & \";\"\nNext\n"
         "Print s",
         "w11 False;w02 True;w13 True;\n"},
        {"the variable read again among the parts sees its old text",
         "Dim s As String\ns = \"ab\"\ns = s & s & Len(s)\nPrint s", "abab2\n"},
        {"Null and Empty parts add nothing",
         "Dim s As String, v\ns = \"a\"\ns = s & Null & v & \"b\"\nPrint s", "ab\n"},
        {"an error in a later part leaves the variable as it was",
         "Dim s As String, n As Long\ns = \"a\"\nOn Error Resume Next\ns = s & \"b\" & (1 \\ n)\nPrint s; Err.Number",
         "a 11 \n"},
        {"a copy taken before the append keeps its text",
         "Dim s As String, t As String\ns = \"a\"\nt = s\ns = s & \"b\"\nPrint s; t", "aba\n"},
        {"a procedure that changes the variable by reference is seen in order",
         "Sub Main()\nDim s As String\ns = \"a\"\ns = s & Bump(s)\nPrint s\nEnd Sub\n"
         "Function Bump(x As String) As String\nx = \"z\"\nBump = \"b\"\nEnd Function\n",
         "ab\n"},
    });
}

// Error cases cover handlers, Resume in its forms, Err fields, propagation to a caller's handler,
// and errors that stay unhandled.
TEST(VmPrograms, Errors)
{
    RunTable({
        {"On Error GoTo, Err, Resume Next",
         "On Error GoTo H\nDim x As Long\nx = 1 / 0\nPrint \"after\"; Err.Number\nExit Sub\nH:\nPrint "
         "Err.Number; Err.Description\nResume Next",
         " 11 Division by zero\nafter 0 \n"},
        {"Resume retries the statement",
         "Dim d As Long\nOn Error GoTo H\nPrint 10 / d\nExit Sub\nH:\nd = 2\nResume", " 5 \n"},
        {"Resume to a label", "On Error GoTo H\nError 5\nL:\nPrint \"at L\"\nExit Sub\nH:\nResume L",
         "at L\n"},
        {"On Error Resume Next", "On Error Resume Next\nDim x As Long\nx = 1 / 0\nPrint \"next\"; Err.Number",
         "next 11 \n"},
        {"Err.Raise with number, source and text",
         "On Error GoTo H\nErr.Raise 1234, \"me\", \"custom\"\nExit Sub\nH:\nPrint Err.Number; Err.Source; "
         "\" \"; Err.Description",
         " 1234 me custom\n"},
        {"an error in a callee reaches the caller's handler",
         "Function Inner() As Long\nInner = 1 / 0\nEnd Function\nSub Main()\nOn Error GoTo H\nPrint "
         "Inner()\nExit Sub\nH:\n"
         "Print \"caught\"; Err.Number\nEnd Sub\n",
         "caught 11 \n"},
        {"an error inside the handler is not caught by it", "On Error GoTo H\nError 5\nExit Sub\nH:\nError 6",
         "", 6, 6},
        {"an unhandled error reports its line", "Print 1\nError 1001", " 1 \n", 1001, 3},
        {"an unset object is error 91", "Dim o As Object\no.Foo", "", 91, 3},
        {"Resume without an error", "Resume Next", "", 20, 2},
        {"On Error GoTo 0 turns handling off", "On Error Resume Next\nOn Error GoTo 0\nError 7", "", 7, 4},
    });
}

// Compile-time failures must stop before running and report the line of the offending statement.
TEST(VmPrograms, CompileErrorsCarryTheirPosition)
{
    // Each entry pairs a source that must not compile with the line its error must name.
    struct Bad
    {
        const char* source;
        int32_t line;
    };
    for (const Bad& b :
         {Bad{"Option Explicit\nSub Main()\nx = 1\nEnd Sub\n", 3},
          Bad{"Sub Main()\nNoSuchSub 1\nEnd Sub\n", 2}, Bad{"Sub Main()\nDim a As NoSuchType\nEnd Sub\n", 2},
          Bad{"Sub Main()\nGoTo Nowhere\nEnd Sub\n", 2}, Bad{"Const C = 1\nSub Main()\nC = 2\nEnd Sub\n", 3}})
    {
        // RunSource compiles and runs the whole text as a module. Its outcome bundles exit code,
        // error number, error line, printed output and a diagnostic text.
        quill::RunOutcome outcome = quill::RunSource(b.source);
        EXPECT_EQ(outcome.exitCode, 1) << b.source;
        // Compile errors are numbered above 1000, which keeps them apart from run-time error
        // numbers such as 6 or 11.
        EXPECT_GT(outcome.errorNumber, 1000) << b.source;
        // The diagnostic is streamed into the failure message so that a wrong line shows what the
        // compiler reported.
        EXPECT_EQ(outcome.errorLine, b.line) << b.source << outcome.diagnostic;
    }
}

// Each .bas file is compared with its sibling files. The .out file holds the exact expected
// output, and the optional .err file holds "number line".
TEST(VmPrograms, ProgramFiles)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(TESSALY_TEST_DIR) / "programs";
    int count = 0;
    // Directory order is unspecified, but each program is checked on its own, so order does not
    // matter.
    for (const auto& entry : fs::directory_iterator(folder))
    {
        // Only sources are run; the .out and .err files are read as companions of a .bas file.
        if (entry.path().extension() != ".bas")
            continue;
        ++count;
        // Binary mode keeps line ends byte for byte, so the source and the expected output compare
        // exactly on every platform.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        quill::RunOutcome outcome = quill::RunSource(source.str());
        fs::path out = entry.path();
        out.replace_extension(".out");
        std::ifstream expected(out, std::ios::binary);
        std::stringstream text;
        // If the .out file is missing, nothing is inserted and the text stays empty, so the
        // program must then print nothing.
        text << expected.rdbuf();
        EXPECT_EQ(outcome.output, text.str()) << entry.path() << "\n" << outcome.diagnostic;
        fs::path err = entry.path();
        err.replace_extension(".err");
        int32_t number = 0;
        int32_t line = 0;
        // Without a .err file the reads fail and number and line stay 0, meaning the program must
        // end without an error.
        std::ifstream errFile(err);
        errFile >> number >> line;
        EXPECT_EQ(outcome.errorNumber, number) << entry.path() << "\n" << outcome.diagnostic;
        EXPECT_EQ(outcome.errorLine, line) << entry.path();
    }
    // This guards against a missing or empty folder letting the test pass without checking
    // anything.
    EXPECT_GT(count, 0);
}

} // namespace
