// The virtual machine's fast paths against the general ones: typed Long and Double arithmetic, one-subscript
// element loads and stores, procedure calls with prebuilt locals. Each case runs where the fast path would
// take it and where it must step aside (conversions, shared arrays, errors), with the same results, error
// numbers and lines.
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One row of a table: the script, the exact Print text it must produce, and the run-time error it
// must end with. A zero error means the run has to finish cleanly. The line is compared only when
// an error is expected, so clean rows leave it at 0.
struct VmFastPathsCase
{
    const char* name;
    // The "Sub Main" test is a plain substring search, so a source that mentions it anywhere is
    // run as a whole module. Option Compare Text rows must be written this way, because their
    // Option line has to stand outside Main.
    const char* source; // statements of Main, or a module when it contains "Sub Main"
    // Compared byte for byte, spaces included. Numbers print with a leading sign position and a
    // trailing space, as in " 6 ", while Booleans and strings print bare, as in "TrueFalse".
    const char* output;
    int32_t error = 0;
    int32_t line = 0; // Main's header is line 1
};

// Every row compiles and runs on its own through RunSource, and a failing expectation does not
// stop the rows after it. The row's name and the run's diagnostic go with each message.
void VmFastPathsRunTable(const std::vector<VmFastPathsCase>& cases)
{
    for (const auto& c : cases)
    {
        // The source is copied so that the wrapping never touches the table's text.
        std::string text = c.source;
        if (text.find("Sub Main") == std::string::npos)
            text = "Sub Main()\n" + text + "\nEnd Sub\n";
        // The outcome keeps whatever was printed before an error. Rows that fail midway therefore
        // still compare partial output, as the For counter row does with " 2147483646  2147483647
        // ".
        quill::RunOutcome outcome = quill::RunSource(text);
        EXPECT_EQ(outcome.output, c.output) << c.name << "\n" << outcome.diagnostic;
        EXPECT_EQ(outcome.errorNumber, c.error) << c.name << "\n" << outcome.diagnostic;
        // The line is checked only for expected errors; after a clean run its value is ignored.
        if (c.error)
        {
            EXPECT_EQ(outcome.errorLine, c.line) << c.name;
        }
    }
}

