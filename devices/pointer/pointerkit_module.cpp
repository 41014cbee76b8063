/*
 * Binds the mouse device and its response record to the script runtime. Declare registers
 * constants, the MouseDeviceInfo record and the two classes, giving each property accessor and
 * method a binding index. RuntimeCallback hands that index to DispatchCall, which runs the
 * function at the same position in kBindings, so Declare's numbers and the table's order must
 * agree. Each binding finds its object through Self, reads parameters from argument slot 2 on, and
 * writes results to slot 0 or back into its parameter slots. Init and Term bracket the module's
 * life.
 */
#include "devices/pointer/pointerkit_module.h"

#include "devices/common/display_calls.h"

#include <array>
#include <atomic>

#include "devices/common/device_bindings.h"
#include "devices/common/device_dispatch.h"
#include "devices/input_support/input_support.h"
#include "devices/pointer/mouse_input_device.h"
#include "devices/pointer/mouse_responses.h"

namespace pointerkit
{

namespace
{

using devices::Cast;
using devices::LifeCycle;
using devices::Self;
using input_support::Record;

// The instance Init was given; Term sets it back to null.
std::atomic<qzHINSTANCE> g_instance{nullptr};

// Script booleans are written as -1 for true and 0 for false.
constexpr int16_t kTrue = -1;

CMouseInputDevice* Mouse(qzARGS* args)
{
    // The object the call was made on, as the mouse device; every mouse binding reaches its device
    // through here.
    return &Self<CMouseInputDevice>(args);
}

CMouseResponseData* Response(qzARGS* args)
{
    return &Self<::CMouseResponseData>(args);
}

void ReturnLong(qzARGS* args, int32_t value)
{
    // Slot 0 holds the result of a function or property getter.
    QzvmSetArgLong(args, 0, value);
}

void ReturnBool(qzARGS* args, bool value)
{
    QzvmSetArgBoolean(args, 0, value ? kTrue : 0);
}

void MouseLife(qzHTHREAD, int32_t op, qzARGS* args)
{
    // Binding 1, the MouseDevice class's own index in Declare; the runtime's op goes to LifeCycle
    // unchanged.
    LifeCycle<CMouseInputDevice>(op, args);
}
void CursorX(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetCursorX());
}
void CursorY(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetCursorY());
}
void SetCursorShape(qzHTHREAD, int32_t, qzARGS* args)
{
    // The setter's value is in slot 2; by the proxy's contract, shapes outside 1 to 13 are
    // ignored.
    Mouse(args)->SetCursor(QzvmGetArgLong(args, 2));
}
void GetCursorShape(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetCursor());
}
void SetInterval(qzHTHREAD, int32_t, qzARGS* args)
{
    Mouse(args)->SetTargetSampleInterval(QzvmGetArgLong(args, 2));
}
void GetInterval(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetTargetSampleInterval());
}
void ScreenX(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetCursorScreenX());
}
void ScreenY(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetCursorScreenY());
}
void Buttons(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, static_cast<int32_t>(Mouse(args)->GetButtons()));
}
void OpenMode(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Mouse(args)->GetOpenMode());
}
void ShowOnOpen(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Mouse(args)->GetShowCursorOnOpen());
}
void Close(qzHTHREAD, int32_t, qzARGS* args)
{
    Mouse(args)->Close();
}
void GetLimits(qzHTHREAD, int32_t, qzARGS* args)
{
    // GetCursorLimits fills the rectangle in screen coordinates, and its sides go back into the
    // script's four reference parameters as left, top, right, bottom.
    tessaly::WindowRect rect;
    Mouse(args)->GetCursorLimits(&rect);
    QzvmSetArgLong(args, 2, rect.left);
    QzvmSetArgLong(args, 3, rect.top);
    QzvmSetArgLong(args, 4, rect.right);
    QzvmSetArgLong(args, 5, rect.bottom);
}
void GetPosPoint(qzHTHREAD, int32_t, qzARGS* args)
{
    // The script's Point record is used in place as two longs, x at index 0 and y at index 1, so
    // the device writes straight into it.
    auto* point = Record<int32_t>(args, 2);
    Mouse(args)->GetCursorPos(&point[0], &point[1]);
}
void GetPosXY(qzHTHREAD, int32_t, qzARGS* args)
{
    int32_t x = 0;
    int32_t y = 0;
    Mouse(args)->GetCursorPos(&x, &y);
    QzvmSetArgLong(args, 2, x);
    QzvmSetArgLong(args, 3, y);
}
void GetScreenPosPoint(qzHTHREAD, int32_t, qzARGS* args)
{
    auto* point = Record<int32_t>(args, 2);
    // Unlike GetPosPoint, these are screen coordinates, taken from the device's own getters.
    point[0] = Mouse(args)->GetCursorScreenX();
    point[1] = Mouse(args)->GetCursorScreenY();
}
void GetScreenPosXY(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 2, Mouse(args)->GetCursorScreenX());
    QzvmSetArgLong(args, 3, Mouse(args)->GetCursorScreenY());
}
void Open(qzHTHREAD, int32_t, qzARGS* args)
{
    // Slot 2 holds the script's MouseDeviceInfo record, which is passed on by reference.
    Mouse(args)->Open(*Record<const MouseDeviceInfo>(args, 2));
}
void SetLimits(qzHTHREAD, int32_t, qzARGS* args)
{
    // The four parameters fill the rectangle's fields in declaration order. A rectangle is always
    // passed, so this binding never takes the proxy's null path that frees the cursor.
    const tessaly::WindowRect rect{QzvmGetArgLong(args, 2), QzvmGetArgLong(args, 3), QzvmGetArgLong(args, 4),
                                   QzvmGetArgLong(args, 5)};
    Mouse(args)->SetCursorLimits(&rect);
}
void SetPos(qzHTHREAD, int32_t, qzARGS* args)
{
    Mouse(args)->SetCursorPos(QzvmGetArgLong(args, 2), QzvmGetArgLong(args, 3));
}
void SetScreenPos(qzHTHREAD, int32_t, qzARGS* args)
{
    Mouse(args)->SetCursorScreenPos(QzvmGetArgLong(args, 2), QzvmGetArgLong(args, 3));
}
void Show(qzHTHREAD, int32_t, qzARGS* args)
{
    // Any non-zero script boolean counts as true, not only -1.
    Mouse(args)->ShowCursor(QzvmGetArgBoolean(args, 2) != 0);
}
void IsVisible(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnBool(args, Mouse(args)->IsCursorVisible());
}
void CMouseDevice(qzHTHREAD, int32_t, qzARGS* args)
{
    // Binding 25, the script's CMouseDevice function, which casts an RteObject argument to
    // MouseDevice.
    Cast<CMouseInputDevice>(args);
}
void ResponseLife(qzHTHREAD, int32_t op, qzARGS* args)
{
    LifeCycle<CMouseResponseData>(op, args);
}
void ResponseButtons(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, static_cast<int32_t>(Response(args)->GetButtons()));
}
// The screen position the response was made at, in experiment coordinates.
template <bool X> void ResponseCursor(qzHTHREAD, int32_t, qzARGS* args)
{
    // Both coordinates are mapped together, and the template argument picks which one is returned:
    // true for CursorX at binding 28, false for CursorY at 29.
    const ::CMouseResponseData* response = Response(args);
    int32_t x = 0;
    int32_t y = 0;
    devices::MapScreenToExperiment(response->GetCursorScreenX(), response->GetCursorScreenY(), x, y);
    ReturnLong(args, X ? x : y);
}
void ResponseCursorScreenX(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Response(args)->GetCursorScreenX());
}
void ResponseCursorScreenY(qzHTHREAD, int32_t, qzARGS* args)
{
    ReturnLong(args, Response(args)->GetCursorScreenY());
}
template <int N> void IsButton(qzHTHREAD, int32_t, qzARGS* args)
{
    // N is the button number from 1 to 8; IsButton<1> sits at binding 32, so binding 31 + N tests
    // button N.
    ReturnBool(args, Response(args)->IsButton(N));
}
void CMouseResponseData(qzHTHREAD, int32_t, qzARGS* args)
{
    // Because this function has the same name as the class, it hides the class's name in this
    // namespace from here on, which is why class uses are written ::CMouseResponseData.
    Cast<::CMouseResponseData>(args);
}

