// Length-prefixed UTF-16 texts as COM-style interfaces pass them: allocated
// by the callee, freed by the caller, null being the empty text. Inline, so
// that modules which hand such texts to each other share one allocator
// (the C library's) rather than one copy each of a helper.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tessaly
{

// A new text holding the characters; null when memory runs out.
inline char16_t* AllocBstr(std::u16string_view text)
{
    auto* block = static_cast<uint8_t*>(std::malloc(4 + 2 * (text.size() + 1)));
    if (!block)
        return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(2 * text.size());
    std::memcpy(block, &bytes, 4);
    auto* chars = reinterpret_cast<char16_t*>(block + 4);
    std::memcpy(chars, text.data(), bytes);
    chars[text.size()] = 0;
    return chars;
}

inline void FreeBstr(char16_t* text)
{
    if (text)
        std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

} // namespace tessaly