TEST(VmFastPaths, TypedArithmeticErrorsKeepTheirStatement)
{
    VmFastPathsRunTable({
        {"Long + overflows and Resume Next goes on after the statement",
         "Dim x As Long, y As Long\nOn Error Resume Next\nx = 2147483647\ny = x + 1\nPrint Err.Number; y",
         " 6  0 \n"},
        {"Long * overflow unhandled, at its line", "Dim x As Long\nx = 65536\nx = x * x", "", 6, 4},
        {"Long - overflow to a handler, then Resume Next",
         "Dim x As Long\nOn Error GoTo H\nx = -2147483647 - 1\nx = x - 1\nPrint \"after\"; x\nExit Sub\n"
         "H:\nPrint \"caught\"; Err.Number\nResume Next",
         "caught 6 \nafter-2147483648 \n"},
        {"Double division by zero and 0 / 0",
         "Dim a As Double, b As Double, r As Double\nOn Error Resume Next\na = 1\nr = a / b\nPrint "
         "Err.Number;\n"
         "Err.Clear\na = 0\nr = a / b\nPrint Err.Number",
         " 11  6 \n"},
        {"a For counter stepping past the largest Long overflows",
         "Dim i As Long\nFor i = 2147483646 To 2147483647\nPrint i;\nNext", " 2147483646  2147483647 ", 6, 4},
        {"runs of locals and constants with every Long operation",
         "Dim a As Long, b As Long, c As Long\na = 17\nb = 5\n"
         "Print a + b; a - b; a * b; a Mod b; a \\ b; a < b; a + 3; a - 3; a * 3; a Mod 3; a \\ 3; a >= 17; "
         "(a + b) * 2; (a - b) Mod 7; (a * b) \\ 4; -a Mod 5",
         " 22  12  85  2  3 False 20  14  51  2  5 True 44  5  21 -2 \n"},
        {"a run's constant overflows after an expression", "Dim n As Long\nn = 1073741824\nPrint (n + 0) * 2",
         "", 6, 4},
        {"Mod and \\ by -1, in a run and alone",
         "Dim m As Long, d As Long\nm = -2147483647 - 1\nd = -1\n"
         "Print m Mod -1; m Mod d; 7 \\ d; (m + 1) \\ -1; m \\ 1; -7 Mod 2; 7 \\ -2",
         " 0  0 -7  2147483647 -2147483648 -1 -3 \n"},
        {"the smallest Long \\ -1 overflows", "Dim m As Long\nm = -2147483647 - 1\nPrint m \\ -1", "", 6, 4},
        {"a run dividing by a zero local", "Dim a As Long, b As Long\na = 1\nPrint a \\ b", "", 11, 4},
        {"runs of a Double local and a constant, stored or not",
         "Dim x As Double, v, i As Long\nv = \"text\"\nFor i = 1 To 4\nx = x + 0.5\nNext\nv = x * 1.5\n"
         "Print x; x - 0.25; x / 4#; v; TypeName(v)",
         " 2  1.75  0.5  3 Double\n"},
        {"a Double run dividing by zero", "Dim x As Double\nx = 1\nx = x / 0#", "", 11, 4},
        {"a Double run dividing zero by zero", "Dim x As Double\nx = x / 0#", "", 6, 3},
        {"a Double run past the largest Double", "Dim x As Double\nx = 1E+308\nx = x * 10#", "", 6, 4},
        {"a Long run stored into a Variant holding text",
         "Dim v, n As Long\nv = \"text\"\nn = 4\nv = n * 3\nPrint v; TypeName(v)", " 12 Long\n"},
        {"comparisons of Longs and Doubles",
         "Dim a As Long, b As Long, x As Double, y As Double\na = 3\nb = 5\nx = 0.5\ny = 0.5\n"
         "Print a < b; a = b; a >= b; a <> b; x = y; x > y; x <= y",
         "TrueFalseFalseTrueTrueFalseTrue\n"},
    });
}

// Untyped Variants widen their result type instead of overflowing. For example, 30000 + 30000
// gives 60000 as a Long, and 2147483647 + 1 gives a Double. A typed Integer doing the same
// addition raises error 6. Mixing an Integer with a Long yields a Long, while Integer with Integer
// stays Integer.
TEST(VmFastPaths, WholeNumbersAndStringEqualityInGeneralOperations)
{
    VmFastPathsRunTable({
        {"Integer with Integer stays Integer, with Long becomes Long",
         "Dim a, b, c\na = 2\nb = 3\nc = 100000\nPrint a * b; TypeName(a * b); a + c; TypeName(a + c); c Mod "
         "7; "
         "TypeName(b Mod a)",
         " 6 Integer 100002 Long 5 Integer\n"},
        {"Variants widen on overflow: Integer to Long, Long to Double",
         "Dim a, b\na = 30000\nb = 30000\nPrint a + b; TypeName(a + b)\na = 2147483647\nb = 1\n"
         "Print a + b; TypeName(a + b); TypeName(-a - b - b)",
         " 60000 Long\n 2147483648 DoubleDouble\n"},
        {"typed Integers overflow with error 6", "Dim i As Integer\ni = 30000\ni = i + i", "", 6, 4},
        {"Mod by zero", "Dim a, b\na = 5\nPrint a Mod b", "", 11, 4},
        {"comparisons across Integer and Long",
         "Dim a, b\na = 2\nb = 70000\nPrint a < b; a = b; b >= a; a <> 2", "TrueFalseTrueFalse\n"},
        {"string equality, binary and text",
         "Dim s, t\ns = \"abc\"\nt = \"ab\" & \"c\"\nPrint s = t; s <> t; s = \"ABC\"", "TrueFalseFalse\n"},
        {"a local against a text constant, in a loop's If and as a value",
         "Dim c As String, i As Long, n As Long, v\nFor i = 1 To 5\nc = Mid$(\"a b c\", i, 1)\n"
         "If c <> \" \" Then n = n + 1\nNext\nv = 5\nPrint n; c = \"c\"; c <> \"c\"; v = \"5\"",
         " 3 TrueFalseTrue\n"},
        {"Option Compare Text ignores case",
         "Option Compare Text\nSub Main()\nDim s\ns = \"abc\"\nPrint s = \"ABC\"; s <> \"ABC\"\nEnd Sub\n",
         "TrueFalse\n"},
    });
}

