/*
 * Turns the device's analog-in byte stream into records, samples and per-recording log files.
 * CTempraAnalogInParser cuts transfers into 2- or 8-byte records, carries a split record into the
 * next transfer, reports sequence gaps and hands each record to a Sink. CTempraAnalogInDispatcher
 * takes records in batches under one recursive lock. Control records end recordings; data records
 * become samples that carry the latest sample of each other channel, and samples an active
 * recording takes are written as rows and pushed into a bounded CTempraSampleRing. Each of five
 * queues (channels 1 to 4, then the aggregate) holds recorders in start order, the front one
 * receiving rows; OnChannelChanged adds recorders and control records pop them.
 */
#include "tempra/driver/tempra_analog_in.h"
#include "tempra/driver/tempra_result.h"

#include "platform/text/utf.h"

#include "platform/file/output_file.h"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

// ---------------------------------------------------------------- parser

void CTempraAnalogInParser::Reset()
{
    // Drops any half-received record and forgets every channel's sequence position, so the next
    // sequenced record on each channel seeds it afresh instead of being reported as a gap.
    m_carryCount = 0;
    m_tracking.fill(false);
    m_position.fill(0);
}

namespace
{
// A record's length comes from bit 7 of its second byte: set means 8 bytes, clear means 2. Both
// head bytes must be present before calling.
uint32_t RecordSize(const uint8_t* head)
{
    return (head[1] & 0x80) ? 8 : 2;
}
} // namespace

void CTempraAnalogInParser::Parse(const uint8_t* data, uint32_t bytes, Sink& sink)
{
    uint32_t offset = 0;
    // Complete a record carried over from earlier transfers first; its head
    // may itself be split, so its size is known only once two bytes are in.
    while (m_carryCount && offset < bytes)
    {
        // Until two head bytes are in, only the head is asked for. For example, one carried byte
        // takes one more; then, with bit 7 set, the next pass asks for 6 more to reach 8.
        uint32_t need = m_carryCount < 2 ? 2 : RecordSize(m_carry);
        uint32_t take = std::min(need - m_carryCount, bytes - offset);
        std::memcpy(m_carry + m_carryCount, data + offset, take);
        m_carryCount += take;
        offset += take;
        // m_carryCount is zeroed before Handle runs, and Handle copies the record before using it,
        // so the carry buffer is free for the next partial record.
        if (m_carryCount >= 2 && m_carryCount == RecordSize(m_carry))
        {
            uint32_t size = m_carryCount;
            m_carryCount = 0;
            Handle(m_carry, size, sink);
        }
    }
    while (offset < bytes)
    {
        uint32_t remaining = bytes - offset;
        // A tail shorter than its record (at most 7 bytes, since no record exceeds 8) is kept for
        // the next call. remaining < 2 is tested first, so RecordSize never reads past the data.
        if (remaining < 2 || remaining < RecordSize(data + offset))
        {
            std::memcpy(m_carry, data + offset, remaining);
            m_carryCount = remaining;
            return;
        }
        uint32_t size = RecordSize(data + offset);
        Handle(data + offset, size, sink);
        offset += size;
    }
}

void CTempraAnalogInParser::Handle(const uint8_t* in, uint32_t size, Sink& sink)
{
    // A 2-byte record is zero-padded to 8, so samples and sinks can read all 8 bytes of any
    // record.
    uint8_t record[8] = {};
    std::memcpy(record, in, size);
    uint16_t head = static_cast<uint16_t>(record[0] | (record[1] << 8));
    // The head is little-endian: bits 12-13 give the channel index 0-3, and bit 14 marks a record
    // whose byte 2 carries a 7-bit sequence number.
    int channel = (head >> 12) & 3;
    bool sequenced = (head & 0x4000) != 0;
    if (sequenced)
    {
        uint8_t received = record[2] & 0x7F;
        // The first sequenced record on a channel only seeds its position; no gap can be judged
        // without a predecessor.
        if (!m_tracking[channel])
        {
            m_tracking[channel] = true;
            m_position[channel] = received;
        }
        else
        {
            // m_position keeps an unwrapped count whose low 7 bits are compared with the received
            // number. Position 127 expects 128, whose low bits 0 match a received 0.
            uint64_t expected = m_position[channel] + 1;
            if ((expected & 0x7F) != received)
            {
                // On a mismatch the high bits are kept and the low ones replaced. For example,
                // position 5 expects 6; a received 9 reports OnGap(channel, 9, 6) and the position
                // becomes 9.
                sink.OnGap(channel + 1, received, static_cast<uint8_t>(expected & 0x7F));
                expected = (expected & ~uint64_t{0x7F}) | received;
            }
            m_position[channel] = expected;
        }
    }
    // Unsequenced records on channel index 2 are dropped here; every other record, sequenced or
    // not, reaches the sink.
    if (!sequenced && channel == 2)
        return;
    sink.OnRecord(record, size);
}

