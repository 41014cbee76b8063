/*
 * Exposes a Tempra device's analog inputs as a collection of channel objects, one per number from
 * 1 to kTempraAnalogInChannels, and each channel passes its property reads and writes to the
 * client driver returned by Check(). Failed driver results are reported, and certain device
 * adjustments and settings are counted in m_counts instead. UpdateSamples polls the driver and
 * pushes each sample into its own channel's history ring, and also into the aggregate channel's
 * history when bit 7 of the sample's sequence byte is set. A history hands out sample objects that
 * share the polled data. Record ties a recording to the context depth at the time it starts, and
 * the collection's OnContextLog passes each log to every channel so that a log at or above that
 * depth ends the tie.
 */
#include "tempra/objects/tempra_analog_in.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/integer.h"
#include "core/runtime/context_values.h"
#include "core/runtime/simple_context.h"
#include "devices/common/engine_args.h"
#include "platform/text/utf.h"
#include "tempra/driver/client/client_driver.h"
#include "tempra/driver/tempra_file_path.h"
#include "tempra/driver/tempra_result.h"
#include "tempra/objects/tempra_input_device.h"
#include "tempra/objects/tempra_name_template.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

// Returned by the integer getters of a NotRecording sample in place of a value.
constexpr int32_t kNoValueInteger = -999999999;
// Auto, row and heading texts longer than this many characters are still stored whole, but each
// such setting is counted.
constexpr uint32_t kLongText = 1000;
// Upper bound accepted by SetMaxCount for a history.
constexpr uint32_t kMaxHistory = 10000000;
// The most samples one UpdateSamples call takes, and also the capacity reserved for m_taken when
// the collection is built.
constexpr size_t kSamplesPerPoll = 1000;

// Bit 7 of a sample's sequence byte: the aggregate channel records it too.
bool HasAggregateMark(const CTempraAnalogInSampleData& sample)
{
    return (sample.Sequence() & 0x80) != 0;
}

// Adds a reference before handing a pointer out, so the caller owns one reference and must release
// it. A null pointer passes through unchanged.
template <class T> T* WithReference(T* object)
{
    if (object != nullptr)
        object->AddRef();
    return object;
}

} // namespace

// ---------------------------------------------------------------- channel

CRteTempraAnalogInChannel::CRteTempraAnalogInChannel(CRteObject* device, int32_t channel)
    : CTempraCategory(device), m_nChannel(channel)
{
    // The history keeps a back pointer to this channel. It reaches the aggregate channel's owner
    // through that pointer when it builds samples.
    m_pHistory.Attach(new CTempraAnalogInSampleManager(this));
    // The current context is adopted through Attach, in the same way as the history. Its level is
    // what ContextDepth reports.
    m_pContext.Attach(static_cast<CSimpleContext*>(qzxGetContext()));
}

CRteTempraAnalogInChannel::~CRteTempraAnalogInChannel() = default;

// Drops the context and the history before the base shutdown. GetCurrentSample handles the null
// history as a count of 0.
void CRteTempraAnalogInChannel::Shutdown()
{
    m_pContext = nullptr;
    m_pHistory = nullptr;
    CTempraCategory::Shutdown();
}

// The aggregate channel has no rate of its own and answers 0 without asking the driver. On a
// failure the value returned is whatever the driver left in rate, which starts at 0.
double CRteTempraAnalogInChannel::GetSampleRate()
{
    CTempraClientDriverBase& driver = Check();
    if (m_nChannel == kTempraAggregateChannel)
        return 0;
    double rate = 0;
    const int32_t r = driver.GetSampleRate(m_nChannel, rate);
    if (r < 0)
        ReportResultWithDouble(r, "AnalogInChannel.SampleRate", rate);
    return rate;
}

// m_bZeroRate changes only when the driver accepts the rate. Record counts each recording started
// while it is set.
void CRteTempraAnalogInChannel::SetSampleRate(double rate)
{
    const int32_t r = Check().SetSampleRate(m_nChannel, rate);
    if (r < 0)
        ReportResultWithDouble(r, "AnalogInChannel.SampleRate", rate);
    else
        m_bZeroRate = rate == 0;
}

namespace
{

// A threshold read and set; result 1 of a setting means that the device
// moved the other threshold (or this one) with it, which is counted.
double ReadThreshold(int32_t r, double value, const char* operation)
{
    if (r < 0)
        ReportResult(r, operation);
    return value;
}

// A result equal to counted only raises count, 0 is silent, and every other result is reported,
// including other positive ones. For example, SetScaledMin counts a 100 under raisedScaledMax but
// would report a 1.
void CountOrReport(int32_t r, int32_t counted, uint32_t& count, const char* operation, double value)
{
    if (r == counted)
        ++count;
    else if (r != 0)
        ReportResultWithDouble(r, operation, value);
}

} // namespace

double CRteTempraAnalogInChannel::GetOnsetThreshold()
{
    double x = 0;
    const int32_t r = Check().GetOnsetThreshold(m_nChannel, x);
    return ReadThreshold(r, x, "AnalogInChannel.OnsetThreshold");
}

