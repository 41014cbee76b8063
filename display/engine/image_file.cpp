/*
 * Reads uncompressed or bit-field BMP pictures from a file or from memory into a CBitmapFile,
 * which keeps the header, colour table, channel masks and rows, and hands out pixel colours or
 * scales the picture onto a display surface. Load and LoadFromMemory must call Parse before
 * reading any pixels, because the stride and row count it stores decide how many pixel bytes
 * follow. EncodeBitmapFile works the other way, packing a surface rectangle into BMP bytes at 8,
 * 16, 24 or 32 bits. WriteImageFileReplacing writes such bytes to a temporary file beside the
 * target and renames it over the target only after a full write and sync. LoadImageIntoSurface and
 * SaveSurfaceImage join these steps to a display surface.
 */
#include "display/engine/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "display/engine/display_strings.h"
#include "platform/display/pixel_format.h"
#include "platform/gfx/image_file.h"

namespace display = tessaly::display;

namespace
{

// File header layout: "BM" at byte 0, total size at 2, pixel offset at 10. The 40-byte info header
// follows it; kRgb and kBitFields are the compression codes this reader accepts.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;

// Little-endian reads; the caller must make sure the 2 or 4 bytes exist.
uint32_t Le16(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8);
}
uint32_t Le32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Writes into positions that already exist and never grows the vector, so the caller sizes it
// first.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = x & 0xFF;
    v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = (x >> (8 * i)) & 0xFF;
}

// Bytes of one stored row: whole 32-bit words.
uint64_t StrideOf(uint64_t width, int bits)
{
    // Example: width 3 at 24 bits is 72 bits, (72+31)/32 = 3 words, so 12 bytes; width 5 at 1 bit
    // is (5+31)/32 = 1 word, so 4 bytes.
    return (width * uint64_t(bits) + 31) / 32 * 4;
}

// A channel of a pixel value through its mask, scaled to 0..255.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    // A zero mask gives 0, which also keeps max from being zero in the division. Example: mask
    // 0x7C00 gives shift 10 and max 31, so a field of 16 becomes (16*255+15)/31 = 132.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    const uint32_t max = mask >> shift;
    return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// Contiguous masks within the pixel's bits; anything else is a damaged header.
bool ValidMask(uint32_t mask, int bits)
{
    // The shift check is skipped at 32 bits, where shifting by 32 is undefined. After the trailing
    // zeros are dropped, contiguous ones form 2^k-1, so m&(m+1) is 0: 0x07E0 becomes 0x3F and
    // passes, while 0b101 fails.
    if (mask == 0)
        return true;
    if (bits < 32 && (mask >> bits) != 0)
        return false;
    uint32_t m = mask;
    while (!(m & 1))
        m >>= 1;
    return (m & (m + 1)) == 0;
}

} // namespace

// Returns the object to its empty state. Every load starts here, and every failure path ends here,
// so no fields from a rejected file remain.
void CBitmapFile::Clear()
{
    m_width = m_height = 0;
    m_bTopDown = false;
    m_bitCount = 0;
    m_stride = 0;
    std::fill(std::begin(m_masks), std::end(m_masks), 0u);
    m_colors.clear();
    m_header.clear();
    m_pixels.clear();
}

int CBitmapFile::Load(const std::filesystem::path& name)
{
    Clear();
    std::ifstream in(name, std::ios::binary);
    std::error_code ec;
    // The stream check alone would not reject a path that is not a regular file, such as a
    // directory.
    if (!in || !std::filesystem::is_regular_file(name, ec))
        return kCannotOpen;
    const uint64_t fileSize = std::filesystem::file_size(name, ec);
    if (ec)
        return kCannotOpen;
    uint8_t fileHeader[kFileHeaderSize];
    if (fileSize < kFileHeaderSize || !in.read(reinterpret_cast<char*>(fileHeader), kFileHeaderSize))
        return kNoFileHeader;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return kNotBitmap;
    const uint32_t offset = Le32(fileHeader + 10);
    // The offset must leave room for the 40-byte info header and must not pass the end of the
    // file. Everything between the two headers and the pixels (masks, colour table, any gap) goes
    // to Parse.
    if (offset < kFileHeaderSize + kInfoHeaderSize || offset > fileSize)
        return kBadInfoHeader;
    std::vector<uint8_t> header(offset - kFileHeaderSize);
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size())))
        return kBadInfoHeader;
    // The pixels are read only as far as the header says they go: a file
    // with a long tail costs no more memory than its picture.
    const int r = Parse(header);
    if (r != kLoaded)
        return r;
    // Stride times rows, both set by Parse, computed in 64 bits. Because offset was checked
    // against fileSize, the subtraction cannot wrap.
    const uint64_t need = uint64_t(m_stride) * uint64_t(m_height);
    if (fileSize - offset < need)
    {
        Clear();
        return kNoPixels;
    }
    // The rows are read into a local and moved in only on success, so a short read never leaves a
    // half-filled picture.
    std::vector<uint8_t> pixels(need);
    if (!in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(need)))
    {
        Clear();
        return kNoPixels;
    }
    m_pixels = std::move(pixels);
    return kLoaded;
}