// ---------------------------------------------------------------- settings, samples, ring

CTempraAnalogInChannelSettings::CTempraAnalogInChannelSettings(int ch) : channel(ch)
{
    // Each channel logs by default to analogN.xls, where N is the channel number passed in.
    logName = "analog" + std::to_string(ch) + ".xls";
}

CTempraAnalogInSampleData::CTempraAnalogInSampleData(const uint8_t* record, uint64_t index) : m_index(index)
{
    // All 8 bytes are copied, so the caller must pass a full, padded record.
    std::memcpy(m_record, record, 8);
}

uint64_t CTempraAnalogInSampleData::DeviceTime() const
{
    // Bytes 4 to 7 give the low 32 bits, little-endian, and byte 3 supplies bits 32 to 39.
    return (static_cast<uint64_t>(m_record[3]) << 32) | m_record[4] | (m_record[5] << 8) |
           (static_cast<uint64_t>(m_record[6]) << 16) | (static_cast<uint64_t>(m_record[7]) << 24);
}

const CTempraAnalogInSampleData* CTempraAnalogInSample::GetChannelSample(int channel) const
{
    // Channels are numbered 1 to 4. The sample's own channel returns itself; any other returns the
    // snapshot of that channel's latest sample taken when this one was built, or null if there was
    // none.
    if (channel < 1 || channel > 4)
        return nullptr;
    if (channel == Channel())
        return this;
    return m_hasOther[channel - 1] ? &m_others[channel - 1] : nullptr;
}

void CTempraSampleRing::Push(TempraSampleRef* samples, size_t n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t size = m_slots.size();
    // A batch larger than the ring keeps only its newest entries; for example, 10 samples into 4
    // slots keep the last 4.
    if (n > size)
    {
        samples += n - size;
        n = size;
    }
    // The oldest entries are evicted one by one until the batch fits, so the ring holds the newest
    // Capacity() samples.
    while (m_count + n > size)
    {
        m_slots[m_head].reset();
        m_head = (m_head + 1) % size;
        --m_count;
    }
    for (size_t i = 0; i < n; ++i)
        m_slots[(m_head + m_count + i) % size] = std::move(samples[i]);
    m_count += n;
}

size_t CTempraSampleRing::Pop(std::vector<TempraSampleRef>& out, size_t n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Up to n of the oldest entries are appended to out without replacing its contents, and the
    // number moved is returned.
    size_t k = std::min(n, m_count);
    for (size_t i = 0; i < k; ++i)
    {
        out.push_back(std::move(m_slots[m_head]));
        m_head = (m_head + 1) % m_slots.size();
    }
    m_count -= k;
    return k;
}

void CTempraSampleRing::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& s : m_slots)
        s.reset();
    m_head = m_count = 0;
}

size_t CTempraSampleRing::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

size_t CTempraSampleRing::Capacity() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_slots.size();
}

TempraSampleRef CTempraSampleRing::At(size_t index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Index 0 is the oldest held sample; an index past the count gives null rather than a stale
    // slot.
    if (index >= m_count)
        return nullptr;
    return m_slots[(m_head + index) % m_slots.size()];
}

void CTempraSampleRing::Reset(size_t capacity)
{
    // The old samples are released outside the lock, oldest first.
    std::vector<TempraSampleRef> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        old.reserve(m_count);
        for (size_t i = 0; i < m_count; ++i)
            old.push_back(std::move(m_slots[(m_head + i) % m_slots.size()]));
        // Every slot is replaced at the new capacity and no held sample is carried over. Dropping
        // the last reference to a batch frees its whole block, and that work happens off the lock
        // so Push and Pop are not held up.
        m_slots = std::vector<TempraSampleRef>(capacity);
        m_head = m_count = 0;
    }
    for (TempraSampleRef& s : old)
        s.reset();
}

