// String functions of the built-in library, against the language's documented results.
#include "quill/array.h"
#include "quill/tests/lib_test_support.h"

using namespace quill;
using namespace quill::test;

namespace
{
// Wraps an int as a Long value for the argument lists below.
Value LibStringsI(int v)
{
    return Value::Long(v);
}
// Passed where a script leaves an optional argument out, as the Split delimiter below, which then
// splits on spaces.
const Value M = Value::Missing();
} // namespace

TEST(LibStrings, ExtractAndSearch)
{
    CallContext cx;
    // Rows with an error number must raise it; the others compare Text of the result. Len of the
    // Double 12.5 is 4, the length of its text, and the four-byte UTF-8 character counts as 2.
    // Left returns Null for Null, but Left$ raises. InStr with an empty search returns the start
    // while it is at most Len: in "abc" start 3 gives 3, start 4 gives 0. StrComp compares binary
    // by default, so "a" sorts after "B" and gives 1; with compare 1 it gives -1.
    RunCases(cx, {
                     {"Len", {S("Hello")}, "5"},
                     {"Len", {S("")}, "0"},
                     {"Len", {N}, "<Null>"},
                     {"Len", {Value::Double(12.5)}, "4"},
                     {"Len", {S("\xF0\x9F\x98\x80")}, "2"},
                     {"Left$", {S("Hello"), LibStringsI(2)}, "He"},
                     {"Left", {S("Hello"), LibStringsI(10)}, "Hello"},
                     {"Left", {N, LibStringsI(1)}, "<Null>"},
                     {"Left$", {N, LibStringsI(1)}, "", 94},
                     {"Left", {S("a"), LibStringsI(-1)}, "", 5},
                     {"Right$", {S("Hello"), LibStringsI(3)}, "llo"},
                     {"Right$", {S("Hello"), LibStringsI(0)}, ""},
                     {"Mid$", {S("Hello"), LibStringsI(2), LibStringsI(3)}, "ell"},
                     {"Mid$", {S("Hello"), LibStringsI(4)}, "lo"},
                     {"Mid$", {S("Hello"), LibStringsI(9)}, ""},
                     {"Mid$", {S("Hello"), LibStringsI(0)}, "", 5},
                     {"Mid$", {S("Hello"), LibStringsI(1), LibStringsI(-1)}, "", 5},
                     {"Mid", {Value::Integer(12345), LibStringsI(2), LibStringsI(2)}, "23"},
                     {"InStr", {S("abcabc"), S("c")}, "3"},
                     {"InStr", {LibStringsI(4), S("abcabc"), S("c")}, "6"},
                     {"InStr", {LibStringsI(7), S("abcabc"), S("c")}, "0"},
                     {"InStr", {S("abc"), S("")}, "1"},
                     {"InStr", {LibStringsI(3), S("abc"), S("")}, "3"},
                     {"InStr", {LibStringsI(4), S("abc"), S("")}, "0"},
                     {"InStr", {LibStringsI(1), S("ABC"), S("b"), LibStringsI(1)}, "2"},
                     {"InStr", {LibStringsI(1), S("ABC"), S("b"), LibStringsI(0)}, "0"},
                     {"InStr", {LibStringsI(0), S("abc"), S("b")}, "", 5},
                     {"InStr", {N, S("b")}, "<Null>"},
                     {"InStr", {N, S("abc"), S("b")}, "", 94},
                     {"InStrRev", {S("abcabc"), S("b")}, "5"},
                     {"InStrRev", {S("abcabc"), S("b"), LibStringsI(4)}, "2"},
                     {"InStrRev", {S("abcabc"), S("abc"), LibStringsI(5)}, "1"},
                     {"InStrRev", {S("abc"), S("x")}, "0"},
                     {"InStrRev", {S("abc"), S(""), LibStringsI(2)}, "2"},
                     {"InStrRev", {S("abc"), S("c"), LibStringsI(0)}, "", 5},
                     {"StrComp", {S("a"), S("B")}, "1"},
                     {"StrComp", {S("a"), S("B"), LibStringsI(1)}, "-1"},
                     {"StrComp", {S("abc"), S("ABC"), LibStringsI(1)}, "0"},
                     {"StrComp", {S("a"), N}, "<Null>"},
                     {"StrComp", {S("a"), S("b"), LibStringsI(7)}, "", 5},
                 });
    // Option Compare Text reaches the functions that compare.
    cx.textCompare = true;
    // With textCompare set, calls without a compare argument ignore case, but an explicit 0 still
    // compares binary, so "b" is not found in "ABC".
    RunCases(cx, {{"InStr", {S("ABC"), S("b")}, "2"},
                  {"StrComp", {S("a"), S("A")}, "0"},
                  {"InStr", {LibStringsI(1), S("ABC"), S("b"), LibStringsI(0)}, "0"}});
}