int CBitmapFile::LoadFromMemory(std::span<const uint8_t> data)
{
    Clear();
    if (data.size() < kFileHeaderSize)
        return kNoFileHeader;
    if (data[0] != 'B' || data[1] != 'M')
        return kNotBitmap;
    // Same checks as Load; the header passed to Parse is a view into data, not a copy.
    const uint32_t offset = Le32(data.data() + 10);
    if (offset < kFileHeaderSize + kInfoHeaderSize || offset > data.size())
        return kBadInfoHeader;
    const int r = Parse(data.subspan(kFileHeaderSize, offset - kFileHeaderSize));
    if (r != kLoaded)
        return r;
    const uint64_t need = uint64_t(m_stride) * uint64_t(m_height);
    if (data.size() - offset < need)
    {
        Clear();
        return kNoPixels;
    }
    // Exactly the bytes the header calls for are copied, and any trailing data is ignored.
    m_pixels.assign(data.begin() + offset, data.begin() + offset + ptrdiff_t(need));
    return kLoaded;
}

// Checks the info header and colour table (everything between the file
// header and the pixels) and keeps what drawing needs; the height kept is
// the row count, whichever way the rows run.
int CBitmapFile::Parse(std::span<const uint8_t> header)
{
    // Also clears masks or table entries stored before a later check fails.
    const auto fail = [this]
    {
        Clear();
        return int(kBadInfoHeader);
    };
    if (header.size() < kInfoHeaderSize)
        return fail();
    const uint8_t* h = header.data();
    // Info header fields: size at 0, width 4, height 8, planes 12, bit count 14, compression 16,
    // colours used 32.
    const uint32_t infoSize = Le32(h);
    const int32_t width = int32_t(Le32(h + 4));
    const int32_t height = int32_t(Le32(h + 8));
    const uint32_t planes = Le16(h + 12);
    const int bits = int(Le16(h + 14));
    const uint32_t compression = Le32(h + 16);
    const uint32_t colorsUsed = Le32(h + 32);
    // infoSize may be larger than 40 for longer header versions, but it must fit inside the bytes
    // given.
    if (infoSize < kInfoHeaderSize || infoSize > header.size() || planes != 1)
        return fail();
    const tessaly::gfx::ImageLimits limits;
    // A negative height marks top-down rows. INT32_MIN is refused because negating it would
    // overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN || width > limits.maxWidth)
        return fail();
    const int32_t rows = height < 0 ? -height : height;
    // The pixel count is computed in 64 bits so a large width times rows cannot wrap before the
    // limit check.
    if (rows > limits.maxHeight || uint64_t(width) * uint64_t(rows) > limits.maxPixels)
        return fail();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail();
    if (compression != kRgb && !(compression == kBitFields && (bits == 16 || bits == 32)))
        return fail();
    // at marks where the colour table starts, right after the info header.
    size_t at = infoSize;
    if (compression == kBitFields)
    {
        // The masks follow a 40-byte header and sit inside the longer ones.
        const size_t masksAt = kInfoHeaderSize;
        // With a 40-byte header the masks take the 12 bytes after it, so the table moves 12 bytes
        // later. Longer headers already hold the masks at bytes 40 to 51 inside their own length.
        if (infoSize == kInfoHeaderSize)
            at += 12;
        if (masksAt + 12 > header.size())
            return fail();
        for (int i = 0; i < 3; ++i)
        {
            m_masks[i] = Le32(h + masksAt + 4 * i);
            if (!ValidMask(m_masks[i], bits))
                return fail();
        }
    }
    else if (bits == 16)
    {
        // Without bit fields, 16 bits are read as 5-5-5. 32 bits use the 8-8-8 masks below; 24
        // bits are read byte by byte in ColorAt and never use masks.
        m_masks[0] = 0x7C00;
        m_masks[1] = 0x03E0;
        m_masks[2] = 0x001F;
    }
    else if (bits >= 24)
    {
        m_masks[0] = 0xFF0000;
        m_masks[1] = 0xFF00;
        m_masks[2] = 0xFF;
    }
    if (bits <= 8)
    {
        // A colours-used value of 0 means a full table, e.g. 16 entries at 4 bits. The table is
        // always sized full, so any index the pixel bits can form is in range; entries not listed
        // stay 0.
        const uint32_t full = 1u << bits;
        const uint32_t count = colorsUsed == 0 ? full : colorsUsed;
        if (count > full || at + uint64_t(count) * 4 > header.size())
            return fail();
        m_colors.resize(full, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t* q = h + at + 4 * i; // blue, green, red, reserved
            m_colors[i] = display::MakeColorRef(q[2], q[1], q[0]);
        }
    }
    m_width = width;
    m_height = rows;
    m_bTopDown = height < 0;
    m_bitCount = bits;
    m_stride = uint32_t(StrideOf(uint64_t(width), bits));
    m_header.assign(header.begin(), header.end());
    return kLoaded;
}

