// More of VBA's rules that scripts carried over from other hosts rely on, a table per rule: each case is the
// body of Sub Main (or a whole module when it declares its own Main), with its Print output, or the error
// that ends it (a run-time error, or a compile error above 1000) and that error's line (Main's header is
// line 1 when the case is only a body).
#include "quill/tests/vm_table_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using quill_test::Case;
using quill_test::RunTable;

std::string WithMain(const char* main, const char* rest)
{
    return std::string("Sub Main()\n") + main + "\nEnd Sub\n" + rest;
}

// The named date formats are plain numbers 0 to 4, which FormatDateTime accepts by position or as
// NamedFormat:=. vbShortTime + 1 names no format and raises 5, and assigning vbShortDate is
// compile error 1032.
TEST(VmVbaRules, NamedDateFormats)
{
    // The same date prints 12-hour time with seconds in the general and long-time forms, but
    // 24-hour hours and minutes for vbShortTime (18:05).
    RunTable({
        {"the constants' values", "Print vbGeneralDate; vbLongDate; vbShortDate; vbLongTime; vbShortTime",
         " 0  1  2  3  4 \n"},
        {"each format under Option Explicit",
         "Option Explicit\nSub Main()\nDim d As Date\nd = #2026-12-13 18:05:09#\n"
         "Print FormatDateTime(d, vbGeneralDate)\nPrint FormatDateTime(d, vbLongDate)\n"
         "Print FormatDateTime(d, vbShortDate)\nPrint FormatDateTime(d, vbLongTime)\n"
         "Print FormatDateTime(d, vbShortTime)\nEnd Sub\n",
         "12/13/2026 6:05:09 PM\nSunday, December 13, 2026\n12/13/2026\n6:05:09 PM\n18:05\n"},
        {"by its named argument", "Print FormatDateTime(#2026-12-13#, NamedFormat:=vbShortDate)",
         "12/13/2026\n"},
        {"a number that names no format", "Print FormatDateTime(Now, vbShortTime + 1)", "", 5, 2},
        {"vbLongLong is VarType's number for LongLong", "Print vbLongLong; TypeName(vbLongLong)",
         " 20 Long\n"},
        {"they are constants", "vbShortDate = 1", "", 1032, 2},
    });
}

// Writing "arr()" with empty parentheses passes the array variable itself, by reference. This
// works for array parameters, a Variant, a ParamArray, the finance functions and LBound, UBound,
// IsArray and Join. Printing such a whole array raises 13, and v() on a Variant holding an array
// raises 9.
TEST(VmVbaRules, WholeArrayArguments)
{
    // Grow extends its argument by one element and stores 9 in the new last one. Total sums with
    // For Each. Take and Many print what a Variant parameter and a ParamArray receive.
    const char* procs =
        "Sub Grow(a() As Long)\nReDim Preserve a(UBound(a) + 1)\na(UBound(a)) = 9\nEnd Sub\n"
        "Function Total(a() As Long) As Long\nDim x\nFor Each x In a\nTotal = Total + x\nNext\n"
        "End Function\nSub Take(v)\nPrint TypeName(v); UBound(v)\nEnd Sub\n"
        "Sub Many(ParamArray p())\nPrint UBound(p(0))\nEnd Sub\n";
    // arr starts with UBound 1. Each of the two Grow calls adds an element holding 9, giving
    // UBound 3 and Total 0 + 0 + 9 + 9 = 18, which shows both calls changed the caller's array.
    std::string byRef = WithMain("Dim arr() As Long\nReDim arr(1)\nGrow arr()\nCall Grow(arr())\n"
                                 "Print UBound(arr()); arr(3); Total(arr())",
                                 procs);
    // Take d() sees a Double() with UBound 2, and Many d() receives the same array as p(0), also
    // with UBound 2.
    std::string toVariant = WithMain("Dim d(2) As Double\nTake d()\nMany d()", procs);
    // v() hands the three cash flows -100, 60, 60 to NPV, IRR and MIRR as one array. Each result
    // is rounded so the printed digits are fixed.
    std::string finance = "Dim v(2) As Double\nv(0) = -100: v(1) = 60: v(2) = 60\n"
                          "Print Round(NPV(0.1, v()), 4); Round(IRR(v()), 6); Round(MIRR(v(), 0.1, 0.12), 6)";
    RunTable({
        {"a procedure receives the array itself, by reference", byRef.c_str(), " 3  9  18 \n"},
        {"to a Variant and to a ParamArray", toVariant.c_str(), "Double() 2 \n 2 \n"},
        {"the finance functions", finance.c_str(), " 3.7566  0.130662  0.12783 \n"},
        {"LBound, UBound, IsArray, Join",
         "Dim s(1 To 2) As String\ns(1) = \"a\": s(2) = \"b\"\nPrint LBound(s()); UBound(s()); IsArray(s()); "
         "Join(s(), \"-\")",
         " 1  2 Truea-b\n"},
        {"a whole array printed is a type mismatch", "Dim a(2) As Long\nPrint a()", "", 13, 3},
        {"a Variant is not an array variable", "Dim v\nv = Array(1)\nPrint UBound(v())", "", 9, 4},
    });
}

