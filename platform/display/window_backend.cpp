// The window back-end: an SDL2 window per monitor (fullscreen or windowed),
// frames uploaded into a streaming texture and presented with vsync; input
// events go into the window layer. Each present's time comes from the most
// exact source the machine has: the GLX OML_sync_control swap time, else the
// kernel's DRM blank, else the blank the present call's return points to on
// the blank model's grid (an estimate).
#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <numeric>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "platform/clock/counter.h"
#include "platform/display/display_backend.h"
#include "platform/display/x11_key_witness.h"
#include "platform/display/x_error_guard.h"
#include "platform/input/input_sources.h"
#include "platform/input/key_codes.h"
#include "platform/module/leak_report.h"
#include "platform/text/utf.h"
#include "platform/window/touch_input.h"
#include "platform/window/window_queue.h"

#ifdef TESSALY_HAVE_DRM
#include "platform/display/drm_blank_source.h"
#endif
#if defined(TESSALY_HAVE_GLX) && defined(SDL_VIDEO_DRIVER_X11)
#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>
#define TESSALY_WINDOW_X11 1
#endif

namespace tessaly::display
{

const char* WindowBackendUnavailable();
std::unique_ptr<DisplayBackend> CreateWindowBackend(const BackendOptions& options, std::string& error);

namespace
{

Fraction Reduced(int64_t num, int64_t den)
{
    const int64_t g = std::gcd(num, den);
    return g ? Fraction{num / g, den / g} : Fraction{60, 1};
}

#ifdef TESSALY_WINDOW_X11
// The monitors as XRandR describes them: exact refresh fractions from the
// mode's dot clock and raster, physical sizes and EDID bytes.
bool ReadXrandrTopology(Display* dpy, DisplayTopology& out)
{
    int eventBase, errorBase;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase))
        return false;
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res)
        return false;
    const RROutput primary = XRRGetOutputPrimary(dpy, root);
    const Atom edidAtom = XInternAtom(dpy, "EDID", True);
    DisplayTopology t;
    t.adapters.push_back({"x11", "X11 screen", 0});
    for (int o = 0; o < res->noutput; ++o)
    {
        XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[o]);
        if (!info)
            continue;
        XRRCrtcInfo* crtc = info->crtc ? XRRGetCrtcInfo(dpy, res, info->crtc) : nullptr;
        if (crtc && crtc->mode)
        {
            MonitorInfo m;
            m.name = info->name;
            m.rect = {crtc->x, crtc->y, int32_t(crtc->x + crtc->width), int32_t(crtc->y + crtc->height)};
            m.primary = res->outputs[o] == primary;
            m.widthMm = int32_t(info->mm_width);
            m.heightMm = int32_t(info->mm_height);
            for (int k = 0; k < res->nmode; ++k)
            {
                const XRRModeInfo& mi = res->modes[k];
                const bool ofOutput =
                    std::find(info->modes, info->modes + info->nmode, mi.id) != info->modes + info->nmode;
                if (!ofOutput && mi.id != crtc->mode)
                    continue;
                DisplayMode dm{int32_t(mi.width), int32_t(mi.height), 32, {60, 1}};
                if (mi.dotClock && mi.hTotal && mi.vTotal)
                    dm.refreshHz = Reduced(int64_t(mi.dotClock), int64_t(mi.hTotal) * mi.vTotal);
                if (mi.id == crtc->mode)
                {
                    m.current = dm;
                    m.totalLines = int32_t(mi.vTotal);
                }
                if (std::find(m.modes.begin(), m.modes.end(), dm) == m.modes.end())
                    m.modes.push_back(dm);
            }
            if (edidAtom != None)
            {
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                if (XRRGetOutputProperty(dpy, res->outputs[o], edidAtom, 0, 256, False, False,
                                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                    data && format == 8)
                    m.edid.assign(data, data + count);
                if (data)
                    XFree(data);
            }
            t.monitors.push_back(std::move(m));
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(res);
    if (t.monitors.empty())
        return false;
    out = std::move(t);
    return true;
}

using GetSyncValues = Bool (*)(Display*, GLXDrawable, int64_t*, int64_t*, int64_t*);
using WaitForSbc = Bool (*)(Display*, GLXDrawable, int64_t, int64_t*, int64_t*, int64_t*);
#endif

// The topology as SDL reports it (whole-hertz rates, DPI-derived sizes).
DisplayTopology ReadSdlTopology()
{
    DisplayTopology t;
    t.adapters.push_back({SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "sdl", "SDL video", 0});
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i)
    {
        MonitorInfo m;
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0)
            continue;
        m.name = SDL_GetDisplayName(i) ? SDL_GetDisplayName(i) : "display" + std::to_string(i + 1);
        m.rect = {b.x, b.y, b.x + b.w, b.y + b.h};
        m.primary = i == 0;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0)
            m.current = {mode.w,
                         mode.h,
                         int32_t(SDL_BITSPERPIXEL(mode.format)),
                         {mode.refresh_rate ? mode.refresh_rate : 60, 1}};
        else
            m.current = {b.w, b.h, 32, {60, 1}};
        for (int k = 0; k < SDL_GetNumDisplayModes(i); ++k)
            if (SDL_GetDisplayMode(i, k, &mode) == 0)
                m.modes.push_back({mode.w,
                                   mode.h,
                                   int32_t(SDL_BITSPERPIXEL(mode.format)),
                                   {mode.refresh_rate ? mode.refresh_rate : 60, 1}});
        float hdpi = 0, vdpi = 0;
        if (SDL_GetDisplayDPI(i, nullptr, &hdpi, &vdpi) == 0 && hdpi > 0 && vdpi > 0)
        {
            m.widthMm = int32_t(b.w * 25.4 / hdpi + 0.5);
            m.heightMm = int32_t(b.h * 25.4 / vdpi + 0.5);
        }
        t.monitors.push_back(std::move(m));
    }
    return t;
}

