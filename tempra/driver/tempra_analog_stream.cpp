// The analog-in reader thread and the analog-in channel settings.
#include "tempra/driver/tempra_usb_device.h"

#include "platform/file/output_file.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Collects the parser's complete records into a fixed batch so the dispatcher gets them in a few
// calls per transfer rather than one per record; the reader thread owns it and calls Flush after
// each Parse.
class StreamSink : public CTempraAnalogInParser::Sink
{
public:
    explicit StreamSink(CTempraUsbDevice& device) : m_device(device) {}
    // Records are gathered and handed over once per transfer.
    void OnRecord(const uint8_t* record, uint32_t) override
    {
        std::memcpy(m_records[m_count++], record, 8);
        // Reaching kBatch flushes at once, so m_count never runs past the end of m_records even if
        // a transfer yields more records than expected.
        if (m_count == kBatch)
            Flush();
    }
    void Flush()
    {
        // With no dispatcher the batch is dropped rather than kept: m_count is zeroed either way,
        // so the next transfer starts with an empty batch.
        if (CTempraAnalogInDispatcher* d = m_device.Dispatcher(); d && m_count)
            d->AddRecords(m_records, m_count);
        m_count = 0;
    }
    // Writes the sequence mismatch to the debug output with the host time, then queues a status
    // event so the gap also reaches event consumers; the channel argument is not used here.
    void OnGap(int, uint8_t received, uint8_t expected) override
    {
        int64_t now = 0;
        m_device.GetHostTime(now);
        char text[96];
        std::snprintf(text, sizeof text, "Received sample SEQ %x (%x) at %lld", received, expected,
                      static_cast<long long>(now));
        m_device.DebugPrint(text);
        m_device.GetHostTime(now);
        TEMPRA_EVENT e;
        e.hostTime = static_cast<uint64_t>(now);
        e.type = TEMPRA_EVENT_STATUS;
        e.statusCode = TEMPRA_STATUS_ANALOG_GAP;
        m_device.QueueStatusEvent(e);
    }

private:
    // A transfer holds at most 2048 short records.
    static constexpr size_t kBatch = kTempraAnalogReadSize / 2;
    CTempraUsbDevice& m_device;
    uint8_t m_records[kBatch][8];
    size_t m_count = 0;
};
} // namespace

// Keeps kTempraAnalogReads reads of kTempraAnalogReadSize bytes posted on the analog-in pipe and
// completes them strictly in posting order, parsing each one before it is reposted. It runs until
// stop is signalled, the device is removed, or failures pile up.
void CTempraUsbDevice::AnalogInThread()
{
    CTempraPipe* pipe = Pipe(TEMPRA_EP_ANALOG_IN);
    std::vector<std::unique_ptr<CTempraTransfer>> reads;
    for (int i = 0; i < kTempraAnalogReads; ++i)
        reads.push_back(std::make_unique<CTempraTransfer>(pipe, kTempraAnalogReadSize));
    // The parser's carry and sequence tracking start fresh on each run of the thread, so a record
    // half gathered by an earlier run is never joined to new data.
    m_analogParser.Reset();
    StreamSink sink(*this);
    bool removed = false;
    // Only fifteen reads are posted up front. The sixteenth is posted at the top of the loop, and
    // from then on each pass reposts the transfer finished in the pass before.
    for (int i = 0; i < kTempraAnalogReads - 1; ++i)
        if (reads[i]->Start() == TEMPRA_ERROR_DEVICE_REMOVED)
            removed = true;
    // Signalled once the first reads are posted, whether or not the device turned out to be
    // removed while they were posted.
    m_analogReady.Set();
    // next always trails oldest by one slot. At first next is 15 and oldest 0; after the first
    // completion oldest is 1 and next is 0, the transfer just parsed, which is reposted only after
    // its data has been handed on.
    int next = kTempraAnalogReads - 1, oldest = 0, errors = 0;
    while (!removed)
    {
        if (reads[next]->Start() == TEMPRA_ERROR_DEVICE_REMOVED)
            break;
        // Waits with no timeout on the oldest posted read and on the stop signal; index 1 means
        // stop.
        int which = TempraWaitAny({reads[oldest]->WaitFd(), m_stop.Fd()}, -1);
        if (which == 1 || m_stop.IsSet())
            break;
        uint32_t bytes = 0;
        UsbStatus status = UsbStatus::Failed;
        // Any wait result other than 0 leaves status Failed, so it counts as a failure below; the
        // slot indices still advance.
        if (which == 0)
            bytes = reads[oldest]->GetResult(status);
        CTempraTransfer* done = reads[oldest].get();
        oldest = (oldest + 1) % kTempraAnalogReads;
        next = (next + 1) % kTempraAnalogReads;
        if (status == UsbStatus::Ok)
        {
            // Only a transfer that carried data clears the failure count. A zero-byte success
            // neither clears it nor adds to it, and is still parsed, so the parser sees the empty
            // transfer.
            if (bytes > 0)
                errors = 0;
            m_analogParser.Parse(done->Data(), bytes, sink);
            // Hands on whatever this transfer completed, so records never sit in the batch waiting
            // for a later transfer.
            sink.Flush();
        }
        else if (status != UsbStatus::Timeout)
        {
            // Every failure counts, with a growing pause; a removed device
            // ends the reader instead of re-posting reads that must fail.
            ++errors;
            // The fourth failure with no data transfer in between ends the reader. Timeouts are
            // neither counted nor parsed.
            if (status == UsbStatus::Removed || errors > 3)
                break;
            // The pause is errors * m_backoffMs, capped at 100 ms.
            m_stop.Wait(std::min(errors * m_backoffMs, 100));
        }
    }
    // Every transfer is aborted on the way out, whatever state it is in.
    for (auto& r : reads)
        r->Abort();
}

