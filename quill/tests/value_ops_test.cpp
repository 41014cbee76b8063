// Operators over values: type promotion, overflow, rounding, Null, comparisons, Like.
#include "quill/value_convert.h"
#include "quill/value_ops.h"

#include "quill/tests/value_test_support.h"

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::test;

namespace
{

// Tests the operators over Values. The tests cover how operand types pick the result type, and
// when Variant arithmetic widens rather than overflowing. They also cover rounding in integer
// division and Mod, Null propagation, bitwise logic with three-valued Null, comparisons in binary
// and text mode, Like patterns, object identity and in-place concatenation. Each OpCase row
// carries an operator, two operands, the expected result type and the expected text. OpOptions
// passes widen, textCompare and leftTyped to each call.
struct OpCase
{
    ValueOp op;
    Value a;
    Value b;
    VType type;
    const char* text;
    // Copied into OpOptions.widen; every row here leaves it true.
    bool widen = true;
};

} // namespace

TEST(ValueOps, ArithmeticResultTypesAndValues)
{
    // Results widen instead of overflowing: Integer 32767 + 1 gives a Long, and Long 65536 * 65536
    // gives a Double. True is -1, so True + True is -2. Empty acts as 0 beside a number and as ""
    // beside text. "1" + "1" concatenates, but "1" + 1 adds.
    const OpCase cases[] = {
        {ValueOp::Add, Value::Integer(2), Value::Integer(3), VType::Integer, "5"},
        {ValueOp::Add, Value::Byte(200), Value::Byte(100), VType::Integer, "300"}, // Byte widens in a Variant
        {ValueOp::Add, Value::Integer(32767), Value::Integer(1), VType::Long, "32768"},
        {ValueOp::Mul, Value::Long(65536), Value::Long(65536), VType::Double, "4294967296"},
        {ValueOp::Add, Value::Long(1), Value::Single(1.5f), VType::Double, "2.5"}, // Single with Long is Double
        {ValueOp::Add, Value::Integer(1), Value::Single(1.5f), VType::Single, "2.5"},
        {ValueOp::Add, S("1"), Value::Integer(1), VType::Double, "2"},             // "1" + 1 = 2
        {ValueOp::Concat, S("1"), Value::Integer(1), VType::String, "11"},         // "1" & 1 = "11"
        {ValueOp::Add, S("1"), S("1"), VType::String, "11"},
        {ValueOp::Add, Value::Boolean(true), Value::Boolean(true), VType::Integer, "-2"},
        {ValueOp::Add, Value(), Value(), VType::Integer, "0"},
        {ValueOp::Add, Value(), Value::Long(7), VType::Long, "7"},
        {ValueOp::Add, Value(), S("a"), VType::String, "a"},
        {ValueOp::Sub, Value::Byte(1), Value::Byte(2), VType::Integer, "-1"},
        {ValueOp::Add, Value::CurrencyScaled(15000), Value::Double(0.25), VType::Currency, "1.75"},
        {ValueOp::Mul, Value::CurrencyScaled(12345), Value::CurrencyScaled(20000), VType::Currency, "2.469"},
        {ValueOp::Add, Value::Date(46000), Value::Integer(1), VType::Date, "12/10/2025"},
        {ValueOp::Sub, Value::Date(46001), Value::Date(46000.5), VType::Double, "0.5"},
        {ValueOp::Div, Value::Integer(10), Value::Integer(4), VType::Double, "2.5"},
        {ValueOp::Div, Value::Single(1), Value::Integer(4), VType::Single, "0.25"},
        {ValueOp::Div, Value::Long(1), Value::Long(3), VType::Double, "0.333333333333333"},
        {ValueOp::IntDiv, Value::Integer(7), Value::Integer(2), VType::Integer, "3"},
        {ValueOp::IntDiv, Value::Double(7.5), Value::Integer(2), VType::Long, "4"},  // 7.5 rounds to 8
        {ValueOp::IntDiv, Value::Double(6.5), Value::Integer(2), VType::Long, "3"},  // 6.5 rounds to 6
        {ValueOp::IntDiv, Value::Integer(-7), Value::Integer(2), VType::Integer, "-3"},
        {ValueOp::Mod, Value::Integer(-7), Value::Integer(3), VType::Integer, "-1"}, // sign of the dividend
        {ValueOp::Mod, Value::Double(5.5), Value::Integer(2), VType::Long, "0"},     // 5.5 rounds to 6
        {ValueOp::Mod, Value::Byte(10), Value::Byte(3), VType::Byte, "1"},
        {ValueOp::Pow, Value::Integer(2), Value::Integer(10), VType::Double, "1024"},
        {ValueOp::Pow, Value::Integer(-8), Value::Double(1.0 / 3), VType::Double, ""}, // error, checked below
    };
    // The loop stops before the last row, whose Pow case raises and is checked separately below.
    for (size_t i = 0; i + 1 < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        OpOptions o;
        o.widen = c.widen;
        Value r = Binary(c.op, c.a, c.b, o);
        EXPECT_EQ(r.Type(), c.type) << "case " << i << " " << ValueOpText(c.op);
        EXPECT_EQ(Text(r), c.text) << "case " << i << " " << ValueOpText(c.op);
    }
    // A negative base with a fractional exponent raises 5, and so does 0 to a negative power.
    EXPECT_EQ(ErrorOf([] { Power(Value::Integer(-8), Value::Double(1.0 / 3)); }), 5);
    EXPECT_EQ(ErrorOf([] { Power(Value::Integer(0), Value::Integer(-1)); }), 5);
}