uint8_t VirtualKeyOf(SDL_Keycode k)
{
    if (k >= 'a' && k <= 'z')
        return uint8_t(k - 'a' + 'A');
    if (k >= '0' && k <= '9')
        return uint8_t(k);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return uint8_t(0x70 + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return uint8_t(0x61 + (k - SDLK_KP_1));
    switch (k)
    {
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0D;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:
        return 0x12;
    case SDLK_PAUSE:
        return 0x13;
    case SDLK_CAPSLOCK:
        return 0x14;
    case SDLK_ESCAPE:
        return 0x1B;
    case SDLK_SPACE:
        return 0x20;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_LEFT:
        return 0x25;
    case SDLK_UP:
        return 0x26;
    case SDLK_RIGHT:
        return 0x27;
    case SDLK_DOWN:
        return 0x28;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    case SDLK_KP_0:
        return 0x60;
    case SDLK_KP_MULTIPLY:
        return 0x6A;
    case SDLK_KP_PLUS:
        return 0x6B;
    case SDLK_KP_MINUS:
        return 0x6D;
    case SDLK_KP_PERIOD:
        return 0x6E;
    case SDLK_KP_DIVIDE:
        return 0x6F;
    case SDLK_SEMICOLON:
        return 0xBA;
    case SDLK_EQUALS:
        return 0xBB;
    case SDLK_COMMA:
        return 0xBC;
    case SDLK_MINUS:
        return 0xBD;
    case SDLK_PERIOD:
        return 0xBE;
    case SDLK_SLASH:
        return 0xBF;
    case SDLK_BACKQUOTE:
        return 0xC0;
    case SDLK_LEFTBRACKET:
        return 0xDB;
    case SDLK_BACKSLASH:
        return 0xDC;
    case SDLK_RIGHTBRACKET:
        return 0xDD;
    case SDLK_QUOTE:
        return 0xDE;
    default:
        return 0;
    }
}

// The kernel driver of the first graphics card ("i915", "amdgpu",
// "simpledrm" …); empty when the system does not say.
std::string FirstCardDriver()
{
    std::error_code ec;
    const std::filesystem::path link =
        std::filesystem::read_symlink("/sys/class/drm/card0/device/driver", ec);
    return ec ? std::string() : link.filename().string();
}

// The display the window system was asked for, as the failures name it.
std::string DisplayTried()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (driver && std::strcmp(driver, "wayland") == 0 && wayland)
        return std::string("Wayland display '") + wayland + "'";
    const char* x = std::getenv("DISPLAY");
    return x && *x ? std::string("X display '") + x + "'" : std::string("no DISPLAY set");
}

// SDL's reason for the last failure, never an empty text.
std::string SdlReason()
{
    const char* why = SDL_GetError();
    return why && *why ? std::string(why) : std::string("SDL gives no reason");
}

// Whether anything listens where the X display named by DISPLAY (":N" or
// "unix:N", with or without a screen) takes local connections, in the
// system's words: SDL says only that no video device is available when the
// connection fails. Empty for a remote display or an unreadable name.
std::string LocalXServerProbe()
{
    const char* name = std::getenv("DISPLAY");
    if (!name)
        return {};
    std::string number(name);
    if (number.rfind("unix:", 0) == 0)
        number.erase(0, 4);
    if (number.empty() || number[0] != ':')
        return {};
    number =
        number.substr(1, number.find('.') == std::string::npos ? std::string::npos : number.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    const std::string path = "/tmp/.X11-unix/X" + number;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int why = errno;
    ::close(fd);
    if (connected == 0)
        return "an X server listens at " + path + " but refused this program";
    return "no X server at " + path + ": " + std::strerror(why);
}

class WindowBackend;

// Puts the picture into the streaming texture, made again when the size or
// format changed; false without a texture. Other formats are converted
// colour by colour through the scratch buffer.
bool UploadPicture(SDL_Renderer* renderer, SDL_Texture*& texture, int32_t& texWidth, int32_t& texHeight,
                   PixelFormat& texFormat, const Surface& image, std::vector<uint32_t>& scratch)
{
    const bool direct =
        image.GetFormat() == PixelFormat::Xrgb8888 || image.GetFormat() == PixelFormat::Rgb565;
    const PixelFormat format = direct ? image.GetFormat() : PixelFormat::Xrgb8888;
    if (!texture || texWidth != image.GetWidth() || texHeight != image.GetHeight() || texFormat != format)
    {
        if (texture)
            SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(
            renderer, format == PixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888,
            SDL_TEXTUREACCESS_STREAMING, image.GetWidth(), image.GetHeight());
        texWidth = image.GetWidth();
        texHeight = image.GetHeight();
        texFormat = format;
    }
    if (!texture)
        return false;
    if (direct)
        SDL_UpdateTexture(texture, nullptr, image.Bits(), image.GetPitch());
    else
    {
        scratch.resize(size_t(image.GetWidth()) * image.GetHeight());
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
            {
                const uint32_t c = image.GetPixelColor(x, y);
                scratch[size_t(y) * image.GetWidth() + x] =
                    (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
            }
        SDL_UpdateTexture(texture, nullptr, scratch.data(), image.GetWidth() * 4);
    }
    return true;
}

class WindowScanOut final : public ScanOut
{
public:
    ~WindowScanOut() override
    {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
    }
    bool ShowsAtCall() const override { return true; }
    FrameTiming Show(const Surface& image, const FrameTiming& due) override;

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_texWidth = 0, m_texHeight = 0;
    PixelFormat m_texFormat = PixelFormat::Xrgb8888;
    std::vector<uint32_t> m_converted;
    uint32_t m_background = 0; // 0x00RRGGBB around a frame smaller than the window
    ScanOutPlacement m_placement = ScanOutPlacement::Native;
    VerticalBlankSource* m_source = nullptr;
#ifdef TESSALY_HAVE_DRM
    DrmBlankSource* m_drm = nullptr;
#endif
#ifdef TESSALY_WINDOW_X11
    Display* m_dpy = nullptr;
    ::Window m_xwindow = 0;
    WaitForSbc m_waitForSbc = nullptr;
#endif
};

FrameTiming WindowScanOut::Show(const Surface& image, const FrameTiming& due)
{
    FrameTiming shown = due;
    if (!UploadPicture(m_renderer, m_texture, m_texWidth, m_texHeight, m_texFormat, image, m_converted))
        return shown;
    // Pixel for pixel: in the middle of the window when the frame is
    // smaller (or larger) than it, the background around it.
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &outW, &outH) != 0)
        outW = m_texWidth, outH = m_texHeight;
    const SDL_Rect place{(outW - m_texWidth) / 2, (outH - m_texHeight) / 2, m_texWidth, m_texHeight};
    SDL_SetRenderDrawColor(m_renderer, Uint8(m_background >> 16), Uint8(m_background >> 8),
                           Uint8(m_background), 255);
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, &place);
    SDL_RenderPresent(m_renderer);
    const int64_t returned = MonotonicNowNs();

