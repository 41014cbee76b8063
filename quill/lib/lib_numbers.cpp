// Number, conversion and type-test functions of the built-in library.
#include "quill/array.h"
#include "quill/engine_object.h"
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"
#include "quill/value_date.h"
#include "quill/value_decimal.h"
#include "quill/value_ops.h"
#include "quill/value_record.h"

#include <cmath>
#include <limits>

namespace quill
{

namespace
{

using DoubleFn = double (*)(double);

// A math function over a Double; Null passes through; 5 outside its domain,
// 6 when the result does not fit.
Value Math(const Value& v, DoubleFn fn, bool (*valid)(double) = nullptr)
{
    // Null comes back unchanged before any conversion, so Sqr(Null) or Exp(Null) yields Null
    // instead of an error.
    if (v.IsNull())
        return v;
    double x = ToDouble(ToNumber(v));
    // The domain test runs before the function is applied: Sqr(-4) and Log(0) raise InvalidCall
    // here rather than returning NaN.
    if (valid && !valid(x))
        Raise(RunError::InvalidCall);
    double r = fn(x);
    // A result that is infinite or NaN, such as Exp(1000), raises Overflow, so every value
    // returned is a finite Double.
    if (!std::isfinite(r))
        Raise(RunError::Overflow);
    return Value::Double(r);
}

// Int and Fix: whole part of a number in its own type.
Value WholePart(const Value& v, DoubleFn round)
{
    // Null and the integer types already hold whole numbers and come back unchanged, keeping their
    // type.
    switch (v.Type())
    {
    case VType::Null:
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
        return v;
    // Empty counts as 0 and True as -1, both as Integer.
    case VType::Empty:
        return Value::Integer(0);
    case VType::Boolean:
        return Value::Integer(v.RawBoolean() ? -1 : 0);
    // The Single is widened to double for the rounding function, then narrowed back so the result
    // stays a Single.
    case VType::Single:
        return Value::Single(static_cast<float>(round(v.RawSingle())));
    case VType::Date:
        return Value::Date(round(v.RawDate()));
    // Which rounding is meant is decided by comparing the function pointer with the cast
    // std::floor that LibInt passes; any other function takes the DecimalFix path.
    case VType::Decimal:
        return DecimalValue(round == static_cast<DoubleFn>(std::floor) ? DecimalInt(DecimalOf(v))
                                                                       : DecimalFix(DecimalOf(v)));
    case VType::Currency:
    {
        // Currency is a scaled integer; dividing and multiplying by kCurrencyScale truncates
        // toward zero, which is already Fix.
        int64_t c = v.RawCurrency();
        int64_t whole = c / kCurrencyScale * kCurrencyScale;
        // For Int the result must go down: for -2.5, truncation gives -2, which is above c, so one
        // whole unit is subtracted to reach -3.
        if (round == static_cast<DoubleFn>(std::floor) && whole > c)
            whole -= kCurrencyScale;
        return Value::CurrencyScaled(whole);
    }
    default:
        return Value::Double(round(ToDouble(v)));
    }
}

// Rounds x to `places` decimals by scaling by 10^places, rounding with RoundHalfEven and scaling
// back; for 0.125 at 2 places the scaled 12.5 is rounded and divided by 100.
double RoundTo(double x, int places)
{
    if (places == 0)
        return RoundHalfEven(x);
    // More than 15 places, or a scaled value that overflows to infinity, leaves x unchanged
    // instead of producing an infinite or meaningless result.
    if (places > 15)
        return x;
    double scale = std::pow(10.0, places);
    double scaled = x * scale;
    if (!std::isfinite(scaled))
        return x;
    return RoundHalfEven(scaled) / scale;
}

// Object and Dispatch share the name "Object"; any type not listed, Record among them, gives
// "Unknown", which is why LibTypeName handles records before calling this.
std::u16string TypeNameOf(VType t)
{
    switch (t)
    {
    case VType::Empty:
        return u"Empty";
    case VType::Null:
        return u"Null";
    case VType::Integer:
        return u"Integer";
    case VType::Long:
        return u"Long";
    case VType::Single:
        return u"Single";
    case VType::Double:
        return u"Double";
    case VType::Currency:
        return u"Currency";
    case VType::Decimal:
        return u"Decimal";
    case VType::Date:
        return u"Date";
    case VType::String:
        return u"String";
    case VType::Object:
    case VType::Dispatch:
        return u"Object";
    case VType::Error:
        return u"Error";
    case VType::Boolean:
        return u"Boolean";
    case VType::Variant:
        return u"Variant";
    case VType::Byte:
        return u"Byte";
    default:
        return u"Unknown";
    }
}

// Reads the dimension argument of LBound/UBound: the first argument must be an array (else
// TypeMismatch), a missing dimension means 1, and a Null dimension raises InvalidUseOfNull.
int BoundDimension(std::span<Value> args)
{
    if (!args[0].IsArray())
        Raise(RunError::TypeMismatch);
    if (!HasArg(args, 1))
        return 1;
    if (args[1].IsNull())
        Raise(RunError::InvalidUseOfNull);
    return ToLong(args[1]);
}

} // namespace

Value LibAbs(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    switch (v.Type())
    {
    case VType::Null:
        return v;
    case VType::Integer:
    case VType::Long:
    case VType::Currency:
    case VType::Decimal:
        return ToDouble(v) < 0 ? Negate(v) : v;
    case VType::Byte:
        return v;
    case VType::Single:
        return Value::Single(std::fabs(v.RawSingle()));
    case VType::Date:
        return Value::Date(std::fabs(v.RawDate()));
    default:
    {
        // Empty, Boolean, String and other types go through ToNumber first; an Integer result
        // stays Integer, anything else becomes a Double.
        Value n = ToNumber(v);
        return n.Type() == VType::Integer ? Value::Integer(static_cast<int16_t>(std::abs(n.RawInteger())))
                                          : Value::Double(std::fabs(ToDouble(n)));
    }
    }
}

Value LibSgn(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    double x = ToDouble(ToNumber(args[0]));
    // The result is always an Integer -1, 0 or 1; a NaN fails both comparisons and gives 0.
    return Value::Integer(static_cast<int16_t>(x > 0 ? 1 : x < 0 ? -1 : 0));
}

Value LibInt(std::span<Value> args, CallContext&)
{
    // floor rounds toward negative infinity, so Int(-2.5) is -3, while Fix uses trunc and gives
    // -2; the cast pointers are what WholePart compares.
    return WholePart(args[0], static_cast<DoubleFn>(std::floor));
}

Value LibFix(std::span<Value> args, CallContext&)
{
    return WholePart(args[0], static_cast<DoubleFn>(std::trunc));
}

Value LibRound(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    int places = 0;
    // The places argument is checked before the type switch, so a negative count raises
    // InvalidCall even when the value is Null or an integer.
    if (HasArg(args, 1))
    {
        places = ToInteger(args[1]);
        if (places < 0)
            Raise(RunError::InvalidCall);
    }
    switch (v.Type())
    {
    case VType::Null:
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
        return v;
    case VType::Empty:
        return Value::Integer(0);
    case VType::Boolean:
        return Value::Integer(v.RawBoolean() ? -1 : 0);
    case VType::Single:
        return Value::Single(static_cast<float>(RoundTo(v.RawSingle(), places)));
    case VType::Currency:
    {
        // At four or more places the unit loop below would leave a unit of 1, so there is nothing
        // to round.
        if (places >= 4)
            return v;
        int64_t unit = 1;
        for (int i = places; i < 4; ++i)
            unit *= 10;
        int64_t c = v.RawCurrency();
        // Half-even rounding on scaled integers: with 2 places the unit is 100; c = 12350 gives q
        // = 123, r = 50, twice equals the unit and q is odd, so q becomes 124 and the result is
        // 12400.
        int64_t q = c / unit, r = c % unit;
        int64_t twice = (r < 0 ? -r : r) * 2;
        // C++ division truncates and r takes c's sign, so magnitudes are compared and the step
        // goes away from zero; q % 2 is -1 for odd negative q, which still counts as odd.
        if (twice > unit || (twice == unit && q % 2 != 0))
            q += c < 0 ? -1 : 1;
        return Value::CurrencyScaled(q * unit);
    }
    case VType::Date:
        return Value::Date(RoundTo(v.RawDate(), places));
    case VType::Decimal:
        // Decimal places are clamped to kMaxDecimalScale, so a large count cannot go past the
        // type's scale.
        return DecimalValue(
            DecimalRound(DecimalOf(v), places > kMaxDecimalScale ? kMaxDecimalScale : places));
    default:
        return Value::Double(RoundTo(ToDouble(v), places));
    }
}

Value LibSqr(std::span<Value> args, CallContext&)
{
    // Only Sqr and Log pass a domain test; Exp and the trigonometric functions rely on the
    // finiteness check in Math alone.
    return Math(args[0], static_cast<DoubleFn>(std::sqrt), [](double x) { return x >= 0; });
}

Value LibExp(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::exp));
}

