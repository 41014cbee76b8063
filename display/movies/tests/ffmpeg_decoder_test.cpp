// The FFmpeg binding and decoder against files made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "common/rte_exception.h"
#include "display/movies/ffmpeg_decoder.h"
#include "display/movies/tests/support/movie_fixtures.h"
#include "media/ffmpeg/ffmpeg_binding.h"

using namespace movietest;

namespace
{

// A folder holding links to some of the FFmpeg libraries, by their file names.
std::string LibraryFolder(const std::string& name, const std::vector<std::string>& files)
{
    // Made afresh, so that a repeated run finds the same folder.
    const std::string folder = FixtureFolder() + "/" + name;
    // Removing and recreating makes the folder empty on each run, so create_symlink does not throw
    // on a link left by an earlier run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& file : files)
        std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/" + file, folder + "/" + file);
    return folder;
}

// The indexes used below build subsets by position: 0 codec, 1 format, 2 util, 3 swscale, 4
// swresample.
const std::vector<std::string> kAll = {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                       "libswscale.so.6", "libswresample.so.4"};

// Returns the number of a CRteException thrown by the step, or 0 when the step returns normally.
// Other exception types pass through. The message is copied out only when text is given.
int32_t ErrorOf(const std::function<void()>& step, std::string* text = nullptr)
{
    try
    {
        step();
    }
    catch (const CRteException& e)
    {
        if (text)
            *text = e.ErrMsg();
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

} // namespace

TEST(FFmpegBinding, StatusNamesTheFirstGap)
{
    // A default binding and one over a folder holding all five links both report status 0.
    EXPECT_EQ(CFFmpegBinding().GetStatus(), 0);
    EXPECT_EQ(CFFmpegBinding(LibraryFolder("all", kAll)).GetStatus(), 0);
    // swscale and swresample both missing: swscale is named.
    EXPECT_EQ(CFFmpegBinding(LibraryFolder("noscale", {kAll[0], kAll[1], kAll[2]})).GetStatus(), -401);
    // Missing libavcodec and an empty folder give the same status, consistent with the status
    // naming the first library found missing.
    EXPECT_EQ(CFFmpegBinding(LibraryFolder("nocodec", {kAll[1], kAll[2], kAll[3], kAll[4]})).GetStatus(),
              -101);
    EXPECT_EQ(CFFmpegBinding(LibraryFolder("empty", {})).GetStatus(), -101);
    // A library without one of its entry points: a stand-in with another library's name.
    const std::string folder = LibraryFolder("wrong", {kAll[0], kAll[1], kAll[2], kAll[3]});
    // The link gives libswresample's name to a file that loads but lacks that library's entry
    // points, which yields a status different from a missing file.
    std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/libavutil.so.57",
                                    folder + "/libswresample.so.4");
    EXPECT_EQ(CFFmpegBinding(folder).GetStatus(), -503);
}

TEST(FFmpegBinding, TheLastUserUnloadsAndTheNextLoadsAgain)
{
    // AddUser and ReleaseUser count the users of one shared binding. Get keeps returning the same
    // instance while the count stays above zero.
    CFFmpegBinding::AddUser();
    CFFmpegBinding* first = CFFmpegBinding::Get();
    CFFmpegBinding::AddUser();
    EXPECT_EQ(CFFmpegBinding::Get(), first);
    CFFmpegBinding::ReleaseUser();
    EXPECT_EQ(CFFmpegBinding::Get(), first);
    CFFmpegBinding::ReleaseUser();
    // A release at a count of 0 leaves it at 0, so the next AddUser makes a fresh binding with
    // status 0.
    CFFmpegBinding::ReleaseUser(); // a count at 0 stays there
    CFFmpegBinding::AddUser();
    EXPECT_EQ(CFFmpegBinding::Get()->GetStatus(), 0);
    CFFmpegBinding::ReleaseUser();
}

TEST(FFmpegBinding, AMissingLibraryFailsEveryOpenWithItsStatus)
{
    // One add and one release leave no binding, so the folder set next takes effect at the
    // following AddUser.
    CFFmpegBinding::AddUser();
    CFFmpegBinding::ReleaseUser(); // no binding now
    CFFmpegBinding::SetFolder(LibraryFolder("opennoscale", {kAll[0], kAll[1], kAll[2]}));
    CFFmpegBinding::AddUser();
    CFFmpegDecoder decoder;
    std::string text;
    // The missing path still gives 11115 rather than the missing-file number, so Open checks the
    // binding before the file. The binding's status appears in the message.
    EXPECT_EQ(ErrorOf([&] { decoder.Open("/nonexistent.mp4"); }, &text), 11115);
    EXPECT_EQ(text, "FFmpeg is not available.  Status: -401");
    CFFmpegBinding::ReleaseUser();
    // Clears the folder set above, so later bindings are not made from the partial folder.
    CFFmpegBinding::SetFolder("");
}

// One fixture movie: its file name, the ffmpeg encoder, the rate text handed to ffmpeg, the frame
// rate the decoder must report, and extra encoder options.
struct CodecCase
{
    const char* name;
    const char* codec;
    const char* rate;
    double fps;
    const char* extra;
};

class DecoderCodecs : public ::testing::TestWithParam<CodecCase>
{
};

TEST_P(DecoderCodecs, EveryPictureInOrderWithItsTime)
{
    const CodecCase& c = GetParam();
    const int32_t frames = 20;
    // Twenty pictures of 64 x 32, each carrying its own number, which is read back from the middle
    // row below.
    const std::string path = MakeMovie({c.name, c.codec, c.rate, frames, 64, 32, c.extra});
    ASSERT_FALSE(path.empty());
    CFFmpegDecoder decoder;
    decoder.Open(path);
    EXPECT_EQ(decoder.GetWidth(), 64);
    EXPECT_EQ(decoder.GetHeight(), 32);
    EXPECT_NEAR(av_q2d(decoder.GetFrameRate()), c.fps, 1e-6);
    // One BGRA picture: 32 rows of 64 * 4 bytes.
    std::vector<uint8_t> pixels(64 * 4 * 32);
    int64_t start = 0, duration = 0;
    int32_t n = 0;
    // Matroska keeps times in whole milliseconds.
    const std::string name = c.name;
    // Times are in microseconds: picture n is due at n * 1e6 / fps. For example, picture 3 of the
    // 30000/1001 case is due at 100100. Matroska and WebM get 1000 of tolerance for
    // whole-millisecond rounding; the others get 1.5.
    const double tolerance = name.ends_with(".mkv") || name.ends_with(".webm") ? 1000 : 1.5;
    while (decoder.Next(start, duration) == CFFmpegDecoder::Result::Picture)
    {
        ASSERT_TRUE(decoder.ConvertTo(pixels.data(), 64 * 4, 32, AV_PIX_FMT_BGRA));
        // Row 16 of 32 is the middle row, at byte offset 64 * 4 * 16.
        EXPECT_EQ(ReadFrameNumber(&pixels[64 * 4 * 16]), n) << c.name;
        EXPECT_NEAR(static_cast<double>(start), n * 1e6 / c.fps, tolerance) << c.name << " picture " << n;
        EXPECT_NEAR(static_cast<double>(duration), 1e6 / c.fps, tolerance) << c.name;
        ++n;
    }
    EXPECT_EQ(n, frames) << "the last pictures held by the decoder come out too";
    EXPECT_EQ(decoder.GetFaultCount(), 0);
    // After the end, the end again.
    EXPECT_EQ(decoder.Next(start, duration), CFFmpegDecoder::Result::End);
    // Seeking back to a time finds its picture again.
    ASSERT_TRUE(decoder.Seek(0));
    ASSERT_EQ(decoder.Next(start, duration), CFFmpegDecoder::Result::Picture);
    EXPECT_EQ(start, 0);
}

// Test names must be identifiers, so each is the first five characters of the codec plus the
// index; for example, "libx264" at index 0 gives "libx20".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecoderCodecs,
    ::testing::Values(CodecCase{"h264.mp4", "libx264", "24", 24.0, "-g 8"},
                      CodecCase{"vp9.webm", "libvpx-vp9", "25", 25.0, "-deadline realtime -g 8"},
                      CodecCase{"mpeg4.avi", "mpeg4", "30", 30.0, "-q:v 2 -g 8"},
                      CodecCase{"ffv1.mkv", "ffv1", "60", 60.0, ""},
                      CodecCase{"ntsc.mp4", "libx264", "30000/1001", 30000.0 / 1001, ""}),
    [](const auto& info) { return std::string(info.param.codec).substr(0, 5) + std::to_string(info.index); });