// Single-subscript access must honour each array's own lower bound and raise 9 outside it. Stored
// values convert to the element type: 2.5 becomes 2 and 3.5 becomes 4 (halves round to even), "7"
// becomes 7, and 5 becomes True. The subscript 1.6 rounds to 2. In the loop row, a(2) and a(3)
// fail and both of their statements are skipped, so s = 1 + 2 = 3 and Err.Number is 9.
TEST(VmFastPaths, OneSubscriptElements)
{
    VmFastPathsRunTable({
        {"Long, Double and Boolean arrays with a lower bound other than 0",
         "Dim a(5 To 7) As Long, d(1 To 2) As Double, f(3) As Boolean\na(5) = 1\na(7) = 3\nd(2) = 0.25\n"
         "f(3) = True\nPrint a(5) + a(7); a(6); d(2); d(1); f(3); f(0)",
         " 4  0  0.25  0 TrueFalse\n"},
        {"below the lower bound", "Dim a(5 To 7) As Long\na(4) = 1", "", 9, 3},
        {"past the upper bound", "Dim a(5 To 7) As Long\nPrint a(8)", "", 9, 3},
        {"an undimensioned array", "Dim a() As Long\nPrint a(0)", "", 9, 3},
        {"values converted to the element type",
         "Dim a(2) As Long, f(1) As Boolean, d(1) As Double\na(0) = 2.5\na(1) = 3.5\na(2) = \"7\"\nf(1) = 5\n"
         "d(0) = 3\nPrint a(0); a(1); a(2); f(1); d(0)",
         " 2  4  7 True 3 \n"},
        {"a value too large for a Long element", "Dim a(1) As Long\na(0) = 3000000000#", "", 6, 3},
        {"a subscript given as a Double is rounded", "Dim a(3) As Long\na(2) = 9\nPrint a(1.6)", " 9 \n"},
        {"an assigned copy has elements of its own",
         "Dim a() As Long, b\nReDim a(2)\na(1) = 5\nb = a\nb(1) = 6\na(1) = 7\nPrint a(1); b(1)", " 7  6 \n"},
        {"Variant arrays keep what they are given",
         "Dim v(2)\nv(0) = \"x\"\nv(1) = v(0) & \"y\"\nv(2) = 1.5\nPrint v(0); v(1); v(2); TypeName(v(2))",
         "xxy 1.5 Double\n"},
        {"a Variant holding an array", "Dim v\nv = Array(1, 2, 3)\nv(1) = 20\nPrint v(0) + v(1) + v(2)",
         " 24 \n"},
        {"two subscripts", "Dim m(1, 2) As Long\nm(1, 2) = 9\nPrint m(1, 2); m(0, 2)", " 9  0 \n"},
        {"For Each walks the elements as they were when it started",
         "Dim a(2) As Long, x\nFor Each x In a\na(1) = 7\nPrint x;\nNext\nPrint a(1)", " 0  0  0  7 \n"},
        {"errors inside a loop leave the stack as it was",
         "Dim a(1) As Long, i As Long, s As Long\nOn Error Resume Next\nFor i = 0 To 3\na(i) = i + 1\n"
         "s = s + a(i)\nNext\nPrint s; Err.Number",
         " 3  9 \n"},
    });
}

