// Touch input of the display windows: which windows take touch messages
// (and how), their gesture configuration and window properties, the
// digitizer the system reports, and the touch-input records that a touch
// message refers to by handle. The window back-end posts the system's
// touches here; the offscreen back-end, tests and automatic responses
// inject them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/window/window_queue.h"

namespace tessaly
{

// Touch, gesture and tablet messages.
enum : uint32_t
{
    kMsgGesture = 0x119,
    kMsgGestureNotify = 0x11A,
    kMsgTouch = 0x240, // wParam: number of points (low word); lParam: touch-input handle
    kMsgTabletFirst = 0x2C0,
    kMsgTabletQuerySystemGestureStatus = 0x2CC,
    kMsgTabletLast = 0x2DF,
};

// Registration flags of a touch window.
enum : uint32_t
{
    kTouchWindowFine = 0x1,
    kTouchWindowWantPalm = 0x2,
};

// A touch point's flags.
enum : uint32_t
{
    kTouchPointMove = 0x1,
    kTouchPointDown = 0x2,
    kTouchPointUp = 0x4,
};

// Digitizer readiness bits.
enum : uint32_t
{
    kDigitizerIntegratedTouch = 0x01,
    kDigitizerMultiInput = 0x40,
    kDigitizerReady = 0x80,
};

struct TouchPoint
{
    int32_t x = 0; // screen position in hundredths of a pixel
    int32_t y = 0;
    uint32_t id = 0; // the finger, stable while it touches
    uint32_t flags = 0;
    uint64_t ticks = 0; // performance counter when it happened; 0 unknown
};

struct GestureConfig
{
    uint32_t id = 0;
    uint32_t want = 0;
    uint32_t block = 0;
    bool operator==(const GestureConfig&) const = default;
};

class TouchInput
{
public:
    // Records not closed by their reader are dropped, oldest first, beyond
    // this many, so a window that never reads them cannot exhaust memory.
    static constexpr size_t kMaxOpenRecords = 256;

    // False for a null window.
    bool RegisterWindow(WindowId window, uint32_t flags);
    // False when the window was not registered.
    bool UnregisterWindow(WindowId window);
    bool IsRegistered(WindowId window, uint32_t* flags = nullptr) const;

    // Replaces the window's gesture configuration; false for a null window.
    bool SetGestureConfig(WindowId window, std::span<const GestureConfig> configs);
    std::vector<GestureConfig> GetGestureConfig(WindowId window) const;

    // Named values kept with a window; absent ones read as 0.
    void SetProperty(WindowId window, const std::string& name, intptr_t value);
    intptr_t GetProperty(WindowId window, const std::string& name) const;
    // Drops the window's registration, gestures and properties (it is gone).
    void ForgetWindow(WindowId window);

    // The digitizer as the system reports it: readiness bits and the number
    // of touch points (0 for none).
    void SetDigitizer(uint32_t readiness, int32_t maxTouches);
    uint32_t GetDigitizer() const;
    int32_t GetMaxTouches() const;

    // A record of the points; its handle is never 0.
    intptr_t Store(std::span<const TouchPoint> points);
    // False for an unknown or closed handle.
    bool Read(intptr_t handle, std::vector<TouchPoint>& out) const;
    bool Close(intptr_t handle);
    size_t GetOpenCount() const;

    // Posts a touch message with the points to a window registered for
    // touch; false (nothing posted, nothing stored) for a window that is not
    // registered or for no points.
    bool Post(WindowId window, std::span<const TouchPoint> points,
              WindowMessageQueue& queue = ScriptThreadMessages());
    // The same for the registered window whose screen rectangle holds the
    // first point (the most recently registered first); false when none
    // does. Rectangles come from the query its owner installs.
    bool PostAtScreen(std::span<const TouchPoint> points, WindowMessageQueue& queue = ScriptThreadMessages());
    using RectQuery = std::function<bool(WindowId, WindowRect&)>;
    void SetRectQuery(RectQuery query);

    // Everything back to the start (tests).
    void Reset();

private:
    struct WindowEntry
    {
        bool registered = false;
        uint32_t flags = 0;
        uint64_t order = 0;
        std::vector<GestureConfig> gestures;
        std::map<std::string, intptr_t> properties;
    };

    mutable std::mutex m_lock;
    std::map<WindowId, WindowEntry> m_windows;
    uint64_t m_nextOrder = 1;
    std::map<intptr_t, std::vector<TouchPoint>> m_records;
    intptr_t m_nextHandle = 1;
    uint32_t m_digitizer = 0;
    int32_t m_maxTouches = 0;
    RectQuery m_rectQuery;
};

// The process's touch input.
TouchInput& SystemTouch();

} // namespace tessaly