TEST(ValueOps, TypedOverflowRaisesSixWhereVariantsWiden)
{
    OpOptions typed;
    typed.widen = false;
    // With widen off, Integer 32767 + 1 and 200 * 200 = 40000 overflow their type and raise 6
    // instead of becoming Long.
    EXPECT_EQ(ErrorOf([&] { Add(Value::Integer(32767), Value::Integer(1), typed); }), 6);
    EXPECT_EQ(ErrorOf([&] { Multiply(Value::Integer(200), Value::Integer(200), typed); }), 6);
    EXPECT_EQ(ErrorOf([&] { Add(Value::Long(2147483647), Value::Long(1), typed); }), 6);
    // Negating -32768 has no Integer result. Without widening it raises 6, and by default it gives
    // a Long.
    EXPECT_EQ(ErrorOf([&] { Negate(Value::Integer(-32768), false); }), 6);
    EXPECT_EQ(Negate(Value::Integer(-32768)).Type(), VType::Long);
    // Double and Currency have no wider type, so they raise 6 even with widen on.
    EXPECT_EQ(ErrorOf([] { Multiply(Value::Double(1e308), Value::Double(10)); }), 6);
    EXPECT_EQ(ErrorOf([] { Add(Value::CurrencyScaled(INT64_MAX), Value::CurrencyScaled(1)); }), 6);
}

TEST(ValueOps, DivisionErrors)
{
    // A nonzero value divided by zero raises 11, but 0 / 0 raises 6.
    EXPECT_EQ(ErrorOf([] { Divide(Value::Integer(1), Value::Integer(0)); }), 11);
    EXPECT_EQ(ErrorOf([] { Divide(Value::Integer(0), Value::Integer(0)); }), 6);
    // The divisor is rounded before the zero check, and Empty counts as zero.
    EXPECT_EQ(ErrorOf([] { IntDivide(Value::Integer(1), Value::Double(0.4)); }), 11); // 0.4 rounds to 0
    EXPECT_EQ(ErrorOf([] { Modulo(Value::Integer(1), Value()); }), 11);
    EXPECT_EQ(ErrorOf([] { Add(S("abc"), Value::Integer(1)); }), 13);
}

TEST(ValueOps, NullPropagatesThroughArithmeticButNotConcatenation)
{
    EXPECT_TRUE(Add(Value::Null(), Value::Integer(1)).IsNull());
    EXPECT_TRUE(Divide(Value::Integer(1), Value::Null()).IsNull());
    EXPECT_TRUE(Negate(Value::Null()).IsNull());
    // Null compared with Null gives Null, not True.
    EXPECT_TRUE(Binary(ValueOp::Eq, Value::Null(), Value::Null()).IsNull());
    // Concatenation treats a single Null as "" and gives Null only when both sides are Null.
    EXPECT_EQ(Text(Concat(Value::Null(), S("a"))), "a");
    EXPECT_TRUE(Concat(Value::Null(), Value::Null()).IsNull());
    // A Null condition is not true (the Else branch), and raises nothing.
    EXPECT_EQ(ErrorOf([] { EXPECT_FALSE(IsTrue(Value::Null())); }), 0);
    EXPECT_EQ(ErrorOf([] { IsTrue(S("abc")); }), 13);
}

