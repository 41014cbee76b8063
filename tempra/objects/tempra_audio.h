// The box's audio input (recordings of its microphone input into WAVE
// files, named from a template, stopped with the frame they began in) and
// its audio output (the box's own output settings, the mix settings of the
// sound emulation, and buffers that load a sound file into the box).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "tempra/objects/tempra_category.h"

class CSimpleContext;

class CTempraAudioIn : public CTempraCategory
{
public:
    explicit CTempraAudioIn(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAudioIn"; }

    int32_t GetDuration();
    void SetDuration(int32_t value);
    int32_t GetDigitalGain();
    void SetDigitalGain(int32_t value);
    std::string GetFilename();
    void SetFilename(const std::string& value);
    double GetOffsetThreshold();
    void SetOffsetThreshold(double value);
    double GetOnsetThreshold();
    void SetOnsetThreshold(double value);
    int32_t GetPostOffsetInterval();
    void SetPostOffsetInterval(int32_t value);
    std::string GetPreAmpGain();
    void SetPreAmpGain(const std::string& value);
    int32_t GetPreOnsetInterval();
    void SetPreOnsetInterval(int32_t value);
    std::string GetStartMode();
    void SetStartMode(const std::string& value);
    std::string GetStopMode();
    void SetStopMode(const std::string& value);
    std::string GetAutoDefinition();
    void SetAutoDefinition(const std::string& value);
    std::string GetLogName();
    void SetLogName(const std::string& value);
    int16_t GetFormat();
    void SetFormat(int16_t value);
    int16_t GetChannels();
    int16_t GetBitsPerSample();
    int32_t GetSamplesPerSecond();
    bool GetStopAfterLog();
    void SetStopAfterLog(bool value);

    void Record();
    // A task's recording: each given setting is applied with the start
    // (null: unchanged); a given file name becomes the Filename.
    void RecordWithSettings(const int32_t* duration, const std::string* startMode,
                            const std::string* stopMode, const std::string* filename, const double* onset,
                            const double* offset, const int32_t* preOnset, const int32_t* postOffset);
    void Stop();
    bool IsRecording();
    bool IsRecordingPending();
    bool IsHighGain();
    std::string Resolve(const std::string& text, int32_t incrementType, bool expand, bool brackets);
    std::string GetPath(bool absolute);
    // The device's sync task at each logged frame: the recording begun in
    // that frame (or a deeper one) ends with it.
    void ContextLog();

    // What the advisor reads.
    uint32_t GetShortIntervalCount() const { return m_nShortIntervals; }
    uint32_t GetVoiceKeyCount() const { return m_nVoiceKey; }
    const std::vector<std::string>& GetPreExistingFiles() const { return m_preExisting; }

protected:
    ~CTempraAudioIn() override;
    void Shutdown() override;

private:
    int32_t ContextDepth() const;
    std::string RecordPath();
    void NameTake(int32_t r);

    std::string m_filename = "@Auto";
    std::string m_autoDefinition = "[DataFile.BaseName]-@Device-@LogLevel-@Increment";
    std::string m_logName = "@Device.Filename";
    int32_t m_nIncrement = 0;
    int32_t m_nRecordLevel = -1;
    bool m_bStopAfterLog = true;
    CRtePtr<CSimpleContext> m_pContext;
    uint32_t m_nShortIntervals = 0;
    std::vector<std::string> m_preExisting;
    uint32_t m_nVoiceKey = 0;
};

class CTempraAudioOutBuffer : public CTempraCategory
{
public:
    explicit CTempraAudioOutBuffer(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAudioOutBuffer"; }

    std::string GetFilename();
    void SetFilename(const std::string& value);
    int32_t GetStatus() { return m_nStatus; }
    void Load();
    void Play();
    void Stop();

protected:
    ~CTempraAudioOutBuffer() override = default;

private:
    std::string m_filename;
    int32_t m_nStatus = 0;
};

class CTempraAudioOutBufferCollection : public CTempraCategoryCollection
{
public:
    explicit CTempraAudioOutBufferCollection(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAudioOutBufferCollection"; }
    void AddBuffer();
    // Every buffer leaves, each losing its device first.
    void RemoveBuffers();

protected:
    ~CTempraAudioOutBufferCollection() override = default;
};

class CTempraAudioOut : public CTempraCategory
{
public:
    explicit CTempraAudioOut(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAudioOut"; }

    double GetBufferSize();
    void SetBufferSize(double value);
    int32_t GetMixSize();
    void SetMixSize(int32_t value);
    int32_t GetMixMode();
    void SetMixMode(int32_t value);
    double GetOnsetThresholdLeft();
    void SetOnsetThresholdLeft(double value);
    double GetOnsetThresholdRight();
    void SetOnsetThresholdRight(double value);
    double GetOffsetThresholdLeft();
    void SetOffsetThresholdLeft(double value);
    double GetOffsetThresholdRight();
    void SetOffsetThresholdRight(double value);
    double GetPostOffsetIntervalLeft();
    void SetPostOffsetIntervalLeft(double value);
    double GetPostOffsetIntervalRight();
    void SetPostOffsetIntervalRight(double value);
    // With a reference for the caller.
    CTempraAudioOutBufferCollection* GetBuffers();
    int32_t GetDigitalGain();
    void SetDigitalGain(int32_t value);
    int32_t GetActiveBuffer() { return m_nActiveBuffer; }
    void SetActiveBuffer(int32_t value);
    bool IsPlaying();

    // The buffer at ActiveBuffer with a reference, or null (the tasks).
    CTempraAudioOutBuffer* GetActiveBufferObject();
    // ToneKit takes the box's sound: the loaded buffers go.
    void RemoveBuffers();
    // The device opened or closed: one empty buffer is there again.
    void EnsureOneBuffer();
    void ReleaseCategory() override;

protected:
    ~CTempraAudioOut() override = default;
    void Shutdown() override;

private:
    int32_t m_nActiveBuffer = 1;
    int32_t m_nDigitalGain = 0;
    CRtePtr<CTempraAudioOutBufferCollection> m_pBuffers;
};
