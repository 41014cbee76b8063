/*
 * Holds the module's process-wide run state as single atomic words that device, display and script
 * threads share: termination and break modes, abort and exit watches, window, focus and cursor,
 * management mode, the realtime clock, the default window and the automatic-response switch. Each
 * getter and setter is a lone relaxed load or store, except the clock, which is published with
 * release and read with acquire. The default input devices and the service callbacks are plain
 * globals. The devices are reference counted through SetDevice and GetDevice. ResetRuntimeState
 * and ReleaseDefaultDevices return the state to its defaults between runs.
 */
#include "core/runtime/runtime_state.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/object/rte_object.h"
#include "common/rte_ptr.h"
#include "core/runtime/context_values.h"
#include "core/runtime/input_device.h"
#include "core/runtime/simple_context.h"

namespace
{

// Device and display threads write some of these while the script thread
// reads them: each value is a lone atomic word, with no ordering among them.
constexpr auto kOrder = std::memory_order_relaxed;

std::atomic<int32_t> g_terminateMode{0};
std::atomic<int32_t> g_userBreakState{0};
std::atomic<bool> g_systemAbortWatchEnabled{true};
std::atomic<bool> g_systemAbortPromptEnabled{true};
std::atomic<int32_t> g_systemAbortWatchState{0};
std::atomic<bool> g_conditionalExitWatchEnabled{true};
std::atomic<int32_t> g_conditionalExitState{0};
std::atomic<bool> g_windowed{false};
std::atomic<bool> g_hasFocus{false};
std::atomic<CursorHandle> g_cursor{nullptr};
std::atomic<int32_t> g_cursorVisible{0};
std::atomic<CursorHandle> g_hiddenCursor{nullptr};
std::atomic<bool> g_managementMode{false};
std::atomic<uint32_t> g_nextTargetOnsetTime{0};
std::atomic<CClock*> g_realtimeClock{nullptr};
std::atomic<WindowHandle> g_defaultWindow{nullptr};
std::atomic<bool> g_autoResponseEnabled{false};
std::atomic<bool> g_yieldDuringLongOperations{true};
// Set and read on the script thread only.
CInputDevice* g_defaultKeyboardDevice = nullptr;
CInputDevice* g_defaultMouseDevice = nullptr;
RuntimeStateServices g_services{};

// Returns the previous value, which is what the cursor setters hand back.
template <class T> T Exchange(std::atomic<T>& value, T next)
{
    return value.exchange(next, kOrder);
}

constexpr CursorImage MakeHiddenCursor()
{
    // With a 32-pixel width, each row takes 4 bytes of mask. Pixel (x, y) is bit 7 - x % 8 of byte
    // y * 4 + x / 8. For example, the hot spot (15, 15) is bit 0 of byte 61. Every AND bit is set,
    // so only the XOR bits show.
    CursorImage image{32, 32, 15, 15, {}, {}};
    for (auto& b : image.andMask)
    {
        b = 0xFF;
    }
    // A diamond of 1, 3, 5, 3 and 1 inverting pixels around the hot spot.
    constexpr int kHalfWidths[] = {0, 1, 2, 1, 0};
    for (int row = 0; row < 5; ++row)
    {
        // Rows 13 to 17 centre the five-row diamond on hot-spot row 15, and each row's run is
        // centred on column 15.
        const int y = 13 + row;
        for (int x = 15 - kHalfWidths[row]; x <= 15 + kHalfWidths[row]; ++x)
        {
            image.xorMask[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return image;
}

// Built at compile time, so the handle returned for it is a fixed address valid for the whole
// process.
constexpr CursorImage kHiddenCursor = MakeHiddenCursor();

// The new device is referenced before the old one is released, so storing the device already in
// the slot never drops it to zero.
void SetDevice(CInputDevice*& slot, CInputDevice* device)
{
    if (device)
    {
        device->AddRef();
    }
    CInputDevice* old = slot;
    slot = device;
    if (old)
    {
        old->Release();
    }
}

// Hands the caller a reference of its own, or null.
CInputDevice* GetDevice(CInputDevice* device)
{
    if (device)
    {
        device->AddRef();
    }
    return device;
}

} // namespace

CursorHandle GetHiddenCursorImage()
{
    return &kHiddenCursor;
}

int32_t qzxGetTerminateMode()
{
    return g_terminateMode.load(kOrder);
}

int32_t qzxSetTerminateMode(int32_t mode)
{
    g_terminateMode.store(mode, kOrder);
    return mode;
}

void qzxDoTerminationMode(int32_t mode, bool maskEndsOnTerminate)
{
    // Mode 0 never overwrites a pending mode. RteTerminateObject is also ignored when the mask
    // ends on terminate.
    if (mode == 0 || (mode == RteTerminateObject && maskEndsOnTerminate))
    {
        return;
    }
    g_terminateMode.store(mode, kOrder);
}

int32_t qzxGetUserBreakState()
{
    return g_userBreakState.load(kOrder);
}

int32_t qzxSetUserBreakState(int32_t state)
{
    g_userBreakState.store(state, kOrder);
    return state;
}

bool qzxGetSystemAbortWatchEnabled()
{
    return g_systemAbortWatchEnabled.load(kOrder);
}

bool qzxSetSystemAbortWatchEnabled(bool enabled)
{
    g_systemAbortWatchEnabled.store(enabled, kOrder);
    return enabled;
}

bool qzxGetSystemAbortPromptEnabled()
{
    return g_systemAbortPromptEnabled.load(kOrder);
}

bool qzxSetSystemAbortPromptEnabled(bool enabled)
{
    g_systemAbortPromptEnabled.store(enabled, kOrder);
    return enabled;
}

int32_t qzxGetSystemAbortWatchState()
{
    return g_systemAbortWatchState.load(kOrder);
}

int32_t qzxSetSystemAbortWatchState(int32_t state)
{
    g_systemAbortWatchState.store(state, kOrder);
    return state;
}

bool qzxGetConditionalExitWatchEnabled()
{
    return g_conditionalExitWatchEnabled.load(kOrder);
}

bool qzxSetConditionalExitWatchEnabled(bool enabled)
{
    g_conditionalExitWatchEnabled.store(enabled, kOrder);
    return enabled;
}

int32_t qzxGetConditionalExitState()
{
    return g_conditionalExitState.load(kOrder);
}

int32_t qzxSetConditionalExitState(int32_t state)
{
    g_conditionalExitState.store(state, kOrder);
    return state;
}

bool qzxGetWindowed()
{
    return g_windowed.load(kOrder);
}

bool qzxSetWindowed(bool windowed)
{
    g_windowed.store(windowed, kOrder);
    // Only a windowed run gets the hidden-cursor image; a full-screen run hides the cursor with a
    // null handle.
    g_hiddenCursor.store(windowed ? &kHiddenCursor : nullptr, kOrder);
    return windowed;
}

bool qzxGetHasFocus()
{
    return g_hasFocus.load(kOrder);
}

bool qzxSetHasFocus(bool focus)
{
    g_hasFocus.store(focus, kOrder);
    return focus;
}

CursorHandle qzxSetCursor(CursorHandle cursor)
{
    return Exchange(g_cursor, cursor);
}

int32_t qzxSetCursorVisible(int32_t visible)
{
    return Exchange(g_cursorVisible, visible);
}

int32_t qzxGetCursorVisible()
{
    return g_cursorVisible.load(kOrder);
}

CursorHandle qzxGetCursor()
{
    // While the visible count is 0, the hidden cursor (or null outside windowed mode) is returned
    // in place of the set cursor.
    return g_cursorVisible.load(kOrder) != 0 ? g_cursor.load(kOrder) : g_hiddenCursor.load(kOrder);
}

bool qzxGetManagementMode()
{
    return g_managementMode.load(kOrder);
}

void qzxEnterManagementMode()
{
    // A call already in the requested mode returns early, so the services see one signal per
    // transition. On entry, the flag is set only after the pending tasks have been flushed. On
    // exit, the flag is cleared before the services are told.
    if (g_managementMode.load(kOrder))
    {
        return;
    }
    if (g_services.signalManagementMode)
    {
        g_services.signalManagementMode(true);
    }
    if (g_services.flushPendingTasks)
    {
        g_services.flushPendingTasks();
    }
    g_managementMode.store(true, kOrder);
}

void qzxExitManagementMode()
{
    if (!g_managementMode.load(kOrder))
    {
        return;
    }
    g_managementMode.store(false, kOrder);
    if (g_services.signalManagementMode)
    {
        g_services.signalManagementMode(false);
    }
}

CClock* qzxGetRealtimeClock()
{
    return g_realtimeClock.load(std::memory_order_acquire);
}

CClock* qzxSetRealtimeClock(CClock* clock)
{
    // Int64's start time reads whichever clock is installed.
    if (clock)
    {
        InstallRealtimeClockStartTimeSource();
    }
    // Release pairs with the acquire in qzxGetRealtimeClock, so a thread that loads the pointer
    // also sees the clock as it was when it was stored.
    g_realtimeClock.store(clock, std::memory_order_release);
    return clock;
}

uint32_t qzxGetTimingModeInfo(RteTimingModeInfo* info)
{
    const uint32_t time = g_nextTargetOnsetTime.load(kOrder);
    // info may be null; the time is returned either way. A null info passed to the setter stores
    // 0.
    if (info)
    {
        info->nextTargetOnsetTime = time;
    }
    return time;
}

void qzxSetTimingModeInfo(const RteTimingModeInfo* info)
{
    g_nextTargetOnsetTime.store(info ? info->nextTargetOnsetTime : 0, kOrder);
}

WindowHandle qzxGetDefaultHWnd()
{
    return g_defaultWindow.load(kOrder);
}

void SetDefaultWindowOnly(WindowHandle window)
{
    g_defaultWindow.store(window, kOrder);
}

void qzxSetDefaultKeyboardDevice(CInputDevice* device)
{
    SetDevice(g_defaultKeyboardDevice, device);
}

void qzxSetDefaultMouseDevice(CInputDevice* device)
{
    SetDevice(g_defaultMouseDevice, device);
}

CInputDevice* qzxGetDefaultKeyboardDevice()
{
    return GetDevice(g_defaultKeyboardDevice);
}

CInputDevice* qzxGetDefaultMouseDevice()
{
    return GetDevice(g_defaultMouseDevice);
}

bool qzxGetAutoResponseEnabled()
{
    // The environment is read on each call, and it can force the answer to true but never to
    // false.
    return g_autoResponseEnabled.load(kOrder) || AutoResponseForcedByEnvironment();
}

bool AutoResponseForcedByEnvironment()
{
    const char* value = std::getenv("TESSALY_AUTO_RESPONSE");
    if (!value)
        return false;
    // Matching ignores case, so "ON" and "True" also count.
    for (const char* on : {"1", "on", "yes", "true"})
        if (strcasecmp(value, on) == 0)
            return true;
    // A value read as neither on nor off (a typing slip such as "2" or
    // "ture") would leave a headless run waiting for a participant without a
    // word about the switch it was meant to set.
    for (const char* off : {"", "0", "off", "no", "false"})
        if (strcasecmp(value, off) == 0)
            return false;
    // The warning about an unrecognised value is printed at most once per process, however often
    // the variable is read.
    static std::once_flag told;
    std::call_once(
        told,
        [value]
        {
            std::fprintf(
                stderr,
                "Automatic responses: TESSALY_AUTO_RESPONSE=%s is neither 1, on, yes or true nor 0, off, "
                "no or false: the switch stays as the script sets it\n",
                value);
        });
    return false;
}

void ApplyAutoResponseEnvironment()
{
    // Does nothing when the environment does not force responses, or when they are already on, so
    // the message prints only when this call turns them on.
    if (!AutoResponseForcedByEnvironment() || g_autoResponseEnabled.load(kOrder))
        return;
    qzxSetAutoResponseEnabled(true);
    std::fprintf(stderr, "Automatic responses: on for this run (TESSALY_AUTO_RESPONSE); the data carry "
                         "AutoResponseWarning\n");
}

bool AutoResponseSeedFromEnvironment(uint32_t& seed)
{
    const char* value = std::getenv("TESSALY_AUTO_RESPONSE_SEED");
    if (!value || !*value)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(value, &end, 10);
    // The whole string must be digits, since *end must reach the terminator. Overflow sets errno,
    // and values above UINT32_MAX are refused. The '-' check is needed because strtoull accepts a
    // sign and wraps it. For example, "42" gives seed 42, while "4294967296" and "-1" leave seed
    // untouched and return false.
    if (*end || errno || number > UINT32_MAX || value[0] == '-')
    {
        static std::once_flag told;
        std::call_once(told, [value] {
            std::fprintf(stderr,
                         "Automatic responses: TESSALY_AUTO_RESPONSE_SEED=%s is not a number from 0 to "
                         "4294967295: the responses stay random\n",
                         value);
        });
        return false;
    }
    seed = static_cast<uint32_t>(number);
    return true;
}

bool qzxSetAutoResponseEnabled(bool enabled)
{
    g_autoResponseEnabled.store(enabled, kOrder);
    // Turning responses on stamps the warning attribute on the first simple context, if one
    // exists. Turning them off leaves any attribute already set in place.
    if (enabled)
    {
        CRtePtr<CSimpleContext> context;
        context.Attach(FindFirstSimpleContext());
        if (context.Get())
        {
            context->SetAttrib("AutoResponseWarning",
                               "WARNING: AutoResponse generates invalid data; do not use for research", 0);
        }
    }
    return enabled;
}

bool qzxGetYieldDuringLongOperationsEnabled()
{
    return g_yieldDuringLongOperations.load(kOrder);
}

bool qzxSetYieldDuringLongOperationsEnabled(bool enabled)
{
    g_yieldDuringLongOperations.store(enabled, kOrder);
    return enabled;
}

void qzxRaiseJump()
{
    // The jump text is string 64538, the 16-bit form of the error number.
    EnsureBaseKitStrings();
    throw CRteException(-998, LoadResourceString(64538), false);
}

void SetRuntimeStateServices(const RuntimeStateServices& services)
{
    // The callbacks are copied by value; a null member means qzxEnterManagementMode and
    // qzxExitManagementMode skip that step.
    g_services = services;
}

const RuntimeStateServices& GetRuntimeStateServices()
{
    return g_services;
}

void ReleaseDefaultDevices()
{
    SetDevice(g_defaultKeyboardDevice, nullptr);
    SetDevice(g_defaultMouseDevice, nullptr);
}

void ResetRuntimeState()
{
    // Restores the initial values of the values listed here. Windowed mode, focus, cursor, the
    // conditional-exit watch switch, the next target onset, the services and the default devices
    // keep their current values; ReleaseDefaultDevices drops the devices.
    g_defaultWindow.store(nullptr, kOrder);
    g_realtimeClock.store(nullptr, std::memory_order_release);
    g_managementMode.store(false, kOrder);
    g_systemAbortWatchEnabled.store(true, kOrder);
    g_systemAbortPromptEnabled.store(true, kOrder);
    g_yieldDuringLongOperations.store(true, kOrder);
    g_autoResponseEnabled.store(false, kOrder);
    g_userBreakState.store(0, kOrder);
    g_conditionalExitState.store(0, kOrder);
    g_systemAbortWatchState.store(0, kOrder);
    g_terminateMode.store(0, kOrder);
}
