// A joystick's position as scripts see it: a snapshot of the state with the
// rectangles the cursor mapping uses (shared by the raw records of one poll
// and the responses made of them), and the script object over a snapshot.
#pragma once

#include <cstdint>

#include "common/referenced_object.h"
#include "core/object/rte_object.h"
#include "platform/joystick/joystick_source.h"

struct JoystickRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CJoystickPositionData : public CReferencedObject
{
public:
    CJoystickPositionData(const tessaly::JoystickState& state, const JoystickRect& bounds,
                          const JoystickRect& limits)
        : m_state(state), m_bounds(bounds), m_limits(limits)
    {
    }

    // Axes on -1.0 to 1.0.
    float GetX() const { return Axis(m_state.x); }
    float GetY() const { return Axis(m_state.y); }
    float GetZ() const { return Axis(m_state.z); }
    float GetRX() const { return Axis(m_state.rx); }
    float GetRY() const { return Axis(m_state.ry); }
    float GetRZ() const { return Axis(m_state.rz); }
    float GetU() const { return Axis(m_state.sliders[0]); }
    float GetV() const { return Axis(m_state.sliders[1]); }
    // 0 to 10.
    int32_t GetSlider1() const { return Slider(m_state.sliders[0]); }
    int32_t GetSlider2() const { return Slider(m_state.sliders[1]); }
    // Degrees; -1 when centred.
    int32_t GetPointOfView1() const { return PointOfView(m_state.hats[0]); }
    int32_t GetPointOfView2() const { return PointOfView(m_state.hats[1]); }
    // Bit i for button i + 1, buttons 1 to 31.
    int32_t GetButtons() const;
    // False outside 1 to 128.
    bool IsButton(int32_t button) const;
    int32_t GetCursorX() const
    {
        return Cursor(m_state.x, m_bounds.left, m_bounds.right, m_limits.left, m_limits.right);
    }
    int32_t GetCursorY() const
    {
        return Cursor(m_state.y, m_bounds.top, m_bounds.bottom, m_limits.top, m_limits.bottom);
    }

    // The axis value spread over the bounds, then kept inside the limits.
    static int32_t Cursor(int32_t axis, int32_t low, int32_t high, int32_t limitLow, int32_t limitHigh);

protected:
    ~CJoystickPositionData() override = default;

private:
    static float Axis(int32_t value) { return static_cast<float>(value * 2.0 / 20000.0); }
    static int32_t Slider(int32_t value) { return (value + 10000) * 11 / 20001; }
    static int32_t PointOfView(uint32_t value)
    {
        return (value & 0xFFFF) == 0xFFFF ? -1 : static_cast<int32_t>(value / 100);
    }

    tessaly::JoystickState m_state;
    JoystickRect m_bounds;
    JoystickRect m_limits;
};

// The script's JoystickPosition: holds its snapshot as long as the script
// holds the object.
class CJoystickPosition : public CRteObject
{
public:
    explicit CJoystickPosition(CJoystickPositionData* data);
    std::string GetTypeName() const override { return "JoystickPosition"; }
    const CJoystickPositionData& Data() const { return *m_pData; }

protected:
    ~CJoystickPosition() override;

private:
    CJoystickPositionData* m_pData;
};
