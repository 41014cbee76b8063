/*
 * Uses Nettle's DES and CBC routines. Both directions copy the IV into a local chain buffer,
 * because CBC updates it in place and the caller's IV must stay as given.
 */
#include "launcher/des_cbc.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstring>

namespace trialplayer
{

std::string DesCbcDecipherToText(const uint8_t* bytes, size_t length, const std::array<uint8_t, 8>& key,
                                 const std::array<uint8_t, 8>& iv)
{
    if (!bytes || length == 0)
        return {};
    // Rounds down to whole blocks: 20 bytes give 16, and the last 4 are ignored. Fewer than 8
    // bytes give 0 and an empty result.
    size_t blocks = length / DES_BLOCK_SIZE * DES_BLOCK_SIZE;
    if (blocks == 0)
        return {};
    des_ctx ctx;
    // Weak keys are reported by the result but still scheduled; parity bits
    // are ignored.
    des_set_key(&ctx, key.data());
    std::vector<uint8_t> plain(blocks);
    uint8_t chain[DES_BLOCK_SIZE];
    std::memcpy(chain, iv.data(), DES_BLOCK_SIZE);
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_decrypt), DES_BLOCK_SIZE, chain, blocks,
                plain.data(), bytes);
    // The last plain byte is the pad length, taken without a range check. For example, 16 bytes
    // ending in 3 keep 13, and a value of 16 or more keeps nothing.
    size_t pad = plain.back();
    size_t textLength = blocks > pad ? blocks - pad : 0;
    std::string text(reinterpret_cast<const char*>(plain.data()), textLength);
    // Anything from the first zero byte on is dropped as well.
    if (size_t zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::vector<uint8_t> DesCbcEncipher(const std::string& text, const std::array<uint8_t, 8>& key,
                                    const std::array<uint8_t, 8>& iv)
{
    // Always adds 1 to 8 bytes: 5 bytes of text get 3 bytes of value 3, and 8 bytes get a whole
    // block of value 8, so the cipher is never empty.
    size_t pad = DES_BLOCK_SIZE - text.size() % DES_BLOCK_SIZE;
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.insert(plain.end(), pad, static_cast<uint8_t>(pad));
    std::vector<uint8_t> cipher(plain.size());
    des_ctx ctx;
    des_set_key(&ctx, key.data());
    uint8_t chain[DES_BLOCK_SIZE];
    std::memcpy(chain, iv.data(), DES_BLOCK_SIZE);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des_encrypt), DES_BLOCK_SIZE, chain, plain.size(),
                cipher.data(), plain.data());
    return cipher;
}

} // namespace trialplayer