// ---------------------------------------------------------------- log file and row fields

namespace
{
// Text is gathered up to this many bytes before it is written, so each row does not cost a write.
constexpr size_t kLogBuffer = 16384;
// Written in place of a sample or index whose channel has no sample to show.
constexpr const char* kMissing = "-999999999";

bool StartsWithNoCase(const std::string& text, size_t pos, const char* token)
{
    size_t n = std::strlen(token);
    // A token that would run past the end does not match. The comparison ignores ASCII case, so
    // @sample and @SAMPLE both match.
    if (pos + n > text.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) !=
            std::tolower(static_cast<unsigned char>(token[i])))
            return false;
    return true;
}

class LogFile
{
public:
    ~LogFile() { Close(); }
    bool IsOpen() const { return m_file != nullptr; }
    void Open(const std::string& name, bool unicode)
    {
        // The file is opened with OutputOpen::Append, so a restarted recording adds to the rows
        // already there.
        m_file = tessaly::OpenOutputStream(name, tessaly::OutputOpen::Append);
        m_unicode = unicode;
        // A Unicode log begins with its byte-order mark, which tools read to
        // know the file is UTF-16. Starting the recording already created
        // the file (to refuse a name that can never be written), so whether
        // the log is new is read from what the opened file holds: an empty
        // one gets the mark, one with rows is appended to without another.
        struct stat st;
        if (m_file && unicode && fstat(fileno(m_file), &st) == 0 && st.st_size == 0)
            std::fwrite("\xFF\xFE", 1, 2, m_file);
    }
    void Append(std::string_view text)
    {
        m_buffer += text;
        // Text accumulates as UTF-8 and is converted only when it is written out.
        if (m_buffer.size() >= kLogBuffer)
            WriteOut();
    }
    void WriteOut()
    {
        if (!m_file || m_buffer.empty())
            return;
        // Pure ASCII needs no conversion for the 8-bit log, so the common case is written as is.
        bool ascii = std::all_of(m_buffer.begin(), m_buffer.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii && !m_unicode)
        {
            Write(m_buffer);
            return;
        }
        std::u16string wide = tessaly::Utf8ToUtf16(m_buffer);
        if (m_unicode)
        {
            std::string bytes;
            bytes.reserve(wide.size() * 2);
            // Each UTF-16 unit is written low byte first, matching the byte-order mark written on
            // open.
            for (char16_t c : wide)
            {
                bytes.push_back(static_cast<char>(c & 0xFF));
                bytes.push_back(static_cast<char>(c >> 8));
            }
            Write(bytes);
        }
        else
        {
            std::string bytes;
            bytes.reserve(wide.size());
            // Without Unicode, characters above 255 do not fit in one byte and become '?'.
            for (char16_t c : wide)
                bytes.push_back(c > 255 ? '?' : static_cast<char>(c));
            Write(bytes);
        }
    }
    // A write the disk refused (full, or over the process's file size
    // limit): the rows are lost, and the log says so when it is flushed.
    bool Failed() const { return m_failed; }
    void Close()
    {
        WriteOut();
        // A failing close also counts as a failed write, because buffered data may not have
        // reached the disk.
        if (m_file && std::fclose(m_file) != 0)
            m_failed = true;
        m_file = nullptr;
    }

private:
    void Write(const std::string& bytes)
    {
        // Each write is flushed at once. On failure the flag stays set for the object's life and
        // the buffer is still cleared, so the lost rows are not retried.
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size() || std::fflush(m_file) != 0)
            m_failed = true;
        m_buffer.clear();
    }

    FILE* m_file = nullptr;
    bool m_unicode = false;
    bool m_failed = false;
    std::string m_buffer;
};

enum class FieldKind
{
    Sample,
    RTTimeMicro,
    RTTime,
    Channel,
    SEQH,
    NewLine,
    Text
};

struct Field
{
    FieldKind kind;
    int channel = 0; // 0: the recorder's
    std::string text;
    // The sample texts by value, end to end: value v is texts[starts[v],
    // starts[v + 1]). One block keeps a row's look-up in few cache lines.
    std::string texts;
    // Holds 4097 offsets for values 0 to 4095; the extra last offset closes the final text.
    std::vector<uint32_t> starts;
    std::string_view Text(uint16_t value) const
    {
        return std::string_view(texts).substr(starts[value], starts[value + 1] - starts[value]);
    }
};

