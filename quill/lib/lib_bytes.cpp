// Byte functions of the built-in library (LenB, LeftB, RightB, MidB, InStrB, AscB, ChrB) and StrConv. A
// String is UTF-16: each unit is two bytes, low byte first, so a byte position counts half units. Strings of
// bytes (StrConv's vbFromUnicode, ChrB) pack two bytes a unit and remember an odd count.
#include "quill/array.h"
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"

#include <algorithm>
#include <string>

namespace quill
{

namespace
{

Value ByteSlice(const Value& source, int64_t start, int64_t count)
{
    std::string bytes = TextBytes(source);
    auto size = static_cast<int64_t>(bytes.size());
    if (start >= size)
        return ByteStringOf({});
    return ByteStringOf(std::string_view(bytes).substr(size_t(start), size_t(std::min(count, size - start))));
}

bool IsWordSeparator(char16_t c)
{
    // The separators VBA's proper case knows: Null, tab, line feed, vertical tab, form feed, carriage
    // return and space.
    return c == 0 || (c >= 9 && c <= 13) || c == u' ';
}

std::u16string ProperCase(std::u16string_view text)
{
    std::u16string out(text);
    bool start = true;
    for (char16_t& c : out)
    {
        c = start ? ToUpperChar(c) : ToLowerChar(c);
        start = IsWordSeparator(c);
    }
    return out;
}

} // namespace

Value LibLenB(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    if (v.IsNull())
        return v;
    if (v.IsString())
        return Value::Long(static_cast<int32_t>(v.RawString().size() * 2 - (v.IsOddByteString() ? 1 : 0)));
    return Value::Long(static_cast<int32_t>(TextBytes(v).size()));
}

Value LibLeftB(std::span<Value> args, CallContext&)
{
    int64_t n = CountArg(args[1]);
    if (args[0].IsNull())
        return args[0];
    return ByteSlice(args[0], 0, n);
}

Value LibRightB(std::span<Value> args, CallContext&)
{
    int64_t n = CountArg(args[1]);
    if (args[0].IsNull())
        return args[0];
    std::string bytes = TextBytes(args[0]);
    auto size = static_cast<int64_t>(bytes.size());
    n = std::min(n, size);
    return ByteStringOf(std::string_view(bytes).substr(size_t(size - n)));
}

Value LibMidB(std::span<Value> args, CallContext&)
{
    int64_t start = PositionArg(args[1]);
    int64_t count = HasArg(args, 2) ? CountArg(args[2]) : INT32_MAX;
    if (args[0].IsNull())
        return args[0];
    return ByteSlice(args[0], start - 1, count);
}

Value LibInStrB(std::span<Value> args, CallContext&)
{
    // Byte positions, bytes compared as they are.
    int64_t start;
    size_t first = InStrForm(args, start);
    if (HasArg(args, first + 2))
    {
        int32_t compare = ToLong(args[first + 2]);
        if (compare < -1 || compare > 2)
            Raise(RunError::InvalidCall);
    }
    if (args[first].IsNull() || args[first + 1].IsNull())
        return Value::Null();
    std::string in = TextBytes(args[first]);
    std::string what = TextBytes(args[first + 1]);
    if (start > static_cast<int64_t>(in.size()))
        return Value::Long(0);
    if (what.empty())
        return Value::Long(static_cast<int32_t>(start));
    size_t at = in.find(what, size_t(start - 1));
    return Value::Long(at == std::string::npos ? 0 : static_cast<int32_t>(at + 1));
}

Value LibAscB(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    std::string bytes = TextBytes(args[0]);
    if (bytes.empty())
        Raise(RunError::InvalidCall);
    return Value::Integer(static_cast<int16_t>(uint8_t(bytes[0])));
}

Value LibChrB(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    int32_t code = ToLong(args[0]);
    if (code < 0 || code > 255)
        Raise(RunError::InvalidCall);
    char byte = static_cast<char>(code);
    return ByteStringOf(std::string_view(&byte, 1));
}

Value LibStrConv(std::span<Value> args, CallContext&)
{
    int32_t conversion = ToLong(args[1]);
    if (HasArg(args, 2))
        ToLong(args[2]); // a locale: ours is always the US one
    int32_t cases = conversion & 3;
    int32_t width = conversion & ~(3 | 64 | 128);
    bool toUnicode = (conversion & 64) != 0;
    bool fromUnicode = (conversion & 128) != 0;
    // Wide, narrow, Katakana and Hiragana exist only in East Asian locales.
    if (width != 0 || (toUnicode && fromUnicode))
        Raise(RunError::InvalidCall);
    const Value& v = args[0];
    if (v.IsNull())
        return v;
    std::u16string text;
    if (toUnicode)
    {
        // Each byte a character of the code page.
        for (char byte : TextBytes(v))
            text.push_back(AnsiToUnicode(uint8_t(byte)));
    }
    else if (v.IsArray() && v.RawArray()->elemType == VType::Byte)
        text = ToText(v);
    else
        text = v.IsString() ? std::u16string(v.RawString()) : ToText(v);
    if (cases == 1)
        text = ToUpper(text);
    else if (cases == 2)
        text = ToLower(text);
    else if (cases == 3)
        text = ProperCase(text);
    if (!fromUnicode)
        return toUnicode || cases != 0 || !v.IsOddByteString() ? Value::String(text) : v;
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text)
        bytes.push_back(static_cast<char>(UnicodeToAnsi(c)));
    return ByteStringOf(bytes);
}

} // namespace quill
