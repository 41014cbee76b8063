// Clock-sync arithmetic and the drift log, read back by python3; the WAVE
// files of the audio paths, read back by python3's wave module.
#include "tempra/driver/tempra_sync_statistics.h"
#include "tempra/driver/tempra_wav.h"
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
// Runs the script as python3 -c inside single quotes, so a script must not contain a single quote
// itself; the scripts below quote their strings with escaped double quotes instead. Stderr is
// merged into stdout, so a Python traceback becomes the returned text and shows up in the failing
// comparison. When popen fails, the result is an empty string.
std::string Python(const std::string& script)
{
    std::string command = "python3 -c '" + script + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    // fgets reads at most 255 characters at a time, so a long output line arrives in several
    // pieces that are appended in order.
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

// Appends the process id, so test processes running side by side in the same temp directory get
// different paths.
std::filesystem::path Temp(const std::string& name)
{
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
}
} // namespace

TEST(TempraSyncMath, CombiningTakesOnlyStrictlySmallerDelays)
{
    TEMPRA_TIME_STAMPS s[3] = {{1000, 1100, 1120, 1300}, {2000, 2100, 2120, 2250}, {3000, 3050, 3070, 3300}};
    // With a single sample, its stamps come back unchanged.
    TEMPRA_TIME_STAMPS one = TempraCombineStamps(s, 1);
    EXPECT_EQ(one.t1, 1000u);
    EXPECT_EQ(one.t4, 1300u);
    // Worked: the forward delays (t2-t1) are 100, 100 and 50, and the return delays (t4-t3) are
    // 180, 130 and 230. The combination is expected to keep the first sample's t2 and t3 and
    // rebuild t1 as 1100-50=1050 and t4 as 1120+130=1250.
    TEMPRA_TIME_STAMPS best = TempraCombineStamps(s, 3);
    EXPECT_EQ(best.t1, 1100u - 50);  // forward 50 of the third
    EXPECT_EQ(best.t4, 1120u + 130); // return 130 of the second
    // An equal forward delay does not replace the first one's originate.
    TEMPRA_TIME_STAMPS equal[2] = {{1000, 1100, 1120, 1300}, {5000, 5100, 5120, 5300}};
    // Both forward delays here are 100.
    EXPECT_EQ(TempraCombineStamps(equal, 2).t1, 1000u);
}

TEST(TempraSyncMath, QualityNeedsSevenSamplesAndAGoodFit)
{
    CTempraSyncStatistics stats;
    // In sample i, t2 and t3 sit 150*i above t1 while t4 stays at t1+100, so the offset rises by
    // 150 per step of 1000000 in t1.
    for (int i = 0; i < 6; ++i)
        stats.AddStamps(
            {static_cast<uint64_t>(i) * 1000000, static_cast<uint64_t>(i) * 1000000 + 100 + i * 150,
             static_cast<uint64_t>(i) * 1000000 + 120 + i * 150, static_cast<uint64_t>(i) * 1000000 + 100});
    // Six samples on that line give -36.
    EXPECT_EQ(stats.CheckQuality(), -36);
    // The seventh sample continues the same line (100+150*6=1000), which brings the quality to 0.
    stats.AddStamps({6000000, 6000000 + 1000, 6000000 + 1020, 6000000 + 100});
    EXPECT_EQ(stats.CheckQuality(), 0);
    EXPECT_NEAR(stats.RoSlope(), 150, 1);
    stats.Clear();
    EXPECT_EQ(stats.Count(), 0u);
}

