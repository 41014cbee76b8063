/*
 * Derives values from a snapshot: a mask of its first buttons, one button's test and an axis's
 * cursor coordinate; the script object references its snapshot while it lives.
 */
#include "devices/joystick/joystick_position.h"

int32_t CJoystickPositionData::GetButtons() const
{
    int32_t bits = 0;
    // Stops at 31 so the sign bit stays clear; a button counts as down when its byte has the high
    // bit set.
    for (int i = 0; i < 31; ++i)
        if (m_state.buttons[static_cast<size_t>(i)] & 0x80)
            bits |= 1 << i;
    return bits;
}

bool CJoystickPositionData::IsButton(int32_t button) const
{
    return button >= 1 && button <= 128 && (m_state.buttons[static_cast<size_t>(button - 1)] & 0x80) != 0;
}

int32_t CJoystickPositionData::Cursor(int32_t axis, int32_t low, int32_t high, int32_t limitLow,
                                      int32_t limitHigh)
{
    // The axis runs from -10000 to 10000 over 20001 steps: with bounds 0 to 1024, axis 0 gives 511
    // and 10000 gives 1023, then it is clamped to limitLow up to limitHigh - 1.
    const int32_t p = low + static_cast<int32_t>(static_cast<int64_t>(high - low) * (axis + 10000) / 20001);
    if (p < limitLow)
        return limitLow;
    if (p < limitHigh)
        return p;
    return limitHigh - 1;
}

CJoystickPosition::CJoystickPosition(CJoystickPositionData* data) : m_pData(data)
{
    CReferencedObject::TakeReference(m_pData);
}

CJoystickPosition::~CJoystickPosition()
{
    CReferencedObject::DropReference(m_pData);
}
