// Image files of the canvas: BMP round trips at each depth the writer gives,
// files read back by an independent reader, damaged BMP files refused with
// the load error, and a save that fails on a full disk leaving the old file.
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/rte_exception.h"
#include "display/engine/image_file.h"
#include "platform/display/pixel_format.h"

using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

// Each test gets its own scratch directory, removed whole afterwards, so the directory-count
// checks see only that test's files.
class CanvasImageFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart; tests within one
        // process reuse the name, which TearDown empties each time.
        dir = fs::temp_directory_path() / ("tessaly_image_file_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A failed Create is recorded through EXPECT_FALSE, which lets the test go on with whatever
    // pointer Create left.
    std::shared_ptr<Surface> MakeSurface(int32_t w, int32_t h, PixelFormat format = PixelFormat::Xrgb8888)
    {
        std::shared_ptr<Surface> s;
        EXPECT_FALSE(Failed(Surface::Create({w, h, format, MemoryKind::System}, nullptr, s)));
        return s;
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// A missing or unreadable file gives an empty vector, because the stream simply yields no bytes.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are on
    // disk before the caller reads or loads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
uint32_t Le32(const std::vector<uint8_t>& v, size_t at)
{
    // Reads the little-endian order BMP headers use: bytes 36 00 00 00 at offset 10 give 54.
    return v[at] | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    // Stores the low byte first, mirroring Le32: Put32(v, 10, 6) writes 06 00 00 00 into bytes 10
    // to 13.
    for (int i = 0; i < 4; ++i)
        v[at + i] = (x >> (8 * i)) & 0xFF;
}

// Pure primaries and greys that every depth shows exactly.
uint32_t ColorOf(int32_t x, int32_t y)
{
    static constexpr std::array<uint32_t, 6> kColors = {
        MakeColorRef(255, 0, 0), MakeColorRef(0, 255, 0),     MakeColorRef(0, 0, 255),
        MakeColorRef(0, 0, 0),   MakeColorRef(255, 255, 255), MakeColorRef(255, 255, 0)};
    // x*7 mod 6 equals x mod 6, so the index moves by 1 along a row and by 3 down a column:
    // neighbours always differ, and a shifted row or column changes colours.
    return kColors[size_t(x * 7 + y * 3) % kColors.size()];
}

void Paint(Surface& s)
{
    // Each colour is converted to the surface's own pixel format first, because SetPixel stores a
    // raw pixel value.
    for (int32_t y = 0; y < s.GetHeight(); ++y)
        for (int32_t x = 0; x < s.GetWidth(); ++x)
            s.SetPixel(x, y, s.ColorToSurfacePixel(ColorOf(x, y)));
}

// Turns a thrown CRteException into its error number and a normal return into 0, so tests compare
// codes without their own try blocks; other exceptions pass through.
int ErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        return int(e.ErrNum());
    }
    return 0;
}

TEST_F(CanvasImageFile, RoundTripsAtEachDepth)
{
    // Odd widths make every depth pad its rows.
    for (int bits : {16, 24, 32})
    {
        auto src = MakeSurface(7, 5);
        Paint(*src);
        const std::string name = Path("rt" + std::to_string(bits) + ".bmp");
        // At 24 bits a 7-pixel row is 21 bytes and is padded to 24; the file is read back twice,
        // by CBitmapFile for its size and by LoadImageIntoSurface for its pixels.
        WriteImageFileReplacing(name, EncodeBitmapFile(*src, src->GetRect(), bits));
        CBitmapFile bmp;
        ASSERT_EQ(bmp.Load(name), CBitmapFile::kLoaded) << bits;
        EXPECT_EQ(bmp.GetWidth(), 7);
        EXPECT_EQ(bmp.GetHeight(), 5);
        auto back = MakeSurface(7, 5);
        int32_t w = 0, h = 0;
        // The file's width and height come back through the optional pointers.
        LoadImageIntoSurface(*back, name, &w, &h);
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 5);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                ASSERT_EQ(back->GetPixelColor(x, y), ColorOf(x, y)) << bits << " at " << x << "," << y;
    }
}

