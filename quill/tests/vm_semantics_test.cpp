// VBA's meaning where it is easy to get wrong, a table per topic: each case is the body of Sub Main (or a
// whole module when it declares its own Main), with its Print output, or the error that ends it (a run-time
// error, or a compile error above 1000) and that error's line (Main's header is line 1).
#include "quill/tests/vm_table_support.h"
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using quill_test::Case;
using quill_test::RunTable;

TEST(VmSemantics, IntegerArithmetic)
{
    RunTable({
        {"two Integer literals multiply as Integer and overflow", "Dim x\nx = 200 * 200", "", 6, 3},
        {"Integer + Integer past 32767 overflows", "Dim x\nx = 32767 + 1", "", 6, 3},
        {"an Integer variable and a literal", "Dim i As Integer\ni = 200\nPrint i * 200", "", 6, 4},
        {"a & suffix makes the literal Long", "Print 32767& + 1; TypeName(200& * 200)", " 32768 Long\n"},
        {"a Long operand makes the operation Long", "Dim n As Long\nn = 200\nPrint n * 200", " 40000 \n"},
        {"Integer results that fit stay Integer", "Print TypeName(200 * 2); -32767 - 1", "Integer-32768 \n"},
        {"Integer division and Mod of Integers", "Print TypeName(7 \\ 2); TypeName(7 Mod 2)",
         "IntegerInteger\n"},
        {"a folded constant declaration that overflows is a compile error", "Const Big = 200 * 200", "", 1006,
         2},
        {"a Variant holding an Integer still widens (the rule is for declared types)",
         "Dim v\nv = 200\nPrint v * 200; TypeName(v * 200)", " 40000 Long\n"},
        {"overflow is caught like any error",
         "On Error Resume Next\nDim x\nx = 300 * 300\nPrint Err.Number; IsEmpty(x)", " 6 True\n"},
    });
}

// A Null condition is neither True nor an error. If, ElseIf and Not Null go to Else, and Do While,
// While and Loop While leave the loop. Do Until keeps looping because Null is not True, so only n
// = 3 ends it, after three passes.
TEST(VmSemantics, NullConditionsTakeTheElseBranch)
{
    RunTable({
        {"If", "Dim v\nv = Null\nIf v = 1 Then Print \"then\" Else Print \"else\"", "else\n"},
        {"ElseIf", "Dim v\nv = Null\nIf v Then\nPrint 1\nElseIf v > 2 Then\nPrint 2\nElse\nPrint 3\nEnd If",
         " 3 \n"},
        {"Not Null is Null: still Else", "Dim v\nv = Null\nIf Not v Then Print \"then\" Else Print \"else\"",
         "else\n"},
        {"Do While ends", "Dim v\nv = Null\nDo While v\nPrint \"in\"\nLoop\nPrint \"out\"", "out\n"},
        {"Loop While ends", "Dim v, n As Long\nv = Null\nDo\nn = n + 1\nLoop While v = 1\nPrint n", " 1 \n"},
        {"Do Until goes on while Null (Null is not True)",
         "Dim v, n As Long\nv = Null\nDo Until v Or n = 3\nn = n + 1\nLoop\nPrint n", " 3 \n"},
        {"While Wend ends", "Dim v\nv = Null\nWhile v\nPrint \"in\"\nWend\nPrint \"out\"", "out\n"},
        {"no error is raised", "Dim v\nv = Null\nIf v Then Print 1\nPrint Err.Number", " 0 \n"},
        {"a text that is no truth value is still a type mismatch", "If \"abc\" Then Print 1", "", 13, 2},
    });
}

