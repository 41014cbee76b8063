/*
 * Implements the Variant operators: arithmetic, division, integer division and Mod,
 * exponentiation, concatenation, the bitwise logical operators, comparison and Like. Binary hands
 * each ValueOp to its function. Arithmetic loads each operand into a Num tagged with a Rank and
 * picks the result rank with ResultRank. It then computes in int64_t, double or scaled Currency
 * and narrows the result through IntegerResult, SingleResult, DoubleResult or DateResult, which
 * raise Overflow or, when OpOptions.widen is set, move to a wider type. A Decimal operand sends +,
 * -, *, / and comparison through the Decimal functions instead.
 */
#include "quill/value_ops.h"

#include "quill/value_convert.h"
#include "quill/value_decimal.h"

#include <cmath>
#include <limits>
#include <vector>

namespace quill
{

namespace
{

// Arithmetic ranks, least to most precise; Date sits above for + and -.
enum Rank : int
{
    RByte,
    RInteger,
    RLong,
    RSingle,
    RDouble,
    RCurrency,
    // RDate comes after RCurrency, so taking the higher rank in ResultRank picks Date whenever a
    // Date meets any other number.
    RDate,
};

// A loaded operand: only the field that rank selects is set. An Empty operand keeps the default
// rank RInteger and zero values, so it acts as 0.
struct Num
{
    // Boolean and Integer both leave rank at this default.
    Rank rank = RInteger;
    bool empty = false;
    int64_t i = 0;   // Byte, Integer, Long
    double d = 0;    // Single, Double, Date
    int64_t cy = 0;  // Currency
    double AsDouble() const
    {
        if (rank <= RLong)
            return double(i);
        if (rank == RCurrency)
            return CurrencyToDouble(cy);
        return d;
    }
    // A Currency is an int64_t scaled by kCurrencyScale: whole numbers are multiplied up and
    // floating values go through DoubleToCurrency.
    int64_t AsCurrency() const
    {
        if (rank <= RLong)
            return i * kCurrencyScale;
        if (rank == RCurrency)
            return cy;
        return DoubleToCurrency(d);
    }
};

Num Load(const Value& v)
{
    Num n;
    switch (v.Type())
    {
    case VType::Empty:
        n.empty = true;
        break;
    case VType::Boolean:
        n.i = v.RawInteger(); // as stored (see ToDouble)
        break;
    case VType::Byte:
        n.rank = RByte;
        n.i = v.RawByte();
        break;
    case VType::Integer:
        n.i = v.RawInteger();
        break;
    case VType::Long:
        n.rank = RLong;
        n.i = v.RawLong();
        break;
    case VType::Single:
        n.rank = RSingle;
        n.d = v.RawSingle();
        break;
    case VType::Double:
        n.rank = RDouble;
        n.d = v.RawDouble();
        break;
    case VType::Date:
        n.rank = RDate;
        n.d = v.RawDate();
        break;
    case VType::Currency:
        n.rank = RCurrency;
        n.cy = v.RawCurrency();
        break;
    case VType::String:
        // A string is always read as a Double, so "2" + 3 goes through Arithmetic at rank RDouble
        // and gives Double 5.
        n.rank = RDouble;
        n.d = ToDouble(v);
        break;
    default:
        Raise(RunError::TypeMismatch);
    }
    return n;
}

[[noreturn]] void Overflow()
{
    Raise(RunError::Overflow);
}

// Returns r in the smallest type at or above rank that holds it. Without widen an out-of-range r
// raises Overflow. With widen it steps Byte, Integer, Long, then Double. Example: Integer 32767 +
// 1 = 32768 fails the Integer range, moves to RLong and returns Long 32768.
Value IntegerResult(int64_t r, Rank rank, bool widen)
{
    for (;;)
    {
        switch (rank)
        {
        case RByte:
            if (r >= 0 && r <= 255)
                return Value::Byte(static_cast<uint8_t>(r));
            break;
        case RInteger:
            if (r >= -32768 && r <= 32767)
                return Value::Integer(static_cast<int16_t>(r));
            break;
        case RLong:
            if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
                return Value::Long(static_cast<int32_t>(r));
            break;
        // Any rank past Long lands here, so a widened value that no integer type holds becomes a
        // Double.
        default:
            return Value::Double(double(r));
        }
        if (!widen)
            Overflow();
        // Widening from Long goes straight to Double, because a Single cannot keep every 32-bit
        // value exactly.
        rank = static_cast<Rank>(rank + 1);
        if (rank == RSingle)
            rank = RDouble;
    }
}

// Infinities and NaN always raise Overflow. A finite value beyond float's range becomes a Double
// only when widen is set.
Value SingleResult(double r, bool widen)
{
    if (!std::isfinite(r))
        Overflow();
    if (std::fabs(r) > double(std::numeric_limits<float>::max()))
    {
        if (!widen)
            Overflow();
        return Value::Double(r);
    }
    return Value::Single(static_cast<float>(r));
}

Value DoubleResult(double r)
{
    if (!std::isfinite(r))
        Overflow();
    return Value::Double(r);
}

Value DateResult(double r)
{
    // Dates never widen: any result outside kMinDate..kMaxDate raises Overflow.
    if (!std::isfinite(r) || r < kMinDate || r > kMaxDate)
        Overflow();
    return Value::Date(r);
}

int64_t CheckedCurrency(__int128 r)
{
    // Takes the exact 128-bit sum or product and raises Overflow unless it fits the int64_t that
    // stores a Currency.
    if (r < std::numeric_limits<int64_t>::min() || r > std::numeric_limits<int64_t>::max())
        Overflow();
    return static_cast<int64_t>(r);
}

// The result rank of +, - and * for two loaded operands.
Rank ResultRank(const Num& a, const Num& b)
{
    // Empty adopts the other operand's rank, so Empty + Byte stays Byte; Empty with Empty gives
    // Integer.
    if (a.empty && b.empty)
        return RInteger;
    if (a.empty)
        return b.rank;
    if (b.empty)
        return a.rank;
    // Long with Single becomes Double rather than Single. Every other pair takes the higher rank:
    // Byte with Currency gives Currency, for example.
    if ((a.rank == RSingle && b.rank == RLong) || (a.rank == RLong && b.rank == RSingle))
        return RDouble;
    return a.rank > b.rank ? a.rank : b.rank;
}

enum class Arith
{
    Add,
    Sub,
    Mul
};

// Shared by +, - and *. The order of checks matters: Null first, then Decimal, then the rank-based
// paths. A Decimal operand must never reach Load, which has no Decimal case and would raise Type
// mismatch.
Value Arithmetic(Arith op, const Value& va, const Value& vb, const OpOptions& o)
{
    if (va.IsNull() || vb.IsNull())
        return Value::Null();
    if (va.Type() == VType::Decimal || vb.Type() == VType::Decimal)
    {
        // A Decimal operand makes the operation Decimal, whatever the other number.
        Decimal a = ToDecimal(va), b = ToDecimal(vb);
        return DecimalValue(op == Arith::Add   ? DecimalAdd(a, b)
                            : op == Arith::Sub ? DecimalSubtract(a, b)
                                               : DecimalMultiply(a, b));
    }
    Num a = Load(va);
    Num b = Load(vb);
    Rank rank = ResultRank(a, b);
    // Date takes part only in + and -. Date - Date gives the Double count of days between them,
    // Date plus or minus a number stays a Date, and * falls through to Double.
    if (rank == RDate)
    {
        double x = a.AsDouble(), y = b.AsDouble();
        if (op == Arith::Add)
            return DateResult(x + y);
        if (op == Arith::Sub)
            return (a.rank == RDate && b.rank == RDate) ? DoubleResult(x - y) : DateResult(x - y);
        rank = RDouble;
    }
    switch (rank)
    {
    case RByte:
    case RInteger:
    case RLong:
    {
        // Each integer operand is at most 32 bits wide, so int64_t holds any sum, difference or
        // product without wrapping before IntegerResult checks the range.
        int64_t r = op == Arith::Add ? a.i + b.i : op == Arith::Sub ? a.i - b.i : a.i * b.i;
        return IntegerResult(r, rank, o.widen);
    }
    case RSingle:
    {
        double x = a.AsDouble(), y = b.AsDouble();
        return SingleResult(op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y, o.widen);
    }
    case RCurrency:
    {
        // Currency products take one of three paths. A Single or Double operand goes through
        // double. Currency times a whole number multiplies the scaled value by the plain integer.
        // Currency times Currency divides the doubled scale back out, rounding half to even.
        if (op == Arith::Mul)
        {
            bool aFloat = a.rank == RSingle || a.rank == RDouble;
            bool bFloat = b.rank == RSingle || b.rank == RDouble;
            if (aFloat || bFloat)
                return Value::CurrencyScaled(DoubleToCurrency(a.AsDouble() * b.AsDouble()));
            if (a.rank != RCurrency || b.rank != RCurrency)
            {
                // Only one side is Currency here, so its scaled value times the other side's whole
                // number is already the scaled product.
                __int128 r = (__int128)(a.rank == RCurrency ? a.cy : a.i) * (b.rank == RCurrency ? b.cy : b.i);
                if (a.empty || b.empty)
                    r = 0;
                return Value::CurrencyScaled(CheckedCurrency(r));
            }
            __int128 p = (__int128)a.cy * b.cy;
            // p carries the scale twice, and dividing by kCurrencyScale once restores it. C++
            // division truncates toward zero, so rem takes p's sign and its magnitude is used. A
            // tie moves q away from zero only when q is odd: an exact 2.5 units of the last place
            // stays 2, and 3.5 becomes 4.
            __int128 q = p / kCurrencyScale;
            __int128 rem = p % kCurrencyScale;
            __int128 twice = (rem < 0 ? -rem : rem) * 2;
            if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2 != 0)))
                q += p < 0 ? -1 : 1;
            return Value::CurrencyScaled(CheckedCurrency(q));
        }
        // For + and -, each side is brought to a scaled integer and added in __int128, so
        // CheckedCurrency sees the true result before narrowing it.
        __int128 x = a.AsCurrency(), y = b.AsCurrency();
        return Value::CurrencyScaled(CheckedCurrency(op == Arith::Add ? x + y : x - y));
    }
    default:
    {
        double x = a.AsDouble(), y = b.AsDouble();
        return DoubleResult(op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y);
    }
    }
}