// Only a result of 1 is counted, in onsetAdjusted; the offset setter below does the same with
// offsetAdjusted.
void CRteTempraAnalogInChannel::SetOnsetThreshold(double value)
{
    CountOrReport(Check().SetOnsetThreshold(m_nChannel, value), 1, m_counts.onsetAdjusted,
                  "AnalogInChannel.OnsetThreshold", value);
}

double CRteTempraAnalogInChannel::GetOffsetThreshold()
{
    double x = 0;
    const int32_t r = Check().GetOffsetThreshold(m_nChannel, x);
    return ReadThreshold(r, x, "AnalogInChannel.OffsetThreshold");
}

void CRteTempraAnalogInChannel::SetOffsetThreshold(double value)
{
    CountOrReport(Check().SetOffsetThreshold(m_nChannel, value), 1, m_counts.offsetAdjusted,
                  "AnalogInChannel.OffsetThreshold", value);
}

// The history comes back with an added reference, so callers attach it (as Configure and
// UpdateSamples do) or release it.
CTempraAnalogInSampleManager* CRteTempraAnalogInChannel::GetHistory()
{
    Check();
    return WithReference(m_pHistory.Get());
}

int32_t CRteTempraAnalogInChannel::GetChannelIndex()
{
    Check();
    return m_nChannel;
}

namespace
{
// The text is stored whole; when a counter is given, it is raised for texts longer than kLongText.
// The filename and log name setters pass no counter.
void SetText(std::string& field, const std::string& text, uint32_t* longCount)
{
    field = text;
    if (longCount != nullptr && text.size() > kLongText)
        ++*longCount;
}
} // namespace

std::string CRteTempraAnalogInChannel::GetFilename()
{
    Check();
    return m_filename;
}

void CRteTempraAnalogInChannel::SetFilename(const std::string& text)
{
    Check();
    SetText(m_filename, text, nullptr);
}

std::string CRteTempraAnalogInChannel::GetLogName()
{
    Check();
    return m_logName;
}

void CRteTempraAnalogInChannel::SetLogName(const std::string& text)
{
    Check();
    SetText(m_logName, text, nullptr);
}

std::string CRteTempraAnalogInChannel::GetAutoDefinition()
{
    Check();
    return m_autoDefinition;
}

void CRteTempraAnalogInChannel::SetAutoDefinition(const std::string& text)
{
    Check();
    SetText(m_autoDefinition, text, &m_counts.longAutoDefinition);
}

std::string CRteTempraAnalogInChannel::GetRowDefinition()
{
    Check();
    return m_rowDefinition;
}

void CRteTempraAnalogInChannel::SetRowDefinition(const std::string& text)
{
    Check();
    SetText(m_rowDefinition, text, &m_counts.longRowDefinition);
}

std::string CRteTempraAnalogInChannel::GetColumnHeadings()
{
    Check();
    return m_columnHeadings;
}

void CRteTempraAnalogInChannel::SetColumnHeadings(const std::string& text)
{
    Check();
    SetText(m_columnHeadings, text, &m_counts.longColumnHeadings);
}

// Unlike GetSampleRate, any nonzero result is reported here, positive ones included. The aggregate
// channel answers 0 without asking the driver.
double CRteTempraAnalogInChannel::GetScaledMin()
{
    CTempraClientDriverBase& driver = Check();
    if (m_nChannel == kTempraAggregateChannel)
        return 0;
    double x = 0;
    const int32_t r = driver.GetScaledMin(m_nChannel, x);
    if (r != 0)
        ReportResultWithDouble(r, "AnalogInChannel.ScaledMin", x);
    return x;
}

// When the device answers 100, the setting is counted under raisedScaledMax instead of being
// reported.
void CRteTempraAnalogInChannel::SetScaledMin(double value)
{
    CountOrReport(Check().SetScaledMin(m_nChannel, value), 100, m_counts.raisedScaledMax,
                  "AnalogInChannel.ScaledMin", value);
}

double CRteTempraAnalogInChannel::GetScaledMax()
{
    CTempraClientDriverBase& driver = Check();
    if (m_nChannel == kTempraAggregateChannel)
        return 0;
    double x = 0;
    const int32_t r = driver.GetScaledMax(m_nChannel, x);
    if (r != 0)
        ReportResultWithDouble(r, "AnalogInChannel.ScaledMax", x);
    return x;
}

void CRteTempraAnalogInChannel::SetScaledMax(double value)
{
    // An answer of 100 here is counted under loweredScaledMin.
    CountOrReport(Check().SetScaledMax(m_nChannel, value), 100, m_counts.loweredScaledMin,
                  "AnalogInChannel.ScaledMax", value);
}

bool CRteTempraAnalogInChannel::GetAggregate()
{
    CTempraClientDriverBase& driver = Check();
    if (m_nChannel == kTempraAggregateChannel)
        return false;
    // The driver answers the membership as 1 or 0; only a failure is
    // reported.
    const int32_t r = driver.GetAggregateMember(m_nChannel);
    if (r < 0)
        ReportResultWithBool(r, "AnalogInChannel.Aggregate", false);
    // Only a positive answer means the channel is a member, so a failure reads as not a member.
    return r > 0;
}