// ---------------------------------------------------------------- channel settings

namespace
{
// 0 for a real channel (1-4); the aggregate channel and anything else refused.
int32_t RealChannel(int channel)
{
    // Callers return a nonzero result as their error, so only channels 1 to 4 get 0.
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    return channel < 1 || channel > 4 ? TEMPRA_ERROR_INVALID_PARAMETER : 0;
}
} // namespace

CTempraAnalogInChannelSettings* CTempraUsbDevice::ChannelSettings(int channel)
{
    // Channels 1 to 5 map to slots 0 to 4, slot 4 being the aggregate; any other channel gives
    // null.
    return channel >= 1 && channel <= 5 ? m_channels[channel - 1].get() : nullptr;
}

uint8_t CTempraUsbDevice::ChannelParameterNumber(int channel, bool write)
{
    // The read and write numbers differ by one per channel: channel 1 reads 9 and writes 10, and
    // channel 4 reads 201 and writes 202.
    return static_cast<uint8_t>(channel * 64 - (write ? 54 : 55));
}

int32_t CTempraUsbDevice::ReadChannelParameter(int channel, uint32_t& low, uint32_t& high)
{
    // Callers pass a channel already checked to be 1 to 4; the index is not checked here.
    int i = channel - 1;
    // Cached words are used only while m_cache is set and this channel's words are marked known.
    if (m_cache.load() && m_channelParamKnown[i])
    {
        low = m_channelParamLow[i];
        high = m_channelParamHigh[i];
        return 0;
    }
    int32_t r = ReadParameter(ChannelParameterNumber(channel, false), low, high);
    if (r < 0)
        return r;
    // A successful read fills the cache even when caching is off, so turning caching on later can
    // use these words.
    m_channelParamLow[i] = low;
    m_channelParamHigh[i] = high;
    m_channelParamKnown[i] = true;
    return 0;
}

int32_t CTempraUsbDevice::WriteChannelParameter(int channel, uint32_t low, uint32_t high)
{
    int32_t r = WriteParameter(ChannelParameterNumber(channel, true), low, high);
    if (r < 0)
        return r;
    int i = channel - 1;
    // The cache follows each successful write, so the next cached read returns what was written
    // without asking the device.
    m_channelParamLow[i] = low;
    m_channelParamHigh[i] = high;
    m_channelParamKnown[i] = true;
    return 0;
}

bool CTempraUsbDevice::ChannelIsRecording(int channel)
{
    CTempraAnalogInChannelSettings* s = ChannelSettings(channel);
    return s && s->recording;
}