bool IsTextLike(const Value& v)
{
    return v.IsString();
}

// Operand of \ and Mod: whole number and its rank (Byte, Integer or Long).
Num WholeOperand(const Value& v)
{
    Num n;
    switch (v.Type())
    {
    case VType::Empty:
        n.empty = true;
        return n;
    case VType::Byte:
        n.rank = RByte;
        n.i = v.RawByte();
        return n;
    case VType::Integer:
        n.i = v.RawInteger();
        return n;
    case VType::Boolean:
        n.i = v.RawInteger(); // as stored (see ToDouble)
        return n;
    // Long, Single, Double, Currency, String and the other types become whatever ToLong makes of
    // them and are ranked Long.
    default:
        n.rank = RLong;
        n.i = ToLong(v);
        return n;
    }
}

// Logical operands: Boolean stays Boolean, integers keep their rank, anything
// else becomes a Long.
struct Bits
{
    bool boolean = false;
    Rank rank = RInteger;
    int32_t v = 0;
};

Bits LoadBits(const Value& v)
{
    Bits b;
    switch (v.Type())
    {
    case VType::Boolean:
        b.boolean = true;
        b.v = v.RawBoolean() ? -1 : 0;
        return b;
    case VType::Empty:
        return b;
    case VType::Byte:
        b.rank = RByte;
        b.v = v.RawByte();
        return b;
    case VType::Integer:
        b.v = v.RawInteger();
        return b;
    case VType::String:
    {
        // A string spelling True or False counts as a Boolean operand, so the result can stay
        // Boolean; any other string becomes a Long.
        std::u16string_view s = v.RawString();
        if (CompareText(s, u"True", true) == 0 || CompareText(s, u"False", true) == 0)
        {
            b.boolean = true;
            b.v = ToBoolean(v) ? -1 : 0;
            return b;
        }
        b.rank = RLong;
        b.v = ToLong(v);
        return b;
    }
    default:
        b.rank = RLong;
        b.v = ToLong(v);
        return b;
    }
}