std::string_view Decimal(char (&buf)[32], uint64_t value)
{
    // 32 bytes hold the 20 digits of any uint64_t. The returned view points into buf, so it must
    // be used before buf is written again.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

const CTempraAnalogInSampleData* PickSample(const CTempraAnalogInSample& sample, int fieldChannel,
                                            int recorderChannel)
{
    // Field channel 0, or the recorder's own channel, uses the row's sample; any other channel
    // uses its snapshot, which may be null.
    if (fieldChannel == 0 || fieldChannel == recorderChannel)
        return &sample;
    return sample.GetChannelSample(fieldChannel);
}
} // namespace

class CTempraAnalogInRecorder
{
public:
    CTempraAnalogInRecorder(const CTempraAnalogInChannelSettings& s, uint64_t now)
        : settings(s), startTime(now)
    {
        // The settings are a copy taken at start, so later script changes reach this recorder only
        // through OnChannelChanged.
        active = s.recording;
    }
    CTempraAnalogInChannelSettings settings;
    bool active = false;
    // Stopped by the host; the device's control record has not ended it yet.
    bool stopping = false;
    uint64_t startTime = 0, stopTime = 0, lastWriteOut = 0, rows = 0;
    std::vector<Field> fields;
    LogFile log;

    void Compile();
    void Row(const CTempraAnalogInSample& sample);
    // A log that cannot be opened is tried again on a later sample, but not
    // on every one: at 48,000 samples a second that would be as many failed
    // opens.
    bool MayTryOpen(uint64_t now)
    {
        // 100000 is in host-time units, the same span WriteRows treats as 100 ms.
        if (openTried && now - lastOpenTry < 100000)
            return false;
        openTried = true;
        lastOpenTry = now;
        return true;
    }
    bool openTried = false;
    uint64_t lastOpenTry = 0;
};

void CTempraAnalogInRecorder::Compile()
{
    const std::string& def = settings.rowDefinition;
    size_t pos = 0;
    auto digit = [&](int lo, int hi)
    {
        // Takes one digit in lo..hi and advances; otherwise it leaves pos unchanged and returns
        // -1.
        if (pos < def.size() && def[pos] >= '0' + lo && def[pos] <= '0' + hi)
            return def[pos++] - '0';
        return -1;
    };
    for (;;)
    {
        Field f;
        // Tokens are tried in order, and @RTTimeMicro must come before @RTTime, whose text is its
        // prefix.
        if (StartsWithNoCase(def, pos, "@Sample"))
        {
            pos += 7;
            f.kind = FieldKind::Sample;
            int ch = digit(1, 4);
            // No digit, or one out of range, leaves channel 0, the recorder's own channel.
            f.channel = ch > 0 ? ch : 0;
            int format = 0; // 0 scaled, 1 float, 2 integer
            if (StartsWithNoCase(def, pos, ".FLT"))
                format = 1, pos += 4;
            else if (StartsWithNoCase(def, pos, ".INT"))
                format = 2, pos += 4;
            double range = settings.scaledMax - settings.scaledMin;
            // Without an explicit .N, a range of at most 1 gets 2 decimals and a wider one gets
            // none. For example, scaled 0 to 10 with value 2048 gives 5.0012, printed as 5.
            int decimals = range <= 1.0 ? 2 : 0;
            if (pos + 1 < def.size() && def[pos] == '.' && def[pos + 1] >= '0' && def[pos + 1] <= '5')
            {
                decimals = def[pos + 1] - '0';
                pos += 2;
            }
            f.starts.reserve(4097);
            char buf[64];
            // The text for every 12-bit value is built once here, so Row only looks it up. .INT
            // prints the raw value, .FLT the fraction of 4095, and the default scaledMin plus that
            // fraction times the range.
            for (int v = 0; v < 4096; ++v)
            {
                if (format == 2)
                    std::snprintf(buf, sizeof buf, "%d", v);
                else if (format == 1)
                    std::snprintf(buf, sizeof buf, "%0.*f", decimals, v / 4095.0);
                else
                    std::snprintf(buf, 50, "%0.*f", decimals, v / 4095.0 * range + settings.scaledMin);
                f.starts.push_back(static_cast<uint32_t>(f.texts.size()));
                f.texts += buf;
            }
            f.starts.push_back(static_cast<uint32_t>(f.texts.size()));
        }
        else if (StartsWithNoCase(def, pos, "@RTTimeMicro"))
            f.kind = FieldKind::RTTimeMicro, pos += 12;
        else if (StartsWithNoCase(def, pos, "@RTTime"))
            f.kind = FieldKind::RTTime, pos += 7;
        else if (StartsWithNoCase(def, pos, "@Channel"))
            f.kind = FieldKind::Channel, pos += 8;
        else if (StartsWithNoCase(def, pos, "@SEQH"))
        {
            pos += 5;
            f.kind = FieldKind::SEQH;
            int ch = digit(1, 4);
            f.channel = ch > 0 ? ch : 0;
        }
        else if (pos >= def.size())
        {
            // The end of the definition always yields a NewLine field, so every row ends with CR
            // LF, even for an empty definition.
            f.kind = FieldKind::NewLine;
            fields.push_back(std::move(f));
            return;
        }
        else
        {
            // Literal text runs to the next '@' after its first character, so an '@' that starts
            // no known token is kept as text instead of looping forever.
            size_t end = def.find('@', pos + 1);
            if (end == std::string::npos)
                end = def.size();
            f.kind = FieldKind::Text;
            for (size_t i = pos; i < end; ++i)
            {
                // A bare newline in the definition becomes CR LF to match the row endings.
                if (def[i] == '\n')
                    f.text += "\r\n";
                else
                    f.text += def[i];
            }
            pos = end;
        }
        fields.push_back(std::move(f));
    }
}

