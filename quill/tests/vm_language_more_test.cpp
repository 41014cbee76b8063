// VBA's declarations, types and objects that scripts carried over from other hosts use, a table per family:
// each case is the body of Sub Main (or a whole module when it declares its own Main), with its Print output,
// or the error that ends it (a run-time error, or a compile error above 1000) and that error's line (Main's
// header is line 1).
#include "quill/tests/vm_table_support.h"

#include <gtest/gtest.h>

namespace
{

using quill_test::Case;
using quill_test::RunTable;

// Enumerations, used as constants, as qualified names, as a type and inside Const. Members without
// values count on from the member before, starting from 0. With the Color block that gives Red 0,
// Green 5 and Blue 6.
TEST(VmLanguageMore, Enumerations)
{
    const char* colors = "Enum Color\nRed\nGreen = 5\nBlue\nEnd Enum\n";
    // The lambda puts the Enum block in front of each module, so every module declares Color
    // before its procedures.
    auto module = [&](const char* rest) { return std::string(colors) + rest; };
    // The modules are kept in named std::string locals because the table takes their c_str()
    // pointers, which must stay valid while RunTable runs.
    std::string counting = module("Sub Main()\nPrint Red; Green; Blue\nEnd Sub\n");
    std::string qualified = module("Sub Main()\nPrint Color.Blue; TypeName(Color.Red)\nEnd Sub\n");
    // Paint receives c by reference as a Color and prints 6. TypeName(c) gives Long, since the
    // enumeration's type stands for Long.
    std::string asType = module("Sub Main()\nDim c As Color\nc = Blue\nPaint c\nPrint TypeName(c)\nEnd Sub\n"
                                "Sub Paint(x As Color)\nPrint x\nEnd Sub\n");
    // Blue is usable in a constant expression, so K is 6 * 2 = 12.
    std::string inConst = module("Sub Main()\nConst K = Blue * 2\nPrint K\nEnd Sub\n");
    // The local Color As Long takes the enumeration's name, prints its initial 0, and leaves Blue
    // at 6.
    std::string hidden = module("Sub Main()\nDim Color As Long\nPrint Color; Blue\nEnd Sub\n");
    RunTable({
        {"members without values count on from the one before, from 0", counting.c_str(), " 0  5  6 \n"},
        {"Enum.Member names a member, a Long", qualified.c_str(), " 6 Long\n"},
        {"the enumeration's name is a type that stands for Long", asType.c_str(), " 6 \nLong\n"},
        {"members are constants in constant expressions", inConst.c_str(), " 12 \n"},
        {"a variable may share the enumeration's name", hidden.c_str(), " 0  6 \n"},
        {"negative values, expressions over earlier members, access words",
         "Private Enum E\nA = -2\nB\nC = B * 10\nEnd Enum\nPublic Enum F: X = 1: Y: End Enum\n"
         "Sub Main()\nPrint A; B; C; Y\nEnd Sub\n",
         "-2 -1 -10  2 \n"},
        {"a value is a Long: a text is a type mismatch", "Enum E\nA = \"x\"\nEnd Enum\nSub Main()\nEnd Sub\n",
         "", 1023, 2},
        {"counting past the largest Long overflows",
         "Enum E\nA = &H7FFFFFFF\nB\nEnd Enum\nSub Main()\nEnd Sub\n", "", 1006, 3},
        {"a member twice", "Enum E\nA\nA\nEnd Enum\nSub Main()\nEnd Sub\n", "", 1025, 3},
        {"a member that is already a constant", "Const A = 1\nEnum E\nA\nEnd Enum\nSub Main()\nEnd Sub\n", "",
         1025, 3},
        {"an enumeration without its end", "Enum E\nA\nSub Main()\nEnd Sub\n", "", 1002, 3},
        {"a value must be constant", "Dim v As Long\nEnum E\nA = v\nEnd Enum\nSub Main()\nEnd Sub\n", "",
         1027, 3},
        {"Enum stays usable as an ordinary name", "Dim Enum\nEnum = 3\nPrint Enum", " 3 \n"},
    });
}

// Named arguments of built-in functions are matched by name in any letter case and order, after
// any positional ones, and optional ones in the middle may be left out. A name the function lacks
// is 1031, and that includes any name given to Array, which takes a list. A missing required one
// is 1030. String given both by position and by name is 1035.
TEST(VmLanguageMore, NamedArgumentsOfBuiltInFunctions)
{
    // Replace with Count:=1 replaces only the first dot. InStr with Start:=4 on "hello" finds the
    // second l at 4, and with vbTextCompare "x" matches "X" at 2. Pmt at rate 0 is -100 / 4 = -25.
    // A negative Length is not caught when compiling; it is run-time error 5.
    RunTable({
        {"in any order", "Print Mid$(Length:=3, Start:=2, String:=\"abcdef\")", "bcd\n"},
        {"after positional ones", "Print Left(\"abcdef\", Length:=2); Round(2.567, NumDigitsAfterDecimal:=1)",
         "ab 2.6 \n"},
        {"names in any letter case", "Print UCASE(string:=\"x\")", "X\n"},
        {"an optional one left out in the middle",
         "Print Replace(Expression:=\"a.b.c\", Find:=\".\", Replace:=\"-\", Count:=1)", "a-b.c\n"},
        {"InStr without Start starts at 1",
         "Print InStr(String1:=\"hello\", String2:=\"l\"); InStr(String1:=\"aXa\", String2:=\"x\", "
         "Compare:=vbTextCompare)",
         " 3  2 \n"},
        {"InStr with Start", "Print InStr(Start:=4, String1:=\"hello\", String2:=\"l\")", " 4 \n"},
        {"dates and finance",
         "Print DateSerial(Day:=13, Month:=12, Year:=2026); Pmt(Rate:=0, NPer:=4, PV:=100)",
         "12/13/2026-25 \n"},
        {"a name the function does not have", "Print Left(Text:=\"abc\", Length:=1)", "", 1031, 2},
        {"a required one left out", "Print Mid(Start:=2)", "", 1030, 2},
        {"the same one twice", "Print Left(\"abc\", String:=\"d\", Length:=1)", "", 1035, 2},
        {"named ones of a function that takes a list", "Print Array(x:=1)", "", 1031, 2},
        {"a value's errors stay run-time errors", "Print Left(String:=\"abc\", Length:=-1)", "", 5, 2},
    });
}

// Named arguments of a user procedure.
TEST(VmLanguageMore, NamedArgumentsOfProcedures)
{
    const char* show = "Sub Show(a As Long, Optional b As Long = 7, Optional c)\n"
                       "Print a; b; IsMissing(c)\nEnd Sub\n";
    auto module = [&](const char* main) { return std::string("Sub Main()\n") + main + "\nEnd Sub\n" + show; };
    std::string reordered = module("Show b:=2, a:=1");
    std::string defaults = module("Call Show(c:=3, a:=1)");
    std::string twice = module("Show 1, a:=2");
    std::string unknown = module("Show 1, d:=2");
    RunTable({
        {"in any order", reordered.c_str(), " 1  2 True\n"},
        {"an optional one left out takes its default", defaults.c_str(), " 1  7 False\n"},
        {"a name given by position too", twice.c_str(), "", 1035, 2},
        {"a name the procedure does not have", unknown.c_str(), "", 1031, 2},
    });
}

TEST(VmLanguageMore, Erl)
{
    RunTable({
        {"the numbered line the error was in",
         "10 On Error GoTo h\n20 Dim x\n30 x = 1 / 0\n40 Exit Sub\nh:\nPrint Erl; Err.Number", " 30  11 \n"},
        {"a statement after a numbered line belongs to it",
         "10 On Error Resume Next\nDim x\nx = 1 / 0\nPrint Erl", " 10 \n"},
        {"0 without numbered lines", "On Error Resume Next\nError 5\nPrint Erl", " 0 \n"},
        {"0 before any error and after Err.Clear",
         "Print Erl\n10 On Error Resume Next\n20 Error 5\nPrint Erl\nErr.Clear\nPrint Erl",
         " 0 \n 20 \n 0 \n"},
        {"an error in a called procedure counts at the caller's call",
         "Sub Main()\n10 On Error Resume Next\n20 Fails\nPrint Erl\nEnd Sub\nSub Fails()\n5 Error 7\nEnd "
         "Sub\n",
         " 20 \n"},
        {"a numbered line of another procedure is not this one's",
         "Sub Before()\n10 Print\nEnd Sub\nSub Main()\nOn Error Resume Next\nError 5\nPrint Erl\nEnd Sub\n",
         " 0 \n"},
        {"a variable named Erl hides it", "Dim Erl\nErl = 3\nPrint Erl", " 3 \n"},
    });
}

// CVErr makes a Variant of VarType 10 that prints as "Error n". An omitted optional Variant has
// the same VarType and IsError. Arithmetic, comparison or conversion of an Error value is error
// 13, and CVErr(Null) is 94. CVDate(0.5) is half a day after the zero date, so only its time,
// noon, is printed.
TEST(VmLanguageMore, ErrorValuesAndCVDate)
{
    RunTable({
        {"CVErr makes a Variant of subtype Error",
         "Dim v\nv = CVErr(2042)\nPrint VarType(v); TypeName(v); IsError(v); IsError(2042); IsError(Empty)",
         " 10 ErrorTrueFalseFalse\n"},
        {"its text", "Print CVErr(2042); \"|\"; CStr(CVErr(7))", "Error 2042|Error 7\n"},
        {"a function's result may be one",
         "Sub Main()\nDim r\nr = Safe(0)\nIf IsError(r) Then Print \"failed \"; r\nEnd Sub\n"
         "Function Safe(x)\nIf x = 0 Then Safe = CVErr(11) Else Safe = 1 / x\nEnd Function\n",
         "failed Error 11\n"},
        {"an omitted optional argument is an Error value too",
         "Sub Main()\nShow\nEnd Sub\nSub Show(Optional x)\nPrint IsError(x); VarType(x); IsMissing(x)\nEnd "
         "Sub\n",
         "True 10 True\n"},
        {"arithmetic on an Error value", "Print CVErr(5) + 1", "", 13, 2},
        {"comparing Error values", "Print CVErr(5) = CVErr(5)", "", 13, 2},
        {"converting one to a number", "Dim v\nv = CVErr(5)\nPrint CLng(v)", "", 13, 4},
        {"CVErr of Null", "Print CVErr(Null)", "", 94, 2},
        {"CVDate is CDate as a Variant", "Print CVDate(\"2026-12-13\"); TypeName(CVDate(1)); CVDate(0.5)",
         "12/13/2026Date12:00:00 PM\n"},
        {"CVDate of text that is no date", "Print CVDate(\"soon\")", "", 13, 2},
    });
}

// A String assigned to a dynamic Byte array gives its UTF-16 code units, low byte first, from
// index 0. "A" & ChrW(&H20AC) gives 65, 0, 172, 32 with UBound 3. "" gives UBound -1. For an odd
// count, the bytes 65, 0, 66 read back as "A" followed by a character of code 66, so the Len is 2.
// Through a ByRef parameter "abc" fills six bytes, giving UBound 5.
TEST(VmLanguageMore, ByteArraysAndStrings)
{
    RunTable({
        {"a String's UTF-16 code units, low byte first, from 0",
         "Dim b() As Byte\nb = \"A\" & ChrW(&H20AC)\nPrint LBound(b); UBound(b); b(0); b(1); b(2); b(3)",
         " 0  3  65  0  172  32 \n"},
        {"and back", "Dim b() As Byte, s As String\nb = \"Hi\"\nb(0) = 104\ns = b\nPrint s; Len(s)",
         "hi 2 \n"},
        {"through a Variant and CStr",
         "Dim b() As Byte, v\nb = \"ok\"\nv = b\nPrint TypeName(v); CStr(v); v & \"!\"", "Byte()okok!\n"},
        {"the empty String has no bytes",
         "Dim b() As Byte\nb = \"\"\nPrint UBound(b); \"[\" & CStr(b) & \"]\"", "-1 []\n"},
        {"an odd count of bytes keeps the last one",
         "Dim b() As Byte\nReDim b(2)\nb(0) = 65: b(1) = 0: b(2) = 66\nPrint AscW(Mid(CStr(b), 2)); "
         "Len(CStr(b))",
         " 66  2 \n"},
        {"a ByRef Byte array parameter takes a String too",
         "Sub Main()\nDim b() As Byte\nFill b\nPrint UBound(b)\nEnd Sub\nSub Fill(x() As Byte)\nx = "
         "\"abc\"\nEnd "
         "Sub\n",
         " 5 \n"},
        {"a number is no String", "Dim b() As Byte\nb = 5", "", 13, 3},
        {"an array of another type is not text", "Dim a() As Long\nReDim a(1)\nPrint CStr(a)", "", 13, 4},
    });
}

// The Decimal Variant subtype. Quotients keep 28 places: 2 / 3 ends in 7 because the digit after
// is 6. 1E-28 / 2 rounds half to even to 0. Any Decimal operand makes the result Decimal. Errors
// are 6 past the range or for 0 / 0, 11 for division by zero, 13 for text that is no number, and
// 94 for CDec(Null), while Null in arithmetic stays Null.
TEST(VmLanguageMore, DecimalSubtype)
{
    RunTable({
        {"CDec makes a Variant of subtype Decimal",
         "Dim d\nd = CDec(\"0.1\")\nPrint d; TypeName(d); VarType(d); IsNumeric(d)",
         " 0.1 Decimal 14 True\n"},
        {"tenths add up exactly, unlike Doubles",
         "Print CDec(\"0.1\") + CDec(\"0.1\") + CDec(\"0.1\") = CDec(\"0.3\"); 0.1 + 0.1 + 0.1 = 0.3",
         "TrueFalse\n"},
        {"a quotient keeps 28 places, the last rounded half to even", "Print CDec(1) / 3; CDec(2) / 3",
         " 0.3333333333333333333333333333  0.6666666666666666666666666667 \n"},
        {"an exact quotient has no trailing zeros", "Print CDec(1) / 8; CDec(\"1.10\") * 2",
         " 0.125  2.2 \n"},
        {"the largest Decimal, and a tenth of it",
         "Dim m\nm = CDec(\"79228162514264337593543950335\")\nPrint m; m / 10",
         " 79228162514264337593543950335  7922816251426433759354395033.5 \n"},
        {"the smallest step", "Print CDec(\"1E-28\"); CDec(\"1E-28\") / 2",
         " 0.0000000000000000000000000001  0 \n"},
        {"29 significant digits", "Print CDec(\"12345678901234567890.123456789\")",
         " 12345678901234567890.123456789 \n"},
        {"any other number operand makes the result Decimal",
         "Print TypeName(CDec(1) + 1); TypeName(1.5 * CDec(2)); TypeName(CDec(1) - CCur(1)); CDec(1.5) + 1",
         "DecimalDecimalDecimal 2.5 \n"},
        {"Doubles and Singles bring their own precision", "Print CDec(1E+20); CDec(1.1!); CDec(0.1 + 0.2)",
         " 100000000000000000000  1.1  0.3 \n"},
        {"from Currency, Boolean, Empty, hexadecimal text",
         "Print CDec(CCur(\"1.2345\")); CDec(True); CDec(Empty); CDec(\"&HFF\"); CDec(\"1.5E3\")",
         " 1.2345 -1  0  255  1500 \n"},
        {"to whole numbers rounds half to even",
         "Print CLng(CDec(\"2.5\")); CLng(CDec(\"3.5\")); CInt(CDec(\"-2.5\")); CByte(CDec(\"0.5\"))",
         " 2  4 -2  0 \n"},
        {"to Currency rounds to four places, to Double to the nearest",
         "Print CCur(CDec(\"1.23455\")); CDbl(CDec(\"1.1\")) = 1.1", " 1.2346 True\n"},
        {"comparisons are exact",
         "Print CDec(\"0.1\") < CDec(\"0.10000000000000000000000001\"); CDec(100) > 99.5; CDec(2) = 2; "
         "CDec(\"-0\") = 0",
         "TrueTrueTrueTrue\n"},
        {"negation, Abs, Int, Fix, Round, Sgn",
         "Dim d\nd = CDec(\"-2.5\")\nPrint -d; Abs(d); Int(d); Fix(d); Round(CDec(\"2.345\"), 2); Sgn(d); "
         "TypeName(Int(d))",
         " 2.5  2.5 -3 -2  2.34 -1 Decimal\n"},
        {"\\ and Mod work on whole numbers", "Print CDec(\"7.5\") \\ 2; CDec(7) Mod 4", " 4  3 \n"},
        {"text of the value", "Print CStr(CDec(\"-0.50\")) & \"|\" & CDec(\"1.000\")", "-0.5|1\n"},
        {"past the largest overflows", "Print CDec(\"79228162514264337593543950335\") + 1", "", 6, 2},
        {"a product past the largest overflows", "Print CDec(\"1E+20\") * CDec(\"1E+10\")", "", 6, 2},
        {"a Double past the range", "Print CDec(1E+30)", "", 6, 2},
        {"division by zero", "Print CDec(1) / 0", "", 11, 2},
        {"zero by zero", "Print CDec(0) / CDec(0)", "", 6, 2},
        {"text that is no number", "Print CDec(\"abc\")", "", 13, 2},
        {"Null", "Print CDec(Null)", "", 94, 2},
        {"Null in arithmetic stays Null", "Print IsNull(CDec(1) + Null)", "True\n"},
    });
}

// Collection positions start at 1 and keys ignore letter case. In the Before/After case, x, then a
// before 1, z after "x", and m before "x" give a, m, x, z. A duplicate key is 457, and a missing
// key, a missing Before position, or both Before and After are 5. A bad position is 9, a key that
// is not text is 13, an unknown member is 438, and use before Set is 91.
TEST(VmLanguageMore, CollectionClass)
{
    // In the Remove case, 1, 2, 3 less position 1 and key "two" leave 3, and the freed key "one"
    // can then be given to 4. With named arguments, 2 goes before 1 and 3 after "b", giving 2, 3,
    // 1; removing "b" leaves Count 2.
    RunTable({
        {"Add, Count and Item by position and by key",
         "Dim c As New Collection\nc.Add 10\nc.Add 20, \"b\"\nPrint c.Count; c.Item(1); c(2); c(\"B\")",
         " 2  10  20  20 \n"},
        {"Add before and after, by position or key",
         "Dim c As Collection\nSet c = New Collection\nc.Add \"x\", \"x\"\nc.Add \"a\", , 1\nc.Add \"z\", , "
         ", "
         "\"x\"\nc.Add \"m\", , \"x\"\nDim v\nFor Each v In c\nPrint v;\nNext\nPrint",
         "amxz\n"},
        {"Remove by position and by key; the keys go with their items",
         "Dim c As New Collection\nc.Add 1, \"one\"\nc.Add 2, \"two\"\nc.Add 3\nc.Remove 1\nc.Remove "
         "\"two\"\nc.Add 4, \"one\"\nPrint c.Count; c(1); c(\"one\")",
         " 2  3  4 \n"},
        {"For Each over an empty collection runs no pass",
         "Dim c As New Collection, v\nFor Each v In c\nPrint \"in\"\nNext\nPrint \"done\"", "done\n"},
        {"objects and references: two names, one collection",
         "Dim a As New Collection, b As Collection\nSet b = a\nb.Add a.Count\nPrint a.Count; TypeName(a); "
         "TypeOf b Is Collection; IsObject(a)",
         " 1 CollectionTrueTrue\n"},
        {"items are values, not variables", "Dim c As New Collection, x\nx = 1\nc.Add x\nx = 2\nPrint c(1)",
         " 1 \n"},
        {"a key in another letter case is the same key",
         "Dim c As New Collection\nc.Add 1, \"K\"\nc.Add 2, \"k\"", "", 457, 4},
        {"a missing key", "Dim c As New Collection\nc.Add 1, \"a\"\nPrint c(\"b\")", "", 5, 4},
        {"removing a missing key", "Dim c As New Collection\nc.Remove \"b\"", "", 5, 3},
        {"a position past the end", "Dim c As New Collection\nc.Add 1\nPrint c(2)", "", 9, 4},
        {"position 0", "Dim c As New Collection\nc.Add 1\nc.Remove 0", "", 9, 4},
        {"before a position that is not there", "Dim c As New Collection\nc.Add 1, , 3", "", 5, 3},
        {"both before and after", "Dim c As New Collection\nc.Add 1\nc.Add 2, , 1, 1", "", 5, 4},
        {"a key that is no text", "Dim c As New Collection\nc.Add 1, 2", "", 13, 3},
        {"a member a collection lacks", "Dim c As New Collection\nc.Sort", "", 438, 3},
        {"the duplicate key is caught like any error",
         "On Error Resume Next\nDim c As New Collection\nc.Add 1, \"a\"\nc.Add 2, \"a\"\nPrint Err.Number; "
         "c.Count",
         " 457  1 \n"},
        {"Nothing until Set", "Dim c As Collection\nPrint c Is Nothing\nc.Add 1", "True\n", 91, 4},
        {"a collection in a collection",
         "Dim outer As New Collection, inner As New Collection\ninner.Add \"deep\"\nouter.Add inner, "
         "\"in\"\nPrint outer(\"in\")(1); outer(\"in\").Count",
         "deep 1 \n"},
        {"a collection passed to a procedure and returned",
         "Sub Main()\nDim c As Collection\nSet c = Make(3)\nPrint Total(c)\nEnd Sub\n"
         "Function Make(n As Long) As Collection\nDim c As New Collection, i As Long\nFor i = 1 To n\nc.Add "
         "i\nNext\nSet Make = c\nEnd Function\nFunction Total(c As Collection) As Long\nDim v\nFor Each v In "
         "c\nTotal = Total + v\nNext\nEnd Function\n",
         " 6 \n"},
        {"ErrObject cannot be created", "Dim e As New ErrObject", "", 1029, 2},
        {"named arguments of Add, Item and Remove",
         "Dim c As New Collection\nc.Add 1, Key:=\"a\"\nc.Add Item:=2, Key:=\"b\", Before:=1\nc.Add 3, "
         "After:=\"b\"\nPrint c.Item(Index:=1); c(2); c(\"a\")\nc.Remove Index:=\"b\"\nPrint c.Count",
         " 2  3  1 \n 2 \n"},
        {"a name Add does not take", "Dim c As New Collection\nc.Add 1, Name:=\"a\"", "", 1031, 3},
    });
}

TEST(VmLanguageMore, ErrObjectAsArgument)
{
    const char* report = "Sub Report(e As ErrObject)\nPrint e.Number; e.Description; TypeName(e)\nEnd Sub\n";
    auto module = [&](const char* main)
    { return std::string("Sub Main()\n") + main + "\nEnd Sub\n" + report; };
    std::string passed = module("On Error Resume Next\nError 11\nReport Err");
    // e was set from Err, so e.Number shows the 5 raised through Err, and e.Clear leaves
    // Err.Number at 0. Both names reach the same error state.
    std::string live =
        module("Dim e As ErrObject\nSet e = Err\nOn Error Resume Next\nError 5\nPrint e.Number\n"
               "e.Clear\nPrint Err.Number");
    std::string raise = module("Dim e As Object\nSet e = Err\ne.Raise 1001, \"here\", \"mine\"");
    // Err used without a member prints its Number, so both items print 6.
    std::string plain = module("On Error Resume Next\nError 6\nPrint Err; Err.Number");
    std::string named = module("Dim e As ErrObject\nSet e = Err\nOn Error Resume Next\ne.Raise Number:=1002, "
                               "Description:=\"named\"\nPrint e.Number; e.Description");
    RunTable({
        {"a procedure reads the Err it is given", passed.c_str(), " 11 Division by zeroErrObject\n"},
        {"the object follows Err as it changes", live.c_str(), " 5 \n 0 \n"},
        {"its Raise raises", raise.c_str(), "", 1001, 4},
        {"Err alone is still its Number", plain.c_str(), " 6  6 \n"},
        {"its Raise takes named arguments", named.c_str(), " 1002 named\n"},
    });
}

} // namespace
