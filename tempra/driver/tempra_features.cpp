// Digital lines, the pulse generator, auto sync, debounce, pseudo buttons and
// the photo-sensor gain.
#include "tempra/driver/tempra_usb_device.h"

#include <cmath>

namespace
{
constexpr uint32_t kMaxGainLevel = 5119;

uint8_t LineRegister(uint32_t line)
{
    return line < 8 ? 220 : 219;
}
uint8_t LineMask(uint32_t line)
{
    return static_cast<uint8_t>(1u << (line % 8));
}
} // namespace

int32_t CTempraUsbDevice::WriteDigitalWord(uint16_t value)
{
    return WriteRegister16(219, value);
}

int32_t CTempraUsbDevice::WriteDigitalByte(uint8_t value)
{
    return WriteRegister(TEMPRA_OP_WRITE, 220, value);
}

int32_t CTempraUsbDevice::ToggleDigitalBit(uint32_t line)
{
    if (line > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_TOGGLE, LineRegister(line), LineMask(line));
}

int32_t CTempraUsbDevice::SetDigitalBit(uint32_t line)
{
    if (line > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_SET, LineRegister(line), LineMask(line));
}

int32_t CTempraUsbDevice::ResetDigitalBit(uint32_t line)
{
    if (line > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_CLEAR, LineRegister(line), LineMask(line));
}

int32_t CTempraUsbDevice::ReadDigitalOut()
{
    // Register 220 gives the low byte and 219 the high byte, so values 0x03 and 0x01 read as 259.
    uint8_t regs[2] = {220, 219}, values[2];
    int32_t r = ReadRegisters(regs, values, 2, false);
    return r < 0 ? r : values[0] + 256 * values[1];
}

int32_t CTempraUsbDevice::WriteRegisterBit(uint8_t reg, int bit, bool on)
{
    // The bit is not range-checked here; the callers in this file pass bits 0 to 2 of register
    // 192.
    return WriteRegister(on ? TEMPRA_OP_SET : TEMPRA_OP_CLEAR, reg, static_cast<uint8_t>(1u << bit));
}

int32_t CTempraUsbDevice::ReadRegisterBit(uint8_t reg, int bit)
{
    int32_t r = ReadRegister(reg);
    return r < 0 ? r : (r >> bit) & 1;
}

int32_t CTempraUsbDevice::SetAutoSyncEnabled(bool on)
{
    return WriteRegisterBit(192, 2, on);
}
int32_t CTempraUsbDevice::GetAutoSyncEnabled()
{
    return ReadRegisterBit(192, 2);
}
int32_t CTempraUsbDevice::SetPulseActive(bool on)
{
    return WriteRegisterBit(192, 0, on);
}
int32_t CTempraUsbDevice::IsPulseActive()
{
    return ReadRegisterBit(192, 0);
}
int32_t CTempraUsbDevice::SetPulseIdle(bool high)
{
    return WriteRegisterBit(192, 1, high);
}
int32_t CTempraUsbDevice::GetPulseIdle()
{
    return ReadRegisterBit(192, 1);
}

int32_t CTempraUsbDevice::SetPulseRate(double rate)
{
    if (!(rate > 0))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // The period is 1000000 divided by the rate, truncated, and must lie between 2 and 1000000. A
    // rate of 1000 gives 1000, while 600000 gives 1 and 0.5 gives 2000000, and both of those are
    // rejected. The check above also rejects NaN.
    double period = std::trunc(1000000.0 / rate);
    if (period < 2 || period > 1000000)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister24(static_cast<uint32_t>(period));
}

int32_t CTempraUsbDevice::GetPulseRate(double& rate)
{
    uint8_t regs[3] = {237, 238, 239}, values[3];
    int32_t r = ReadRegisters(regs, values, 3, false);
    if (r < 0)
        return r;
    // Registers 237 to 239 hold the period, low byte first. The period is returned, and a zero
    // period yields a rate of 0.
    uint32_t period = values[0] | (values[1] << 8) | (values[2] << 16);
    rate = period ? 1000000.0 / period : 0;
    return static_cast<int32_t>(period);
}