// Erl passes as an argument with or without Option Explicit, and Print Erl still reads it after
// the calls. Each use gives 20, the label of "20 Error 5".
TEST(VmVbaRules, ErlAsAnArgument)
{
    const char* show = "Sub Show(n)\nPrint \"line\"; n\nEnd Sub\n";
    std::string implicit =
        WithMain("10 On Error GoTo h\n20 Error 5\nExit Sub\nh:\nShow Erl\nShow Erl\nPrint Erl", show);
    // Option Explicit must come before Main, so it is prepended to the whole module. Erl is still
    // not reported as undeclared.
    std::string strict = std::string("Option Explicit\n") +
                         WithMain("10 On Error Resume Next\n20 Error 5\nShow Erl\nCall Show(Erl)", show);
    RunTable({
        {"without Option Explicit, and it stays Erl afterwards", implicit.c_str(),
         "line 20 \nline 20 \n 20 \n"},
        {"with Option Explicit", strict.c_str(), "line 20 \nline 20 \n"},
    });
}

// ReDim works on a dynamic array field reached through a record variable, an array element, a With
// block or a record's record array, and alongside other names. Preserve keeps the elements and may
// change only the last dimension; without Preserve the elements start again at 0.
TEST(VmVbaRules, ReDimOfARecordsArray)
{
    const char* types = "Type Bag\nName As String\nItems() As Long\nEnd Type\n"
                        "Type Shelf\nBags() As Bag\nEnd Type\n"
                        "Type Box\nFixed(2) As Long\nAny As Variant\nEnd Type\n";
    auto module = [&](const char* main) { return std::string(types) + WithMain(main, ""); };
    std::string plain =
        module("Dim b As Bag\nReDim b.Items(2)\nb.Items(2) = 7\nPrint UBound(b.Items); b.Items(2)");
    std::string preserve =
        module("Dim b As Bag\nReDim b.Items(1)\nb.Items(1) = 5\nReDim Preserve b.Items(3)\n"
               "Print UBound(b.Items); b.Items(1); b.Items(3)");
    std::string cleared = module("Dim b As Bag\nReDim b.Items(1)\nb.Items(1) = 5\nReDim b.Items(1 To 4)\n"
                                 "Print LBound(b.Items); b.Items(1)");
    std::string inArray =
        module("Dim s(1) As Bag\nDim i As Long\ni = 1\nReDim s(i).Items(i)\ns(1).Items(1) = 3\n"
               "ReDim Preserve s(i).Items(2)\nPrint UBound(s(1).Items); s(1).Items(1)\n"
               "Print UBound(s(0).Items)");
    std::string inWith =
        module("Dim b As Bag\nWith b\nReDim .Items(2)\n.Items(0) = 4\nEnd With\nPrint b.Items(0)");
    std::string nested =
        module("Dim sh As Shelf\nReDim sh.Bags(1)\nReDim sh.Bags(1).Items(5)\n"
               "sh.Bags(1).Items(5) = 2\nPrint UBound(sh.Bags(1).Items); sh.Bags(1).Items(5)");
    std::string severalAndVariant =
        module("Dim b As Bag, x As Box, n() As Long\nReDim n(1), b.Items(2), x.Any(4)\nPrint UBound(n); "
               "UBound(b.Items); UBound(x.Any)");
    std::string twoDims = module("Dim b As Bag\nReDim b.Items(1, 2)\nReDim Preserve b.Items(1, 3)\n"
                                 "Print UBound(b.Items, 2)");
    RunTable({
        {"ReDim of a record variable's array field", plain.c_str(), " 2  7 \n"},
        {"Preserve keeps the elements", preserve.c_str(), " 3  5  0 \n"},
        {"without Preserve the elements are new", cleared.c_str(), " 1  0 \n"},
        {"the record an array element; the others stay without elements", inArray.c_str(), " 2  3 \n", 9, 20},
        {"inside With", inWith.c_str(), " 4 \n"},
        {"a record's record array", nested.c_str(), " 5  2 \n"},
        {"with other names and a Variant field", severalAndVariant.c_str(), " 1  2  4 \n"},
        {"Preserve changes only the last dimension", twoDims.c_str(), " 3 \n"},
        {"Preserve with another first dimension",
         module("Dim b As Bag\nReDim b.Items(1, 2)\nReDim Preserve b.Items(2, 2)").c_str(), "", 9, 15},
        {"a fixed array field", module("Dim x As Box\nReDim x.Fixed(5)").c_str(), "", 10, 14},
        {"a field that is no array", module("Dim b As Bag\nReDim b.Name(2)").c_str(), "", 1002, 14},
        {"a field the record does not have", module("Dim b As Bag\nReDim b.Other(2)").c_str(), "", 1002, 14},
        {"the bounds are required", module("Dim b As Bag\nReDim b.Items()").c_str(), "", 1002, 14},
    });
}