void CRteTempraAnalogInChannel::SetAggregate(bool on)
{
    const int32_t r = Check().SetAggregateMember(m_nChannel, on);
    if (r != 0)
        ReportResultWithBool(r, "AnalogInChannel.Aggregate", on);
}

bool CRteTempraAnalogInChannel::GetStopAfterLog()
{
    Check();
    return m_bStopAfterLog;
}

void CRteTempraAnalogInChannel::SetStopAfterLog(bool on)
{
    Check();
    m_bStopAfterLog = on;
}

double CRteTempraAnalogInChannel::GetFilter()
{
    double x = 0;
    const int32_t r = Check().GetFilter(m_nChannel, x);
    if (r < 0)
        ReportResult(r, "AnalogInChannel.GetFilter");
    return x;
}

void CRteTempraAnalogInChannel::SetFilter(double value)
{
    const int32_t r = Check().SetFilter(m_nChannel, value);
    if (r != 0)
        ReportResultWithDouble(r, "AnalogInChannel.SetFilter", value);
}

int32_t CRteTempraAnalogInChannel::GetSubSamplingRate()
{
    const int32_t r = Check().GetSubSampling(m_nChannel);
    if (r < 0)
        ReportResult(r, "AnalogInChannel.GetSubSamplingRate");
    return r;
}

void CRteTempraAnalogInChannel::SetSubSamplingRate(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    // The device keeps one byte: larger (or negative) values are refused as
    // out of range rather than cut.
    const int32_t r =
        value < 0 || value > 255 ? -33 : driver.SetSubSampling(m_nChannel, static_cast<uint8_t>(value));
    if (r != 0)
        ReportResultWithInteger(r, "AnalogInChannel.SetSubSamplingRate", value);
}

// Returns -1 without a context. That is also the value m_nRecordLevel holds when no recording is
// tied to a context depth.
int32_t CRteTempraAnalogInChannel::ContextDepth() const
{
    return m_pContext ? m_pContext->GetLevel() : -1;
}

void CRteTempraAnalogInChannel::SetContextAttribute(const std::string& name, const std::string& value)
{
    // An empty name names no attribute: the path is then only in the log.
    if (m_pContext && !name.empty())
        m_pContext->SetAttrib(name, value, 0);
}

// A create-file failure is reported twice, first with the path and then plainly. Every result,
// success included, reaches the plain report.
void CRteTempraAnalogInChannel::ReportRecordResult(int32_t r, const std::string& path)
{
    // A log that cannot be written names its file.
    if (r == TEMPRA_ERROR_CREATE_FILE_FAILED)
        ReportResultWithValue(r, "AnalogInChannel.Record", path);
    ReportResult(r, "AnalogInChannel.Record");
}

// The log name is set first, and nothing else happens unless the driver accepts it. Then the
// pre-existing file check runs, the row definition is set, and the recording starts. The context
// attribute named by the resolved log name then receives the relative path.
void CRteTempraAnalogInChannel::Record()
{
    CTempraClientDriverBase& driver = Check();
    if (!m_pContext)
        ReportResult(kUnexpected, "AnalogIn.Record");
    // Without a context no frame is ever logged: the recording then runs
    // until it is stopped.
    m_nRecordLevel = ContextDepth();
    // An empty name records into the history only.
    const std::string name = Resolve(m_filename, 0, true, true);
    // An empty name is passed to the driver as it is, without being resolved into a path.
    const std::string path = name.empty() ? name : CTempraFilePath(name).Resolved();
    int32_t r = driver.SetLogName(m_nChannel, path);
    if (r >= 0)
    {
        // Because exists is given an error_code, it does not throw; a path whose existence cannot
        // be checked reads as absent and is not listed.
        std::error_code error;
        bool known = false;
        // The path is compared, ignoring case, with every path recorded earlier by this channel. A
        // file is listed in m_preExisting only on its first recording: recording "a.csv" twice
        // lists it at most once, though m_recorded gets it both times.
        for (const std::string& f : m_recorded)
            known = known || tessaly::EqualsIgnoreCase(f, path);
        if (!path.empty() && std::filesystem::exists(path, error) && !known)
            m_preExisting.push_back(path);
        m_recorded.push_back(path);
        if (m_bZeroRate)
            ++m_counts.zeroRateRecording;
        // An empty row definition would log a blank line for every sample:
        // empty texts leave the driver's own (its defaults until set).
        const std::string row = Resolve(m_rowDefinition, 0, true, true);
        if (!row.empty())
            r = driver.SetRowDefinition(m_nChannel, row);
    }
    if (r >= 0)
    {
        const std::string headings = Resolve(m_columnHeadings, 0, true, true);
        // The result of setting the headings is not checked; only the row definition's result can
        // prevent the start.
        if (!headings.empty())
            driver.SetColumnHeadings(m_nChannel, headings);
        r = driver.StartRecording(m_nChannel);
        // A blank log name is counted even when StartRecording fails, because the count sits
        // outside the check on r.
        const std::string logName = Resolve(m_logName, 0, true, true);
        if (r >= 0)
            SetContextAttribute(logName, GetPath(false));
        if (logName.empty())
            ++m_counts.blankLogName;
    }
    ReportRecordResult(r, path);
}

