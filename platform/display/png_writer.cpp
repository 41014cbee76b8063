#include "platform/display/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <zlib.h>

namespace
{
// The image writer's deflate through zlib: on a frame about twice as fast
// as its own (three times in a sanitizer build), with files a third the
// size, so that a writer thread keeps up better with the display and the
// presenting thread waits less for room in its queue.
// Null (the write fails) when there is no memory for the stream.
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/)
{
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out)
        return nullptr;
    if (compress2(out, &size, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK ||
        size > static_cast<uLongf>(INT32_MAX))
    {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}
} // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "platform/file/beneath.h"
#include "platform/file/output_file.h"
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
    int error = 0; // the system's reason of the first failed write
};

void AppendToFile(void* context, void* data, int size)
{
    auto* sink = static_cast<PngSink*>(context);
    if (sink->failed)
        return;
    errno = 0;
    if (std::fwrite(data, 1, size_t(size), sink->file) != size_t(size))
    {
        sink->failed = true;
        sink->error = errno;
    }
}
} // namespace

bool WritePng(const Surface& surface, const std::filesystem::path& path, std::string& error)
{
    const int32_t w = surface.GetWidth(), h = surface.GetHeight();
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    if (surface.GetFormat() == PixelFormat::Xrgb8888)
    {
        // The display's own format, row by row: a pixel's bytes are blue,
        // green, red and an unused one.
        for (int32_t y = 0; y < h; ++y)
        {
            const uint8_t* from = surface.Bits() + size_t(y) * size_t(surface.GetPitch());
            uint8_t* to = &rgb[size_t(y) * size_t(w) * 3];
            for (int32_t x = 0; x < w; ++x, from += 4, to += 3)
            {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
    }
    else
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
    std::FILE* f = tessaly::OpenOutputStream(temp, tessaly::OutputOpen::Replace);
    if (!f)
    {
        error = "cannot create " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    PngSink sink{f};
    const int ok = stbi_write_png_to_func(AppendToFile, &sink, w, h, 3, rgb.data(), w * 3);
    // A full disk may show only when the last bytes go out or at the close:
    // the first reason the system gives is the one reported.
    int reason = sink.error;
    errno = 0;
    const bool writeFailed = sink.failed || std::fflush(f) != 0 || std::ferror(f) != 0;
    if (reason == 0)
        reason = errno;
    errno = 0;
    const bool closeFailed = std::fclose(f) != 0;
    if (reason == 0)
        reason = errno;
    std::error_code ec;
    if (!ok || writeFailed || closeFailed)
    {
        std::filesystem::remove(temp, ec);
        error =
            "cannot write " + path.string() + (reason != 0 ? std::string(": ") + std::strerror(reason) : "");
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

bool ParseFrameChoice(std::string_view text, std::function<bool(uint32_t)>& chosen, std::string& error)
{
    auto number = [](std::string_view t, uint32_t& out)
    {
        const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    if (text == "all")
    {
        chosen = nullptr;
        return true;
    }
    if (text.starts_with("every:"))
    {
        uint32_t n = 0;
        if (!number(text.substr(6), n) || n == 0)
        {
            error = "\"" + std::string(text) + "\" is no \"every:N\" with N from 1";
            return false;
        }
        chosen = [n](uint32_t count) { return count % n == 0; };
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (size_t at = 0; at <= text.size();)
    {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string_view item = text.substr(at, comma - at);
        const size_t dash = item.find('-');
        uint32_t first = 0, last = 0;
        const bool ok = dash == std::string_view::npos
                            ? number(item, first) && (last = first, true)
                            : number(item.substr(0, dash), first) && number(item.substr(dash + 1), last);
        if (!ok || first > last)
        {
            error = "\"" + std::string(item) + "\" in \"" + std::string(text) +
                    "\" is no present count or range (\"all\", \"every:N\" or a list like \"1,5,10-12\")";
            return false;
        }
        ranges.emplace_back(first, last);
        at = comma + 1;
    }
    chosen = [ranges](uint32_t count)
    {
        for (const auto& [first, last] : ranges)
            if (count >= first && count <= last)
                return true;
        return false;
    };
    return true;
}

FrameDumpSettings FrameDumpSettingsFromEnvironment(std::string& error)
{
    FrameDumpSettings settings;
    const char* frames = std::getenv("TESSALY_DISPLAY_FRAMES");
    if (!frames || !*frames || std::string_view(frames) == "off")
        return settings;
    std::function<bool(uint32_t)> chosen;
    std::string_view choice(frames);
    const bool byOnset = choice == "onsets" || choice.starts_with("onsets:");
    if (byOnset)
        choice = choice == "onsets" ? std::string_view("all") : choice.substr(7);
    if (!ParseFrameChoice(choice, chosen, error))
    {
        error = "TESSALY_DISPLAY_FRAMES: " + error + "; no frames are written";
        return settings;
    }
    uint32_t limit = 1000;
    if (const char* max = std::getenv("TESSALY_DISPLAY_FRAMES_MAX"); max && *max)
    {
        const std::string_view t(max);
        const auto r = std::from_chars(t.data(), t.data() + t.size(), limit);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        {
            error =
                "TESSALY_DISPLAY_FRAMES_MAX: \"" + std::string(t) + "\" is no count; no frames are written";
            return settings;
        }
    }
    const char* folder = std::getenv("TESSALY_DISPLAY_FRAMES_FOLDER");
    settings.folder = folder && *folder ? folder : "frames";
    settings.chosen = std::move(chosen);
    settings.byOnset = byOnset;
    settings.limit = limit;
    settings.background = true;
    return settings;
}

FrameDumper::FrameDumper(std::filesystem::path folder, std::string prefix,
                         std::function<bool(uint32_t, const FrameTiming&)> selector)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix)), m_selector(std::move(selector))
{
}

FrameDumper::FrameDumper(FrameDumpSettings settings, std::string prefix)
    : m_folder(settings.folder), m_prefix(std::move(prefix)), m_settings(std::move(settings))
{
    if (m_settings.byOnset)
        m_selector = [](uint32_t, const FrameTiming&) { return false; };
    else if (m_settings.chosen)
        m_selector = [chosen = m_settings.chosen](uint32_t count, const FrameTiming&)
        { return chosen(count); };
    if (m_settings.background)
        m_writer = std::thread([this] { WriterLoop(); });
}

FrameDumper::~FrameDumper()
{
    if (m_writer.joinable())
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }
    // A run that silently lost frames would pass for one whose every frame
    // is there.
    if (m_leftOut && m_settings.onLeftOut)
        m_settings.onLeftOut(m_leftOut, m_taken + m_leftOut);
}

std::filesystem::path FrameDumper::PathFor(uint32_t presentCount) const
{
    char number[16];
    std::snprintf(number, sizeof number, "%06u", presentCount);
    return m_folder / (m_prefix + "-" + number + ".png");
}

uint32_t FrameDumper::GetWritten() const
{
    std::lock_guard lock(m_lock);
    return m_written;
}

uint32_t FrameDumper::GetLeftOut() const
{
    std::lock_guard lock(m_lock);
    return m_leftOut;
}

std::string FrameDumper::GetLastError() const
{
    std::lock_guard lock(m_lock);
    return m_lastError;
}

void FrameDumper::Fail(const std::string& why)
{
    std::function<void(const std::string&)> tell;
    {
        std::lock_guard lock(m_lock);
        m_lastError = why;
        if (!m_failedOnce)
            tell = m_settings.onFirstFailure;
        m_failedOnce = true;
    }
    if (tell)
        tell(why);
}

bool FrameDumper::Write(const Surface& image, uint32_t presentCount)
{
    // The folders made here for the image, deepest first: a write that fails
    // takes away those it left empty, so a run leaves no empty folder behind.
    std::vector<std::filesystem::path> made;
    std::error_code ec;
    for (std::filesystem::path at = m_folder; !at.empty() && !std::filesystem::exists(at, ec);
         at = at.parent_path())
    {
        made.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // A folder named relative to the data folder, and inside it, is opened
    // (and made) there one name at a time, never through a link, and the
    // image is written through it: a linked folder that leads elsewhere is
    // refused, not followed, whenever it was put there. A folder the
    // researcher names absolutely, or up and out, is taken as named.
    const std::filesystem::path target = PathFor(presentCount);
    const std::filesystem::path inside = m_folder.lexically_normal();
    tessaly::HeldFolder held;
    std::string error;
    bool written = false;
    if (m_folder.is_relative() && (inside.empty() || *inside.begin() != ".."))
    {
        if (const int refused = held.Open(".", inside, true); refused != 0)
            error = "cannot write " + target.string() + ": " + tessaly::BeneathRefusalText(refused);
        else
        {
            written = WritePng(image, held.Reach(target.filename().string()), error);
            error = held.Unreach(error, m_folder.string());
        }
    }
    else
    {
        std::filesystem::create_directories(m_folder, ec);
        written = WritePng(image, target, error);
    }
    if (!written)
    {
        // remove takes only an empty folder: nothing written is lost.
        for (const std::filesystem::path& folder : made)
            if (!std::filesystem::remove(folder, ec))
                break;
        Fail(error);
        return false;
    }
    std::lock_guard lock(m_lock);
    ++m_written;
    return true;
}

bool FrameDumper::OnFrame(const Surface& front, const FrameTiming& timing, uint32_t presentCount)
{
    if (m_selector && !m_selector(presentCount, timing))
        return true;
    return Take(front, timing, presentCount);
}

bool FrameDumper::OnOnset(const Surface& shown, const FrameTiming& timing, uint32_t presentCount)
{
    ++m_onsets;
    if (!m_settings.byOnset || (m_settings.chosen && !m_settings.chosen(m_onsets)))
        return true;
    return Take(shown, timing, presentCount);
}

bool FrameDumper::Take(const Surface& front, const FrameTiming& timing, uint32_t presentCount)
{
    if (m_settings.limit && m_taken >= m_settings.limit)
        return true;
    ++m_taken;
    if (!m_writer.joinable())
        return Write(front, presentCount);
    {
        // A writer this far behind means the disk cannot keep up: the frame
        // is left out rather than making the display wait. In virtual time
        // the display's wait costs the run no time, so no frame is left out
        // there: the caller writes it itself rather than sleeping until the
        // writer has room, so that the virtual timeline sees the presenting
        // thread at work however slow the disk, and never takes it as stuck.
        std::unique_lock lock(m_lock);
        if (m_queue.size() >= kQueueLimit)
        {
            if (timing.source == FrameTimeSource::Virtual)
            {
                lock.unlock();
                return Write(front, presentCount);
            }
            --m_taken;
            ++m_leftOut;
            return true;
        }
    }
    std::shared_ptr<Surface> copy;
    SurfaceDesc d{front.GetWidth(), front.GetHeight(), front.GetFormat(), MemoryKind::System};
    if (Failed(Surface::Create(d, nullptr, copy)))
    {
        Fail("no memory to copy frame " + std::to_string(presentCount));
        return false;
    }
    std::copy(front.Bits(), front.Bits() + front.GetByteSize(), copy->Bits());
    std::shared_ptr<Palette> palette;
    if (!Failed(front.GetPalette(palette)))
        copy->SetPalette(palette);
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back({std::move(copy), presentCount});
    }
    m_wake.notify_one();
    return true;
}

void FrameDumper::Flush()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void FrameDumper::WriterLoop()
{
    std::unique_lock lock(m_lock);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping with every frame written
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        if (m_settings.beforeBackgroundWrite)
            m_settings.beforeBackgroundWrite(job.presentCount);
        Write(*job.image, job.presentCount);
        lock.lock();
        m_busy = false;
        // Flush waits for an empty queue.
        m_idle.notify_all();
    }
}

} // namespace tessaly::display
