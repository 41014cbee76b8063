/*
 * Turns values into the byte layout that Put # writes to a Binary file and reads them back for Get
 * #. PutRaw and GetRaw move the raw bytes of fixed-size numbers, and PutScalar and GetScalar
 * choose that width from the value's type. PutVariant and GetVariant add a two-byte type tag in
 * front, plus a two-byte length for a String. The two public entry points walk an array element by
 * element. When reading, the variable's current value decides how many bytes are taken and which
 * type they become.
 */
#include "quill/lib/binary_io.h"

#include "quill/array.h"
#include "quill/value_convert.h"

#include <cstring>

namespace quill
{

namespace
{

// Appends the sizeof(T) bytes of v exactly as they sit in memory, so an int16_t of -1 becomes the
// two bytes 0xFF 0xFF.
template <typename T> void PutRaw(std::string& out, T v)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T)); // the machine is little-endian, as the file format is
    out.append(bytes, sizeof(T));
}

// Asks for sizeof(T) bytes. A short read is padded with zero bytes, so one byte 0x05 read for an
// int32_t gives 5.
template <typename T> T GetRaw(const std::function<std::string(size_t)>& read)
{
    std::string bytes = read(sizeof(T));
    bytes.resize(sizeof(T), '\0'); // past the end of the file: zeros, and EOF tells
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}

// Writes one byte for each UTF-16 unit, so the output is exactly text.size() bytes long with no
// length prefix.
void PutText(std::string& out, std::u16string_view text)
{
    for (char16_t c : text)
        out.push_back(static_cast<char>(UnicodeToAnsi(c)));
}

// Always gives count characters: a short read is padded with zero bytes before each byte is mapped
// back through AnsiToUnicode.
std::u16string GetText(size_t count, const std::function<std::string(size_t)>& read)
{
    std::string bytes = read(count);
    bytes.resize(count, '\0');
    std::u16string text;
    for (char c : bytes)
        text.push_back(AnsiToUnicode(static_cast<uint8_t>(c)));
    return text;
}

// Boolean is written as a two-byte -1 or 0. Error shares Long's path and Date shares Double's. Any
// type not listed, such as Empty or Object, raises a type mismatch.
void PutScalar(std::string& out, const Value& v)
{
    switch (v.Type())
    {
    case VType::Byte:
        out.push_back(static_cast<char>(v.RawByte()));
        return;
    case VType::Boolean:
        PutRaw<int16_t>(out, v.RawBoolean() ? -1 : 0);
        return;
    case VType::Integer:
        PutRaw(out, v.RawInteger());
        return;
    case VType::Long:
    case VType::Error:
        PutRaw(out, v.RawLong());
        return;
    case VType::Single:
        PutRaw(out, v.RawSingle());
        return;
    case VType::Double:
    case VType::Date:
        PutRaw(out, v.RawDouble());
        return;
    case VType::Currency:
        PutRaw(out, v.RawCurrency());
        return;
    case VType::String:
        PutText(out, v.RawString());
        return;
    default:
        Raise(RunError::TypeMismatch);
    }
}

// Any nonzero two-byte value reads as True. Currency comes back through CurrencyScaled from its
// raw 64-bit form. A String reads zero characters, and so becomes empty, when current holds no
// String.
Value GetScalar(VType type, const Value& current, const std::function<std::string(size_t)>& read)
{
    switch (type)
    {
    case VType::Byte:
        return Value::Byte(GetRaw<uint8_t>(read));
    case VType::Boolean:
        return Value::Boolean(GetRaw<int16_t>(read) != 0);
    case VType::Integer:
        return Value::Integer(GetRaw<int16_t>(read));
    case VType::Long:
        return Value::Long(GetRaw<int32_t>(read));
    case VType::Error:
        return Value::Error(GetRaw<int32_t>(read));
    case VType::Single:
        return Value::Single(GetRaw<float>(read));
    case VType::Double:
        return Value::Double(GetRaw<double>(read));
    case VType::Date:
        return Value::Date(GetRaw<double>(read));
    case VType::Currency:
        return Value::CurrencyScaled(GetRaw<int64_t>(read));
    case VType::String:
        // As many characters as the variable holds now.
        return Value::String(GetText(current.IsString() ? current.RawString().size() : 0, read));
    default:
        Raise(RunError::TypeMismatch);
    }
}

// For example, "Hi" is written as its type tag, the length 2, then one byte each for 'H' and 'i'.
// Empty and Null write only the tag.
void PutVariant(std::string& out, const Value& v)
{
    VType type = v.Type();
    if (v.IsArray() || type == VType::Object || type == VType::Record || type == VType::Decimal)
        Raise(RunError::TypeMismatch);
    PutRaw<uint16_t>(out, static_cast<uint16_t>(type));
    if (type == VType::Empty || type == VType::Null)
        return;
    if (type == VType::String)
    {
        std::u16string_view text = v.RawString();
        if (text.size() > 0xFFFF)
            Raise(RunError::BadRecordNumber); // longer than the length field holds
        PutRaw<uint16_t>(out, static_cast<uint16_t>(text.size()));
    }
    PutScalar(out, v);
}

// String lengths come from the stream, not from a variable. The numeric cases pass an empty Value,
// which GetScalar reads only for a String.
Value GetVariant(const std::function<std::string(size_t)>& read)
{
    auto type = static_cast<VType>(GetRaw<uint16_t>(read));
    switch (type)
    {
    case VType::Empty:
        return Value();
    case VType::Null:
        return Value::Null();
    case VType::String:
        return Value::String(GetText(GetRaw<uint16_t>(read), read));
    case VType::Byte:
    case VType::Boolean:
    case VType::Integer:
    case VType::Long:
    case VType::Error:
    case VType::Single:
    case VType::Double:
    case VType::Date:
    case VType::Currency:
        return GetScalar(type, Value(), read);
    default:
        // Bytes that are no Variant this form writes.
        Raise(RunError::TypeMismatch);
    }
}

} // namespace

// An array inside a Variant is refused before anything is written. An array with zero elements
// gives an empty string.
std::string EncodeForPut(const Value& value, bool variant)
{
    std::string out;
    if (value.IsArray() && variant)
        Raise(RunError::TypeMismatch);
    if (value.IsArray())
    {
        const ArrayRep& a = *value.RawArray();
        if (a.elemType == VType::Object || a.elemType == VType::Record)
            Raise(RunError::TypeMismatch);
        // Elements are visited in storage order 0 to total-1, and each Variant element carries its
        // own tag.
        for (int64_t i = 0; i < a.total; ++i)
        {
            Value element = GetElement(a, i);
            if (a.elemType == VType::Variant)
                PutVariant(out, element);
            else
                PutScalar(out, element);
        }
        return out;
    }
    if (variant)
        PutVariant(out, value);
    else
        PutScalar(out, value);
    return out;
}

// The result starts from current, so an array keeps its shape.
Value DecodeForGet(const Value& current, bool variant, const std::function<std::string(size_t)>& read)
{
    if (current.IsArray())
    {
        Value result = current;
        ArrayRep& a = *result.MutableArray();
        if (a.elemType == VType::Object || a.elemType == VType::Record)
            Raise(RunError::TypeMismatch);
        for (int64_t i = 0; i < a.total; ++i)
        {
            // For a String array, each element reads as many characters as that element holds now.
            Value element = a.elemType == VType::Variant ? GetVariant(read)
                                                         : GetScalar(a.elemType, GetElement(a, i), read);
            SetElement(a, i, element);
        }
        return result;
    }
    if (variant)
        return GetVariant(read);
    return GetScalar(current.Type(), current, read);
}

} // namespace quill
