// Bytes as the device modules read and write them: the rule for a script's
// byte count, and 16- and 32-bit integers laid out in either byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace devices
{

// The count a ReadBytes or WriteBytes call may act on: a negative count
// raises 10048 ("A parameter passed to the method/function is invalid");
// 0 and up are returned as they are (0 means nothing is read or written).
size_t CheckByteCount(int32_t count);

// The low `width` bytes (2 or 4) of value, least significant first unless
// bigEndian.
template <size_t N> std::array<uint8_t, N> IntegerToBytes(uint32_t value, bool bigEndian)
{
    static_assert(N == 2 || N == 4);
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i)
    {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        bytes[bigEndian ? N - 1 - i : i] = b;
    }
    return bytes;
}

// The integer the bytes stand for. Fewer bytes than the width (a short read)
// fill the positions they would have filled in a whole value: the first
// byte is the low-order one, or the high-order one when bigEndian.
uint32_t BytesToInteger(std::span<const uint8_t> bytes, size_t width, bool bigEndian);

} // namespace devices