TEST(LibStrings, CaseTrimAndBuild)
{
    CallContext cx;
    // Trim forms strip spaces only. String$ with a number takes it modulo 256: 256 + 66 gives "B".
    // Replace with a start returns only the text from that start: in "a-b-c" start 3 leaves "b-c",
    // then "b+c", and a start past the end gives "". A count of 1 replaces only the first match;
    // compare 1 matches both cases. StrReverse keeps the four-byte character whole.
    RunCases(
        cx,
        {
            {"UCase$", {S("Grüße")}, "GRÜßE"}, // no one-letter capital of ß
            {"LCase$", {S("ÀÉÎ Ab")}, "àéî ab"},
            {"UCase", {N}, "<Null>"},
            {"Trim$", {S("  a b  ")}, "a b"},
            {"LTrim$", {S("  a ")}, "a "},
            {"RTrim$", {S("  a ")}, "  a"},
            {"Trim$", {S("\ta\t")}, "\ta\t"}, // only spaces
            {"Space$", {LibStringsI(3)}, "   "},
            {"Space$", {LibStringsI(-1)}, "", 5},
            {"Space$", {LibStringsI(100000000)}, "", 14},
            {"String$", {LibStringsI(3), S("xyz")}, "xxx"},
            {"String$", {LibStringsI(3), LibStringsI(65)}, "AAA"},
            {"String$", {LibStringsI(2), LibStringsI(256 + 66)}, "BB"},
            {"String$", {LibStringsI(2), S("")}, "", 5},
            {"StrReverse", {S("abc")}, "cba"},
            {"StrReverse",
             {S("a\xF0\x9F\x98\x80z")},
             "z\xF0\x9F\x98\x80"
             "a"},
            {"StrReverse", {N}, "", 94},
            {"Replace", {S("a-b-c"), S("-"), S("+")}, "a+b+c"},
            {"Replace", {S("a-b-c"), S("-"), S("")}, "abc"},
            {"Replace", {S("a-b-c"), S("-"), S("+"), LibStringsI(3)}, "b+c"}, // starts the result at start
            {"Replace", {S("a-b-c"), S("-"), S("+"), LibStringsI(1), LibStringsI(1)}, "a+b-c"},
            {"Replace", {S("aAa"), S("a"), S("x"), LibStringsI(1), LibStringsI(-1), LibStringsI(1)}, "xxx"},
            {"Replace", {S("abc"), S(""), S("x")}, "abc"},
            {"Replace", {S("abc"), S("b"), S("x"), LibStringsI(9)}, ""},
            {"Replace", {N, S("b"), S("x")}, "", 94},
            {"Replace", {S("abc"), S("b"), S("x"), LibStringsI(0)}, "", 5},
        });
}