// Narrows with truncating casts and no range check. Not on Byte 5 computes ~5 = -6, and the
// uint8_t cast keeps the low bits, giving 250.
Value BitsResult(int32_t r, bool boolean, Rank rank)
{
    if (boolean)
        return Value::Boolean(r != 0);
    switch (rank)
    {
    case RByte:
        return Value::Byte(static_cast<uint8_t>(r));
    case RInteger:
        return Value::Integer(static_cast<int16_t>(r));
    default:
        return Value::Long(r);
    }
}

Value Logical(ValueOp op, const Value& va, const Value& vb)
{
    bool aNull = va.IsNull(), bNull = vb.IsNull();
    if (aNull && bNull)
        return Value::Null();
    // With one Null, the result is known only when the other operand decides it alone.
    if (aNull || bNull)
    {
        const Value& other = aNull ? vb : va;
        Bits o = LoadBits(other);
        switch (op)
        {
        case ValueOp::And:
            // Null And False is False: no bit can be set whatever Null is.
            return o.v == 0 ? BitsResult(0, o.boolean, o.rank) : Value::Null();
        case ValueOp::Or:
            // Null Or True is True, because every bit is already set.
            return o.v == -1 ? BitsResult(-1, o.boolean, o.rank) : Value::Null();
        case ValueOp::Imp:
            // Null Imp True and False Imp Null are True.
            if (aNull && o.v == -1)
                return BitsResult(-1, o.boolean, o.rank);
            if (bNull && o.v == 0)
                return BitsResult(-1, o.boolean, o.rank);
            return Value::Null();
        default:
            // Xor and Eqv with a Null are always Null.
            return Value::Null();
        }
    }
    Bits a = LoadBits(va), b = LoadBits(vb);
    // The result is Boolean only when both operands are. Otherwise a Boolean side counts as
    // Integer and the higher rank wins.
    bool boolean = a.boolean && b.boolean;
    Rank rank = RInteger;
    if (!boolean)
    {
        Rank ra = a.boolean ? RInteger : a.rank;
        Rank rb = b.boolean ? RInteger : b.rank;
        rank = ra > rb ? ra : rb;
        // Empty takes the other side's rank, so Empty And Byte gives a Byte rather than an
        // Integer.
        if (va.IsEmpty() && !vb.IsEmpty() && !b.boolean)
            rank = rb;
        if (vb.IsEmpty() && !va.IsEmpty() && !a.boolean)
            rank = ra;
    }
    int32_t r = 0;
    switch (op)
    {
    case ValueOp::And:
        r = a.v & b.v;
        break;
    case ValueOp::Or:
        r = a.v | b.v;
        break;
    case ValueOp::Xor:
        r = a.v ^ b.v;
        break;
    case ValueOp::Eqv:
        r = ~(a.v ^ b.v);
        break;
    default:
        // Imp: a Imp b is (Not a) Or b.
        r = ~a.v | b.v;
        break;
    }
    return BitsResult(r, boolean, rank);
}

