// ClickpadKit's registration and its bindings: the device, its echo clients
// and their manager, its responses, the lamp-mode function and the casts.
#include "devices/clickpad/clickpad_module.h"

#include <array>

#include "core/script/bs_args.h"
#include "devices/clickpad/clickpad_device.h"
#include "devices/clickpad/clickpad_echo.h"
#include "devices/clickpad/clickpad_responses.h"
#include "devices/clickpad/clickpad_strings.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_module.h"
#include "devices/common/device_open.h"
#include "devices/common/engine_args.h"
#include "platform/text/utf.h"

namespace clickpad
{
namespace
{

// The script's ClickpadDeviceInfo record, read in place.
struct ClickpadDeviceInfo
{
    // BindOpen reads these fields straight from the script's record, so their order and types must
    // match Declare's registration: eight longs, then one string.
    int32_t Model;
    int32_t Revision;
    int32_t CommPort;
    int32_t BaudRate;
    int32_t CharacterRate;
    int32_t Debounce;
    int32_t Configuration;
    int32_t CollectionMode;
    // A script string handle. BindOpen turns it into text and looks up an emulated device only
    // when that text is not empty.
    qzHSTRING EmulateDeviceName;
};

// The method's object when it is a T; null (the call does nothing) else.
template <class T> T* Self(qzARGS* args)
{
    // Argument 1 is the object the method was called on. A cast to the wrong class gives null,
    // which every Bind using Self tests before acting; only BindOpen raises an error for it.
    return dynamic_cast<T*>(devices::ArgObject(args, 1));
}

using devices::BindCast;
using devices::BindLifeCycle;

// The "s" spec takes one string argument. Any name other than the three modes raises 19002 inside
// LampModeOf.
void BindLampMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    a.ReturnLong(LampModeOf(a.Str(1)));
}

void BindSetClearAfter(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadEchoClient>(args))
        self->SetClearAfter(CBSArgs(args, "b", thread, true).Bool(1) != 0);
}

void BindGetClearAfter(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Script booleans come back as -1 for true and 0 for false.
    if (auto* self = Self<CClickpadEchoClient>(args))
        CBSArgs(args, "", thread, true).ReturnBool(self->GetClearAfter() ? -1 : 0);
}

void BindSetLampMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // No range check: any long is stored. The device tests show that a value outside 0 to 2 acts
    // as sticky.
    if (auto* self = Self<CClickpadEchoClient>(args))
        self->SetLampMode(CBSArgs(args, "l", thread, true).Long(1));
}

void BindGetLampMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadEchoClient>(args))
        CBSArgs(args, "", thread, true).ReturnLong(self->GetLampMode());
}

void BindCreateEchoClient(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The reference the caller owns, per CreateEchoClient, goes straight to the script.
    if (auto* self = Self<CClickpadEchoClientManager>(args))
        CBSArgs(args, "", thread, true).ReturnObject(self->CreateEchoClient());
}

// The manager's item when it is a Clickpad echo client, else Nothing.
void ReturnClient(const CBSArgs& a, CRteObject* item)
{
    // An item that is not a Clickpad echo client is released, since it won't be returned; the
    // script then gets a null object.
    auto* client = dynamic_cast<CClickpadEchoClient*>(item);
    if (!client && item)
        item->Release();
    a.ReturnObject(client);
}

void BindItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadEchoClientManager>(args))
    {
        CBSArgs a(args, "s", thread, true);
        ReturnClient(a, self->GetItem(std::string_view(a.Str(1))));
    }
}

void BindItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadEchoClientManager>(args))
    {
        CBSArgs a(args, "l", thread, true);
        // The long overload reads its argument with ULong. It shares ReturnClient's filtering with
        // the key overload.
        ReturnClient(a, self->GetItem(a.ULong(1)));
    }
}

void BindOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    auto* self = Self<CClickpadInputDevice>(args);
    // Unlike the other methods, Open raises the open-failed error on the wrong object instead of
    // returning quietly.
    if (!self)
        ThrowClickpadError(devices::kOpenFailed, "", 0u, "");
    // The ClickpadDeviceInfo record is argument 2. A missing record fails before any setting
    // changes.
    const auto* info = static_cast<const ClickpadDeviceInfo*>(QzvmGetArgRecord(args, 2));
    if (!info)
        ThrowClickpadError(devices::kInvalidParameter);
    // Every setting goes in before Open, because the device tests show a setting changed while
    // open raises an error. The record's Debounce field is not read here.
    self->SetModel(info->Model);
    self->SetRevision(info->Revision);
    self->SetCommPort(info->CommPort);
    self->SetBaudRate(info->BaudRate);
    self->SetCharacterRate(info->CharacterRate);
    self->SetConfiguration(info->Configuration);
    self->SetCollectionMode(info->CollectionMode);
    const std::string emulate = devices::EngineStringText(thread, info->EmulateDeviceName);
    if (!emulate.empty())
        devices::SetEmulatedDeviceByName(*self, emulate);
    // Open comes last, so the driver opens with every setting from the record.
    self->Open();
}

