#include "platform/display/png_writer.h"

#include <cstdio>
#include <system_error>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tessaly::display
{

namespace
{
struct PngSink
{
    std::FILE* file;
    bool failed = false;
};

void AppendToFile(void* context, void* data, int size)
{
    auto* sink = static_cast<PngSink*>(context);
    if (std::fwrite(data, 1, size_t(size), sink->file) != size_t(size))
        sink->failed = true;
}
} // namespace

bool WritePng(const Surface& surface, const std::filesystem::path& path, std::string& error)
{
    const int32_t w = surface.GetWidth(), h = surface.GetHeight();
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const uint32_t c = surface.GetPixelColor(x, y);
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = RedOf(c);
            p[1] = GreenOf(c);
            p[2] = BlueOf(c);
        }
    std::filesystem::path temp = path;
    temp += ".partial";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
    {
        error = "cannot create " + temp.string();
        return false;
    }
    PngSink sink{f};
    const int ok = stbi_write_png_to_func(AppendToFile, &sink, w, h, 3, rgb.data(), w * 3);
    const bool writeFailed = sink.failed || std::fflush(f) != 0 || std::ferror(f) != 0;
    const bool closeFailed = std::fclose(f) != 0;
    std::error_code ec;
    if (!ok || writeFailed || closeFailed)
    {
        std::filesystem::remove(temp, ec);
        error = "cannot write " + path.string();
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec)
    {
        std::filesystem::remove(temp, ec);
        error = "cannot rename to " + path.string();
        return false;
    }
    return true;
}

FrameDumper::FrameDumper(std::filesystem::path folder, std::string prefix,
                         std::function<bool(uint32_t, const FrameTiming&)> selector)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix)), m_selector(std::move(selector))
{
}

std::filesystem::path FrameDumper::PathFor(uint32_t presentCount) const
{
    char number[16];
    std::snprintf(number, sizeof number, "%06u", presentCount);
    return m_folder / (m_prefix + "-" + number + ".png");
}

bool FrameDumper::OnFrame(const Surface& front, const FrameTiming& timing, uint32_t presentCount)
{
    if (m_selector && !m_selector(presentCount, timing))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (!WritePng(front, PathFor(presentCount), m_lastError))
        return false;
    ++m_written;
    return true;
}

} // namespace tessaly::display
