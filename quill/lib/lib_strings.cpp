// String functions of the built-in library.
#include "quill/array.h"
#include "quill/format.h"
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"
#include "quill/value_record.h"

#include <algorithm>
#include <cstdio>

namespace quill
{

namespace
{

// Widens each byte into one UTF-16 unit, which keeps the text only when it is ASCII, as the
// snprintf output of Radix is.
std::u16string StringsAscii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The text of a string argument whose Null the caller handled.
std::u16string TextOf(const Value& v)
{
    // Always returns a copy; Null must have been dealt with by the caller, since it goes to ToText
    // like any other non-string.
    return v.IsString() ? std::u16string(v.RawString()) : ToText(v);
}

// A string argument read in place (strings are not copied per call, which
// keeps Mid$ and InStr scans over long strings linear); other values are
// converted once.
class TextArg
{
public:
    // For a string the view points into the Value's own body, so the Value must outlive this
    // object; other values are converted into m_own and viewed there.
    explicit TextArg(const Value& v)
    {
        if (v.IsString())
            m_view = v.RawString();
        else
        {
            m_own = ToText(v);
            m_view = m_own;
        }
    }
    // Copying is deleted because a copy's view would still point into the original's m_own.
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;
    operator std::u16string_view() const { return m_view; }
    std::u16string_view View() const { return m_view; }

private:
    std::u16string m_own;
    std::u16string_view m_view;
};

// start is zero-based and count is clipped to what remains: "abc" with start 1 and count 10 gives
// "bc"; a start at or past the end gives an empty string.
Value Substring(const Value& source, int64_t start, int64_t count)
{
    TextArg arg(source);
    std::u16string_view text = arg;
    int64_t size = static_cast<int64_t>(text.size());
    if (start >= size)
        return Value::String(u"");
    count = std::min(count, size - start);
    // A request for the whole of a String value returns the source itself, with no new string
    // built.
    if (start == 0 && count == size && source.IsString())
        return source;
    // Single ASCII characters are served from a per-thread table indexed by the character code,
    // filled on first use.
    if (count == 1 && text[size_t(start)] < 128)
    {
        // One ASCII character, as a character-by-character scan asks for: a shared body per
        // character instead of an allocation per call (bodies are copied before any change).
        thread_local Value oneChar[128];
        Value& cached = oneChar[text[size_t(start)]];
        if (!cached.IsString())
            cached = Value::String(text.substr(size_t(start), 1));
        return cached;
    }
    return Value::String(std::u16string_view(text).substr(size_t(start), size_t(count)));
}

// Null passes through; other values are turned into text and handed to the mapping function.
Value MapText(const Value& v, std::u16string (*map)(std::u16string_view))
{
    if (v.IsNull())
        return v;
    return Value::String(map(TextOf(v)));
}

std::u16string TrimLeft(std::u16string_view s)
{
    // Only the space character is trimmed, not tabs or line breaks; a string of nothing but spaces
    // becomes empty.
    size_t i = s.find_first_not_of(u' ');
    return i == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(i));
}

std::u16string TrimRight(std::u16string_view s)
{
    size_t i = s.find_last_not_of(u' ');
    return i == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(0, i + 1));
}

std::u16string TrimBoth(std::u16string_view s)
{
    return TrimRight(TrimLeft(s));
}

Value Repeat(int64_t count, char16_t c)
{
    // The length is checked before the string is allocated.
    CheckStringLength(count);
    return Value::String(std::u16string(size_t(count), c));
}

Value Radix(const Value& v, const char* format)
{
    if (v.IsNull())
        return v;
    // 16-bit types print as unsigned 16-bit values and the rest as 32-bit ones, so an Integer -1
    // gives FFFF in hex and a Long -1 gives FFFFFFFF.
    bool sixteenBit = v.Type() == VType::Integer || v.Type() == VType::Byte || v.Type() == VType::Boolean ||
                      v.IsEmpty();
    int32_t n = ToLong(v);
    char buf[16];
    unsigned bits = sixteenBit ? static_cast<uint16_t>(n) : static_cast<uint32_t>(n);
    std::snprintf(buf, sizeof buf, format, bits);
    return Value::String(StringsAscii(buf));
}

} // namespace