// When one side has a declared or literal number or string type, the text is converted, and a
// non-numeric text raises 13. Two Variants are compared without conversion, with the number
// ordering below the text: a = "1", b = 2 gives a < b False, and "abc" against 1 is just False.
TEST(VmSemantics, StringAndNumberComparison)
{
    // Empty compares equal both to "" and to 0, depending on the other side's type.
    RunTable({
        {"a numeric text literal against a number compares as numbers", "Print \"1\" = 1; \"10\" > 9",
         "TrueTrue\n"},
        {"typed String against typed Long converts the text",
         "Dim s As String, n As Long\ns = \"10\"\nn = 9\nPrint s > n; s = 10", "TrueTrue\n"},
        {"a typed String that is no number raises 13", "Dim s As String\ns = \"abc\"\nPrint s = 1", "", 13,
         4},
        {"a Variant text against a typed number converts the text",
         "Dim v, n As Long\nv = \"5\"\nn = 5\nPrint v = n", "True\n"},
        {"rule: two Variants, text against number: the number is less",
         "Dim a, b\na = \"1\"\nb = 2\nPrint a < b; a > b; b < a", "FalseTrueTrue\n"},
        {"rule: two Variants never convert, so no 13", "Dim a, b\na = \"abc\"\nb = 1\nPrint a = b",
         "False\n"},
        {"Empty against text is \"\", against a number is 0", "Dim e\nPrint e = \"\"; e = 0", "TrueTrue\n"},
    });
}

// Len of a variable with a declared number type gives its storage size in bytes, not the length of
// its printed text: an Integer gives 2, a Date 8. A Variant, a String or an expression is measured
// as text, so a Variant holding 12345 gives 5.
TEST(VmSemantics, LenOfTypedVariables)
{
    RunTable({
        {"each number type's storage size",
         "Dim i As Integer, l As Long, s As Single, d As Double, c As Currency, t As Date, b As Boolean, y "
         "As "
         "Byte\nPrint Len(i); Len(l); Len(s); Len(d); Len(c); Len(t); Len(b); Len(y)",
         " 2  4  4  8  8  8  2  1 \n"},
        {"a Variant measures its text", "Dim v\nv = 12345\nPrint Len(v)", " 5 \n"},
        {"a String measures its text, String * n its n characters",
         "Dim s As String, f As String * 6\ns = \"abc\"\nPrint Len(s); Len(f)", " 3  6 \n"},
        {"an element of a typed array", "Dim a(3) As Double\nPrint Len(a(1))", " 8 \n"},
        {"an element's subscript is still checked", "Dim a(3) As Double\nPrint Len(a(9))", "", 9, 3},
        {"a record: the sum of its fields (no padding; String * n its n)",
         "Type R\na As Integer\nb As Long\nc As Double\nd As String * 3\nEnd Type\nSub Main()\nDim r As R\n"
         "Print Len(r); Len(r.b)\nEnd Sub\n",
         " 17  4 \n"},
        {"a record with a record and a fixed array inside",
         "Type P\nX As Long\nY As Long\nEnd Type\nType Q\nA As P\nB(1 To 3) As Integer\nEnd Type\nSub "
         "Main()\n"
         "Dim q As Q\nPrint Len(q)\nEnd Sub\n",
         " 14 \n"},
        {"an expression is measured as text", "Dim n As Long\nn = 123\nPrint Len(n & \"\"); Len(CStr(n))",
         " 3  3 \n"},
    });
}

// Err, with its Source and Description, is reset by each On Error statement, by Resume Next, by
// Resume label, and by Exit Function and Exit Sub. Running off End Sub does not reset it, so S's
// error 11 is still visible to Main.
TEST(VmSemantics, ErrIsClearedByOnErrorResumeAndExit)
{
    // In the last case, the handler's On Error GoTo 0 does not end the active handler. Error 6
    // therefore cannot be handled inside S and passes to Main's Resume Next, which prints 6 rather
    // than 5.
    RunTable({
        {"On Error Resume Next clears",
         "On Error Resume Next\nError 5\nOn Error Resume Next\nPrint Err.Number", " 0 \n"},
        {"On Error GoTo 0 clears",
         "On Error Resume Next\nError 5\nOn Error GoTo 0\nPrint Err.Number; Err.Description = \"\"",
         " 0 True\n"},
        {"On Error GoTo label clears",
         "On Error Resume Next\nError 5\nOn Error GoTo H\nPrint Err.Number\nExit Sub\nH:\nPrint \"h\"",
         " 0 \n"},
        {"Resume Next clears",
         "On Error GoTo H\nError 5\nPrint Err.Number\nExit Sub\nH:\nPrint Err.Number;\nResume Next",
         " 5  0 \n"},
        {"Resume label clears", "On Error GoTo H\nError 7\nT:\nPrint Err.Number\nExit Sub\nH:\nResume T",
         " 0 \n"},
        {"Exit Function clears what the function left",
         "Function F()\nOn Error Resume Next\nError 11\nExit Function\nEnd Function\nSub Main()\nF\nPrint "
         "Err.Number\nEnd Sub\n",
         " 0 \n"},
        {"Exit Sub clears, also Source",
         "Sub S()\nOn Error Resume Next\nErr.Raise 1000, \"src\", \"d\"\nExit Sub\nEnd Sub\nSub Main()\nS\n"
         "Print Err.Number; \"[\" & Err.Source & Err.Description & \"]\"\nEnd Sub\n",
         " 0 []\n"},
        {"rule: reaching End Sub does not clear",
         "Sub S()\nOn Error Resume Next\nError 11\nEnd Sub\nSub Main()\nS\nPrint Err.Number\nEnd Sub\n",
         " 11 \n"},
        {"On Error GoTo 0 inside a handler keeps the handler active: the next error goes to the caller",
         "Sub S()\nOn Error GoTo H\nError 5\nExit Sub\nH:\nOn Error GoTo 0\nError 6\nEnd Sub\nSub Main()\nOn "
         "Error "
         "Resume Next\nS\nPrint Err.Number\nEnd Sub\n",
         " 6 \n"},
    });
}

