// DES-CBC with PKCS#5 padding, as the paradigm container and the task file
// carry their texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer
{

// Deciphers the complete 8-byte blocks of `bytes` (a trailing incomplete
// block is ignored), drops the padding given by the last byte (unchecked;
// a pad not shorter than the text gives the empty text) and returns the
// plain text up to its first zero byte.
std::string DesCbcDecipherToText(const uint8_t* bytes, size_t length, const std::array<uint8_t, 8>& key,
                                 const std::array<uint8_t, 8>& iv);

// Enciphers `text` with PKCS#5 padding (1 to 8 bytes).
std::vector<uint8_t> DesCbcEncipher(const std::string& text, const std::array<uint8_t, 8>& key,
                                    const std::array<uint8_t, 8>& iv);

} // namespace trialplayer
