// The box's analog input: five channel objects (four inputs and the
// aggregate that records them together), each with its recording settings,
// its log-name templates and the history of its newest samples, and the
// sample objects through which a script reads a history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "quill/qzvm.h"
#include "tempra/driver/tempra_analog_in.h"
#include "tempra/objects/tempra_category.h"

class CSimpleContext;
class CTempraAnalogInSampleManager;
class CRteTempraAnalogInSample;

constexpr int32_t kTempraAnalogInChannels = 5;
constexpr int32_t kTempraAggregateChannel = 5;

class CRteTempraAnalogInChannel : public CTempraCategory
{
public:
    CRteTempraAnalogInChannel(CRteObject* device, int32_t channel);
    std::string GetTypeName() const override { return "TempraAnalogInChannel"; }

    double GetSampleRate();
    void SetSampleRate(double rate);
    double GetOnsetThreshold();
    void SetOnsetThreshold(double value);
    double GetOffsetThreshold();
    void SetOffsetThreshold(double value);
    // With a reference for the caller.
    CTempraAnalogInSampleManager* GetHistory();
    int32_t GetChannelIndex();
    std::string GetFilename();
    void SetFilename(const std::string& text);
    std::string GetLogName();
    void SetLogName(const std::string& text);
    std::string GetAutoDefinition();
    void SetAutoDefinition(const std::string& text);
    std::string GetRowDefinition();
    void SetRowDefinition(const std::string& text);
    std::string GetColumnHeadings();
    void SetColumnHeadings(const std::string& text);
    double GetScaledMin();
    void SetScaledMin(double value);
    double GetScaledMax();
    void SetScaledMax(double value);
    bool GetAggregate();
    void SetAggregate(bool on);
    bool GetStopAfterLog();
    void SetStopAfterLog(bool on);
    double GetFilter();
    void SetFilter(double value);
    int32_t GetSubSamplingRate();
    void SetSubSamplingRate(int32_t value);
    void Record();
    void Stop();
    void SetThresholdHysteresis(double threshold, double hysteresis);
    void GetThresholdHysteresis(double& threshold, double& hysteresis);
    void Flush();
    double GetCurrentSampleValue(int32_t format);
    bool IsRecording();
    // With a reference for the caller.
    CRteTempraAnalogInSample* GetCurrentSample();
    std::string GetPath(bool absolutePath);
    std::string Resolve(const std::string& text, int32_t incrementType, bool expand, bool brackets);
    bool IsStreaming();

    // The recording of a task: each setting only when given.
    void RecordWithSettings(const std::string* filename, const double* rate, const double* onset,
                            const double* offset, const double* scaledMin, const double* scaledMax);
    // The context logs a frame: a recording begun in that frame ends.
    void OnContextLog();

    // Without the checks: what the advisor's checks read.
    struct Counts
    {
        uint32_t longAutoDefinition = 0, longRowDefinition = 0, longColumnHeadings = 0;
        uint32_t blankLogName = 0, zeroRateRecording = 0;
        uint32_t onsetAdjusted = 0, offsetAdjusted = 0;
        uint32_t raisedScaledMax = 0, loweredScaledMin = 0;
    };
    const Counts& GetCounts() const { return m_counts; }
    const std::vector<std::string>& PreExistingFiles() const { return m_preExisting; }
    int32_t Number() const { return m_nChannel; }

protected:
    ~CRteTempraAnalogInChannel() override;
    void Shutdown() override;

private:
    int32_t ContextDepth() const;
    void ReportRecordResult(int32_t r, const std::string& path);
    // A log whose rows the disk refused raises 19510 with its file.
    void ReportLogWrite(int32_t r, const char* operation);
    void SetContextAttribute(const std::string& name, const std::string& value);