// Built-in vb constants have fixed values (vbTrue is -1, vbObjectError is a Long). Their names
// match in any letter case, even under Option Explicit. A script's own Dim of the same name takes
// precedence, and assigning to a constant is compile error 1032.
TEST(VmSemantics, BuiltInConstants)
{
    RunTable({
        {"line ends and control characters",
         "Print Asc(vbCr); Asc(vbLf); vbCrLf = Chr(13) & Chr(10); vbNewLine = vbCrLf; Asc(vbTab); "
         "Asc(vbNullChar); Len(vbNullString); Asc(vbBack); Asc(vbFormFeed); Asc(vbVerticalTab)",
         " 13  10 TrueTrue 9  0  0  8  12  11 \n"},
        {"truth and comparison", "Print vbTrue; vbFalse; vbUseDefault; vbBinaryCompare; vbTextCompare",
         "-1  0 -2  0  1 \n"},
        {"VarType constants match VarType",
         "Print vbEmpty; vbNull; vbInteger; vbLong; vbSingle; vbDouble; vbCurrency; vbDate; vbString; "
         "vbObject; "
         "vbError; vbBoolean; vbVariant; vbByte; vbArray; VarType(\"a\") = vbString",
         " 0  1  2  3  4  5  6  7  8  9  10  11  12  17  8192 True\n"},
        {"days and weeks",
         "Print vbUseSystemDayOfWeek; vbSunday; vbSaturday; vbFirstJan1; vbFirstFourDays; vbFirstFullWeek; "
         "Weekday(#2026-12-13#) = vbSunday",
         " 0  1  7  1  2  3 True\n"},
        {"message box buttons and answers",
         "Print vbOKOnly; vbYesNo; vbCritical; vbQuestion; vbExclamation; vbInformation; vbDefaultButton2; "
         "vbOK; vbCancel; vbYes; vbNo",
         " 0  4  16  32  48  64  256  1  2  6  7 \n"},
        {"colours", "Print vbBlack; vbRed; vbGreen; vbBlue; vbYellow; vbMagenta; vbCyan; vbWhite",
         " 0  255  65280  16711680  65535  16711935  16776960  16777215 \n"},
        {"Err.Raise vbObjectError + 1 keeps its number",
         "On Error Resume Next\nErr.Raise vbObjectError + 1\nPrint Err.Number; TypeName(vbObjectError)",
         "-2147221503 Long\n"},
        {"any case, and under Option Explicit",
         "Option Explicit\nSub Main()\nPrint VBCRLF = vbCrLf; VbRed\nEnd Sub\n", "True 255 \n"},
        {"a script's own name comes first", "Dim vbRed\nvbRed = 1\nPrint vbRed", " 1 \n"},
        {"they are constants", "vbRed = 1", "", 1032, 2},
    });
}

