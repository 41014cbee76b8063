// The run-time value of the Quill language: one 16-byte tagged cell that holds
// every scalar type, strings, objects, arrays and user-type records, as the VM
// keeps them in variables, Variants, array elements and the evaluation stack.
//
// Cost model: copying or dropping a number is a 16-byte copy and one type
// test; strings, arrays and records are shared by a count and copied when
// changed while shared. Counts are plain integers: all engine threads of an
// instance run on one OS thread.
#pragma once

#include "quill/value_error.h"
#include "quill/value_string.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill
{

struct ArrayRep;
struct RecordRep;

// Type codes, the same numbers as the engine interface's variant types so
// that a Value and the interface's variant share one layout (VarType reports
// its own numbers for objects and records: see VarTypeCode).
enum class VType : uint16_t
{
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Dispatch = 9, // an engine-internal object
    Error = 10,
    Boolean = 11,
    Variant = 12, // only as an array's element type
    Object = 13,  // a module object
    Decimal = 14, // the whole cell: scale and sign in place of the class id, 96 bits after them
    Record = 15,
    Byte = 17,
    Array = 0x2000, // a flag over the element type
};

// The number VarType reports for a type: 9 for objects, 36 for records.
int VarTypeCode(VType type);

// The error code of an omitted optional argument (IsMissing is True for it).
inline constexpr int32_t kMissingErrorCode = static_cast<int32_t>(0x80020004u);
// Currency is a 64-bit integer of ten-thousandths.
inline constexpr int64_t kCurrencyScale = 10000;

// How the VM keeps object references balanced: each copy of an object value
// calls AddRef and each drop calls Release, through the module class's
// life-cycle index. Unset hooks mean objects are not counted (tests).
struct ObjectHooks
{
    void (*addRef)(void* context, void* object, uint32_t classId) = nullptr;
    void (*release)(void* context, void* object, uint32_t classId) = nullptr;
    // The class name TypeName reports; null falls back to "Object".
    const char* (*className)(void* context, void* object, uint32_t classId) = nullptr;
    void* context = nullptr;
};
void SetObjectHooks(const ObjectHooks& hooks);
const ObjectHooks& GetObjectHooks();

class Value
{
public:
    Value() noexcept : m_type(VType::Empty), m_classId(0), m_reserved(0), m_i64(0) {}
    Value(const Value& other) noexcept
        : m_type(other.m_type), m_classId(other.m_classId), m_reserved(other.m_reserved), m_i64(other.m_i64)
    {
        Retain();
    }
    Value(Value&& other) noexcept
        : m_type(other.m_type), m_classId(other.m_classId), m_reserved(other.m_reserved), m_i64(other.m_i64)
    {
        other.m_type = VType::Empty;
        other.m_i64 = 0;
    }
    Value& operator=(const Value& other) noexcept
    {
        if (this != &other)
        {
            Value copy(other);
            Swap(copy);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other)
        {
            Drop();
            m_type = other.m_type;
            m_classId = other.m_classId;
            m_reserved = other.m_reserved;
            m_i64 = other.m_i64;
            other.m_type = VType::Empty;
            other.m_i64 = 0;
        }
        return *this;
    }
    ~Value() { Drop(); }

    void Swap(Value& other) noexcept
    {
        std::swap(m_type, other.m_type);
        std::swap(m_classId, other.m_classId);
        std::swap(m_reserved, other.m_reserved);
        std::swap(m_i64, other.m_i64);
    }

    static Value Null() { return Value(VType::Null); }
    static Value Integer(int16_t v)
    {
        Value r(VType::Integer);
        r.m_i16 = v;
        return r;
    }
    static Value Long(int32_t v)
    {
        Value r(VType::Long);
        r.m_i32 = v;
        return r;
    }
    static Value Single(float v)
    {
        Value r(VType::Single);
        r.m_f32 = v;
        return r;
    }
    static Value Double(double v)
    {
        Value r(VType::Double);
        r.m_f64 = v;
        return r;
    }
    static Value CurrencyScaled(int64_t v)
    {
        Value r(VType::Currency);
        r.m_i64 = v;
        return r;
    }
    static Value Date(double v)
    {
        Value r(VType::Date);
        r.m_f64 = v;
        return r;
    }
    static Value Boolean(bool v)
    {
        Value r(VType::Boolean);
        r.m_i16 = v ? -1 : 0;
        return r;
    }
    static Value Byte(uint8_t v)
    {
        Value r(VType::Byte);
        r.m_u8 = v;
        return r;
    }
    static Value Error(int32_t code)
    {
        Value r(VType::Error);
        r.m_i32 = code;
        return r;
    }
    static Value Missing() { return Error(kMissingErrorCode); }
    // A Decimal from its parts (see value_decimal.h): the layout the engine interface's DECIMAL has.
    static Value DecimalParts(uint64_t low, uint32_t high, uint8_t scale, bool negative)
    {
        Value r(VType::Decimal);
        r.m_classId = static_cast<uint16_t>(scale | (negative ? 0x8000 : 0));
        r.m_reserved = high;
        r.m_i64 = static_cast<int64_t>(low);
        return r;
    }
    static Value String(std::u16string_view text);
    // A String of bytes (StrConv's vbFromUnicode, ChrB, MidB...): two bytes a unit, low byte first. When
    // the count is odd the last unit holds only a low byte and the value says so, as its byte count must.
    static Value ByteString(std::u16string_view units, bool odd)
    {
        Value r = String(units);
        r.m_classId = odd && !units.empty() ? 1 : 0;
        return r;
    }
    bool IsOddByteString() const { return m_type == VType::String && m_classId == 1; }
    static Value Utf8(std::string_view text) { return String(Utf8ToUtf16(text)); }
    // Takes over one reference of `rep` (null is the empty string).
    static Value AdoptString(StringRep* rep)
    {
        Value r(VType::String);
        r.m_str = rep;
        return r;
    }
    // An object reference; the caller's reference is shared (AddRef is called).
    static Value Object(void* object, uint16_t classId);
    static Value Nothing() { return Object(nullptr, 0); }
    // Takes over one reference of the array or record.
    static Value AdoptArray(ArrayRep* rep);
    static Value AdoptRecord(RecordRep* rep);

    VType Type() const { return m_type; }
    bool IsEmpty() const { return m_type == VType::Empty; }
    bool IsNull() const { return m_type == VType::Null; }
    bool IsString() const { return m_type == VType::String; }
    bool IsObject() const { return m_type == VType::Object || m_type == VType::Dispatch; }
    bool IsArray() const { return (static_cast<uint16_t>(m_type) & static_cast<uint16_t>(VType::Array)) != 0; }
    bool IsRecord() const { return m_type == VType::Record; }
    bool IsMissing() const { return m_type == VType::Error && m_i32 == kMissingErrorCode; }
    // Byte, Integer, Long, Single, Double, Currency (not Boolean, Date, Empty).
    bool IsNumberType() const
    {
        switch (m_type)
        {
        case VType::Byte:
        case VType::Integer:
        case VType::Long:
        case VType::Single:
        case VType::Double:
        case VType::Currency:
        case VType::Decimal:
            return true;
        default:
            return false;
        }
    }

    // Raw reads: valid only for the matching type.
    int16_t RawInteger() const { return m_i16; }
    int32_t RawLong() const { return m_i32; }
    float RawSingle() const { return m_f32; }
    double RawDouble() const { return m_f64; }
    int64_t RawCurrency() const { return m_i64; }
    double RawDate() const { return m_f64; }
    bool RawBoolean() const { return m_i16 != 0; }
    uint8_t RawByte() const { return m_u8; }
    int32_t RawError() const { return m_i32; }
    uint64_t RawDecimalLow() const { return static_cast<uint64_t>(m_i64); }
    uint32_t RawDecimalHigh() const { return m_reserved; }
    uint8_t RawDecimalScale() const { return static_cast<uint8_t>(m_classId & 0xFF); }
    bool RawDecimalNegative() const { return (m_classId & 0x8000) != 0; }
    std::u16string_view RawString() const { return StringView(m_str); }
    StringRep* RawStringRep() const { return m_str; }
    void* RawObject() const { return m_obj; }
    uint16_t ClassId() const { return m_classId; }
    ArrayRep* RawArray() const { return m_arr; }
    RecordRep* RawRecord() const;

    // The array or record body, copied first when it is shared, so that a
    // change through it is seen by this value only.
    ArrayRep* MutableArray();
    RecordRep* MutableRecord();
    // The string body ready to change in place (copied when shared), with room
    // for `capacity` characters.
    StringRep* MutableString(int32_t capacity);

    // Appends to a String value in place when its body is not shared; the
    // cheap path of `s = s & t` in a loop.
    void AppendString(std::u16string_view tail);

    // The value as UTF-8 for diagnostics; not a conversion rule (see CStr).
    std::string DebugText() const;

private:
    explicit Value(VType type) : m_type(type), m_classId(0), m_reserved(0), m_i64(0) {}
    // Only strings, objects, arrays and records hold references; copying and
    // dropping the other types must stay a plain 16-byte move for the VM.
    bool Counted() const
    {
        constexpr uint32_t counted = (1u << 8) | (1u << 9) | (1u << 13) | (1u << 15);
        auto t = static_cast<uint16_t>(m_type);
        return (t & 0x2000) != 0 || (t < 16 && ((counted >> t) & 1u) != 0);
    }
    void Retain() noexcept
    {
        if (Counted())
            RetainCounted();
    }
    void Drop() noexcept
    {
        if (Counted())
            DropCounted();
        m_type = VType::Empty;
        m_i64 = 0;
    }
    void RetainCounted() noexcept;
    void DropCounted() noexcept;

    VType m_type;
    uint16_t m_classId;  // an object's class
    uint32_t m_reserved; // zero, but a Decimal's high 32 bits
    union
    {
        int16_t m_i16;
        int32_t m_i32;
        uint8_t m_u8;
        float m_f32;
        double m_f64;
        int64_t m_i64;
        StringRep* m_str;
        void* m_obj;
        ArrayRep* m_arr;
        std::byte* m_recData; // the record's fields, as modules receive them
    };
};

static_assert(sizeof(Value) == 16, "Value must stay one 16-byte cell");

} // namespace quill
