#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/display/png_writer.h"
#include "platform/gfx/image_file.h"

using namespace tessaly;
using namespace tessaly::gfx;

namespace
{

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}

// A 24-bit bottom-up BMP of the given size whose pixels are all the colour.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, bool withPixels = true)
{
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t pixels = withPixels ? rowBytes * uint32_t(h) : 0;
    std::vector<uint8_t> v(54 + pixels, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, uint32_t(w));
    Put32(v, 22, uint32_t(h));
    Put16(v, 26, 1);
    Put16(v, 28, 24);
    Put32(v, 34, pixels);
    for (uint32_t y = 0; withPixels && y < uint32_t(h); ++y)
        for (uint32_t x = 0; x < uint32_t(w); ++x)
        {
            uint8_t* p = &v[54 + y * rowBytes + x * 3];
            p[0] = b, p[1] = g, p[2] = r;
        }
    return v;
}

std::filesystem::path TempPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() /
           ("tessaly-img-" + std::to_string(::getpid()) + "-" + name);
}

// A JPEG ImageMagick makes from its arguments; false when it cannot be made.
bool ImageFileMadeJpeg(const std::string& arguments, std::vector<uint8_t>& data)
{
    const auto jpeg = TempPath("made.jpg");
    const std::string command = "convert " + arguments + " '" + jpeg.string() + "' 2>/dev/null";
    if (std::system("command -v convert >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(jpeg, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(jpeg);
    return !data.empty();
}

// An 8 x 8 JPEG of one colour as ImageMagick writes it; false when it
// cannot be made.
bool ImageFileColourJpeg(std::vector<uint8_t>& data)
{
    return ImageFileMadeJpeg("-size 8x8 xc:'#3080C0'", data);
}

} // namespace

TEST(ImageFile, DecodesBmpGifAndPngOntoThirtyTwoBits)
{
    std::shared_ptr<display::Surface> s;
    std::string error;
    ASSERT_TRUE(DecodeImage(Bmp(3, 2, 10, 20, 30), s, error)) << error;
    EXPECT_EQ(s->GetWidth(), 3);
    EXPECT_EQ(s->GetFormat(), display::PixelFormat::Xrgb8888);
    EXPECT_EQ(s->GetPixelColor(2, 1), display::MakeColorRef(10, 20, 30));

    const std::vector<uint8_t> gif = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1, 0, 0x80, 0,
                                      0,   0xFF, 0,   0,   0,   0,   0, 0x2C, 0, 0, 0,    0,
                                      1,   0,    1,   0,   0,   2,   2, 0x44, 1, 0, 0x3B};
    ASSERT_TRUE(DecodeImage(gif, s, error)) << error;
    EXPECT_EQ(s->GetPixelColor(0, 0), display::MakeColorRef(255, 0, 0));

    // A PNG written by the frame dumper reads back pixel for pixel.
    std::shared_ptr<display::Surface> src;
    ASSERT_EQ(display::Surface::Create({5, 4, display::PixelFormat::Xrgb8888, display::MemoryKind::System},
                                       nullptr, src),
              display::kOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src->SetPixel(x, y, uint32_t(0x010203 * (x + 5 * y)));
    const auto png = TempPath("roundtrip.png");
    ASSERT_TRUE(display::WritePng(*src, png, error)) << error;
    ASSERT_TRUE(LoadImageFile(png, s, error)) << error;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(s->GetPixel(x, y), src->GetPixel(x, y));
    std::filesystem::remove(png);
}

TEST(ImageFile, DecodesJpegWhereItCanBeMade)
{
    const auto jpeg = TempPath("blue.jpg");
    const std::string command = "convert -size 8x8 xc:'#0000FF' '" + jpeg.string() + "' 2>/dev/null";
    if (std::system("command -v convert >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed (setup installs imagemagick)";
    std::shared_ptr<display::Surface> s;
    std::string error;
    ASSERT_TRUE(LoadImageFile(jpeg, s, error)) << error;
    EXPECT_GT(display::BlueOf(s->GetPixelColor(4, 4)), 240);
    EXPECT_LT(display::RedOf(s->GetPixelColor(4, 4)), 16);
    std::ifstream in(jpeg, std::ios::binary);
    std::vector<uint8_t> cut(std::istreambuf_iterator<char>(in), {});
    cut.resize(cut.size() * 2 / 3);
    EXPECT_FALSE(DecodeImage(cut, s, error));
    EXPECT_FALSE(s);
    std::filesystem::remove(jpeg);
}

// A damaged JPEG whose scan uses a Huffman table it never defines (here the
// second AC table's segment turned into a second copy of the first) is
// refused; the decoder alone would read that table from whatever memory held.
TEST(ImageFile, AJpegScanWithAnUndefinedTableIsRefused)
{
    std::vector<uint8_t> data;
    if (!ImageFileColourJpeg(data))
        GTEST_SKIP() << "ImageMagick's convert is not installed (setup installs imagemagick)";
    std::shared_ptr<display::Surface> s;
    std::string error;
    ASSERT_TRUE(DecodeImage(data, s, error)) << error;
    bool changed = false;
    for (size_t i = 2; i + 4 < data.size() && !changed; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC4 && data[i + 4] == 0x11)
        {
            data[i + 4] = 0x10;
            changed = true;
        }
    ASSERT_TRUE(changed) << "no second AC table in the file";
    EXPECT_FALSE(DecodeImage(data, s, error));
    EXPECT_FALSE(s);
    EXPECT_NE(error.find("Huffman table"), std::string::npos) << error;
}

// A JPEG Huffman table of more than 256 codes is refused before the decoder
// sees it: the decoder would write the codes past its table. Found where the
// segments lead, and where the table follows padding after a segment (the
// decoder skips padding before the frame header).
TEST(ImageFile, AJpegHuffmanTableOfMoreThan256CodesIsRefused)
{
    std::vector<uint8_t> good;
    if (!ImageFileColourJpeg(good))
        GTEST_SKIP() << "ImageMagick's convert is not installed (setup installs imagemagick)";
    size_t table = 0;
    for (size_t i = 2; i + 5 < good.size() && !table; ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC4)
            table = i;
    ASSERT_NE(table, 0u) << "no Huffman table segment in the file";
    enum class HuffmanWhere
    {
        InItsSegment,
        AfterPadding,
        BeforeTheFrameHeader, // read already when the size is read
    };
    struct HuffmanCase
    {
        const char* name;
        HuffmanWhere where;
    };
    for (const HuffmanCase& c : {HuffmanCase{"in its segment", HuffmanWhere::InItsSegment},
                                 HuffmanCase{"after padding", HuffmanWhere::AfterPadding},
                                 HuffmanCase{"before the frame header", HuffmanWhere::BeforeTheFrameHeader}})
    {
        std::vector<uint8_t> data = good;
        if (c.where == HuffmanWhere::BeforeTheFrameHeader)
        {
            std::vector<uint8_t> segment = {0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF, 0xFF};
            segment.resize(21, 0);
            data.insert(data.begin() + 2, segment.begin(), segment.end());
        }
        else
        {
            data[table + 5] = 0xFF; // the counts of 1- and 2-bit codes
            data[table + 6] = 0xFF;
        }
        if (c.where == HuffmanWhere::AfterPadding)
            data.insert(data.begin() + std::ptrdiff_t(table), {0x00, 0x17, 0x2A});
        std::shared_ptr<display::Surface> s;
        std::string error;
        EXPECT_FALSE(DecodeImage(data, s, error)) << c.name;
        EXPECT_FALSE(s) << c.name;
        EXPECT_NE(error.find("more than 256 codes"), std::string::npos) << c.name << ": " << error;
    }
}

// A 16 x 16 gradient JPEG made by ImageMagick with the given options; false
// when it cannot be made.
bool ImageFileGradientJpeg(const std::string& options, std::vector<uint8_t>& data)
{
    return ImageFileMadeJpeg("-size 16x16 gradient:red-blue " + options, data);
}

// The file with the first table of its nth Huffman table segment holding
// more than 256 codes.
std::vector<uint8_t> ImageFileWithTooManyCodes(std::vector<uint8_t> jpeg, int nth)
{
    for (size_t i = 2; i + 21 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4 && nth-- == 0)
        {
            jpeg[i + 5 + 14] = 0xFF;
            jpeg[i + 5 + 15] = 0xFF;
            return jpeg;
        }
    ADD_FAILURE() << "no such Huffman table segment";
    return jpeg;
}

// The same, wherever else the decoder meets the table: after fill bytes
// before the start-of-image marker (the decoder takes any number of them),
// and between the scans of a progressive file (where the decoder stands
// after a scan depends on how its data decodes).
TEST(ImageFile, AJpegHuffmanTableOfMoreThan256CodesIsRefusedAfterFillBytesAndBetweenScans)
{
    std::vector<uint8_t> baseline, progressive;
    if (!ImageFileGradientJpeg("", baseline) || !ImageFileGradientJpeg("-interlace Plane", progressive))
        GTEST_SKIP() << "ImageMagick's convert is not installed (setup installs imagemagick)";
    std::shared_ptr<display::Surface> s;
    std::string error;
    ASSERT_TRUE(DecodeImage(baseline, s, error)) << error;
    ASSERT_TRUE(DecodeImage(progressive, s, error)) << error;
    std::vector<uint8_t> filled = ImageFileWithTooManyCodes(baseline, 0);
    filled.insert(filled.begin(), {0xFF, 0xFF});
    const struct
    {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"after fill bytes before the start marker", filled},
        {"between the scans of a progressive file", ImageFileWithTooManyCodes(progressive, 8)},
        {"the last segment of a progressive file", ImageFileWithTooManyCodes(progressive, 9)},
    };
    for (const auto& c : cases)
    {
        s.reset();
        error.clear();
        EXPECT_FALSE(DecodeImage(c.data, s, error)) << c.what;
        EXPECT_FALSE(s) << c.what;
        EXPECT_NE(error.find("more than 256 codes"), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ImageFile, MalformedFilesGiveErrors)
{
    std::vector<uint8_t> truncatedPng;
    {
        std::shared_ptr<display::Surface> src;
        ASSERT_EQ(display::Surface::Create(
                      {64, 64, display::PixelFormat::Xrgb8888, display::MemoryKind::System}, nullptr, src),
                  display::kOk);
        for (int i = 0; i < 64; ++i)
            src->SetPixel(i, i, 0xFFFFFF);
        const auto png = TempPath("cut.png");
        std::string error;
        ASSERT_TRUE(display::WritePng(*src, png, error));
        std::ifstream in(png, std::ios::binary);
        truncatedPng.assign(std::istreambuf_iterator<char>(in), {});
        truncatedPng.resize(truncatedPng.size() / 2);
        std::filesystem::remove(png);
    }
    std::vector<uint8_t> wrongHeader = Bmp(2, 2, 1, 2, 3);
    wrongHeader[0] = 'X';
    std::vector<uint8_t> hugeBmp = Bmp(2, 2, 1, 2, 3);
    Put32(hugeBmp, 18, 60000);
    Put32(hugeBmp, 22, 60000);
    std::vector<uint8_t> negativeBmp = Bmp(2, 2, 1, 2, 3);
    Put32(negativeBmp, 18, uint32_t(-5));
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"wrong header", wrongHeader},
        {"truncated png", truncatedPng},
        {"bmp without pixels", Bmp(4, 4, 1, 2, 3, false)},
        {"huge dimensions", hugeBmp},
        {"negative width", negativeBmp},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<display::Surface> s;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.data, s, error)) << c.what;
        EXPECT_FALSE(s) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ImageFile, SizeIsCheckedBeforeDecodingAndSurfaceFailuresReported)
{
    std::shared_ptr<display::Surface> s;
    std::string error;
    ImageLimits small;
    small.maxPixels = 5;
    EXPECT_FALSE(DecodeImage(Bmp(3, 2, 1, 2, 3), s, error, small));
    EXPECT_NE(error.find("3 x 2"), std::string::npos) << error;
    auto budget = std::make_shared<display::VideoMemory>(10);
    EXPECT_FALSE(DecodeImage(Bmp(3, 2, 1, 2, 3), s, error, {}, display::MemoryKind::Video, budget));
    EXPECT_NE(error.find("video memory"), std::string::npos) << error;
    EXPECT_FALSE(LoadImageFile("/nonexistent/picture.png", s, error));
    EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos);
}