// A count argument as used by Left, Right, Mid and Space: a negative value raises InvalidCall.
int64_t CountArg(const Value& v)
{
    int32_t n = ToLong(v);
    if (n < 0)
        Raise(RunError::InvalidCall);
    return n;
}

// A one-based position: Null raises InvalidUseOfNull and anything below 1 raises InvalidCall.
int64_t PositionArg(const Value& v)
{
    if (v.IsNull())
        Raise(RunError::InvalidUseOfNull);
    int32_t n = ToLong(v);
    if (n < 1)
        Raise(RunError::InvalidCall);
    return n;
}

// Sorts out InStr's optional leading start: with three or more arguments the first is the start
// and the strings begin at index 1; with exactly two, start is 1 and the strings begin at 0; other
// counts raise WrongArgumentCount.
size_t InStrForm(std::span<Value> args, int64_t& start)
{
    start = 1;
    if (args.size() >= 3)
    {
        start = PositionArg(args[0]);
        return 1;
    }
    if (args.size() != 2)
        Raise(RunError::WrongArgumentCount);
    return 0;
}

// Null passes through, a record reports its layout size, and other values report the length of
// their text, so a number is measured as the text it converts to.
Value LibLen(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    if (v.IsNull())
        return v;
    if (v.IsString())
        return Value::Long(static_cast<int32_t>(v.RawString().size()));
    if (v.IsRecord())
        return Value::Long(static_cast<int32_t>(v.RawRecord()->layout->size));
    return Value::Long(static_cast<int32_t>(ToText(v).size()));
}

Value LibLeft(std::span<Value> args, CallContext&)
{
    // The count is checked before the Null test, so a negative count raises even when the string
    // is Null.
    int64_t n = CountArg(args[1]);
    if (args[0].IsNull())
        return args[0];
    return Substring(args[0], 0, n);
}

Value LibRight(std::span<Value> args, CallContext&)
{
    int64_t n = CountArg(args[1]);
    if (args[0].IsNull())
        return args[0];
    TextArg arg(args[0]);
    std::u16string_view text = arg;
    int64_t size = static_cast<int64_t>(text.size());
    // A count longer than the string is clipped, so the whole string comes back.
    n = std::min(n, size);
    return Value::String(text.substr(size_t(size - n)));
}

Value LibMid(std::span<Value> args, CallContext&)
{
    int64_t start = PositionArg(args[1]);
    // Without a length the count is MaxStringLength, which Substring clips to the rest of the
    // string.
    int64_t count = HasArg(args, 2) ? CountArg(args[2]) : MaxStringLength();
    if (args[0].IsNull())
        return args[0];
    // The one-based start becomes Substring's zero-based offset.
    return Substring(args[0], start - 1, count);
}

Value LibInStr(std::span<Value> args, CallContext& context)
{
    int64_t start;
    size_t first = InStrForm(args, start);
    // The compare argument follows the two strings, so its index moves with the optional start.
    bool text = TextCompareArg(args, first + 2, context);
    const Value& in = args[first];
    const Value& what = args[first + 1];
    if (in.IsNull() || what.IsNull())
        return Value::Null();
    TextArg sArg(in), wArg(what);
    std::u16string_view s = sArg, w = wArg;
    // A start past the end finds nothing and returns 0, and an empty search string matches at
    // start itself.
    if (start > static_cast<int64_t>(s.size()))
        return Value::Long(0);
    if (w.empty())
        return Value::Long(static_cast<int32_t>(start));
    size_t at = FindText(s, w, size_t(start - 1), text);
    // The match index is turned back into a one-based position; InStr(2, "abcabc", "a") searches
    // from index 1, finds index 3 and returns 4.
    return Value::Long(at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at + 1));
}