int32_t CTempraUsbDevice::SetSamplePeriod(int channel, uint32_t period)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    // The period is in microseconds per sample: 0 stops sampling, 5 to 0xFFFFF are accepted, and 1
    // to 4 are refused.
    if (channel < 1 || channel > 4 || (period >= 1 && period <= 4) || period > 0xFFFFF)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (ChannelIsRecording(channel))
        return TEMPRA_ERROR_ALREADY_ACTIVE;
    // Sums the samples per second of all four channels, using this channel's new period and the
    // others' stored periods. Four channels at 20 us give 200,000 and are refused; three at 20 us
    // and one at 100 us give 160,000 and pass.
    double budget = 0;
    for (int ch = 1; ch <= 4; ++ch)
    {
        uint32_t p = 0;
        if (ch == channel)
            p = period;
        else
        {
            uint32_t low = 0, high = 0;
            int32_t r = ReadChannelParameter(ch, low, high);
            if (r < 0)
                return r;
            p = low & 0xFFFFF;
        }
        if (p)
            budget += 1000000.0 / p;
    }
    if (budget > kTempraMaxSampleBudget)
        return TEMPRA_ERROR_SAMPLE_RATE_EXCEEDED;
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    if (r < 0)
        return r;
    // Only the low 20 bits carry the period. The upper 12 bits hold the filter coefficient, and
    // the high word is kept whole.
    if ((r = WriteChannelParameter(channel, (low & ~0xFFFFFu) | period, high)) < 0)
        return r;
    // Register 215 holds two bits per channel. Channel 3 uses mask 0x30, and its upper bit, bit 5,
    // tells whether it is sampling.
    int32_t on = ReadRegister(215);
    if (on < 0)
        return on;
    uint8_t bits = static_cast<uint8_t>(3u << (2 * channel - 2));
    bool sampling = (on >> (2 * channel - 1)) & 1;
    // The register is written only when sampling has to start or stop. A new nonzero period on a
    // channel that is already sampling just changes the period.
    if (period && !sampling)
        return WriteRegister(TEMPRA_OP_SET, 215, bits);
    if (!period && sampling)
        return WriteRegister(TEMPRA_OP_CLEAR, 215, bits);
    return 0;
}

int32_t CTempraUsbDevice::SetSampleRate(int channel, double rate)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    // !(rate >= 0) also refuses NaN. Rates near the top of the range round to a period of 5, whose
    // 200,000 per second the budget check in SetSamplePeriod refuses; for example, 190,000 gives
    // 5.26, which rounds to 5.
    if (channel < 1 || channel > 4 || !(rate >= 0) || (rate > 0 && rate < 1) || rate > kTempraMaxSampleBudget)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // The nearest whole period, so the rate streamed is the closest one to
    // the rate asked for (48,000 gives 21 us, not 20 us = 50,000 per second).
    uint32_t period = rate == 0 ? 0 : static_cast<uint32_t>(std::lround(1000000.0 / rate));
    int32_t r = SetSamplePeriod(channel, period);
    // The rate asked for is stored, not the streamed one: 48,000 is kept even though the 21 us
    // period streams about 47,619 per second.
    if (r >= 0 && m_channels[channel - 1])
        m_channels[channel - 1]->sampleRate = rate;
    return r;
}

int32_t CTempraUsbDevice::GetSampleRate(int channel, double& rate)
{
    if (int32_t e = RealChannel(channel))
        return e;
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    if (r < 0)
        return r;
    uint32_t period = low & 0xFFFFF;
    rate = period ? 1000000.0 / period : 0;
    // The period is the return value, so a channel that is off returns 0 with a rate of 0.
    return static_cast<int32_t>(period);
}