// A variable passed to a ByRef parameter must have exactly the parameter's type, or compiling
// fails with 1034. Integer, Double and Variant variables are rejected, and so are an array of
// another element type and a record with the same fields under another type name.
TEST(VmSemantics, ByRefArgumentTypeMismatch)
{
    const char* sub = "Sub Twice(ByRef n As Long)\nn = n * 2\nEnd Sub\n";
    std::string integerVariable =
        std::string(sub) + "Sub Main()\nDim i As Integer\ni = 2\nTwice i\nEnd Sub\n";
    std::string doubleVariable = std::string(sub) + "Sub Main()\nDim d As Double\nTwice d\nEnd Sub\n";
    std::string arrayOfOther = "Sub S(a() As Long)\nEnd Sub\nSub Main()\nDim b(2) As Integer\nS b\nEnd Sub\n";
    std::string otherRecord = "Type A\nx As Long\nEnd Type\nType B\nx As Long\nEnd Type\nSub S(r As A)\nEnd "
                              "Sub\nSub Main()\nDim b As B\nS b\nEnd Sub\n";
    // "Twice i + 1" and "Twice (i)" each pass a temporary value, so there is no 1034 and i stays
    // 2.
    std::string expression =
        std::string(sub) + "Sub Main()\nDim i As Integer\ni = 2\nTwice i + 1\nTwice (i)\nPrint i\nEnd Sub\n";
    std::string variant = std::string(sub) + "Sub Main()\nDim v\nv = 4\nTwice v\nPrint v\nEnd Sub\n";
    // With a Long variable the reference reaches Twice, so n goes from 4 to 8.
    std::string same = std::string(sub) + "Sub Main()\nDim n As Long\nn = 4\nTwice n\nPrint n\nEnd Sub\n";
    RunTable({
        {"an Integer variable to a ByRef Long", integerVariable.c_str(), "", 1034, 7},
        {"a Double variable to a ByRef Long", doubleVariable.c_str(), "", 1034, 6},
        {"an array of another element type", arrayOfOther.c_str(), "", 1034, 5},
        {"a record of another type", otherRecord.c_str(), "", 1034, 11},
        {"expressions and parenthesised variables pass by value", expression.c_str(), " 2 \n"},
        {"a Variant variable to a ByRef Long", variant.c_str(), "", 1034, 7},
        {"the same type passes by reference", same.c_str(), " 8 \n"},
    });
}

// A function declared As T() returns a whole array. The result can be assigned to a dynamic array,
// measured directly with UBound and LBound, or indexed in place. The array keeps its own lower
// bound, so Halves gives LBound 1 and d(3) = 3 / 2 = 1.5.
TEST(VmSemantics, ArraysAsFunctionResults)
{
    // Squares(n) fills indices 0 to n with i * i. So Squares(3) has UBound 3 and Squares(3)(2) = 2
    // * 2 = 4, while Squares(4) has UBound 4.
    const char* squares =
        "Function Squares(n As Long) As Long()\nDim a() As Long, i As Long\nReDim a(n)\nFor i = 0 "
        "To n\na(i) = i * i\nNext\nSquares = a\nEnd Function\n";
    std::string assigned = std::string(squares) +
                           "Sub Main()\nDim b() As Long\nb = Squares(3)\nPrint UBound(b); b(2)\nEnd Sub\n";
    std::string direct = std::string(squares) +
                         "Sub Main()\nPrint UBound(Squares(4)); Squares(3)(2); LBound(Squares(1))\nEnd Sub\n";
    RunTable({
        {"assigned to a dynamic array", assigned.c_str(), " 3  4 \n"},
        {"used directly: UBound(F(4)) and F(3)(2)", direct.c_str(), " 4  4  0 \n"},
        {"a String array from Split",
         "Function Words() As String()\nWords = Split(\"a b c\")\nEnd Function\nSub Main()\nDim w() As "
         "String\nw = Words()\nPrint w(1); UBound(Words); Words()(2)\nEnd Sub\n",
         "b 2 c\n"},
        {"a Double array with its own lower bound",
         "Function Halves(n As Long) As Double()\nDim a() As Double, i As Long\nReDim a(1 To n)\nFor i = 1 "
         "To "
         "n\na(i) = i / 2\nNext\nHalves = a\nEnd Function\nSub Main()\nDim d() As Double, v\nd = "
         "Halves(3)\nv = "
         "Halves(2)\nPrint LBound(d); d(3); TypeName(v)\nEnd Sub\n",
         " 1  1.5 Double()\n"},
        {"As Variant holding an array",
         "Function G(n) As Variant\nG = Array(1, 2, n)\nEnd Function\nSub Main()\nDim v\nv = G(7)\nPrint "
         "v(2); "
         "G(8)(2); UBound(G(1))\nEnd Sub\n",
         " 7  8  2 \n"},
        {"a result never assigned has no bounds (9)",
         "Function None() As Long()\nEnd Function\nSub Main()\nPrint UBound(None())\nEnd Sub\n", "", 9, 4},
        {"an array of records",
         "Type P\nX As Long\nEnd Type\nFunction Ps() As P()\nDim a(1 To 2) As P\na(2).X = 5\nPs = a\nEnd "
         "Function\nSub Main()\nDim q() As P\nq = Ps()\nPrint q(2).X; UBound(Ps())\nEnd Sub\n",
         " 5  2 \n"},
    });
}