// The position in this table is the binding index. Entry 0 is empty, and entries 1 to 40 must line
// up with Declare's numbers; for example, entry 4, SetCursorShape, is the Cursor property's
// setter.
constexpr std::array<devices::DeviceBinding, 41> kBindings = {
    nullptr,
    &MouseLife,
    &CursorX,
    &CursorY,
    &SetCursorShape,
    &GetCursorShape,
    &SetInterval,
    &GetInterval,
    &ScreenX,
    &ScreenY,
    &Buttons,
    &OpenMode,
    &ShowOnOpen,
    &Close,
    &GetLimits,
    &GetPosPoint,
    &GetPosXY,
    &GetScreenPosPoint,
    &GetScreenPosXY,
    &Open,
    &SetLimits,
    &SetPos,
    &SetScreenPos,
    &Show,
    &IsVisible,
    &CMouseDevice,
    &ResponseLife,
    &ResponseButtons,
    &ResponseCursor<true>,
    &ResponseCursor<false>,
    &ResponseCursorScreenX,
    &ResponseCursorScreenY,
    &IsButton<1>,
    &IsButton<2>,
    &IsButton<3>,
    &IsButton<4>,
    &IsButton<5>,
    &IsButton<6>,
    &IsButton<7>,
    &IsButton<8>,
    &CMouseResponseData,
};

