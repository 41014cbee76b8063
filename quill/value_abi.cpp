/*
 * Converts between Value and the engine interface's qzVARIANT by copying raw bytes; this works
 * because the static asserts pin both to the same type codes and field offsets. Incoming variants
 * are checked before their payload is read. Ownership then follows the entry point: adopting takes
 * the variant's reference and empties it, copying borrows it and adds one of its own, and
 * releasing hands the value's reference out. Decimal never crosses: outgoing Decimals become
 * Double, and the Decimal type code is not accepted on the way in.
 */
#include "quill/value_abi.h"

#include "quill/value_decimal.h"

#include <cstring>
#include <new>

namespace quill
{

static_assert(sizeof(Value) == sizeof(qzVARIANT), "a Value is one engine variant");
static_assert(static_cast<uint16_t>(VType::Empty) == QZVT_EMPTY && static_cast<uint16_t>(VType::Null) == QZVT_NULL &&
                  static_cast<uint16_t>(VType::Integer) == QZVT_INTEGER &&
                  static_cast<uint16_t>(VType::Long) == QZVT_LONG &&
                  static_cast<uint16_t>(VType::Single) == QZVT_SINGLE &&
                  static_cast<uint16_t>(VType::Double) == QZVT_DOUBLE &&
                  static_cast<uint16_t>(VType::Currency) == QZVT_CURRENCY &&
                  static_cast<uint16_t>(VType::Date) == QZVT_DATE &&
                  static_cast<uint16_t>(VType::String) == QZVT_STRING &&
                  static_cast<uint16_t>(VType::Dispatch) == QZVT_DISPATCH &&
                  static_cast<uint16_t>(VType::Error) == QZVT_ERROR &&
                  static_cast<uint16_t>(VType::Boolean) == QZVT_BOOLEAN &&
                  static_cast<uint16_t>(VType::Variant) == QZVT_VARIANT &&
                  static_cast<uint16_t>(VType::Object) == QZVT_OBJECT &&
                  static_cast<uint16_t>(VType::Record) == QZVT_RECORD &&
                  static_cast<uint16_t>(VType::Byte) == QZVT_BYTE &&
                  static_cast<uint16_t>(VType::Array) == QZVT_ARRAY,
              "Value type codes are the engine variant's");
static_assert(offsetof(qzVARIANT, type) == 0 && offsetof(qzVARIANT, reserved1) == 2 &&
                  offsetof(qzVARIANT, reserved2) == 4 && offsetof(qzVARIANT, raw) == 8,
              "the variant layout a Value mirrors");

namespace
{

bool IsScalarOrObjectType(uint16_t type)
{
    switch (type)
    {
    case QZVT_EMPTY:
    case QZVT_NULL:
    case QZVT_INTEGER:
    case QZVT_LONG:
    case QZVT_SINGLE:
    case QZVT_DOUBLE:
    case QZVT_CURRENCY:
    case QZVT_DATE:
    case QZVT_STRING:
    case QZVT_DISPATCH:
    case QZVT_ERROR:
    case QZVT_BOOLEAN:
    case QZVT_OBJECT:
    case QZVT_RECORD:
    case QZVT_BYTE:
        return true;
    default:
        return false;
    }
}

// Refuses what cannot be a value of ours before any byte of it is trusted.
void Check(const qzVARIANT& v)
{
    // Unknown codes raise TypeMismatch (13) before any payload is interpreted.
    if (!IsKnownVariantType(v.type))
        Raise(RunError::TypeMismatch);
    if (v.type & QZVT_ARRAY)
    {
        // An array needs a non-null body whose element type matches the code: 0x2003 pointing at a
        // Double array is refused.
        const ArrayRep* a = FromArrayHandle(v.arrVal);
        if (!a || static_cast<uint16_t>(a->elemType) != (v.type & QZVT_TYPEMASK))
            Raise(RunError::TypeMismatch);
    }
    else if (v.type == QZVT_RECORD && !v.recVal)
        Raise(RunError::TypeMismatch);
}

Value FromBytes(const qzVARIANT& v)
{
    Value value;
    qzVARIANT clean = v;
    // reserved1 carries an object's class id and is cleared for everything else; reserved2 is
    // cleared because a Value keeps it zero.
    if (clean.type != QZVT_OBJECT && clean.type != QZVT_DISPATCH)
        clean.reserved1 = 0;
    clean.reserved2 = 0;
    static_assert(std::is_trivially_copyable_v<qzVARIANT>);
    // The Value is Empty, so overwriting its bytes leaks nothing.
    std::memcpy(static_cast<void*>(&value), &clean, sizeof clean);
    return value;
}

} // namespace

bool IsKnownVariantType(uint16_t type)
{
    if (type & QZVT_ARRAY)
    {
        uint16_t element = type & ~QZVT_ARRAY;
        // Arrays of Variant or of any scalar or object type are accepted, except Empty, Null and
        // Error elements.
        return element == QZVT_VARIANT ||
               (IsScalarOrObjectType(element) && element != QZVT_EMPTY && element != QZVT_NULL &&
                element != QZVT_ERROR);
    }
    return IsScalarOrObjectType(type);
}

qzVARIANT ReleaseToVariant(Value&& value)
{
    // The interface has no Decimal: what leaves the engine is the nearest Double.
    if (value.Type() == VType::Decimal)
        value = Value::Double(DecimalToDouble(DecimalOf(value)));
    qzVARIANT v;
    // The variant's bytes now carry this value's reference, so no count changes.
    std::memcpy(&v, static_cast<const void*>(&value), sizeof v);
    // The bytes now belong to the variant; leave the value Empty without a release.
    new (&value) Value();
    return v;
}

Value AdoptVariant(qzVARIANT& variant)
{
    Check(variant);
    Value value = FromBytes(variant);
    // The variant is emptied so a later clear by the caller does not drop the same reference
    // twice.
    variant = qzVARIANT{};
    return value;
}

Value CopyVariant(const qzVARIANT& variant)
{
    Check(variant);
    qzVARIANT borrowed = variant;
    Value shared = FromBytes(borrowed); // does not own a reference yet
    Value copy = shared;                // takes one
    ReleaseToVariant(std::move(shared)); // forget the borrowed bytes
    return copy;
}

void ClearVariant(qzVARIANT& variant)
{
    // An unknown code is zeroed without reading its payload, since nothing in it can be released.
    if (!IsKnownVariantType(variant.type))
    {
        variant = qzVARIANT{};
        return;
    }
    // owned goes out of scope here, dropping the reference it took over.
    Value owned = AdoptVariant(variant);
}

} // namespace quill