// Records hold other records and fixed arrays of records and Integers. Member paths of any depth
// can be read, written, passed ByRef and used as With targets. Assigning a whole record copies it,
// so changing the copy leaves the source as it was.
TEST(VmSemantics, RecordsInRecords)
{
    // Rect holds two Pt members, a Corners array indexed 1 to 2 and a Tags array indexed 0 to 2.
    // So r.Tags(3) is out of bounds, and LBound(r.Corners) is 1.
    const char* types =
        "Type Pt\nX As Long\nY As Long\nEnd Type\nType Rect\nTopLeft As Pt\nBottomRight As Pt\n"
        "Corners(1 To 2) As Pt\nTags(0 To 2) As Integer\nEnd Type\n";
    // One case: Main's body, the expected output, and an expected error with its line. Error and
    // line default to 0, so a case that lists only output expects no error.
    struct Program
    {
        const char* name;
        const char* main;
        const char* output;
        int32_t error = 0;
        int32_t line = 0; // within Main, its header line 1
    };
    // The With case reads a(i).Corners(i) once, at i = 2, so resetting i to 1 inside With still
    // writes a(2).Corners(2).X. The ByRef case doubles 3 to 6 and 5 to 10, bumps Tags(1) from 0 to
    // 1, and Grow adds 10 to BottomRight.X.
    const Program programs[] = {
        {"a field of a field",
         "Dim r As Rect\nr.BottomRight.X = 5\nr.BottomRight.Y = r.BottomRight.X + 1\nPrint "
         "r.BottomRight.X; r.BottomRight.Y; r.TopLeft.X",
         " 5  6  0 \n"},
        {"whole-record assignment from a member is a copy",
         "Dim r As Rect, p As Pt\nr.BottomRight.X = 5\np = r.BottomRight\np.X = 9\nPrint p.X; "
         "r.BottomRight.X",
         " 9  5 \n"},
        {"a member assigned a whole record",
         "Dim r As Rect, p As Pt\np.Y = 4\nr.TopLeft = p\nr.Corners(2) = "
         "p\nPrint r.TopLeft.Y; r.Corners(2).Y",
         " 4  4 \n"},
        {"records and scalars in a fixed array field",
         "Dim r As Rect\nr.Corners(2).Y = 7\nr.Tags(1) = 3\nPrint r.Corners(2).Y; r.Tags(1); "
         "LBound(r.Corners); "
         "UBound(r.Tags)",
         " 7  3  1  2 \n"},
        {"an element of an array field checks its bounds", "Dim r As Rect\nr.Tags(3) = 1", "", 9, 3},
        {"an element of an array of records, then deeper",
         "Dim a(1 To 3) As Rect\na(2).TopLeft.X = 13\na(2).Corners(1).Y = 14\nPrint a(2).TopLeft.X; "
         "a(2).Corners(1).Y; a(1).TopLeft.X",
         " 13  14  0 \n"},
        {"With on a member and on an element of an array field, nested",
         "Dim r As Rect\nWith r\nWith .BottomRight\n.Y = 11\nEnd With\nWith .Corners(1)\n.X = 12\nEnd "
         "With\nEnd "
         "With\nWith r.TopLeft\n.Y = 9\nEnd With\nPrint r.BottomRight.Y; r.Corners(1).X; r.TopLeft.Y",
         " 11  12  9 \n"},
        {"With on an array element reads its subscript once",
         "Dim a(1 To 3) As Rect, i As Long\ni = 2\nWith a(i).Corners(i)\ni = 1\n.X = 5\nEnd With\nPrint "
         "a(2).Corners(2).X; a(1).Corners(1).X",
         " 5  0 \n"},
        {"records passed ByRef at any depth",
         "Dim r As Rect\nr.TopLeft.X = 3\nr.Corners(2).Y = 5\nTwice r.TopLeft.X\nTwice r.Corners(2).Y\nBump "
         "r.Tags(1)\nGrow r\nPrint r.TopLeft.X; r.Corners(2).Y; r.Tags(1); r.BottomRight.X",
         " 6  10  1  10 \n"},
        {"a record returned from a function, into a member",
         "Dim r As Rect\nr.BottomRight = MakePt(3, 4)\nPrint r.BottomRight.X; r.BottomRight.Y", " 3  4 \n"},
        {"a record holding another is a copy when assigned",
         "Dim r As Rect, s As Rect\nr.Corners(1).X = 1\ns = r\ns.Corners(1).X = 2\nPrint r.Corners(1).X; "
         "s.Corners(1).X",
         " 1  2 \n"},
    };
    // Twice, Bump, Grow and MakePt sit before Main in every program, so the ByRef and
    // function-result cases can call them.
    const char* procs =
        "Sub Twice(n As Long)\nn = n * 2\nEnd Sub\nSub Bump(n As Integer)\nn = n + 1\nEnd Sub\n"
        "Sub Grow(r As Rect)\nr.BottomRight.X = r.BottomRight.X + 10\nEnd Sub\n"
        "Function MakePt(x As Long, y As Long) As Pt\nMakePt.X = x\nMakePt.Y = y\nEnd Function\n";
    int headerLines = 0;
    for (const char* c = types; *c; ++c)
        headerLines += *c == '\n';
    for (const char* c = procs; *c; ++c)
        headerLines += *c == '\n';
    // Each program is built and run here rather than through RunTable, because the shared text
    // comes before Main and the reported line must be shifted back.
    for (const Program& p : programs)
    {
        std::string source = std::string(types) + procs + "Sub Main()\n" + p.main + "\nEnd Sub\n";
        quill::RunOutcome outcome = quill::RunSource(source);
        EXPECT_EQ(outcome.output, p.output) << p.name << "\n" << outcome.diagnostic;
        EXPECT_EQ(outcome.errorNumber, p.error) << p.name << "\n" << outcome.diagnostic;
        if (p.error)
        {
            EXPECT_EQ(outcome.errorLine - headerLines, p.line) << p.name;
        }
    }
}

