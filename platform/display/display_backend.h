// The display back-ends, chosen by name from one table: "offscreen" (memory
// scan-out images, simulated or virtual vertical blanks; the default) and
// "window" (SDL2 windows, where built). Each gives the topology, a
// vertical-blank source per monitor, a video-memory budget and flip chains
// that scan out on a monitor.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/flip_chain.h"
#include "platform/display/monitor.h"
#include "platform/display/png_writer.h"
#include "platform/input/input_sources.h"

namespace tessaly::display
{

struct BackendOptions
{
    std::string name;              // empty: "offscreen"
    DisplayTopology topology;      // offscreen: the monitors to simulate (empty: one 1920x1080 at 60 Hz)
    bool virtualTime = false;      // offscreen: virtual-time blanks instead of the monotonic clock
    bool windowed = true;          // window: a window on each monitor instead of fullscreen
    uint64_t videoMemoryBytes = 0; // 0: the first adapter's figure
    std::filesystem::path frameDumpFolder; // empty: no frame files
    // offscreen: the frames a run writes, when frameDumpFolder is empty
    // (its folder empty too: none).
    FrameDumpSettings frameDump;
    // offscreen: windows of the run's own (dialogs, panels) are taken as
    // shown, and reach the screen only inside the frames of a display they
    // lie over; off, as in a headless run, none is shown and each dialog
    // takes its default answer.
    bool toolWindows = false;
    // window: where key and button events go, each with the time the window
    // system stamped on it, and whose warps move the system cursor (null:
    // this library's system keyboard and pointer; a module passes the ones
    // BaseKit hands out).
    input::KeyboardSource* keyboard = nullptr;
    input::PointerSource* pointer = nullptr;
};

// How the frames of a flip chain are shown on its monitor: in the monitor's
// own mode (the chain has its size), in a mode switched to the chain's size,
// or pixel for pixel in the middle of the monitor's mode with the
// background colour around them. Never scaled.
enum class ScanOutPlacement : uint8_t
{
    Native,
    ModeSwitched,
    Centred,
};

// The name under which the window back-end marks its display windows
// (SDL_SetWindowData), so that the dialogs of the process find the window
// that owns them.
inline constexpr const char* kDisplayWindowDataName = "tessaly.display";

// How a window of the run's own is shown.
struct ToolWindowOptions
{
    std::string title;
    Rect screenRect;       // where on the virtual screen; the picture gives the size
    bool decorated = true; // a frame with a title bar; false: a bare popup over the rest
};

class DisplayBackend
{
public:
    virtual ~DisplayBackend() = default;
    virtual std::string_view GetName() const = 0;
    virtual const DisplayTopology& GetTopology() const = 0;
    // The monitor's vertical-blank source; null for an unknown monitor.
    virtual VerticalBlankSource* GetVerticalBlank(int32_t monitor) = 0;
    virtual std::shared_ptr<VideoMemory> GetVideoMemory() = 0;
    // A flip chain of the monitor's size scanning out on it, in video memory
    // while the budget lasts. kErrInvalidParams for an unknown monitor,
    // Surface::Create's failures otherwise.
    HResult CreateFlipChain(int32_t monitor, PixelFormat format, std::unique_ptr<FlipChain>& out)
    {
        return CreateFlipChain(monitor, format, 0, 0, out);
    }
    // The same of the given size (0 x 0: the monitor's): its frames are
    // shown unscaled, as GetPlacement says.
    virtual HResult CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                                    std::unique_ptr<FlipChain>& out) = 0;
    // How the monitor shows the frames of its last flip chain; Native for
    // an unknown monitor or before any chain.
    virtual ScanOutPlacement GetPlacement(int32_t) const { return ScanOutPlacement::Native; }
    // The colour (0x00RRGGBB) around frames smaller than the monitor's mode.
    virtual void SetBackground(int32_t monitor, uint32_t rgb) { (void)monitor, (void)rgb; }
    // The run's window that the monitor's display window stands for: the
    // window messages of its mouse and keys are posted to it (null: to the
    // display window itself, which no procedure reads).
    virtual void SetMonitorWindow(int32_t monitor, void* key) { (void)monitor, (void)key; }
    // Where a flip chain of another size (a display mode smaller than the
    // monitor) shows its frames on the monitor; null when the back-end has
    // no such place to offer, or for an unknown monitor.
    virtual ScanOut* GetScanOut(int32_t) { return nullptr; }
    // Moves pending input into the window layer; false once the user or
    // the system asked to quit.
    virtual bool PumpEvents() = 0;
    // Keeps the screen saver and display sleep off while inhibited; the
    // offscreen back-end only records the wish.
    virtual void InhibitScreenSaver(bool inhibit) { m_screenSaverInhibited = inhibit; }
    bool IsScreenSaverInhibited() const { return m_screenSaverInhibited; }

    // Windows of the run's own beside the displays (the windowed run's
    // control panel, popups, dialogs), each named by a key of the caller's
    // and showing a picture of ours at a rectangle of the virtual screen;
    // input in them reaches the window layer under the key. False where the
    // back-end shows no windows (offscreen: absent headless).
    virtual bool HasToolWindows() const { return false; }
    virtual bool ShowToolWindow(void* key, const ToolWindowOptions& options, const Surface& picture)
    {
        (void)key, (void)options, (void)picture;
        return false;
    }
    virtual void CloseToolWindow(void* key) { (void)key; }
    // What the window shows now, as the window system has it; false for an
    // unknown key.
    virtual bool ReadToolWindow(void* key, std::shared_ptr<Surface>& out)
    {
        (void)key, (void)out;
        return false;
    }
    // Returns once the frame images still being written are on disk, so
    // that whoever collects the run's files finds them whole.
    virtual void FlushFrames() {}
    // The frame the monitor shows now is a stimulus's onset: frame images
    // chosen by onset take it.
    virtual void NoteOnset(int32_t monitor) { (void)monitor; }
    // Why the back-end's last failed call (a flip chain, a tool window)
    // failed, in the window system's words and with the display it tried;
    // empty when it gave no reason.
    virtual std::string GetFailureReason() const { return {}; }

private:
    bool m_screenSaverInhibited = false;
};

struct BackendEntry
{
    std::string_view name;
    // Null error when usable here; otherwise why not (e.g. "built without SDL2").
    const char* (*unavailable)();
    std::unique_ptr<DisplayBackend> (*create)(const BackendOptions&, std::string& error);
};

// Every back-end compiled in, the default first.
const std::vector<BackendEntry>& BackendTable();
// The named back-end (empty name: the default); null with the reason in
// error for an unknown or unusable one.
std::unique_ptr<DisplayBackend> CreateDisplayBackend(const BackendOptions& options, std::string& error);

} // namespace tessaly::display