#ifdef TESSALY_WINDOW_X11
    if (m_waitForSbc)
    {
        int64_t ust = 0, msc = 0, sbc = 0;
        // Target 0: the most recent swap, once it has completed.
        if (m_waitForSbc(m_dpy, m_xwindow, 0, &ust, &msc, &sbc) && ust > 0)
        {
            shown.timeNs = ust * 1000; // microseconds of the monotonic clock
            shown.blankIndex = msc;
            shown.counter = m_source->ToCounter(shown.timeNs);
            shown.source = FrameTimeSource::GlxOml;
            return shown;
        }
    }
#endif
#ifdef TESSALY_HAVE_DRM
    int64_t index = 0, timeNs = 0;
    if (m_drm && m_drm->ReadLastBlank(index, timeNs))
    {
        shown.timeNs = timeNs;
        shown.blankIndex = index;
        shown.counter = m_drm->ToCounter(timeNs);
        shown.source = FrameTimeSource::Drm;
        return shown;
    }
#endif
    // No time stamped on the frame: it came on screen at the blank it was
    // due at, or, when the present returned later than that, at the last
    // blank before the return. Kept on the blank model's grid, so that
    // onsets and the targets made from them stay whole refreshes apart
    // instead of carrying the call's latency from one to the next.
    shown.blankIndex = std::max(due.blankIndex, m_source->BlankIndexAt(returned));
    shown.timeNs = m_source->TimeOfBlank(shown.blankIndex);
    shown.counter = m_source->ToCounter(shown.timeNs);
    shown.source = FrameTimeSource::PresentReturn;
    return shown;
}

// The time (X server milliseconds) and window position that the window
// system gave one raw event.
struct ServerStamp
{
    bool valid = false;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t button = 0; // SDL's number of the button, 0 for other events
    bool press = false;
};

class WindowBackend final : public DisplayBackend
{
public:
    ~WindowBackend() override
    {
        m_keyWitness.Stop();
        if (m_pumpQueue)
            m_pumpQueue->SetPump({});
        if (m_pointer)
            m_pointer->SetWarpHandler({});
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        for (auto& [key, tool] : m_tools)
            DestroyTool(tool);
        m_tools.clear();
        m_outputs.clear();
        m_sources.clear();
        KeepLoadedLibrariesForLeakReport();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool Init(const BackendOptions& options, std::string& error);
    std::string_view GetName() const override { return "window"; }
    const DisplayTopology& GetTopology() const override { return m_topology; }
    VerticalBlankSource* GetVerticalBlank(int32_t monitor) override
    {
        return monitor >= 0 && size_t(monitor) < m_sources.size() ? m_sources[size_t(monitor)].get()
                                                                  : nullptr;
    }
    std::shared_ptr<VideoMemory> GetVideoMemory() override { return m_videoMemory; }
    using DisplayBackend::CreateFlipChain;
    // A chain of another size than the monitor's switches a fullscreen
    // window's monitor to a mode of that size where SDL offers one; else its
    // frames are shown pixel for pixel in the middle of the window.
    HResult CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                            std::unique_ptr<FlipChain>& out) override;
    ScanOutPlacement GetPlacement(int32_t monitor) const override
    {
        return monitor >= 0 && size_t(monitor) < m_outputs.size() && m_outputs[size_t(monitor)]
                   ? m_outputs[size_t(monitor)]->m_placement
                   : ScanOutPlacement::Native;
    }
    void SetBackground(int32_t monitor, uint32_t rgb) override
    {
        if (monitor >= 0 && size_t(monitor) < m_backgrounds.size())
            m_backgrounds[size_t(monitor)] = rgb & 0xFFFFFF;
        if (monitor >= 0 && size_t(monitor) < m_outputs.size() && m_outputs[size_t(monitor)])
            m_outputs[size_t(monitor)]->m_background = rgb & 0xFFFFFF;
    }
    bool PumpEvents() override;
    bool HasToolWindows() const override { return true; }
    bool ShowToolWindow(void* key, const ToolWindowOptions& options, const Surface& picture) override;
    void CloseToolWindow(void* key) override;
    bool ReadToolWindow(void* key, std::shared_ptr<Surface>& out) override;
    std::string GetFailureReason() const override { return m_failure; }
    void InhibitScreenSaver(bool inhibit) override
    {
        DisplayBackend::InhibitScreenSaver(inhibit);
        if (inhibit)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }

private:
    // The window layer's window of an SDL window: a tool window's key, else
    // the SDL window itself.
    WindowId WindowOf(uint32_t sdlWindowId) const
    {
        if (void* key = ToolKeyOf(sdlWindowId))
            return key;
        SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
        for (size_t i = 0; i < m_outputs.size() && i < m_monitorWindows.size(); ++i)
            if (m_outputs[i] && m_outputs[i]->m_window == window && m_monitorWindows[i])
                return m_monitorWindows[i];
        return window;
    }
    void SetMonitorWindow(int32_t monitor, void* key) override
    {
        if (monitor < 0)
            return;
        if (size_t(monitor) >= m_monitorWindows.size())
            m_monitorWindows.resize(size_t(monitor) + 1, nullptr);
        m_monitorWindows[size_t(monitor)] = key;
    }
    // The key of the run's own window that the SDL window shows, or null
    // for a display window.
    void* ToolKeyOf(uint32_t sdlWindowId) const
    {
        SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
        for (const auto& [key, tool] : m_tools)
            if (tool.window == window)
                return key;
        return nullptr;
    }
    // The performance counter when SDL stamped the event (its stamps are
    // milliseconds on SDL_GetTicks' clock).
    static uint64_t CounterOf(uint32_t sdlTimestamp);
    // The window system's own stamp of an event SDL hands over next, when
    // it has one it can be trusted with; else SDL's stamp. SDL stamps an
    // event when it is read, which on a busy machine can be long after it
    // happened.
    uint64_t CounterOfEvent(uint32_t sdlTimestamp, const struct ServerStamp& stamp) const;
    // Keeps the time and place the window system gave a button, key or
    // motion event; SDL hands over the raw event just before its own.
    void NoteRawEvent(const SDL_Event& e);
    // The event's window position on the screen.
    static void ScreenOf(uint32_t sdlWindowId, int32_t x, int32_t y, int32_t& sx, int32_t& sy);
    // Where a display's picture begins in its window: (0, 0) but for a
    // display shown in the middle of a larger window, whose input is given
    // in the display's own pixels.
    void DisplayOrigin(SDL_Window* window, int32_t& dx, int32_t& dy) const
    {
        dx = dy = 0;
        for (const auto& o : m_outputs)
            if (o && window && o->m_window == window && o->m_texWidth > 0)
            {
                int ww = 0, wh = 0;
                SDL_GetWindowSize(window, &ww, &wh);
                dx = (ww - o->m_texWidth) / 2;
                dy = (wh - o->m_texHeight) / 2;
            }
    }
    void ToDisplayPixels(uint32_t sdlWindowId, int32_t& x, int32_t& y) const
    {
        int32_t dx = 0, dy = 0;
        DisplayOrigin(SDL_GetWindowFromID(sdlWindowId), dx, dy);
        x -= dx;
        y -= dy;
    }