// Err passed to an untyped or Variant parameter, ByRef or ByVal, or into a ParamArray arrives as
// the ErrObject itself. A Long parameter, or an assignment to a Variant, takes Err.Number instead.
// Functions other than TypeName and IsObject read its Number, so CLng(e) + 1 is 12.
TEST(VmVbaRules, ErrToAVariantParameter)
{
    const char* procs = "Sub Show(e)\nPrint TypeName(e); e.Number; e\nEnd Sub\n"
                        "Sub ShowVal(ByVal e As Variant)\nPrint TypeName(e); e.Description\nEnd Sub\n"
                        "Sub ShowAll(ParamArray p())\nPrint TypeName(p(0))\nEnd Sub\n"
                        "Sub ShowLong(n As Long)\nPrint n\nEnd Sub\n";
    // After Error 11, each call shows the object, while ShowLong and v = Err get the Long 11.
    std::string passed = WithMain("On Error Resume Next\nError 11\nShow Err\nShowVal Err\nShowAll Err\n"
                                  "ShowLong Err\nDim v\nv = Err\nPrint TypeName(v); v",
                                  procs);
    // Keep stores the object in the Static held on its first call, when no error has occurred yet.
    // Its second call, after Error 6, prints held.Number as 6, so the stored reference follows Err
    // as it changes.
    std::string live =
        WithMain("Keep Err\nOn Error Resume Next\nError 6\nKeep Empty",
                 "Sub Keep(e)\nStatic held\nIf IsObject(e) Then Set held = e Else Print held.Number\n"
                 "End Sub\n");
    RunTable({
        {"the object itself, ByRef, ByVal and in a ParamArray; a Long and an assignment take its Number",
         passed.c_str(), "ErrObject 11  11 \nErrObjectDivision by zero\nErrObject\n 11 \nLong 11 \n"},
        {"the object follows Err as it changes", live.c_str(), " 6 \n"},
        {"functions other than TypeName and IsObject take its Number",
         WithMain("On Error Resume Next\nError 11\nAsText Err",
                  "Sub AsText(e)\nPrint CStr(e); \"|\"; Format(e, \"000\"); \"|\"; e & \"!\"; CLng(e) + 1; "
                  "VarType(e); TypeName(e); IsObject(e)\nEnd Sub\n")
             .c_str(),
         "11|011|11! 12  3 ErrObjectTrue\n"},
    });
}