Value LibInStrRev(std::span<Value> args, CallContext& context)
{
    // -1 stands for the end of the string; 0 and values below -1 are rejected.
    int64_t start = -1;
    if (HasArg(args, 2))
    {
        if (args[2].IsNull())
            Raise(RunError::InvalidUseOfNull);
        start = ToLong(args[2]);
        if (start == 0 || start < -1)
            Raise(RunError::InvalidCall);
    }
    bool text = TextCompareArg(args, 3, context);
    if (args[0].IsNull() || args[1].IsNull())
        return Value::Null();
    TextArg sArg(args[0]), wArg(args[1]);
    std::u16string_view s = sArg, w = wArg;
    if (start == -1)
        start = static_cast<int64_t>(s.size());
    if (start > static_cast<int64_t>(s.size()))
        return Value::Long(0);
    if (w.empty())
        return Value::Long(static_cast<int32_t>(start));
    // start is passed as the search bound, so only matches up to that position are considered.
    size_t at = FindTextReverse(s, w, size_t(start), text);
    return Value::Long(at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at + 1));
}

Value LibLCase(std::span<Value> args, CallContext&)
{
    return MapText(args[0], ToLower);
}

Value LibUCase(std::span<Value> args, CallContext&)
{
    return MapText(args[0], ToUpper);
}

Value LibTrim(std::span<Value> args, CallContext&)
{
    return MapText(args[0], TrimBoth);
}

Value LibLTrim(std::span<Value> args, CallContext&)
{
    return MapText(args[0], TrimLeft);
}

Value LibRTrim(std::span<Value> args, CallContext&)
{
    return MapText(args[0], TrimRight);
}

Value LibSpace(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    return Repeat(CountArg(args[0]), u' ');
}

Value LibString(std::span<Value> args, CallContext&)
{
    // Null in either argument gives Null before the count is checked.
    if (args[0].IsNull() || args[1].IsNull())
        return Value::Null();
    int64_t n = CountArg(args[0]);
    char16_t c;
    if (args[1].IsString())
    {
        if (args[1].RawString().empty())
            Raise(RunError::InvalidCall);
        c = args[1].RawString()[0];
    }
    else
    {
        int32_t code = ToLong(args[1]);
        if (code < 0)
            Raise(RunError::InvalidCall);
        // A numeric code is taken modulo 256 before ANSI mapping, so 321 gives the same character
        // as 65; an empty string raises InvalidCall.
        c = AnsiToUnicode(static_cast<uint8_t>(code % 256));
    }
    return Repeat(n, c);
}

Value LibChr(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    int32_t code = ToLong(args[0]);
    // Codes outside 0 to 255 raise InvalidCall; the code is mapped through AnsiToUnicode.
    if (code < 0 || code > 255)
        Raise(RunError::InvalidCall);
    char16_t c = AnsiToUnicode(static_cast<uint8_t>(code));
    return Value::String(std::u16string_view(&c, 1));
}

Value LibChrW(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    int32_t code = ToLong(args[0]);
    if (code < -32768 || code > 65535)
        Raise(RunError::InvalidCall);
    // Negative codes wrap by masking, so -1 becomes the unit 0xFFFF.
    char16_t c = static_cast<char16_t>(code & 0xFFFF);
    return Value::String(std::u16string_view(&c, 1));
}

// Returns the first UTF-16 unit of the argument: Null raises InvalidUseOfNull and an empty string
// raises InvalidCall.
static char16_t FirstUnit(const Value& v)
{
    if (v.IsNull())
        Raise(RunError::InvalidUseOfNull);
    TextArg s(v);
    if (s.View().empty())
        Raise(RunError::InvalidCall);
    return s.View()[0];
}

Value LibAsc(std::span<Value> args, CallContext&)
{
    return Value::Integer(UnicodeToAnsi(FirstUnit(args[0])));
}

Value LibAscW(std::span<Value> args, CallContext&)
{
    // The unit is cast to a signed 16-bit Integer, so units above 0x7FFF come back negative, such
    // as 0xFFFF giving -1.
    return Value::Integer(static_cast<int16_t>(FirstUnit(args[0])));
}

