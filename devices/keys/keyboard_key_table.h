// The keyboard's key names: the table from scan code to the name under each
// combination of Shift, Caps Lock and Num Lock, the reverse table from a
// response name to its scan code, state and modifiers, and the release form
// of a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyskit
{

// Modifier bits of a key event (a record's Extra1 and a response's Modifiers).
enum : uint32_t
{
    kModShift = 1,
    kModAlt = 2,
    kModControl = 4,
    kModCapsLock = 16,
    kModNumLock = 32
};

inline constexpr const char* kUnknownKey = "?UNKNOWN?";

struct KeyLookup
{
    const char* name = nullptr;
    uint8_t scanCode = 0;
    uint8_t state = 0; // 1 press, 0 release
    uint32_t modifiers = 0;
};

// The name of the scan code under the modifier bits (only Shift, Caps Lock
// and Num Lock matter); "?UNKNOWN?" for a scan code not in the table.
const char* LookupKey(uint32_t scanCode, uint32_t modifiers);
// True when the scan code is in the key table.
bool IsKnownScanCode(uint32_t scanCode);
// The reverse entry of a press or release name (case-sensitive), or null.
const KeyLookup* FindKeyByName(std::string_view name);
// Every reverse entry, the 131 presses then their 131 releases.
const KeyLookup* ReverseTable(size_t& count);
// "{-" x "}" for a one-character name, "{-" and the name without its
// opening brace for a braced one.
std::string ReleaseName(std::string_view pressName);

// A character the keyboard layout types that no key name stands for (é, ß,
// ñ…) is a press of its own: its record's data is this base plus the
// character's Unicode value, and its name is the character in braces, as a
// one-character key name ("{é}").
inline constexpr uint32_t kTypedCharacterBase = 0x10000;
// True for the data of a typed character's record.
inline bool IsTypedCharacter(uint32_t data)
{
    return data >= kTypedCharacterBase;
}
// "{" the character in UTF-8 "}"; empty for a value that is no printable
// character beyond ASCII.
std::string TypedCharacterName(uint32_t codePoint);
// The character of a name made by TypedCharacterName, or 0.
uint32_t TypedCharacterOfName(std::string_view name);

} // namespace keyskit
