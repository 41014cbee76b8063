// The authorization exchange by which the driver proves itself to the device.
#include "tempra/driver/tempra_authorization.h"

#include "tempra/driver/tempra_usb_device.h"

#include <cstring>

// Built once, on the first call. The text is copied without its terminating NUL and the rest stays
// zero, and being static, the pointer stays valid.
const uint8_t* TempraAuthorizationBlock()
{
    static const struct Block
    {
        uint8_t bytes[kTempraAuthorizationSize] = {};
        Block() { std::memcpy(bytes, kTempraAuthorizationText, sizeof kTempraAuthorizationText - 1); }
    } block;
    return block.bytes;
}

// Closes the connection first; a failed close ends the exchange before anything is sent.
int32_t CTempraUsbDevice::Authorize()
{
    const uint8_t* block = TempraAuthorizationBlock();
    if (ConnectionClose() < 0)
        return TEMPRA_ERROR_AUTHORIZATION_FAILED;
    ConnectionStatus(nullptr);

    TEMPRA_COMMAND chunk(35, 1);
    // The 320-byte block goes out as ten 32-byte payloads of command 35. A failed send stops the
    // sending, and the read-back below then finds the mismatch.
    for (uint32_t i = 0; i < kTempraAuthorizationSize / 32; ++i)
    {
        chunk = TEMPRA_COMMAND(35, 1);
        std::memcpy(chunk.bytes + 4, block + 32 * i, 32);
        if (SendCommand(chunk) < 0)
            break;
        ConnectionStatus(nullptr);
    }

    uint32_t position = 0;
    int32_t last = 0;
    // Each pass resends the last chunk and compares the answer, after its 3-byte prefix, with the
    // block at the running position.
    for (;;)
    {
        uint8_t answer[35];
        TEMPRA_COMMAND again = chunk;
        int32_t n = Transact(again, answer, sizeof answer);
        if (n < 4)
            return TEMPRA_ERROR_AUTHORIZATION_FAILED;
        uint32_t data = static_cast<uint32_t>(n) - 3;
        uint32_t remaining = kTempraAuthorizationSize - position;
        // The read-back ends with the block: a device that returns more than
        // the block holds fails the exchange.
        if (data > remaining)
            return TEMPRA_ERROR_AUTHORIZATION_FAILED;
        if (std::memcmp(answer + 3, block + position, data) != 0)
            return TEMPRA_ERROR_AUTHORIZATION_FAILED;
        position += data;
        last = ConnectionStatus(nullptr);
        if (last < 0)
            return TEMPRA_ERROR_AUTHORIZATION_FAILED;
        // A short answer, or a zero in its last byte, ends the read-back. The result is then the
        // last ConnectionStatus.
        if (n != 35 || answer[34] == 0)
            break;
        if (position >= kTempraAuthorizationSize)
            return TEMPRA_ERROR_AUTHORIZATION_FAILED;
    }
    return last;
}
