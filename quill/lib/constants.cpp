/*
 * Holds the named vb constants in two fixed arrays, one of Long values and one of String values.
 * AllBuiltinConstants copies every entry into a list, Longs before Strings. FindBuiltinConstant
 * looks a name up in a map built from both arrays on first use, keyed through NameKey.
 */
#include "quill/lib/constants.h"

#include "quill/token.h"

#include <string>
#include <unordered_map>

namespace quill
{

namespace
{

// Every value fits int32_t, so each becomes a Long, including the colour and flag masks.
struct LongConstant
{
    const char* name;
    int32_t value;
};

// Enumerations are Long, as their values are.
constexpr LongConstant kLongs[] = {
    {"vbTrue", -1},
    {"vbFalse", 0},
    {"vbUseDefault", -2},
    {"vbBinaryCompare", 0},
    {"vbTextCompare", 1},
    {"vbDatabaseCompare", 2},
    // VarType
    {"vbEmpty", 0},
    {"vbNull", 1},
    {"vbInteger", 2},
    {"vbLong", 3},
    {"vbSingle", 4},
    {"vbDouble", 5},
    {"vbCurrency", 6},
    {"vbDate", 7},
    {"vbString", 8},
    {"vbObject", 9},
    {"vbError", 10},
    {"vbBoolean", 11},
    {"vbVariant", 12},
    {"vbDataObject", 13},
    {"vbDecimal", 14},
    {"vbByte", 17},
    {"vbLongLong", 20},
    {"vbUserDefinedType", 36},
    {"vbArray", 8192},
    // Days of the week and the first week of the year
    {"vbUseSystemDayOfWeek", 0},
    {"vbSunday", 1},
    {"vbMonday", 2},
    {"vbTuesday", 3},
    {"vbWednesday", 4},
    {"vbThursday", 5},
    {"vbFriday", 6},
    {"vbSaturday", 7},
    {"vbUseSystem", 0},
    {"vbFirstJan1", 1},
    {"vbFirstFourDays", 2},
    {"vbFirstFullWeek", 3},
    {"vbObjectError", -2147221504},
    // Named date formats of FormatDateTime
    {"vbGeneralDate", 0},
    {"vbLongDate", 1},
    {"vbShortDate", 2},
    {"vbLongTime", 3},
    {"vbShortTime", 4},
    // StrConv conversions
    {"vbUpperCase", 1},
    {"vbLowerCase", 2},
    {"vbProperCase", 3},
    {"vbWide", 4},
    {"vbNarrow", 8},
    {"vbKatakana", 16},
    {"vbHiragana", 32},
    {"vbUnicode", 64},
    {"vbFromUnicode", 128},
    // File attributes of Dir, GetAttr and SetAttr
    {"vbNormal", 0},
    {"vbReadOnly", 1},
    {"vbHidden", 2},
    {"vbSystem", 4},
    {"vbVolume", 8},
    {"vbDirectory", 16},
    {"vbArchive", 32},
    {"vbAlias", 64},
    // Message box buttons, icons, defaults and modality, then its answers
    {"vbOKOnly", 0},
    {"vbOKCancel", 1},
    {"vbAbortRetryIgnore", 2},
    {"vbYesNoCancel", 3},
    {"vbYesNo", 4},
    {"vbRetryCancel", 5},
    {"vbCritical", 16},
    {"vbQuestion", 32},
    {"vbExclamation", 48},
    {"vbInformation", 64},
    {"vbDefaultButton1", 0},
    {"vbDefaultButton2", 256},
    {"vbDefaultButton3", 512},
    {"vbDefaultButton4", 768},
    {"vbApplicationModal", 0},
    {"vbSystemModal", 4096},
    {"vbMsgBoxHelpButton", 16384},
    {"vbMsgBoxSetForeground", 65536},
    {"vbMsgBoxRight", 524288},
    {"vbMsgBoxRtlReading", 1048576},
    {"vbOK", 1},
    {"vbCancel", 2},
    {"vbAbort", 3},
    {"vbRetry", 4},
    {"vbIgnore", 5},
    {"vbYes", 6},
    {"vbNo", 7},
    // Colours, 0x00BBGGRR
    {"vbBlack", 0x000000},
    {"vbRed", 0x0000FF},
    {"vbGreen", 0x00FF00},
    {"vbYellow", 0x00FFFF},
    {"vbBlue", 0xFF0000},
    {"vbMagenta", 0xFF00FF},
    {"vbCyan", 0xFFFF00},
    {"vbWhite", 0xFFFFFF},
};

struct TextConstant
{
    const char* name;
    // Each value views a string literal, which lives for the whole run, so the views never dangle.
    std::u16string_view value;
};

// vbNullChar needs the explicit length 1, because a view built from u"\0" alone stops at the
// terminator and would be empty.
const TextConstant kTexts[] = {
    {"vbCr", u"\r"},          {"vbLf", u"\n"},   {"vbCrLf", u"\r\n"},
    {"vbNewLine", u"\r\n"},   {"vbTab", u"\t"},  {"vbNullChar", std::u16string_view(u"\0", 1)},
    {"vbNullString", u""},    {"vbBack", u"\b"}, {"vbFormFeed", u"\f"},
    {"vbVerticalTab", u"\v"},
};

// Built once on the first call and never changed, so the pointers FindBuiltinConstant returns stay
// valid for the rest of the run. If two names share a key, emplace keeps the first.
const std::unordered_map<std::string, Value>& Table()
{
    static const std::unordered_map<std::string, Value> table = []
    {
        std::unordered_map<std::string, Value> t;
        for (const auto& c : kLongs)
            t.emplace(NameKey(c.name), Value::Long(c.value));
        for (const auto& c : kTexts)
            t.emplace(NameKey(c.name), Value::String(c.value));
        return t;
    }();
    return table;
}

} // namespace

// Builds a fresh list on each call. Names view the static literals, and the Longs come first in
// array order.
std::vector<std::pair<std::string_view, Value>> AllBuiltinConstants()
{
    std::vector<std::pair<std::string_view, Value>> all;
    for (const auto& c : kLongs)
        all.emplace_back(c.name, Value::Long(c.value));
    for (const auto& c : kTexts)
        all.emplace_back(c.name, Value::String(c.value));
    return all;
}

const Value* FindBuiltinConstant(std::string_view name)
{
    // Every name in both arrays starts with "vb" and has at least four characters. Shorter names,
    // or ones not starting with v or V, are rejected before hashing, so a constant added with
    // another first letter would never be found.
    if (name.size() < 3 || (name[0] != 'v' && name[0] != 'V'))
        return nullptr;
    const auto& table = Table();
    auto it = table.find(NameKey(name));
    return it == table.end() ? nullptr : &it->second;
}

} // namespace quill