// Passes the optional settings to the driver in one call, storing the filename on the channel
// first if one is given. Empty headings or row texts go as null, while the resolved name is always
// passed, even when empty. Unlike Record, it does not track pre-existing files or count zero-rate
// recordings and blank log names.
void CRteTempraAnalogInChannel::RecordWithSettings(const std::string* filename, const double* rate,
                                                   const double* onset, const double* offset,
                                                   const double* scaledMin, const double* scaledMax)
{
    CTempraClientDriverBase& driver = Check();
    if (!m_pContext)
        ReportResult(kUnexpected, "AnalogIn.Record");
    m_nRecordLevel = ContextDepth();
    if (filename != nullptr)
        SetFilename(*filename);
    const std::string name = Resolve(m_filename, 0, true, true);
    const std::string headings = Resolve(m_columnHeadings, 0, true, true);
    const std::string row = Resolve(m_rowDefinition, 0, true, true);
    const int32_t r =
        driver.ConfigureAndRecord(m_nChannel, &name, headings.empty() ? nullptr : &headings,
                                  row.empty() ? nullptr : &row, rate, onset, offset, scaledMin, scaledMax);
    if (r >= 0)
        SetContextAttribute(Resolve(m_logName, 0, true, true), GetPath(true));
    ReportRecordResult(r, name);
}

void CRteTempraAnalogInChannel::Stop()
{
    CTempraClientDriverBase& driver = Check();
    // With the driver closed, Stop returns without touching the recording tie.
    if (!driver.IsOpen())
        return;
    const int32_t r = driver.StopRecording(m_nChannel);
    // The tie to a context depth is cleared only when the driver accepts the stop.
    if (r >= 0)
        m_nRecordLevel = -1;
    ReportResult(r, "AnalogInChannel.Stop");
    // Rows a full disk refused are lost: the stop says so rather than
    // leaving a cut log to be found later.
    ReportLogWrite(driver.FlushChannelLog(m_nChannel), "AnalogInChannel.Stop");
}

// Reports only create-file failures, naming the driver's current log name for the channel. Other
// results pass silently, and the result of the name read is not checked.
void CRteTempraAnalogInChannel::ReportLogWrite(int32_t r, const char* operation)
{
    if (r != TEMPRA_ERROR_CREATE_FILE_FAILED)
        return;
    std::string log;
    Check().GetLogName(m_nChannel, log);
    ReportResultWithValue(r, operation, log);
}

void CRteTempraAnalogInChannel::SetThresholdHysteresis(double threshold, double hysteresis)
{
    const int32_t r = Check().SetThresholdHysteresis(m_nChannel, threshold, hysteresis);
    if (r != 0)
        ReportResultWithDouble(r, "AnalogInChannel.ThresholdHysteresis", threshold);
}

void CRteTempraAnalogInChannel::GetThresholdHysteresis(double& threshold, double& hysteresis)
{
    const int32_t r = Check().GetThresholdHysteresis(m_nChannel, threshold, hysteresis);
    if (r < 0)
        ReportResult(r, "AnalogInChannel.ThresholdHysteresis");
}

// A create-file failure is reported twice, first with the log name and then plainly; any other
// nonzero result is reported only plainly.
void CRteTempraAnalogInChannel::Flush()
{
    const int32_t r = Check().FlushChannelLog(m_nChannel);
    ReportLogWrite(r, "AnalogInChannel.Flush");
    if (r != 0)
        ReportResult(r, "AnalogInChannel.Flush");
}

// x is treated as a fraction of full scale. Format 0 maps it into the range from ScaledMin to
// ScaledMax, format 1 returns it as it is, and format 2 multiplies it by 4095; any other format
// gives 0. For example, with x 0.25, ScaledMin 0 and ScaledMax 8, format 0 gives 0 + 0.25 * 8 = 2.
double CRteTempraAnalogInChannel::GetCurrentSampleValue(int32_t format)
{
    CTempraClientDriverBase& driver = Check();
    if (m_nChannel == kTempraAggregateChannel)
        return kTempraNoValue;
    double x = 0;
    // The driver answers the 12-bit value itself on success.
    const int32_t r = driver.GetCurrentValue(m_nChannel, x);
    double value = 0;
    if (r >= 0)
    {
        switch (format)
        {
        case 0:
        {
            // Each bound is a separate driver read, and each reports its own failures.
            const double low = GetScaledMin();
            const double high = GetScaledMax();
            value = low + x * (high - low);
            break;
        }
        case 1:
            value = x;
            break;
        case 2:
            value = x * 4095.0;
            break;
        default:
            break;
        }
    }
    // Success is reported as 0, so a positive driver answer is not passed on. A failed read
    // returns 0.
    ReportResultWithInteger(r < 0 ? r : 0, "AnalogInChannel.GetCurrentSampleValue", format);
    return value;
}

bool CRteTempraAnalogInChannel::IsRecording()
{
    const int32_t r = Check().IsRecording(m_nChannel);
    if (r < 0)
        ReportResultWithBool(r, "AnalogInChannel.IsRecording", false);
    return r > 0;
}

bool CRteTempraAnalogInChannel::IsStreaming()
{
    const int32_t r = Check().IsRunning(m_nChannel);
    if (r < 0)
        ReportResultWithBool(r, "AnalogInChannel.IsStreaming", false);
    return r > 0;
}

