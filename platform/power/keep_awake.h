// Keeping the computer awake while a run needs it: the lasting execution
// state a run asks for, and the hook through which a display back-end keeps
// the screen saver off. Headless, recording the state is all there is to do.
#pragma once

#include <cstdint>

namespace tessaly
{

enum : uint32_t
{
    kExecutionSystemRequired = 0x00000001,
    kExecutionDisplayRequired = 0x00000002,
    kExecutionContinuous = 0x80000000,
};

// Sets the process's lasting state when flags hold kExecutionContinuous
// (the other flags say what must stay on); without it the call changes
// nothing lasting. Returns the state before the call, which always holds
// kExecutionContinuous.
uint32_t SetExecutionState(uint32_t flags);
// The lasting state, unchanged.
uint32_t GetExecutionState();

// Keeps the display on (true) or lets it sleep again (false); installed by
// the display back-end that owns a window. Null removes it.
using ScreenSaverInhibitor = void (*)(bool inhibit);
void SetScreenSaverInhibitor(ScreenSaverInhibitor inhibitor);

// Whether a graphical session is there to keep awake ($DISPLAY or
// $WAYLAND_DISPLAY set and not empty).
bool HasDisplaySession();

} // namespace tessaly
