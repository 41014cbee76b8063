// Reading a stimulus picture.
#include "display/stimuli/image_loading.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "common/integer.h"
#include "core/runtime/context_values.h"
#include "core/runtime/output_files.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/image_file.h"
#include "display/stimuli/stim_text.h"
#include "platform/gfx/draw_context.h"
#include "platform/gfx/image_file.h"

using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

// Failure codes carried in a LoadFailure into the 11043 report, telling which reading step failed.
enum : int32_t
{
    kFailBitmapDraw = 2101,
    kFailNoDirectDraw = 2102,
    kFailBitmapRead = 2104,
    kFailDecode = 2105,
    kFailNotFound = 2107,
};

// Markers passed with 11041, each naming the internal step that could not be completed.
enum : int32_t
{
    kMarkerNoDisplay = 2001,
    kMarkerSurface = 2002,
    kMarkerClipper = 2003,
    kMarkerDecodedSurface = 2006,
    kMarkerNoDecodedImage = 2009,
    kMarkerCanvasDisplay = 2108,
    kMarkerCanvasSurface = 2109,
    kMarkerCanvasCopy = 2110,
};

// The file's readability as the error report gives it.
struct FileProbe
{
    int32_t open = 0;
    int32_t found = 0;
    int32_t error = 0;
};

// The found flag comes from the filesystem with an error code, so an error counts as not found.
// Open is tried read-only and closed at once; errno is recorded only when the open fails,
// otherwise error stays 0.
FileProbe Probe(const std::string& path)
{
    FileProbe p;
    std::error_code ec;
    p.found = fs::exists(path, ec) ? 1 : 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        p.open = 1;
        ::close(fd);
    }
    else
        p.error = errno;
    return p;
}

// A surface made with a clipper covering it whole; null when it cannot be.
std::shared_ptr<Surface> MakeImageSurface(int32_t width, int32_t height, PixelFormat format)
{
    // The surface is made in system memory. The clipper covers the whole rectangle so that copies
    // into it are clipped to its bounds.
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.memory = MemoryKind::System;
    std::shared_ptr<Surface> surface;
    if (Failed(Surface::Create(desc, nullptr, surface)))
        return nullptr;
    auto clipper = std::make_shared<Clipper>();
    clipper->SetClipList({surface->GetRect()});
    surface->SetClipper(clipper);
    return surface;
}

constexpr int32_t kMarkerDecoderStatus = 2005;

// Thrown only inside LoadStimulusImage's try block and turned there into 11043. decoderStatus is 1
// only for a decoder failure.
struct LoadFailure
{
    int32_t code;
    int32_t decoderStatus;
};

std::shared_ptr<Surface> LoadFromCanvas(const ImageLoadRequest& request, int32_t id)
{
    CRtePtr<CCanvas> canvas;
    // Runtime objects are numbered from 1 to the count. The scan stops at the first object whose
    // ID matches.
    for (int32_t i = 1, n = CRteObject::GetRteObjectCount(); i <= n && !canvas; ++i)
    {
        CRtePtr<CRteObject> object;
        object.Attach(CRteObject::GetRteObject(i));
        if (object && object->GetID() == id)
            canvas = object.Get();
    }
    // A canvas ID that matches no object is reported like a missing file: 11043 with
    // kFailNotFound.
    if (!canvas)
        throw LoadFailure{kFailNotFound, 0};
    if (canvas->GetDisplayDevice() != request.device)
        ThrowDisplayError(11041, kMarkerCanvasDisplay);
    const std::shared_ptr<Surface> source = canvas->GetSurface();
    if (!source)
        ThrowDisplayError(11041, kMarkerCanvasSurface);
    // The picture is a copy of the canvas at this moment, so later drawing on the canvas does not
    // change it. The canvas palette is carried over when it has one.
    std::shared_ptr<Surface> image =
        MakeImageSurface(source->GetWidth(), source->GetHeight(), source->GetFormat());
    if (!image)
        ThrowDisplayError(11041, kMarkerSurface);
    std::shared_ptr<Palette> palette;
    if (!Failed(source->GetPalette(palette)))
        image->SetPalette(palette);
    if (Failed(image->Blt(nullptr, source.get(), nullptr, kBltWait)))
        ThrowDisplayError(11041, kMarkerCanvasCopy);
    return image;
}