void BindClose(qzHTHREAD, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadInputDevice>(args))
        self->Close();
}

void BindSetTripLevel(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadInputDevice>(args))
        self->SetVoiceKeyTripLevel(CBSArgs(args, "l", thread, true).Long(1));
}

void BindLamps(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Script calls always pass false. In the device tests, true with an empty string lit all five
    // lamps (0x1F).
    if (auto* self = Self<CClickpadInputDevice>(args))
        self->Lamps(CBSArgs(args, "s", thread, true).Str(1), false);
}

// There are two templates because the getters differ in constness: GetVoiceKeyTripLevel is not
// const, while the settings getters are.
template <int32_t (CClickpadInputDevice::*Get)()> void BindGet(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadInputDevice>(args))
        CBSArgs(args, "", thread, true).ReturnLong((self->*Get)());
}

template <int32_t (CClickpadInputDevice::*Get)() const>
void BindGetSetting(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadInputDevice>(args))
        CBSArgs(args, "", thread, true).ReturnLong((self->*Get)());
}

// Debounce is registered as a read-only property, but reading it always raises 10054, "The
// operation invoked is currently not supported".
void BindDebounce(qzHTHREAD, int32_t, qzARGS*)
{
    ThrowClickpadError(10054);
}

void BindEchoClients(qzHTHREAD thread, int32_t, qzARGS* args)
{
    if (auto* self = Self<CClickpadInputDevice>(args))
        CBSArgs(args, "", thread, true).ReturnObject(self->GetEchoClients());
}

// Indexed by dispatch index; entry 0 is never called.
// clang-format off
constexpr std::array<devices::DeviceBinding, 32> kTable = {
    nullptr,
    &BindLampMode, // 1
    &BindLifeCycle<CClickpadEchoClient>, // 2
    &BindSetClearAfter, // 3
    &BindGetClearAfter, // 4
    &BindSetLampMode, // 5
    &BindGetLampMode, // 6
    &BindLifeCycle<CClickpadEchoClientManager>, // 7
    &BindCreateEchoClient, // 8
    &BindItemByKey, // 9
    &BindItemByIndex, // 10
    &BindLifeCycle<CClickpadInputDevice>, // 11
    &BindOpen, // 12
    &BindClose, // 13
    &BindSetTripLevel, // 14
    &BindGet<&CClickpadInputDevice::GetVoiceKeyTripLevel>, // 15
    &BindLamps, // 16
    &BindGetSetting<&CClickpadInputDevice::GetModel>, // 17
    &BindGetSetting<&CClickpadInputDevice::GetRevision>, // 18
    &BindGetSetting<&CClickpadInputDevice::GetCommPort>, // 19
    &BindGetSetting<&CClickpadInputDevice::GetBaudRate>, // 20
    &BindGetSetting<&CClickpadInputDevice::GetCharacterRate>, // 21
    &BindDebounce, // 22
    &BindGetSetting<&CClickpadInputDevice::GetConfiguration>, // 23
    &BindEchoClients, // 24
    &BindLifeCycle<CClickpadResponseData>, // 25
    &devices::BindExtra1<CClickpadResponseData>, // 26
    &BindCast<CClickpadInputDevice>, // 27
    &BindCast<CClickpadEchoClientManager>, // 28
    &BindCast<CClickpadEchoClient>, // 29
    &BindCast<CClickpadResponseData>, // 30
    &BindCast<CClickpadInputMask>, // 31
};
// clang-format on

