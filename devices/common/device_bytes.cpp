/*
 * Checks a script's byte count and rebuilds an integer from up to width bytes laid out in either
 * byte order.
 */
#include "devices/common/device_bytes.h"

#include "devices/common/device_strings.h"

namespace devices
{

size_t CheckByteCount(int32_t count)
{
    if (count < 0)
        throw DeviceError(kInvalidParameter);
    return static_cast<size_t>(count);
}

uint32_t BytesToInteger(std::span<const uint8_t> bytes, size_t width, bool bigEndian)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < width; ++i)
    {
        // For width 2 with big-endian order, {0x01, 0x02} gives 0x0102. A lone byte lands at
        // position 1, so {0x01} gives 0x0100.
        const size_t position = bigEndian ? width - 1 - i : i;
        value |= static_cast<uint32_t>(bytes[i]) << (8 * position);
    }
    return value;
}

} // namespace devices
