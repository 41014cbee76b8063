/*
 * Builds and sizes the 64-byte command packets. TempraCommandLength reads the code in byte 0 and
 * the count in byte 3 to decide how many bytes go out. TempraAddRegisterOp appends 3-byte triplets
 * to a code-0 batch, and TempraApplyRegisterOp computes a triplet's effect on a register value. A
 * module-wide atomic counter feeds the sequence number that TempraStampSequence writes into bytes
 * 1 and 2.
 */
#include "tempra/driver/tempra_command.h"

#include <atomic>

namespace
{
std::atomic<uint16_t> g_sequence{0};
}

uint32_t TempraCommandLength(const TEMPRA_COMMAND& packet)
{
    uint8_t count = packet.bytes[3];
    switch (packet.Code())
    {
    case 0:
        // A batch is a 4-byte header plus 3 bytes per triplet, so 5 triplets give 19 bytes; a
        // count above 20 sends the full 64 bytes.
        return count > kTempraMaxTriplets ? 64 : 4 + 3u * count;
    case 6:
        return 5;
    case 22:
    case 24:
    case 29:
    case 30:
    case 31:
        return 4;
    case 25:
    case 32:
        return 6;
    case 26:
        return count > kTempraMaxRegisterReads ? 64 : 4u + count;
    case 27:
    case 35:
        return 36;
    case 28:
    case 34:
        return 3;
    default:
        return 64;
    }
}

bool TempraAddRegisterOp(TEMPRA_COMMAND& packet, uint8_t op, uint8_t reg, uint8_t value)
{
    uint8_t count = packet.bytes[3];
    if (packet.Code() != 0 || count >= kTempraMaxTriplets)
        return false;
    // Triplet n starts at offset 4 + 3n, so the 20th one ends exactly at byte 63.
    uint8_t* t = packet.bytes + 4 + 3 * count;
    t[0] = op;
    t[1] = reg;
    t[2] = value;
    packet.bytes[3] = count + 1;
    return true;
}

uint8_t TempraApplyRegisterOp(uint8_t current, uint8_t op, uint8_t value)
{
    // Only the low three bits select the operation, so the 0x80 mirror flag never changes the
    // result.
    switch (op & 7)
    {
    case TEMPRA_OP_CLEAR:
        return current & ~value;
    case TEMPRA_OP_SET:
        return current | value;
    case TEMPRA_OP_TOGGLE:
        return current ^ value;
    case TEMPRA_OP_WRITE:
        return value;
    case TEMPRA_OP_ADD:
        return static_cast<uint8_t>(current + value);
    case TEMPRA_OP_SUBTRACT:
        return static_cast<uint8_t>(current - value);
    case TEMPRA_OP_MULTIPLY:
        return static_cast<uint8_t>(current * value);
    default:
        return value ? static_cast<uint8_t>(current / value) : current;
    }
}

uint16_t TempraNextSequence()
{
    return static_cast<uint16_t>(g_sequence.fetch_add(1) + 1);
}

void TempraStampSequence(TEMPRA_COMMAND& packet)
{
    uint16_t seq = TempraNextSequence();
    if (packet.Code() == 6 || packet.Code() == 33)
        return;
    packet.bytes[1] = static_cast<uint8_t>(seq);
    packet.bytes[2] = static_cast<uint8_t>(seq >> 8);
}
