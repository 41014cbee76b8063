// Bindings of input devices: mask creation, inserted responses, key
// sequences, history, targets, filter devices and the automatic-response
// settings (bounds and probabilities as percentage texts).
#include "common/percentage_text.h"
#include "common/rte_ptr.h"
#include "core/runtime/input_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/target_manager.h"
#include "core/script/binding_list.h"

namespace
{

// The echo clients of CreateInputMask: null when omitted, Nothing or an
// object that is no collection; anything but an object raises 10015.
CRteCollection* EchoClientsArgument(const CBSArgs& a, CHeldVariant& held)
{
    // Slot of the echo clients in the "sslllbsssvo" format, the 'v' at position 10. GetArgCount
    // includes the slot offset, so with an offset of 1 the call needs at least 11 counted slots
    // before slot 10 is read. With fewer, the argument counts as left off.
    constexpr int32_t kEchoClients = 10;
    if (a.GetArgCount() < kEchoClients + a.GetSlotOffset())
    {
        return nullptr;
    }
    // The variant goes into the caller's held. The caller keeps held in scope through the
    // CreateInputMask call that uses the pointer returned here.
    held.Take(a, kEchoClients);
    const qzVARIANT& value = *held;
    if (IsMissingArgument(value))
    {
        return nullptr;
    }
    // A dispatch-typed value is treated like an omitted argument, not as an error.
    if (value.type == QZVT_DISPATCH)
    {
        return nullptr;
    }
    // Any other type, such as a Long or a String, raises 10015 before the cast is tried.
    if (value.type != QZVT_OBJECT)
    {
        ThrowRteException(10015);
    }
    return dynamic_cast<CRteCollection*>(static_cast<CRteObject*>(value.objVal));
}

// Reads string argument n only when the call supplied it, and otherwise returns an empty string,
// so arguments 7 to 9 of CreateInputMask may be left off. With a slot offset of 1, argument 8
// needs a GetArgCount of at least 9.
std::string OptionalStr(const CBSArgs& a, int32_t n)
{
    return a.GetArgCount() >= n + a.GetSlotOffset() ? a.Str(n) : std::string();
}

} // namespace

void BindInputDeviceCreateInputMask(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The trailing count lets CBSArgs accept calls that stop before the optional arguments.
    // Arguments 1 to 6 are still read unconditionally below.
    CBSArgs a(args, "sslllbsssvo", thread, true, count);
    CInputDevice* self = BindingSelf<CInputDevice>(a);
    CHeldVariant heldEchoClients;
    // The echo clients are read before the end action is checked, so a wrongly typed echo-client
    // argument raises 10015 ahead of any 10016.
    CRteCollection* echoClients = EchoClientsArgument(a, heldEchoClients);
    const int32_t endAction = a.Long(5);
    // The unsigned cast turns negatives into huge values, so one comparison rejects both ends. For
    // example, -1 becomes 4294967295, which is above qzEndResponseActionJump and raises 10016.
    if (static_cast<uint32_t>(endAction) > qzEndResponseActionJump)
    {
        ThrowRteException(10016);
    }
    CRtePtr<CRteObject> reserved;
    // Slot 11 is read only when supplied; otherwise reserved stays empty.
    if (a.GetArgCount() >= 11 + a.GetSlotOffset())
    {
        reserved = a.Object(11);
    }
    // Boolean 6 is compared with 0 because a script True arrives as the nonzero kScriptTrue, not
    // as C++ true. The new mask is handed back as the call's object result.
    a.ReturnObject(self->CreateInputMask(a.Str(1), a.Str(2), a.Long(3), a.Long(4), endAction, a.Bool(6) != 0,
                                         OptionalStr(a, 7), OptionalStr(a, 8), OptionalStr(a, 9), echoClients,
                                         reserved.Get()));
}

void BindInputDeviceInsertResponse(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "sl", thread, true, count);
    CInputDevice* self = BindingSelf<CInputDevice>(a);
    // count includes slot 0, so 2 means the response text alone and 3 adds a time. Any other count
    // raises 10009, even though the format string lists both arguments.
    if (count != 2 && count != 3)
    {
        ThrowRteException(10009);
    }
    // An omitted time becomes 0. The value is then cast to unsigned, so a negative Long such as -1
    // reaches InsertResponse as 4294967295.
    const int32_t time = count == 3 ? a.Long(2) : 0;
    self->InsertResponse(a.Str(1), static_cast<uint32_t>(time));
}

void BindInputDeviceGetCollectionMode(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CInputDevice>(a)->GetCollectionMode());
}