Value LibStr(std::span<Value> args, CallContext&)
{
    const Value& v = args[0];
    if (v.IsNull())
        return v;
    // Booleans and dates keep their own text; strings are parsed as Double first and other values
    // go through ToNumber.
    if (v.Type() == VType::Boolean || v.Type() == VType::Date)
        return Value::String(ToText(v));
    Value number = v.IsString() ? Value::Double(ToDouble(v)) : ToNumber(v);
    std::u16string text = ToText(number);
    // Str drops the zero before a decimal point and keeps a place for the sign.
    if (text.size() > 1 && text[0] == u'0' && text[1] == u'.')
        text.erase(0, 1);
    else if (text.size() > 2 && text[0] == u'-' && text[1] == u'0' && text[2] == u'.')
        text.erase(1, 1);
    // A non-negative number gets a leading space where the sign would go: if ToText gives "0.5",
    // the result is " .5".
    if (text.empty() || text[0] != u'-')
        text.insert(text.begin(), u' ');
    return Value::String(text);
}

Value LibVal(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    std::u16string raw = TextOf(args[0]);
    // Val reads the longest number at the start, skipping blanks anywhere.
    std::u16string s;
    for (char16_t c : raw)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            s.push_back(c);
    size_t i = 0;
    // An ampersand prefix reads octal digits, or hex digits after H; the O letter and a bare
    // ampersand both mean octal.
    if (i < s.size() && s[i] == u'&')
    {
        size_t j = i + 1;
        bool hex = j < s.size() && (s[j] == u'H' || s[j] == u'h');
        if (j < s.size() && (s[j] == u'H' || s[j] == u'h' || s[j] == u'O' || s[j] == u'o'))
            ++j;
        size_t k = j;
        while (k < s.size() && ((s[k] >= u'0' && s[k] <= u'7') ||
                                (hex && ((s[k] >= u'8' && s[k] <= u'9') || (ToLowerChar(s[k]) >= u'a' && ToLowerChar(s[k]) <= u'f')))))
            ++k;
        // The prefix read so far is handed to ParseNumber; failure with digits present raises
        // Overflow, and no digits at all give 0.
        auto n = ParseNumber(s.substr(0, k));
        if (!n)
        {
            if (k > j)
                Raise(RunError::Overflow);
            return Value::Double(0);
        }
        return Value::Double(ToDouble(*n));
    }
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    size_t mantissa = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        ++i;
    if (i < s.size() && s[i] == u'.')
    {
        ++i;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
            ++i;
    }
    size_t end = i;
    // No digits, or a lone decimal point, reads as 0: "-." stops at the point with nothing else
    // and gives 0.
    if (end == mantissa || (end == mantissa + 1 && s[mantissa] == u'.'))
        return Value::Double(0);
    // An exponent marker (E or D) is taken only when digits follow, so "12e" reads 12.
    if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        size_t digits = j;
        while (j < s.size() && s[j] >= u'0' && s[j] <= u'9')
            ++j;
        if (j > digits)
            end = j;
    }
    // The digits have been checked, so a ParseNumber failure here is taken as a value too large
    // and raises Overflow.
    auto n = ParseNumber(s.substr(0, end));
    if (!n)
        Raise(RunError::Overflow);
    return Value::Double(ToDouble(*n));
}

Value LibHex(std::span<Value> args, CallContext&)
{
    return Radix(args[0], "%X");
}

Value LibOct(std::span<Value> args, CallContext&)
{
    return Radix(args[0], "%o");
}

