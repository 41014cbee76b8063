// Analog-in: the record parser of the stream, the per-channel settings, the
// samples and the dispatcher that hands them to the script side and the logs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr uint32_t kTempraAnalogReadSize = 4096;
constexpr int kTempraAnalogReads = 16;
constexpr uint32_t kTempraSampleRingSize = 5000;
constexpr double kTempraMaxSampleBudget = 195000.0;
// The value that stands for "no value" in analog settings and logs.
constexpr double kTempraNoValue = -999999999.0;

// Splits the analog-in stream into records. A record split across any number
// of transfers (including empty ones) is gathered in an explicit accumulator
// and handed on only when complete; sequence gaps are tracked per channel.
class CTempraAnalogInParser
{
public:
    struct Sink
    {
        virtual ~Sink() = default;
        // A complete record: 8 bytes, a short record's missing bytes zero.
        virtual void OnRecord(const uint8_t* record, uint32_t size) = 0;
        virtual void OnGap(int channel, uint8_t received, uint8_t expected) = 0;
    };

    void Reset();
    void Parse(const uint8_t* data, uint32_t bytes, Sink& sink);
    uint32_t Carried() const { return m_carryCount; }
    uint64_t Position(int channel) const { return m_position[channel & 3]; }

private:
    void Handle(const uint8_t* record, uint32_t size, Sink& sink);

    uint8_t m_carry[8] = {};
    uint32_t m_carryCount = 0;
    std::array<bool, 4> m_tracking{};
    std::array<uint64_t, 4> m_position{};
};

class CTempraUsbDevice;

struct CTempraAnalogInChannelSettings
{
    explicit CTempraAnalogInChannelSettings(int ch);
    int channel;
    bool recording = false;
    bool running = false;
    std::string logName;
    double scaledMin = 0;
    double scaledMax = 1.0;
    bool aggregateMember = false;
    std::string columnHeadings = "Time (us)\tSample";
    std::string rowDefinition = "@RTTimeMicro\t@Sample.INT";
    double sampleRate = 4000.0;
    double onsetThreshold = 0.5;
    double offsetThreshold = 0.5;
};

// The text settings of a channel.
enum class TempraChannelText
{
    LogName,
    ColumnHeadings,
    RowDefinition,
};

// The settings a channel's configure-and-record call may give; each absent
// one is left as it is.
struct TempraChannelConfiguration
{
    const std::string* logName = nullptr;
    const std::string* columnHeadings = nullptr;
    const std::string* rowDefinition = nullptr;
    const double* sampleRate = nullptr;
    const double* onsetThreshold = nullptr;
    const double* offsetThreshold = nullptr;
    const double* scaledMin = nullptr;
    const double* scaledMax = nullptr;
};

// What a sample carries of one channel: the record and its running index.
class CTempraAnalogInSampleData
{
public:
    CTempraAnalogInSampleData() = default;
    CTempraAnalogInSampleData(const uint8_t* record, uint64_t index);
    uint16_t Value() const { return static_cast<uint16_t>(m_record[0] | ((m_record[1] & 0x0F) << 8)); }
    int Channel() const { return ((m_record[1] >> 4) & 3) + 1; }
    uint8_t Sequence() const { return m_record[2]; }
    uint64_t DeviceTime() const;
    uint64_t Index() const { return m_index; }

    uint8_t m_record[8] = {};
    uint64_t m_index = 0;
};

// One sample of one channel, with copies of the latest samples the other
// channels had when it was made (copies, so no sample keeps older ones alive).
class CTempraAnalogInSample : public CTempraAnalogInSampleData
{
public:
    using CTempraAnalogInSampleData::CTempraAnalogInSampleData;
    // This sample for its own channel, the held sample of another, or null.
    const CTempraAnalogInSampleData* GetChannelSample(int channel) const;

    std::array<CTempraAnalogInSampleData, 4> m_others{};
    std::array<bool, 4> m_hasOther{};
};
using TempraSampleRef = std::shared_ptr<const CTempraAnalogInSample>;

// A fixed ring of the newest samples; the oldest are dropped when full.
class CTempraSampleRing
{
public:
    explicit CTempraSampleRing(size_t capacity = kTempraSampleRingSize) : m_slots(capacity) {}
    // Takes over the given references.
    void Push(TempraSampleRef* samples, size_t n);
    size_t Pop(std::vector<TempraSampleRef>& out, size_t n);
    void Clear();
    size_t Count() const;
    size_t Capacity() const;
    // The sample at position index from the oldest held one (a new
    // reference), or null past the count.
    TempraSampleRef At(size_t index) const;
    // Empties the ring and gives it room for capacity samples.
    void Reset(size_t capacity);

private:
    mutable std::mutex m_lock;
    std::vector<TempraSampleRef> m_slots;
    size_t m_head = 0, m_count = 0;
};

class CTempraAnalogInRecorder;

class CTempraAnalogInDispatcher
{
public:
    using HostTime = std::function<uint64_t()>;
    CTempraAnalogInDispatcher(std::array<CTempraAnalogInChannelSettings*, 5> settings, HostTime hostTime,
                              std::function<bool()> unicode);
    ~CTempraAnalogInDispatcher();

    void AddRecord(const uint8_t* record);
    // The complete records of one transfer, in order (8 bytes each).
    void AddRecords(const uint8_t (*records)[8], size_t n);
    void OnChannelChanged(int channel, uint32_t flags);
    int32_t FlushChannelLog(int channel);
    size_t Take(std::vector<TempraSampleRef>& out, size_t capacity) { return m_ring.Pop(out, capacity); }
    std::recursive_mutex& Lock() { return m_lock; }
    // The samples of the channel so far; the stream thread counts them
    // under the lock, so any other thread reads them under it too.
    uint64_t Counter(int channel) const;
    CTempraSampleRing& Ring() { return m_ring; }

private:
    void Finish(int queue);
    CTempraAnalogInRecorder* Front(int queue);
    void WriteRows(const CTempraAnalogInSample& sample);
    // Ends the recorders a control record names; false for a sample record.
    bool HandleControlRecord(const uint8_t* record);

    mutable std::recursive_mutex m_lock;
    std::array<CTempraAnalogInChannelSettings*, 5> m_settings;
    std::array<std::deque<std::unique_ptr<CTempraAnalogInRecorder>>, 5> m_queues;
    std::array<uint64_t, 4> m_counter{};
    std::array<CTempraAnalogInSampleData, 4> m_latest{};
    std::array<bool, 4> m_hasLatest{};
    CTempraSampleRing m_ring;
    HostTime m_hostTime;
    std::function<bool()> m_unicode;
};
