// The cursor interface of the mouse device, through which other modules
// move and show the cursor without knowing the mouse's classes. Exported,
// so that a type-tested cast finds it from any module.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/window/window_queue.h"

class TESSALY_EXPORT IMouseInputDeviceProxy
{
public:
    // Only while the device is open.
    virtual void ShowCursor(bool visible) = 0;
    // Experiment coordinates.
    virtual int32_t GetCursorX() = 0;
    virtual int32_t GetCursorY() = 0;
    // Screen coordinates; nothing for a null rectangle.
    virtual void GetCursorLimits(tessaly::WindowRect* rect) = 0;
    // Null frees the cursor.
    virtual void SetCursorLimits(const tessaly::WindowRect* rect) = 0;
    // Experiment coordinates; nothing for a null pointer.
    virtual void GetCursorPos(int32_t* x, int32_t* y) = 0;
    virtual void SetCursorPos(int32_t x, int32_t y) = 0;
    virtual int32_t GetCursor() = 0;
    // Shapes 1 to 13; other numbers are ignored.
    virtual void SetCursor(int32_t shape) = 0;
    virtual bool IsCursorVisible() = 0;

protected:
    virtual ~IMouseInputDeviceProxy() = default;
};
