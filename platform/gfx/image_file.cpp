#include "platform/gfx/image_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 65536
// The decoder's working memory starts zeroed, so that no damaged file can
// make it read what the heap happened to hold (a JPEG table it never set up
// reads as an empty one).
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tessaly::gfx
{

namespace
{

uint32_t Le32(const std::vector<uint8_t>& v, size_t at)
{
    return v[at] | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}

// Whether the decoder takes the data for a JPEG: its start-of-image marker
// may follow any number of fill bytes.
bool IsJpeg(const std::vector<uint8_t>& data)
{
    size_t at = 0;
    while (at < data.size() && data[at] == 0xFF)
        ++at;
    return at > 0 && at < data.size() && data[at] == 0xD8;
}

// The decoder fills pixels missing from a cut-off BMP or JPEG with black
// instead of failing; a cut-off file must not pass for a picture.
bool LooksTruncated(const std::vector<uint8_t>& data)
{
    if (data.size() >= 54 && data[0] == 'B' && data[1] == 'M')
    {
        const uint32_t offset = Le32(data, 10);
        const int64_t w = int32_t(Le32(data, 18)), h = int32_t(Le32(data, 22));
        const uint32_t bpp = data[28] | (uint32_t(data[29]) << 8);
        const uint32_t compression = Le32(data, 30);
        if (compression == 0 || compression == 3)
        {
            const uint64_t row = (uint64_t(w < 0 ? -w : w) * bpp + 31) / 32 * 4;
            return uint64_t(offset) + row * uint64_t(h < 0 ? -h : h) > data.size();
        }
        return false;
    }
    if (IsJpeg(data))
    {
        // The end-of-image marker, allowing padding after it.
        size_t end = data.size();
        while (end > 2 && data[end - 1] != 0xD9)
            --end;
        return end < 4 || data[end - 2] != 0xFF;
    }
    return false;
}

uint32_t Be16(const std::vector<uint8_t>& v, size_t at)
{
    return (uint32_t(v[at]) << 8) | v[at + 1];
}

// Why a JPEG's Huffman tables must not reach the decoder, or null. The
// decoder checks neither of two faults: a scan that uses a table no earlier
// table segment defined (it decodes with a table it never set up), and a
// table of more than 256 codes (it writes the codes past the end of the
// table, over its own state). The walk follows the file as the decoder
// does: bytes between segments are skipped up to the next marker, and a
// table's header is read even where it runs past its segment. A layout this
// walk cannot follow is left to the decoder, which refuses it.
const char* JpegHuffmanFault(const std::vector<uint8_t>& data)
{
    const auto byte = [&data](size_t at) -> uint32_t { return at < data.size() ? data[at] : 0; };
    bool defined[2][4] = {};
    size_t at = 2;
    while (at + 1 < data.size())
    {
        if (data[at] != 0xFF)
        {
            ++at; // padding between segments
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xD9)
            return nullptr;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            at += 2;
            continue;
        }
        if (at + 4 > data.size())
            return nullptr;
        const size_t end = at + 2 + Be16(data, at + 2);
        if (marker == 0xC4)
        {
            for (size_t p = at + 4; p < end;)
            {
                const uint8_t cls = byte(p) >> 4, id = byte(p) & 15;
                if (cls > 1 || id > 3)
                    return nullptr;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i)
                    codes += byte(p + i);
                if (codes > 256)
                    return "damaged image: a JPEG Huffman table has more than 256 codes";
                defined[cls][id] = true;
                p += 17 + codes;
            }
        }
        if (end > data.size())
            return nullptr;
        if (marker == 0xDA)
        {
            const size_t count = at + 4 < end ? data[at + 4] : 0;
            const size_t spectral = at + 5 + 2 * count;
            if (spectral + 3 > end)
                return nullptr;
            const bool dcFirst = data[spectral] == 0 && (data[spectral + 2] >> 4) == 0;
            const bool ac = data[spectral + 1] > 0;
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t tables = data[at + 6 + 2 * i];
                if ((dcFirst && !defined[0][(tables >> 4) & 3]) || (ac && !defined[1][tables & 3]))
                    return "damaged image: a JPEG scan uses a Huffman table the file does not define";
            }
            // Past the entropy-coded data to the next marker that is not a
            // stuffed byte or a restart.
            at = end;
            while (at + 1 < data.size() &&
                   !(data[at] == 0xFF && data[at + 1] != 0 && (data[at + 1] < 0xD0 || data[at + 1] > 0xD7)))
                ++at;
            continue;
        }
        at = end;
    }
    return nullptr;
}

} // namespace

