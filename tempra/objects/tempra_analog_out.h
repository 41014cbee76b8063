// The box's analog output: four channels, each a buffer of 1024 values
// that the box plays at its own sample clock up to a loop position, and
// the generated waveforms a script loads into them.
#pragma once

#include <cstdint>
#include <string>

#include "quill/qzvm.h"
#include "tempra/objects/tempra_category.h"

constexpr int32_t kTempraAnalogOutChannels = 4;

class CTempraAnalogOutChannel : public CTempraCategory
{
public:
    CTempraAnalogOutChannel(CRteObject* device, int32_t channel);
    std::string GetTypeName() const override { return "TempraAnalogOutChannel"; }

    int32_t GetChannelIndex();
    double GetPlaybackRate();
    void SetPlaybackRate(double rate);
    int32_t GetLoopPosition();
    void SetLoopPosition(int32_t position);
    double GetCalculatedFrequency();
    int32_t GetCyclesPerLoop();
    void SetCyclesPerLoop(int32_t cycles);
    int32_t GetBufferSize();
    // The engine array of Doubles; start and stop are the script's indexes
    // (0 or -1: from the first, to the last).
    void LoadWaveform(qzHTHREAD thread, qzHARRAY array, int32_t start, int32_t stop, bool setStopPosition);
    void WriteValue(double value);
    void Play();
    void Stop(double stopValue);
    // One period of a generated waveform at the table rate nearest above
    // the frequency; amplitude and offset null for the task's defaults.
    void LoadGeneratedWaveform(const std::string& type, double frequency, const double* amplitude,
                               const double* offset);
    bool IsPlaying();
    void SetDuration(int32_t value);

    uint32_t GetLoopZeroPlayCount() const { return m_nLoopZeroPlays; }
    uint32_t GetClippedWaveformCount() const { return m_nClipped; }

protected:
    ~CTempraAnalogOutChannel() override = default;

private:
    int32_t m_nChannel;
    int32_t m_nCyclesPerLoop = 1;
    uint32_t m_nLoopZeroPlays = 0;
    uint32_t m_nClipped = 0;
};

class CTempraAnalogOut : public CTempraCategoryCollection
{
public:
    explicit CTempraAnalogOut(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAnalogOut"; }

    // Fills a Double array (re-dimensioned when it may be) with count
    // values of one period; count -1 takes a fixed array's length.
    void GenerateWaveform(qzHTHREAD thread, qzHARRAY array, const std::string& type, double offset,
                          double amplitude, int32_t count);
    // The engine array of TempraAnalogOutChannelInfo records.
    void Configure(qzHTHREAD thread, qzHARRAY array);
    CTempraAnalogOutChannel* Channel(int32_t n) const
    {
        return CTempraCategoryCollection::Channel<CTempraAnalogOutChannel>(n);
    }

protected:
    ~CTempraAnalogOut() override = default;
};