enum class CompareKind
{
    Empty,
    Number,
    Text
};

// Types not listed raise Type mismatch before any comparison is made.
CompareKind KindOf(const Value& v)
{
    switch (v.Type())
    {
    case VType::Empty:
        return CompareKind::Empty;
    case VType::String:
        return CompareKind::Text;
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
    case VType::Decimal:
    case VType::Date:
    case VType::Boolean:
        return CompareKind::Number;
    default:
        Raise(RunError::TypeMismatch);
    }
}

// Compares exactly where it can: as Decimal if either side is one, as int64_t when both sides are
// whole, and as scaled Currency when each side is whole or Currency. Doubles are used only when a
// Single, Double, Date or string value is involved.
int CompareNumbers(const Value& va, const Value& vb)
{
    if (va.Type() == VType::Decimal || vb.Type() == VType::Decimal)
        return DecimalCompare(ToDecimal(va), ToDecimal(vb));
    Num a = Load(va), b = Load(vb);
    if (a.rank <= RLong && b.rank <= RLong)
        return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    bool exactA = a.rank <= RLong || a.rank == RCurrency;
    bool exactB = b.rank <= RLong || b.rank == RCurrency;
    if (exactA && exactB)
    {
        int64_t x = a.AsCurrency(), y = b.AsCurrency();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

// A Like pattern compiled to elements.
struct LikeElement
{
    enum Kind
    {
        Literal,
        AnyChar,
        Digit,
        Star,
        Set
    } kind;
    char16_t ch = 0;
    bool negated = false;
    // Inclusive (lo, hi) pairs. When text is set, both ends are lower-cased when the pattern is
    // compiled, and the input character is lower-cased when it is matched.
    std::vector<std::pair<char16_t, char16_t>> ranges;

    static LikeElement Of(Kind kind, char16_t c = 0)
    {
        LikeElement e;
        e.kind = kind;
        e.ch = c;
        return e;
    }
};

std::vector<LikeElement> CompileLike(std::u16string_view p, bool text)
{
    std::vector<LikeElement> out;
    for (size_t i = 0; i < p.size(); ++i)
    {
        char16_t c = p[i];
        if (c == u'*')
        {
            // A run of * collapses into one Star, which backtracks the same way.
            if (out.empty() || out.back().kind != LikeElement::Star)
                out.push_back(LikeElement::Of(LikeElement::Star));
        }
        else if (c == u'?')
            out.push_back(LikeElement::Of(LikeElement::AnyChar));
        else if (c == u'#')
            out.push_back(LikeElement::Of(LikeElement::Digit));
        else if (c == u'[')
        {
            // The first ] closes the set, so a ] can never be a member of it.
            size_t close = p.find(u']', i + 1);
            if (close == std::u16string_view::npos)
                Raise(RunError::InvalidPatternString);
            std::u16string_view body = p.substr(i + 1, close - i - 1);
            i = close;
            if (body.empty())
                continue; // "[]" matches the empty string
            LikeElement e = LikeElement::Of(LikeElement::Set);
            size_t k = 0;
            if (body[0] == u'!')
            {
                e.negated = true;
                k = 1;
                if (body.size() == 1)
                {
                    // "[!]" is a literal "!".
                    out.push_back(LikeElement::Of(LikeElement::Literal, u'!'));
                    continue;
                }
            }
            for (; k < body.size(); ++k)
            {
                char16_t lo = body[k], hi = body[k];
                // A - between two characters makes a range. A leading or trailing - stands for
                // itself: [a-] holds a and -.
                if (k + 2 < body.size() && body[k + 1] == u'-')
                {
                    hi = body[k + 2];
                    k += 2;
                    if (text)
                    {
                        lo = ToLowerChar(lo);
                        hi = ToLowerChar(hi);
                    }
                    // A descending range such as [z-a] is an invalid pattern.
                    if (hi < lo)
                        Raise(RunError::InvalidPatternString);
                }
                else if (text)
                    lo = hi = ToLowerChar(lo);
                e.ranges.emplace_back(lo, hi);
            }
            out.push_back(std::move(e));
        }
        else
            out.push_back(LikeElement::Of(LikeElement::Literal, c));
    }
    return out;
}

bool MatchOne(const LikeElement& e, char16_t c, bool text)
{
    switch (e.kind)
    {
    case LikeElement::Literal:
        return EqualChars(e.ch, c, text);
    case LikeElement::AnyChar:
        return true;
    case LikeElement::Digit:
        return c >= u'0' && c <= u'9';
    case LikeElement::Set:
    {
        char16_t x = text ? ToLowerChar(c) : c;
        bool in = false;
        for (auto [lo, hi] : e.ranges)
            in = in || (x >= lo && x <= hi);
        // A negated set matches exactly when the character falls in none of the ranges.
        return in != e.negated;
    }
    default:
        // A Star never gets here, because LikeMatch handles it before calling MatchOne.
        return false;
    }
}

} // namespace

const char* ValueOpText(ValueOp op)
{
    switch (op)
    {
#define QUILL_OP_TEXT(name, text)                                                                            \
    case ValueOp::name:                                                                                     \
        return text;
        QUILL_VALUE_OPS(QUILL_OP_TEXT)
#undef QUILL_OP_TEXT
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

Value Add(const Value& a, const Value& b, const OpOptions& o)
{
    if (a.IsNull() || b.IsNull())
        return Value::Null();
    // + joins two strings (Empty counting as ""); a string with a number adds.
    if ((IsTextLike(a) && (IsTextLike(b) || b.IsEmpty())) || (a.IsEmpty() && IsTextLike(b)))
        return Concat(a, b);
    return Arithmetic(Arith::Add, a, b, o);
}

Value Subtract(const Value& a, const Value& b, const OpOptions& o)
{
    return Arithmetic(Arith::Sub, a, b, o);
}

Value Multiply(const Value& a, const Value& b, const OpOptions& o)
{
    return Arithmetic(Arith::Mul, a, b, o);
}

Value Divide(const Value& va, const Value& vb, const OpOptions& o)
{
    if (va.IsNull() || vb.IsNull())
        return Value::Null();
    if (va.Type() == VType::Decimal || vb.Type() == VType::Decimal)
    {
        Decimal a = ToDecimal(va), b = ToDecimal(vb);
        if (b.mantissa == 0)
            Raise(a.mantissa == 0 ? RunError::Overflow : RunError::DivisionByZero);
        return DecimalValue(DecimalDivide(a, b));
    }
    Num a = Load(va), b = Load(vb);
    double x = a.AsDouble(), y = b.AsDouble();
    if (y == 0)
        Raise(x == 0 ? RunError::Overflow : RunError::DivisionByZero);
    // / gives a Single only when a Single meets Byte, Integer, Boolean, Empty or another Single; a
    // Long, Double, Currency, Date or string makes it Double. So Single 1 / Integer 4 is Single
    // 0.25, while Single 1 / Long 4 is a Double.
    auto small = [](const Num& n) { return n.empty || n.rank <= RInteger || n.rank == RSingle; };
    bool single = (a.rank == RSingle && !a.empty) || (b.rank == RSingle && !b.empty);
    if (single && small(a) && small(b))
        return SingleResult(x / y, o.widen);
    return DoubleResult(x / y);
}

Value IntDivide(const Value& va, const Value& vb, const OpOptions& o)
{
    if (va.IsNull() || vb.IsNull())
        return Value::Null();
    Num a = WholeOperand(va), b = WholeOperand(vb);
    if (b.i == 0)
        Raise(RunError::DivisionByZero);
    // ResultRank sees only the Byte, Integer and Long ranks that WholeOperand assigns, so the
    // quotient is never Single or Currency.
    return IntegerResult(a.i / b.i, ResultRank(a, b), o.widen);
}

Value Modulo(const Value& va, const Value& vb, const OpOptions& o)
{
    if (va.IsNull() || vb.IsNull())
        return Value::Null();
    Num a = WholeOperand(va), b = WholeOperand(vb);
    if (b.i == 0)
        Raise(RunError::DivisionByZero);
    // C++ % gives the remainder the sign of the dividend: -7 Mod 2 is -1, and 7 Mod -2 is 1.
    return IntegerResult(a.i % b.i, ResultRank(a, b), o.widen);
}

Value Power(const Value& va, const Value& vb)
{
    if (va.IsNull() || vb.IsNull())
        return Value::Null();
    // The result is always a Double. An infinite result raises Overflow in DoubleResult.
    double x = ToDouble(ToNumber(va)), y = ToDouble(ToNumber(vb));
    if (x == 0 && y < 0)
        Raise(RunError::InvalidCall);
    double r = std::pow(x, y);
    // A negative base with a fractional exponent, such as (-8) ^ 0.5, gives NaN and is reported as
    // Invalid procedure call.
    if (std::isnan(r))
        Raise(RunError::InvalidCall);
    return DoubleResult(r);
}

Value Concat(const Value& a, const Value& b)
{
    if (a.IsOddByteString() || b.IsOddByteString())
    {
        // Byte strings join byte by byte: ChrB(65) & ChrB(66) is one unit.
        if (a.IsNull() || b.IsNull())
            return a.IsNull() ? b : a;
        return ByteStringOf(TextBytes(a) + TextBytes(b));
    }
    if (a.IsNull() && b.IsNull())
        return Value::Null();
    // A String joined with Null or Empty is returned unchanged.
    if (a.IsString() && (b.IsNull() || b.IsEmpty()))
        return a;
    // Null and Empty count as "". A Null on the right is skipped, so "a" & Null is "a"; only Null
    // & Null gives Null.
    Value result = (a.IsNull() || a.IsEmpty()) ? Value::String(u"") : ConvertTo(a, VType::String);
    if (b.IsString())
        result.AppendString(b.RawString());
    else if (!b.IsNull() && !b.IsEmpty())
        result.AppendString(ToText(b));
    return result;
}

Value Concat(Value&& a, const Value& b)
{
    // Appends in place to the moved-in left string. A left side that needs conversion, a byte
    // string, or a right side that is an object, array or record goes through the general
    // overload.
    if (!a.IsString() || b.IsObject() || b.IsArray() || b.IsRecord() || a.IsOddByteString() ||
        b.IsOddByteString())
        return Concat(static_cast<const Value&>(a), b);
    Value result = std::move(a);
    if (b.IsString())
        result.AppendString(b.RawString());
    else if (!b.IsNull() && !b.IsEmpty())
        result.AppendString(ToText(b));
    return result;
}

Value Negate(const Value& v, bool widen)
{
    switch (v.Type())
    {
    case VType::Null:
        return v;
    case VType::Empty:
        // Empty negates to Integer 0, and True (-1) becomes Integer 1.
        return Value::Integer(0);
    case VType::Boolean:
        return Value::Integer(v.RawBoolean() ? 1 : 0);
    case VType::Byte:
        // Byte has no negative values, so -Byte is an Integer.
        return Value::Integer(static_cast<int16_t>(-int(v.RawByte())));
    case VType::Integer:
        return IntegerResult(-int64_t(v.RawInteger()), RInteger, widen);
    case VType::Long:
        return IntegerResult(-int64_t(v.RawLong()), RLong, widen);
    case VType::Single:
        return Value::Single(-v.RawSingle());
    case VType::Double:
        return Value::Double(-v.RawDouble());
    case VType::Date:
        return DateResult(-v.RawDate());
    case VType::Currency:
        // The smallest int64_t has no positive counterpart.
        if (v.RawCurrency() == std::numeric_limits<int64_t>::min())
            Overflow();
        return Value::CurrencyScaled(-v.RawCurrency());
    case VType::String:
        return Value::Double(-ToDouble(v));
    case VType::Decimal:
    {
        Decimal d = DecimalOf(v);
        // Zero stays unsigned, keeping the Decimal rule that negative is never set on zero.
        d.negative = !d.negative && d.mantissa != 0;
        return DecimalValue(d);
    }
    default:
        Raise(RunError::TypeMismatch);
    }
}

Value Not(const Value& v)
{
    if (v.IsNull())
        return v;
    Bits b = LoadBits(v);
    // A bitwise complement in the operand's own type: Not True is False, and Not Integer 0 is -1.
    return BitsResult(~b.v, b.boolean, b.rank);
}

std::optional<int> Compare(const Value& a, const Value& b, const OpOptions& o)
{
    // nullopt stands for Null, which Binary turns into a Null result for every comparison.
    if (a.IsNull() || b.IsNull())
        return std::nullopt;
    CompareKind ka = KindOf(a), kb = KindOf(b);
    if (ka == CompareKind::Empty && kb == CompareKind::Empty)
        return 0;
    if (ka == CompareKind::Empty)
        return kb == CompareKind::Text ? CompareText(u"", b.RawString(), o.textCompare)
                                       : CompareNumbers(Value::Integer(0), b);
    if (kb == CompareKind::Empty)
        return ka == CompareKind::Text ? CompareText(a.RawString(), u"", o.textCompare)
                                       : CompareNumbers(a, Value::Integer(0));
    if (ka == CompareKind::Text && kb == CompareKind::Text)
        return CompareText(a.RawString(), b.RawString(), o.textCompare);
    if (ka == CompareKind::Number && kb == CompareKind::Number)
        return CompareNumbers(a, b);
    // A number and a string.
    if (!o.leftTyped && !o.rightTyped)
        return ka == CompareKind::Number ? -1 : 1;
    const Value& number = ka == CompareKind::Number ? a : b;
    const Value& text = ka == CompareKind::Number ? b : a;
    Value converted = number.Type() == VType::Date ? Value::Date(ToDate(text)) : Value::Double(ToDouble(text));
    return ka == CompareKind::Number ? CompareNumbers(number, converted) : CompareNumbers(converted, number);
}

bool LikeMatch(std::u16string_view s, std::u16string_view pattern, bool text)
{
    std::vector<LikeElement> p = CompileLike(pattern, text);
    // Greedy match with one backtrack point per star, as shell globbing does.
    size_t si = 0, pi = 0;
    size_t starP = std::u16string_view::npos, starS = 0;
    while (si < s.size())
    {
        if (pi < p.size() && p[pi].kind == LikeElement::Star)
        {
            starP = pi++;
            starS = si;
        }
        else if (pi < p.size() && MatchOne(p[pi], s[si], text))
        {
            ++pi;
            ++si;
        }
        else if (starP != std::u16string_view::npos)
        {
            // A mismatch after a star: the star takes one more character of s, and matching
            // resumes just after it.
            pi = starP + 1;
            si = ++starS;
        }
        else
            return false;
    }
    // Stars left at the end of the pattern match the empty rest of s.
    while (pi < p.size() && p[pi].kind == LikeElement::Star)
        ++pi;
    return pi == p.size();
}

bool IsSameObject(const Value& a, const Value& b)
{
    // Compares object identity through RawObject, not contents; an operand that is not an object
    // raises Object required.
    if (!a.IsObject() || !b.IsObject())
        Raise(RunError::ObjectRequired);
    return a.RawObject() == b.RawObject();
}

bool IsTrue(const Value& condition)
{
    // A condition that is Null (`If v = 1` with v Null) is not true: the Else branch runs, a While ends.
    if (condition.IsNull())
        return false;
    return ToBoolean(condition);
}

Value Binary(ValueOp op, const Value& a, const Value& b, const OpOptions& o)
{
    switch (op)
    {
    case ValueOp::Add:
        return Add(a, b, o);
    case ValueOp::Sub:
        return Subtract(a, b, o);
    case ValueOp::Mul:
        return Multiply(a, b, o);
    case ValueOp::Div:
        return Divide(a, b, o);
    case ValueOp::IntDiv:
        return IntDivide(a, b, o);
    case ValueOp::Mod:
        return Modulo(a, b, o);
    case ValueOp::Pow:
        return Power(a, b);
    case ValueOp::Concat:
        return Concat(a, b);
    case ValueOp::Like:
        if (a.IsNull() || b.IsNull())
            return Value::Null();
        return Value::Boolean(LikeMatch(ToText(a), ToText(b), o.textCompare));
    case ValueOp::And:
    case ValueOp::Or:
    case ValueOp::Xor:
    case ValueOp::Eqv:
    case ValueOp::Imp:
        return Logical(op, a, b);
    default:
        break;
    }
    // Every op left is a comparison, and a Null operand makes its result Null.
    auto c = Compare(a, b, o);
    if (!c)
        return Value::Null();
    switch (op)
    {
    case ValueOp::Eq:
        return Value::Boolean(*c == 0);
    case ValueOp::Ne:
        return Value::Boolean(*c != 0);
    case ValueOp::Lt:
        return Value::Boolean(*c < 0);
    case ValueOp::Gt:
        return Value::Boolean(*c > 0);
    case ValueOp::Le:
        return Value::Boolean(*c <= 0);
    // The remaining case, >=.
    default:
        return Value::Boolean(*c >= 0);
    }
}

} // namespace quill