void Declare(qzHPROTOLIST list)
{
    const uint32_t L = QZVT_LONG;
    // The Ref forms are the types given to parameters that the bindings write back into.
    const uint32_t LRef = QZVT_LONG | 0x400;
    const uint32_t Rec = QZVT_RECORD;
    const uint32_t RecRef = QZVT_RECORD | 0x400;
    // Bit i is button i + 1, the layout GetButtons and IsButton use, so qzMouseButton3 is 1 << 2 =
    // 4, the same value as qzMiddleButton.
    for (int i = 0; i < 8; ++i)
    {
        const std::string name = "qzMouseButton" + std::to_string(i + 1);
        QzvmRegisterConstant(list, name.c_str(), L, nullptr, 1 << i);
    }
    QzvmRegisterConstant(list, "qzMiddleButton", L, nullptr, 4);
    // These are the same values as the open-mode enum in the device's header.
    QzvmRegisterConstant(list, "qzMouseOpenModeDirect", L, nullptr, 0);
    QzvmRegisterConstant(list, "qzMouseOpenModeEmulate", L, nullptr, 1);

    // Fields are registered in the order and types of the MouseDeviceInfo struct, because the Open
    // binding reads the record in that layout.
    QzvmRegisterType(list, "MouseDeviceInfo");
    QzvmRegisterTypeField(list, "OpenMode", L, nullptr);
    QzvmRegisterTypeField(list, "CollectionMode", L, nullptr);
    QzvmRegisterTypeField(list, "ShowCursor", L, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    QzvmRegisterClass(list, "MouseDevice", 1, "BaseKit.InputDevice");
    // Each property gives a setter index (-1 for read-only) and then a getter index, so Cursor is
    // set through binding 4 and read through binding 5.
    QzvmRegisterProperty(list, 0, "CursorX", -1, 2, L, nullptr);
    QzvmRegisterProperty(list, 0, "CursorY", -1, 3, L, nullptr);
    QzvmRegisterProperty(list, 0, "Cursor", 4, 5, L, nullptr);
    QzvmRegisterProperty(list, 0, "TargetSampleInterval", 6, 7, L, nullptr);
    QzvmRegisterProperty(list, 0, "CursorScreenX", -1, 8, L, nullptr);
    QzvmRegisterProperty(list, 0, "CursorScreenY", -1, 9, L, nullptr);
    QzvmRegisterProperty(list, 0, "Buttons", -1, 10, L, nullptr);
    QzvmRegisterProperty(list, 0, "OpenMode", -1, 11, L, nullptr);
    QzvmRegisterProperty(list, 0, "ShowCursorOnOpen", -1, 12, QZVT_BOOLEAN, nullptr);
    QzvmRegisterMethodSub(list, 0, "Close", 13, 0, 0);
    QzvmRegisterMethodSub(list, 0, "GetCursorLimits", 14, 4, 4, LRef, LRef, LRef, LRef);
    // GetCursorPos and GetCursorScreenPos each have two overloads, a Point record or two reference
    // longs, and each overload has its own binding.
    QzvmRegisterMethodSub(list, 0, "GetCursorPos", 15, 1, 1, RecRef, "VisualKit.Point");
    QzvmRegisterMethodSub(list, 0, "GetCursorPos", 16, 2, 2, LRef, LRef);
    QzvmRegisterMethodSub(list, 0, "GetCursorScreenPos", 17, 1, 1, RecRef, "VisualKit.Point");
    QzvmRegisterMethodSub(list, 0, "GetCursorScreenPos", 18, 2, 2, LRef, LRef);
    QzvmRegisterMethodSub(list, 0, "Open", 19, 1, 1, Rec, "PointerKit.MouseDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "SetCursorLimits", 20, 4, 4, L, L, L, L);
    QzvmRegisterMethodSub(list, 0, "SetCursorPos", 21, 2, 2, L, L);
    QzvmRegisterMethodSub(list, 0, "SetCursorScreenPos", 22, 2, 2, L, L);
    QzvmRegisterMethodSub(list, 0, "ShowCursor", 23, 1, 1, uint32_t(QZVT_BOOLEAN));
    QzvmRegisterMethodFunction(list, 0, "IsCursorVisible", 24, QZVT_BOOLEAN, nullptr, 0, 0);
    QzvmRegisterFunction(list, 0, "CMouseDevice", 25, QZVT_OBJECT, "MouseDevice", 1, 1, uint32_t(QZVT_OBJECT),
                         "BaseKit.RteObject");

    QzvmRegisterClass(list, "MouseResponseData", 26, "BaseKit.ResponseData");
    // The loop assigns indices 27 to 31 in this order, matching ResponseButtons, the two
    // ResponseCursor forms and the two screen getters in kBindings.
    const char* longs[] = {"Buttons", "CursorX", "CursorY", "CursorScreenX", "CursorScreenY"};
    for (int i = 0; i < 5; ++i)
        QzvmRegisterProperty(list, 0, longs[i], -1, 27 + i, L, nullptr);
    for (int i = 0; i < 8; ++i)
    {
        const std::string name = "IsButton" + std::to_string(i + 1);
        // Index 32 + i runs IsButton<i + 1>.
        QzvmRegisterMethodFunction(list, 0, name.c_str(), 32 + i, QZVT_BOOLEAN, nullptr, 0, 0);
    }
    QzvmRegisterFunction(list, 0, "CMouseResponseData", 40, QZVT_OBJECT, "MouseResponseData", 1, 1,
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
    // Every script call on a mouse device or mouse response arrives here and is routed by its
    // index into kBindings.
    input_support::DispatchCall(kBindings, thread, index, count, args);
}

int32_t Term(int32_t)
{
    // Frees a confinement that a device set and never released, so that the cursor is not left
    // confined once the module ends.
    CMouseInputDevice::ReleaseCursorConfinement();
    g_instance.store(nullptr);
    input_support::SetCallThread(nullptr);
    return 1;
}

} // namespace pointerkit
