// StickKit's registration and the binding functions behind the script
// classes JoystickDevice, JoystickResponseData and JoystickPosition, the
// record JoystickDeviceInfo and the three cast functions.
#include "devices/joystick/stickkit_module.h"

#include <array>

#include "devices/common/device_bindings.h"
#include "devices/common/device_module.h"
#include "devices/common/device_open.h"
#include "devices/common/engine_args.h"
#include "devices/joystick/joystick_device.h"
#include "devices/joystick/joystick_responses.h"
#include "devices/joystick/stickkit_strings.h"

namespace stickkit
{
namespace
{

// The script's JoystickDeviceInfo as the engine lays it out.
struct JoystickDeviceInfoRecord
{
    // Laid out in the order Declare registers JoystickDeviceInfo's fields, four longs then the
    // string; BindOpen reads the engine's record through this struct, so both orders must change
    // together.
    int32_t CollectionMode;
    int32_t ShowCursor;
    int32_t AttachToMouseCursor;
    int32_t JoystickIndex;
    // A string handle; BindOpen turns it into text, and an empty name leaves emulation off.
    qzHSTRING EmulateDeviceName;
};

CJoystickInputDevice& Device(qzARGS* args)
{
    // The object the script called the method on, taken as a joystick device.
    return devices::Self<CJoystickInputDevice>(args);
}

const CJoystickPositionData& Position(qzARGS* args)
{
    // The snapshot behind the JoystickPosition the script called on; the getters below read it.
    return devices::Self<CJoystickPosition>(args).Data();
}

JoystickRect RectArgs(qzARGS* args)
{
    // Arguments 2 to 5 are left, top, right and bottom, the four longs SetBounds and
    // SetCursorLimits declare.
    return {QzvmGetArgLong(args, 2), QzvmGetArgLong(args, 3), QzvmGetArgLong(args, 4),
            QzvmGetArgLong(args, 5)};
}

void ReturnRect(qzARGS* args, const JoystickRect& r)
{
    // Written back into the same four slots, which GetBounds and GetCursorLimits declare by
    // reference, so the script's variables receive the rectangle.
    QzvmSetArgLong(args, 2, r.left);
    QzvmSetArgLong(args, 3, r.top);
    QzvmSetArgLong(args, 4, r.right);
    QzvmSetArgLong(args, 5, r.bottom);
}

void BindOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Checked here rather than through Device, so that a wrong object or a missing record fails as
    // an open error naming JoystickDevice.
    CRteObject* object = devices::ArgObject(args, 1);
    auto* device = object != nullptr ? dynamic_cast<CJoystickInputDevice*>(object) : nullptr;
    const auto* record = static_cast<const JoystickDeviceInfoRecord*>(QzvmGetArgRecord(args, 2));
    if (device == nullptr || record == nullptr)
        throw devices::DeviceError(devices::kOpenFailed, "Unknown JoystickDevice", 0xFFFFFFFFu, "");
    // Every setting is applied before Open, which opens the joystick chosen by JoystickIndex; an
    // index beyond the attached joysticks makes Open fail with message 6005.
    device->SetCollectionMode(record->CollectionMode);
    device->SetShowCursorOnOpen(record->ShowCursor != 0);
    device->SetAttachToMouseCursor(record->AttachToMouseCursor != 0);
    device->SetJoystickIndex(record->JoystickIndex);
    const std::string emulate = devices::EngineStringText(thread, record->EmulateDeviceName);
    if (!emulate.empty())
        devices::SetEmulatedDeviceByName(*device, emulate);
    // A nonzero result is the failure; the thrown error carries the device's own last error
    // number.
    if (device->Open() != 0)
        throw devices::OpenFailedError(*device, device->GetLastErrorNumber());
}

void BindClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).Close();
}

void BindGetPosition(qzHTHREAD, int32_t, qzARGS* args)
{
    // GetPosition makes a new object on each call; slot 0 is the function's result.
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(Device(args).GetPosition()));
}

void BindSetBounds(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetBounds(RectArgs(args));
}

void BindGetBounds(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnRect(args, Device(args).GetBounds());
}

void BindShowCursor(qzHTHREAD, int32_t, qzARGS* args)
{
    // Any nonzero argument counts as showing the cursor.
    Device(args).ShowCursor(QzvmGetArgBoolean(args, 2) != 0);
}

void BindSetCursorLimits(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetCursorLimits(RectArgs(args));
}

void BindGetCursorLimits(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnRect(args, Device(args).GetCursorLimits());
}

void BindSetCursor(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetCursor(QzvmGetArgLong(args, 2));
}

void BindGetCursor(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Device(args).GetCursor());
}