// IIf evaluates both TruePart and FalsePart before it chooses. Noisy prints for 1 and then for 2
// before IIf returns 1, and 1 / d with d = 0 raises 11 even though the condition picks 0.
TEST(VmVbaRules, IIfEvaluatesBothParts)
{
    const char* procs = "Function Noisy(x)\nPrint \"eval\"; x\nNoisy = x\nEnd Function\n";
    std::string both = WithMain("Print IIf(True, Noisy(1), Noisy(2))", procs);
    // Null selects the false part, "True" converts to True, and "maybe" raises 13. The three
    // arguments may be named in any order, and calling IIf with only two is compile error 1024.
    RunTable({
        {"both parts run, in order", both.c_str(), "eval 1 \neval 2 \n 1 \n"},
        {"an error in the part not chosen is raised", "Dim d As Long\nPrint IIf(d = 0, 0, 1 / d)", "", 11, 3},
        {"and can be handled",
         "On Error Resume Next\nDim x\nx = IIf(True, 1, 1 / 0)\nPrint Err.Number; IsEmpty(x)", " 11 True\n"},
        {"Null chooses the false part, text converts", "Print IIf(Null, 1, 2); IIf(\"True\", \"y\", \"n\")",
         " 2 y\n"},
        {"a condition that is no Boolean", "Print IIf(\"maybe\", 1, 2)", "", 13, 2},
        {"named arguments", "Print IIf(FalsePart:=\"f\", TruePart:=\"t\", Expression:=1 > 2)", "f\n"},
        {"an object part",
         "Dim c As New Collection, o As Object\nSet o = IIf(True, c, Nothing)\n"
         "Print TypeName(o)",
         "Collection\n"},
        {"all three parts are required", "Print IIf(True, 1)", "", 1024, 2},
    });
}

TEST(VmVbaRules, ByRefArgumentTypeMismatch)
{
    const char* procs = "Sub Twice(n As Long)\nn = n * 2\nEnd Sub\nSub Label(s As String)\nEnd Sub\n"
                        "Sub Both(ByVal n As Long, Optional ByRef v As Variant)\nPrint n * 2\nEnd Sub\n";
    // Without a declaration a name is a Variant, and a Variant is not a Long.
    std::string implicit = WithMain("x = 5\nTwice x", procs);
    std::string declared = WithMain("Dim v As Variant\nv = 5\nTwice v", procs);
    std::string element = WithMain("Dim v(2)\nTwice v(1)", procs);
    std::string otherElement = WithMain("Dim d(2) As Double\nTwice d(1)", procs);
    std::string field = "Type T\nv As Variant\nEnd Type\n" + WithMain("Dim r As T\nLabel r.v", procs);
    // Each call here passes a converted value or goes to a ByVal or Variant parameter. Twice (v)
    // and Twice CLng(v) leave v at 5, and Both prints 5 * 2 = 10. Twice w(1) indexes into a
    // Variant holding an array and leaves w(1) at 2.
    std::string fine =
        WithMain("Dim v\nv = 5\nTwice (v)\nTwice CLng(v)\nBoth v, v\nDim w\nw = Array(1, 2)\nTwice w(1)\n"
                 "Print v; w(1)",
                 procs);
    RunTable({
        {"an undeclared variable", implicit.c_str(), "", 1034, 3},
        {"a declared Variant", declared.c_str(), "", 1034, 4},
        {"an element of a Variant array", element.c_str(), "", 1034, 3},
        {"an element of a Double array", otherElement.c_str(), "", 1034, 3},
        {"a record's Variant field", field.c_str(), "", 1034, 6},
        {"by value, converted: parentheses, a conversion, ByVal and a Variant parameter, an index into a "
         "Variant",
         fine.c_str(), " 10 \n 5  2 \n"},
    });
}

