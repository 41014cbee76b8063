// The run's global switches and states (terminate mode, user break and
// abort watches, conditional exit, windowed mode, focus and cursor,
// management mode, clocks, the next target onset, the default window and
// devices, automatic responses), as the plain C API that the host, the
// device and display modules and BaseKit's run loop share.
#pragma once

#include <cstdint>

#include "platform/export.h"

class CClock;
class CInputDevice;
namespace tessaly
{
class ICounter;
}

// The display module's window; opaque to BaseKit.
using WindowHandle = void*;

// A monochrome cursor as an image description that the display back-end
// realises: 32 × 32 pixels, one bit each, rows top to bottom, the most
// significant bit leftmost. A pixel with both bits set inverts the screen;
// and-bit only is transparent; xor-bit only is white; neither is black.
struct CursorImage
{
    int32_t width;
    int32_t height;
    int32_t hotSpotX;
    int32_t hotSpotY;
    uint8_t andMask[128];
    uint8_t xorMask[128];
};
using CursorHandle = const CursorImage*;

// BaseKit's hidden cursor: a small inverting diamond with its hot spot at
// (15, 15), shown in windowed runs while the run's cursor is hidden.
CursorHandle GetHiddenCursorImage();

// The record qzxGetTimingModeInfo and qzxSetTimingModeInfo exchange.
struct RteTimingModeInfo
{
    int32_t reserved;
    uint32_t nextTargetOnsetTime;
};

// Terminate modes.
enum : int32_t
{
    RteTerminateNone = 0,
    RteTerminateObject = 1,
    RteTerminateAndJump = 2
};

TESSALY_C_EXPORT int32_t qzxGetTerminateMode();
TESSALY_C_EXPORT int32_t qzxSetTerminateMode(int32_t mode);
// What an input mask calls when its end action fires: mode 0 changes
// nothing, mode 2 is always stored, mode 1 only when the mask does not end
// on terminate itself.
TESSALY_C_EXPORT void qzxDoTerminationMode(int32_t mode, bool maskEndsOnTerminate);

TESSALY_C_EXPORT int32_t qzxGetUserBreakState();
TESSALY_C_EXPORT int32_t qzxSetUserBreakState(int32_t state);

TESSALY_C_EXPORT bool qzxGetSystemAbortWatchEnabled();
TESSALY_C_EXPORT bool qzxSetSystemAbortWatchEnabled(bool enabled);
TESSALY_C_EXPORT bool qzxGetSystemAbortPromptEnabled();
TESSALY_C_EXPORT bool qzxSetSystemAbortPromptEnabled(bool enabled);
TESSALY_C_EXPORT int32_t qzxGetSystemAbortWatchState();
TESSALY_C_EXPORT int32_t qzxSetSystemAbortWatchState(int32_t state);

TESSALY_C_EXPORT bool qzxGetConditionalExitWatchEnabled();
TESSALY_C_EXPORT bool qzxSetConditionalExitWatchEnabled(bool enabled);
TESSALY_C_EXPORT int32_t qzxGetConditionalExitState();
TESSALY_C_EXPORT int32_t qzxSetConditionalExitState(int32_t state);

TESSALY_C_EXPORT bool qzxGetWindowed();
// Windowed runs get the hidden cursor; leaving windowed mode drops it.
TESSALY_C_EXPORT bool qzxSetWindowed(bool windowed);
TESSALY_C_EXPORT bool qzxGetHasFocus();
TESSALY_C_EXPORT bool qzxSetHasFocus(bool focus);

// Returns the previous cursor.
TESSALY_C_EXPORT CursorHandle qzxSetCursor(CursorHandle cursor);
// Returns the previous visibility.
TESSALY_C_EXPORT int32_t qzxSetCursorVisible(int32_t visible);
TESSALY_C_EXPORT int32_t qzxGetCursorVisible();
// The cursor while visible, else the hidden cursor (none when not windowed).
TESSALY_C_EXPORT CursorHandle qzxGetCursor();

TESSALY_C_EXPORT bool qzxGetManagementMode();
// Entering tells the device manager and flushes the task schedule's pending
// actions before the mode is set; both do nothing when already in the mode.
TESSALY_C_EXPORT void qzxEnterManagementMode();
TESSALY_C_EXPORT void qzxExitManagementMode();

// No reference is held: the host that installs the clock keeps it alive.
TESSALY_C_EXPORT CClock* qzxGetRealtimeClock();
TESSALY_C_EXPORT CClock* qzxSetRealtimeClock(CClock* clock);