// Returns a wrapper for the item at the history's last index. An item that is not a sample is
// released, and an empty history gives a fresh NotRecording sample.
CRteTempraAnalogInSample* CRteTempraAnalogInChannel::GetCurrentSample()
{
    Check();
    const uint32_t count = m_pHistory ? m_pHistory->GetCount() : 0;
    if (count > 0)
    {
        CRteObject* item = m_pHistory->GetItem(count);
        if (auto* sample = dynamic_cast<CRteTempraAnalogInSample*>(item))
            return sample;
        if (item != nullptr)
            item->Release();
    }
    return new CRteTempraAnalogInSample(nullptr, this, CRteTempraAnalogInSample::Kind::NotRecording);
}

// An empty filename gives an empty path without resolving. The name is resolved with increment
// type 1 here, where Record uses 0.
std::string CRteTempraAnalogInChannel::GetPath(bool absolutePath)
{
    Check();
    if (m_filename.empty())
        return {};
    const std::string path = CTempraFilePath(Resolve(m_filename, 1, true, true)).Resolved();
    if (absolutePath)
        return path;
    // The part under the current folder, its separators doubled.
    return ReplaceNoCase(PathUnderCurrentFolder(path), "/", "//");
}

// The device's name source is extended with this channel's auto definition and number, and with a
// pointer to m_nIncrement, so the counter stays on the channel from call to call.
std::string CRteTempraAnalogInChannel::Resolve(const std::string& text, int32_t incrementType, bool expand,
                                               bool brackets)
{
    Check();
    NameTemplateSource source = DeviceNameSource(GetDevice(), m_pContext.Get(), "AnalogIn.Resolve");
    source.autoDefinition = m_autoDefinition;
    source.channel = std::to_string(m_nChannel);
    source.counter = &m_nIncrement;
    return ResolveNameTemplate(text, incrementType, expand, brackets, source);
}

// A log deeper than the depth at which the recording started is ignored, and a log at that depth
// or shallower ends the tie. The driver is stopped only when StopAfterLog is set. For example, a
// recording started at depth 2 ignores a log at depth 3 but is released by one at depth 2 or 1.
void CRteTempraAnalogInChannel::OnContextLog()
{
    Check();
    if (!m_pContext)
    {
        ReportResult(kUnexpected, "AnalogIn.OnContextLog");
        return;
    }
    if (m_nRecordLevel == -1 || ContextDepth() > m_nRecordLevel)
        return;
    m_nRecordLevel = -1;
    if (!m_bStopAfterLog)
        return;
    Stop();
    // The channel's threshold response starts afresh with the next
    // recording: its debounce is set to 0 and back.
    CTempraInputDevice* device = GetDevice();
    // The response number is the channel number plus 8, so channel 1 uses response 9.
    const int32_t response = m_nChannel + 8;
    // The debounce is read first so that the same value is written back after the 0.
    const int32_t debounce = device->GetDebounce(response);
    device->SetDebounce(response, 0);
    device->SetDebounce(response, debounce);
}

// ---------------------------------------------------------------- history

CTempraAnalogInSampleManager::CTempraAnalogInSampleManager(CRteTempraAnalogInChannel* channel)
    : CRteCollection(false, false, true)
{
    m_pChannel = channel;
}

// Clears the ring and drops the back pointer. Indices then fall through to the base collection in
// GetItem.
void CTempraAnalogInSampleManager::Shutdown()
{
    m_ring.Clear();
    m_pChannel = nullptr;
    CRteCollection::Shutdown();
}

uint32_t CTempraAnalogInSampleManager::GetCount()
{
    return static_cast<uint32_t>(m_ring.Count());
}

CRteObject* CTempraAnalogInSampleManager::GetItem(std::string_view key)
{
    // The key is parsed as an integer with a default of 0, so a key that does not parse, or any
    // key of 0 or less, throws kStringKey. For example, "3" asks for item 3.
    const int32_t index = CInteger32(key, 0).m_nValue;
    if (index <= 0)
        ThrowTempraError(kStringKey);
    return GetItem(static_cast<uint32_t>(index));
}

CRteObject* CTempraAnalogInSampleManager::GetItem(uint32_t index)
{
    // Indices are 1-based. Index 0, or an index with no sample in the ring, is passed to the base
    // collection.
    TempraSampleRef sample = index >= 1 ? m_ring.At(index - 1) : nullptr;
    if (!sample)
        return CRteCollection::GetItem(index);
    // The back pointer is copied into a held pointer for the rest of the call.
    CRtePtr<CRteTempraAnalogInChannel> channel = m_pChannel;
    if (!channel)
        return nullptr;
    // An ordinary channel wraps its samples as Plain. In the aggregate history, a sample whose
    // taking channel cannot be found gives null.
    if (channel->Number() != kTempraAggregateChannel)
        return new CRteTempraAnalogInSample(sample, channel.Get(), CRteTempraAnalogInSample::Kind::Plain);
    // The aggregate's samples belong to the channel that took them.
    CTempraInputDevice* device = channel->GetDevice();
    CTempraAnalogIn* analogIn = device != nullptr ? device->AnalogIn() : nullptr;
    CRteTempraAnalogInChannel* own = analogIn != nullptr ? analogIn->Channel(sample->Channel()) : nullptr;
    if (own == nullptr)
        return nullptr;
    return new CRteTempraAnalogInSample(sample, own, CRteTempraAnalogInSample::Kind::Aggregate);
}