void BindIsCursorVisible(qzHTHREAD, int32_t, qzARGS* args)
{
    // Booleans go back as -1 for true and 0 for false, as in every boolean binding here.
    QzvmSetArgBoolean(args, 0, Device(args).IsCursorVisible() ? -1 : 0);
}

void BindJoystickIndex(qzHTHREAD, int32_t, qzARGS* args)
{
    // Read only: Declare gives JoystickIndex no setter, so scripts set the index only through
    // Open's record.
    QzvmSetArgLong(args, 0, Device(args).GetJoystickIndex());
}

void BindShowCursorOnOpen(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgBoolean(args, 0, Device(args).GetShowCursorOnOpen() ? -1 : 0);
}

void BindSetAttach(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetAttachToMouseCursor(QzvmGetArgBoolean(args, 2) != 0);
}

void BindGetAttach(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgBoolean(args, 0, Device(args).GetAttachToMouseCursor() ? -1 : 0);
}

void BindSetSampleInterval(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetTargetSampleInterval(QzvmGetArgLong(args, 2));
}

void BindGetSampleInterval(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Device(args).GetTargetSampleInterval());
}

void BindResponsePosition(qzHTHREAD, int32_t, qzARGS* args)
{
    // Null when the response's record carries no snapshot.
    QzvmSetArgObject(args, 0,
                     static_cast<CRteObject*>(devices::Self<CJoystickResponseData>(args).GetPosition()));
}

void BindPositionLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // Scripts cannot create a JoystickPosition themselves (message 10069); they get one from
    // GetPosition or a response's Position, and every other life-cycle operation goes to the
    // common reference life cycle.
    if (operation == QZVM_LIFE_CREATE)
        throw Error(kAbstractObject);
    devices::LifeCycleReference(operation, args);
}

void BindIsButton(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgBoolean(args, 0, Position(args).IsButton(QzvmGetArgInteger(args, 2)) ? -1 : 0);
}

// One binding per getter: the member pointer is a template argument, so each instantiation is a
// distinct plain function for kBindings.
template <int32_t (CJoystickPositionData::*Get)() const> void BindLong(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, (Position(args).*Get)());
}

template <float (CJoystickPositionData::*Get)() const> void BindSingle(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgSingle(args, 0, (Position(args).*Get)());
}

using P = CJoystickPositionData;

// A binding's index here is the number Declare registers it under; slot 0 is unused, and inserting
// or removing an entry shifts every number after it.
constexpr std::array<devices::DeviceBinding, 41> kBindings = {
    nullptr,
    &devices::BindLifeCycle<CJoystickInputDevice>, // 1
    &BindOpen,
    &BindClose,
    &BindGetPosition,
    &BindSetBounds, // 5
    &BindGetBounds,
    &BindShowCursor,
    &BindSetCursorLimits,
    &BindGetCursorLimits,
    &BindSetCursor, // 10
    &BindGetCursor,
    &BindIsCursorVisible,
    &BindJoystickIndex,
    &BindShowCursorOnOpen,
    &BindSetAttach, // 15
    &BindGetAttach,
    &BindSetSampleInterval,
    &BindGetSampleInterval,
    &devices::BindLifeCycle<CJoystickResponseData>,
    &BindResponsePosition, // 20
    &BindPositionLifeCycle,
    &BindIsButton,
    &BindLong<&P::GetButtons>,
    &BindSingle<&P::GetX>,
    &BindSingle<&P::GetY>, // 25
    &BindSingle<&P::GetZ>,
    &BindSingle<&P::GetRX>,
    &BindSingle<&P::GetRY>,
    &BindSingle<&P::GetRZ>,
    &BindSingle<&P::GetU>, // 30
    &BindSingle<&P::GetV>,
    &BindLong<&P::GetCursorX>,
    &BindLong<&P::GetCursorY>,
    &BindLong<&P::GetPointOfView1>,
    &BindLong<&P::GetPointOfView2>, // 35
    &BindLong<&P::GetSlider1>,
    &BindLong<&P::GetSlider2>,
    &devices::BindCast<CJoystickInputDevice>,
    &devices::BindCast<CJoystickResponseData>,
    &devices::BindCast<CJoystickPosition>, // 40
};

