// The code the compiler shapes for speed against what the plain code does: literals converted to their
// target's type at compile time, and the instructions the machine joins into one. Each case runs where the
// shortcut applies and where it must step aside (a value out of range, a conversion, an error), with the
// same results, error numbers and lines.
#include "quill/codegen.h"
#include "quill/tests/vm_table_support.h"
#include "quill/vm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(VmFusedCode, LiteralsTakeTheirTargetsTypeAsTheRunWould)
{
    // Fractions go into whole types by rounding half to even: 2.5 gives 2, 3.5 gives 4, 0.5 gives
    // 0 and CLng(-2.5) gives -2. The counter of For i = 1.5 To 3 starts at 2, so the loop prints 2
    // and 3. The earlier loop sums 0 + 1 + 2 into n, giving 3.
    quill_test::RunTable({
        {"whole literals into every number type",
         "Dim l As Long, i As Integer, b As Byte, s As Single, d As Double, c As Currency\n"
         "l = 0: i = 7: b = 255: s = 3: d = 2: c = 5\n"
         "Print TypeName(l); l; TypeName(i); i; TypeName(b); b; TypeName(s); s; TypeName(d); d; "
         "TypeName(c); c",
         "Long 0 Integer 7 Byte 255 Single 3 Double 2 Currency 5 \n"},
        {"fractions round half to even into whole types",
         "Dim l As Long, i As Integer, b As Byte\nl = 2.5: i = 3.5: b = 0.5\nPrint l; i; b; CLng(-2.5)",
         " 2  4  0 -2 \n"},
        {"Booleans, dates and currency from literals",
         "Dim t As Boolean, f As Boolean, d As Date, c As Currency, n As Long\n"
         "t = 5: f = 0: d = 1: c = 1.23456: n = True\nPrint t; f; Format$(d, \"yyyy-mm-dd\"); c; n",
         "TrueFalse1899-12-31 1.2346 -1 \n"},
        {"a literal too large for a Byte is error 6 at its line when it runs",
         "Dim b As Byte\nPrint \"before\"\nb = 256", "before\n", 6, 4},
        {"a literal too large for an Integer is error 6 and Resume Next goes on",
         "Dim i As Integer\nOn Error Resume Next\ni = 40000\nPrint Err.Number; i", " 6  0 \n"},
        {"a negative literal into a Byte", "Dim b As Byte\nb = -1", "", 6, 3},
        {"a text literal still converts at run time", "Dim l As Long\nl = \"12\"\nPrint l + 1; TypeName(l)",
         " 13 Long\n"},
        {"a function result takes a literal in its type",
         "Function F() As Long\nF = 2.5\nEnd Function\nSub Main()\nPrint F(); TypeName(F())\nEnd Sub\n",
         " 2 Long\n"},
        {"array elements take literals in their type",
         "Dim a(2) As Long, b(1) As Byte\na(1) = 1.5: b(0) = 200\nPrint a(1); TypeName(a(1)); b(0)\nb(1) = "
         "300",
         " 2 Long 200 \n", 6, 5},
        {"For counters start from a literal in their type",
         "Dim i As Long, n As Long\nFor i = 0 To 2\nn = n + i\nNext\nFor i = 1.5 To 3\nPrint i;\nNext\n"
         "Print n; TypeName(i)",
         " 2  3  3 Long\n"},
        {"an Integer counter started past its range", "Dim i As Integer\nFor i = 40000 To 1\nNext", "", 6, 3},
    });
}