void CTempraAnalogInRecorder::Row(const CTempraAnalogInSample& sample)
{
    // Fields are compiled on the first row, from the recorder's own copy of the settings.
    if (fields.empty())
        Compile();
    char buf[32];
    for (const Field& f : fields)
    {
        switch (f.kind)
        {
        case FieldKind::Sample:
        {
            const CTempraAnalogInSampleData* s = PickSample(sample, f.channel, settings.channel);
            log.Append(s ? f.Text(s->Value()) : std::string_view(kMissing));
            break;
        }
        case FieldKind::RTTimeMicro:
            log.Append(Decimal(buf, sample.DeviceTime()));
            break;
        case FieldKind::RTTime:
            // RTTime is the device time divided by 1000, truncated.
            log.Append(Decimal(buf, sample.DeviceTime() / 1000));
            break;
        case FieldKind::Channel:
            log.Append(Decimal(buf, static_cast<uint64_t>(sample.Channel())));
            break;
        case FieldKind::SEQH:
        {
            const CTempraAnalogInSampleData* s = PickSample(sample, f.channel, settings.channel);
            // SEQH prints the sample's index: the count of data records on its channel when it
            // arrived.
            log.Append(s ? Decimal(buf, s->Index()) : std::string_view(kMissing));
            break;
        }
        case FieldKind::NewLine:
            log.Append("\r\n");
            break;
        case FieldKind::Text:
            log.Append(f.text);
            break;
        }
    }
}

// ---------------------------------------------------------------- dispatcher

CTempraAnalogInDispatcher::CTempraAnalogInDispatcher(std::array<CTempraAnalogInChannelSettings*, 5> settings,
                                                     HostTime hostTime, std::function<bool()> unicode)
    : m_settings(settings), m_hostTime(std::move(hostTime)), m_unicode(std::move(unicode))
{
    for (int q = 0; q < 5; ++q)
    {
        // Each queue starts with an idle recorder whose recording is forced off, so Front never
        // faces an empty queue and nothing is logged before a recording starts.
        CTempraAnalogInChannelSettings inactive = *m_settings[q];
        inactive.recording = false;
        m_queues[q].push_back(std::make_unique<CTempraAnalogInRecorder>(inactive, 0));
    }
}

CTempraAnalogInDispatcher::~CTempraAnalogInDispatcher()
{
    // A recorder whose end record never came keeps nothing buffered or open.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Every queued recorder is closed, which flushes its buffered rows, and the ring's samples are
    // released under the lock.
    for (auto& queue : m_queues)
        for (auto& r : queue)
            r->log.Close();
    m_ring.Clear();
}