int32_t CTempraUsbDevice::SetFilter(int channel, double x)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    if (channel < 1 || channel > 4 || !(x >= 0 && x <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // The fraction becomes a 12-bit coefficient taken from the remaining share, so 0.25 gives
    // 3072. Both 0 and 1 store a coefficient of 0, so a filter of 1 reads back as 0.
    uint32_t coefficient = (x == 0 || x == 1) ? 0 : static_cast<uint32_t>((1 - x) * 4096);
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    if (r < 0)
        return r;
    // Keeps the period in the low 20 bits and replaces the coefficient above them.
    return WriteChannelParameter(channel, (low & 0xFFFFF) | ((coefficient & 0xFFF) << 20), high);
}

int32_t CTempraUsbDevice::GetFilter(int channel, double& x)
{
    if (int32_t e = RealChannel(channel))
        return e;
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    if (r < 0)
        return r;
    uint32_t c = low >> 20;
    // Reverses SetFilter, so 3072 gives 1 - 0.75 = 0.25. Truncation when storing can make the
    // value read back differ slightly from the one set.
    x = c ? 1.0 - c / 4096.0 : 0;
    return 0;
}

int32_t CTempraUsbDevice::SetSubSampling(int channel, uint8_t value)
{
    if (int32_t e = RealChannel(channel))
        return e;
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    if (r < 0)
        return r;
    // Only the low byte of the high word is replaced.
    return WriteChannelParameter(channel, low, (high & ~0xFFu) | value);
}

int32_t CTempraUsbDevice::GetSubSampling(int channel)
{
    if (int32_t e = RealChannel(channel))
        return e;
    uint32_t low = 0, high = 0;
    int32_t r = ReadChannelParameter(channel, low, high);
    return r < 0 ? r : static_cast<int32_t>(high & 0xFF);
}

int32_t CTempraUsbDevice::SetOnsetThreshold(int channel, double x)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    if (channel < 1 || channel > 4 || !(x >= 0 && x <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Thresholds are stored as a truncated byte, so 0.5 becomes 127. Channel n's onset register is
    // 183 + 2n and its offset register 182 + 2n; channel 1 uses 185 and 184.
    uint8_t byte = static_cast<uint8_t>(x * 255);
    int32_t r = WriteRegister(TEMPRA_OP_WRITE, static_cast<uint8_t>(183 + 2 * channel), byte);
    if (r < 0)
        return r;
    int32_t offset = ReadRegister(static_cast<uint8_t>(182 + 2 * channel));
    if (offset < 0)
        return offset;
    int32_t result = 0;
    // An onset set below the current offset pulls the offset down to the same byte, and the call
    // returns 1 to report it.
    if (x < offset / 255.0)
    {
        if ((r = WriteRegister(TEMPRA_OP_WRITE, static_cast<uint8_t>(182 + 2 * channel), byte)) < 0)
            return r;
        result = 1;
    }
    // The settings keep x itself, not the stored byte. With no dispatcher, the device changes but
    // the settings do not.
    if (m_dispatcher)
    {
        std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
        m_channels[channel - 1]->onsetThreshold = x;
        m_dispatcher->OnChannelChanged(channel, 0x400);
    }
    return result;
}

int32_t CTempraUsbDevice::SetOffsetThreshold(int channel, double x)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    if (channel < 1 || channel > 4 || !(x >= 0 && x <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t onset = ReadRegister(static_cast<uint8_t>(183 + 2 * channel));
    if (onset < 0)
        return onset;
    // The offset is clamped to the onset on the device. With the onset at 0.5, x = 0.7 is written
    // at the onset's level and returns 1, while the settings still record 0.7.
    double limit = onset / 255.0;
    double v = std::min(x, limit);
    int32_t r = WriteRegister(TEMPRA_OP_WRITE, static_cast<uint8_t>(182 + 2 * channel),
                              static_cast<uint8_t>(v * 255));
    if (r < 0)
        return r;
    if (m_dispatcher)
    {
        std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
        m_channels[channel - 1]->offsetThreshold = x;
        m_dispatcher->OnChannelChanged(channel, 0x800);
    }
    return x > limit ? 1 : 0;
}

int32_t CTempraUsbDevice::ReadThreshold(int channel, int base, double& x)
{
    if (int32_t e = RealChannel(channel))
        return e;
    // base + 2 * channel picks the register, as in the setters, and the byte is scaled back by
    // 255.
    int32_t v = ReadRegister(static_cast<uint8_t>(base + 2 * channel));
    if (v < 0)
        return v;
    x = v / 255.0;
    return 0;
}

int32_t CTempraUsbDevice::GetOnsetThreshold(int channel, double& x)
{
    return ReadThreshold(channel, 183, x);
}
int32_t CTempraUsbDevice::GetOffsetThreshold(int channel, double& x)
{
    return ReadThreshold(channel, 182, x);
}

int32_t CTempraUsbDevice::SetThresholdHysteresis(int channel, double centre, double width)
{
    if (channel == 5)
        return TEMPRA_ERROR_AGGREGATE_NOT_SUPPORTED;
    if (channel < 1 || channel > 4 || !(centre >= 0 && centre <= 1))
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // Width is not checked. A bound that leaves 0 to 1 is clipped and adds 2 to the result, only
    // once even if both bounds are clipped.
    double onset = centre + width, offset = centre - width;
    int32_t cut = 0;
    if (onset > 1)
        onset = 1, cut = 2;
    if (offset < 0)
        offset = 0, cut = 2;
    // The onset is written first, so the clamp in SetOffsetThreshold compares against the new
    // onset.
    int32_t r = SetOnsetThreshold(channel, onset);
    if (r < 0)
        return r;
    int32_t r2 = SetOffsetThreshold(channel, offset);
    if (r2 < 0)
        return r2;
    // Adds the clip mark to each setter's 1 for an adjusted bound. Centre 0.9 and width 0.2 clip
    // the onset to 1, leave the offset at 0.7 and return 2.
    return r + r2 + cut;
}

int32_t CTempraUsbDevice::GetThresholdHysteresis(int channel, double& centre, double& width)
{
    double onset = 0, offset = 0;
    int32_t r = GetOnsetThreshold(channel, onset);
    if (r < 0)
        return r;
    if ((r = GetOffsetThreshold(channel, offset)) < 0)
        return r;
    // Works from the stored bytes: onset 153 and offset 102 read as 0.6 and 0.4, giving centre 0.5
    // and width 0.1.
    centre = (onset + offset) / 2;
    width = (onset - offset) / 2;
    return 0;
}

int32_t CTempraUsbDevice::GetCurrentValue(int channel, double& x)
{
    if (int32_t e = RealChannel(channel))
        return e;
    // The request carries the zero-based channel. Bytes 3 and 4 of the reply are the reading, low
    // byte first.
    TEMPRA_COMMAND p(31, static_cast<uint8_t>(channel - 1));
    uint8_t answer[5];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    int32_t value = answer[3] | (answer[4] << 8);
    // Scaled by 4095 so that full scale is 1.0; the raw value is returned as well.
    x = value / 4095.0;
    return value;
}

int32_t CTempraUsbDevice::SetChannelRunning(int channel, bool on)
{
    // Register 193 has one running bit per channel, at bit channel + 3, so channel 1 is 0x10 and
    // channel 4 is 0x80. Callers pass a checked channel from 1 to 4 and have a dispatcher.
    int32_t r =
        WriteRegister(on ? TEMPRA_OP_SET : TEMPRA_OP_CLEAR, 193, static_cast<uint8_t>(1u << (channel + 3)));
    if (r >= 0)
    {
        m_channels[channel - 1]->running = on;
        m_dispatcher->OnChannelChanged(channel, 2);
    }
    return r;
}

int32_t CTempraUsbDevice::SetChannelsRunning(const uint8_t states[4])
{
    if (!m_dispatcher)
        return TEMPRA_ERROR_UNKNOWN;
    for (int i = 0; i < 4; ++i)
        if (!m_channels[i])
            return TEMPRA_ERROR_UNKNOWN;
    // A state of 1 runs the channel, 0 stops it and 255 leaves it as it is. Both masks go in one
    // command, so all the changes reach the device together.
    uint8_t set = 0, clear = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (states[i] == 1)
            set |= static_cast<uint8_t>(1u << (i + 4));
        else if (states[i] == 0)
            clear |= static_cast<uint8_t>(1u << (i + 4));
    }
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x81, 193, set);
    TempraAddRegisterOp(p, 0x80, 193, clear);
    int32_t r = SendCommand(p);
    if (r < 0)
        return r;
    for (int i = 0; i < 4; ++i)
    {
        // Channels given 255 keep their flag and get no notice; every other channel is marked
        // running only if it was given 1.
        if (states[i] == 255)
            continue;
        m_channels[i]->running = states[i] == 1;
        m_dispatcher->OnChannelChanged(i + 1, 2);
    }
    return 0;
}

int32_t CTempraUsbDevice::StartRecording(int channel)
{
    if (channel < 1 || channel > 5)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (!m_dispatcher || !m_channels[channel - 1])
        return TEMPRA_ERROR_UNKNOWN;
    // Held across the log probe, the flag and the device writes. SetChannelRunning takes no lock
    // of its own.
    std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
    // The log is opened by the reader on the first sample; a name that can
    // never be opened (a missing folder, a folder) would record into
    // nothing, so it refuses the recording now. An empty name records into
    // the history only.
    const std::string& log = m_channels[channel - 1]->logName;
    if (!log.empty())
    {
        std::FILE* probe = tessaly::OpenOutputStream(log, tessaly::OutputOpen::Append);
        if (probe == nullptr)
            return TEMPRA_ERROR_CREATE_FILE_FAILED;
        std::fclose(probe);
    }
    m_channels[channel - 1]->recording = true;
    int32_t r;
    // Channel 5 starts every aggregate member and leaves the other channels alone.
    if (channel == 5)
    {
        uint8_t states[4];
        for (int i = 0; i < 4; ++i)
            states[i] = m_channels[i]->aggregateMember ? 1 : 255;
        r = SetChannelsRunning(states);
    }
    else
    {
        r = SetChannelRunning(channel, true);
    }
    // Flag 1 reports a change in recording, and it is sent only when starting succeeded.
    if (r >= 0)
        m_dispatcher->OnChannelChanged(channel, 1);
    return r;
}

int32_t CTempraUsbDevice::StopRecording(int channel)
{
    if (channel < 1 || channel > 5)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (!m_dispatcher || !m_channels[channel - 1])
        return TEMPRA_ERROR_UNKNOWN;
    std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
    m_channels[channel - 1]->recording = false;
    int32_t r = 0;
    // Stopping the aggregate stops only members that are not recording on their own. A member that
    // also records by itself keeps running.
    if (channel == 5)
    {
        uint8_t states[4];
        for (int i = 0; i < 4; ++i)
            states[i] = (m_channels[i]->aggregateMember && !m_channels[i]->recording) ? 0 : 255;
        r = SetChannelsRunning(states);
    }
    else if (!(m_channels[channel - 1]->aggregateMember && m_channels[4]->recording))
    {
        // A member channel keeps running while the aggregate records: StopRecording(2) then only
        // clears its flag, and a later StopRecording(5) stops channel 2 because it is no longer
        // recording.
        r = SetChannelRunning(channel, false);
    }
    if (r >= 0)
        m_dispatcher->OnChannelChanged(channel, 1);
    return r;
}

int32_t CTempraUsbDevice::TakeSamples(std::vector<TempraSampleRef>& out, size_t capacity)
{
    // Only 0 or -1 is returned; the number of samples taken is not.
    if (!m_dispatcher || capacity == 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
    m_dispatcher->Take(out, capacity);
    return 0;
}

int32_t CTempraUsbDevice::GetStreamPumpInterval()
{
    return ReadRegister(197);
}

int32_t CTempraUsbDevice::SetStreamPumpInterval(uint8_t value)
{
    return WriteRegister(TEMPRA_OP_WRITE, 197, value);
}

// ---------------------------------------------------------------- settings records

int32_t CTempraUsbDevice::WithSettings(int channel, bool realOnly,
                                       const std::function<int32_t(CTempraAnalogInChannelSettings&)>& use)
{
    // realOnly refuses the aggregate with its own error. Otherwise channel 5 is accepted and its
    // settings slot is used.
    if (realOnly)
        if (int32_t e = RealChannel(channel))
            return e;
    if (channel < 1 || channel > 5)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    CTempraAnalogInChannelSettings* s = m_channels[channel - 1].get();
    if (!s || !m_dispatcher)
        return TEMPRA_ERROR_UNKNOWN;
    // The analog-in thread copies settings into a new recorder under this
    // lock, so it never sees one half written.
    std::lock_guard<std::recursive_mutex> lock(m_dispatcher->Lock());
    return use(*s);
}

namespace
{
// Maps a text setting to its member so one getter and one setter serve all three. RowDefinition,
// and any value outside the enum, fall through to rowDefinition.
std::string CTempraAnalogInChannelSettings::*TextField(TempraChannelText which)
{
    switch (which)
    {
    case TempraChannelText::LogName:
        return &CTempraAnalogInChannelSettings::logName;
    case TempraChannelText::ColumnHeadings:
        return &CTempraAnalogInChannelSettings::columnHeadings;
    case TempraChannelText::RowDefinition:
        break;
    }
    return &CTempraAnalogInChannelSettings::rowDefinition;
}
} // namespace

int32_t CTempraUsbDevice::GetChannelText(int channel, TempraChannelText which, std::string& text)
{
    return WithSettings(channel, false,
                        [&](CTempraAnalogInChannelSettings& s)
                        {
                            text = s.*TextField(which);
                            return 0;
                        });
}

int32_t CTempraUsbDevice::SetChannelText(int channel, TempraChannelText which, const std::string& text)
{
    return WithSettings(channel, false,
                        [&](CTempraAnalogInChannelSettings& s)
                        {
                            s.*TextField(which) = text;
                            return 0;
                        });
}

int32_t CTempraUsbDevice::GetScaledLimit(int channel, bool max, double& x)
{
    return WithSettings(channel, false,
                        [&](CTempraAnalogInChannelSettings& s)
                        {
                            x = max ? s.scaledMax : s.scaledMin;
                            return 0;
                        });
}

int32_t CTempraUsbDevice::SetScaledLimit(int channel, bool max, double x)
{
    return WithSettings(channel, false,
                        [&](CTempraAnalogInChannelSettings& s)
                        {
                            // The missing-value mark and NaN are no limits.
                            if (!(x > kTempraNoValue))
                                return static_cast<int32_t>(TEMPRA_ERROR_INVALID_PARAMETER);
                            double& mine = max ? s.scaledMax : s.scaledMin;
                            double& other = max ? s.scaledMin : s.scaledMax;
                            mine = x;
                            // A new limit that crosses the other one pulls it along, and the call
                            // returns 100. With min 0 and max 1, setting max to -2 makes both -2.
                            // Equal limits do not count as crossing.
                            if (max ? x >= other : x <= other)
                                return 0;
                            other = x;
                            return 100;
                        });
}

int32_t CTempraUsbDevice::GetAggregateMember(int channel)
{
    return WithSettings(channel, true,
                        [](CTempraAnalogInChannelSettings& s) { return s.aggregateMember ? 1 : 0; });
}

int32_t CTempraUsbDevice::SetAggregateMember(int channel, bool on)
{
    return WithSettings(channel, true,
                        [&](CTempraAnalogInChannelSettings& s)
                        {
                            s.aggregateMember = on;
                            // Flag 0x20 reports the change in membership; WithSettings already
                            // holds the lock.
                            m_dispatcher->OnChannelChanged(channel, 0x20);
                            return 0;
                        });
}

int32_t CTempraUsbDevice::IsChannelRecording(int channel)
{
    // Accepts channel 5, so the aggregate's recording flag can be read, whereas IsChannelRunning
    // refuses that channel.
    return WithSettings(channel, false,
                        [](CTempraAnalogInChannelSettings& s) { return s.recording ? 1 : 0; });
}

int32_t CTempraUsbDevice::IsChannelRunning(int channel)
{
    return WithSettings(channel, true, [](CTempraAnalogInChannelSettings& s) { return s.running ? 1 : 0; });
}

int32_t CTempraUsbDevice::ConfigureAndRecord(int channel, const TempraChannelConfiguration& c)
{
    // Each given setting in turn; the first refusal ends it before recording.
    const std::function<int32_t()> steps[] = {
        [&] { return c.logName ? SetChannelText(channel, TempraChannelText::LogName, *c.logName) : 0; },
        [&]
        {
            return c.columnHeadings
                       ? SetChannelText(channel, TempraChannelText::ColumnHeadings, *c.columnHeadings)
                       : 0;
        },
        [&] {
            return c.rowDefinition
                       ? SetChannelText(channel, TempraChannelText::RowDefinition, *c.rowDefinition)
                       : 0;
        },
        [&] { return c.sampleRate ? SetSampleRate(channel, *c.sampleRate) : 0; },
        [&] { return c.onsetThreshold ? SetOnsetThreshold(channel, *c.onsetThreshold) : 0; },
        [&] { return c.offsetThreshold ? SetOffsetThreshold(channel, *c.offsetThreshold) : 0; },
        [&] { return c.scaledMin ? SetScaledLimit(channel, false, *c.scaledMin) : 0; },
        [&] { return c.scaledMax ? SetScaledLimit(channel, true, *c.scaledMax) : 0; },
    };
    // Positive results, such as a clamped threshold (1) or a pulled limit (100), do not stop the
    // sequence, and settings applied before a refusal stay applied. The rate comes before the
    // thresholds and the onset before the offset, so the offset is clamped to the new onset. For
    // channel 5, giving a rate or a threshold fails, since those setters refuse the aggregate.
    for (const auto& step : steps)
    {
        int32_t r = step();
        if (r < 0)
            return r;
    }
    // Recording starts only after every given setting has been accepted; the positive results of
    // the settings are not passed on.
    return StartRecording(channel);
}