    // Realises the run's cursor picture when it changed.
    void ApplyCursor();
    // Has the key witness watch the SDL window's key presses.
    void WatchKeys(SDL_Window* window);
    // The character of the key press SDL read last, when the key's map
    // changed while the run was up (a key bound for the moment): the
    // witness's reading of it replaces SDL's, which asked the map late.
    // Posts it, with SDL's text as the fallback; true when the press was
    // one of those.
    bool PostWitnessedCharacter(const char* sdlText, uint32_t sdlTimestamp);

    input::KeyboardSource* m_keyboard = nullptr;
    input::PointerSource* m_pointer = nullptr;
    // The last raw event of each kind, taken by SDL's event made of it.
    ServerStamp m_rawButton, m_rawMotion, m_rawKey;
    // Keys whose map changed while the run was up, as SDL's own connection
    // told; a press of one is read through the witness.
    X11KeyWitness m_keyWitness;
    std::array<bool, 256> m_remappedKeys{};
    struct WitnessedPress
    {
        bool pending = false;
        uint32_t time = 0;
        uint8_t keycode = 0;
        unsigned int state = 0;
    } m_witnessedPress;
    // The X server runs on this machine and stamps events on its monotonic
    // clock in milliseconds, so its stamps can be read as our times.
    bool m_bServerClockIsOurs = false;
    WindowMessageQueue* m_pumpQueue = nullptr;
    uint64_t m_lastPump = 0;
    SDL_Cursor* m_cursor = nullptr;
    uint64_t m_nCursorSerial = 0;

    // A window of the run's own: its picture drawn by the software renderer,
    // so that what it shows can be read back.
    struct ToolWindow
    {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int32_t texWidth = 0, texHeight = 0;
        PixelFormat texFormat = PixelFormat::Xrgb8888;
    };
    static void DestroyTool(ToolWindow& tool);
    std::map<void*, ToolWindow> m_tools;
    std::vector<uint32_t> m_toolScratch;

    DisplayTopology m_topology;
    std::shared_ptr<VideoMemory> m_videoMemory;
    std::vector<std::unique_ptr<VerticalBlankSource>> m_sources;
    std::vector<std::unique_ptr<WindowScanOut>> m_outputs;
    std::vector<uint32_t> m_backgrounds;
    std::vector<void*> m_monitorWindows; // the run's window of each monitor's display window
    bool m_bWindowed = true;
    std::string m_failure; // why the last failed call failed
#ifdef TESSALY_HAVE_DRM
    DrmBlankSource* m_drm = nullptr; // owned by m_sources
#endif
};

bool WindowBackend::Init(const BackendOptions& options, std::string& error)
{
    KeepXErrorsFromEndingTheProgram();
    // A click that gives the window the focus is still the participant's
    // click: SDL would drop a press that it reads within 10 ms of a focus
    // change, which a run that reads its events late always does.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        error = "cannot start SDL video on " + DisplayTried() + ": " + SdlReason();
        if (const std::string probe = LocalXServerProbe(); !probe.empty())
            error += " (" + probe + ")";
        return false;
    }
#ifdef SDL_VIDEO_DRIVER_X11
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
    {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        const char* display = std::getenv("DISPLAY");
        m_bServerClockIsOurs = display && (display[0] == ':' || std::strncmp(display, "unix:", 5) == 0);
        m_keyWitness.Start();
    }
#endif
    m_bWindowed = options.windowed;
    m_keyboard = options.keyboard ? options.keyboard : &input::SystemKeyboard();
    m_pointer = options.pointer ? options.pointer : &input::SystemPointer();
    // A warp to a display's pixel lands where that pixel is shown.
    m_pointer->SetWarpHandler(
        [this](int32_t x, int32_t y)
        {
            int32_t dx = 0, dy = 0;
            const int32_t monitor = m_topology.MonitorAt(x, y);
            if (monitor >= 0 && size_t(monitor) < m_outputs.size() && m_outputs[size_t(monitor)])
                DisplayOrigin(m_outputs[size_t(monitor)]->m_window, dx, dy);
            SDL_WarpMouseGlobal(x + dx, y + dy);
        });
    // The run's waits read the script thread's queue on every pass; reading
    // it fetches the windows' events, at most once a millisecond so a tight
    // wait does not spend its time in the window system. Key and button
    // times come from the events' own stamps, not from when they were
    // fetched.
    m_pumpQueue = &ScriptThreadMessages();
    m_pumpQueue->SetPump(
        [this]
        {
            const uint64_t now = PerformanceCounter();
            if (now - m_lastPump < PerformanceFrequency() / 1000)
                return;
            m_lastPump = now;
            PumpEvents();
        });
    bool fromXrandr = false;