TEST(VmFastPaths, SeveralSubscriptElements)
{
    // Each subscript is checked against its own dimension's bounds (a flat index within the whole array
    // is still error 9), whatever path the access takes.
    VmFastPathsRunTable({
        {"2-D Double and 3-D Long arrays with lower bounds",
         "Dim m(1 To 2, 0 To 2) As Double, c(1, 1, 2 To 3) As Long, i As Long, j As Long\n"
         "For i = 1 To 2\nFor j = 0 To 2\nm(i, j) = i * 10 + j\nNext\nNext\nc(1, 0, 3) = 7\n"
         "Print m(1, 2); m(2, 0); m(2, 2); c(1, 0, 3); c(0, 1, 2)",
         " 12  20  22  7  0 \n"},
        {"Integer literal subscripts", "Dim m(2, 2) As Long\nm(1, 2) = 5\nPrint m(1, 2) + m(0, 0)", " 5 \n"},
        {"the second subscript past its bound, inside the flat size", "Dim m(3, 1) As Long\nPrint m(0, 2)",
         "", 9, 3},
        {"the first subscript below its bound on a store", "Dim m(1 To 2, 2) As Double\nm(0, 1) = 1", "", 9,
         3},
        {"too few subscripts", "Dim m(2, 2) As Long\nPrint m(1)", "", 9, 3},
        {"a Variant grid keeps strings and objects' absence",
         "Dim g(1, 1)\ng(1, 0) = \"x\"\ng(0, 1) = g(1, 0) & \"y\"\nPrint g(1, 0); g(0, 1); IsEmpty(g(1, 1))",
         "xxyTrue\n"},
        {"a shared grid is copied before a store",
         "Dim a() As Long, b\nReDim a(1, 1)\na(1, 1) = 5\nb = a\nb(1, 1) = 6\nPrint a(1, 1); b(1, 1)",
         " 5  6 \n"},
        {"values converted to the element type",
         "Dim m(1, 1) As Long\nm(1, 1) = 2.5\nm(0, 1) = \"8\"\n"
         "Print m(1, 1); m(0, 1)",
         " 2  8 \n"},
    });
}

// In the range test, the characters of "aZ0b~m" that fall between "a" and "z" under binary
// ordering are a, b and m, which gives 3. For the bit operators, 12 And 10 = 8, 12 Or 3 = 15 and
// 12 Xor 10 = 6. Integer with Long gives Long, and Integer with a small constant stays Integer.
// Sqr(-1) and Log(0) raise 5, while Exp(1000) raises 6. With l = 16, 2 * 4 + 4 / 8 gives 8.5.
TEST(VmFastPaths, StringOrderingBooleanLogicAndMath)
{
    VmFastPathsRunTable({
        // Binary comparison orders by character code: "Z" < "a", and a prefix comes first.
        {"ordering of two strings",
         "Dim s As String, t As String\ns = \"abc\"\nt = \"abd\"\n"
         "Print s < t; s > t; s <= \"abc\"; s >= \"abcd\"; \"Z\" < \"a\"; \"\" < s",
         "TrueFalseTrueFalseTrueTrue\n"},
        {"a local against a text constant in a range test",
         "Dim c As String, i As Long, n As Long\nFor i = 1 To 6\nc = Mid$(\"aZ0b~m\", i, 1)\n"
         "If c >= \"a\" And c <= \"z\" Then n = n + 1\nNext\nPrint n",
         " 3 \n"},
        {"Option Compare Text orders without case",
         "Option Compare Text\nSub Main()\nDim s As String\ns = \"abc\"\nPrint s < \"ABD\"; s >= "
         "\"ABC\"\nEnd Sub\n",
         "TrueTrue\n"},
        {"Booleans joined bit by bit",
         "Dim a As Boolean, b As Boolean\na = True\nPrint a And b; a Or b; a Xor b; a Xor a; TypeName(a And "
         "b)",
         "FalseTrueTrueFalseBoolean\n"},
        {"Integer and Long bits",
         "Dim i As Integer, l As Long\ni = 12\nl = 10\nPrint i And l; i Or 3; i Xor l; "
         "TypeName(i And l); TypeName(i Or 3)",
         " 8  15  6 LongInteger\n"},
        {"Sqr, Sin, Cos, Atn, Exp and Log of Doubles",
         "Dim d As Double\nd = 2.25\nPrint Sqr(d); Cos(0#); Sin(0#); Atn(0#); Exp(0#); Log(1#); Sqr(4)",
         " 1.5  1  0  0  1  0  2 \n"},
        {"Sqr of a typed number is a Double in typed arithmetic",
         "Dim l As Long, d As Double\nl = 16\nd = 2 * Sqr(l) + Sqr(l) / 8\nPrint d; TypeName(Sqr(l)); "
         "TypeName(Sqr(Null))",
         " 8.5 DoubleNull\n"},
        {"Sqr of a negative Double", "Dim d As Double\nd = -1\nPrint Sqr(d)", "", 5, 4},
        {"Log of zero", "Dim d As Double\nPrint Log(d)", "", 5, 3},
        {"Exp past the Double range", "Dim d As Double\nd = 1000\nPrint Exp(d)", "", 6, 4},
        {"Sqr of a string holding a number", "Dim v\nv = \"9\"\nPrint Sqr(v)", " 3 \n"},
    });
}