TEST(LibStrings, CharactersAndCodes)
{
    CallContext cx;
    // Hex$ width follows the type: Integer -1 gives four digits, Long -1 eight. A Double is made
    // whole first, so 10.5 gives A, and Empty gives 0. Str$ puts a space before non-negative
    // numbers and drops the zero before the point. Val reads digits across spaces, so "  12 34
    // abc" gives 1234, stops at the first other character such as a comma or a dangling e, wraps
    // &HFFFF to -1, and gives 0 when no digit starts the text.
    RunCases(cx, {
                     {"Chr$", {LibStringsI(65)}, "A"},
                     {"Chr$", {LibStringsI(128)}, "\xE2\x82\xAC"}, // the euro sign of the Windows code page
                     {"Chr$", {LibStringsI(233)}, "\xC3\xA9"},
                     {"Chr$", {LibStringsI(256)}, "", 5},
                     {"Chr$", {LibStringsI(-1)}, "", 5},
                     {"ChrW$", {LibStringsI(0x20AC)}, "\xE2\x82\xAC"},
                     {"ChrW$", {LibStringsI(-1)}, "\xEF\xBF\xBF"}, // negative codes count from 65536
                     {"ChrW$", {LibStringsI(65536)}, "", 5},
                     {"Asc", {S("Abc")}, "65"},
                     {"Asc", {S("\xE2\x82\xAC")}, "128"},
                     {"Asc", {S("\xE4\xB8\xAD")}, "63"}, // not in the code page
                     {"Asc", {S("")}, "", 5},
                     {"Asc", {N}, "", 94},
                     {"AscW", {S("\xE2\x82\xAC")}, "8364"},
                     {"AscW", {S("\xEF\xBF\xBF")}, "-1"}, // AscW is an Integer
                     {"Hex$", {LibStringsI(255)}, "FF"},
                     {"Hex$", {Value::Integer(-1)}, "FFFF"},
                     {"Hex$", {LibStringsI(-1)}, "FFFFFFFF"},
                     {"Hex$", {Value::Double(10.5)}, "A"},
                     {"Hex$", {Value()}, "0"},
                     {"Hex", {N}, "<Null>"},
                     {"Oct$", {LibStringsI(8)}, "10"},
                     {"Oct$", {Value::Integer(-1)}, "177777"},
                     {"Str$", {LibStringsI(5)}, " 5"},
                     {"Str$", {LibStringsI(-5)}, "-5"},
                     {"Str$", {Value::Double(0.5)}, " .5"},
                     {"Str$", {Value::Double(-0.25)}, "-.25"},
                     {"Str$", {Value::Double(1e20)}, " 1E+20"},
                     {"Str", {N}, "<Null>"},
                     {"Val", {S("  12 34 abc")}, "1234"},
                     {"Val", {S("1.5e2x")}, "150"},
                     {"Val", {S("-.5")}, "-0.5"},
                     {"Val", {S("&HFFFF")}, "-1"},
                     {"Val", {S("&H1F zz")}, "31"},
                     {"Val", {S("&O17")}, "15"},
                     {"Val", {S("1,000")}, "1"},
                     {"Val", {S("abc")}, "0"},
                     {"Val", {S("")}, "0"},
                     {"Val", {S("1e")}, "1"},
                     {"Val", {N}, "", 94},
                     {"Error$", {LibStringsI(13)}, "Type mismatch"},
                     {"Error$", {LibStringsI(9999)}, "Application-defined or object-defined error"},
                     {"Error$", {LibStringsI(0)}, ""},
                 });
}

TEST(LibStrings, SplitAndJoin)
{
    CallContext cx;
    // "a,b,,c" splits into four elements, 0 to 3; the empty field between the two commas stays as
    // element 2.
    Value parts = Call(cx, "Split", {S("a,b,,c"), S(",")});
    ASSERT_TRUE(parts.IsArray());
    EXPECT_EQ(parts.RawArray()->elemType, VType::String);
    EXPECT_EQ(ArrayLBound(*parts.RawArray(), 1), 0);
    EXPECT_EQ(ArrayUBound(*parts.RawArray(), 1), 3);
    EXPECT_EQ(Text(GetElement(*parts.RawArray(), 2)), "");
    EXPECT_EQ(Text(Call(cx, "Join", {parts, S("+")})), "a+b++c");
    // Join without a delimiter uses a space.
    EXPECT_EQ(Text(Call(cx, "Join", {parts})), "a b  c");

    // An empty string splits into no elements at all, not into one empty element.
    Value empty = Call(cx, "Split", {S("")});
    EXPECT_EQ(ArrayUBound(*empty.RawArray(), 1), -1); // an empty array, UBound -1
    EXPECT_EQ(Text(Call(cx, "Join", {empty, S(",")})), "");

    // With a limit of 2 the last element takes the whole rest, "b c d"; a limit of 0 gives an
    // empty array.
    Value limited = Call(cx, "Split", {S("a b c d"), M, LibStringsI(2)});
    EXPECT_EQ(ArrayUBound(*limited.RawArray(), 1), 1);
    EXPECT_EQ(Text(GetElement(*limited.RawArray(), 1)), "b c d");
    EXPECT_EQ(ArrayUBound(*Call(cx, "Split", {S("a b"), S(" "), LibStringsI(0)}).RawArray(), 1), -1);
    // An empty delimiter returns the whole string as the one element.
    Value whole = Call(cx, "Split", {S("a b"), S("")});
    EXPECT_EQ(Text(GetElement(*whole.RawArray(), 0)), "a b");
    // Compare 1 lets "x" match the "X" as well, giving three elements.
    Value text = Call(cx, "Split", {S("aXbxc"), S("x"), LibStringsI(-1), LibStringsI(1)});
    EXPECT_EQ(ArrayUBound(*text.RawArray(), 1), 2);
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Split", {N}); }), 94);

    Value mixed = Call(cx, "Array", {Value::Integer(1), S("x"), Value::Boolean(true)});
    // Join turns each element to text, so the Boolean shows as True; a non-array raises 13, Type
    // mismatch, and a Null element raises too.
    EXPECT_EQ(Text(Call(cx, "Join", {mixed, S("|")})), "1|x|True");
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Join", {S("abc")}); }), 13);
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Join", {Call(cx, "Array", {N})}); }), 94);
}