// Reads and writes of elements whose subscript is a local variable. The cases cover typed and
// Variant targets, and subscripts of other types, where g = 1.6 rounds to element 2. They also
// cover a lower bound of 1 and an undimensioned array, each error 9, and a scalar used as an
// array, which is error 13. Arrays passed by reference and module arrays are included too.
TEST(VmFusedCode, ElementsAtLocalSubscripts)
{
    // In the shared-array case b = a gives b its own elements. Storing 4 into a(1) must therefore
    // leave b(1) at 0. In the read-and-write case c(r) = c(r) - 1 reads 5 before storing 4 into
    // the same element.
    quill_test::RunTable({
        {"Long and Double elements into locals of their type, and onto the stack",
         "Dim a(3) As Long, d(3) As Double, i As Long, x As Long, y As Double\n"
         "For i = 0 To 3\na(i) = i * 10\nd(i) = i / 4\nNext\ni = 2\nx = a(i)\ny = d(i)\n"
         "Print x; y; a(i) + 1; d(i) * 2",
         " 20  0.5  21  1 \n"},
        {"an element into a Variant or a local of another type keeps the element's type",
         "Dim a(3) As Long, d(3) As Double, i As Long, v, z As Double, n As Long\ni = 1\na(1) = 7\nd(1) = "
         "2.5\n"
         "v = a(i)\nz = a(i)\nn = d(i)\nPrint TypeName(v); v; TypeName(z); z; n",
         "Long 7 Double 7  2 \n"},
        {"Variant elements and subscripts of other types",
         "Dim v(2), s(2) As String, k As Integer, g As Double, t As String\nv(1) = \"one\": v(2) = 2\n"
         "s(2) = \"two\"\nk = 1\ng = 1.6\nt = \"2\"\nPrint v(k); v(g); s(g); v(t)",
         "one 2 two 2 \n"},
        {"a subscript past the upper bound is error 9 at its line",
         "Dim a(3) As Long, i As Long, x As Long\ni = 4\nx = a(i)", "", 9, 4},
        {"a subscript below a lower bound other than 0",
         "Dim a(1 To 3) As Double, i As Long, x As Double\ni = 0\nx = a(i)", "", 9, 4},
        {"an array not yet dimensioned", "Dim a() As Long, i As Long, x As Long\nx = a(i)", "", 9, 3},
        {"a local that is no array", "Dim a As Long, i As Long, x As Long\nx = a(i)", "", 13, 3},
        {"arrays passed by reference and module arrays",
         "Dim g(2) As Long\nSub P(a() As Long, ByVal i As Long)\nDim j As Long, x As Long\nj = i + 1\n"
         "a(j) = i\nx = a(j)\ng(i) = x\nPrint x; g(i); a(i)\nEnd Sub\nSub Main()\nDim b(3) As Long\nb(1) = "
         "5\n"
         "P b, 1\nPrint b(2)\nEnd Sub\n",
         " 1  1  5 \n 1 \n"},
        {"locals stored into elements of their type",
         "Dim a(2) As Long, d(2) As Double, i As Long, x As Long, y As Double\ni = 2\nx = 9\ny = 1.25\n"
         "a(i) = x\nd(i) = y\nPrint a(2); d(2)",
         " 9  1.25 \n"},
        {"a store into a shared array changes that copy only",
         "Dim a() As Long, b() As Long, i As Long, x As Long\nReDim a(2)\nb = a\ni = 1\nx = 4\na(i) = x\n"
         "Print a(1); b(1)",
         " 4  0 \n"},
        {"locals of another type convert into the element",
         "Dim a(2) As Long, d(2) As Double, v(2), i As Long, s As String, y As Double, x As Long\n"
         "i = 1\ns = \"12\"\ny = 2.5\nx = 3\na(i) = s\na(0) = y\nd(i) = x\nv(i) = x\n"
         "Print a(1); a(0); d(1); TypeName(v(1))",
         " 12  2  3 Long\n"},
        {"a store past the bounds is error 9 at its line",
         "Dim a(2) As Double, i As Long, y As Double\ni = -1\na(i) = y", "", 9, 4},
        {"an element read and written in one statement",
         "Dim c(3) As Long, r As Long\nr = 2\nc(r) = 5\nc(r) = c(r) - 1\nPrint c(r)", " 4 \n"},
    });
}

// Double arithmetic between two locals, and between a local and a value already computed on the
// stack. For example, (a + b) / c is 3.5 / 4 = 0.875. A nonzero value divided by a zero local is
// error 11. Zero over zero, and 1E+308 squared, are error 6.
TEST(VmFusedCode, DoubleOperationsOnLocals)
{
    // Under Resume Next the failed division assigns nothing, so r keeps its initial 0 and
    // Err.Number prints 11.
    quill_test::RunTable({
        {"two locals, and a local with the value below it",
         "Dim a As Double, b As Double, c As Double, r As Double, v\na = 1.5\nb = 2\nc = 4\n"
         "r = a * b\nv = a + b\nPrint r; v; TypeName(v); a - b; b / c; (a + b) * c; (a + b) - c; (a + b) / c",
         " 3  3.5 Double-0.5  0.5  14 -0.5  0.875 \n"},
        {"a local divided by a zero local", "Dim a As Double, b As Double, r As Double\na = 1\nr = a / b", "",
         11, 4},
        {"zero divided by a zero local", "Dim a As Double, b As Double, r As Double\nr = a / b", "", 6, 3},
        {"past the largest Double", "Dim a As Double, r As Double\na = 1E+308\nr = a * a", "", 6, 4},
        {"the value below divided by a zero local",
         "Dim a As Double, b As Double, r As Double\nOn Error Resume Next\na = 1\nr = (a + a) / b\n"
         "Print Err.Number; r",
         " 11  0 \n"},
    });
}