Value LibLog(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::log), [](double x) { return x > 0; });
}

Value LibSin(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::sin));
}

Value LibCos(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::cos));
}

Value LibTan(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::tan));
}

Value LibAtn(std::span<Value> args, CallContext&)
{
    return Math(args[0], static_cast<DoubleFn>(std::atan));
}

// Each CXxx function is a bare ConvertTo to its target type; CVDate and CDate expand to the same
// conversion.
#define QUILL_CONVERSION(name, type)                                                                          \
    Value Lib##name(std::span<Value> args, CallContext&)                                                     \
    {                                                                                                        \
        return ConvertTo(args[0], VType::type);                                                              \
    }
QUILL_CONVERSION(CBool, Boolean)
QUILL_CONVERSION(CByte, Byte)
QUILL_CONVERSION(CInt, Integer)
QUILL_CONVERSION(CLng, Long)
QUILL_CONVERSION(CSng, Single)
QUILL_CONVERSION(CDbl, Double)
QUILL_CONVERSION(CCur, Currency)
QUILL_CONVERSION(CDate, Date)
QUILL_CONVERSION(CVDate, Date)
QUILL_CONVERSION(CDec, Decimal)
QUILL_CONVERSION(CStr, String)
#undef QUILL_CONVERSION

Value LibCVar(std::span<Value> args, CallContext&)
{
    return args[0];
}