void Declare(qzHPROTOLIST list)
{
    QzvmRegisterType(list, "JoystickDeviceInfo");
    // The four long fields first, then the string, matching the record's layout.
    for (const char* field : {"CollectionMode", "ShowCursor", "AttachToMouseCursor", "JoystickIndex"})
        QzvmRegisterTypeField(list, field, QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    // Button constants are GetButtons' bits, button n at 2 to the power n - 1, so button 8 is 128;
    // qzMiddleButton is button 3's bit, 4.
    const struct
    {
        const char* name;
        int32_t value;
    } constants[] = {
        {"qzJoystickButton1", 1},  {"qzJoystickButton2", 2},   {"qzJoystickButton3", 4},
        {"qzJoystickButton4", 8},  {"qzJoystickButton5", 16},  {"qzJoystickButton6", 32},
        {"qzJoystickButton7", 64}, {"qzJoystickButton8", 128}, {"qzMiddleButton", 4},
    };
    for (const auto& c : constants)
        QzvmRegisterConstant(list, c.name, QZVT_LONG, nullptr, c.value);

    // By reference, so ReturnRect's writes reach the caller's variables.
    constexpr uint32_t kLongRef = QZVT_LONG | QZTW_BYREF;
    // Each number after a name is that binding's index in kBindings, for example 2 for Open and
    // BindOpen; the class's own number, 1, is its life-cycle binding.
    QzvmRegisterClass(list, "JoystickDevice", 1, "BaseKit.InputDevice");
    QzvmRegisterMethodSub(list, 0, "Open", 2, 1, 1, QZVT_RECORD, "JoystickDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 3, 0, 0);
    QzvmRegisterMethodFunction(list, 0, "GetPosition", 4, QZVT_OBJECT, "JoystickPosition", 0, 0);
    QzvmRegisterMethodSub(list, 0, "SetBounds", 5, 4, 4, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "GetBounds", 6, 4, 4, kLongRef, kLongRef, kLongRef, kLongRef);
    QzvmRegisterMethodSub(list, 0, "ShowCursor", 7, 1, 1, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "SetCursorLimits", 8, 4, 4, QZVT_LONG, QZVT_LONG, QZVT_LONG, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "GetCursorLimits", 9, 4, 4, kLongRef, kLongRef, kLongRef, kLongRef);
    // Properties take the setter's index then the getter's; -1 marks a read-only property, as for
    // JoystickIndex and ShowCursorOnOpen.
    QzvmRegisterProperty(list, 0, "Cursor", 10, 11, QZVT_LONG, nullptr);
    QzvmRegisterMethodFunction(list, 0, "IsCursorVisible", 12, QZVT_BOOLEAN, nullptr, 0, 0);
    QzvmRegisterProperty(list, 0, "JoystickIndex", -1, 13, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "ShowCursorOnOpen", -1, 14, QZVT_BOOLEAN, nullptr);
    QzvmRegisterProperty(list, 0, "AttachToMouseCursor", 15, 16, QZVT_BOOLEAN, nullptr);
    QzvmRegisterProperty(list, 0, "TargetSampleInterval", 17, 18, QZVT_LONG, nullptr);

    QzvmRegisterClass(list, "JoystickResponseData", 19, "BaseKit.ResponseData");
    QzvmRegisterProperty(list, 0, "Position", -1, 20, QZVT_OBJECT, "JoystickPosition");

    QzvmRegisterClass(list, "JoystickPosition", 21, "BaseKit.RteObject");
    QzvmRegisterMethodFunction(list, 0, "IsButton", 22, QZVT_BOOLEAN, nullptr, 1, 1, QZVT_INTEGER);
    QzvmRegisterProperty(list, 0, "Buttons", -1, 23, QZVT_LONG, nullptr);
    const char* axes[] = {"X", "Y", "Z", "RX", "RY", "RZ", "U", "V"};
    // X at 24 up to V at 31, the order of the BindSingle entries.
    for (int i = 0; i < 8; ++i)
        QzvmRegisterProperty(list, 0, axes[i], -1, 24 + i, QZVT_SINGLE, nullptr);
    const char* longs[] = {"CursorX", "CursorY", "PointOfView1", "PointOfView2", "Slider1", "Slider2"};
    // CursorX at 32 up to Slider2 at 37, matching the BindLong entries after the axes.
    for (int i = 0; i < 6; ++i)
        QzvmRegisterProperty(list, 0, longs[i], -1, 32 + i, QZVT_LONG, nullptr);

    // The three cast functions, 38 to 40, each take a BaseKit.RteObject argument and are declared
    // to return the named class.
    QzvmRegisterFunction(list, 0, "CJoystickDevice", 38, QZVT_OBJECT, "JoystickDevice", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CJoystickResponseData", 39, QZVT_OBJECT, "JoystickResponseData", 1, 1,
                         QZVT_OBJECT, "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CJoystickPosition", 40, QZVT_OBJECT, "JoystickPosition", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
}

} // namespace

// The module's entry points are built from Declare and kBindings.
TESSALY_DEVICE_MODULE_ENTRY_POINTS(Declare, kBindings)

} // namespace stickkit