void Declare(qzHPROTOLIST list)
{
    // Each number given to a Register call below is a position in kTable, so a binding must sit at
    // the index its registration names. A setter of -1 makes a property read-only.
    constexpr uint32_t L = QZVT_LONG;
    constexpr uint32_t O = QZVT_OBJECT;
    QzvmRegisterType(list, "ClickpadDeviceInfo");
    // This order must match ClickpadDeviceInfo's layout, because BindOpen reads the record in
    // place.
    for (const char* field : {"Model", "Revision", "CommPort", "BaudRate", "CharacterRate", "Debounce",
                              "Configuration", "CollectionMode"})
        QzvmRegisterTypeField(list, field, L, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    // Each lamp and configuration constant is registered twice, with and without the Clickpad
    // prefix, at the same value. The lamp-mode values equal the qzLampMode enum and LampModeOf's
    // indices.
    static constexpr devices::LongConstant kConstants[] = {
        {"qzClickpadLampsAbsolute", 0},
        {"qzClickpadLampsOn", 1},
        {"qzClickpadLampsOff", 2},
        {"qzClickpadConfigStandard", 0},
        {"qzClickpadConfigBRURightOnly", 1},
        {"qzClickpadConfigBRULeftOnly", 2},
        {"qzClickpadConfigBRUUnique", 3},
        {"qzClickpadConfigBRUDuplicate", 4},
        {"qzLampsAbsolute", 0},
        {"qzLampsOn", 1},
        {"qzLampsOff", 2},
        {"qzConfigStandard", 0},
        {"qzConfigBRURightOnly", 1},
        {"qzConfigBRULeftOnly", 2},
        {"qzConfigBRUUnique", 3},
        {"qzConfigBRUDuplicate", 4},
        {"qzLampModeNormal", 0},
        {"qzLampModeToggle", 1},
        {"qzLampModeSticky", 2},
    };
    devices::RegisterLongConstants(list, kConstants);

    QzvmRegisterFunction(list, 0, "CLampMode", 1, L, nullptr, 1, 1, uint32_t{QZVT_STRING});

    // The echo client's life cycle is index 2. ClearAfter and LampMode take setter and getter
    // indices 3 to 6.
    QzvmRegisterClass(list, "ClickpadDeviceEchoClient", 2, "BaseKit.EchoClient");
    QzvmRegisterProperty(list, 0, "ClearAfter", 3, 4, QZVT_BOOLEAN, nullptr);
    QzvmRegisterProperty(list, 0, "LampMode", 5, 6, L, nullptr);

    QzvmRegisterClass(list, "ClickpadDeviceEchoClientManager", 7, "BaseKit.EchoClientManager");
    QzvmRegisterMethodFunction(list, 0, "CreateEchoClient", 8, O, "ClickpadDeviceEchoClient", 0, 0);
    // Item is registered as two overloads, a string key at index 9 and a long index at index 10.
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 9, O, "ClickpadDeviceEchoClient", 1, 1,
                               uint32_t{QZVT_STRING});
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", 10, O, "ClickpadDeviceEchoClient", 1, 1, L);

    QzvmRegisterClass(list, "ClickpadDevice", 11, "BaseKit.InputDevice");
    // Open takes one ClickpadDeviceInfo record, which BindOpen finds as argument 2.
    QzvmRegisterMethodSub(list, 0, "Open", 12, 1, 1, uint32_t{QZVT_RECORD}, "ClickpadKit.ClickpadDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 13, 0, 0);
    QzvmRegisterProperty(list, 0, "VoiceKeyTripLevel", 14, 15, L, nullptr);
    QzvmRegisterMethodSub(list, 0, "Lamps", 16, 1, 1, uint32_t{QZVT_STRING});
    QzvmRegisterProperty(list, 0, "Model", -1, 17, L, nullptr);
    QzvmRegisterProperty(list, 0, "Revision", -1, 18, L, nullptr);
    QzvmRegisterProperty(list, 0, "CommPort", -1, 19, L, nullptr);
    QzvmRegisterProperty(list, 0, "BaudRate", -1, 20, L, nullptr);
    QzvmRegisterProperty(list, 0, "CharacterRate", -1, 21, L, nullptr);
    QzvmRegisterProperty(list, 0, "Debounce", -1, 22, L, nullptr);
    QzvmRegisterProperty(list, 0, "Configuration", -1, 23, L, nullptr);
    QzvmRegisterProperty(list, 0x4001, "EchoClients", -1, 24, O, "ClickpadDeviceEchoClientManager");

    QzvmRegisterClass(list, "ClickpadResponseData", 25, "BaseKit.ResponseData");
    // The getter is the shared BindExtra1, which yields the extra value that CClickpadResponseData
    // returns as the raw key.
    QzvmRegisterProperty(list, 0, "DataRaw", -1, 26, L, nullptr);

    // The mask class is known only as the result of its conversion.
    QzvmRegisterClass(list, "ClickpadInputMask", QZVM_NO_INDEX, "BaseKit.InputMask");

    // Cast functions 27 to 31 each take any BaseKit.RteObject and return it as the named class
    // through BindCast.
    const uint32_t rte = O;
    QzvmRegisterFunction(list, 0, "CClickpadDevice", 27, O, "ClickpadDevice", 1, 1, rte, "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CClickpadDeviceEchoClientManager", 28, O,
                         "ClickpadDeviceEchoClientManager", 1, 1, rte, "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CClickpadDeviceEchoClient", 29, O, "ClickpadDeviceEchoClient", 1, 1, rte,
                         "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CClickpadResponseData", 30, O, "ClickpadResponseData", 1, 1, rte,
                         "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CClickpadInputMask", 31, O, "ClickpadInputMask", 1, 1, rte,
                         "BaseKit.RteObject");
}

} // namespace

// The loop index is the mode, so kModes must keep the order Normal, Toggle, Sticky to match values
// 0 to 2. For example, "toggle" matches at i = 1.
int32_t LampModeOf(const std::string& text)
{
    static constexpr const char* kModes[] = {"Normal", "Toggle", "Sticky"};
    for (int32_t i = 0; i < 3; ++i)
        if (tessaly::EqualsIgnoreCase(text, kModes[i]))
            return i;
    // Any other text, the empty one included, raises 19002, "Invalid Lamp Mode".
    ThrowClickpadError(19002);
}

// Ties Declare and kTable to the module's entry points.
TESSALY_DEVICE_MODULE_ENTRY_POINTS(Declare, kTable)

} // namespace clickpad