// StrConv changes case and converts to and from the code page's bytes. vbProperCase capitalises
// only after blanks, tabs and line ends. Values can be added to combine a case with one byte
// conversion, but vbWide, or both byte conversions together, raise 5. QBColor accepts 0 to 15 and
// raises 5 outside that range.
TEST(VmVbaRules, StrConvAndQBColor)
{
    // vbFromUnicode turns "abc" into three bytes, so LenB is 3 while Len is 2. In the Byte array,
    // the é and € of the text become 233 and 128, and a character missing from the code page comes
    // back as ?.
    RunTable({
        {"cases", "Print StrConv(\"Ab cD\", vbUpperCase); \"|\"; StrConv(\"Ab cD\", vbLowerCase)",
         "AB CD|ab cd\n"},
        {"proper case starts words after blanks, tabs and line ends only",
         "Print StrConv(\"hello wORLD\" & vbTab & \"x-ray\" & vbCrLf & \"o'neil\", vbProperCase)",
         "Hello World\tX-ray\r\nO'neil\n"},
        {"to the code page's bytes and back",
         "Dim s As String\ns = StrConv(\"abc\", vbFromUnicode)\nPrint LenB(s); Len(s); StrConv(s, vbUnicode)",
         " 3  2 abc\n"},
        {"a Byte array of those bytes, and from one",
         "Dim b() As Byte\nb = StrConv(\"a\" & ChrW(&HE9) & ChrW(&H20AC), vbFromUnicode)\n"
         "Print UBound(b); b(1); b(2); AscW(Mid(StrConv(b, vbUnicode), 3))",
         " 2  233  128  8364 \n"},
        {"a character outside the code page becomes ?",
         "Print StrConv(StrConv(ChrW(&H3A9), vbFromUnicode), vbUnicode)", "?\n"},
        {"a case and a byte conversion together",
         "Print StrConv(StrConv(\"ab\", vbFromUnicode + vbUpperCase), vbUnicode)", "AB\n"},
        {"Null stays Null", "Print IsNull(StrConv(Null, vbUpperCase))", "True\n"},
        {"the East Asian conversions", "Print StrConv(\"a\", vbWide)", "", 5, 2},
        {"both byte conversions at once", "Print StrConv(\"a\", vbUnicode + vbFromUnicode)", "", 5, 2},
        {"QBColor's palette",
         "Print QBColor(0); QBColor(1); QBColor(4); QBColor(7); QBColor(8); QBColor(12); QBColor(15)",
         " 0  8388608  128  12632256  8421504  255  16777215 \n"},
        {"QBColor outside 0 to 15", "Print QBColor(16)", "", 5, 2},
    });
}