TEST_F(CanvasImageFile, EightBitSurfaceKeepsItsIndicesAndPalette)
{
    auto src = MakeSurface(5, 3, PixelFormat::Pal8);
    auto palette = std::make_shared<Palette>();
    std::array<PaletteEntry, 256> entries{};
    for (int i = 0; i < 256; ++i)
        entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    ASSERT_FALSE(Failed(palette->SetEntries(0, 256, entries.data())));
    ASSERT_FALSE(Failed(src->SetPalette(palette)));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            src->SetPixel(x, y, uint32_t(x * 40 + y * 7));
    const std::string name = Path("pal.bmp");
    SaveSurfaceImage(*src, name);
    const auto bytes = ReadAll(name);
    // 14 + 40 + 1024 = 1078: all 256 four-byte entries are written although only 15 indices are
    // used.
    EXPECT_EQ(Le32(bytes, 10), 14u + 40 + 1024); // full colour table
    CBitmapFile bmp;
    ASSERT_EQ(bmp.Load(name), CBitmapFile::kLoaded);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            // The largest index, at (4, 2), is 174, inside the palette; (1, 2) stores 54 and must
            // read back as (54, 201, 162).
            const int i = x * 40 + y * 7;
            EXPECT_EQ(bmp.ColorAt(x, y), MakeColorRef(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
        }
}

TEST_F(CanvasImageFile, HeaderLayoutOfEachDepth)
{
    auto src = MakeSurface(3, 2);
    struct Case
    {
        int bits;
        uint32_t offset, compression, stride;
    };
    // 24 bits: 9 bytes per row padded to 12, pixels at 54 = 14 + 40. 32 and 16 bits: compression 3
    // (bit fields), pixels at 66, after three 4-byte colour masks; 6 bytes per 16-bit row pad to
    // 8.
    for (const Case& c : {Case{24, 54, 0, 12}, Case{32, 66, 3, 12}, Case{16, 66, 3, 8}})
    {
        const auto bytes = EncodeBitmapFile(*src, src->GetRect(), c.bits);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Le32(bytes, 10), c.offset) << c.bits;
        EXPECT_EQ(Le32(bytes, 2), c.offset + 2 * c.stride) << c.bits; // file size = offset + image size
        EXPECT_EQ(bytes.size(), c.offset + 2 * c.stride);
        EXPECT_EQ(Le32(bytes, 30), c.compression);
        // The image-size field at offset 34 is two rows of the padded stride.
        EXPECT_EQ(Le32(bytes, 34), 2 * c.stride);
    }
    // Eight bits needs a palette surface; the rectangle must lie on the surface.
    EXPECT_EQ(ErrorOf([&] { EncodeBitmapFile(*src, src->GetRect(), 8); }), 11008);
    // Rectangles are left, top, right, bottom: a right edge of 4 passes the 3-wide surface.
    EXPECT_EQ(ErrorOf([&] { EncodeBitmapFile(*src, Rect{1, 0, 4, 2}); }), 11008);
    // A rectangle of zero width gets the same error.
    EXPECT_EQ(ErrorOf([&] { EncodeBitmapFile(*src, Rect{1, 1, 1, 2}); }), 11008);
}

TEST_F(CanvasImageFile, SavedRectangleIsReadByAnIndependentReader)
{
    // Skipped when identify is not on the PATH.
    if (::system("command -v identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's identify is not installed (scripts/setup.sh installs imagemagick)";
    auto src = MakeSurface(9, 6);
    Paint(*src);
    // A 5 x 4 region from (2, 1), which is why the expected line starts with width 5 and height 4.
    const Rect r{2, 1, 7, 5};
    for (int bits : {16, 24, 32})
    {
        // Any extension: the file is a BMP file all the same.
        const std::string name = Path("ind" + std::to_string(bits) + ".png");
        WriteImageFileReplacing(name, EncodeBitmapFile(*src, r, bits));
        // Corners and one inner pixel: rows stored upside down or shifted show.
        std::string cmd = "identify -format '%m %w %h";
        std::string want = "BMP3 5 4";
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{4, 3}, std::pair{1, 2}, std::pair{4, 0}})
        {
            for (const char ch : {'r', 'g', 'b'})
                cmd += " %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}." + ch + ")]";
            const uint32_t c = ColorOf(r.left + x, r.top + y);
            want += " " + std::to_string(RedOf(c)) + " " + std::to_string(GreenOf(c)) + " " +
                    std::to_string(BlueOf(c));
        }
        // stderr is merged, so an identify error message shows up in the mismatch.
        cmd += "' '" + name + "' 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512] = {};
        // At most 511 bytes are read, keeping buf's last byte as a terminator; the expected line
        // is far shorter.
        const size_t n = fread(buf, 1, sizeof buf - 1, p);
        ::pclose(p);
        EXPECT_EQ(std::string(buf, n), want) << bits;
    }
}