Value LibFormat(std::span<Value> args, CallContext&)
{
    // A missing or Null format means an empty format string.
    std::u16string format = HasArg(args, 1) && !args[1].IsNull() ? TextOf(args[1]) : std::u16string();
    int firstDay = HasArg(args, 2) ? ToInteger(args[2]) : 1;
    int firstWeek = HasArg(args, 3) ? ToInteger(args[3]) : 1;
    // firstDay may be 0 to 7 and firstWeek 0 to 3; 0 in either is passed on as 1.
    if (firstDay < 0 || firstDay > 7 || firstWeek < 0 || firstWeek > 3)
        Raise(RunError::InvalidCall);
    return Value::String(FormatValue(args[0], format, firstDay == 0 ? 1 : firstDay, firstWeek == 0 ? 1 : firstWeek));
}

Value LibStrComp(std::span<Value> args, CallContext& context)
{
    bool text = TextCompareArg(args, 2, context);
    // Null in either string gives Null, after the compare argument has been read.
    if (args[0].IsNull() || args[1].IsNull())
        return Value::Null();
    TextArg a(args[0]), b(args[1]);
    return Value::Integer(static_cast<int16_t>(CompareText(a, b, text)));
}

Value LibReplace(std::span<Value> args, CallContext& context)
{
    // Null in the string, the search text or the replacement raises InvalidUseOfNull.
    for (size_t i = 0; i < 3; ++i)
        if (args[i].IsNull())
            Raise(RunError::InvalidUseOfNull);
    int64_t start = HasArg(args, 3) ? PositionArg(args[3]) : 1;
    // -1 means replace every match; smaller values raise InvalidCall.
    int64_t count = -1;
    if (HasArg(args, 4))
    {
        count = ToLong(args[4]);
        if (count < -1)
            Raise(RunError::InvalidCall);
    }
    bool text = TextCompareArg(args, 5, context);
    TextArg sArg(args[0]), findArg(args[1]), withArg(args[2]);
    std::u16string_view s = sArg, find = findArg, with = withArg;
    if (start > static_cast<int64_t>(s.size()))
        return Value::String(u"");
    // The result starts at start and drops the text before it: Replace("abcabc", "a", "x", 3)
    // gives "cxbc".
    std::u16string_view rest = s.substr(size_t(start - 1));
    // An empty search text or a count of 0 returns that remainder with no replacing.
    if (find.empty() || count == 0)
        return Value::String(rest);
    Value out = Value::String(u"");
    size_t at = 0;
    for (int64_t done = 0; count < 0 || done < count; ++done)
    {
        size_t hit = FindText(rest, find, at, text);
        if (hit == std::u16string_view::npos)
            break;
        out.AppendString(rest.substr(at, hit - at));
        out.AppendString(with);
        // The search resumes after the whole match, so matches never overlap: Replace("aaa", "aa",
        // "b") gives "ba".
        at = hit + find.size();
    }
    out.AppendString(rest.substr(at));
    return out;
}

Value LibSplit(std::span<Value> args, CallContext& context)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    TextArg sArg(args[0]);
    std::u16string_view s = sArg;
    std::u16string delimiter = u" ";
    if (HasArg(args, 1))
    {
        if (args[1].IsNull())
            Raise(RunError::InvalidUseOfNull);
        delimiter = TextOf(args[1]);
    }
    // -1 means no limit; a limit n stops after n-1 splits and the last part keeps the rest, so
    // Split("a,b,c", ",", 2) gives "a" and "b,c".
    int64_t limit = -1;
    if (HasArg(args, 2))
    {
        limit = ToLong(args[2]);
        if (limit < -1)
            Raise(RunError::InvalidCall);
    }
    bool text = TextCompareArg(args, 3, context);
    std::vector<std::u16string_view> parts;
    // An empty string or a limit of 0 yields no parts; an empty delimiter yields the whole string
    // as the single part.
    if (!s.empty() && limit != 0)
    {
        size_t at = 0;
        while (delimiter.size() && (limit < 0 || int64_t(parts.size()) + 1 < limit))
        {
            size_t hit = FindText(s, delimiter, at, text);
            if (hit == std::u16string_view::npos)
                break;
            parts.push_back(s.substr(at, hit - at));
            at = hit + delimiter.size();
        }
        parts.push_back(s.substr(at));
    }
    // Bounds run from 0 to the part count minus one, so no parts give an empty array with upper
    // bound -1.
    ArrayBound bound{0, static_cast<int32_t>(parts.size()) - 1};
    ArrayRep* a = NewArray(VType::String, std::span<const ArrayBound>(&bound, 1), false);
    Value result = Value::AdoptArray(a);
    for (size_t i = 0; i < parts.size(); ++i)
        SetElement(*a, int64_t(i), Value::String(parts[i]));
    return result;
}

