/*
 * Builds the keyboard's name tables once, on first use, and answers lookups from them. The forward
 * table maps each scan code to a row of eight names. ColumnOf picks the column from an event's
 * Shift, Caps Lock and Num Lock bits, so Alt and Control never change a name. The reverse table
 * lists 131 press entries (name, scan code, state 1 and the modifiers that produce the name), then
 * one release entry for each, built with ReleaseName; byName indexes both halves. Characters typed
 * beyond the key names get braced UTF-8 names, and TypedCharacterOfName turns those back into code
 * points.
 */
#include "devices/keys/keyboard_key_table.h"

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/text/utf.h"

namespace keyskit
{

namespace
{

// Columns: 0 none, 1 S, 2 C, 3 N, 4 S+C, 5 S+N, 6 C+N, 7 S+C+N.
using Row = std::array<const char*, 8>;

// The mask keeps bits 0x31. Shift with Control (0x05) masks to 0x01 and gives column 1, Caps Lock
// with Num Lock (0x30) gives column 6, and Control or Alt alone give column 0.
int ColumnOf(uint32_t modifiers)
{
    switch (modifiers & (kModShift | kModCapsLock | kModNumLock))
    {
    case 0x01:
        return 1;
    case 0x10:
        return 2;
    case 0x20:
        return 3;
    case 0x11:
        return 4;
    case 0x21:
        return 5;
    case 0x30:
        return 6;
    case 0x31:
        return 7;
    default:
        return 0;
    }
}

// A name in the columns with Shift, another in the rest.
Row Shifted(const char* plain, const char* shifted)
{
    // The Shift columns are 1, 4, 5 and 7; Caps Lock and Num Lock leave digits and punctuation
    // unchanged.
    return {plain, shifted, plain, plain, shifted, shifted, plain, shifted};
}
// Upper case exactly when one of Shift and Caps Lock is in force.
Row Letter(const char* lower, const char* upper)
{
    // Columns 1, 2, 5 and 6 are upper case. With both Shift and Caps Lock (columns 4 and 7) the
    // letter is lower case again, and Num Lock never matters.
    return {lower, upper, upper, lower, lower, upper, upper, lower};
}
// The second name with Num Lock and without Shift.
Row Keypad(const char* plain, const char* num)
{
    // Only columns 3 and 6 (Num Lock, with or without Caps Lock) give the second name. Adding
    // Shift goes back to the first, so scan code 0x4F under Shift and Num Lock is "{END}".
    return {plain, plain, plain, num, plain, plain, num, plain};
}
Row One(const char* name)
{
    return {name, name, name, name, name, name, name, name};
}

// Build fills this once and nothing changes it afterwards. The string_views in byName and the name
// pointers in reverse point into string literals or into releaseNames.
struct Tables
{
    std::map<uint32_t, Row> keys;
    std::vector<KeyLookup> reverse;
    std::vector<std::string> releaseNames; // storage of the release names
    std::unordered_map<std::string_view, size_t> byName;
};

const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
const char* const kDigitShifted[] = {"{!}", "{@}", "{#}", "{$}", "{%}", "{^}", "{&}", "{*}", "{(}", "{)}"};
const char* const kLower[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                              "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
const char* const kUpper[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                              "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
// These are the scan codes of a to z in alphabetical order, matched to kLower and kUpper by index.
constexpr uint8_t kLetterCodes[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
struct Pair
{
    uint8_t code;
    const char* plain;
    const char* other;
};
// Each entry holds one scan code's unshifted and shifted names; the shifted name is also its
// reverse entry with kModShift.
constexpr Pair kPunctuation[] = {
    {0x0C, "{-}", "{_}"},
    {0x0D, "{=}", "{+}"},
    {0x1A, "{LEFTBRACKET}", "{LEFTBRACE}"},
    {0x1B, "{RIGHTBRACKET}", "{RIGHTBRACE}"},
    {0x27, "{;}", "{:}"},
    {0x28, "{'}", "{QUOTE}"},
    {0x29, "{`}", "{~}"},
    {0x2B, "{BACKSLASH}", "{|}"},
    {0x33, "{,}", "{<}"},
    {0x34, "{.}", "{>}"},
    {0x35, "{/}", "{?}"},
};
// Each entry holds a keypad key's navigation name and its Num Lock name. The keypad minus and plus
// (0x4A, 0x4E) are in kSingles instead.
constexpr Pair kKeypad[] = {
    {0x4F, "{END}", "1"},       {0x50, "{DOWNARROW}", "2"}, {0x51, "{PGDOWN}", "3"},
    {0x4B, "{LEFTARROW}", "4"}, {0x4C, "{NUMPAD5}", "5"},   {0x4D, "{RIGHTARROW}", "6"},
    {0x47, "{HOME}", "7"},      {0x48, "{UPARROW}", "8"},   {0x49, "{PGUP}", "9"},
    {0x52, "{INSERT}", "0"},    {0x53, "{DELETE}", "{.}"},
};
struct Single
{
    uint8_t code;
    const char* name;
};
// "{ENTER}", "{CONTROL}", "{SHIFT}" and "{ALT}" each belong to two scan codes here. The navigation
// names and "{*}", "{-}", "{+}" and "{/}" also appear in other groups, so the reverse table picks
// one code per name.
constexpr Single kSingles[] = {
    {0x9C, "{ENTER}"},     {0x37, "{*}"},          {0x4A, "{-}"},         {0x4E, "{+}"},
    {0xB5, "{/}"},         {0x0E, "{BACKSPACE}"},  {0x01, "{ESCAPE}"},    {0x1C, "{ENTER}"},
    {0x0F, "{TAB}"},       {0x39, "{SPACE}"},      {0xC7, "{HOME}"},      {0xCF, "{END}"},
    {0xD2, "{INSERT}"},    {0xD3, "{DELETE}"},     {0xC9, "{PGUP}"},      {0xD1, "{PGDOWN}"},
    {0x3B, "{F1}"},        {0x3C, "{F2}"},         {0x3D, "{F3}"},        {0x3E, "{F4}"},
    {0x3F, "{F5}"},        {0x40, "{F6}"},         {0x41, "{F7}"},        {0x42, "{F8}"},
    {0x43, "{F9}"},        {0x44, "{F10}"},        {0x57, "{F11}"},       {0x58, "{F12}"},
    {0x64, "{F13}"},       {0x65, "{F14}"},        {0x66, "{F15}"},       {0xC8, "{UPARROW}"},
    {0xCB, "{LEFTARROW}"}, {0xCD, "{RIGHTARROW}"}, {0xD0, "{DOWNARROW}"}, {0x1D, "{CONTROL}"},
    {0x9D, "{CONTROL}"},   {0x2A, "{SHIFT}"},      {0x36, "{SHIFT}"},     {0x38, "{ALT}"},
    {0xB8, "{ALT}"},       {0x3A, "{CAPSLOCK}"},   {0x45, "{NUMLOCK}"},   {0x46, "{SCROLLLOCK}"},
};
// Reverse entries after the letters, in their order.
constexpr Single kReverseKeys[] = {
    {0x4C, "{NUMPAD5}"},    {0x1C, "{ENTER}"},      {0x0E, "{BACKSPACE}"}, {0x01, "{ESCAPE}"},
    {0x0F, "{TAB}"},        {0x39, "{SPACE}"},      {0xC7, "{HOME}"},      {0xCF, "{END}"},
    {0xD2, "{INSERT}"},     {0xD3, "{DELETE}"},     {0xC9, "{PGUP}"},      {0xD1, "{PGDOWN}"},
    {0x3B, "{F1}"},         {0x3C, "{F2}"},         {0x3D, "{F3}"},        {0x3E, "{F4}"},
    {0x3F, "{F5}"},         {0x40, "{F6}"},         {0x41, "{F7}"},        {0x42, "{F8}"},
    {0x43, "{F9}"},         {0x44, "{F10}"},        {0x57, "{F11}"},       {0x58, "{F12}"},
    {0x64, "{F13}"},        {0x65, "{F14}"},        {0x66, "{F15}"},       {0xC8, "{UPARROW}"},
    {0xCB, "{LEFTARROW}"},  {0xCD, "{RIGHTARROW}"}, {0xD0, "{DOWNARROW}"}, {0x1D, "{CONTROL}"},
    {0x2A, "{SHIFT}"},      {0x38, "{ALT}"},        {0x3A, "{CAPSLOCK}"},  {0x45, "{NUMLOCK}"},
    {0x46, "{SCROLLLOCK}"},
};

// The order of the reverse pushes fixes each entry's index, and therefore where its release sits
// and which index byName stores.
std::unique_ptr<Tables> Build()
{
    auto t = std::make_unique<Tables>();
    // The top-row digit keys are scan codes 0x02 ("1") through 0x0B ("0").
    for (int i = 0; i < 10; ++i)
        t->keys[uint32_t(0x02 + i)] = Shifted(kDigits[i], kDigitShifted[i]);
    for (int i = 0; i < 26; ++i)
        t->keys[kLetterCodes[i]] = Letter(kLower[i], kUpper[i]);
    for (const Pair& p : kPunctuation)
        t->keys[p.code] = Shifted(p.plain, p.other);
    for (const Pair& p : kKeypad)
        t->keys[p.code] = Keypad(p.plain, p.other);
    // Under Shift, Caps Lock and Num Lock together (column 7), keypad Delete is "{.}" rather than
    // the "{DELETE}" that Keypad puts there.
    t->keys[0x53][7] = "{.}";
    // None of these scan codes are in the earlier groups, so each row here is new and replaces
    // nothing.
    for (const Single& s : kSingles)
        t->keys[s.code] = One(s.name);
    Row sysrq = One("{SYSRQ}");
    // Column 1 (Shift alone) names the key "{PRINTSCREEN}"; every other column names it "{SYSRQ}".
    sysrq[1] = "{PRINTSCREEN}";
    t->keys[0xB7] = sysrq;
    Row pause = One("{PAUSE}");
    // Column 0 (no Shift, Caps Lock or Num Lock) names the key "{BREAK}"; any of those bits gives
    // "{PAUSE}".
    pause[0] = "{BREAK}";
    t->keys[0xC5] = pause;

    auto& r = t->reverse;
    // Digits, lower-case letters and plain punctuation carry no modifiers. Shifted digits and
    // punctuation carry kModShift and upper-case letters carry kModCapsLock, the bits that make
    // LookupKey produce that name.
    for (int i = 0; i < 10; ++i)
        r.push_back({kDigits[i], uint8_t(0x02 + i), 1, 0});
    for (int i = 0; i < 10; ++i)
        r.push_back({kDigitShifted[i], uint8_t(0x02 + i), 1, kModShift});
    for (int i = 0; i < 26; ++i)
        r.push_back({kLower[i], kLetterCodes[i], 1, 0});
    for (int i = 0; i < 26; ++i)
        r.push_back({kUpper[i], kLetterCodes[i], 1, kModCapsLock});
    for (const Pair& p : kPunctuation)
        r.push_back({p.plain, p.code, 1, 0});
    // Navigation names map to the 0xC0-range codes, not the keypad ones, and "{ENTER}" maps to
    // 0x1C. "{NUMPAD5}" is the only name here that maps to a keypad code.
    for (const Single& s : kReverseKeys)
        r.push_back({s.name, s.code, 1, 0});
    for (const Pair& p : kPunctuation)
        r.push_back({p.other, p.code, 1, kModShift});
    // presses is taken before any release is appended, so the loops below cover only the 131
    // presses.
    const size_t presses = r.size();
    t->releaseNames.reserve(presses);
    for (size_t i = 0; i < presses; ++i)
        t->releaseNames.push_back(ReleaseName(r[i].name));
    // The release entries point into releaseNames, which is complete before any pointer is taken
    // and never changes afterwards.
    for (size_t i = 0; i < presses; ++i)
        r.push_back({t->releaseNames[i].c_str(), r[i].scanCode, 0, r[i].modifiers});
    // Presses and releases are indexed alike. A release such as "{-a}" finds state 0 with the
    // press's scan code and modifiers; for a repeated name, emplace would keep the first index.
    for (size_t i = 0; i < r.size(); ++i)
        t->byName.emplace(std::string_view(r[i].name), i);
    return t;
}

const Tables& GetTables()
{
    // This is a function-local static, so Build runs once, on the first lookup, and the language
    // synchronises its initialisation.
    static const std::unique_ptr<Tables> tables = Build();
    return *tables;
}

} // namespace

const char* LookupKey(uint32_t scanCode, uint32_t modifiers)
{
    const auto& keys = GetTables().keys;
    auto it = keys.find(scanCode);
    if (it == keys.end())
        return kUnknownKey;
    // For example, scan code 0x1E with Caps Lock (0x10) takes column 2 and returns "A".
    return it->second[size_t(ColumnOf(modifiers))];
}

bool IsKnownScanCode(uint32_t scanCode)
{
    return GetTables().keys.count(scanCode) != 0;
}

const KeyLookup* FindKeyByName(std::string_view name)
{
    const Tables& t = GetTables();
    auto it = t.byName.find(name);
    // The name must match exactly, case included, so "{enter}" finds nothing. The result points
    // into the static table.
    return it == t.byName.end() ? nullptr : &t.reverse[it->second];
}

const KeyLookup* ReverseTable(size_t& count)
{
    const Tables& t = GetTables();
    count = t.reverse.size();
    // count receives 262. Presses come first and their releases follow in the same order, so entry
    // i + 131 is the release of entry i.
    return t.reverse.data();
}

// For example, "a" gives "{-a}", "{ENTER}" gives "{-ENTER}", "{-}" gives "{--}", and an unbraced
// longer name such as "ab" gives "{-ab}".
std::string ReleaseName(std::string_view pressName)
{
    if (pressName.size() == 1)
        return std::string("{-") + pressName[0] + "}";
    if (!pressName.empty() && pressName[0] == '{')
        return std::string("{-") + std::string(pressName.substr(1));
    return std::string("{-") + std::string(pressName) + "}";
}

std::string TypedCharacterName(uint32_t c)
{
    // Control characters (C1 included), surrogates and values past Unicode
    // are no typed text.
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return {};
    std::string name = "{";
    tessaly::AppendUtf8(name, static_cast<char32_t>(c));
    return name + "}";
}

uint32_t TypedCharacterOfName(std::string_view name)
{
    // Every accepted character is at least 0xA0 and so takes two or more UTF-8 bytes; with the
    // braces, four bytes is the shortest possible name.
    if (name.size() < 4 || name.front() != '{' || name.back() != '}')
        return 0;
    const std::string_view bytes = name.substr(1, name.size() - 2);
    if (!tessaly::IsValidUtf8(bytes))
        return 0;
    const std::u16string units = tessaly::Utf8ToUtf16(bytes);
    uint32_t c = 0;
    // One UTF-16 unit is the code point itself. A surrogate pair combines: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600. Any longer text leaves c at 0.
    if (units.size() == 1)
        c = units[0];
    else if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF)
        c = 0x10000 + ((uint32_t(units[0]) - 0xD800) << 10) + (uint32_t(units[1]) - 0xDC00);
    // Passing the value back through TypedCharacterName rejects ASCII, control characters and
    // multi-character text, for which c is 0 or below 0xA0.
    return TypedCharacterName(c).empty() ? 0 : c;
}

} // namespace keyskit