TEST_F(CanvasImageFile, SavingOverALargerFileReplacesItWhole)
{
    const std::string name = Path("over.bmp");
    WriteAll(name, std::vector<uint8_t>(100000, 0xAB));
    auto src = MakeSurface(4, 4);
    SaveSurfaceImage(*src, name);
    // 66 header bytes plus four 16-byte rows is the 32-bit layout, so nothing of the 100000 old
    // bytes remains past the new end.
    EXPECT_EQ(fs::file_size(name), 66u + 64);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary left
}

// Builds a small well-formed BMP to be damaged field by field.
std::vector<uint8_t> GoodBitmap(int bits = 8)
{
    // 4 x 2 at 8 bits: pixels start at 1078, rows are 4 bytes, 8 pixel bytes in all.
    auto src = std::shared_ptr<Surface>();
    Surface::Create({4, 2, bits == 8 ? PixelFormat::Pal8 : PixelFormat::Xrgb8888, MemoryKind::System},
                    nullptr, src);
    return EncodeBitmapFile(*src, src->GetRect(), bits);
}

TEST_F(CanvasImageFile, DamagedBitmapsFailWithTheLoadError)
{
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int code;
    };
    // Field offsets: 10 pixel offset, 14 info-header size, 18 width, 22 height, 26 planes, 28
    // depth, 30 compression, 46 palette count. Offset 60 ends before the 1078th byte where the
    // table ends; a height of 3 needs 12 pixel bytes where there are 8.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, CBitmapFile::kNoFileHeader},
        {"file header cut", [](auto& b) { b.resize(10); }, CBitmapFile::kNoFileHeader},
        {"not BM", [](auto& b) { b[0] = 0xFF, b[1] = 0xD8; }, CBitmapFile::kNotBitmap},
        {"info header cut", [](auto& b) { b.resize(30); }, CBitmapFile::kBadInfoHeader},
        {"offset past the end", [](auto& b) { Put32(b, 10, 0x7FFFFFF0); }, CBitmapFile::kBadInfoHeader},
        {"offset inside the file header", [](auto& b) { Put32(b, 10, 6); }, CBitmapFile::kBadInfoHeader},
        {"offset before the colour table ends", [](auto& b) { Put32(b, 10, 60); },
         CBitmapFile::kBadInfoHeader},
        {"info size too large", [](auto& b) { Put32(b, 14, 5000); }, CBitmapFile::kBadInfoHeader},
        {"info size too small", [](auto& b) { Put32(b, 14, 12); }, CBitmapFile::kBadInfoHeader},
        {"zero width", [](auto& b) { Put32(b, 18, 0); }, CBitmapFile::kBadInfoHeader},
        {"negative width", [](auto& b) { Put32(b, 18, uint32_t(-4)); }, CBitmapFile::kBadInfoHeader},
        {"zero height", [](auto& b) { Put32(b, 22, 0); }, CBitmapFile::kBadInfoHeader},
        {"most negative height", [](auto& b) { Put32(b, 22, 0x80000000u); }, CBitmapFile::kBadInfoHeader},
        {"huge width", [](auto& b) { Put32(b, 18, 0x7FFFFFFF); }, CBitmapFile::kBadInfoHeader},
        {"huge height", [](auto& b) { Put32(b, 22, 1000000); }, CBitmapFile::kBadInfoHeader},
        {"height past the pixels", [](auto& b) { Put32(b, 22, 3); }, CBitmapFile::kNoPixels},
        {"pixels cut", [](auto& b) { b.resize(b.size() - 1); }, CBitmapFile::kNoPixels},
        {"two planes", [](auto& b) { b[26] = 2; }, CBitmapFile::kBadInfoHeader},
        {"depth 7", [](auto& b) { b[28] = 7; }, CBitmapFile::kBadInfoHeader},
        {"depth 0", [](auto& b) { b[28] = 0; }, CBitmapFile::kBadInfoHeader},
        {"run-length compression", [](auto& b) { b[30] = 1; }, CBitmapFile::kBadInfoHeader},
        {"JPEG compression", [](auto& b) { b[30] = 4; }, CBitmapFile::kBadInfoHeader},
        {"masks on 8 bits", [](auto& b) { b[30] = 3; }, CBitmapFile::kBadInfoHeader},
        {"palette count too big", [](auto& b) { Put32(b, 46, 257); }, CBitmapFile::kBadInfoHeader},
        {"palette count huge", [](auto& b) { Put32(b, 46, 0x40000000); }, CBitmapFile::kBadInfoHeader},
    };
    for (const Case& c : cases)
    {
        // Each case damages a fresh copy, so the damages never combine.
        auto bytes = GoodBitmap();
        c.damage(bytes);
        CBitmapFile mem;
        // The same bytes are checked from memory, from a file, and through LoadImageIntoSurface,
        // which must raise the single load error 11049 whatever the reader's code.
        EXPECT_EQ(mem.LoadFromMemory(bytes), c.code) << c.what;
        EXPECT_FALSE(mem.IsLoaded()) << c.what;
        EXPECT_EQ(mem.GetWidth(), 0) << c.what;
        const std::string name = Path("bad.Bmp");
        WriteAll(name, bytes);
        CBitmapFile file;
        EXPECT_EQ(file.Load(name), c.code) << c.what;
        auto target = MakeSurface(4, 2);
        // Starting at -1 shows that the failing load wrote 0 into the width.
        int32_t w = -1;
        EXPECT_EQ(ErrorOf([&] { LoadImageIntoSurface(*target, name, &w); }), 11049) << c.what;
        EXPECT_EQ(w, 0) << c.what;
    }
    // Damage to the colour masks of a 32-bit file.
    auto bytes = GoodBitmap(32);
    // The first mask follows the 40-byte info header at 54; 0xF0F0 has two separate runs of set
    // bits.
    Put32(bytes, 54, 0xF0F0); // not one run of bits
    CBitmapFile bmp;
    EXPECT_EQ(bmp.LoadFromMemory(bytes), CBitmapFile::kBadInfoHeader);
    EXPECT_EQ(bmp.Load(Path("missing.bmp")), CBitmapFile::kCannotOpen);
    // A directory is refused like a missing file.
    EXPECT_EQ(bmp.Load(dir), CBitmapFile::kCannotOpen);
}