    int32_t m_nChannel;
    CRtePtr<CTempraAnalogInSampleManager> m_pHistory;
    std::string m_filename, m_autoDefinition, m_rowDefinition, m_columnHeadings, m_logName;
    CRtePtr<CSimpleContext> m_pContext;
    int32_t m_nRecordLevel = -1;
    bool m_bStopAfterLog = true;
    int32_t m_nIncrement = 0;
    bool m_bZeroRate = false;
    Counts m_counts;
    std::vector<std::string> m_preExisting;
    std::vector<std::string> m_recorded;
};

// A channel's history of its newest samples; its items are made on demand
// from the ring.
class CTempraAnalogInSampleManager : public CRteCollection
{
public:
    explicit CTempraAnalogInSampleManager(CRteTempraAnalogInChannel* channel);
    std::string GetTypeName() const override { return "TempraAnalogInSampleManager"; }

    uint32_t GetCount() override;
    CRteObject* GetItem(std::string_view key) override;
    CRteObject* GetItem(uint32_t index) override;
    CRteCollectionEnum* GetNewEnum() override;
    void RemoveAll() override;

    // With a reference for the caller; null after the shutdown.
    CRteTempraAnalogInChannel* GetChannel();
    int32_t GetMaxCount();
    void SetMaxCount(int32_t count);
    void Push(const TempraSampleRef& sample);

protected:
    ~CTempraAnalogInSampleManager() override = default;
    void Shutdown() override;

private:
    CTempraSampleRing m_ring;
    CRtePtr<CRteTempraAnalogInChannel> m_pChannel;
};

// One sample as a script sees it. The aggregate sample differs only in its
// flags; the sample of a channel that records nothing answers constants.
class CRteTempraAnalogInSample : public CRteObject
{
public:
    enum class Kind
    {
        Plain,
        Aggregate,
        NotRecording
    };
    CRteTempraAnalogInSample(TempraSampleRef sample, CRteTempraAnalogInChannel* channel, Kind kind);
    std::string GetTypeName() const override { return "TempraAnalogInSample"; }

    int32_t GetRTTime();
    int32_t GetRTTimeMicro();
    double GetValue();
    // With a reference for the caller.
    CRteTempraAnalogInChannel* GetChannel();
    int32_t GetFlags();
    double GetValueFloat();
    int32_t GetValueInteger();
    int32_t GetSEQH();
    // The sample of another channel taken with this one (a reference for
    // the caller); null for the sample of a channel that records nothing.
    CRteTempraAnalogInSample* GetChannelValue(int32_t channel);

protected:
    ~CRteTempraAnalogInSample() override = default;
    void Shutdown() override;

private:
    const CTempraAnalogInSample& Sample(const char* category) const;

    TempraSampleRef m_sample;
    CRtePtr<CRteTempraAnalogInChannel> m_pChannel;
    Kind m_kind;
};

class CTempraAnalogIn : public CTempraCategoryCollection
{
public:
    explicit CTempraAnalogIn(CRteObject* device);
    std::string GetTypeName() const override { return "TempraAnalogIn"; }

    bool GetUnicode();
    void SetUnicode(bool on);
    int32_t GetStreamPumpInterval();
    void SetStreamPumpInterval(int32_t value);
    // The engine array of TempraAnalogInChannelInfo records.
    void Configure(qzHTHREAD thread, qzHARRAY array);

    // The device's poll: the samples the driver collected go into the
    // channels' histories.
    void UpdateSamples();
    void OnContextLog();
    // Channel n (1 to 5) without the checks, or null.
    CRteTempraAnalogInChannel* Channel(int32_t n) const
    {
        return CTempraCategoryCollection::Channel<CRteTempraAnalogInChannel>(n);
    }
    uint32_t GetZeroIntervalCount() const { return m_nZeroInterval; }

protected:
    ~CTempraAnalogIn() override = default;
    void Shutdown() override;

private:
    uint32_t m_nZeroInterval = 0;
    std::vector<TempraSampleRef> m_taken;
};
