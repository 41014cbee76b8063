/*
 * Builds analog-out waveforms and drives the device's four analog-out channels. GenerateWaveform
 * fills values in 0..1. LoadWaveform scales them to 12-bit samples, and UploadWaveform writes them
 * into the channel's sample memory in command packets, refusing while the channel plays.
 * SetLoopPosition moves a per-channel loop marker, while playback rate, play state and a fixed
 * output value go through registers. m_firstValue and m_loopPosition remember the first uploaded
 * sample and the current marker of each channel, for StopAnalogOut and for the next marker move.
 * CTempraWaveformRate looks up a repetition rate in the generated rate table.
 */
#include "tempra/driver/tempra_waveform.h"

#include "tempra/driver/tempra_usb_device.h"

#include <algorithm>
#include <cmath>

namespace
{
const TEMPRA_RATE_ROW kRates[] = {
#include "tempra_rate_table.inc"
};

std::string WaveformLower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

const TEMPRA_RATE_ROW* TempraRateTable()
{
    return kRates;
}
size_t TempraRateTableSize()
{
    return sizeof kRates / sizeof kRates[0];
}

int32_t GenerateWaveform(const std::string& shapeName, double* values, uint32_t count, double amplitude,
                         double offset)
{
    std::string shape = WaveformLower(shapeName);
    bool known = shape == "sine" || shape == "sawtoothup" || shape == "sawtoothdown" || shape == "triangle" ||
                 shape == "square";
    // The negated range tests also reject a NaN amplitude or offset.
    if (!values || !known || !(amplitude >= 0 && amplitude <= 1) || !(offset >= 0 && offset <= 1) ||
        count > 1024)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (count == 0)
        return 0;
    const double n = count, a = amplitude, o = offset;
    const uint32_t h = count / 2;
    // A one-sample ramp has no slope; it holds its start value.
    const double step = count > 1 ? 2 * a / (n - 1) : 0;
    int32_t clipped = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Triangle climbs 4a/n per sample to o+a at the half and then falls back: count 4, a 0.5,
        // o 0.5 gives 0, 0.5, 1, 0.5. Square holds o-a for the first half and o+a after it.
        double v;
        if (shape == "sine")
            v = o + a * std::sin(2 * M_PI * i / n);
        else if (shape == "sawtoothup")
            v = (o - a) + i * step;
        else if (shape == "sawtoothdown")
            v = (o + a) - i * step;
        else if (shape == "triangle")
            v = i < h ? (o - a) + 2.0 * i * 2 * a / n : (o - a) + (2.0 * n - 2.0 * i) * 2 * a / n;
        else
            v = i < h ? o - a : o + a;
        // Values outside 0..1 are clamped and flagged, e.g. offset 0.8 with amplitude 0.5 peaks at
        // 1.3 and is held at 1.
        if (v < 0 || v > 1)
        {
            v = std::clamp(v, 0.0, 1.0);
            clipped = 1;
        }
        values[i] = v;
    }
    return clipped;
}

CTempraWaveformRate::CTempraWaveformRate(double rate) : m_rate(rate)
{
    // The table falls, so the row before the first rate below the request is the lowest rate not
    // below it. With rates 1000, 500, 250, a request of 600 gives 1000 and a request of 500 gives
    // 500. A request above the first rate also gets row 0. A request at or below the last rate, or
    // a NaN request, leaves the index at -1, and the getters then return 0.
    size_t n = TempraRateTableSize();
    for (size_t row = 1; row < n; ++row)
        if (kRates[row].rate < rate)
        {
            m_index = static_cast<int32_t>(row - 1);
            return;
        }
}

double CTempraWaveformRate::GetFrequency() const
{
    if (m_index < 0)
        return 0;
    uint32_t p = kRates[m_index].packed;
    // The low byte is the sample period in microseconds and the rest is the sample count: period 4
    // with 250 samples gives 1000000 / 1000 = 1000 Hz.
    return 1000000.0 / ((p & 0xFF) * (p >> 8));
}

