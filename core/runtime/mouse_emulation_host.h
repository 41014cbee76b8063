// Mouse emulation for touch screens and pen or pointer devices: the module-
// wide host turns touches, pointer presses and mouse messages of the display
// window into button and move actions for every registered listener, and
// holds the mouse capture for the window while it has listeners.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/export.h"
#include "platform/window/window_queue.h"

class TESSALY_EXPORT CMouseActionListener
{
public:
    enum : int
    {
        ButtonLeft = 0,
        ButtonRight = 1,
        ButtonMiddle = 2
    };

    CMouseActionListener() = default;
    virtual ~CMouseActionListener() = default;
    virtual void OnButtonDown(int button, int x, int y);
    virtual void OnButtonUp(int button, int x, int y);
    virtual void OnMove(int x, int y);
    // The button state does not change.
    virtual void OnDblClk(int button, int x, int y);

    bool IsButtonDown(int button) const { return button >= 0 && button < 3 && m_buttons[button]; }
    int32_t GetX() const { return m_nX; }
    int32_t GetY() const { return m_nY; }

protected:
    virtual void OnUpdateXY(int x, int y);
    // The subclass reacts to the new state.
    virtual void OnUpdateAction() {}

private:
    bool m_buttons[4] = {false, false, false, false};
    int32_t m_nX = 0;
    int32_t m_nY = 0;
};

// One touch point as the display back-end reports it: screen position in
// hundredths of a pixel.
struct TouchPointInfo
{
    enum : uint32_t
    {
        FlagDown = 0x2,
        FlagUp = 0x4
    };
    uint32_t flags = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// One pointer (pen, touch) event: which button changed and the raw pixel
// position on the screen.
struct PointerEventInfo
{
    enum : int32_t
    {
        ChangeNone = 0,
        FirstDown = 1,
        FirstUp = 2,
        SecondDown = 3,
        SecondUp = 4,
        ThirdDown = 5,
        ThirdUp = 6
    };
    int32_t buttonChange = ChangeNone;
    int32_t type = 0;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class TESSALY_EXPORT CMouseEmulationHost
{
public:
    CMouseEmulationHost();
    ~CMouseEmulationHost();
    CMouseEmulationHost(const CMouseEmulationHost&) = delete;
    CMouseEmulationHost& operator=(const CMouseEmulationHost&) = delete;

    // -1 for null; else appends (the same listener may come twice) and
    // gives the capture to the default window.
    int Add(CMouseActionListener* listener);
    // Removes the first entry of the listener; the last one gone releases
    // the capture. Returns 0.
    int Remove(CMouseActionListener* listener);
    int GetListenerCount() const { return static_cast<int>(m_listeners.size()); }
    // Mouse messages become listener calls; lParam packs x and y as signed
    // 16-bit values.
    void Process(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The first touch point only; 0 when there is none.
    int Touch(tessaly::WindowId window, uint32_t message, uint32_t pointCount, const TouchPointInfo* points);
    int Pointer(tessaly::WindowId window, uint32_t message, const PointerEventInfo* pointer);
    // Where the display window's client area starts on the screen.
    void SetClientOrigin(int32_t x, int32_t y);

private:
    bool DebugTouch();
    intptr_t PackClient(int32_t screenX, int32_t screenY) const;

    std::deque<CMouseActionListener*> m_listeners;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
};

// Creates the host when needed; the listener count after adding, 0 when
// adding failed.
TESSALY_C_EXPORT int32_t qzxAddMouseEmulationActionListener(CMouseActionListener* listener);
// -2 without a host; destroys the host when its last listener goes.
TESSALY_C_EXPORT int32_t qzxRemoveMouseEmulationActionListener(CMouseActionListener* listener);
TESSALY_C_EXPORT CMouseEmulationHost* qzxGetMouseEmulationHost();