CRteCollectionEnum* CTempraAnalogInSampleManager::GetNewEnum()
{
    // Enumeration is not supported: every call throws.
    ThrowTempraError(kNotSupported);
}

void CTempraAnalogInSampleManager::RemoveAll()
{
    m_ring.Clear();
}

CRteTempraAnalogInChannel* CTempraAnalogInSampleManager::GetChannel()
{
    return WithReference(m_pChannel.Get());
}

int32_t CTempraAnalogInSampleManager::GetMaxCount()
{
    return static_cast<int32_t>(m_ring.Capacity());
}

void CTempraAnalogInSampleManager::SetMaxCount(int32_t count)
{
    // A negative count becomes a huge unsigned value and fails the bound, so -1 gives 4294967295,
    // which is over 10,000,000 and throws.
    const uint32_t n = static_cast<uint32_t>(count);
    if (n == 0 || n > kMaxHistory)
        ThrowTempraError(kInvalidMaxCount);
    m_ring.Reset(n);
}

void CTempraAnalogInSampleManager::Push(const TempraSampleRef& sample)
{
    // Push takes an array and a count, so a local copy serves as the one-element array.
    TempraSampleRef copy = sample;
    m_ring.Push(&copy, 1);
}

// ---------------------------------------------------------------- samples

CRteTempraAnalogInSample::CRteTempraAnalogInSample(TempraSampleRef sample, CRteTempraAnalogInChannel* channel,
                                                   Kind kind)
    : m_sample(std::move(sample)), m_kind(kind)
{
    m_pChannel = channel;
}

void CRteTempraAnalogInSample::Shutdown()
{
    m_sample.reset();
    m_pChannel = nullptr;
    CRteObject::Shutdown();
}

// Throws with the caller's category and marker 1 when no sample data is held. The NotRecording
// getters return their placeholders before they reach this.
const CTempraAnalogInSample& CRteTempraAnalogInSample::Sample(const char* category) const
{
    if (!m_sample)
        ThrowTempraError(kInternalMarker, category, 1);
    return *m_sample;
}

int32_t CRteTempraAnalogInSample::GetRTTime()
{
    if (m_kind == Kind::NotRecording)
        return kNoValueInteger;
    // RTTime is DeviceTime() divided by 1000, while RTTimeMicro is DeviceTime() unchanged. Both
    // keep only the low 32 bits, so large times wrap and can read negative. For example, a
    // DeviceTime of 5,000,000 gives an RTTime of 5000.
    return static_cast<int32_t>(static_cast<uint32_t>(Sample("AnalogInSample.RTTime").DeviceTime() / 1000));
}

int32_t CRteTempraAnalogInSample::GetRTTimeMicro()
{
    if (m_kind == Kind::NotRecording)
        return kNoValueInteger;
    return static_cast<int32_t>(static_cast<uint32_t>(Sample("AnalogInSample.RTTimeMicro").DeviceTime()));
}

// Aggregate samples carry the channel that took them, so that channel's bounds are used, not the
// aggregate's own bounds of 0. Each call reads both bounds from the driver.
double CRteTempraAnalogInSample::GetValue()
{
    if (m_kind == Kind::NotRecording)
        return kTempraNoValue;
    const double x = GetValueFloat();
    if (!m_pChannel)
        ThrowTempraError(kInternalMarker, "AnalogInSample.Value", 2);
    const double low = m_pChannel->GetScaledMin();
    const double high = m_pChannel->GetScaledMax();
    return low + x * (high - low);
}

CRteTempraAnalogInChannel* CRteTempraAnalogInSample::GetChannel()
{
    if (!m_pChannel)
        ThrowTempraError(kInternalMarker, "AnalogInSample.Channel", 1);
    return WithReference(m_pChannel.Get());
}

int32_t CRteTempraAnalogInSample::GetFlags()
{
    if (m_kind == Kind::NotRecording)
        return kNoValueInteger;
    const CTempraAnalogInSample& sample = Sample("AnalogInSample.Flags");
    if (!m_pChannel)
        ThrowTempraError(kInternalMarker, "AnalogInSample.Flags", 2);
    const int32_t c = m_pChannel->GetChannelIndex();
    // Bit (index + 7) names the channel, so channel 2 sets 0x200. Bits 0 to 3 mark the channel
    // samples 1 to 4 that are present, 0x10 is the aggregate mark, and 0x800 is set for samples
    // reached through the aggregate history. For example, a channel 2 sample holding data for
    // channels 1 and 2, marked, and fetched through the aggregate gives 0x200 + 0x1 + 0x2 + 0x10 +
    // 0x800 = 0xA13.
    int32_t flags = 1 << (c + 7);
    for (int n = 1; n <= 4; ++n)
        if (sample.GetChannelSample(n) != nullptr)
            flags += 1 << (n - 1);
    if (HasAggregateMark(sample))
        flags += 0x10;
    if (m_kind == Kind::Aggregate)
        flags += 0x800;
    return flags;
}