#ifdef TESSALY_WINDOW_X11
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
    {
        if (Display* dpy = XOpenDisplay(nullptr))
        {
            fromXrandr = ReadXrandrTopology(dpy, m_topology);
            XCloseDisplay(dpy);
        }
    }
#endif
    if (!fromXrandr)
        m_topology = ReadSdlTopology();
    if (m_topology.monitors.empty())
    {
        error = "SDL reports no monitor on " + DisplayTried() + ": " + SdlReason();
        return false;
    }
    // The driver tells whether a vendor's driver runs the display or only
    // the firmware's frame buffer.
    if (const std::string driver = FirstCardDriver(); !driver.empty())
        for (AdapterInfo& adapter : m_topology.adapters)
            adapter.description += " (" + driver + ")";
    if (SDL_GetNumTouchDevices() > 0)
        SystemTouch().SetDigitizer(kDigitizerIntegratedTouch | kDigitizerMultiInput | kDigitizerReady, 0);
    m_videoMemory =
        std::make_shared<VideoMemory>(options.videoMemoryBytes ? options.videoMemoryBytes : (512ull << 20));
    for (size_t i = 0; i < m_topology.monitors.size(); ++i)
    {
        std::unique_ptr<VerticalBlankSource> source;
#ifdef TESSALY_HAVE_DRM
        if (i == 0)
        {
            std::string why;
            if (auto drm = DrmBlankSource::OpenFirst(why))
            {
                m_drm = drm.get();
                source = std::move(drm);
            }
        }
#endif
        if (!source)
            source = std::make_unique<SimulatedBlankSource>(m_topology.monitors[i].BlankTiming());
        m_sources.push_back(std::move(source));
        m_outputs.push_back(nullptr);
        m_backgrounds.push_back(0);
    }
    return true;
}

// The SDL display under the monitor's rectangle; -1 when none is.
int SdlDisplayOf(const Rect& monitor)
{
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i)
    {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0 && b.x == monitor.left && b.y == monitor.top)
            return i;
    }
    return -1;
}

// Switches the fullscreen window's monitor to a mode of exactly the size
// (the monitor's own rate preferred); false where SDL offers no such mode
// or the switch fails, with the window as it was.
bool SwitchToMode(SDL_Window* window, const Rect& monitor, int32_t width, int32_t height)
{
    const int display = SdlDisplayOf(monitor);
    if (display < 0)
        return false;
    SDL_DisplayMode current{};
    SDL_GetCurrentDisplayMode(display, &current);
    SDL_DisplayMode chosen{};
    bool found = false;
    for (int k = 0; k < SDL_GetNumDisplayModes(display); ++k)
    {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, k, &mode) != 0 || mode.w != width || mode.h != height)
            continue;
        if (!found || mode.refresh_rate == current.refresh_rate)
            chosen = mode;
        found = true;
    }
    if (!found || SDL_SetWindowDisplayMode(window, &chosen) != 0)
        return false;
    SDL_SetWindowSize(window, width, height);
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
        return false;
    SDL_DisplayMode now{};
    return SDL_GetWindowDisplayMode(window, &now) == 0 && now.w == width && now.h == height;
}