// The second call to Probe has to print the same defaults as the first, even though the first call
// assigned every local before returning. A fixed String * 2 starts as two spaces. Fib(15) is 610,
// and Twice doubles it through ByRef to 1220. Counter is called twice as a statement, so the third
// call returns 3.
TEST(VmFastPaths, CallsStartFromFreshLocalsEveryTime)
{
    VmFastPathsRunTable({
        {"locals of every type start from their defaults on each call",
         "Sub Main()\nDim i As Long\nFor i = 1 To 2\nProbe i\nNext\nEnd Sub\n"
         "Sub Probe(ByVal n As Long)\nDim l As Long, d As Double, s As String, b As Boolean, v, o As Object\n"
         "Dim a(1) As Long, f As String * 2, dyn() As String\n"
         "Print l; d; \"[\" & s & \"]\"; b; IsEmpty(v); o Is Nothing; a(1); \"[\" & f & \"]\"\n"
         "ReDim dyn(n)\n"
         "l = n\nd = n\ns = \"x\"\nb = True\nv = n\na(1) = n\nf = \"zz\"\nEnd Sub\n",
         " 0  0 []FalseTrueTrue 0 [  ]\n 0  0 []FalseTrueTrue 0 [  ]\n"},
        {"recursion with ByVal and ByRef parameters",
         "Function Fib(ByVal n As Long) As Long\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - "
         "2)\n"
         "End If\nEnd Function\nSub Twice(x As Long)\nx = x * 2\nEnd Sub\n"
         "Sub Main()\nDim k As Long\nk = Fib(15)\nTwice k\nPrint k\nEnd Sub\n",
         " 1220 \n"},
        {"Static locals keep their value between calls",
         "Function Counter() As Long\nStatic n As Long\nn = n + 1\nCounter = n\nEnd Function\n"
         "Sub Main()\nCounter\nCounter\nPrint Counter()\nEnd Sub\n",
         " 3 \n"},
    });
}

