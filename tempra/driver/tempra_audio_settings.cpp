// Audio settings kept in device registers, audio gains and format, the
// audio-out stream position, and the LEDs.
#include "tempra/driver/tempra_usb_device.h"

#include <cmath>

namespace
{
// Both bounds count as inside. A NaN fails both comparisons, so it is refused like any
// out-of-range value.
bool InRange(double x, double lo, double hi)
{
    return x >= lo && x <= hi;
}
} // namespace

// Reads reg and reg + 1 in one request and joins them with reg as the high byte. For example,
// values {0x01, 0x2C} give 300. A negative result from ReadRegisters is passed back unchanged, so
// callers can tell errors from the 0..65535 range.
int32_t CTempraUsbDevice::ReadRegister16(uint8_t reg)
{
    uint8_t regs[2] = {reg, static_cast<uint8_t>(reg + 1)}, values[2];
    int32_t r = ReadRegisters(regs, values, 2, false);
    return r < 0 ? r : values[0] * 256 + values[1];
}

// Turns a one-byte register into a fraction by dividing by scale. For example, 128 with scale 255
// gives about 0.502. On a failed read, x is left untouched.
int32_t CTempraUsbDevice::ReadScaled(uint8_t reg, double scale, double& x)
{
    int32_t r = ReadRegister(reg);
    if (r < 0)
        return r;
    x = r / scale;
    return 0;
}

// Any 16-bit value is accepted and written across registers 199 and 200; there is no range check
// here.
int32_t CTempraUsbDevice::SetAudioInDuration(uint16_t value)
{
    return WriteRegister16(199, value);
}

int32_t CTempraUsbDevice::GetAudioInDuration()
{
    return ReadRegister16(199);
}

// Intervals above 30,000 ms are refused. Zero does not write 201: it resets the voice key, which
// touches only registers 9 and 226, so 201 keeps its earlier value.
int32_t CTempraUsbDevice::SetAudioInPostOffsetInterval(uint32_t ms)
{
    if (ms > 30000)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return ms == 0 ? VoiceKeyReset() : WriteRegister16(201, static_cast<uint16_t>(ms));
}

int32_t CTempraUsbDevice::GetAudioInPostOffsetInterval()
{
    return ReadRegister16(201);
}

// The 5,000 ms cap fits in 16 bits, so the cast loses nothing.
int32_t CTempraUsbDevice::SetAudioInPreOnsetInterval(uint32_t ms)
{
    if (ms > 5000)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister16(203, static_cast<uint16_t>(ms));
}

int32_t CTempraUsbDevice::GetAudioInPreOnsetInterval()
{
    return ReadRegister16(203);
}