HResult WindowBackend::CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                                       std::unique_ptr<FlipChain>& out)
{
    out.reset();
    m_failure.clear();
    if (monitor < 0 || size_t(monitor) >= m_sources.size())
        return kErrInvalidParams;
    const MonitorInfo& m = m_topology.monitors[size_t(monitor)];
    if (width <= 0 || height <= 0)
        width = m.rect.Width(), height = m.rect.Height();
    auto& output = m_outputs[size_t(monitor)];
    if (!output)
    {
        auto o = std::make_unique<WindowScanOut>();
        const Uint32 flags = SDL_WINDOW_SHOWN | (m_bWindowed ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_FULLSCREEN);
        o->m_window = SDL_CreateWindow("Tessaly", m.rect.left, m.rect.top, m.rect.Width(), m.rect.Height(),
                                       flags | SDL_WINDOW_OPENGL);
        if (!o->m_window)
            o->m_window =
                SDL_CreateWindow("Tessaly", m.rect.left, m.rect.top, m.rect.Width(), m.rect.Height(), flags);
        if (!o->m_window)
        {
            m_failure = "cannot make the window of monitor " + std::to_string(monitor + 1) + " on " +
                        DisplayTried() + ": " + SdlReason();
            return kErrGeneric;
        }
        SDL_SetWindowData(o->m_window, kDisplayWindowDataName, o.get());
        WatchKeys(o->m_window);
        o->m_renderer = SDL_CreateRenderer(o->m_window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!o->m_renderer)
            o->m_renderer = SDL_CreateRenderer(o->m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!o->m_renderer)
        {
            m_failure = "cannot draw into the window of monitor " + std::to_string(monitor + 1) + " on " +
                        DisplayTried() + ": " + SdlReason();
            return kErrGeneric;
        }
        o->m_source = m_sources[size_t(monitor)].get();
#ifdef TESSALY_HAVE_DRM
        if (monitor == 0)
            o->m_drm = m_drm;
#endif
#ifdef TESSALY_WINDOW_X11
        SDL_RendererInfo info;
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (SDL_GetRendererInfo(o->m_renderer, &info) == 0 && std::strcmp(info.name, "opengl") == 0 &&
            SDL_GetWindowWMInfo(o->m_window, &wm) && wm.subsystem == SDL_SYSWM_X11)
        {
            const char* extensions =
                glXQueryExtensionsString(wm.info.x11.display, DefaultScreen(wm.info.x11.display));
            if (extensions && std::strstr(extensions, "GLX_OML_sync_control"))
            {
                o->m_dpy = wm.info.x11.display;
                o->m_xwindow = wm.info.x11.window;
                o->m_waitForSbc = reinterpret_cast<WaitForSbc>(
                    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXWaitForSbcOML")));
            }
        }
#endif
        o->m_background = m_backgrounds[size_t(monitor)];
        output = std::move(o);
    }
    if (width == m.rect.Width() && height == m.rect.Height())
        output->m_placement = ScanOutPlacement::Native;
    else if (!m_bWindowed && SwitchToMode(output->m_window, m.rect, width, height))
        output->m_placement = ScanOutPlacement::ModeSwitched;
    else
        output->m_placement = ScanOutPlacement::Centred;
    SurfaceDesc desc{width, height, format, MemoryKind::Default};
    return FlipChain::Create(desc, m_videoMemory, *m_sources[size_t(monitor)], output.get(), out);
}

void WindowBackend::DestroyTool(ToolWindow& tool)
{
    if (tool.texture)
        SDL_DestroyTexture(tool.texture);
    if (tool.renderer)
        SDL_DestroyRenderer(tool.renderer);
    if (tool.window)
        SDL_DestroyWindow(tool.window);
    tool = {};
}

bool WindowBackend::ShowToolWindow(void* key, const ToolWindowOptions& options, const Surface& picture)
{
    const int32_t w = picture.GetWidth(), h = picture.GetHeight();
    if (!key || w <= 0 || h <= 0)
        return false;
    ToolWindow& tool = m_tools[key];
    if (!tool.window)
    {
        const Uint32 flags =
            SDL_WINDOW_SHOWN | (options.decorated ? 0u
                                                  : Uint32(SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                                           SDL_WINDOW_POPUP_MENU));
        tool.window = SDL_CreateWindow(options.title.c_str(), options.screenRect.left, options.screenRect.top,
                                       w, h, flags);
        tool.renderer = tool.window ? SDL_CreateRenderer(tool.window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (tool.renderer)
            WatchKeys(tool.window);
        if (!tool.renderer)
        {
            m_failure =
                "cannot show the window '" + options.title + "' on " + DisplayTried() + ": " + SdlReason();
            DestroyTool(tool);
            m_tools.erase(key);
            return false;
        }
    }
    else
    {
        SDL_SetWindowTitle(tool.window, options.title.c_str());
        SDL_SetWindowPosition(tool.window, options.screenRect.left, options.screenRect.top);
        int cw = 0, ch = 0;
        SDL_GetWindowSize(tool.window, &cw, &ch);
        if (cw != w || ch != h)
            SDL_SetWindowSize(tool.window, w, h);
    }
    if (!UploadPicture(tool.renderer, tool.texture, tool.texWidth, tool.texHeight, tool.texFormat, picture,
                       m_toolScratch))
        return false;
    SDL_RenderClear(tool.renderer);
    SDL_RenderCopy(tool.renderer, tool.texture, nullptr, nullptr);
    SDL_RenderPresent(tool.renderer);
    return true;
}

void WindowBackend::CloseToolWindow(void* key)
{
    auto it = m_tools.find(key);
    if (it == m_tools.end())
        return;
    DestroyTool(it->second);
    m_tools.erase(it);
}

bool WindowBackend::ReadToolWindow(void* key, std::shared_ptr<Surface>& out)
{
    auto it = m_tools.find(key);
    if (it == m_tools.end())
        return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(it->second.renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return false;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    if (SDL_RenderReadPixels(it->second.renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), w * 4) != 0)
        return false;
    if (Failed(Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, out)))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out->SetPixel(x, y, pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF);
    return true;
}

uint64_t WindowBackend::CounterOf(uint32_t sdlTimestamp)
{
    const uint64_t now = PerformanceCounter();
    const uint32_t ageMs = SDL_GetTicks() - sdlTimestamp;
    const uint64_t age = uint64_t(ageMs) * PerformanceFrequency() / 1000;
    return age < now ? now - age : now;
}

uint64_t WindowBackend::CounterOfEvent(uint32_t sdlTimestamp, const ServerStamp& stamp) const
{
    const uint64_t read = CounterOf(sdlTimestamp);
    if (!stamp.valid || !m_bServerClockIsOurs)
        return read;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t nowMs = uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
    // The server's clock may read a little behind ours (a coarse clock);
    // a stamp from the future or older than a minute is not of this clock.
    const int32_t ageMs = int32_t(nowMs - stamp.time);
    if (ageMs < -20 || ageMs > 60000)
        return read;
    const uint64_t now = PerformanceCounter();
    const uint64_t age = uint64_t(std::max(ageMs, 0)) * PerformanceFrequency() / 1000;
    // Never after SDL read it.
    return std::min(age < now ? now - age : now, read);
}

void WindowBackend::NoteRawEvent(const SDL_Event& e)
{
#ifdef SDL_VIDEO_DRIVER_X11
    if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    switch (x.type)
    {
    case ButtonPress:
    case ButtonRelease:
        // The wheel's "buttons" 4 to 7 become no button event; 8 and 9 are
        // SDL's side buttons.
        m_rawButton = {true,
                       uint32_t(x.xbutton.time),
                       x.xbutton.x,
                       x.xbutton.y,
                       x.xbutton.button <= 3   ? x.xbutton.button
                       : x.xbutton.button >= 8 ? x.xbutton.button - 8 + SDL_BUTTON_X1
                                               : 0,
                       x.type == ButtonPress};
        break;
    case MotionNotify:
        m_rawMotion = {true, uint32_t(x.xmotion.time), x.xmotion.x, x.xmotion.y, 0, false};
        break;
    case KeyPress:
    case KeyRelease:
        m_rawKey = {true, uint32_t(x.xkey.time), 0, 0, 0, x.type == KeyPress};
        if (x.type == KeyPress && x.xkey.keycode < m_remappedKeys.size() && m_remappedKeys[x.xkey.keycode])
            m_witnessedPress = {true, uint32_t(x.xkey.time), uint8_t(x.xkey.keycode), x.xkey.state};
        break;
    case MappingNotify:
        if (x.xmapping.request == MappingKeyboard && m_keyWitness.IsRunning())
            for (int k = std::max(x.xmapping.first_keycode, 0);
                 k < x.xmapping.first_keycode + x.xmapping.count && k < int(m_remappedKeys.size()); ++k)
                m_remappedKeys[size_t(k)] = true;
        break;
    default:
        break;
    }
#else
    (void)e;
#endif
}

void WindowBackend::ScreenOf(uint32_t sdlWindowId, int32_t x, int32_t y, int32_t& sx, int32_t& sy)
{
    int wx = 0, wy = 0;
    if (SDL_Window* w = SDL_GetWindowFromID(sdlWindowId))
        SDL_GetWindowPosition(w, &wx, &wy);
    sx = wx + x;
    sy = wy + y;
}

void WindowBackend::ApplyCursor()
{
    CursorState& state = ScriptThreadCursor();
    const uint64_t serial = state.GetShapeSerial();
    if (serial == m_nCursorSerial)
        return;
    m_nCursorSerial = serial;
    const std::shared_ptr<const CursorPicture> shape = state.GetShape();
    if (!shape || state.IsSuppressed())
    {
        // Shown again with its picture once it is no longer suppressed (that
        // change counts up the serial).
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // The masks' meaning in SDL's terms: SDL's mask is the opaque part
    // (and-bit clear), its data bit is set for black and for inverted
    // pixels (both bits equal).
    const size_t bytes = std::min(shape->andMask.size(), shape->xorMask.size());
    std::vector<uint8_t> data(bytes), mask(bytes);
    for (size_t i = 0; i < bytes; ++i)
    {
        data[i] = uint8_t(~(shape->andMask[i] ^ shape->xorMask[i]));
        mask[i] = uint8_t(~shape->andMask[i]);
    }
    const int rowBytes = (shape->width + 7) / 8;
    SDL_Cursor* cursor = size_t(rowBytes) * size_t(shape->height) <= bytes && rowBytes > 0
                             ? SDL_CreateCursor(data.data(), mask.data(), rowBytes * 8, shape->height,
                                                shape->hotSpotX, shape->hotSpotY)
                             : nullptr;
    if (!cursor)
        return; // the previous picture stays
    SDL_SetCursor(cursor);
    SDL_ShowCursor(SDL_ENABLE);
    if (m_cursor)
        SDL_FreeCursor(m_cursor);
    m_cursor = cursor;
}

bool WindowBackend::PumpEvents()
{
    ApplyCursor();
    WindowMessageQueue& queue = ScriptThreadMessages();
    KeyboardState& keys = ScriptThreadKeyboard();
    SDL_Event e;
    bool keepRunning = true;
    while (SDL_PollEvent(&e))
    {
        // SDL makes a press's key event and then its text right after its
        // raw event: anything else means SDL found no text for it.
        if (m_witnessedPress.pending && e.type != SDL_KEYDOWN && e.type != SDL_TEXTINPUT)
            PostWitnessedCharacter(nullptr, 0);
        switch (e.type)
        {
        case SDL_SYSWMEVENT:
            NoteRawEvent(e);
            break;
        case SDL_QUIT:
            queue.RequestQuit();
            keepRunning = false;
            break;
        case SDL_WINDOWEVENT:
            // Closing a display window ends the run (its data kept); any
            // other window (the control panel, a dialog, the program's
            // main window waiting behind the run) only goes away with what
            // shows it.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE &&
                SDL_GetWindowData(SDL_GetWindowFromID(e.window.windowID), kDisplayWindowDataName))
            {
                queue.RequestQuit();
                keepRunning = false;
            }
            // A window of the run's own (the control panel) is told, and
            // decides.
            else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                if (void* key = ToolKeyOf(e.window.windowID))
                    queue.Post({key, kMsgClose, 0, 0});
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            const bool down = e.type == SDL_KEYDOWN;
            // The key devices see each change once, as a keyboard reports it;
            // auto-repeat is the window messages' business.
            ServerStamp raw = std::exchange(m_rawKey, {});
            raw.valid = raw.valid && raw.press == (e.type == SDL_KEYDOWN);
            if (!e.key.repeat)
                if (const uint8_t scan = input::ScanCodeFromSdlScancode(uint32_t(e.key.keysym.scancode)))
                    m_keyboard->Post(scan, down, CounterOfEvent(e.key.timestamp, raw));
            const uint8_t vk = VirtualKeyOf(e.key.keysym.sym);
            if (!vk)
                break;
            const uint8_t old = keys.GetKeyState(vk);
            // Bit 7: down; bit 0 toggles with each fresh press.
            keys.SetKeyState(
                vk, uint8_t((down ? 0x80 : 0) | ((down && !e.key.repeat) ? (old ^ 1) & 1 : old & 1)));
            uint32_t lParam = 1u | (uint32_t(e.key.keysym.scancode & 0xFF) << 16);
            if (e.key.repeat || !down)
                lParam |= 0x40000000u;
            if (!down)
                lParam |= 0x80000000u;
            lParam |= kKeyModifiersKnown;
            if (keys.GetKeyState(0x10) & 0x80)
                lParam |= kKeyShiftDown;
            if (keys.GetKeyState(0x11) & 0x80)
                lParam |= kKeyControlDown;
            if (keys.GetKeyState(0x14) & 0x01)
                lParam |= kKeyCapsLockOn;
            queue.Post(
                {WindowOf(e.key.windowID), down ? kMsgKeyDown : kMsgKeyUp, vk, intptr_t(int32_t(lParam))});
            break;
        }
        case SDL_TEXTINPUT:
        {
            if (m_witnessedPress.pending && PostWitnessedCharacter(e.text.text, e.text.timestamp))
                break;
            // What the layout types beyond ASCII (é, ß, ñ …) has no key name
            // of its own: it reaches the keyboard as a character. ASCII comes
            // with its key above.
            const std::u16string units = Utf8ToUtf16(e.text.text);
            for (size_t i = 0; i < units.size(); ++i)
            {
                uint32_t c = units[i];
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
                    c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(units[++i]) - 0xDC00);
                if (c >= 0xA0)
                    m_keyboard->PostCharacter(c, CounterOf(e.text.timestamp));
            }
            break;
        }
        case SDL_MOUSEMOTION:
        {
            // A mouse that moves brings the cursor back after touch input;
            // the motion SDL makes of a touch does not.
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                ScriptThreadCursor().SetSuppressed(false);
            ServerStamp raw = std::exchange(m_rawMotion, {});
            raw.valid = raw.valid && e.motion.which != SDL_TOUCH_MOUSEID;
            ToDisplayPixels(e.motion.windowID, e.motion.x, e.motion.y);
            uintptr_t buttons = 0;
            if (e.motion.state & SDL_BUTTON_LMASK)
                buttons |= 0x1;
            if (e.motion.state & SDL_BUTTON_RMASK)
                buttons |= 0x2;
            if (e.motion.state & SDL_BUTTON_MMASK)
                buttons |= 0x10;
            const uint32_t xy = (uint32_t(uint16_t(e.motion.x))) | (uint32_t(uint16_t(e.motion.y)) << 16);
            queue.Post({WindowOf(e.motion.windowID), kMsgMouseMove, buttons, intptr_t(int32_t(xy))});
            int32_t sx = 0, sy = 0;
            ScreenOf(e.motion.windowID, e.motion.x, e.motion.y, sx, sy);
            m_pointer->PostMove(sx, sy, CounterOfEvent(e.motion.timestamp, raw));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            // SDL places a button where it last saw the pointer; the window
            // system's event says where the button itself went down or up.
            ServerStamp raw = std::exchange(m_rawButton, {});
            raw.valid = raw.valid && e.button.which != SDL_TOUCH_MOUSEID && raw.button == e.button.button &&
                        raw.press == (e.type == SDL_MOUSEBUTTONDOWN);
            if (raw.valid)
            {
                e.button.x = raw.x;
                e.button.y = raw.y;
            }
            ToDisplayPixels(e.button.windowID, e.button.x, e.button.y);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // SDL numbers left 1, middle 2, right 3, then the side buttons;
            // the pointer counts left, right, middle from 0. Touches arrive
            // here too, as SDL's mouse events of the first finger.
            {
                const int b = e.button.button;
                const int index = b == SDL_BUTTON_LEFT     ? 0
                                  : b == SDL_BUTTON_RIGHT  ? 1
                                  : b == SDL_BUTTON_MIDDLE ? 2
                                                           : b - 1;
                int32_t sx = 0, sy = 0;
                ScreenOf(e.button.windowID, e.button.x, e.button.y, sx, sy);
                if (index >= 0 && index < input::PointerSource::kButtons)
                    m_pointer->PostButton(uint8_t(index), down, sx, sy,
                                          CounterOfEvent(e.button.timestamp, raw));
            }
            uint32_t msg = 0;
            uintptr_t flag = 0;
            switch (e.button.button)
            {
            case SDL_BUTTON_LEFT:
                msg = down ? (e.button.clicks == 2 ? kMsgLButtonDblClk : kMsgLButtonDown) : kMsgLButtonUp;
                flag = 0x1;
                break;
            case SDL_BUTTON_RIGHT:
                msg = down ? (e.button.clicks == 2 ? kMsgRButtonDblClk : kMsgRButtonDown) : kMsgRButtonUp;
                flag = 0x2;
                break;
            case SDL_BUTTON_MIDDLE:
                msg = down ? kMsgMButtonDown : kMsgMButtonUp;
                flag = 0x10;
                break;
            default:
                break;
            }
            if (!msg)
                break;
            const uint32_t xy = (uint32_t(uint16_t(e.button.x))) | (uint32_t(uint16_t(e.button.y)) << 16);
            queue.Post({WindowOf(e.button.windowID), msg, down ? flag : 0, intptr_t(int32_t(xy))});
            // The mouse buttons' virtual keys: 1 left, 2 right, 4 middle.
            const uint8_t vk = flag == 0x1 ? 0x01 : flag == 0x2 ? 0x02 : 0x04;
            keys.SetKeyState(vk, down ? 0x80 : 0);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
        {
            // As the system does: the cursor hides while the screen is touched.
            if (e.type == SDL_FINGERDOWN)
                ScriptThreadCursor().SetSuppressed(true);
            // SDL gives the finger's place as a fraction of the window; the
            // touch messages carry screen hundredths of a pixel.
            SDL_Window* w = SDL_GetWindowFromID(e.tfinger.windowID);
            if (!w)
                break;
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_GetWindowPosition(w, &wx, &wy);
            SDL_GetWindowSize(w, &ww, &wh);
            TouchPoint point;
            int32_t dx = 0, dy = 0;
            DisplayOrigin(w, dx, dy);
            point.x = int32_t((wx - dx + double(e.tfinger.x) * ww) * 100.0);
            point.y = int32_t((wy - dy + double(e.tfinger.y) * wh) * 100.0);
            point.id = uint32_t(e.tfinger.fingerId);
            point.flags = e.type == SDL_FINGERDOWN ? kTouchPointDown
                          : e.type == SDL_FINGERUP ? kTouchPointUp
                                                   : kTouchPointMove;
            point.ticks = CounterOf(e.tfinger.timestamp);
            SystemTouch().PostAtScreen({&point, 1}, queue);
            break;
        }
        default:
            break;
        }
    }
    if (m_witnessedPress.pending)
        PostWitnessedCharacter(nullptr, 0);
    return keepRunning;
}

