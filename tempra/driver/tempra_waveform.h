// Analog-out waveforms: the standard shapes and the table of achievable
// repetition rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TEMPRA_RATE_ROW
{
    double rate;
    uint32_t packed; // prescaler | sample count << 8
    uint32_t reserved;
};

// The table of rates, falling; generated at build time.
const TEMPRA_RATE_ROW* TempraRateTable();
size_t TempraRateTableSize();

// Fills count values of a shape ("sine", "sawtoothup", "sawtoothdown",
// "triangle", "square", any case). 1 when a value was clipped into 0..1,
// 0 otherwise, -33 for bad arguments.
int32_t GenerateWaveform(const std::string& shape, double* values, uint32_t count, double amplitude,
                         double offset);

// The table row for a requested repetition rate: the lowest table rate that
// is not below it.
class CTempraWaveformRate
{
public:
    explicit CTempraWaveformRate(double rate);
    int32_t Index() const { return m_index; }
    double GetFrequency() const;
    uint32_t GetSampleCount() const;
    double GetSampleRate() const;

private:
    double m_rate;
    int32_t m_index = -1;
};

// The sample period (microseconds, 2-255) nearest to a playback rate, or -33
// when the rate is outside (3906.25, 500000].
int32_t TempraPlaybackPeriod(double rate);
