/*
 * Connects the keyboard classes to the script VM. Declare registers the constants, the
 * KeyboardDeviceInfo record and two classes, giving each class, method and function a number.
 * RuntimeCallback passes that number to DispatchCall, which indexes kBindings, and each binding
 * acts on the object taken from the arguments. Init stores the module instance; Term clears it
 * along with the call thread.
 */
#include "devices/keys/keyskit_module.h"

#include <array>
#include <atomic>

#include "core/script/bs_args.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_dispatch.h"
#include "devices/input_support/input_support.h"
#include "devices/keys/keyboard_input_device.h"
#include "devices/keys/keyboard_responses.h"

namespace keyskit
{

namespace
{

std::atomic<qzHINSTANCE> g_instance{nullptr};

using devices::Cast;
using devices::LifeCycle;
using devices::Self;

void BindKeyboardDeviceLife(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycle<CKeyboardInputDevice>(operation, args);
}

void BindKeyboardDeviceClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Self<CKeyboardInputDevice>(args).Close();
}

void BindKeyboardDeviceOpen(qzHTHREAD, int32_t, qzARGS* args)
{
    // Argument 2 is read in place as a KeyboardDeviceInfo, so the record's field order in Declare
    // must match that struct.
    Self<CKeyboardInputDevice>(args).Open(*input_support::Record<const KeyboardDeviceInfo>(args, 2));
}

void BindKeyboardDeviceGetKeyState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The result is narrowed to 16 bits to fit the QZVT_INTEGER return Declare gives GetKeyState;
    // 0, 1, 4201 and 10053 all fit.
    CBSArgs a(args, "s", thread, true);
    a.ReturnInt(static_cast<int16_t>(Self<CKeyboardInputDevice>(args).GetKeyState(a.Str(1))));
}

void BindCKeyboardDevice(qzHTHREAD, int32_t, qzARGS* args)
{
    Cast<CKeyboardInputDevice>(args);
}

void BindKeyboardResponseDataLife(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycle<CKeyboardResponseData>(operation, args);
}

void BindKeyboardResponseDataModifiers(qzHTHREAD, int32_t, qzARGS* args)
{
    // Returns the response's modifier bits as a long, using the same values as the qzModifier
    // constants.
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Self<CKeyboardResponseData>(args).GetModifiers()));
}

void BindCKeyboardResponseData(qzHTHREAD, int32_t, qzARGS* args)
{
    Cast<CKeyboardResponseData>(args);
}

// Each position is the number Declare registers for it: 1 the KeyboardDevice life cycle, 2 Close,
// 3 Open, 4 GetKeyState, 5 CKeyboardDevice, 6 to 8 the response class. Slot 0 holds no binding.
constexpr std::array<devices::DeviceBinding, 9> kBindings = {
    nullptr,
    &BindKeyboardDeviceLife,
    &BindKeyboardDeviceClose,
    &BindKeyboardDeviceOpen,
    &BindKeyboardDeviceGetKeyState,
    &BindCKeyboardDevice,
    &BindKeyboardResponseDataLife,
    &BindKeyboardResponseDataModifiers,
    &BindCKeyboardResponseData,
};

void Declare(qzHPROTOLIST list)
{
    struct Constant
    {
        const char* name;
        int32_t value;
    };
    // The modifier values equal the key table's kMod bits, so script code can test a response's
    // Modifiers against them.
    constexpr Constant constants[] = {
        {"qzCapsLockOn", 1},        {"qzCapsLockOff", 0},      {"qzNumLockOn", 1},   {"qzNumLockOff", 0},
        {"qzModifierNone", 0},      {"qzModifierShift", 1},    {"qzModifierAlt", 2}, {"qzModifierControl", 4},
        {"qzModifierCapsLock", 16}, {"qzModifierNumLock", 32},
    };
    for (const Constant& c : constants)
        QzvmRegisterConstant(list, c.name, QZVT_LONG, nullptr, c.value);

    QzvmRegisterType(list, "KeyboardDeviceInfo");
    // Field order and types follow KeyboardDeviceInfo, which Open reads in place.
    QzvmRegisterTypeField(list, "CollectionMode", QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "CapsLock", QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "NumLock", QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    QzvmRegisterClass(list, "KeyboardDevice", 1, "BaseKit.InputDevice");
    QzvmRegisterMethodSub(list, 0, "Close", 2, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Open", 3, 1, 1, uint32_t(QZVT_RECORD), "KeysKit.KeyboardDeviceInfo");
    QzvmRegisterMethodFunction(list, 0, "GetKeyState", 4, QZVT_INTEGER, nullptr, 1, 1, uint32_t(QZVT_STRING));
    QzvmRegisterFunction(list, 0, "CKeyboardDevice", 5, QZVT_OBJECT, "KeyboardDevice", 1, 1,
                         uint32_t(QZVT_OBJECT), "BaseKit.RteObject");

    QzvmRegisterClass(list, "KeyboardResponseData", 6, "BaseKit.ResponseData");
    QzvmRegisterProperty(list, 0, "Modifiers", -1, 7, QZVT_LONG, nullptr);
    QzvmRegisterFunction(list, 0, "CKeyboardResponseData", 8, QZVT_OBJECT, "KeyboardResponseData", 1, 1,
                         uint32_t(QZVT_OBJECT), "BaseKit.RteObject");
}

} // namespace

int32_t Init(qzHINSTANCE instance)
{
    g_instance.store(instance);
    return 1;
}

qzHMODULE Register()
{
    return input_support::RegisterModule(&Declare);
}

void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    input_support::DispatchCall(kBindings, thread, index, count, args);
}

int32_t Term(int32_t)
{
    // Clears the stored instance and the call thread held by input_support.
    g_instance.store(nullptr);
    input_support::SetCallThread(nullptr);
    return 1;
}

} // namespace keyskit