bool ReadImageSize(const std::vector<uint8_t>& data, int32_t& width, int32_t& height, std::string& error)
{
    if (data.empty() || data.size() > size_t(INT_MAX))
    {
        error = data.empty() ? "empty image file" : "image file too large";
        return false;
    }
    // Reading the size already builds the tables that come before the frame
    // header.
    if (IsJpeg(data))
    {
        if (const char* fault = JpegHuffmanFault(data))
        {
            error = fault;
            return false;
        }
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &channels))
    {
        error = std::string("not a readable image: ") + stbi_failure_reason();
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool DecodeImage(const std::vector<uint8_t>& data, std::shared_ptr<display::Surface>& out, std::string& error,
                 const ImageLimits& limits, display::MemoryKind memory,
                 std::shared_ptr<display::VideoMemory> budget)
{
    out.reset();
    int32_t w = 0, h = 0;
    if (!ReadImageSize(data, w, h, error))
        return false;
    if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight ||
        uint64_t(w) * uint64_t(h) > limits.maxPixels)
    {
        error =
            "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is larger than allowed";
        return false;
    }
    if (LooksTruncated(data))
    {
        error = "damaged image: the file ends before its pixels do";
        return false;
    }
    int dw = 0, dh = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data.data(), int(data.size()), &dw, &dh, &channels, 4);
    if (!pixels)
    {
        error = std::string("damaged image: ") + stbi_failure_reason();
        return false;
    }
    if (dw != w || dh != h)
    {
        stbi_image_free(pixels);
        error = "damaged image: its size changed while decoding";
        return false;
    }
    std::shared_ptr<display::Surface> s;
    const display::HResult r =
        display::Surface::Create({w, h, display::PixelFormat::Xrgb8888, memory}, std::move(budget), s);
    if (display::Failed(r))
    {
        stbi_image_free(pixels);
        error = std::string("no surface for the image: ") + std::string(display::ResultName(r));
        return false;
    }
    for (int32_t y = 0; y < h; ++y)
    {
        uint8_t* row = s->Bits() + size_t(y) * s->GetPitch();
        const stbi_uc* src = pixels + size_t(y) * w * 4;
        for (int32_t x = 0; x < w; ++x)
        {
            const uint32_t v =
                (uint32_t(src[x * 4]) << 16) | (uint32_t(src[x * 4 + 1]) << 8) | src[x * 4 + 2];
            std::memcpy(row + size_t(x) * 4, &v, 4);
        }
    }
    stbi_image_free(pixels);
    out = std::move(s);
    return true;
}

bool LoadImageFile(const std::filesystem::path& path, std::shared_ptr<display::Surface>& out,
                   std::string& error, const ImageLimits& limits, display::MemoryKind memory,
                   std::shared_ptr<display::VideoMemory> budget)
{
    out.reset();
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path.string();
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > (1ull << 30))
    {
        error = ec ? "cannot read " + path.string() : path.string() + " is too large";
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size && !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)))
    {
        error = "cannot read " + path.string();
        return false;
    }
    if (!DecodeImage(data, out, error, limits, memory, std::move(budget)))
    {
        error = path.filename().string() + ": " + error;
        return false;
    }
    return true;
}

} // namespace tessaly::gfx