TEST(TempraSyncLog, NamesHeaderBackFillAndLinesReadByPython)
{
    auto folder = Temp("tempra_drift");
    std::filesystem::create_directories(folder);
    CTempraSyncStatistics stats;
    // These 250 samples exist before OpenLog, and the file is expected to receive them as
    // back-filled rows.
    for (int i = 0; i < 250; ++i)
        stats.AddStamps({static_cast<uint64_t>(i) * 1000, static_cast<uint64_t>(i) * 1000 + 60,
                         static_cast<uint64_t>(i) * 1000 + 80, static_cast<uint64_t>(i) * 1000 + 140});
    struct tm when
    {
    };
    when.tm_year = 124;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    std::string base = (folder / "drift").string();
    ASSERT_EQ(stats.OpenLog(base, nullptr, when), 0);
    // tm_mon counts from 0 and tm_year from 1900. The base gets month, day, full year and the time
    // joined by semicolons, followed by ".xls".
    EXPECT_EQ(stats.LogFileName(), base + " 3-5-2024 14;7;9.xls");
    stats.AddStamps({300000, 300060, 300080, 300140});
    stats.LogEvent("SyncFrequency\t0");
    stats.CloseLog();
    std::string py = "import csv,sys\n"
                     "rows=list(csv.reader(open(sys.argv[1] if len(sys.argv)>1 else \"" +
                     stats.LogFileName() +
                     "\"),delimiter=\"\\t\"))\n"
                     "print(len(rows), rows[0][-1], len(rows[1]), len(rows[-1]), rows[-1][-2])";
    // Expected: 252 rows, a header whose last column is Event, back-filled rows of 7 fields, and a
    // last row of 17 fields whose final two are the tab-split "SyncFrequency" and "0" of the
    // logged event.
    EXPECT_EQ(Python(py), "252 Event 7 17 SyncFrequency\n");
    std::string plain = (folder / "drift.txt").string();
    std::string extra = "Host 2";
    // This path already ends in ".txt" and is expected back exactly, with no time stamp added.
    ASSERT_EQ(stats.OpenLog(plain, &extra, when), 0);
    EXPECT_EQ(stats.LogFileName(), plain);
    stats.CloseLog();
    // Opening a log inside a folder that does not exist returns -10.
    EXPECT_EQ(stats.OpenLog((folder / "missing" / "x.txt").string(), nullptr, when), -10);
    std::filesystem::remove_all(folder);
}

TEST(TempraWav, RecordingHeaderAndSizesReadByPython)
{
    auto file = Temp("tempra_rec").string() + ".wav";
    uint8_t header[44];
    ASSERT_EQ(TempraWriteWavHeader(header, sizeof header, 48000), 0);
    // A null header buffer gives -33.
    EXPECT_EQ(TempraWriteWavHeader(nullptr, 44, 48000), -33);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<char*>(header), 44);
        std::vector<char> data(1000 + 500, 7); // the surplus of the last buffer write
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // Finalizing at 1000 bytes is expected to cut the file to the 44-byte header plus 1000 data
    // bytes, dropping the other 500.
    ASSERT_EQ(TempraFinalizeWav(file, 0, 1000), 0);
    EXPECT_EQ(std::filesystem::file_size(file), 1044u);
    // 1000 bytes of 16-bit mono audio are 1000/2 = 500 frames.
    EXPECT_EQ(Python("import wave; w=wave.open(\"" + file +
                     "\"); print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())"),
              "1 48000 2 500\n");
    std::filesystem::remove(file);
    // Finalizing a file that is no longer there returns -33.
    EXPECT_EQ(TempraFinalizeWav(file, 0, 0), -33);
}

TEST(TempraWav, PlayoutFilesAreWalkedChunkByChunk)
{
    auto file = Temp("tempra_play").string() + ".wav";
    auto write = [&](const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // Builds little-endian 32-bit bytes; each char keeps the low 8 bits of the shifted value.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(48000) +
                      le32(192000) + std::string("\x04\x00\x10\x00", 4);
    // A chunk of odd size 3 followed by one pad byte, which the reader must skip to land on the
    // data chunk.
    std::string odd = std::string("LIST") + le32(3) + "abc" + std::string(1, '\0');
    std::vector<uint8_t> data;
    // A LIST chunk of odd size before the data, and a data size that claims
    // more than the file holds.
    write(std::string("RIFF") + le32(0) + "WAVE" + fmt + odd + "data" + le32(1000000) + "12345678");
    // The data chunk claims 1000000 bytes, but only 8 follow, and only those 8 are returned. A
    // RIFF size of 0 is accepted as well.
    EXPECT_EQ(TempraReadWavData(file, data), 0);
    EXPECT_EQ(data.size(), 8u);
    std::string mono = fmt;
    // In the fmt string, byte 10 follows the 4-byte id, the 4-byte size and the 2-byte format, so
    // it is the channel count. A mono file is refused with -33.
    mono[10] = 1;
    write(std::string("RIFF") + le32(0) + "WAVE" + mono + "data" + le32(4) + "1234");
    EXPECT_EQ(TempraReadWavData(file, data), -33);
    std::string slow = fmt;
    // Bytes 12 to 15 hold the sample rate; 44100 is refused.
    slow.replace(12, 4, le32(44100));
    write(std::string("RIFF") + le32(0) + "WAVE" + slow + "data" + le32(4) + "1234");
    EXPECT_EQ(TempraReadWavData(file, data), -33);
    // A chunk whose size runs far past the end of the file makes the walk stop with -33 rather
    // than skip on.
    write(std::string("RIFF") + le32(0) + "WAVE" + fmt + "junk" + le32(0xFFFFFFF0));
    EXPECT_EQ(TempraReadWavData(file, data), -33);
    std::filesystem::remove(file);
    EXPECT_EQ(TempraReadWavData(file, data), -33);
}