// The counter the realtime clocks read: the performance counter, or, while
// a module has put its own in place, that one (the virtual time of a run
// whose display takes its vertical blanks from virtual time, so that every
// time the run records agrees with the blank times). The reading never goes
// back: once the module's counter is taken away, the performance counter
// is read on from where that one stood.
// A counter must tick at the performance counter's frequency and outlive
// its use; false, with nothing changed, for another frequency. Null takes
// the module's counter away.
TESSALY_C_EXPORT bool qzxSetClockCounter(tessaly::ICounter* counter);
// Whether the clocks read the system's own counter: neither a module's
// counter (a virtual time) nor a test's is in place.
TESSALY_EXPORT bool ClockCounterIsReal();
TESSALY_C_EXPORT uint64_t qzxGetClockCounter();
TESSALY_C_EXPORT uint64_t qzxGetClockCounterFrequency();

// The installed clock's pause state, and pausing and resuming it (the device
// manager is told after the clock changed). They expect a clock to be
// installed; without one they report "not paused" and do nothing.
TESSALY_C_EXPORT bool qzxIsClockPaused();
TESSALY_C_EXPORT void qzxPauseClocks();
TESSALY_C_EXPORT void qzxResumeClocks();
// Yields (the full yield) until the installed clock has advanced by ms
// milliseconds; at least once, also for 0 or negative times. Returns at once
// without a clock.
TESSALY_C_EXPORT void qzxSleep(int32_t ms);

// Returns the next target onset time, also copied into the record.
TESSALY_C_EXPORT uint32_t qzxGetTimingModeInfo(RteTimingModeInfo* info);
TESSALY_C_EXPORT void qzxSetTimingModeInfo(const RteTimingModeInfo* info);

TESSALY_C_EXPORT WindowHandle qzxGetDefaultHWnd();
// Also hands the window to the engine instance as the owner of its dialogs.
TESSALY_C_EXPORT WindowHandle qzxSetDefaultHWnd(WindowHandle window);

// The default devices hold one reference each; a getter adds one for the
// caller, or gives null.
TESSALY_C_EXPORT void qzxSetDefaultKeyboardDevice(CInputDevice* device);
TESSALY_C_EXPORT void qzxSetDefaultMouseDevice(CInputDevice* device);
TESSALY_C_EXPORT CInputDevice* qzxGetDefaultKeyboardDevice();
TESSALY_C_EXPORT CInputDevice* qzxGetDefaultMouseDevice();

TESSALY_C_EXPORT bool qzxGetAutoResponseEnabled();
// Switching on marks the first registered simple context with the
// "AutoResponseWarning" attribute, so that the data show the responses were
// generated.
TESSALY_C_EXPORT bool qzxSetAutoResponseEnabled(bool enabled);

// TESSALY_AUTO_RESPONSE set to 1 (or on, yes, true) keeps automatic
// responses switched on for the whole run whatever the script sets, so that
// a packed paradigm runs unattended without being packed again. A value
// that is neither on nor off (0, off, no, false) is named once on standard
// error and read as off.
bool AutoResponseForcedByEnvironment();
// Where the environment forces automatic responses on and the switch is
// still off: switches it on (the data get their "AutoResponseWarning") and
// says so on standard error. Called as the devices are initialised, when
// the script's session frame stands.
void ApplyAutoResponseEnvironment();
// TESSALY_AUTO_RESPONSE_SEED set to a number: true with it. Each device then
// seeds its generator of automatic responses from it, so that a run's
// automatic responses are the same every time; without it they are random.
bool AutoResponseSeedFromEnvironment(uint32_t& seed);

TESSALY_C_EXPORT bool qzxGetYieldDuringLongOperationsEnabled();
TESSALY_C_EXPORT bool qzxSetYieldDuringLongOperationsEnabled(bool enabled);

// Throws the jump error -998 (not fatal): a jump that nothing in the
// experiment handled.
TESSALY_C_EXPORT void qzxRaiseJump [[noreturn]] ();

// Services of the run loop that the state API and the module's Init and
// Term call into: the device manager's signals and its release, the task
// schedule's flush of pending actions and the yield loop. A null member is
// skipped; the run loop installs them.
struct RuntimeStateServices
{
    void (*signalManagementMode)(bool enter);
    void (*signalClockStop)(bool stopped);
    void (*flushPendingTasks)();
    void (*yield)(bool full);
    // Clears the module's reference to the device manager and releases it.
    void (*releaseDeviceManager)();
};
void SetRuntimeStateServices(const RuntimeStateServices& services);
const RuntimeStateServices& GetRuntimeStateServices();

// The installed clock's start as an NTP time stamp: reserved values 1001
// (seconds) and 1002 (fraction); false without a clock. Setting a clock
// installs it as Int64's start-time source.
bool ReadRealtimeClockStartTime(int32_t& high, int32_t& low);
void InstallRealtimeClockStartTimeSource();

// Stores the default window without telling the engine.
void SetDefaultWindowOnly(WindowHandle window);

// Back to the values the module starts with, except the switches that
// survive a run (conditional exit watch, windowed, focus, cursor and its
// visibility). The default devices are released separately, before this.
void ResetRuntimeState();
// Releases and clears the default keyboard device, then the mouse device.
void ReleaseDefaultDevices();