Value LibCVErr(std::span<Value> args, CallContext&)
{
    // The argument is converted with ToLong and wrapped as an Error value.
    return Value::Error(ToLong(args[0]));
}

Value LibIsNumeric(std::span<Value> args, CallContext&)
{
    // Empty and Boolean count as numeric; a string counts when ParseNumber accepts it; any other
    // type is judged by IsNumberType.
    const Value& v = args[0];
    switch (v.Type())
    {
    case VType::Empty:
    case VType::Boolean:
        return Value::Boolean(true);
    case VType::String:
        return Value::Boolean(ParseNumber(v.RawString()).has_value());
    default:
        return Value::Boolean(v.IsNumberType());
    }
}

Value LibIsDate(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    if (v.Type() == VType::Date)
        return Value::Boolean(true);
    // Only Date values and strings that ParseDate accepts qualify, so a number is never a date
    // here.
    return Value::Boolean(v.IsString() && ParseDate(v.RawString()).has_value());
}

Value LibIsEmpty(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].IsEmpty());
}

Value LibIsNull(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].IsNull());
}

Value LibIsObject(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].IsObject());
}

Value LibIsArray(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].IsArray());
}

Value LibIsMissing(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].IsMissing());
}

Value LibIsError(std::span<Value> args, CallContext&)
{
    return Value::Boolean(args[0].Type() == VType::Error);
}

Value LibVarType(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    // For an array the code is 8192 plus the code of its element type, not the code of the array
    // value itself.
    if (v.IsArray())
        return Value::Integer(static_cast<int16_t>(8192 + VarTypeCode(v.RawArray()->elemType)));
    return Value::Integer(static_cast<int16_t>(VarTypeCode(v.Type())));
}

Value LibTypeName(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    // Array names carry a "()" suffix; an array of records uses the record layout's name when a
    // layout is present.
    if (v.IsArray())
    {
        const ArrayRep& a = *v.RawArray();
        if (a.elemType == VType::Record && a.layout)
            return Value::Utf8(a.layout->name + "()");
        return Value::String(TypeNameOf(a.elemType) + u"()");
    }
    if (v.IsRecord())
        return Value::Utf8(v.RawRecord()->layout->name);
    if (v.IsObject())
    {
        // A null object reference reads "Nothing"; engine objects report their own class name, and
        // other objects ask the host's className hook, which may also decline.
        if (!v.RawObject())
            return Value::String(u"Nothing");
        if (const EngineObject* own = AsEngineObject(v))
            return Value::Utf8(own->ClassName());
        const ObjectHooks& hooks = GetObjectHooks();
        if (hooks.className)
            if (const char* name = hooks.className(hooks.context, v.RawObject(), v.ClassId()))
                return Value::Utf8(name);
    }
    // Values not settled above, including objects whose hook gives no name, fall back to the plain
    // type name.
    return Value::String(TypeNameOf(v.Type()));
}

Value LibLBound(std::span<Value> args, CallContext&)
{
    int dim = BoundDimension(args);
    return Value::Long(ArrayLBound(*args[0].RawArray(), dim));
}

Value LibUBound(std::span<Value> args, CallContext&)
{
    int dim = BoundDimension(args);
    return Value::Long(ArrayUBound(*args[0].RawArray(), dim));
}

Value LibArray(std::span<Value> args, CallContext& context)
{
    // Every argument becomes an element of a new Variant array whose lower bound follows the
    // option base in the call context.
    return MakeVariantArray(args, context.optionBase);
}

} // namespace quill
