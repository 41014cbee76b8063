/*
 * Implements the helpers the keyboard and pointer modules share. The text table feeds both
 * DeviceText and ThrowDeviceError. DispatchCall stores the calling script thread in an atomic
 * before handing the call to the binding table, and bindings read it back with GetCallThread. A
 * binding reading strings through that thread therefore depends on the store coming first.
 */
#include "devices/input_support/input_support.h"

#include <atomic>

#include "core/runtime/clock.h"
#include "core/runtime/input_device.h"
#include "core/runtime/runtime_state.h"
#include "platform/clock/counter.h"

namespace input_support
{

namespace
{

constexpr devices::DeviceString kTexts[] = {
    {104, "Direct\tEmulate"},
    {901, "Unable to create the DirectX object: 0x%08x"},
    {902, "Unable to obtain the Direct7 interface: 0x%08x"},
    {903, "Unable to set the cooperative level: 0x%08x"},
    {906, "Unable to acquire: 0x%08x"},
    {907, "Unable to set the format: 0x%08x"},
    {908, "Unable to create the GUID: 0x%08x"},
    {4004, "Unable to create InputDevice7: 0x%08x"},
    {4007, "Unable to set buffer size: 0x%08x"},
    {4008, "Unable to create close event: 0x%08x"},
    {4009, "Unable to create available event: 0x%08x"},
    {4010, "Unable to set event notification: 0x%08x"},
    {4011, "Unable to create init event: 0x%08x"},
    {4201, "Invalid key has been entered"},
    {4202, "The sequence contains an invalid key"},
    {5007, "Unable to create mouse listener: %i"},
    {5008, "INTERNAL ERROR: Invalid instance handle"},
    {5009, "The sequence contains an invalid response"},
    {10051, "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
            "0x%08x\nMessage: '%s'"},
    {10052,
     "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed"},
};

// Null until the first call is dispatched; each later dispatch overwrites it.
std::atomic<qzHTHREAD> g_callThread{nullptr};

} // namespace

std::span<const devices::DeviceString> InputTexts()
{
    return kTexts;
}

std::string DeviceText(int32_t id)
{
    return devices::DeviceText(kTexts, id);
}

std::vector<std::vector<std::string>> SplitSequenceText(std::string_view text)
{
    std::vector<std::vector<std::string>> alternatives;
    // Adds a name to the last alternative, and creates the first alternative when no comma has
    // come before.
    auto append = [&](std::string name)
    {
        if (alternatives.empty())
            alternatives.emplace_back();
        alternatives.back().push_back(std::move(name));
    };
    bool inBraces = false;
    std::string braced;
    // Example: "a,{Shift}b" gives {{"a"},{"{Shift}","b"}}. A trailing comma leaves an empty last
    // alternative, while a leading comma only creates the first one.
    for (char c : text)
    {
        if (inBraces)
        {
            if (c == '}')
            {
                append(braced + '}');
                inBraces = false;
            }
            else if (c != '{')
                braced += c;
            continue;
        }
        if (c == ',')
            alternatives.emplace_back();
        else if (c == '{')
        {
            inBraces = true;
            braced = "{";
        }
        else if (c != '}')
            append(std::string(1, c));
    }
    return alternatives;
}

CInputDevice* ResolveEmulatedDevice(qzHTHREAD thread, qzHSTRING name)
{
    std::string text;
    if (name)
    {
        text = QzvmLockString(thread, name);
        QzvmUnlockString(thread, name);
    }
    // An absent or empty name skips the lookup, so it ends in the 10052 error below.
    CRteObject* object = text.empty() ? nullptr : CRteObject::GetRteObject(text);
    auto* device = dynamic_cast<CInputDevice*>(object);
    if (!device || device->GetState() != CDevice::StateOpen)
    {
        // When the lookup found an object of the wrong kind, or a device that is not open, its
        // reference is released before throwing.
        if (object)
            object->Release();
        ThrowDeviceError(10052);
    }
    return device;
}

bool RunHasInputFocus()
{
    return qzxGetHasFocus() || qzxGetDefaultHWnd() == nullptr;
}

uint32_t ClockTimeOfTicks(CClock* clock, uint64_t ticks)
{
    if (!clock)
        return 0;
    const uint32_t now = clock->GetTime();
    const uint64_t counter = tessaly::PerformanceCounter();
    // A zero stamp, or one the counter has not yet reached, has no measurable age.
    if (ticks == 0 || ticks >= counter)
        return now;
    // Example: a stamp 5,000,000 counts old at a frequency of 10,000,000 is 500 ms old, so a clock
    // reading 2000 gives 1500.
    const uint64_t ageMs = (counter - ticks) * 1000 / tessaly::PerformanceFrequency();
    return now - static_cast<uint32_t>(ageMs);
}

qzHTHREAD GetCallThread()
{
    return g_callThread.load();
}

void SetCallThread(qzHTHREAD thread)
{
    g_callThread.store(thread);
}

qzHMODULE RegisterModule(void (*declare)(qzHPROTOLIST list))
{
    try
    {
        qzHPROTOLIST list = QzvmBeginPrototypes();
        if (!list)
            return nullptr;
        declare(list);
        qzHMODULE module = nullptr;
        // A zero result means the engine refused the list. An exception thrown by declare also
        // gives null instead of reaching the engine.
        return QzvmEndPrototypes(list, &module, 0) != 0 ? module : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void DispatchCall(std::span<const devices::DeviceBinding> table, qzHTHREAD thread, uint16_t index,
                  int32_t count, qzARGS* args)
{
    SetCallThread(thread);
    devices::DispatchDeviceCall(table, thread, index, count, args);
}

} // namespace input_support