TEST_F(CanvasImageFile, ReadsLowDepthsTopDownRowsAndLongerHeaders)
{
    // 1-bit, 3 x 2, top-down rows, two colours used; then 4-bit with a
    // 108-byte header.
    std::vector<uint8_t> b(14 + 40 + 8 + 8, 0);
    // 1-bit file: 14 + 40 header bytes, two 4-byte palette entries, then two rows of 3 bits each
    // padded to 4 bytes.
    b[0] = 'B', b[1] = 'M';
    Put32(b, 10, 14 + 40 + 8);
    Put32(b, 14, 40);
    Put32(b, 18, 3);
    // A negative height stores the rows top-down, so the first stored row, at 62, is row 0.
    Put32(b, 22, uint32_t(-2));
    b[26] = 1;
    b[28] = 1;
    Put32(b, 46, 2);
    // Palette entries are stored blue, green, red, reserved: byte 60 is entry 1's red. Entry 0
    // stays zero, which reads back as 0.
    b[54 + 4 + 2] = 0xFF; // colour 1 red
    b[62] = 0b10100000;   // row 0: 1 0 1
    b[66] = 0b01000000;   // row 1: 0 1 0
    CBitmapFile bmp;
    ASSERT_EQ(bmp.LoadFromMemory(b), CBitmapFile::kLoaded);
    EXPECT_EQ(bmp.ColorAt(0, 0), MakeColorRef(255, 0, 0));
    EXPECT_EQ(bmp.ColorAt(1, 0), 0u);
    EXPECT_EQ(bmp.ColorAt(1, 1), MakeColorRef(255, 0, 0));
    EXPECT_EQ(bmp.ColorAt(3, 0), 0u); // outside

    // 4-bit file: with the count at 46 left 0, the reader takes 16 entries (64 bytes), and the
    // one-byte row of two pixels is padded to 4.
    std::vector<uint8_t> c(14 + 108 + 64 + 4, 0);
    c[0] = 'B', c[1] = 'M';
    Put32(c, 10, 14 + 108 + 64);
    Put32(c, 14, 108);
    Put32(c, 18, 2);
    Put32(c, 22, 1);
    c[26] = 1;
    c[28] = 4;
    c[14 + 108 + 4 * 5 + 1] = 0xFF; // colour 5 green
    // The high nibble is pixel 0 and the low nibble pixel 1, so 0x05 makes pixel 1 colour 5.
    c[14 + 108 + 64] = 0x05;        // pixels 0, 5
    ASSERT_EQ(bmp.LoadFromMemory(c), CBitmapFile::kLoaded);
    EXPECT_EQ(bmp.ColorAt(0, 0), 0u);
    EXPECT_EQ(bmp.ColorAt(1, 0), MakeColorRef(0, 255, 0));

    // Drawing stretches onto a larger rectangle and never past the surface.
    auto target = MakeSurface(3, 3);
    // The 2 x 1 image is stretched to a 4 x 4 rectangle on a 3 x 3 surface; Draw still succeeds,
    // and the checks put the border between the two pixels between x 1 and 2.
    ASSERT_TRUE(bmp.Draw(*target, {0, 0, 4, 4}));
    EXPECT_EQ(target->GetPixelColor(2, 2), MakeColorRef(0, 255, 0));
    EXPECT_EQ(target->GetPixelColor(1, 2), 0u);
}