TEST(VmSemantics, WholeNumbersMeetingDoubles)
{
    RunTable({
        {"Long and Double mix into a Double",
         "Dim n As Long, d As Double\nn = 3\nd = 0.5\nPrint n * d; n + d; d - n; TypeName(n * d)",
         " 1.5  3.5 -2.5 Double\n"},
        {"/ between whole numbers is a Double division",
         "Dim n As Long, i As Integer\nn = 7\ni = 2\nPrint n / 2; n / i; i / 4; TypeName(n / i)",
         " 3.5  3.5  0.5 Double\n"},
        {"\\ and Mod stay whole", "Dim n As Long\nn = 7\nPrint n \\ 2; n Mod 4; TypeName(n \\ 2)",
         " 3  3 Long\n"},
        {"comparisons across the two",
         "Dim n As Long, d As Double\nn = 2\nd = 2.5\nPrint n < d; d > 2; n = 2#", "TrueTrueTrue\n"},
        {"a Long past what a Single holds stays exact", "Dim n As Long\nn = 2147483647\nPrint n + 0.5",
         " 2147483647.5 \n"},
        {"Integer and Byte meet Doubles too",
         "Dim i As Integer, b As Byte, d As Double\ni = 3\nb = 4\nd = 0.25\nPrint i * d; b * d; b / i > 1",
         " 0.75  1 True\n"},
        {"whole division by zero", "Dim n As Long, z As Long\nn = 1\nPrint n / z", "", 11, 4},
        {"zero by zero overflows", "Dim z As Long\nPrint z / z", "", 6, 3},
        {"a Double result too large overflows", "Dim n As Long, d As Double\nn = 10\nd = 1E+308\nPrint d * n",
         "", 6, 5},
    });
}

} // namespace
