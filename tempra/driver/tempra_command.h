// The 64-byte command packet of the Tempra's command pipe and the rules for
// how much of it is sent.
#pragma once

#include <cstdint>
#include <cstring>

struct TEMPRA_COMMAND
{
    uint8_t bytes[64];

    TEMPRA_COMMAND() { std::memset(bytes, 0, sizeof bytes); }
    explicit TEMPRA_COMMAND(uint8_t code, uint8_t sub = 0) : TEMPRA_COMMAND()
    {
        bytes[0] = code;
        bytes[3] = sub;
    }
    uint8_t Code() const { return bytes[0]; }
    uint16_t Sequence() const { return static_cast<uint16_t>(bytes[1] | (bytes[2] << 8)); }
};

// Register operations of a command-0 triplet; bit 7 also applies it to the
// host's register mirror once the packet has been written.
enum TempraRegisterOp : uint8_t
{
    TEMPRA_OP_CLEAR = 0,
    TEMPRA_OP_SET = 1,
    TEMPRA_OP_TOGGLE = 2,
    TEMPRA_OP_WRITE = 3,
    TEMPRA_OP_ADD = 4,
    TEMPRA_OP_SUBTRACT = 5,
    TEMPRA_OP_MULTIPLY = 6,
    TEMPRA_OP_DIVIDE = 7,
    TEMPRA_OP_MIRROR = 0x80,
};

constexpr int kTempraMaxTriplets = 20;
constexpr int kTempraMaxRegisterReads = 60;

// Bytes of the packet that go out for its code.
uint32_t TempraCommandLength(const TEMPRA_COMMAND& packet);
// Appends a triplet; false (nothing changed) when the packet is not a
// register batch or already holds 20 triplets.
bool TempraAddRegisterOp(TEMPRA_COMMAND& packet, uint8_t op, uint8_t reg, uint8_t value);
// The value of a register after an operation (a division by 0 keeps it).
uint8_t TempraApplyRegisterOp(uint8_t current, uint8_t op, uint8_t value);

// The module-wide sequence counter: the next value, advanced atomically.
uint16_t TempraNextSequence();
// Advances the counter and stamps the packet unless its code keeps the
// caller's bytes (6 and 33).
void TempraStampSequence(TEMPRA_COMMAND& packet);