CTempraAnalogInRecorder* CTempraAnalogInDispatcher::Front(int queue)
{
    return m_queues[queue].front().get();
}

void CTempraAnalogInDispatcher::Finish(int queue)
{
    // Ends the front recording and keeps a stop time that OnChannelChanged already stamped. A
    // recorder waiting behind moves to the front; a lone recorder stays, inactive, so the queue
    // never empties.
    CTempraAnalogInRecorder* r = Front(queue);
    r->active = false;
    r->settings.running = false;
    if (r->stopTime == 0)
        r->stopTime = m_hostTime ? m_hostTime() : 0;
    r->log.Close();
    if (m_queues[queue].size() >= 2)
        m_queues[queue].pop_front();
}

uint64_t CTempraAnalogInDispatcher::Counter(int channel) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The index is masked to two bits, like a record's channel field. The count covers every data
    // record on the channel, recorded or not.
    return m_counter[channel & 3];
}

void CTempraAnalogInDispatcher::AddRecord(const uint8_t* record)
{
    uint8_t copy[1][8];
    // A single record goes through the batch path as a batch of one.
    std::memcpy(copy[0], record, 8);
    AddRecords(copy, 1);
}

void CTempraAnalogInDispatcher::AddRecords(const uint8_t (*records)[8], size_t n)
{
    // One lock, one allocation and one ring push for a whole transfer: the
    // samples of a batch live in one block that the last of them frees, so
    // the stream costs no allocation per sample on either thread.
    auto block = std::make_shared<std::vector<CTempraAnalogInSample>>();
    // The reserve matters: recorded holds pointers into block, so emplace_back must never
    // reallocate, and it cannot while at most n samples are added.
    block->reserve(n);
    std::vector<TempraSampleRef> recorded;
    recorded.reserve(n);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (size_t k = 0; k < n; ++k)
    {
        const uint8_t* record = records[k];
        if (HandleControlRecord(record))
            continue;
        uint8_t copy[8];
        std::memcpy(copy, record, 8);
        // Bits 4-5 of byte 1 are the channel index, as in the parser's head.
        int c = (copy[1] >> 4) & 3;
        ++m_counter[c];
        bool member = Front(c)->settings.aggregateMember;
        // Bit 7 of byte 2, above the 7-bit sequence number, is rewritten to mark a sample taken
        // while it fed an active aggregate recording.
        if (member && Front(4)->active)
            copy[2] |= 0x80;
        else
            copy[2] &= 0x7F;
        CTempraAnalogInSample& sample = block->emplace_back(copy, m_counter[c]);
        // The new sample copies the latest sample of each other channel; GetChannelSample and row
        // fields for other channels read these copies.
        for (int i = 0; i < 4; ++i)
        {
            if (i == c || !m_hasLatest[i])
                continue;
            sample.m_others[i] = m_latest[i];
            sample.m_hasOther[i] = true;
        }
        m_latest[c] = sample;
        m_hasLatest[c] = true;
        // Only samples an active recording takes are written and kept in the ring; the rest still
        // update the counters and latest samples.
        if (Front(c)->active || (Front(4)->active && member))
        {
            WriteRows(sample);
            recorded.emplace_back(block, &sample);
        }
    }
    // Each recorded entry shares ownership of block, so the block lives until the last of its
    // samples leaves the ring.
    m_ring.Push(recorded.data(), recorded.size());
}

bool CTempraAnalogInDispatcher::HandleControlRecord(const uint8_t* record)
{
    uint16_t head = static_cast<uint16_t>(record[0] | (record[1] << 8));
    int c = (head >> 12) & 3;
    // A control record is an unsequenced channel-index-3 record with a nonzero low nibble in byte
    // 0. That nibble is the mask of channels whose recordings ended, with bit 0 for channel 1.
    if ((head & 0x4000) || c != 3 || !(record[0] & 0x0F))
        return false;
    uint8_t mask = record[0] & 0x0F;
    for (int i = 0; i < 4; ++i)
    {
        if (!(mask & (1 << i)))
            continue;
        Finish(i);
        // Cleared so that samples after the end do not carry the ended run's last value.
        m_hasLatest[i] = false;
    }
    if (Front(4)->active)
    {
        // The aggregate ends too unless a channel outside the mask is still a member. For example,
        // mask 0101 with only channels 1 and 3 as members finishes it.
        bool othersMember = false;
        for (int i = 0; i < 4; ++i)
            if (!(mask & (1 << i)) && Front(i)->settings.aggregateMember)
                othersMember = true;
        if (!othersMember)
            Finish(4);
    }
    return true;
}

