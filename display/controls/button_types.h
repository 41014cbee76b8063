// The bits of a button response's type word: the gesture that made it,
// whether it is an onset or an offset, and the marks a button device adds.
#pragma once

#include <cstdint>

namespace buttons
{
inline constexpr uint32_t kPress = 0x1;
inline constexpr uint32_t kDown = 0x2;
inline constexpr uint32_t kClick = 0x4;
inline constexpr uint32_t kDblClick = 0x8;
inline constexpr uint32_t kLongpress = 0x10;
inline constexpr uint32_t kHover = 0x20;
inline constexpr uint32_t kFixation = 0x40;
inline constexpr uint32_t kCheck = 0x80;
inline constexpr uint32_t kSecondary = 0x10000;
inline constexpr uint32_t kInactive = 0x20000;
inline constexpr uint32_t kDisabled = 0x40000;
// The response is the button's own kind (its DefaultResponseType): its text
// carries no gesture suffix.
inline constexpr uint32_t kPlain = 0x1000000;

inline constexpr uint32_t kGestures = 0xFE;
inline constexpr uint32_t kMarks = kSecondary | kInactive | kDisabled;
inline constexpr uint32_t kDefaultResponseTypes = 0x300FE;

// The key bit of a 1-based key index; index 0 (focus and hover without a
// key) counts as key 32.
constexpr uint32_t KeyBit(uint32_t keyIndex)
{
    return 1u << ((keyIndex - 1) & 31);
}
} // namespace buttons