int32_t CTempraUsbDevice::ConfigurePulse(const double* rate, const bool* idleHigh)
{
    int32_t r;
    // A null pointer leaves that setting unchanged. The first failure is returned, and in that
    // case the pulse is not started.
    if (rate && (r = SetPulseRate(*rate)) < 0)
        return r;
    if (idleHigh && (r = SetPulseIdle(*idleHigh)) < 0)
        return r;
    return SetPulseActive(true);
}

int32_t CTempraUsbDevice::GetDebounce(uint32_t button)
{
    if (button > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Buttons 0 to 15 map to registers 221 to 236.
    return ReadRegister(static_cast<uint8_t>(221 + button));
}

int32_t CTempraUsbDevice::SetDebounce(uint32_t button, uint8_t value)
{
    if (button > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return WriteRegister(TEMPRA_OP_WRITE, static_cast<uint8_t>(221 + button), value);
}

namespace
{
// The bit of register 194 that switches a pseudo button, -33 or -42.
int PseudoButtonBit(uint32_t button)
{
    // Button 6 is bit 0 and buttons 9 to 14 are bits 1 to 6; the other buttons from 1 to 16 are
    // not supported.
    if (button == 0 || button > 16)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (button == 6)
        return 0;
    if (button >= 9 && button <= 14)
        return static_cast<int>(button) - 8;
    return TEMPRA_ERROR_NOT_SUPPORTED;
}
} // namespace

int32_t CTempraUsbDevice::GetPseudoButtonEnabled(uint32_t button)
{
    int bit = PseudoButtonBit(button);
    if (bit < 0)
        return bit;
    int32_t r = ReadRegister(194);
    return r < 0 ? r : (r >> bit) & 1;
}

int32_t CTempraUsbDevice::SetPseudoButtonEnabled(uint32_t button, bool on)
{
    int bit = PseudoButtonBit(button);
    if (bit < 0)
        return bit;
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, on ? TEMPRA_OP_SET : TEMPRA_OP_CLEAR, 194, static_cast<uint8_t>(1u << bit));
    int32_t r = SendCommand(p);
    // The command does not ask for the mirror, but the getter answers from
    // it while properties are cached: it must not keep the old bit.
    if (r >= 0)
    {
        uint8_t mask = static_cast<uint8_t>(1u << bit), old = m_mirror[194].load();
        m_mirror[194].store(on ? (old | mask) : (old & ~mask));
    }
    return r;
}

int32_t CTempraUsbDevice::SetGainLevel(uint32_t level, bool flag)
{
    if (level > kMaxGainLevel)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    TEMPRA_COMMAND p(32, flag ? 3 : 2);
    // The level is split into a quotient and a remainder of 20, with 236 added to the remainder.
    // For example, 5119 becomes 255 and 255, and 0 becomes 0 and 236. The flag selects sub-code 3
    // instead of 2.
    p.bytes[4] = static_cast<uint8_t>(level / 20);
    p.bytes[5] = static_cast<uint8_t>(level % 20 + 236);
    // Every send error is reported as TEMPRA_ERROR_TRANSFER_FAILED.
    return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
}

int32_t CTempraUsbDevice::GetGainLevel()
{
    TEMPRA_COMMAND p(32, 1);
    uint8_t answer[5];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    // Bytes 3 and 4 of the answer reverse the setter's encoding, so 255 and 255 give 5119.
    return answer[4] + 20 * answer[3] - 236;
}

int32_t CTempraUsbDevice::SetPhotoSensorGain(double x)
{
    if (!(x >= 0 && x <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // An x of 1 makes the divisor 100 and the level 5119. An x of 0 lands just below zero and is
    // clamped to 0.
    double level = std::trunc(5119 - (100000.0 / (99.01354 * x + 1.98646 - 1) - 1000) / 19.6078431372549);
    if (level < 0)
        level = 0;
    if (level > kMaxGainLevel)
        level = kMaxGainLevel;
    return SetGainLevel(static_cast<uint32_t>(level), false);
}

int32_t CTempraUsbDevice::GetPhotoSensorGain(double& x)
{
    int32_t level = GetGainLevel();
    if (level < 0)
        return level;
    // This reverses the setter's mapping, so level 5119 gives an x of 1.
    x = (100000.0 / ((5119 - level) * 19.6078431372549 + 1000) + 1 - 1.98646) / 99.01354;
    return 0;
}

int32_t CTempraUsbDevice::PhotoSensorAutoGain()
{
    // savedLow and savedHigh hold each channel's parameters. saved counts the channels whose
    // parameters were read, and only those are put back by Restore.
    uint32_t savedLow[4] = {}, savedHigh[4] = {};
    int saved = 0;
    bool channel4Started = false;
    // Whatever happens below, the channels get their saved parameters and
    // sampling bits back before this returns.
    struct Restore
    {
        CTempraUsbDevice& d;
        uint32_t* low;
        uint32_t* high;
        int& saved;
        bool& started;
        ~Restore()
        {
            if (started)
            {
                // Channel 4 first drops its test setting and its sampling bits 0xC0; the loop then
                // writes back every saved channel, including channel 4.
                d.WriteChannelParameter(4, low[3] & ~0xFFFFFu, high[3]);
                d.WriteRegister(TEMPRA_OP_CLEAR, 215, 0xC0);
            }
            for (int ch = 1; ch <= saved; ++ch)
            {
                d.WriteChannelParameter(ch, low[ch - 1], high[ch - 1]);
                // Sampling bits are set again only for channels whose saved low 20 bits were
                // nonzero. Channel n uses bits 2n-2 and 2n-1 of register 215.
                if (low[ch - 1] & 0xFFFFF)
                    d.WriteRegister(TEMPRA_OP_SET, 215, static_cast<uint8_t>(3u << (2 * ch - 2)));
            }
        }
    } restore{*this, savedLow, savedHigh, saved, channel4Started};

    int32_t r;
    for (int ch = 1; ch <= 4; ++ch)
    {
        // Each channel is stopped: its low 20 bits are cleared and its two bits in register 215
        // are reset.
        if ((r = ReadChannelParameter(ch, savedLow[ch - 1], savedHigh[ch - 1])) < 0)
            return r;
        saved = ch;
        if ((r = WriteChannelParameter(ch, savedLow[ch - 1] & ~0xFFFFFu, savedHigh[ch - 1])) < 0)
            return r;
        if ((r = WriteRegister(TEMPRA_OP_CLEAR, 215, static_cast<uint8_t>(3u << (2 * ch - 2)))) < 0)
            return r;
    }
    channel4Started = true;
    // Channel 4 alone is then started, with 5 in its low field and both of its bits set.
    if ((r = WriteChannelParameter(4, (savedLow[3] & ~0xFFFFFu) | 5, savedHigh[3])) < 0)
        return r;
    if ((r = WriteRegister(TEMPRA_OP_SET, 215, 0xC0)) < 0)
        return r;

    auto peak = [&](double& best) -> int32_t
    {
        // Samples channel 4 for up to 1000 reads, or until the host clock passes the start time by
        // 10000, and keeps the largest value.
        m_sleepMs(1);
        int64_t t = 0, now = 0;
        int32_t e = GetHostTime(t);
        if (e < 0)
            return e;
        best = 0;
        for (int reads = 0; reads < 1000; ++reads)
        {
            if ((e = GetHostTime(now)) < 0)
                return e;
            if (now >= t + 10000)
                break;
            double x = 0;
            if ((e = GetCurrentValue(4, x)) < 0)
                return e;
            best = std::max(best, x);
        }
        return 0;
    };

    uint32_t level = kMaxGainLevel;
    if ((r = SetGainLevel(level, false)) < 0)
        return r;
    double top = 0;
    if ((r = peak(top)) < 0)
        return r;
    // If the peak at the top level is below 0.2, the search ends at 5119. Otherwise a binary
    // search over 0..5119 keeps a level whose peak reaches 0.2 in hi and one below 0.2 in lo,
    // taking about 13 steps.
    if (top >= 0.2)
    {
        uint32_t lo = 0, hi = kMaxGainLevel;
        while (hi - lo > 1)
        {
            uint32_t mid = (lo + hi) / 2;
            if ((r = SetGainLevel(mid, false)) < 0)
                return r;
            level = mid;
            double p = 0;
            if ((r = peak(p)) < 0)
                return r;
            if (p < 0.2)
                lo = mid;
            else
                hi = mid;
        }
    }
    // The result is the last level set, and that level stays in force.
    return static_cast<int32_t>(level);
}