TEST(ValueOps, LogicalOperatorsAreBitwiseOnNumbers)
{
    struct Case
    {
        ValueOp op;
        Value a, b;
        VType type;
        const char* text;
    } cases[] = {
        {ValueOp::And, Value::Integer(12), Value::Integer(10), VType::Integer, "8"},
        {ValueOp::Or, Value::Integer(12), Value::Integer(10), VType::Integer, "14"},
        {ValueOp::Xor, Value::Integer(12), Value::Integer(10), VType::Integer, "6"},
        {ValueOp::Eqv, Value::Integer(12), Value::Integer(10), VType::Integer, "-7"},
        {ValueOp::Imp, Value::Integer(12), Value::Integer(10), VType::Integer, "-5"},
        {ValueOp::And, Value::Boolean(true), Value::Integer(2), VType::Integer, "2"},
        {ValueOp::And, Value::Boolean(true), Value::Boolean(false), VType::Boolean, "False"},
        {ValueOp::Or, Value::Byte(1), Value::Byte(2), VType::Byte, "3"},
        {ValueOp::And, Value::Double(3.5), Value::Integer(6), VType::Long, "4"}, // 3.5 rounds to 4
        // Null's three-valued logic.
        {ValueOp::And, Value::Null(), Value::Boolean(false), VType::Boolean, "False"},
        {ValueOp::Or, Value::Null(), Value::Boolean(true), VType::Boolean, "True"},
        {ValueOp::Imp, Value::Boolean(false), Value::Null(), VType::Boolean, "True"},
        {ValueOp::Imp, Value::Null(), Value::Boolean(true), VType::Boolean, "True"},
    };
    // 12 is 1100 and 10 is 1010. And gives 1000 = 8, Or gives 1110 = 14 and Xor gives 0110 = 6.
    // Eqv is Not Xor = -7, and Imp is (Not 12) Or 10 = -5. True is -1, so True And 2 is 2.
    for (const auto& c : cases)
    {
        Value r = Binary(c.op, c.a, c.b);
        EXPECT_EQ(r.Type(), c.type) << ValueOpText(c.op) << " " << c.text;
        EXPECT_EQ(Text(r), c.text) << ValueOpText(c.op);
    }
    // Where the known side cannot decide the result, Null And True, Null Or False and Null Xor
    // False all give Null.
    EXPECT_TRUE(Binary(ValueOp::And, Value::Null(), Value::Boolean(true)).IsNull());
    EXPECT_TRUE(Binary(ValueOp::Or, Value::Null(), Value::Boolean(false)).IsNull());
    EXPECT_TRUE(Binary(ValueOp::Xor, Value::Null(), Value::Boolean(false)).IsNull());
    EXPECT_EQ(Text(Not(Value::Integer(0))), "-1");
    EXPECT_EQ(Text(Not(Value::Boolean(true))), "False");
    // Not on a Byte flips its 8 bits, so 1 becomes 254.
    EXPECT_EQ(Text(Not(Value::Byte(1))), "254");
    EXPECT_TRUE(Not(Value::Null()).IsNull());
}

TEST(ValueOps, Comparisons)
{
    OpOptions text;
    text.textCompare = true;
    OpOptions typedLeft;
    typedLeft.leftTyped = true;
    // Binary compare goes by code unit, so B (66) sorts before a (97). Text compare ignores case.
    EXPECT_EQ(Compare(S("a"), S("B")), 1); // binary: "B" < "a"
    EXPECT_EQ(Compare(S("a"), S("B"), text), -1);
    EXPECT_EQ(Compare(S("abc"), S("ABC"), text), 0);
    EXPECT_EQ(Compare(S("ab"), S("abc")), -1);
    // Empty compares as 0 or as "", according to the other side.
    EXPECT_EQ(Compare(Value(), Value::Integer(0)), 0);    // Empty is 0 beside a number
    EXPECT_EQ(Compare(Value(), S("")), 0);                // and "" beside a string
    EXPECT_EQ(Compare(Value(), S("a")), -1);
    // Between two Variants any number sorts before any string. With a typed left side the string
    // is converted instead, and text that is not a number raises 13.
    EXPECT_EQ(Compare(Value::Integer(5), S("5")), -1);    // two Variants: a number is less than a string
    EXPECT_EQ(Compare(Value::Integer(5), S("5"), typedLeft), 0); // a typed side converts the string
    EXPECT_EQ(ErrorOf([&] { Compare(Value::Integer(5), S("x"), typedLeft); }), 13);
    // True equals -1, and Currency scaled 1 equals 0.0001. The Long is compared without rounding
    // the Double, so the Double stays greater.
    EXPECT_EQ(Compare(Value::Boolean(true), Value::Integer(-1)), 0);
    EXPECT_EQ(Compare(Value::CurrencyScaled(1), Value::Double(0.0001)), 0);
    EXPECT_EQ(Compare(Value::Long(2147483647), Value::Double(2147483647.5)), -1);
    // A Null comparison returns no value rather than an ordering.
    EXPECT_FALSE(Compare(Value::Null(), Value::Integer(1)).has_value());
    EXPECT_EQ(Text(Binary(ValueOp::Le, Value::Integer(2), Value::Integer(2))), "True");
}