TEST(LibStrings, TableAndDispatch)
{
    CallContext cx;
    bool dollar = false;
    // FindBuiltin ignores case and reports through dollar whether the name ended in $; Len has no
    // $ form, so Len$ is not found.
    EXPECT_NE(FindBuiltin("left$", &dollar), nullptr);
    EXPECT_TRUE(dollar);
    EXPECT_NE(FindBuiltin("LEFT", &dollar), nullptr);
    EXPECT_FALSE(dollar);
    EXPECT_EQ(FindBuiltin("Len$"), nullptr); // no String form
    // These names return nullptr here: they are not in this table.
    for (const char* moduleName : {"Sleep", "Rnd", "Randomize", "MsgBox", "InputBox", "RGB"})
        EXPECT_EQ(FindBuiltin(moduleName), nullptr) << moduleName;
    // Too few or too many arguments raise 450; a Missing value in a required place raises 449
    // instead.
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Left", {S("a")}); }), 450);
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Left", {S("a"), LibStringsI(1), LibStringsI(2)}); }), 450);
    EXPECT_EQ(ErrorOf([&] { Call(cx, "Left", {M, LibStringsI(1)}); }), 449);
    // The String form returns a String where the plain form keeps a Variant's type.
    EXPECT_EQ(Call(cx, "Hex$", {LibStringsI(1)}).Type(), VType::String);
    // Chr returns a String even without $.
    EXPECT_EQ(Call(cx, "Chr", {LibStringsI(65)}).Type(), VType::String);
}

TEST(LibStrings, MidStatementOverwritesInPlace)
{
    // One Mid statement: a length of -1 stands for an omitted length, error 0 for success.
    struct Case
    {
        const char* target;
        int start;
        int length; // -1: omitted
        const char* with;
        const char* result;
        int error;
    } cases[] = {
        {"abcdef", 2, -1, "XY", "aXYdef", 0},  {"abcdef", 2, 1, "XY", "aXcdef", 0},
        {"abcdef", 5, -1, "XYZ", "abcdXY", 0}, // never grows the string
        {"abcdef", 6, -1, "", "abcdef", 0},    {"abcdef", 7, -1, "X", "", 5},
        {"abcdef", 0, -1, "X", "", 5},         {"abcdef", 1, -2, "X", "", 5},
    };
    // A start past the end or below 1, or a negative length other than the -1 marker, raises;
    // start 6 with an empty replacement changes nothing, and start 5 with three characters writes
    // only two.
    for (const auto& c : cases)
    {
        Value target = S(c.target);
        Value shared = target;
        Value length = Value::Long(c.length);
        // The -1 marker becomes nullptr, the form without a length; otherwise the Long value is
        // passed by address.
        int error = ErrorOf([&] { AssignMid(target, Value::Long(c.start), c.length == -1 ? nullptr : &length, S(c.with)); });
        EXPECT_EQ(error, c.error) << c.target << " " << c.start;
        if (!c.error)
        {
            EXPECT_EQ(Text(target), c.result);
        }
        EXPECT_EQ(Text(shared), c.target); // a copy taken before is not touched
    }
    // A Null target raises rather than being treated as an empty string.
    Value n = Value::Null();
    EXPECT_EQ(ErrorOf([&] { AssignMid(n, Value::Long(1), nullptr, S("x")); }), 94);
}