uint32_t CTempraWaveformRate::GetSampleCount() const
{
    return m_index < 0 ? 0 : kRates[m_index].packed >> 8;
}

double CTempraWaveformRate::GetSampleRate() const
{
    return m_index < 0 ? 0 : 1000000.0 / (kRates[m_index].packed & 0xFF);
}

int32_t TempraPlaybackPeriod(double rate)
{
    // The bounds are 1e6/256 and 1e6/2. A rate just above 3906.25 rounds to period 256, which the
    // clamp brings down to 255. The negated test also rejects NaN.
    if (!(rate > 3906.25 && rate <= 500000))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Nearest, not truncated: a rate computed as 1e6 / prescaler may come out
    // a hair above the period's exact rate and must still give that period.
    double period = std::round(1000000.0 / rate);
    return static_cast<int32_t>(std::clamp(period, 2.0, 255.0));
}

// ---------------------------------------------------------------- device operations

int32_t CTempraUsbDevice::UploadWaveform(int channel, const uint16_t* samples, uint32_t count, uint32_t start,
                                         bool setLoop)
{
    // start + count beyond the 1024 samples of channel memory is rejected before anything is sent.
    if (channel < 1 || channel > 4 || !samples || start + count > 1024)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (count == 0)
        return 0;
    int32_t playing = IsPlaying(channel);
    if (playing < 0)
        return playing;
    if (playing)
        return TEMPRA_ERROR_ALREADY_ACTIVE;
    // Only an upload that starts at sample 0 sets the value that StopAnalogOut(-1) returns the
    // output to.
    if (start == 0)
        m_firstValue[channel - 1] = samples[0];
    // Samples go low byte first, at most 60 bytes per packet. The address is 0x7000 plus the byte
    // offset, e.g. start 10 after 60 bytes gives 0x7050. Byte 3 packs the channel index above a
    // six-bit byte count.
    uint32_t total = count * 2;
    for (uint32_t done = 0; done < total;)
    {
        uint32_t n = std::min<uint32_t>(60, total - done);
        TEMPRA_COMMAND p(33);
        uint16_t address = static_cast<uint16_t>(0x7000 | (2 * start + done));
        p.bytes[1] = static_cast<uint8_t>(address);
        p.bytes[2] = static_cast<uint8_t>(address >> 8);
        p.bytes[3] = static_cast<uint8_t>(((channel - 1) << 6) | n);
        for (uint32_t k = 0; k < n; ++k)
        {
            uint32_t byte = done + k;
            uint16_t s = samples[byte / 2];
            p.bytes[4 + k] = static_cast<uint8_t>(byte % 2 ? s >> 8 : s);
        }
        if (SendCommand(p) < 0)
            return TEMPRA_ERROR_TRANSFER_FAILED;
        done += n;
    }
    // The loop marker goes on the last sample uploaded.
    if (setLoop)
        return SetLoopPosition(channel, start + count - 1);
    return 0;
}

int32_t CTempraUsbDevice::LoadWaveform(int channel, const double* values, uint32_t count, uint32_t start,
                                       bool setLoop)
{
    if (!values || count > 1024)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    uint16_t samples[1024];
    int32_t clipped = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        double v = values[i];
        if (!(v >= 0 && v <= 1))
        {
            // NaN fails both comparisons, including v > 1, and becomes 0.
            v = v > 1 ? 1 : 0;
            clipped = 1;
        }
        // Scaling truncates: 0.5 becomes 2047.
        samples[i] = static_cast<uint16_t>(v * 4095);
    }
    int32_t r = UploadWaveform(channel, samples, count, start, setLoop);
    // An upload error takes precedence over the clipped flag.
    return r < 0 ? r : clipped;
}

