// The attached joysticks and their state, as the joystick device reads them:
// axes spread over -10000 to 10000, two sliders, four hats in hundredths of
// a degree (all bits set when centred) and 128 buttons (bit 7 set while
// down). Backed by SDL2's joystick API, which needs no window; with no SDL2
// there is never a joystick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly
{

struct JoystickState
{
    int32_t x = 0, y = 0, z = 0;
    int32_t rx = 0, ry = 0, rz = 0;
    std::array<int32_t, 2> sliders{};
    std::array<uint32_t, 4> hats{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<uint8_t, 128> buttons{};

    bool operator==(const JoystickState&) const = default;
};

// One opened joystick.
class IJoystick
{
public:
    virtual ~IJoystick() = default;
    // The state now; false when the joystick is gone (unplugged).
    virtual bool Read(JoystickState& state) = 0;
};

// The joysticks attached now, by their names, in the system's order.
std::vector<std::string> ListJoysticks();
// The joystick at the 0-based position of ListJoysticks; null when there is
// none there or it cannot be opened.
std::unique_ptr<IJoystick> OpenJoystick(int index);

// SDL's axis value (-32768 to 32767) on the -10000 to 10000 range.
int32_t ScaleJoystickAxis(int16_t value);
// SDL's hat bits as hundredths of a degree clockwise from up; all bits set
// when centred.
uint32_t HatToPointOfView(uint8_t hat);

} // namespace tessaly