std::shared_ptr<Surface> LoadFromFile(const ImageLoadRequest& request, const std::string& path, bool bitmap)
{
    // The picture is made in the working surface's format; with no working surface, Xrgb8888 is
    // used.
    const std::shared_ptr<Surface> working = request.device->GetWorkingSurface();
    const PixelFormat format = working ? working->GetFormat() : PixelFormat::Xrgb8888;
    std::shared_ptr<Surface> image;
    if (bitmap)
    {
        CBitmapFile file;
        if (file.Load(path) != CBitmapFile::kLoaded)
            throw LoadFailure{kFailBitmapRead, 0};
        if (!request.hasDirectDraw)
            throw LoadFailure{kFailNoDirectDraw, 0};
        image = MakeImageSurface(file.GetWidth(), file.GetHeight(), format);
        if (!image)
            ThrowDisplayError(11041, kMarkerSurface);
        if (!file.Draw(*image, image->GetRect()))
            throw LoadFailure{kFailBitmapDraw, 0};
        return image;
    }
    std::shared_ptr<Surface> decoded;
    std::string error;
    if (!tessaly::gfx::LoadImageFile(path, decoded, error))
    {
        // Callers that set this get the internal 11041 error instead of the file report.
        if (request.decodeFailureIsInternal)
            ThrowDisplayError(11041, kMarkerDecoderStatus);
        throw LoadFailure{kFailDecode, 1};
    }
    // A decoded surface that is already in the target format is used as it is, which is why a
    // clipper may still be missing below.
    if (decoded->GetFormat() == format)
        image = decoded;
    else
    {
        // The picture in the display's own format, so that it copies
        // straight onto the stimulus's surfaces.
        image = MakeImageSurface(decoded->GetWidth(), decoded->GetHeight(), format);
        if (!image)
            ThrowDisplayError(11041, kMarkerDecodedSurface);
        // The conversion goes pixel by pixel through the colour value, so any decoded format maps
        // to the display's format.
        for (int32_t y = 0; y < image->GetHeight(); ++y)
            for (int32_t x = 0; x < image->GetWidth(); ++x)
                image->SetPixel(x, y, image->ColorToSurfacePixel(decoded->GetPixelColor(x, y)));
    }
    if (!image)
        ThrowDisplayError(11041, kMarkerNoDecodedImage);
    if (!image->GetClipper())
    {
        auto clipper = std::make_shared<Clipper>();
        clipper->SetClipList({image->GetRect()});
        image->SetClipper(clipper);
    }
    return image;
}

// If no draw context opens, the placeholder stays unlabelled and no error is raised.
void DrawPlaceholderName(Surface& surface, const std::string& name, uint32_t color)
{
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    if (Failed(tessaly::gfx::DrawContext::Open(surface, dc)))
        return;
    dc->SetTextColor(color);
    dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
    Rect r = surface.GetRect();
    dc->DrawText(name, r, tessaly::gfx::kDtCenter | tessaly::gfx::kDtVCenter | tessaly::gfx::kDtSingleLine);
}