TEST_F(CanvasImageFile, OtherKindsGoThroughThePlatformDecoder)
{
    // A JPEG named as a BMP is read by the BMP reader and refused.
    const std::string fake = Path("photo.BMP");
    WriteAll(fake, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    auto target = MakeSurface(8, 8);
    // The .BMP extension sends these bytes to the BMP reader, which refuses them with the same
    // load error.
    EXPECT_EQ(ErrorOf([&] { LoadImageIntoSurface(*target, fake); }), 11049);
    EXPECT_EQ(ErrorOf([&] { LoadImageIntoSurface(*target, ""); }), 11049);
    // An empty path and a missing file raise the same error.
    EXPECT_EQ(ErrorOf([&] { LoadImageIntoSurface(*target, Path("none.png")); }), 11049);
    // A BMP under another extension is decoded by the platform; it lands at
    // the top left at its own size, clipped to the surface.
    auto src = MakeSurface(10, 3);
    Paint(*src);
    const std::string other = Path("wide.img");
    SaveSurfaceImage(*src, other);
    int32_t w = 0, h = 0;
    LoadImageIntoSurface(*target, other, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 3);
    // The 10 x 3 image is cut off at the 8-wide surface's right edge; row 3 lies below it and
    // keeps 0.
    EXPECT_EQ(target->GetPixelColor(7, 2), ColorOf(7, 2));
    EXPECT_EQ(target->GetPixelColor(7, 3), 0u);
}

TEST_F(CanvasImageFile, FullDiskLeavesTheOldFile)
{
    const std::string name = Path("keep.bmp");
    const std::vector<uint8_t> old(5000, 0x5A);
    WriteAll(name, old);
    // Forked, so the file-size limit and the ignored signal apply only to the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // 2000 bytes is far below a 64 x 64 save, which needs more than 16 KB.
        rlimit lim{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto src = MakeSurface(64, 64);
        int code = 0;
        try
        {
            SaveSurfaceImage(*src, name);
        }
        catch (const CRteException& e)
        {
            code = int(e.ErrNum());
        }
        ::_exit(code == 11010 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with 11010";
    // The 5000 old bytes are intact even though they exceed the child's limit, since that limit
    // only held back the child's writes.
    EXPECT_EQ(ReadAll(name), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(CanvasImageFile, UncreatableFileIsFatal)
{
    auto src = MakeSurface(2, 2);
    try
    {
        // The parent directories do not exist, so the file cannot be created at all.
        SaveSurfaceImage(*src, Path("no/such/dir/x.bmp"));
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 11009u);
        EXPECT_TRUE(e.IsFatal());
    }
    // An empty name gets the load error number 11049, not the creation error 11009.
    EXPECT_EQ(ErrorOf([&] { SaveSurfaceImage(*src, ""); }), 11049);
}

} // namespace