uint32_t CBitmapFile::ColorAt(int32_t x, int32_t y) const
{
    if (!IsLoaded() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    // y counts from the top, but bottom-up files store the last row first. Example: with height
    // 10, y 0 reads stored row 9.
    const int32_t row = m_bTopDown ? y : m_height - 1 - y;
    const uint8_t* p = m_pixels.data() + size_t(row) * m_stride;
    switch (m_bitCount)
    {
    case 1:
        // The leftmost pixel is the most significant bit: x 9 reads byte 1 shifted by 6. At 4
        // bits, even x reads the high nibble.
        return m_colors[(p[x / 8] >> (7 - x % 8)) & 1];
    case 4:
        return m_colors[(p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
    case 8:
        return m_colors[p[x]];
    case 16:
    {
        const uint32_t v = Le16(p + size_t(x) * 2);
        return display::MakeColorRef(Channel(v, m_masks[0]), Channel(v, m_masks[1]), Channel(v, m_masks[2]));
    }
    case 24:
    {
        const uint8_t* q = p + size_t(x) * 3;
        return display::MakeColorRef(q[2], q[1], q[0]);
    }
    // Only 32 bits reaches here, since Parse refuses every other depth.
    default:
    {
        const uint32_t v = Le32(p + size_t(x) * 4);
        return display::MakeColorRef(Channel(v, m_masks[0]), Channel(v, m_masks[1]), Channel(v, m_masks[2]));
    }
    }
}

// Nearest-pixel scaling: each target pixel maps back to a source pixel. Example: a 200-wide rect
// over a 100-wide picture maps x-left 150 to sx 75. Returns false only when nothing is loaded or
// rect is empty.
bool CBitmapFile::Draw(display::Surface& target, const display::Rect& rect) const
{
    if (!IsLoaded() || rect.IsEmpty())
        return false;
    // The clip only bounds the loops. The mapping still uses the whole rect, so a rect partly off
    // the surface shows the matching part of the picture.
    const display::Rect clip = display::Intersect(rect, target.GetRect());
    if (clip.IsEmpty())
        return true;
    const int64_t dw = rect.Width(), dh = rect.Height();
    for (int32_t y = clip.top; y < clip.bottom; ++y)
    {
        const int32_t sy = int32_t((int64_t(y - rect.top) * m_height) / dh);
        for (int32_t x = clip.left; x < clip.right; ++x)
        {
            const int32_t sx = int32_t((int64_t(x - rect.left) * m_width) / dw);
            target.SetPixel(x, y, target.ColorToSurfacePixel(ColorAt(sx, sy)));
        }
    }
    return true;
}

std::vector<uint8_t> EncodeBitmapFile(const display::Surface& source, const display::Rect& rect,
                                      int bitsPerPixel)
{
    const display::PixelFormat format = source.GetFormat();
    // A bitsPerPixel of 0 means the source's own depth. 8 bits is accepted only from a palette-8
    // source; YUV formats, empty rects or rects outside the source raise 11008.
    const int bits = bitsPerPixel ? bitsPerPixel : display::BitsPerPixel(format);
    const bool depthOk =
        bits == 16 || bits == 24 || bits == 32 || (bits == 8 && format == display::PixelFormat::Pal8);
    if (rect.IsEmpty() || !display::Contains(source.GetRect(), rect) || !depthOk || display::IsYuv(format))
        ThrowDisplayError(11008, 0, 0);
    const uint32_t width = uint32_t(rect.Width()), height = uint32_t(rect.Height());
    const size_t stride = size_t(StrideOf(width, bits));
    const size_t imageSize = stride * height;
    // 16 and 32 bits carry their three masks, 24 nothing, 8 a full table.
    const size_t block = bits == 16 || bits == 32 ? 52 : bits == 24 ? 40 : 40 + 4 * (size_t(1) << bits);
    std::vector<uint8_t> out(kFileHeaderSize + block + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, uint32_t(out.size()));
    Put32(out, 10, uint32_t(kFileHeaderSize + block));
    const size_t info = kFileHeaderSize;
    Put32(out, info, uint32_t(kInfoHeaderSize));
    Put32(out, info + 4, width);
    Put32(out, info + 8, height); // positive: bottom row first
    Put16(out, info + 12, 1);
    Put16(out, info + 14, uint32_t(bits));
    Put32(out, info + 16, bits == 16 || bits == 32 ? kBitFields : kRgb);
    Put32(out, info + 20, uint32_t(imageSize));
    const size_t extra = info + kInfoHeaderSize;
    // The writer uses 5-6-5 and stores its masks with the bit-fields code, so Parse reads these
    // back instead of its 5-5-5 default.
    if (bits == 16)
    {
        Put32(out, extra, 0xF800);
        Put32(out, extra + 4, 0x07E0);
        Put32(out, extra + 8, 0x001F);
    }
    else if (bits == 32)
    {
        Put32(out, extra, 0xFF0000);
        Put32(out, extra + 4, 0xFF00);
        Put32(out, extra + 8, 0xFF);
    }
    else if (bits == 8)
    {
        std::shared_ptr<display::Palette> palette;
        // With no palette, or a failed lookup, the table stays zero-filled.
        if (!display::Failed(source.GetPalette(palette)) && palette)
        {
            const display::PaletteTable& t = palette->Table();
            for (size_t i = 0; i < t.size(); ++i)
            {
                out[extra + 4 * i] = t[i].blue;
                out[extra + 4 * i + 1] = t[i].green;
                out[extra + 4 * i + 2] = t[i].red;
            }
        }
    }
    const size_t pixels = kFileHeaderSize + block;
    for (uint32_t y = 0; y < height; ++y)
    {
        // A positive height means bottom-up, so row y of rect lands in stored row height-1-y.
        uint8_t* row = out.data() + pixels + size_t(height - 1 - y) * stride;
        const int32_t sy = rect.top + int32_t(y);
        for (uint32_t x = 0; x < width; ++x)
        {
            const int32_t sx = rect.left + int32_t(x);
            if (bits == 8)
            {
                // At 8 bits the raw palette index is copied, not a colour.
                row[x] = uint8_t(source.GetPixel(sx, sy));
                continue;
            }
            const uint32_t c = source.GetPixelColor(sx, sy);
            const uint8_t r = display::RedOf(c), g = display::GreenOf(c), b = display::BlueOf(c);
            if (bits == 16)
            {
                // Keeps the top 5, 6 and 5 bits. Example: r 255, g 128, b 0 gives 0xF800|0x0400 =
                // 0xFC00, stored low byte first.
                const uint32_t v = (uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | (b >> 3);
                row[2 * x] = v & 0xFF;
                row[2 * x + 1] = uint8_t(v >> 8);
            }
            else
            {
                // Stored as blue, green, red. At 32 bits the fourth byte stays 0 from the
                // zero-filled vector.
                uint8_t* q = row + size_t(x) * (bits / 8);
                q[0] = b;
                q[1] = g;
                q[2] = r;
            }
        }
    }
    return out;
}

namespace
{

// Removes the temporary file unless it was renamed into place.
struct TempFile
{
    // The destructor closes a still-open descriptor and unlinks unless kept is set. So any throw
    // between creation and rename leaves no temporary file behind.
    std::string path;
    int fd = -1;
    bool kept = false;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!kept && !path.empty())
            ::unlink(path.c_str());
    }
};

[[noreturn]] void WriteFailed(int marker, int err)
{
    // The marker tells which step failed: 105 the header, 109 the body, sync or close, 110 the
    // rename. The errno value goes with it.
    ThrowDisplayError(11010, marker, uint32_t(err));
}

// write may write fewer bytes than asked, so it loops; EINTR is retried and any other errno is
// handed back in err.
bool WriteAll(int fd, const uint8_t* p, size_t n, int& err)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0)
        {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

void WriteImageFileReplacing(const std::filesystem::path& name, std::span<const uint8_t> bytes)
{
    // The temporary file goes in the target's own directory, so rename replaces within one
    // filesystem: readers see either the old file or the complete new one.
    const std::filesystem::path dir =
        name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
    // A name ending in a separator has no filename and is refused with EISDIR.
    if (name.filename().empty())
        throw CRteException(11009, FormatVisualKitText(11009, 104, uint32_t(EISDIR)), true);
    TempFile tmp;
    // mkstemp replaces the X's in place, so path then holds the name it actually created.
    tmp.path = (dir / ("." + name.filename().string() + ".XXXXXX")).string();
    tmp.fd = ::mkstemp(tmp.path.data());
    if (tmp.fd < 0)
    {
        const int err = errno;
        tmp.path.clear(); // nothing was created
        throw CRteException(11009, FormatVisualKitText(11009, 104, uint32_t(err)), true);
    }
    // An ordinary new file's permissions, not the temporary file's private ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(tmp.fd, 0666 & ~mask);
    int err = 0;
    // The header is written on its own so a failure there reports marker 105. Input shorter than
    // 14 bytes goes entirely into this write.
    const size_t headerLen = std::min(bytes.size(), kFileHeaderSize);
    if (!WriteAll(tmp.fd, bytes.data(), headerLen, err))
        WriteFailed(105, err);
    if (!WriteAll(tmp.fd, bytes.data() + headerLen, bytes.size() - headerLen, err))
        WriteFailed(109, err);
    // Syncing before rename makes sure the data is on disk before the name points at it.
    if (::fsync(tmp.fd) != 0)
        WriteFailed(109, errno);
    const int fd = tmp.fd;
    // fd is cleared before close so the destructor never closes it a second time, even when close
    // fails.
    tmp.fd = -1;
    if (::close(fd) != 0)
        WriteFailed(109, errno);
    if (::rename(tmp.path.c_str(), name.c_str()) != 0)
        WriteFailed(110, errno);
    // Set only after a successful rename; on any earlier throw the destructor unlinks the
    // temporary file.
    tmp.kept = true;
}

void LoadImageIntoSurface(display::Surface& target, const std::string& name, int32_t* width, int32_t* height)
{
    // Sizes are zeroed first, so a throw leaves them at 0.
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (name.empty())
        ThrowDisplayError(11049, "(blank)");
    // The extension is compared in lower case, so "PIC.BMP" also goes to the BMP reader.
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    int32_t w = 0, h = 0;
    if (ext == ".bmp")
    {
        CBitmapFile bitmap;
        if (bitmap.Load(name) != CBitmapFile::kLoaded)
            ThrowDisplayError(11049, name.c_str());
        w = bitmap.GetWidth();
        h = bitmap.GetHeight();
        // Drawn at its own size from the origin; Draw clips to the target.
        if (!bitmap.Draw(target, {0, 0, w, h}))
            ThrowDisplayError(11051);
    }
    else
    {
        std::shared_ptr<display::Surface> image;
        std::string error;
        if (!tessaly::gfx::LoadImageFile(name, image, error) || !image)
            ThrowDisplayError(11049, name.c_str());
        w = image->GetWidth();
        h = image->GetHeight();
        // Other formats are copied unscaled, only where picture and target overlap.
        const display::Rect clip = display::Intersect({0, 0, w, h}, target.GetRect());
        for (int32_t y = clip.top; y < clip.bottom; ++y)
            for (int32_t x = clip.left; x < clip.right; ++x)
                target.SetPixel(x, y, target.ColorToSurfacePixel(image->GetPixelColor(x, y)));
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void SaveSurfaceImage(const display::Surface& source, const std::string& name, const display::Rect* rect)
{
    if (name.empty())
        ThrowDisplayError(11049, "(blank)");
    // A null rect means the whole surface. The bytes are always BMP, whatever extension the name
    // has.
    const display::Rect r = rect ? *rect : source.GetRect();
    const std::vector<uint8_t> bytes = EncodeBitmapFile(source, r);
    WriteImageFileReplacing(name, bytes);
}