int32_t CTempraUsbDevice::SetLoopPosition(int channel, uint32_t position)
{
    if (channel < 1 || channel > 4 || position >= 1024)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    auto marker = [&](uint32_t pos, uint8_t value)
    {
        TEMPRA_COMMAND p(33);
        uint16_t address = static_cast<uint16_t>(0x7800 | (2 * pos + 1));
        p.bytes[1] = static_cast<uint8_t>(address);
        p.bytes[2] = static_cast<uint8_t>(address >> 8);
        p.bytes[3] = static_cast<uint8_t>(((channel - 1) << 6) | 1);
        p.bytes[4] = value;
        return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
    };
    // The old marker is cleared with 127 before the new one is set with 128, each in the odd byte
    // of its sample slot at 0x7800. m_loopPosition moves only when both writes succeed.
    int32_t r = marker(m_loopPosition[channel - 1], 127);
    if (r < 0)
        return r;
    if ((r = marker(position, 128)) < 0)
        return r;
    m_loopPosition[channel - 1] = static_cast<uint16_t>(position);
    return 0;
}

int32_t CTempraUsbDevice::GetLoopPosition(int channel)
{
    if (channel < 1 || channel > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    return m_loopPosition[channel - 1];
}

int32_t CTempraUsbDevice::WriteAnalogValue(int channel, double x)
{
    if (channel < 1 || channel > 4 || !(x >= 0 && x <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Bit 15 is set, the channel index sits in bits 12-13 and the 12-bit value below it: channel 2
    // at 1.0 gives 0x9FFF, sent high byte then low byte in one packet.
    uint16_t word = static_cast<uint16_t>(0x8000 | ((channel - 1) << 12) | static_cast<uint16_t>(x * 4095));
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x83, 216, static_cast<uint8_t>(word >> 8));
    TempraAddRegisterOp(p, 0x83, 217, static_cast<uint8_t>(word));
    TempraAddRegisterOp(p, 0x81, 18, 0x08);
    return SendCommand(p);
}

int32_t CTempraUsbDevice::SetPlaybackRate(int channel, double rate)
{
    if (channel < 1 || channel > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t period = TempraPlaybackPeriod(rate);
    if (period < 0)
        return period;
    // Channels 1-4 use registers 168-171.
    return WriteRegister(TEMPRA_OP_WRITE, static_cast<uint8_t>(167 + channel), static_cast<uint8_t>(period));
}

int32_t CTempraUsbDevice::GetPlaybackRate(int channel, double& rate)
{
    if (channel < 1 || channel > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t period = ReadRegister(static_cast<uint8_t>(167 + channel));
    if (period < 0)
        return period;
    // A zero period reads as rate 0 rather than dividing by zero.
    rate = period ? 1000000.0 / period : 0;
    return period;
}

int32_t CTempraUsbDevice::SetPlaying(int channel, bool on)
{
    if (channel < 1 || channel > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Channels 1-4 are bits 4-7 of register 27.
    return WriteRegister(on ? TEMPRA_OP_SET : TEMPRA_OP_CLEAR, 27, static_cast<uint8_t>(1u << (channel + 3)));
}

int32_t CTempraUsbDevice::IsPlaying(int channel)
{
    if (channel < 1 || channel > 4)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t r = ReadRegister(27);
    return r < 0 ? r : (r >> (channel + 3)) & 1;
}

int32_t CTempraUsbDevice::StopAnalogOut(int channel, double x)
{
    // x = -2 only stops the channel, -1 also restores the first uploaded sample, and a value in
    // 0..1 writes that value.
    if (channel < 1 || channel > 4 || !(x == -2 || x == -1 || (x >= 0 && x <= 1)))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t r = SetPlaying(channel, false);
    if (r < 0 || x == -2)
        return r;
    if (x == -1)
        return WriteAnalogValue(channel, m_firstValue[channel - 1] / 4095.0);
    return WriteAnalogValue(channel, x);
}