double CRteTempraAnalogInSample::GetValueFloat()
{
    if (m_kind == Kind::NotRecording)
        return kTempraNoValue;
    // The raw value is divided by 4095, so 4095 gives 1.0 and 2048 gives about 0.5001.
    return Sample("AnalogInSample.ValueFloat").Value() / 4095.0;
}

int32_t CRteTempraAnalogInSample::GetValueInteger()
{
    if (m_kind == Kind::NotRecording)
        return kNoValueInteger;
    return Sample("AnalogInSample.ValueInteger").Value();
}

int32_t CRteTempraAnalogInSample::GetSEQH()
{
    if (m_kind == Kind::NotRecording)
        return kNoValueInteger;
    // Only the low 32 bits of Index() are kept.
    return static_cast<int32_t>(static_cast<uint32_t>(Sample("AnalogInSample.SEQH").Index()));
}

// A wrapper without data gives null, not a placeholder. Otherwise the requested channel is looked
// up in the collection and given a new Plain sample built from the stored record and index for
// that channel. When the sample holds nothing for the channel, a NotRecording one is returned
// instead. Markers 1 to 3 identify which lookup failed.
CRteTempraAnalogInSample* CRteTempraAnalogInSample::GetChannelValue(int32_t channel)
{
    if (!m_sample)
        return nullptr;
    const char* const category = "AnalogInSample.Value(LONG)";
    CTempraInputDevice* device = m_pChannel ? m_pChannel->GetDevice() : nullptr;
    if (device == nullptr)
        ThrowTempraError(kInternalMarker, category, 1);
    CTempraAnalogIn* analogIn = device->AnalogIn();
    if (analogIn == nullptr)
        ThrowTempraError(kInternalMarker, category, 2);
    CRtePtr<CRteObject> item;
    item.Attach(analogIn->GetItem(static_cast<uint32_t>(channel)));
    auto* other = dynamic_cast<CRteTempraAnalogInChannel*>(item.Get());
    if (other == nullptr)
        ThrowTempraError(kInternalMarker, category, 3);
    const CTempraAnalogInSampleData* data = m_sample->GetChannelSample(channel);
    if (data == nullptr)
        return new CRteTempraAnalogInSample(nullptr, other, Kind::NotRecording);
    auto copy = std::make_shared<CTempraAnalogInSample>(data->m_record, data->m_index);
    return new CRteTempraAnalogInSample(std::move(copy), other, Kind::Plain);
}

// ---------------------------------------------------------------- analog input

CTempraAnalogIn::CTempraAnalogIn(CRteObject* device) : CTempraCategoryCollection(device)
{
    // Channels are numbered from 1, and the aggregate channel is one of them: Configure and
    // UpdateSamples look it up by kTempraAggregateChannel within this range.
    for (int32_t n = 1; n <= kTempraAnalogInChannels; ++n)
        AddChannel(new CRteTempraAnalogInChannel(device, n));
    m_taken.reserve(kSamplesPerPoll);
}

void CTempraAnalogIn::Shutdown()
{
    m_taken.clear();
    CTempraCategoryCollection::Shutdown();
}

bool CTempraAnalogIn::GetUnicode()
{
    const int32_t r = Check().GetUnicodeLogs();
    if (r < 0)
        ReportResultWithBool(r, "AnalogIn.Unicode", false);
    // Only a positive answer means Unicode logs are on.
    return r > 0;
}

void CTempraAnalogIn::SetUnicode(bool on)
{
    CTempraClientDriverBase& driver = Check();
    // With the driver closed the setting is dropped without a report; otherwise the result is
    // reported, whatever it is.
    if (!driver.IsOpen())
        return;
    ReportResultWithBool(driver.SetUnicodeLogs(on), "AnalogIn.Unicode", on);
}

int32_t CTempraAnalogIn::GetStreamPumpInterval()
{
    const int32_t r = Check().GetStreamPumpInterval();
    if (r < 0)
        ReportResultWithInteger(r, "AnalogIn.StreamPumpInterval", 0);
    return r;
}

void CTempraAnalogIn::SetStreamPumpInterval(int32_t value)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // The register holds one byte: other values are out of range, not cut.
    const int32_t r =
        value < 0 || value > 255 ? -33 : driver.SetStreamPumpInterval(static_cast<uint8_t>(value));
    ReportResultWithInteger(r, "AnalogIn.StreamPumpInterval", value);
    // A zero interval is counted only when the device accepts it.
    if (r == 0 && value == 0)
        ++m_nZeroInterval;
}

namespace
{

// TempraAnalogInChannelInfo as the engine lays the record out.
struct AnalogInChannelInfo
{
    int32_t Aggregate;
    int32_t HistoryMaxCount;
    int32_t ChannelIndex;
    int32_t StopAfterLog;
    int32_t SubSamplingRate;
    int32_t ReservedA;
    double OffsetThreshold;
    double OnsetThreshold;
    double SampleRate;
    double ScaledMax;
    double ScaledMin;
    double Filter;
    qzHSTRING AutoDefinition;
    qzHSTRING ColumnHeadings;
    qzHSTRING Filename;
    qzHSTRING LogName;
    qzHSTRING ReservedB;
    qzHSTRING RowDefinition;
    int32_t ReservedC;
};

} // namespace