// The fraction is truncated onto 0..255, so 0.5 becomes 127.
int32_t CTempraUsbDevice::SetAudioInOffsetThreshold(double x)
{
    if (!InRange(x, 0, 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_WRITE, 205, static_cast<uint8_t>(x * 255));
}

// The onset byte goes to 206 and the same byte to 205, in one command. Setting the onset therefore
// also moves the offset to the same level, and any different offset must be set after this.
int32_t CTempraUsbDevice::SetAudioInOnsetThreshold(double x)
{
    if (!InRange(x, 0, 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    TEMPRA_COMMAND p(0);
    uint8_t byte = static_cast<uint8_t>(x * 255);
    TempraAddRegisterOp(p, 0x83, 206, byte);
    TempraAddRegisterOp(p, 0x83, 205, byte);
    return SendCommand(p);
}

int32_t CTempraUsbDevice::GetAudioInThreshold(bool onset, double& x)
{
    return ReadScaled(onset ? 206 : 205, 255.0, x);
}

// Stored in units of a sixth, so 1.0 becomes 6 and the 42.5 maximum becomes 255, the byte's top.
// Register 208 is the left channel and 207 the right.
int32_t CTempraUsbDevice::SetAudioOutPostOffsetInterval(bool left, double x)
{
    if (!InRange(x, 0, 42.5))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_WRITE, left ? 208 : 207, static_cast<uint8_t>(x * 6));
}

int32_t CTempraUsbDevice::GetAudioOutPostOffsetInterval(bool left, double& x)
{
    return ReadScaled(left ? 208 : 207, 6.0, x);
}

// Keeps the offset threshold no higher than the same side's onset, which is read first. For
// example, onset 100 with x = 0.5 gives 127, which is written as 100 and returns 1. It returns 0
// when nothing was clamped, and returns a failed read's error without writing.
int32_t CTempraUsbDevice::SetAudioOutOffsetThreshold(bool left, double x)
{
    if (!InRange(x, 0, 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t onset = ReadRegister(left ? 212 : 211);
    if (onset < 0)
        return onset;
    uint8_t byte = static_cast<uint8_t>(x * 255);
    int32_t limited = byte > onset ? 1 : 0;
    if (limited)
        byte = static_cast<uint8_t>(onset);
    int32_t r = WriteRegister(TEMPRA_OP_WRITE, left ? 210 : 209, byte);
    return r < 0 ? r : limited;
}

// When the new onset falls below the current offset, the offset is lowered to the same byte in the
// same command, so the two change together. For example, offset 150 with x = 0.2 writes 51 to
// both, and the method returns 1.
int32_t CTempraUsbDevice::SetAudioOutOnsetThreshold(bool left, double x)
{
    if (!InRange(x, 0, 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t offset = ReadRegister(left ? 210 : 209);
    if (offset < 0)
        return offset;
    uint8_t byte = static_cast<uint8_t>(x * 255);
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x83, left ? 212 : 211, byte);
    int32_t limited = byte < offset ? 1 : 0;
    if (limited)
        TempraAddRegisterOp(p, 0x83, left ? 210 : 209, byte);
    int32_t r = SendCommand(p);
    return r < 0 ? r : limited;
}

int32_t CTempraUsbDevice::GetAudioOutThreshold(bool left, bool onset, double& x)
{
    return ReadScaled(onset ? (left ? 212 : 211) : (left ? 210 : 209), 255.0, x);
}

// Stored in units of 1/24, so 4.0 becomes 96 and 10.0 becomes 240.
int32_t CTempraUsbDevice::SetAudioOutBufferSize(double x)
{
    if (!InRange(x, 4.0, 10.0))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_WRITE, 213, static_cast<uint8_t>(x * 24));
}

int32_t CTempraUsbDevice::GetAudioOutBufferSize(double& x)
{
    return ReadScaled(213, 24.0, x);
}

// Register 226 is read before anything is sent, and a failed read sends nothing. When 226 is
// nonzero, it is written to 0 and then back to its old value in the same batch, so it ends where
// it was.
int32_t CTempraUsbDevice::VoiceKeyReset()
{
    int32_t debounce = ReadRegister(226);
    if (debounce < 0)
        return debounce;
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x83, 9, 0);
    if (debounce)
    {
        TempraAddRegisterOp(p, 0x83, 226, 0);
        TempraAddRegisterOp(p, 0x83, 226, static_cast<uint8_t>(debounce));
    }
    return SendCommand(p);
}

// Only 0..2 are accepted. The cached gain changes only once the device accepts the command, and
// the getters below use that cache when caching is on.
int32_t CTempraUsbDevice::SetAudioInPreAmpGain(uint8_t gain)
{
    if (gain > 2)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    TEMPRA_COMMAND p(30, gain);
    int32_t r = SendCommand(p);
    if (r >= 0)
        m_preAmpGain = gain;
    return r;
}

// The gain is offset by 23, so the byte runs from 0 (for -23) to 31 (for 8).
int32_t CTempraUsbDevice::SetAudioInDigitalGain(int32_t gain)
{
    if (gain < -23 || gain > 8)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    TEMPRA_COMMAND p(25, 4);
    p.bytes[4] = 2;
    p.bytes[5] = static_cast<uint8_t>(gain + 23);
    int32_t r = SendCommand(p);
    if (r >= 0)
        m_audioInDigitalGain = gain;
    return r;
}

// The same byte, the gain plus 121, is sent to targets 4 and 6 in turn; -73 gives 48 and 6 gives
// 127. The cached value changes only when both sends succeed.
int32_t CTempraUsbDevice::SetAudioOutDigitalGain(int32_t gain)
{
    if (gain < -73 || gain > 6)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    for (uint8_t target : {4, 6})
    {
        TEMPRA_COMMAND p(25, 4);
        p.bytes[4] = target;
        p.bytes[5] = static_cast<uint8_t>(gain + 121);
        int32_t r = SendCommand(p);
        if (r < 0)
            return r;
    }
    m_audioOutDigitalGain = gain;
    return 0;
}

// Refused while a take is pending or recording, because the reader thread writes m_audioRate into
// each WAVE header. Format 1 sets 48,000 and format 0 sets 8,000.
int32_t CTempraUsbDevice::SetAudioInFormat(uint32_t format)
{
    if (format > 1)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (m_audioPending.load() || m_audioRecording.load())
        return TEMPRA_ERROR_ALREADY_ACTIVE;
    TEMPRA_COMMAND p(25, 4);
    p.bytes[4] = 0x10;
    p.bytes[5] = format == 1 ? 0x01 : 0x09;
    int32_t r = SendCommand(p);
    if (r >= 0)
        m_audioRate.store(format == 1 ? 48000 : 8000);
    return r;
}

// Answer bytes 3..6 hold a little-endian count of 128-unit blocks, and byte 7 the remainder. For
// example, a count of 2 with byte 7 equal to 5 gives 261.
int32_t CTempraUsbDevice::GetStreamPosition(uint64_t& position)
{
    TEMPRA_COMMAND p(25, 0);
    uint8_t answer[9];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    uint32_t count =
        answer[3] | (answer[4] << 8) | (answer[5] << 16) | (static_cast<uint32_t>(answer[6]) << 24);
    // 64-bit, so the position never wraps in a long session.
    position = static_cast<uint64_t>(count) * 128 + answer[7];
    return 0;
}

// LEDs 0..4 map to bits 0..4 of register 198.
int32_t CTempraUsbDevice::SetLEDState(uint32_t led, bool on)
{
    if (led > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegisterBit(198, static_cast<int>(led), on);
}

int32_t CTempraUsbDevice::GetLEDState(uint32_t led)
{
    if (led > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return ReadRegisterBit(198, static_cast<int>(led));
}

// An entry of 1 sets the LED's bit and 0 clears it; any other value leaves that LED as it is. For
// example, {1,0,2,1,0} gives on = 0b01001 and off = 0b10010, leaving LED 2 alone. When no entry is
// 0 or 1, nothing is sent.
int32_t CTempraUsbDevice::SetLEDStates(const uint8_t states[5])
{
    if (states == nullptr)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    uint8_t on = 0, off = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (states[i] == 1)
            on |= static_cast<uint8_t>(1u << i);
        else if (states[i] == 0)
            off |= static_cast<uint8_t>(1u << i);
    }
    if (on == 0 && off == 0)
        return 0;
    // One batch, so the lamps change together.
    TEMPRA_COMMAND p(0);
    if (on)
        TempraAddRegisterOp(p, TEMPRA_OP_MIRROR | TEMPRA_OP_SET, 198, on);
    if (off)
        TempraAddRegisterOp(p, TEMPRA_OP_MIRROR | TEMPRA_OP_CLEAR, 198, off);
    return SendCommand(p);
}

// With caching on, the last accepted gain is returned. Otherwise the device byte is decoded: bit 1
// means 2, else bit 0 gives 0 or 1.
int32_t CTempraUsbDevice::GetAudioInPreAmpGain()
{
    if (m_cache.load())
        return m_preAmpGain.load();
    uint8_t answer = 0;
    int32_t r = ReadPreAmpByte(answer);
    if (r < 0)
        return r;
    return (answer & 0x02) ? 2 : (answer & 0x01);
}

// A cached gain of 2 is not used; the device is asked instead, and only bit 0 of its byte is
// returned.
int32_t CTempraUsbDevice::IsAudioInHighGain()
{
    uint8_t kept = m_preAmpGain.load();
    if (m_cache.load() && kept != 2)
        return kept & 1;
    uint8_t answer = 0;
    int32_t r = ReadPreAmpByte(answer);
    return r < 0 ? r : (answer & 0x01);
}

// The pre-amp state is byte 3 of the four-byte answer.
int32_t CTempraUsbDevice::ReadPreAmpByte(uint8_t& value)
{
    TEMPRA_COMMAND p(30, 3);
    uint8_t answer[4];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    value = answer[3];
    return 0;
}

namespace
{
// Depths 4 and 5 get their own exponent and depth 8 is linear. GetLEDColor uses the reciprocal to
// undo it.
double Exponent(int depth)
{
    return depth == 4 ? 2.04622 : depth == 5 ? 1.614 : 1.0;
}

// Keeps the top depth bits of the channel, raises them to the depth's exponent and scales by the
// calibration factor. It then rounds up and caps at 255. For example, depth 8, value 100 and
// factor 1.0 give 100.
uint8_t ChannelByte(int value, int depth, float factor)
{
    int top = value >> (8 - depth);
    double v = std::pow(static_cast<double>(top), Exponent(depth)) * factor;
    return v < 255 ? static_cast<uint8_t>(std::ceil(v)) : 255;
}
} // namespace

// Each color is 0xRRGGBB, and a negative entry skips that LED, so one command changes only the
// LEDs given. Red goes to 240 + i, green to 245 + i and blue to 250 + i, each scaled by that LED's
// own calibration factor.
int32_t CTempraUsbDevice::SetLEDColors(const int32_t colors[5], int depth)
{
    if (depth != 4 && depth != 5 && depth != 8)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    TEMPRA_COMMAND p(0);
    for (int i = 0; i < 5; ++i)
    {
        int32_t c = colors[i];
        if (c < 0)
            continue;
        const float* f = &m_ledCalibration[3 * i];
        TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(240 + i),
                            ChannelByte((c >> 16) & 0xFF, depth, f[0]));
        TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(245 + i),
                            ChannelByte((c >> 8) & 0xFF, depth, f[1]));
        TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(250 + i), ChannelByte(c & 0xFF, depth, f[2]));
    }
    return SendCommand(p);
}

int32_t CTempraUsbDevice::SetLEDColor(uint32_t led, int32_t color, int depth)
{
    if (led > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t colors[5] = {-1, -1, -1, -1, -1};
    colors[led] = color;
    return SetLEDColors(colors, depth);
}

// Undoes SetLEDColors: divides by the factor, takes the exponent's root, rounds to the nearest
// whole number, shifts back to 8 bits and caps at 255. At depths 4 and 5 the low bits of the color
// set are lost.
int32_t CTempraUsbDevice::GetLEDColor(uint32_t led, int depth)
{
    if (led > 4 || (depth != 4 && depth != 5 && depth != 8))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    uint8_t regs[3] = {static_cast<uint8_t>(240 + led), static_cast<uint8_t>(245 + led),
                       static_cast<uint8_t>(250 + led)};
    uint8_t values[3];
    int32_t r = ReadRegisters(regs, values, 3, false);
    if (r < 0)
        return r;
    int32_t out = 0;
    for (int k = 0; k < 3; ++k)
    {
        double f = m_ledCalibration[3 * led + k];
        double v = std::floor(std::pow(values[k] / f, 1.0 / Exponent(depth)) + 0.5);
        int channel = std::min(255, static_cast<int>(v) << (8 - depth));
        out = (out << 8) | channel;
    }
    return out;
}

// Holds 15 values, three per LED in red, green, blue order.
int32_t CTempraUsbDevice::GetLedCalibrationValue(uint32_t index, double& value) const
{
    if (index > 14)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    value = m_ledCalibration[index];
    return 0;
}
