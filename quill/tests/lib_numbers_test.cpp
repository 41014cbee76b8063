// Number, conversion and type functions of the built-in library.
#include "quill/array.h"
#include "quill/tests/lib_test_support.h"

using namespace quill;
using namespace quill::test;

TEST(LibNumbers, MathFunctions)
{
    CallContext cx;
    // Int rounds toward minus infinity while Fix truncates, which differs only for negatives. Null
    // passes through the math functions, and scaled currency -15000 is -1.5.
    RunCases(cx, {
                     {"Abs", {D(-2.5)}, "2.5"},
                     {"Abs", {Value::Integer(-32768)}, "32768"}, // widens to Long
                     {"Abs", {Value::Boolean(true)}, "1"},
                     {"Abs", {S("-3")}, "3"},
                     {"Abs", {N}, "<Null>"},
                     {"Sgn", {D(-0.1)}, "-1"},
                     {"Sgn", {Value()}, "0"},
                     {"Int", {D(-1.5)}, "-2"},
                     {"Fix", {D(-1.5)}, "-1"},
                     {"Int", {D(1.9)}, "1"},
                     {"Int", {Value::CurrencyScaled(-15000)}, "-2"},
                     {"Fix", {Value::CurrencyScaled(-15000)}, "-1"},
                     {"Int", {S("2.7")}, "2"},
                     {"Int", {N}, "<Null>"},
                     {"Round", {D(2.5)}, "2"}, // half to even
                     {"Round", {D(3.5)}, "4"},
                     {"Round", {D(-2.5)}, "-2"},
                     {"Round", {D(1.2345), Value::Integer(2)}, "1.23"},
                     {"Round", {D(0.125), Value::Integer(2)}, "0.12"},
                     {"Round", {Value::CurrencyScaled(12250), Value::Integer(2)}, "1.22"},
                     {"Round", {D(1.5), Value::Integer(-1)}, "", 5},
                     {"Sqr", {D(16)}, "4"},
                     {"Sqr", {D(-1)}, "", 5},
                     {"Log", {D(0)}, "", 5},
                     {"Exp", {D(1000)}, "", 6},
                     {"Exp", {D(0)}, "1"},
                     {"Atn", {D(1)}, "0.785398163397448"},
                     {"Cos", {D(0)}, "1"},
                     {"Sin", {N}, "<Null>"},
                 });
    // Round and Int keep a Single as Single, and Sgn answers an Integer.
    EXPECT_EQ(Call(cx, "Round", {Value::Single(2.5f)}).Type(), VType::Single);
    EXPECT_EQ(Call(cx, "Int", {Value::Single(2.5f)}).Type(), VType::Single);
    EXPECT_EQ(Call(cx, "Sgn", {D(5)}).Type(), VType::Integer);
}

TEST(LibNumbers, ConversionFunctions)
{
    CallContext cx;
    // Conversions round half to even before the range check. 32767.5 rounds to 32768 and overflows
    // (6); 255.5 becomes 256 (6); -0.5 becomes 0, which fits a Byte.
    RunCases(cx, {
                     {"CInt", {D(2.5)}, "2"}, // banker's rounding
                     {"CInt", {D(3.5)}, "4"},
                     {"CInt", {D(-2.5)}, "-2"},
                     {"CInt", {S(" 12 ")}, "12"},
                     {"CInt", {D(32767.5)}, "", 6},
                     {"CLng", {D(-2147483648.4)}, "-2147483648"},
                     {"CLng", {S("1e10")}, "", 6},
                     {"CByte", {D(255.5)}, "", 6},
                     {"CByte", {D(-0.5)}, "0"},
                     {"CBool", {S("True")}, "True"},
                     {"CBool", {D(0)}, "False"},
                     {"CBool", {S("x")}, "", 13},
                     {"CCur", {D(1.23456)}, "1.2346"},
                     {"CCur", {D(0.00005)}, "0"},
                     {"CDbl", {S("1,234.5")}, "1234.5"},
                     {"CDbl", {Value::Boolean(true)}, "-1"},
                     {"CSng", {D(0.1)}, "0.1"},
                     {"CDate", {S("2026-12-13")}, "12/13/2026"},
                     {"CDate", {D(46369.5)}, "12/13/2026 12:00:00 PM"},
                     {"CStr", {D(1.0 / 3)}, "0.333333333333333"},
                     {"CStr", {Value::Boolean(false)}, "False"},
                     {"CStr", {N}, "", 94},
                     {"CInt", {N}, "", 94},
                     {"CVar", {N}, "<Null>"},
                     {"CInt", {Value::Nothing()}, "", 13},
                 });
    EXPECT_EQ(Call(cx, "CVErr", {Value::Integer(2042)}).Type(), VType::Error);
}

TEST(LibNumbers, TypeTests)
{
    CallContext cx;
    // The array built here has two elements, with lower bound 0 under the default option base.
    Value arr = Call(cx, "Array", {Value::Integer(1), S("two")});
    RunCases(cx, {
                     {"IsNumeric", {S(" 12.5 ")}, "True"},
                     {"IsNumeric", {S("&H1F")}, "True"},
                     {"IsNumeric", {S("")}, "False"},
                     {"IsNumeric", {S("12a")}, "False"},
                     {"IsNumeric", {Value()}, "True"},
                     {"IsNumeric", {Value::Boolean(true)}, "True"},
                     {"IsNumeric", {Value::Date(1)}, "False"},
                     {"IsNumeric", {N}, "False"},
                     {"IsDate", {S("12/13/2026")}, "True"},
                     {"IsDate", {S("2/30/2026")}, "False"},
                     {"IsDate", {D(46369)}, "False"},
                     {"IsDate", {Value::Date(1)}, "True"},
                     {"IsEmpty", {Value()}, "True"},
                     {"IsEmpty", {S("")}, "False"},
                     {"IsNull", {N}, "True"},
                     {"IsObject", {Value::Nothing()}, "True"},
                     {"IsArray", {arr}, "True"},
                     {"IsMissing", {Value::Missing()}, "True"},
                     {"IsMissing", {Value()}, "False"},
                     {"IsError", {Value::Error(5)}, "True"},
                     {"VarType", {Value()}, "0"},
                     {"VarType", {N}, "1"},
                     {"VarType", {Value::Integer(1)}, "2"},
                     {"VarType", {S("x")}, "8"},
                     {"VarType", {Value::Boolean(true)}, "11"},
                     {"VarType", {Value::Byte(1)}, "17"},
                     {"VarType", {arr}, "8204"}, // array of Variant
                     {"TypeName", {Value::Long(1)}, "Long"},
                     {"TypeName", {Value::CurrencyScaled(1)}, "Currency"},
                     {"TypeName", {Value::Nothing()}, "Nothing"},
                     {"TypeName", {arr}, "Variant()"},
                     {"TypeName", {Value()}, "Empty"},
                     {"LBound", {arr}, "0"},
                     {"UBound", {arr}, "1"},
                     {"UBound", {arr, Value::Integer(2)}, "", 9},
                     {"UBound", {S("x")}, "", 13},
                 });
    // Option base 1 moves Array's lower bound to 1; with no elements the upper bound is 0, one
    // below that lower bound.
    cx.optionBase = 1;
    Value based = Call(cx, "Array", {S("a")});
    EXPECT_EQ(ArrayLBound(*based.RawArray(), 1), 1);
    Value none = Call(cx, "Array", {});
    EXPECT_EQ(ArrayUBound(*none.RawArray(), 1), 0);
}