void CTempraAnalogInDispatcher::WriteRows(const CTempraAnalogInSample& sample)
{
    // Channel() is 1-based here. Queue 4 is the aggregate and receives rows only from member
    // channels.
    int c = sample.Channel() - 1;
    bool member = Front(c)->settings.aggregateMember;
    for (int q : {c, 4})
    {
        if (q == 4 && !member)
            continue;
        CTempraAnalogInRecorder* r = Front(q);
        if (!r->active)
            continue;
        // The log is opened lazily at the first row and throttled by MayTryOpen; headings are
        // written after each successful open.
        if (!r->log.IsOpen() && r->MayTryOpen(m_hostTime ? m_hostTime() : 0))
        {
            r->log.Open(r->settings.logName, m_unicode && m_unicode());
            if (r->log.IsOpen() && !r->settings.columnHeadings.empty())
                r->log.Append(r->settings.columnHeadings + "\r\n");
        }
        if (!r->log.IsOpen())
            continue;
        r->Row(sample);
        // A run's log reaches the disk at least every 100 ms, so a crash
        // loses at most that much of it (the clock is asked every 64 rows).
        if ((++r->rows & 63) == 0)
        {
            uint64_t now = m_hostTime ? m_hostTime() : 0;
            if (now - r->lastWriteOut >= 100000)
            {
                r->log.WriteOut();
                r->lastWriteOut = now;
            }
        }
    }
}

void CTempraAnalogInDispatcher::OnChannelChanged(int channel, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Channels 1 to 4 select their own queue, and 5 selects the aggregate queue.
    if (channel < 1 || channel > 5)
        return;
    int q = channel - 1;
    const CTempraAnalogInChannelSettings& s = *m_settings[q];
    CTempraAnalogInRecorder* front = Front(q);
    // When the script stops an aggregate recording, or a member channel while the aggregate runs,
    // the stop time is taken now rather than when the control record arrives.
    if (!s.recording && front->active)
    {
        if (q == 4 || (front->settings.aggregateMember && Front(4)->active))
        {
            CTempraAnalogInRecorder* r = q == 4 ? Front(4) : front;
            if (r->stopTime == 0)
                r->stopTime = m_hostTime ? m_hostTime() : 0;
        }
    }
    // A recording the script stopped stays at the front until the device's
    // control record ends it (the samples before that record are still
    // its own); a new recording waits behind it instead of being lost.
    CTempraAnalogInRecorder* back = m_queues[q].back().get();
    if (!s.recording && back->active)
        back->stopping = true;
    // A start with nothing running, or behind a stopping run, adds a recorder, and an idle front
    // is dropped first. For example, [running] followed by stop and start gives [stopping, new],
    // and the control record then finishes the first.
    if (s.recording && (!back->active || back->stopping))
    {
        if (!front->active)
            m_queues[q].pop_front();
        m_queues[q].push_back(std::make_unique<CTempraAnalogInRecorder>(s, m_hostTime ? m_hostTime() : 0));
    }
    // These three settings are pushed to every queued recorder, running ones included; all other
    // settings stay as copied at start.
    if (flags & (0x20 | 0x400 | 0x800))
    {
        for (auto& r : m_queues[q])
        {
            if (flags & 0x20)
                r->settings.aggregateMember = s.aggregateMember;
            if (flags & 0x400)
                r->settings.onsetThreshold = s.onsetThreshold;
            if (flags & 0x800)
                r->settings.offsetThreshold = s.offsetThreshold;
        }
    }
}

int32_t CTempraAnalogInDispatcher::FlushChannelLog(int channel)
{
    // -33 is returned for an out-of-range channel, before the lock is taken.
    if (channel < 1 || channel > 5)
        return -33;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CTempraAnalogInRecorder* r = Front(channel - 1);
    if (r->active)
        r->log.WriteOut();
    // The result reports any failure of the front recorder's log so far, not only one in this
    // write-out.
    return r->log.Failed() ? TEMPRA_ERROR_CREATE_FILE_FAILED : 0;
}