// The B functions count and cut in bytes, two per character of an ordinary string. LenB("abc") is
// 6, InStrB finds "b" at byte 3, and MidB("abc", 3, 2) is the character b. ChrB builds one-byte
// strings, so three of them joined give LenB 3.
TEST(VmVbaRules, ByteFunctions)
{
    // AscB of "", ChrB(256), MidB from 0 and a negative LeftB count each raise 5. LeftB$ given
    // Null raises 94, unlike LenB, which returns Null for it.
    RunTable({
        {"LenB counts two bytes a character", "Print LenB(\"abc\"); LenB(\"\"); IsNull(LenB(Null)); LenB(12)",
         " 6  0 True 4 \n"},
        {"InStrB answers byte positions",
         "Print InStrB(\"abc\", \"b\"); InStrB(4, \"abcb\", \"b\"); InStrB(\"abc\", \"x\"); InStrB(\"abc\", "
         "\"\"); "
         "InStrB(\"abc\", ChrB(99))",
         " 3  7  0  1  5 \n"},
        {"AscB and ChrB",
         "Print AscB(\"A\"); AscB(ChrW(&H20AC)); LenB(ChrB(65)); ChrB$(65) = StrConv(\"A\", vbFromUnicode)",
         " 65  172  1 True\n"},
        {"MidB, LeftB, RightB cut bytes",
         "Print MidB(\"abc\", 3, 2); LeftB$(\"abc\", 4); RightB(\"abc\", 2); \"|\"; LenB(MidB(\"abc\", 2, "
         "3)); "
         "MidB(\"abc\", 9) = \"\"",
         "babc| 3 True\n"},
        {"byte strings join byte by byte",
         "Dim s As String, i As Long\nFor i = 65 To 67\ns = s & ChrB(i)\nNext\n"
         "Print LenB(s); Len(s); LenB(ChrB(65) & ChrB(66)); StrConv(s & \"\", vbUnicode)",
         " 3  2  2 ABC\n"},
        {"AscB of an empty string", "Print AscB(\"\")", "", 5, 2},
        {"ChrB above 255", "Print ChrB(256)", "", 5, 2},
        {"MidB from 0", "Print MidB(\"abc\", 0)", "", 5, 2},
        {"LeftB of a negative count", "Print LeftB(\"abc\", -1)", "", 5, 2},
        {"the String forms of Null", "Print LeftB$(Null, 1)", "", 94, 2},
    });
}

// The conversion functions and IsNumeric accept US-style number text: a trailing sign, parentheses
// for minus, a $ beside a leading minus, and thousands separators. So CLng("1,000-") is -1000 and
// "10-" + 1 is -9, while two signs together raise 13.
TEST(VmVbaRules, NumberTextInUsFormats)
{
    // Val reads only a leading plain number, so Val("5-") is 5, while "(5)" and "$5" give 0.
    RunTable({
        {"a trailing sign", "Print CDbl(\"1234-\"); CLng(\"1,000-\"); CInt(\"7+\"); \"10-\" + 1",
         "-1234 -1000  7 -9 \n"},
        {"parentheses stand for minus", "Print CLng(\"(5)\"); CDbl(\"( 2.5 )\"); CCur(\"($2)\")",
         "-5 -2.5 -2 \n"},
        {"a currency sign with thousands separators",
         "Print CCur(\"$1,000\"); CDbl(\"-$5.5\"); CDbl(\"$-5.5\"); CLng(\"1,234,567\"); CDbl(\"5$\")",
         " 1000 -5.5 -5.5  1234567  5 \n"},
        {"IsNumeric agrees",
         "Print IsNumeric(\"(5)\"); IsNumeric(\"5-\"); IsNumeric(\"$1,000\"); IsNumeric(\"$\"); "
         "IsNumeric(\"(-5)\"); "
         "IsNumeric(\"--5\"); IsNumeric(\"5--\"); IsNumeric(\"(5\"); IsNumeric(\"-\")",
         "TrueTrueTrueFalseFalseFalseFalseFalseFalse\n"},
        {"two signs", "Print CDbl(\"(-5)\")", "", 13, 2},
        {"a sign on both sides", "Print CDbl(\"-5-\")", "", 13, 2},
        {"Val still reads only the leading number", "Print Val(\"5-\"); Val(\"(5)\"); Val(\"$5\")",
         " 5  0  0 \n"},
    });
}

} // namespace