// Copies from one local to another, including self-copies such as a = a and t = t, and two locals
// pushed one after the other. A copied String or Variant must stay independent: after s = s & "c",
// t still prints "ab". The Variant w copied from v = 3 reports Integer.
TEST(VmFusedCode, LocalsCopiedAndPushedInPairs)
{
    // In the object case Set w = v makes w refer to the collection, and the later v = 5 replaces
    // only v, so w.Count is still 1. In the argument case J(t, s, m + k) gives "y" & "x" & 7 =
    // "yx7", and n + m * k = 2 + 12 = 14.
    quill_test::RunTable({
        {"numbers, Booleans, dates and Variants copied between locals",
         "Dim a As Long, b As Long, d As Double, e As Double, t As Boolean, u As Boolean, x As Date, y As "
         "Date\n"
         "Dim v, w\na = 5\nd = 1.5\nt = True\nx = #2026-12-14#\nv = 3\nb = a\ne = d\nu = t\ny = x\nw = v\na "
         "= a\n"
         "Print b; e; u; Format$(y, \"yyyy-mm-dd\"); w; TypeName(w); a",
         " 5  1.5 True2026-12-14 3 Integer 5 \n"},
        {"strings copied stay apart when one changes",
         "Dim s As String, t As String, v, w\ns = \"ab\"\nt = s\ns = s & \"c\"\nv = s\nw = v\nv = v & \"d\"\n"
         "t = t\nPrint s; \" \"; t; \" \"; v; \" \"; w",
         "abc ab abcd abc\n"},
        {"a number over a string, a string over a number, Decimals and Null",
         "Dim v, w, z\nv = \"text\"\nw = 4\nv = w\nz = CDec(\"1.25\")\nw = z\nPrint v; w; TypeName(w)\n"
         "z = Null\nw = z\nPrint IsNull(w)\nz = \"s\"\nw = z\nPrint w",
         " 4  1.25 Decimal\nTrue\ns\n"},
        {"an object copied between Variants",
         "Dim c As New Collection, v, w\nc.Add 1\nSet v = c\nw = 0\nSet w = v\nv = 5\nPrint w.Count; v",
         " 1  5 \n"},
        {"two locals pushed in a row as arguments and operands",
         "Function J(ByVal a As String, ByVal b As String, ByVal n As Long) As String\nJ = a & b & n\n"
         "End Function\nSub Main()\nDim s As String, t As String, n As Long, m As Long, k As Long\n"
         "s = \"x\"\nt = \"y\"\nn = 2\nm = 3\nk = 4\nPrint J(s, t, n); J(t, s, m + k); n; m; n + m * k\nEnd "
         "Sub\n",
         "xy2yx7 2  3  14 \n"},
    });
}

