// The analog-in stream parser (records split across transfers, sequence
// tracking) and the dispatcher (samples, ring, channel logs).
#include "tempra/driver/tempra_analog_in.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
// Keeps the first 8 bytes of each record, plus the channel and received sequence of each gap.
struct Collect : CTempraAnalogInParser::Sink
{
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::pair<int, uint8_t>> gaps;
    // Copies 8 bytes from every record, so a short record must reach the sink zero-filled to that
    // length.
    void OnRecord(const uint8_t* r, uint32_t) override { records.emplace_back(r, r + 8); }
    void OnGap(int channel, uint8_t received, uint8_t) override { gaps.emplace_back(channel, received); }
};

// A long sequenced record of channel ch (1-4).
std::vector<uint8_t> Long(int ch, uint16_t value, uint8_t seq, uint64_t time = 0)
{
    // The top two bits mark a long sequenced record, bits 12-13 hold the channel index and the low
    // 12 bits the value: channel 1 with value 100 gives 0xC064, stored low byte first. Time bits
    // 32-39 follow the sequence byte, then the low 32 bits little-endian.
    uint16_t head = static_cast<uint16_t>(0xC000 | ((ch - 1) << 12) | (value & 0xFFF));
    return {
        static_cast<uint8_t>(head),       static_cast<uint8_t>(head >> 8), seq,
        static_cast<uint8_t>(time >> 32), static_cast<uint8_t>(time),      static_cast<uint8_t>(time >> 8),
        static_cast<uint8_t>(time >> 16), static_cast<uint8_t>(time >> 24)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(TempraAnalogParser, RecordsSplitAcrossTransfersAreParsedOnceWhole)
{
    auto a = Long(1, 100, 1), b = Long(1, 200, 2), c = Long(1, 300, 3);
    std::vector<uint8_t> shortRecord = {0x34, 0x32}; // unsequenced, channel 4
    auto stream = Cat({a, b, shortRecord, c});
    // Cut points: 3 + 5 (the first case of the device), three pieces with an
    // empty completion between them, a split short record, and byte by byte.
    std::vector<std::vector<size_t>> cuts = {{3}, {1, 1, 1}, {8, 8, 1, 3}, {9, 13}};
    // Each cut list gives piece lengths, and whatever the pieces leave is fed in one last call.
    // The all-ones list feeds every byte alone except the last.
    std::vector<size_t> every;
    for (size_t i = 1; i < stream.size(); ++i)
        every.push_back(1);
    cuts.push_back(every);
    for (const auto& pieces : cuts)
    {
        CTempraAnalogInParser parser;
        Collect sink;
        size_t at = 0;
        for (size_t n : pieces)
        {
            ASSERT_LE(at + n, stream.size());
            parser.Parse(stream.data() + at, static_cast<uint32_t>(n), sink);
            // An empty Parse between pieces must leave a carried partial record untouched.
            parser.Parse(stream.data(), 0, sink);
            at += n;
        }
        parser.Parse(stream.data() + at, static_cast<uint32_t>(stream.size() - at), sink);
        ASSERT_EQ(sink.records.size(), 4u);
        EXPECT_EQ(sink.records[0], a);
        EXPECT_EQ(sink.records[1], b);
        EXPECT_EQ(sink.records[2], (std::vector<uint8_t>{0x34, 0x32, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(sink.records[3], c);
        EXPECT_TRUE(sink.gaps.empty());
        // Nothing may stay carried once the stream ends on a record boundary.
        EXPECT_EQ(parser.Carried(), 0u);
    }
}

TEST(TempraAnalogParser, SequenceGaps)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, uint8_t>> records; // channel, sequence
        size_t gaps;
    } cases[] = {
        {"wrap modulo 128", {{1, 0x7E}, {1, 0x7F}, {1, 0x00}, {1, 0x01}}, 0},
        {"first record starts tracking", {{2, 0}, {2, 1}}, 0},
        {"a jump by two, then in order", {{1, 5}, {1, 7}, {1, 8}}, 1},
        {"channels keep their own counts", {{1, 10}, {2, 50}, {1, 11}, {2, 51}, {3, 0}, {1, 12}}, 0},
        {"the aggregate mark is not part of the count", {{1, 3}, {1, 0x84}}, 0},
    };
    // Sequences count modulo 128 per channel. The expectations treat 0x7F to 0x00, and 3 to 0x84
    // (low seven bits 4), as in order, while 5 to 7 is one gap.
    for (const Case& c : cases)
    {
        CTempraAnalogInParser parser;
        Collect sink;
        for (auto [ch, seq] : c.records)
        {
            // The value does not matter here; only the channel and sequence are checked.
            auto r = Long(ch, 1, seq);
            parser.Parse(r.data(), 8, sink);
        }
        EXPECT_EQ(sink.gaps.size(), c.gaps) << c.what;
        EXPECT_EQ(sink.records.size(), c.records.size()) << c.what;
    }
}

TEST(TempraAnalogParser, IgnoredAndControlRecords)
{
    CTempraAnalogInParser parser;
    Collect sink;
    std::vector<uint8_t> data = {0x00, 0x20, 0x05, 0x30}; // ignored (channel 3 bits 2), control mask 5
    parser.Parse(data.data(), 4, sink);
    // Only the control record reaches the sink; the ignored one is dropped.
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0][0], 0x05);
}

namespace
{
class Dispatcher : public ::testing::Test
{
protected:
    Dispatcher()
    {
        // A per-process folder, emptied first, so each run starts without old logs.
        folder = std::filesystem::temp_directory_path() / ("tempra_dispatch_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 5; ++i)
        {
            // Settings for channels 1 to 5; each default log name is moved into the folder.
            settings[i] = std::make_unique<CTempraAnalogInChannelSettings>(i + 1);
            settings[i]->logName = (folder / settings[i]->logName).string();
            raw[i] = settings[i].get();
        }
    }
    ~Dispatcher() override
    {
        // The dispatcher goes first so its logs are closed before the folder is removed.
        dispatcher.reset();
        std::filesystem::remove_all(folder);
    }
    void Make()
    {
        // The clock and the Unicode flag are read through lambdas, so a test can change now or
        // unicode after Make.
        dispatcher = std::make_unique<CTempraAnalogInDispatcher>(
            raw, [this] { return now; }, [this] { return unicode; });
    }
    void Record(int ch)
    {
        settings[ch - 1]->recording = true;
        dispatcher->OnChannelChanged(ch, 1);
    }
    void Add(const std::vector<uint8_t>& r) { dispatcher->AddRecord(r.data()); }
    // A control record with the channel mask in its first byte; the tests send it before reading a
    // channel's log.
    void End(uint8_t mask) { Add({mask, 0x30, 0, 0, 0, 0, 0, 0}); }
    std::string Read(int ch)
    {
        std::ifstream in(settings[ch - 1]->logName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path folder;
    std::unique_ptr<CTempraAnalogInChannelSettings> settings[5];
    std::array<CTempraAnalogInChannelSettings*, 5> raw{};
    std::unique_ptr<CTempraAnalogInDispatcher> dispatcher;
    bool unicode = false;
    uint64_t now = 0; // host microseconds
};
} // namespace

TEST_F(Dispatcher, DefaultRowsUnderTheirHeadings)
{
    Make();
    Record(1);
    Add(Long(1, 4095, 1, 1000));
    Add(Long(1, 7, 2, (uint64_t{1} << 32) + 5));
    End(0x01);
    // Time 2^32 + 5 prints as 4294967301, so the fourth record byte carries bits 32-39.
    EXPECT_EQ(Read(1), "Time (us)\tSample\r\n1000\t4095\r\n4294967301\t7\r\n");
    std::vector<TempraSampleRef> out;
    // Both samples also stay in the ring, indexed from 1.
    EXPECT_EQ(dispatcher->Take(out, 10), 2u);
    EXPECT_EQ(out[1]->Index(), 2u);
}

TEST_F(Dispatcher, FieldsOfTheRowDefinition)
{
    struct Case
    {
        std::string definition;
        double min, max;
        std::string row;
    } cases[] = {
        {"@sample2.flt.3", 0, 1, "-999999999\r\n"},
        {"@Sample", 0, 5, "5\r\n"},
        {"@Sample", 0, 1, "1.00\r\n"},
        {"@SAMPLE.FLT.1;@RTTime;@Channel;@SEQH", 0, 1, "1.0;2;1;1\r\n"},
        {"x\n@Oops@RTTimeMicro", 0, 1, "x\r\n@Oops2500\r\n"},
    };
    // The expectations show several behaviours. Field names match in any case. A full-scale 4095
    // is scaled to the min-max range, giving 5, or 1.00 for the 0..1 range. @RTTime prints 2 for
    // 2500 microseconds while @RTTimeMicro prints 2500. Unknown @ text is kept as is, and a
    // newline is written as CR LF.
    for (const Case& c : cases)
    {
        dispatcher.reset();
        // Each case starts without a log, and recording is cleared so that Record starts it again.
        std::filesystem::remove(settings[0]->logName);
        settings[0]->rowDefinition = c.definition;
        settings[0]->columnHeadings = "";
        settings[0]->scaledMin = c.min;
        settings[0]->scaledMax = c.max;
        settings[0]->recording = false;
        Make();
        Record(1);
        Add(Long(1, 4095, 1, 2500));
        End(0x01);
        EXPECT_EQ(Read(1), c.row) << c.definition;
    }
}

TEST_F(Dispatcher, TheRingDropsTheOldestWhenFull)
{
    Make();
    // With no log name, only the ring is fed.
    settings[0]->logName = "";
    Record(1);
    // 5001 records go into a ring of 5000: the first is dropped, leaving indexes 2 to 5001.
    for (int i = 0; i < 5001; ++i)
        Add(Long(1, 1, static_cast<uint8_t>(i)));
    std::vector<TempraSampleRef> out;
    EXPECT_EQ(dispatcher->Take(out, 10000), 5000u);
    EXPECT_EQ(out.front()->Index(), 2u);
    EXPECT_EQ(out.back()->Index(), 5001u);
}

TEST_F(Dispatcher, AUnicodeLogIsAppendedWithoutASecondMark)
{
    unicode = true;
    settings[0]->columnHeadings = "";
    settings[0]->rowDefinition = "@Sample.INT";
    for (int run = 0; run < 2; ++run)
    {
        dispatcher.reset();
        settings[0]->recording = false;
        Make();
        Record(1);
        Add(Long(1, 9, 1));
        End(0x01);
    }
    // One FF FE mark, then the UTF-16LE text of both runs: 2 + 6 + 6 = 14 bytes.
    EXPECT_EQ(Read(1), std::string("\xFF\xFE"
                                   "9\0\r\0\n\0"
                                   "9\0\r\0\n\0",
                                   14));
}

TEST_F(Dispatcher, ARecorderStillActiveAtTheEndKeepsItsRows)
{
    Make();
    Record(1);
    Add(Long(1, 12, 1));
    // Destroying the dispatcher while channel 1 is still recording writes out its row; the time of
    // 0 comes from Long's default.
    dispatcher.reset();
    EXPECT_EQ(Read(1), "Time (us)\tSample\r\n0\t12\r\n");
}

TEST_F(Dispatcher, ALogThatCannotOpenIsRetriedAtMostEveryTenthOfASecond)
{
    // The folder does not exist yet, so the open at the first sample fails at now = 1 s.
    settings[0]->logName = (folder / "later" / "ch1.xls").string();
    Make();
    Record(1);
    now = 1'000'000;
    Add(Long(1, 10, 1, 1000));
    // The folder appears, but the next samples come within 100 ms of the
    // failed open: no file is tried for each of them.
    std::filesystem::create_directories(folder / "later");
    now += 50'000;
    Add(Long(1, 11, 2, 2000));
    EXPECT_FALSE(std::filesystem::exists(settings[0]->logName));
    // 110 ms after the failed open, the log is tried again and opens.
    now += 60'000;
    Add(Long(1, 12, 3, 3000));
    End(0x01);
    // Rows before the open are skipped; the open one starts with its headings.
    EXPECT_EQ(Read(1), "Time (us)\tSample\r\n3000\t12\r\n");
}