Value LibJoin(std::span<Value> args, CallContext&)
{
    if (!args[0].IsArray())
        Raise(RunError::TypeMismatch);
    const ArrayRep& a = *args[0].RawArray();
    // Arrays of more than one dimension raise InvalidCall; elements are read in storage order.
    if (a.dims > 1)
        Raise(RunError::InvalidCall);
    std::u16string delimiter = u" ";
    if (HasArg(args, 1))
    {
        if (args[1].IsNull())
            Raise(RunError::InvalidUseOfNull);
        delimiter = TextOf(args[1]);
    }
    Value out = Value::String(u"");
    for (int64_t i = 0; i < a.total; ++i)
    {
        if (i)
            out.AppendString(delimiter);
        Value item = GetElement(a, i);
        // Objects, arrays and records cannot be turned into text and raise TypeMismatch; other
        // elements are joined as their ToText form.
        if (item.IsObject() || item.IsArray() || item.IsRecord())
            Raise(RunError::TypeMismatch);
        out.AppendString(ToText(item));
    }
    return out;
}

Value LibStrReverse(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    std::u16string s = TextOf(args[0]);
    // Reversing units turns a high-low surrogate pair into low-high; the loop swaps each such pair
    // back and skips past it so it is not tested twice.
    std::reverse(s.begin(), s.end());
    // Keep surrogate pairs in their order so characters survive reversal.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] >= 0xDC00 && s[i] <= 0xDFFF && s[i + 1] >= 0xD800 && s[i + 1] <= 0xDBFF)
        {
            std::swap(s[i], s[i + 1]);
            ++i;
        }
    return Value::String(s);
}

// The Mid statement: writes the replacement over target from the one-based start without changing
// its length, and turns a non-string target into its text first.
void AssignMid(Value& target, const Value& start, const Value* length, const Value& replacement)
{
    if (target.IsNull() || replacement.IsNull())
        Raise(RunError::InvalidUseOfNull);
    if (!target.IsString())
        target = Value::String(ToText(target));
    int64_t first = PositionArg(start);
    int64_t size = static_cast<int64_t>(target.RawString().size());
    // A start past the end raises InvalidCall rather than growing the string.
    if (first > size)
        Raise(RunError::InvalidCall);
    TextArg withArg(replacement);
    std::u16string_view with = withArg;
    // The count is the smallest of the replacement length, the characters left from start and any
    // given length: "abcdef" with start 5 and "XYZ" writes 2 units to give "abcdXY".
    int64_t count = std::min<int64_t>(static_cast<int64_t>(with.size()), size - first + 1);
    if (length)
        count = std::min(count, CountArg(*length));
    if (count == 0)
        return;
    // The body is asked for at its current size, so the string keeps its length while the units
    // are copied in.
    StringRep* rep = target.MutableString(static_cast<int32_t>(size));
    std::copy_n(with.data(), count, rep->data + (first - 1));
}

Value LibError(std::span<Value> args, CallContext& context)
{
    // Without an argument the number is the error currently held in the call context.
    int32_t number = context.errNumber;
    if (HasArg(args, 0))
    {
        if (args[0].IsNull())
            Raise(RunError::InvalidUseOfNull);
        number = ToLong(args[0]);
    }
    if (number < 0 || number > 65535)
        Raise(RunError::InvalidCall);
    // Numbers must lie in 0 to 65535, and 0 gives an empty string instead of a message.
    if (number == 0)
        return Value::String(u"");
    return Value::Utf8(RuntimeErrorText(number));
}

} // namespace quill