// Returns without change when the driver is closed or the records are unusable. The first pass
// stops every channel and sets each non-aggregate rate to 0, so channels missing from the records
// end stopped at rate 0. A bad channel index throws, which leaves earlier records applied and
// later ones unapplied.
void CTempraAnalogIn::Configure(qzHTHREAD thread, qzHARRAY array)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    devices::RecordArrayArg records(thread, array, sizeof(AnalogInChannelInfo));
    if (!devices::UsableRecordsOrRaise(thread, records))
        return;
    const uint32_t count = GetCount();
    for (uint32_t n = 1; n <= count; ++n)
    {
        CRteTempraAnalogInChannel* channel = Channel(static_cast<int32_t>(n));
        if (channel == nullptr)
            continue;
        channel->Stop();
        if (n != kTempraAggregateChannel)
            channel->SetSampleRate(0);
    }
    for (size_t i = 0; i < records.Count(); ++i)
    {
        AnalogInChannelInfo info;
        // The record is copied out with memcpy, so the engine's element need not be aligned for
        // the struct.
        std::memcpy(&info, records.Element(i), sizeof info);
        const int32_t c = info.ChannelIndex;
        if (c < 1 || static_cast<uint32_t>(c) > count)
            ThrowTempraError(kInvalidChannel, c);
        CRteTempraAnalogInChannel* channel = Channel(c);
        if (channel == nullptr)
            ThrowTempraError(kInternalMarker, "AnalogIn.Configure", 1);
        // The aggregate channel takes only the texts, StopAfterLog and the history size.
        if (c != kTempraAggregateChannel)
        {
            // ScaledMax before ScaledMin: the device pulls the other bound
            // along when they cross, and the channel counts it.
            channel->SetAggregate(info.Aggregate != 0);
            channel->SetOnsetThreshold(info.OnsetThreshold);
            channel->SetOffsetThreshold(info.OffsetThreshold);
            channel->SetSampleRate(info.SampleRate);
            channel->SetScaledMax(info.ScaledMax);
            channel->SetScaledMin(info.ScaledMin);
            channel->SetFilter(info.Filter);
            channel->SetSubSamplingRate(info.SubSamplingRate);
        }
        channel->SetStopAfterLog(info.StopAfterLog != 0);
        channel->SetAutoDefinition(devices::EngineStringText(thread, info.AutoDefinition));
        channel->SetColumnHeadings(devices::EngineStringText(thread, info.ColumnHeadings));
        channel->SetFilename(devices::EngineStringText(thread, info.Filename));
        channel->SetLogName(devices::EngineStringText(thread, info.LogName));
        channel->SetRowDefinition(devices::EngineStringText(thread, info.RowDefinition));
        CRtePtr<CTempraAnalogInSampleManager> history;
        history.Attach(channel->GetHistory());
        // The history size is applied last, and SetMaxCount throws on 0 or on sizes above
        // kMaxHistory, so such a record ends the configuration after its other settings are
        // stored.
        history->SetMaxCount(info.HistoryMaxCount);
    }
}

void CTempraAnalogIn::UpdateSamples()
{
    CTempraClientDriverBase& driver = Check();
    CTempraAnalogInSampleManager* histories[kTempraAnalogInChannels + 1] = {};
    // The held pointers keep each history alive while samples are handed out, and the raw array
    // serves the lookups by channel number. Slot 0 stays null.
    CRtePtr<CTempraAnalogInSampleManager> held[kTempraAnalogInChannels + 1];
    for (int32_t n = 1; n <= kTempraAnalogInChannels; ++n)
        if (CRteTempraAnalogInChannel* channel = Channel(n))
        {
            held[n].Attach(channel->GetHistory());
            histories[n] = held[n].Get();
        }
    m_taken.clear();
    const int32_t r = driver.TakeSamples(m_taken, kSamplesPerPoll);
    // Samples are distributed only when the result is exactly 0. Otherwise anything the driver put
    // in m_taken is discarded.
    if (r == 0)
    {
        for (TempraSampleRef& sample : m_taken)
        {
            // A marked sample goes into both its own history and the aggregate history, sharing
            // the same data.
            if (CTempraAnalogInSampleManager* own = histories[sample->Channel()])
                own->Push(sample);
            if (HasAggregateMark(*sample) && histories[kTempraAggregateChannel] != nullptr)
                histories[kTempraAggregateChannel]->Push(sample);
            // The buffer's reference is dropped, so only the histories keep the sample.
            sample.reset();
        }
    }
    m_taken.clear();
    // The result is reported with a value of 0, whatever it was.
    ReportResultWithInteger(r, "AnalogIn.UpdateSamples", 0);
}

void CTempraAnalogIn::OnContextLog()
{
    const uint32_t count = GetCount();
    for (uint32_t n = 1; n <= count; ++n)
    {
        CRtePtr<CRteObject> item;
        // Each item is held for the call, and items that are not channels are skipped.
        item.Attach(GetItem(n));
        if (auto* channel = dynamic_cast<CRteTempraAnalogInChannel*>(item.Get()))
            channel->OnContextLog();
    }
}