void WindowBackend::WatchKeys(SDL_Window* window)
{
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (m_keyWitness.IsRunning() && window && SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11)
        m_keyWitness.Watch(static_cast<unsigned long>(wm.info.x11.window));
#else
    (void)window;
#endif
}

bool WindowBackend::PostWitnessedCharacter(const char* sdlText, uint32_t sdlTimestamp)
{
    const WitnessedPress press = std::exchange(m_witnessedPress, {});
    uint32_t character = 0;
    const X11KeyWitness::Reading reading =
        m_keyWitness.Lookup(press.time, press.keycode, press.state, character);
    if (reading == X11KeyWitness::Reading::Unseen)
        return false; // SDL's reading, as it came
    // The map changed again before even the witness could read it: SDL,
    // which read it later still, would give the next binding's character.
    // A letter missing from the box is seen; one silently changed is not.
    if (reading == X11KeyWitness::Reading::Unknown)
        return true;
    // As SDL's text: ASCII comes with its key.
    if (character >= 0xA0)
    {
        const uint64_t at = sdlText ? CounterOf(sdlTimestamp)
                                    : CounterOfEvent(SDL_GetTicks(), ServerStamp{true, press.time, 0, 0, 0, true});
        m_keyboard->PostCharacter(character, at);
    }
    return true;
}

} // namespace

const char* WindowBackendUnavailable()
{
    return nullptr; // built with SDL2; whether a display is reachable shows when it opens
}

std::unique_ptr<DisplayBackend> CreateWindowBackend(const BackendOptions& options, std::string& error)
{
    auto b = std::make_unique<WindowBackend>();
    if (!b->Init(options, error))
        return nullptr;
    return b;
}

} // namespace tessaly::display
