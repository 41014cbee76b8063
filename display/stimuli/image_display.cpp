// The image display.
#include "display/stimuli/image_display.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "common/integer.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/image_file.h"
#include "display/stimuli/stim_text.h"
#include "platform/gfx/draw_context.h"
#include "platform/gfx/image_file.h"

using namespace tessaly::display;
using tessaly::xml::XmlNode;
namespace fs = std::filesystem;

namespace
{

enum : int32_t
{
    kFailBitmapDraw = 2101,
    kFailNoDirectDraw = 2102,
    kFailBitmapRead = 2104,
    kFailDecode = 2105,
    kFailNotFound = 2107,
};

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

// A surface made with a clipper covering it whole; null when it cannot be.
std::shared_ptr<Surface> MakeImageSurface(int32_t width, int32_t height, PixelFormat format)
{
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

} // namespace

CImageDisplay::CImageDisplay() = default;

CImageDisplay::~CImageDisplay() = default;

void CImageDisplay::Shutdown()
{
    m_pImage.reset();
    CStimDisplay::Shutdown();
}

int32_t CImageDisplay::StretchModeOfText(std::string_view text)
{
    static constexpr std::pair<std::string_view, int32_t> kModes[] = {
        {"Stretch", kStretchModeStretch}, {"FitX", kStretchModeFitX},    {"FitY", kStretchModeFitY},
        {"Fit", kStretchModeFit},         {"Fill", kStretchModeFill},    {"min", kStretchModeFit},
        {"max", kStretchModeFill},        {"Both", kStretchModeStretch}, {"LeftRight", kStretchModeFitX},
        {"UpDown", kStretchModeFitY},
    };
    for (const auto& [word, mode] : kModes)
        if (stimtext::EqualNoCase(word, text))
            return mode;
    return kStretchModeNone;
}

void CImageDisplay::SetSourceColorKey(uint32_t color)
{
    if (color != m_clrSourceKey)
        m_bKeyPixelStale = true;
    m_clrSourceKey = color;
}

uint32_t CImageDisplay::UpdateColorKeyPixel(Surface* surface)
{
    if (surface && m_bKeyPixelStale)
    {
        m_keyPixel = CDisplayDevice::ColorToSurfacePixel(surface, m_clrSourceKey);
        m_bKeyPixelStale = false;
    }
    return m_keyPixel;
}

int32_t CImageDisplay::GetNativeWidth() const
{
    return m_pImage ? m_pImage->GetWidth() : 0;
}

int32_t CImageDisplay::GetNativeHeight() const
{
    return m_pImage ? m_pImage->GetHeight() : 0;
}

void CImageDisplay::OnDisplayDeviceSet()
{
    m_pImage.reset();
    CVisualStim::OnDisplayDeviceSet();
    SetPrepared(false);
    if (!m_strFilename.empty())
        Load();
}

void CImageDisplay::LoadXml(const XmlNode* node, int32_t value)
{
    LoadObjectData(node, value,
                   {"BackColor",
                    "BorderColor",
                    "BorderWidth",
                    "BackStyle",
                    "X",
                    "Y",
                    "Width",
                    "Height",
                    "XAlign",
                    "YAlign",
                    "AlignHorizontal",
                    "AlignVertical",
                    "ClearAfter",
                    "UseSourceColorKey",
                    "SourceColorKey",
                    "Stretch",
                    "StretchMode",
                    "MirrorLeftRight",
                    "MirrorUpDown",
                    "DisplayName",
                    "Filename"},
                   [this](std::string_view element, const std::string& text)
                   {
                       if (element == "UseSourceColorKey")
                           SetUseSourceColorKey(qzxGetLogical(text));
                       else if (element == "SourceColorKey")
                           SetSourceColorKey(qzxGetColor(text));
                       else if (element == "Stretch")
                           SetStretch(qzxGetLogical(text));
                       else if (element == "StretchMode")
                           SetStretchMode(StretchModeOfText(stimtext::Trim(text)));
                       else if (element == "MirrorLeftRight")
                           SetMirrorLeftRight(qzxGetLogical(text));
                       else if (element == "MirrorUpDown")
                           SetMirrorUpDown(qzxGetLogical(text));
                       else if (element == "Filename")
                       {
                           SetFilename(text);
                           // A definition that leaves the picture to the
                           // script loads nothing yet.
                           if (!text.empty())
                               Load();
                       }
                       else
                           ApplyVisualProperty(element, text);
                   });
}

std::shared_ptr<Surface> CImageDisplay::LoadFromCanvas(int32_t id)
{
    CRtePtr<CCanvas> canvas;
    for (int32_t i = 1, n = CRteObject::GetRteObjectCount(); i <= n && !canvas; ++i)
    {
        CRtePtr<CRteObject> object;
        object.Attach(CRteObject::GetRteObject(i));
        if (object && object->GetID() == id)
            canvas = object.Get();
    }
    if (!canvas)
        throw LoadFailure{kFailNotFound, 0};
    if (canvas->GetDisplayDevice() != DisplayDevice())
        ThrowDisplayError(11041, kMarkerCanvasDisplay);
    const std::shared_ptr<Surface> source = canvas->GetSurface();
    if (!source)
        ThrowDisplayError(11041, kMarkerCanvasSurface);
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

std::shared_ptr<Surface> CImageDisplay::LoadFromFile(const std::string& path, bool bitmap)
{
    const std::shared_ptr<Surface> working = DisplayDevice()->GetWorkingSurface();
    const PixelFormat format = working ? working->GetFormat() : PixelFormat::Xrgb8888;
    std::shared_ptr<Surface> image;
    if (bitmap)
    {
        CBitmapFile file;
        if (file.Load(path) != CBitmapFile::kLoaded)
            throw LoadFailure{kFailBitmapRead, 0};
        if (!HasDirectDraw())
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
        throw LoadFailure{kFailDecode, 1};
    if (decoded->GetFormat() == format)
        image = decoded;
    else
    {
        // The picture in the display's own format, so that it copies
        // straight onto the stimulus's surfaces.
        image = MakeImageSurface(decoded->GetWidth(), decoded->GetHeight(), format);
        if (!image)
            ThrowDisplayError(11041, kMarkerDecodedSurface);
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

void CImageDisplay::DrawPlaceholderName(Surface& surface, const std::string& name)
{
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    if (Failed(tessaly::gfx::DrawContext::Open(surface, dc)))
        return;
    dc->SetTextColor(GetForeColor());
    dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
    Rect r = surface.GetRect();
    dc->DrawText(name, r, tessaly::gfx::kDtCenter | tessaly::gfx::kDtVCenter | tessaly::gfx::kDtSingleLine);
}

void CImageDisplay::ThrowLoadFailure(const LoadFailure& failure)
{
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    std::string name = ReplaceResources(m_strFilename);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const FileProbe first = Probe(name);
    const fs::path given(name);
    std::string second;
    if (given.is_absolute())
        second = m_strFilename;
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
    ThrowDisplayError(11043, m_strFilename, cwd, first.open, first.found, first.error, first.error,
                      failure.code, failure.decoderStatus, second, other.open, other.found, other.error,
                      other.error);
}

void CImageDisplay::Load()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    const uint64_t start = clock->GetTimeMicrosec();
    std::string path = m_strFilename;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const fs::path given(path);
    const std::string stem = given.stem().string();
    const std::string extension = given.extension().string();
    if (!HasDirectDraw() || !DisplayDevice())
        ThrowDisplayError(11041, kMarkerNoDisplay);
    m_pImage.reset();
    m_bPlaceholder = false;
    SetPrepared(false);
    if (m_strFilename.empty())
        ThrowDisplayError(11042);
    path = ReplaceResources(path);
    try
    {
        std::error_code ec;
        std::shared_ptr<Surface> image;
        if (!fs::is_regular_file(path, ec))
        {
            if (stimtext::EqualNoCase(stem, "Canvas"))
            {
                const std::string id = extension.empty() ? std::string() : extension.substr(1);
                image = LoadFromCanvas(CInteger32(id, 10).m_nValue);
            }
            else
            {
                std::string folder;
                qzxGetMyExperimentsFolder(folder);
                path = (fs::path(folder) / "PlaceholderImage.bmp").string();
                if (!fs::is_regular_file(path, ec))
                    throw LoadFailure{kFailNotFound, 0};
                m_bPlaceholder = true;
            }
        }
        if (!image)
        {
            // The kind follows the name that was asked for: a placeholder
            // for a PNG goes through the decoders, as any PNG would.
            image = LoadFromFile(path, stimtext::EqualNoCase(extension, ".bmp"));
            if (m_bPlaceholder)
                DrawPlaceholderName(*image, given.filename().string());
        }
        m_pImage = std::move(image);
    }
    catch (const LoadFailure& failure)
    {
        m_bPlaceholder = false;
        ThrowLoadFailure(failure);
    }
    catch (...)
    {
        m_bPlaceholder = false;
        throw;
    }
    SetLoadTimeMicro(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

void CImageDisplay::DoSetup()
{
    if (!m_pImage || !DisplayDevice() || !HasDirectDraw())
        return;
    Rect inner;
    if (!PrepareRenderingSurface(inner))
        return;
    Surface* target = GetRenderingSurface();
    Rect source = m_pImage->GetRect();
    Rect destination = inner;
    bool visible;
    if (m_bStretch)
        visible = FitRectsStretch(source, destination, m_nStretchMode);
    else
    {
        FitRectsNoStretch(source, destination);
        visible = !source.IsEmpty() && !destination.IsEmpty();
    }
    if (visible)
    {
        uint32_t flags = kBltWait;
        BltFx fx;
        if (m_bUseSourceColorKey)
        {
            const uint32_t key = UpdateColorKeyPixel(target);
            fx.srcKey = {key, key};
            flags |= kBltKeySrcOverride;
        }
        if (m_bMirrorUpDown)
            flags |= kBltMirrorUpDown;
        if (m_bMirrorLeftRight)
            flags |= kBltMirrorLeftRight;
        // A failing copy leaves the background; the run goes on.
        target->Blt(&destination, m_pImage.get(), &source, flags, &fx);
    }
    SetPrepared(true);
}
