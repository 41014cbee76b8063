/*
 * Converts SDL joystick readings to the JoystickState ranges. ScaleJoystickAxis and
 * HatToPointOfView are pure conversions. With SDL2, the first ListJoysticks or OpenJoystick call
 * starts the subsystem, and an SdlJoystick owns its opened handle until it is destroyed. Each Read
 * refreshes SDL's state and rebuilds the whole state. Without SDL2 the list is empty and opening
 * always returns null.
 */
#include "platform/joystick/joystick_source.h"

#include <mutex>

#ifdef TESSALY_HAVE_SDL2
#include <SDL.h>
#endif

namespace tessaly
{

// Positive values divide by 32767, adding half the divisor to round: 16384 becomes (163840000 +
// 16383) / 32767 = 5000.
int32_t ScaleJoystickAxis(int16_t value)
{
    // -32768 maps to -10000 and 32767 to 10000, 0 stays 0.
    if (value >= 0)
        return static_cast<int32_t>((static_cast<int64_t>(value) * 10000 + 16383) / 32767);
    // Negative values divide by 32768 and subtract half, since division truncates toward zero:
    // -32768 becomes -327696384 / 32768, truncated to -10000.
    return static_cast<int32_t>((static_cast<int64_t>(value) * 10000 - 16384) / 32768);
}

uint32_t HatToPointOfView(uint8_t hat)
{
    // SDL's hat bits are up 1, right 2, down 4, left 8. Centred (0) and any combination not listed
    // return all bits set.
    switch (hat)
    {
    case 0x01:
        return 0; // up
    case 0x03:
        return 4500; // right up
    case 0x02:
        return 9000; // right
    case 0x06:
        return 13500; // right down
    case 0x04:
        return 18000; // down
    case 0x0C:
        return 22500; // left down
    case 0x08:
        return 27000; // left
    case 0x09:
        return 31500; // left up
    default:
        return 0xFFFFFFFFu;
    }
}

#ifdef TESSALY_HAVE_SDL2
namespace
{

// SDL's joystick subsystem, started once for the process; joysticks are
// read without a window, so events in the background must count.
bool StartSdlJoysticks()
{
    // The lambda runs once; a failed start is remembered and never retried.
    static const bool started = []
    {
        // The hint is set before the subsystem starts, so background events count from the first
        // read.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }();
    return started;
}

class SdlJoystick final : public IJoystick
{
public:
    explicit SdlJoystick(SDL_Joystick* joystick) : m_joystick(joystick) {}
    ~SdlJoystick() override { SDL_JoystickClose(m_joystick); }

    bool Read(JoystickState& state) override
    {
        // Refreshes joystick state without depending on an event loop being pumped.
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(m_joystick))
            return false;
        // Starting from the defaults, axes, hats and buttons that the device lacks read as 0, or
        // centred.
        state = JoystickState{};
        int32_t* axes[] = {&state.x,  &state.y,  &state.z,          &state.rx,
                           &state.ry, &state.rz, &state.sliders[0], &state.sliders[1]};
        const int axisCount = SDL_JoystickNumAxes(m_joystick);
        // SDL axis i fills the i-th field above; axes past the eighth are ignored.
        for (int i = 0; i < axisCount && i < 8; ++i)
            *axes[i] = ScaleJoystickAxis(SDL_JoystickGetAxis(m_joystick, i));
        const int hatCount = SDL_JoystickNumHats(m_joystick);
        for (int i = 0; i < hatCount && i < 4; ++i)
            state.hats[static_cast<size_t>(i)] = HatToPointOfView(SDL_JoystickGetHat(m_joystick, i));
        const int buttonCount = SDL_JoystickNumButtons(m_joystick);
        for (int i = 0; i < buttonCount && i < 128; ++i)
            state.buttons[static_cast<size_t>(i)] = SDL_JoystickGetButton(m_joystick, i) ? 0x80 : 0;
        return true;
    }

private:
    SDL_Joystick* m_joystick;
};

} // namespace

std::vector<std::string> ListJoysticks()
{
    std::vector<std::string> names;
    if (!StartSdlJoysticks())
        return names;
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_JoystickNameForIndex(i);
        // A null name becomes an empty string, so list positions stay aligned with OpenJoystick's
        // index.
        names.emplace_back(name ? name : "");
    }
    return names;
}

std::unique_ptr<IJoystick> OpenJoystick(int index)
{
    // The index is checked against the count now, which may differ from an earlier ListJoysticks.
    if (!StartSdlJoysticks() || index < 0 || index >= SDL_NumJoysticks())
        return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr)
        return nullptr;
    return std::make_unique<SdlJoystick>(joystick);
}

#else

std::vector<std::string> ListJoysticks()
{
    return {};
}

std::unique_ptr<IJoystick> OpenJoystick(int)
{
    return nullptr;
}

#endif

} // namespace tessaly