void BindInputDeviceGetEmulateDeviceName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CInputDevice>(a)->GetEmulateDeviceName());
}

// A read-write String property of the device.
#define BASEKIT_INPUT_DEVICE_TEXT(name)                                                                      \
    void BindInputDeviceSet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        BindingSelf<CInputDevice>(a)->Set##name(a.Str(1));                                                   \
    }                                                                                                        \
    void BindInputDeviceGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(BindingSelf<CInputDevice>(a)->Get##name());                                              \
    }
// Each entry expands to a Set and Get pair that forwards the text unchanged. For example, this
// line yields BindInputDeviceSetSystemAbortWatchSequence and
// BindInputDeviceGetSystemAbortWatchSequence.
BASEKIT_INPUT_DEVICE_TEXT(SystemAbortWatchSequence)
BASEKIT_INPUT_DEVICE_TEXT(UserBreakSequence)
BASEKIT_INPUT_DEVICE_TEXT(ConditionalExitSequence)
BASEKIT_INPUT_DEVICE_TEXT(AutoResponseAllowableOverride)
#undef BASEKIT_INPUT_DEVICE_TEXT

// A fraction of the device, written and read as a percentage text.
#define BASEKIT_INPUT_DEVICE_PERCENTAGE(name)                                                                \
    void BindInputDeviceSet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        BindingSelf<CInputDevice>(a)->Set##name(CPercentageText(std::string_view(a.Str(1))));                \
    }                                                                                                        \
    void BindInputDeviceGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(BindingSelf<CInputDevice>(a)->Get##name().ToString());                                   \
    }
BASEKIT_INPUT_DEVICE_PERCENTAGE(AutoResponseTimeLimitLowerBound)
BASEKIT_INPUT_DEVICE_PERCENTAGE(AutoResponseTimeLimitUpperBound)
BASEKIT_INPUT_DEVICE_PERCENTAGE(AutoResponseMaxCountLowerBound)
BASEKIT_INPUT_DEVICE_PERCENTAGE(AutoResponseMaxCountUpperBound)
BASEKIT_INPUT_DEVICE_PERCENTAGE(AutoResponseCorrectProbability)
#undef BASEKIT_INPUT_DEVICE_PERCENTAGE

// A read-write Long property of the device.
#define BASEKIT_INPUT_DEVICE_LONG(name)                                                                      \
    void BindInputDeviceSet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        BindingSelf<CInputDevice>(a)->Set##name(a.Long(1));                                                  \
    }                                                                                                        \
    void BindInputDeviceGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(BindingSelf<CInputDevice>(a)->Get##name());                                             \
    }
BASEKIT_INPUT_DEVICE_LONG(AutoResponseTimeLimitWhenInfinite)
BASEKIT_INPUT_DEVICE_LONG(AutoResponseDelayBetweenResponses)
#undef BASEKIT_INPUT_DEVICE_LONG

void BindInputDeviceSetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    CInputDevice* device = BindingSelf<CInputDevice>(a);
    // Script Booleans arrive as integers with True equal to kScriptTrue, so they are turned into
    // bool with != 0.
    const bool enabled = a.Bool(1) != 0;
    // The setter runs before the support check. The message therefore only reports; the request
    // still reaches the device, and the device decides what GetAutoResponseEnabled reads
    // afterwards.
    device->SetAutoResponseEnabled(enabled);
    // A device that makes no automatic responses (the mouse) keeps reading
    // False, as a script may rely on; an unattended run that counted on it
    // would wait for ever, so the run is told why.
    if (enabled && !device->GetAutoResponseSupported())
        qzxDebugPrint(
            "%s '%s' makes no automatic responses: AutoResponseEnabled stays False; answer through a "
            "device that makes them (a ButtonDevice for slides, the keyboard)\n",
            device->GetTypeName().c_str(), device->GetName().c_str());
}

void BindInputDeviceGetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Mapped to kScriptTrue or 0 so the script sees its own True value rather than a C++ 1.
    a.ReturnBool(BindingSelf<CInputDevice>(a)->GetAutoResponseEnabled() ? kScriptTrue : 0);
}

void BindInputDeviceGetHistory(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The history manager goes back as the call's object result. Targets and FilterDevices below
    // use the same forwarding pattern with their own managers.
    a.ReturnObject(BindingSelf<CInputDevice>(a)->GetInputHistoryManager());
}

void BindInputDeviceGetTargets(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputDevice>(a)->GetTargetManager());
}

void BindInputDeviceGetFilterDevices(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputDevice>(a)->GetFilterDevices());
}
