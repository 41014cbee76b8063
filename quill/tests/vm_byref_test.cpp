// ByRef arguments that are array elements or record fields: the callee's writes reach the element after a
// normal return, the subscripts are evaluated once, and a callee that raises leaves the element as it was.
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct VmByrefCase
{
    const char* name;
    const char* body;   // statements of Main
    const char* output; // expected Print output
};

// Procedures every case may call; k counts the calls of Nxt.
const char* kPrelude = R"(Type Pt
    x As Long
    tag As String
End Type
Dim k As Long
Dim g(3) As Long

Sub Inc(n As Long)
    n = n + 1
End Sub

Sub IncByVal(ByVal n As Long)
    n = n + 1
End Sub

Sub Bang(ByRef s As String)
    s = s & "!"
End Sub

Sub SwapAny(a, b)
    Dim t
    t = a: a = b: b = t
End Sub

Sub SetThenFail(n As Long)
    n = 99
    Err.Raise 5
End Sub

Function IncF(n As Long) As Long
    n = n + 1
    IncF = n * 10
End Function

Function Nxt() As Long
    k = k + 1
    Nxt = k
End Function

Sub IncFirst(arr() As Long)
    Inc arr(0)
End Sub

Sub IncPt(p As Pt)
    p.x = p.x + 1
    p.tag = p.tag & "+"
End Sub
)";

void VmByrefRunTable(const std::vector<VmByrefCase>& cases)
{
    for (const auto& c : cases)
    {
        std::string source = std::string(kPrelude) + "Sub Main()\n" + c.body + "\nEnd Sub\n";
        quill::RunOutcome outcome = quill::RunSource(source);
        EXPECT_EQ(outcome.output, c.output) << c.name << "\n" << outcome.diagnostic;
        EXPECT_EQ(outcome.errorNumber, 0) << c.name << "\n" << outcome.diagnostic;
    }
}

TEST(VmByRef, ElementsAndFieldsReceiveTheCalleesWrites)
{
    VmByrefRunTable({
        {"an element of a local array", "Dim a(5) As Long\na(3) = 7\nInc a(3)\nPrint a(3); a(2)", " 8  0 \n"},
        {"with Call and parentheses", "Dim a(5) As Long\nCall Inc(a(1))\nPrint a(1)", " 1 \n"},
        {"a two-dimensional element", "Dim m(2, 3) As Long\nm(1, 2) = 4\nInc m(1, 2)\nPrint m(1, 2); m(2, 1)",
         " 5  0 \n"},
        {"an element of a module-level array", "Inc g(2)\nInc g(2)\nPrint g(2)", " 2 \n"},
        {"an element of an array parameter", "Dim a(2) As Long\nIncFirst a\nIncFirst a\nPrint a(0)", " 2 \n"},
        {"a String element", "Dim s(1) As String\ns(1) = \"hi\"\nBang s(1)\nPrint s(1)", "hi!\n"},
        {"two Variant elements swap",
         "Dim v(2)\nv(0) = \"x\": v(2) = 5\nSwapAny v(0), v(2)\nPrint v(0); \" \"; v(2)", " 5  x\n"},
        {"a field of a record variable", "Dim r As Pt\nr.x = 41\nInc r.x\nBang r.tag\nPrint r.x; r.tag",
         " 42 !\n"},
        {"a field of a record in an array",
         "Dim ps(2) As Pt\nInc ps(1).x\nInc ps(1).x\nPrint ps(1).x; ps(0).x", " 2  0 \n"},
        {"a field inside With", "Dim r As Pt\nWith r\nInc .x\nEnd With\nPrint r.x", " 1 \n"},
        {"an element of an array a Variant holds",
         "Dim v\nv = Split(\"a,b,c\", \",\")\nSwapAny v(0), v(2)\nPrint Join(v, \"\")", "cba\n"},
        {"a whole record element", "Dim ps(1) As Pt\nIncPt ps(1)\nIncPt ps(1)\nPrint ps(1).x; ps(1).tag",
         " 2 ++\n"},
        {"a function's write is there when the expression reads the element after it",
         "Dim a(2) As Long\na(2) = 1\nPrint IncF(a(2)); a(2)", " 20  2 \n"},
    });
}

TEST(VmByRef, CopiesStayCopies)
{
    VmByrefRunTable({
        {"ByVal", "Dim a(1) As Long\nIncByVal a(1)\nPrint a(1)", " 0 \n"},
        {"an argument in its own parentheses", "Dim a(1) As Long\nInc (a(1))\nPrint a(1)", " 0 \n"},
        {"an element of another type in its own parentheses converts into a copy",
         "Dim d(1) As Double\nd(1) = 1.5\nInc (d(1))\nPrint d(1)", " 1.5 \n"},
    });
}

TEST(VmByRef, SubscriptsAreEvaluatedOnce)
{
    VmByrefRunTable({
        {"a subscript with a side effect", "Dim a(5) As Long\nInc a(Nxt())\nPrint k; a(1); a(2)",
         " 1  1  0 \n"},
        {"a subscript changed by the callee itself",
         "Dim a(5) As Long\nDim i As Long\ni = 2\nSwapAny i, a(i)\nPrint i; a(2); a(0)", " 0  2  0 \n"},
    });
}

TEST(VmByRef, ACalleeThatRaisesLeavesTheElementAsItWas)
{
    // The element receives the callee's value only when the call returns normally: an error that On Error
    // passes over, or that a handler catches, leaves it as it was (a plain variable is written in place).
    VmByrefRunTable({
        {"Resume Next",
         "Dim a(3) As Long, n As Long\na(3) = 7\nOn Error Resume Next\nSetThenFail a(3)\nSetThenFail n\n"
         "Print a(3); n; Err.Number",
         " 7  99  5 \n"},
        {"a handler",
         "Dim r As Pt\nr.x = 1\nOn Error GoTo h\nSetThenFail r.x\nPrint \"not here\"\nExit Sub\nh:\nPrint "
         "r.x; Err.Number",
         " 1  5 \n"},
    });
}

} // namespace