// FirstOver(50) returns 8 because 64 > 50. FirstOver(20000) never exceeds 10000 and returns -1.
// FirstOver(0) + FirstOver(3) is 1 + 2 = 3. The GoSub row leaves F with a Return still pending,
// and the caller's own Return must still land after its GoSub. When Sq(70000) overflows, the
// assignment to r is skipped, so r stays 0.
TEST(VmFastPaths, ProceduresOfTypedNumbersOnly)
{
    // Procedures whose parameters are ByVal and whose variables are all typed numbers return without the
    // general clean-up: results of each type, early exits, GoSub, errors and the caller's own state.
    VmFastPathsRunTable({
        {"results of every number type, and a Sub's call",
         "Function D(ByVal x As Double) As Double\nD = x / 4\nEnd Function\n"
         "Function I(ByVal x As Integer) As Integer\nI = x + 1\nEnd Function\n"
         "Function B(ByVal x As Long) As Boolean\nB = x > 2\nEnd Function\n"
         "Function T(ByVal x As Date) As Date\nT = x + 1\nEnd Function\n"
         "Sub S(ByVal x As Long)\nDim y As Long\ny = x * 2\nPrint y;\nEnd Sub\n"
         "Sub Main()\nDim v\nv = I(4)\nS 3\nPrint D(3); TypeName(v); v; B(3); B(1); T(#1/1/2000#)\nEnd Sub\n",
         " 6  0.75 Integer 5 TrueFalse1/2/2000\n"},
        {"Exit Function from inside a loop, and the end of an If",
         "Function FirstOver(ByVal k As Long) As Long\nDim i As Long\nFor i = 1 To 100\n"
         "If i * i > k Then\nFirstOver = i\nExit Function\nEnd If\nNext\nFirstOver = -1\nEnd Function\n"
         "Sub Main()\nPrint FirstOver(50); FirstOver(20000); FirstOver(0) + FirstOver(3)\nEnd Sub\n",
         " 8 -1  3 \n"},
        {"a GoSub left pending by Exit Function, inside the caller's own GoSub",
         "Function F(ByVal n As Long) As Long\nGoSub G\nF = 1\nExit Function\nG:\nF = n\nExit Function\n"
         "End Function\n"
         "Sub Main()\nGoSub S\nPrint \"back\"\nExit Sub\nS:\nPrint F(7); F(8);\nReturn\nEnd Sub\n",
         " 7  8 back\n"},
        {"an overflow inside goes to the caller's handler, and the next call works",
         "Function Sq(ByVal n As Long) As Long\nSq = n * n\nEnd Function\n"
         "Sub Main()\nDim r As Long\nOn Error Resume Next\nr = Sq(70000)\nPrint Err.Number; r;\nErr.Clear\n"
         "r = Sq(12)\nPrint Err.Number; r\nEnd Sub\n",
         " 6  0  0  144 \n"},
        {"an overflow inside without a handler is reported at its line",
         "Function Sq(ByVal n As Long) As Long\nSq = n * n\nEnd Function\n"
         "Sub Main()\nPrint Sq(70000)\nEnd Sub\n",
         "", 6, 2},
    });
}

// The loop "For i = 5 To 1 Step -2" prints 5, 3 and 1. "3 To 1" never enters, and leaves i at its
// start value of 3. "4 To 4" runs once and leaves i at 5. When the body adds 2 and Next adds 1,
// the loop prints 3, 6, 9 and 12, then exits at 13. In the nested loops, inner passes count 1, 2
// and 3, so n = 6 and both counters end at 4.
TEST(VmFastPaths, LongForLoopsTestWhereTheyStep)
{
    VmFastPathsRunTable({
        {"a negative step, a loop that never runs, and one that runs once",
         "Dim i As Long\nFor i = 5 To 1 Step -2\nPrint i;\nNext\nFor i = 3 To 1\nPrint \"never\"\nNext\n"
         "Print i;\nFor i = 4 To 4\nPrint i;\nNext\nPrint i",
         " 5  3  1  3  4  5 \n"},
        {"the body moves the counter, and nested loops with Exit For",
         "Dim i As Long, j As Long, n As Long\nFor i = 1 To 10\ni = i + 2\nPrint i;\nNext\n"
         "For i = 1 To 3\nFor j = 1 To 3\nIf j > i Then Exit For\nn = n + 1\nNext j\nNext i\nPrint i; j; n",
         " 3  6  9  12  4  4  6 \n"},
        {"a step past the smallest Long overflows at the Next",
         "Dim i As Long\nFor i = -2147483647 To -2147483648 Step -1\nPrint i;\nNext",
         "-2147483647 -2147483648 ", 6, 4},
    });
}

} // namespace