// One-character strings, made by Mid$ with length 1 or by Chr$, may be shared between variables.
// Changing one copy must still leave the others alone: after Mid$(a, 1, 1) = "q", b and c still
// print y. A byte string from ChrB has LenB 1, against 2 for Chr$. A position past the end gives
// "". Position 0 or a negative length is error 5, and Null is error 94.
TEST(VmFusedCode, OneCharacterStringsAreSharedYetChangeApart)
{
    // Mid$(s, d, 1) with d = 1.5 rounds the position to 2 and gives b. Mid$(n, 3, 1) works on the
    // text of 12345 and gives 3. Mid (without $) of Null & Null stays Null, while the plain Mid of
    // a string has TypeName String.
    quill_test::RunTable({
        {"Mid$ assignment and appending change one copy only",
         "Dim a As String, b As String, c As String, d As String\na = Mid$(\"xyz\", 2, 1)\nb = a\nc = \"y\"\n"
         "Mid$(a, 1, 1) = \"q\"\nd = Chr$(65)\nd = d & \"B\"\nPrint a; b; c; d; Chr$(65); Len(d)",
         "qyyABA 2 \n"},
        {"one-character strings in arrays, records and Variants",
         "Type Pair\nK As String\nEnd Type\nSub Main()\nDim a(1) As String, p As Pair, v, s As String\n"
         "s = \"hello\"\na(0) = Mid$(s, 1, 1)\np.K = Mid$(s, 2, 1)\nv = Mid$(s, 5, 1)\n"
         "a(0) = a(0) & \"j\"\np.K = p.K & \"!\"\nPrint a(0); p.K; v; s; a(1) = \"\"\nEnd Sub\n",
         "hje!ohelloTrue\n"},
        {"byte strings keep their own byte count",
         "Dim b As String, c As String\nb = ChrB(65)\nc = Chr$(65)\nPrint LenB(b); LenB(c); LenB(b & b); "
         "AscW(c)",
         " 1  2  2  65 \n"},
        {"Mid$ of one character at every kind of position",
         "Dim s As String, i As Long, d As Double, n As Long, v\ns = \"abc\" & ChrW(300)\nd = 1.5\nn = "
         "12345\n"
         "For i = 1 To 5\nPrint \"[\" & Mid$(s, i, 1) & \"]\";\nNext\nPrint Mid$(s, d, 1); Mid$(n, 3, 1); "
         "Mid(s, 2, 2); IsNull(Mid(v, 1, 1) & Null); TypeName(Mid(s, 1, 1)); AscW(Mid$(s, 4, 1))",
         "[a][b][c][\xc4\xac][]b3bcFalseString 300 \n"},
        {"Mid$ at position 0", "Dim s As String, i As Long\ns = \"abc\"\nPrint Mid$(s, i, 1)", "", 5, 4},
        {"Mid$ with a negative length", "Dim s As String\ns = \"abc\"\nPrint Mid$(s, 1, -1)", "", 5, 4},
        {"Mid$ of Null", "Dim v\nv = Null\nPrint Mid$(v, 1, 1)", "", 94, 4},
        {"characters past 255 and the empty string",
         "Dim w As String, e As String\nw = ChrW(300)\nw = w & ChrW(301)\ne = Mid$(\"ab\", 3, 1)\n"
         "Print AscW(w); AscW(Mid$(w, 2, 1)); Len(e); Asc(Chr$(255)); Asc(Chr$(0))",
         " 300  301  0  255  0 \n"},
    });
}

// Only ByRef arguments see the callee's changes. In the first case P x, y, z sets y to 2 + 1 * 10
// + 3 = 15, and P 4, y, 5 then sets it to 15 + 40 + 5 = 60; x and z stay 1 and 3. G(x) inside F's
// arguments raises x to 2 and returns 4, so F returns 10 + 4 = 14, and the ByRef c makes y 300.
TEST(VmFusedCode, ValueArgumentsAndReferencesKeepTheirOrder)
{
    quill_test::RunTable({
        {"value, reference and value parameters",
         "Sub P(ByVal a As Long, b As Long, ByVal c As Long)\nb = b + a * 10 + c\na = 0\nc = 0\nEnd Sub\n"
         "Sub Main()\nDim x As Long, y As Long, z As Long\nx = 1\ny = 2\nz = 3\nP x, y, z\nP 4, y, 5\n"
         "Print x; y; z\nEnd Sub\n",
         " 1  60  3 \n"},
        {"a call with references inside another call's values",
         "Function G(n As Long) As Long\nn = n + 1\nG = n * 2\nEnd Function\n"
         "Function F(ByVal a As Long, ByVal b As Long, c As Long) As Long\nc = c * 100\nF = a + b\n"
         "End Function\nSub Main()\nDim x As Long, y As Long\nx = 1\ny = 3\n"
         "Print F(10, G(x), y); x; y\nEnd Sub\n",
         " 14  2  300 \n"},
        {"an element passed by reference after values",
         "Sub Q(ByVal a As Long, e As Long)\ne = e + a\nEnd Sub\nSub Main()\nDim v(2) As Long\n"
         "v(1) = 5\nQ 2, v(1)\nPrint v(1)\nEnd Sub\n",
         " 7 \n"},
        {"optional and ParamArray parameters",
         "Function S(ByVal a As Long, Optional ByVal b As Long = 7, Optional c) As String\n"
         "S = a & \",\" & b & \",\" & IsMissing(c)\nEnd Function\n"
         "Function T(ByVal a As Long, ParamArray r()) As Long\nT = a + UBound(r) + 1\nEnd Function\n"
         "Sub Main()\nPrint S(1); \" \"; S(1, 2); \" \"; S(1, , 3); T(10, 1, 2, 3); T(10)\nEnd Sub\n",
         "1,7,True 1,2,True 1,7,False 13  10 \n"},
        {"deep recursion of value parameters",
         "Function Tak(ByVal x As Long, ByVal y As Long, ByVal z As Long) As Long\n"
         "If y < x Then\nTak = Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y))\nElse\nTak = z\n"
         "End If\nEnd Function\nSub Main()\nPrint Tak(12, 8, 4)\nEnd Sub\n",
         " 5 \n"},
        {"an error in a callee is at the callee's line and the caller goes on after Resume Next",
         "Function D(ByVal a As Long, ByVal b As Long) As Long\nD = a \\ b\nEnd Function\nSub Main()\n"
         "On Error Resume Next\nPrint D(1, 0)\nPrint Err.Number\nOn Error GoTo 0\nPrint D(4, 0)\nEnd Sub\n",
         " 11 \n", 11, 2},
    });
}