TEST(ValueOps, LikePatterns)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* pattern;
        bool textCompare;
        bool match;
    } cases[] = {
        {u"aBBBa", u"a*a", false, true},  {u"F", u"[A-Z]", false, true},     {u"F", u"[!A-Z]", false, false},
        {u"a2a", u"a#a", false, true},    {u"aM5b", u"a[L-P]#[!c-e]", false, true},
        {u"BAT123khg", u"B?T*", false, true}, {u"CAT123khg", u"B?T*", false, false},
        {u"abc", u"ABC", false, false},   {u"abc", u"ABC", true, true},      {u"", u"*", false, true},
        {u"a*b", u"a[*]b", false, true},  {u"axb", u"a[*]b", false, false},  {u"ab", u"a[]b", false, true},
        {u"abc", u"a*c*", false, true},   {u"abcbd", u"a*b?", false, true},  {u"x", u"[a-z]", true, true},
        {u"X", u"[a-z]", true, true},     {u"X", u"[a-z]", false, false},    {u"a-", u"a[-]", false, true},
    };
    // * matches any run including none, ? matches one character and # matches one digit. [...]
    // matches a set or range and [!...] its complement. [*] and [-] match those characters
    // literally, and [] consumes no character, so a[]b matches ab. textCompare makes letters and
    // ranges case-insensitive.
    for (const auto& c : cases)
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.textCompare), c.match)
            << Utf16ToUtf8(c.text) << " Like " << Utf16ToUtf8(c.pattern);
    // An unclosed bracket or a range running backwards raises 93.
    EXPECT_EQ(ErrorOf([] { LikeMatch(u"a", u"[a", false); }), 93);
    EXPECT_EQ(ErrorOf([] { LikeMatch(u"a", u"[z-a]", false); }), 93);
    // Like with a Null operand gives Null.
    EXPECT_TRUE(Binary(ValueOp::Like, Value::Null(), S("a")).IsNull());
}

TEST(ValueOps, ObjectIdentity)
{
    int a = 0, b = 0;
    // The same pointer is the same object and a different one is not, and Nothing Is Nothing
    // holds. An object beside a non-object raises 424 in Is and 13 in a comparison.
    EXPECT_TRUE(IsSameObject(Value::Object(&a, 1), Value::Object(&a, 1)));
    EXPECT_FALSE(IsSameObject(Value::Object(&a, 1), Value::Object(&b, 1)));
    EXPECT_TRUE(IsSameObject(Value::Nothing(), Value::Nothing()));
    EXPECT_EQ(ErrorOf([&] { IsSameObject(Value::Object(&a, 1), Value::Integer(1)); }), 424);
    EXPECT_EQ(ErrorOf([&] { Compare(Value::Object(&a, 1), Value::Integer(1)); }), 13);
}

TEST(ValueOps, ConcatenationIntoAnUnsharedStringAppendsInPlace)
{
    Value s = S("ab");
    // Moving s in lets Concat append into its body. The first growth leaves spare room, so the
    // five appends that follow keep the same StringRep.
    s = Concat(std::move(s), S("c")); // grows once, with room to spare
    const StringRep* body = s.RawStringRep();
    for (int i = 0; i < 5; ++i)
        s = Concat(std::move(s), Value::Integer(static_cast<int16_t>(i)));
    EXPECT_EQ(s.RawStringRep(), body);
    EXPECT_EQ(Text(s), "abc01234");
    Value shared = s;
    // With a second holder the body is shared, so Concat builds a new string.
    Value t = Concat(std::move(s), S("!")); // shared: copied, the other holder unchanged
    EXPECT_EQ(Text(shared), "abc01234");
    EXPECT_EQ(Text(t), "abc01234!");
    // Concatenating Null yields the other side unchanged.
    EXPECT_EQ(Text(Concat(Value(S("x")), Value::Null())), "x");
}