TEST(Decoder, OpenErrorsNameTheFile)
{
    CFFmpegDecoder decoder;
    std::string text;
    const std::string missing = FixtureFolder() + "/missing.mp4";
    // A missing file gives 11067, and its message carries the path after "Name: ".
    EXPECT_EQ(ErrorOf([&] { decoder.Open(missing); }, &text), 11067);
    EXPECT_NE(text.find("Name: " + missing), std::string::npos);

    const std::string junk = FixtureFolder() + "/junk.mp4";
    // A text file gives 11116, and its message quotes the path.
    std::ofstream(junk) << "this is no movie at all";
    EXPECT_EQ(ErrorOf([&] { decoder.Open(junk); }, &text), 11116);
    EXPECT_EQ(text, "The multimedia file is invalid: '" + junk + "'");

    const std::string sound = FixtureFolder() + "/tone.wav";
    // A sound-only WAV made by ffmpeg opens as media but has no video stream, which gives 11117.
    ASSERT_EQ(movietest::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=0.2 '" + sound + "'"), 0);
    EXPECT_EQ(ErrorOf([&] { decoder.Open(sound); }, &text), 11117);
    EXPECT_EQ(text, "The file does not contain a video stream: '" + sound + "'");
    // After a failed Open the decoder reports itself closed.
    EXPECT_FALSE(decoder.IsOpen());
}

TEST(Decoder, DamagedFilesEndOrFailCleanly)
{
    for (const CodecCase& c : {CodecCase{"dmg264.mp4", "libx264", "25", 25, "-g 5"},
                               CodecCase{"dmgmpeg4.avi", "mpeg4", "25", 25, "-g 5"},
                               CodecCase{"dmgvp9.webm", "libvpx-vp9", "25", 25, "-deadline realtime -g 5"}})
    {
        const std::string path = MakeMovie({c.name, c.codec, c.rate, 50, 64, 32, c.extra});
        ASSERT_FALSE(path.empty());
        // Two truncations, at half and at 5 % of the file, and six bit-flipped copies, each with
        // its own seed and a second argument of 97 + seed * 13, from 110 to 175.
        std::vector<std::string> damaged = {TruncatedCopy(path, 0.5), TruncatedCopy(path, 0.05)};
        for (uint32_t seed = 1; seed <= 6; ++seed)
            damaged.push_back(BitFlippedCopy(path, 97 + seed * 13, seed));
        for (const std::string& file : damaged)
        {
            CFFmpegDecoder decoder;
            const int32_t error = ErrorOf([&] { decoder.Open(file); });
            // A damaged file may be refused at Open only with one of these four numbers. Any other
            // number fails the test, and a refused file is not decoded.
            if (error)
            {
                EXPECT_TRUE(error == 11116 || error == 11117 || error == 11053 || error == 11119)
                    << file << " " << error;
                continue;
            }
            std::vector<uint8_t> pixels(64 * 4 * 32);
            int64_t start = 0, duration = 0;
            int32_t n = 0;
            // On a 50-picture file, the 1000 cap turns a decoder that never ends into a failed
            // expectation rather than a hang.
            while (decoder.Next(start, duration) == CFFmpegDecoder::Result::Picture && n < 1000)
            {
                // The conversion result is not checked here: a damaged picture may fail to
                // convert, and only the loop's ending is tested.
                decoder.ConvertTo(pixels.data(), 64 * 4, 32, AV_PIX_FMT_BGRA);
                ++n;
            }
            EXPECT_LT(n, 1000) << file;
        }
    }
}

// A damaged key picture may claim a picture of hundreds of millions of
// pixels in a file of a few kilobytes: the decoder refuses it at once as a
// fault instead of spending seconds and hundreds of megabytes on each one.
TEST(Decoder, AKeyPictureClaimingAHugeSizeIsRefused)
{
    const std::string path = MakeMovie({"hugekey.webm", "libvpx", "25", 10, 64, 32, "-g 5"});
    ASSERT_FALSE(path.empty());
    // Every key picture's header says 11000 x 11000.
    int32_t keys = 0;
    // keys receives how many key pictures were rewritten. At least one is needed for the test to
    // mean anything.
    const std::string damaged = HugeKeyPictureCopy(path, 1, &keys);
    ASSERT_GE(keys, 1);

    CFFmpegDecoder decoder;
    // Open succeeds because the container still declares 64 x 32; the size claimed inside the key
    // pictures is only met while decoding.
    ASSERT_EQ(ErrorOf([&] { decoder.Open(damaged); }), 0) << "the file itself says 64 x 32";
    int64_t start = 0, duration = 0;
    int32_t n = 0;
    while (decoder.Next(start, duration) == CFFmpegDecoder::Result::Picture && n < 100)
    {
        // The product is taken in 64 bits. Every picture that does come out must stay within the
        // bound derived from the file's own size.
        EXPECT_LE(int64_t{decoder.GetPictureWidth()} * decoder.GetPictureHeight(),
                  CFFmpegDecoder::MaxPicturePixels(64, 32));
        ++n;
    }
    EXPECT_LT(n, 100);
    // The refused key pictures are counted as faults, and the loop ends well before the 100 cap.
    EXPECT_GE(decoder.GetFaultCount(), 1);
}

TEST(Decoder, PicturesMayGrowWithinABound)
{
    // For 64 x 32, four times 2048 pixels is 8192, below the 3840 x 2160 floor, so the floor is
    // returned. 3840 x 2160 may grow to four times itself. 16384 x 16384 stays at its own size
    // rather than four times it. A negative width falls to the floor.
    EXPECT_EQ(CFFmpegDecoder::MaxPicturePixels(64, 32), 3840 * 2160);
    EXPECT_EQ(CFFmpegDecoder::MaxPicturePixels(3840, 2160), 4 * 3840 * 2160);
    EXPECT_EQ(CFFmpegDecoder::MaxPicturePixels(16384, 16384), 16384 * 16384);
    EXPECT_EQ(CFFmpegDecoder::MaxPicturePixels(-1, 5), 3840 * 2160);
}

namespace
{
// The report's stream element, or an empty node.
XmlNode ReportStream(const XmlDocument& report, size_t index)
{
    // Stream elements are numbered from 1 (Stream1, Stream2 …) while the index is 0-based. A
    // missing element gives an empty node, which tests false.
    return report.AsNode().SelectSingleNode("MediaFile/Reports/Report/Streams/Stream" +
                                            std::to_string(index + 1));
}
} // namespace

TEST(LoadReport, TheStreamsAsFFprobeSeesThem)
{
    // One subtitle cue lasting half a second, muxed into the mkv case.
    const std::string subtitles = FixtureFolder() + "/report.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:00,500\nword\n";
    // Three containers: mp4 with AAC audio, mkv with PCM audio and SRT subtitles, and avi with
    // video only. MakeMovie's second argument adds the extra inputs.
    const std::string files[] = {
        MakeMovie({"report.mp4", "libx264", "30000/1001", 30, 64, 32, "-c:a aac"},
                  "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5"),
        MakeMovie({"report.mkv", "libvpx-vp9", "25", 25, 96, 48, "-c:a pcm_s16le -ac 2 -c:s srt"},
                  "-f lavfi -i sine=frequency=220:sample_rate=48000:duration=0.5 -i '" + subtitles + "'"),
        MakeMovie({"report.avi", "ffv1", "24", 12, 64, 32, ""}),
    };
    for (const std::string& path : files)
    {
        ASSERT_FALSE(path.empty());
        // The report is written beside the movie under this suffix. It is removed first so that a
        // report from an earlier run cannot pass.
        const std::string reportPath = path + "-VideoLoadReport.xml";
        std::filesystem::remove(reportPath);
        CFFmpegDecoder decoder;
        // Opening the movie writes the load report as a side effect; nothing else is called before
        // the report is read.
        decoder.Open(path);
        XmlDocument report;
        ASSERT_TRUE(report.LoadFile(reportPath)) << path;
        const XmlNode root = report.AsNode();
        EXPECT_EQ(PersistXML_GetAttribute(report.GetDocumentElement(), "xmlns:dt").value_or(""),
                  "urn:schemas-microsoft-com:datatypes");
        EXPECT_EQ(PersistXML_GetLong(root, "MediaFile/Reports/Report/HasVideo", -1), 1);
        // The source filter block holds the same class-id text that the codec map tests use for
        // FFmpeg.
        EXPECT_EQ(PersistXML_GetText(root, "MediaFile/Reports/Report/FilterBlocks/FilterBlock/Source", ""),
                  "{777B09FE-3980-4F01-BD77-F7F9A08A9594}");
        // ffprobe's JSON is the reference; each of its streams must match the report's stream at
        // the same position.
        const auto probe = nlohmann::json::parse(
            Capture("ffprobe -v quiet -print_format json -show_streams '" + path + "'"));
        const auto& streams = probe.at("streams");
        bool audio = false;
        for (size_t i = 0; i < streams.size(); ++i)
        {
            SCOPED_TRACE(path + " stream " + std::to_string(i + 1));
            const auto& s = streams[i];
            const XmlNode node = ReportStream(report, i);
            ASSERT_TRUE(node);
            const std::string type = s.at("codec_type");
            EXPECT_EQ(PersistXML_GetText(node, "StreamType", ""), type == "video"      ? "Video"
                                                                  : type == "audio"    ? "Audio"
                                                                  : type == "subtitle" ? "Subtitle"
                                                                                       : "Unknown");
            EXPECT_EQ(PersistXML_GetText(node, "Codec", ""), s.value("codec_name", ""));
            EXPECT_EQ(PersistXML_GetText(node, "Longname", ""), s.value("codec_long_name", ""));
            const std::string tag = s.at("codec_tag");
            // FourCC must contain the tag as at least four upper-case hex digits in parentheses;
            // for example, a tag of "0x1b" must appear as "(0x001B)".
            EXPECT_NE(PersistXML_GetText(node, "FourCC", "")
                          .find(tessaly::Format("(0x%04X)", std::stoul(tag, nullptr, 16))),
                      std::string::npos);
            // The report holds the same text with the slash replaced by a dot; for example,
            // "30000/1001" becomes "30000.1001".
            std::string rate = s.at("avg_frame_rate");
            rate[rate.find('/')] = '.';
            EXPECT_EQ(PersistXML_GetText(node, "FrameRate", ""), rate);
            // ffprobe omits duration_ts for some streams, and only those that have it are
            // compared.
            if (s.contains("duration_ts"))
            {
                EXPECT_EQ(PersistXML_GetLong(node, "Duration", -1), s.at("duration_ts").get<int64_t>());
            }
            if (type == "video")
            {
                EXPECT_EQ(PersistXML_GetLong(node, "Width", -1), s.at("width").get<int32_t>());
                EXPECT_EQ(PersistXML_GetLong(node, "Height", -1), s.at("height").get<int32_t>());
                // Every fixture's video stream is expected in YUV420P. The streamed pix_fmt shows
                // the actual format when they differ.
                EXPECT_EQ(PersistXML_GetLong(node, "PictureFormat", -1), AV_PIX_FMT_YUV420P)
                    << s.at("pix_fmt");
            }
            if (type == "audio")
            {
                audio = true;
                EXPECT_EQ(PersistXML_GetLong(node, "SampleRate", -1),
                          std::stoi(s.at("sample_rate").get<std::string>()));
                EXPECT_EQ(PersistXML_GetLong(node, "Channels", -1), s.at("channels").get<int32_t>());
                // Audio streams carry no picture size, so no Width element may appear.
                EXPECT_FALSE(node.SelectSingleNode("Width"));
            }
        }
        // Index streams.size() is one past ffprobe's last stream, so the report must hold no extra
        // Stream element.
        EXPECT_FALSE(ReportStream(report, streams.size())) << "one element a stream";
        // HasAudio is 1 exactly when ffprobe listed at least one audio stream.
        EXPECT_EQ(PersistXML_GetLong(root, "MediaFile/Reports/Report/HasAudio", -1), audio ? 1 : 0);
    }
}