// Arguments given by the host to Start are converted to P's parameter types. Long 3 into the
// Double d prints 6. Double 2.5 into the Long n rounds to 2 and prints 3. Long 4 into s prints
// "4", and the Variant v keeps Integer or Empty as given. The text "text" into the Double is error
// 13, and 3e10 into the Long is error 6.
TEST(VmFusedCode, HostArgumentsTakeTheirParametersTypes)
{
    quill::CompileOutput compiled =
        quill::CompileSource("Sub P(ByVal d As Double, ByVal n As Long, s As String, v)\n"
                             "Print d * 2#; TypeName(d); n + 1; TypeName(n); s; TypeName(v)\nEnd Sub\n");
    // The compiled program is used by every case below, so a compile error stops the test here.
    ASSERT_FALSE(compiled.error);
    // The index returned for "P" is what Start takes in every case.
    int proc = compiled.program->FindProc("P");
    // Each case holds the arguments in parameter order, the expected output, and the expected
    // error number, with 0 meaning the start succeeds.
    struct HostArgCase
    {
        std::vector<quill::Value> args;
        const char* output;
        int32_t error;
    };
    const HostArgCase cases[] = {
        {{quill::Value::Long(3), quill::Value::Double(2.5), quill::Value::Long(4), quill::Value::Integer(1)},
         " 6 Double 3 Long4Integer\n",
         0},
        {{quill::Value::Utf8("1.5"), quill::Value::Integer(7), quill::Value::Utf8("x"), quill::Value()},
         " 3 Double 8 LongxEmpty\n",
         0},
        {{quill::Value::Utf8("text"), quill::Value::Long(1), quill::Value::Utf8(""), quill::Value()}, "", 13},
        {{quill::Value::Double(1), quill::Value::Double(3e10), quill::Value::Utf8(""), quill::Value()},
         "",
         6},
    };
    // Each case runs against its own output file, host, script state and thread. Only the compiled
    // program is reused, so nothing one case prints or sets can reach the next.
    for (const HostArgCase& c : cases)
    {
        // std::tmpfile gives an unnamed file that is removed when closed; it collects what Print
        // writes in this case.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        {
            quill::ConsoleHost host(out);
            quill::ScriptState script(compiled.program);
            quill::VmThread thread(script, host);
            // Start receives the converted-argument cases directly. A false result is the signal
            // that an argument could not take its parameter's type.
            bool started = thread.Start(proc, c.args);
            // The expected output is streamed into the failure message so a failing case can be
            // told apart.
            EXPECT_EQ(started, c.error == 0) << c.output;
            // A started thread must run to Finished. A failed start is checked through LastError
            // instead, and its expected output is "", since P's Print never runs.
            if (started)
                EXPECT_EQ(thread.Run(), quill::RunState::Finished);
            else
                EXPECT_EQ(thread.LastError().number, c.error);
        }
        // By this point the block above has ended the thread, script and host, and only then is
        // the file rewound and read back.
        std::rewind(out);
        // The buffer is zeroed, and fread takes at most 255 bytes. The count in got builds the
        // string from exactly the bytes read.
        char text[256] = {};
        size_t got = std::fread(text, 1, sizeof text - 1, out);
        // Closing the temporary file also deletes it.
        std::fclose(out);
        EXPECT_EQ(std::string(text, got), c.output);
    }
}

} // namespace