// The report probes two paths. The first is the resource-expanded name with '/' separators. The
// second is the name as given when it is absolute, otherwise the name joined to the working
// directory. For example, "stim\a.png" with the working directory "/home/x" probes "stim/a.png"
// and then "/home/x/stim/a.png".
[[noreturn]] void ThrowLoadFailure(const std::string& filename, const LoadFailure& failure)
{
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    std::string name = ReplaceResources(filename);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const FileProbe first = Probe(name);
    const fs::path given(name);
    std::string second;
    if (given.is_absolute())
        second = filename;
    else
    {
        auto join = [](std::string a, const std::string& b)
        {
            if (!a.empty() && a.back() != '/')
                a += '/';
            return a + b;
        };
        std::string folder = given.parent_path().string();
        while (!folder.empty() && folder.front() == '/')
            folder.erase(0, 1);
        second = join(folder.empty() ? cwd : join(cwd, folder), given.filename().string());
    }
    const FileProbe other = Probe(second);
    ThrowDisplayError(11043, filename, cwd, first.open, first.found, first.error, first.error, failure.code,
                      failure.decoderStatus, second, other.open, other.found, other.error, other.error);
}

} // namespace

// The search runs on a lowercased copy, so "@RESOURCES" matches too. Each replaced span in the
// copy is overwritten with spaces so that positions stay aligned and the inserted folder is not
// searched again. The folder is fetched once, only when a marker is found. For example,
// "@Resources/a.bmp" with folder "/r" becomes "/r/a.bmp".
std::string ReplaceResources(std::string name)
{
    static constexpr std::string_view kMarker = "@resources";
    std::string lower = stimtext::Lower(name);
    std::string folder;
    bool folderRead = false;
    size_t at = 0;
    while ((at = lower.find(kMarker, at)) != std::string::npos)
    {
        if (!folderRead)
        {
            folder = qzxGetResourcesFolder();
            folderRead = true;
        }
        name.replace(at, kMarker.size(), folder);
        lower.replace(at, kMarker.size(), std::string(folder.size(), ' '));
        at += folder.size();
    }
    return name;
}

void RequireImageDisplay(const ImageLoadRequest& request)
{
    if (!request.hasDirectDraw || !request.device)
        ThrowDisplayError(11041, kMarkerNoDisplay);
}

LoadedImage LoadStimulusImage(const ImageLoadRequest& request)
{
    RequireImageDisplay(request);
    if (request.filename.empty())
        ThrowDisplayError(11042);
    std::string path = request.filename;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // Stem and extension come from the name with '/' separators, taken before the resources are
    // expanded.
    const fs::path given(path);
    const std::string stem = given.stem().string();
    const std::string extension = given.extension().string();
    path = ReplaceResources(path);
    LoadedImage loaded;
    try
    {
        std::error_code ec;
        // A directory or a failed check also counts as absent. That leads to the canvas name or
        // the placeholder.
        if (!fs::is_regular_file(path, ec))
        {
            // For "Canvas.7" the stem is "Canvas" and the extension ".7", so the ID text is "7". A
            // bare "Canvas" passes empty text to the parse.
            if (stimtext::EqualNoCase(stem, "Canvas"))
            {
                const std::string id = extension.empty() ? std::string() : extension.substr(1);
                loaded.image = LoadFromCanvas(request, CInteger32(id, 10).m_nValue);
                return loaded;
            }
            // The placeholder is taken from the experiments folder. If it is missing too, the
            // report is for the requested file.
            std::string folder;
            qzxGetMyExperimentsFolder(folder);
            path = (fs::path(folder) / "PlaceholderImage.bmp").string();
            if (!fs::is_regular_file(path, ec))
                throw LoadFailure{kFailNotFound, 0};
            loaded.placeholder = true;
        }
        // The kind follows the name that was asked for: a placeholder for a
        // PNG goes through the decoders, as any PNG would.
        loaded.image = LoadFromFile(request, path, stimtext::EqualNoCase(extension, ".bmp"));
        if (loaded.placeholder)
            DrawPlaceholderName(*loaded.image, request.labelWithExtension ? given.filename().string() : stem,
                                request.labelColor);
    }
    catch (const LoadFailure& failure)
    {
        ThrowLoadFailure(request.filename, failure);
    }
    return loaded;
}
