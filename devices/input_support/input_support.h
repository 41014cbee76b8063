// Shared by the keyboard and pointer modules: their numbered message texts,
// the splitting of key sequence texts into alternatives of names, the
// lookup of the device a device emulates, whether the run has the input
// focus, and the mapping of an event's counter time stamp into the run's
// clock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_exception.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_strings.h"
#include "quill/qzvm.h"

class CClock;
class CInputDevice;

namespace input_support
{

// The keyboard's and pointer's own message texts (the common ones are
// devices/common's).
std::span<const devices::DeviceString> InputTexts();

// The text with this number, the input devices' own or the common one.
std::string DeviceText(int32_t id);

template <class... A> [[noreturn]] void ThrowDeviceError(int32_t number, const A&... args)
{
    throw devices::DeviceError(InputTexts(), number, args...);
}

// The record argument in place; an invalid parameter when there is none.
template <class R> R* Record(qzARGS* args, int32_t slot)
{
    auto* record = static_cast<R*>(QzvmGetArgRecord(args, slot));
    if (!record)
        throw devices::DeviceError(devices::kInvalidParameter);
    return record;
}

// Alternatives of names: outside braces a comma starts a new alternative, "{"
// opens a braced name, a lone "}" is skipped and any other character is a
// name of its own; inside braces "}" closes the name (braces kept), a
// further "{" is dropped and every other character belongs to the name. A
// braced name never closed is dropped.
std::vector<std::vector<std::string>> SplitSequenceText(std::string_view text);

// The open input device named by the engine string, with a reference; 10052
// when there is none of that name, it is no input device or not open.
CInputDevice* ResolveEmulatedDevice(qzHTHREAD thread, qzHSTRING name);

// True while the run's window has the focus, and in a run without any
// window (nothing else can have the focus then).
bool RunHasInputFocus();

// The clock's time (ms) when the event stamped with the counter value
// happened: the clock now less the event's age. An unknown (0) or future
// stamp gives the clock now; no clock gives 0.
uint32_t ClockTimeOfTicks(CClock* clock, uint64_t ticks);

// The script thread of the current call into a device module; every call
// stores it before its binding runs, so that the binding reads strings
// through the right thread.
qzHTHREAD GetCallThread();
void SetCallThread(qzHTHREAD thread);

// Register: the module's declarations in one prototype list; the module
// handle, or null when the engine refused the list.
qzHMODULE RegisterModule(void (*declare)(qzHPROTOLIST list));
// RuntimeCallback: stores the call's thread before the binding runs (Open
// reads the emulated device's name through it), then dispatches.
void DispatchCall(std::span<const devices::DeviceBinding> table, qzHTHREAD thread, uint16_t index,
                  int32_t count, qzARGS* args);

} // namespace input_support
