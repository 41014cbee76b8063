// Bindings of the target manager, target responses and input filter
// devices.
#include "core/runtime/input_device.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/response_data.h"
#include "core/runtime/target.h"
#include "core/runtime/target_manager.h"
#include "core/script/binding_list.h"

namespace
{

// GetItem may return any object. Anything that is not a CTarget has the reference it came with
// released, and the script gets null instead. A CTarget or null goes back unchanged.
void ReturnTarget(const CBSArgs& a, CRteObject* item)
{
    if (item && !dynamic_cast<CTarget*>(item))
    {
        item->Release();
        item = nullptr;
    }
    a.ReturnObject(item);
}

} // namespace

// ---- TargetManager ----

void BindTargetManagerItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The key is passed to GetItem as a view of the script's String for the length of the call.
    ReturnTarget(a, BindingSelf<CTargetManager>(a)->GetItem(std::string_view(a.Str(1))));
}

void BindTargetManagerItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The index is read as unsigned, so a Long of -1 arrives as 4294967295. Whatever GetItem
    // returns still passes through the CTarget check.
    ReturnTarget(a, BindingSelf<CTargetManager>(a)->GetItem(a.ULong(1)));
}

void BindTargetManagerSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CTargetManager>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindTargetManagerGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTargetManager>(a)->GetEnabled() ? kScriptTrue : 0);
}

void BindTargetManagerGetActiveHash(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CTargetManager>(a)->GetActiveHash());
}

void BindTargetManagerGetActiveTargets(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Active and fixated targets come back as objects from the manager's getters, each handed to
    // the script through ReturnObject.
    a.ReturnObject(BindingSelf<CTargetManager>(a)->GetActiveTargets());
}

void BindTargetManagerGetFixatedTargets(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTargetManager>(a)->GetFixatedCollection());
}

void BindTargetManagerGetObservations(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTargetManager>(a)->GetTargetObservationManager());
}

void BindTargetManagerReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CTargetManager>(a)->Reset();
}

void BindTargetManagerAddObservation(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The response data is optional. The count includes the object itself, so five means all four
    // arguments were given; with fewer, null is passed in place of the response data.
    CBSArgs a(args, "lllo", thread, true, count);
    CTargetManager* self = BindingSelf<CTargetManager>(a);
    CBindingObjectArg<CResponseData> response(a, 4);
    // The third Long reaches AddObservation as unsigned, with its bits unchanged, while the first
    // two stay signed.
    self->AddObservation(a.Long(1), a.Long(2), static_cast<uint32_t>(a.Long(3)),
                         count >= 5 ? response.Get() : nullptr);
}

void BindTargetManagerIsActive(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTargetManager>(a)->IsActive() ? kScriptTrue : 0);
}

void BindTargetManagerIsFixated(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTargetManager>(a)->IsFixated() ? kScriptTrue : 0);
}

void BindTargetManagerSetZ(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ol", thread, true);
    CTargetManager* self = BindingSelf<CTargetManager>(a);
    CBindingObjectArg<CTarget> target(a, 1);
    self->SetZ(target.Get(), a.Long(2));
}

void BindTargetManagerGetZ(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CTargetManager* self = BindingSelf<CTargetManager>(a);
    CBindingObjectArg<CTarget> target(a, 1);
    // GetZ's result is cast to 32 signed bits before it goes back as a Long.
    a.ReturnLong(static_cast<int32_t>(self->GetZ(target.Get())));
}

// ---- TargetResponse ----

void BindTargetResponseEntry(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The entry, last active and exit observations each have their own getter, and each result
    // goes back to the script as an object.
    a.ReturnObject(BindingSelf<CTargetResponse>(a)->GetEntryObservation());
}

void BindTargetResponseLastActive(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTargetResponse>(a)->GetLastActiveObservation());
}

void BindTargetResponseExit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTargetResponse>(a)->GetExitObservation());
}

void BindTargetResponseActive(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTargetResponse>(a)->GetActive() ? kScriptTrue : 0);
}

void BindTargetResponseFixated(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTargetResponse>(a)->GetFixated() ? kScriptTrue : 0);
}

void BindTargetResponseElapsedTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The elapsed time is cast to 32 signed bits for the script's Long.
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CTargetResponse>(a)->GetElapsedTime()));
}

// ---- InputFilterDevice ----

void BindInputFilterDeviceAttachDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInputFilterDevice* self = BindingSelf<CInputFilterDevice>(a);
    // The argument is read as a CInputDevice, the same kind DetachDevice takes. The attached
    // devices are read back through GetAttachedDevices.
    CBindingObjectArg<CInputDevice> device(a, 1);
    self->AttachDevice(device.Get());
}

void BindInputFilterDeviceDetachDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInputFilterDevice* self = BindingSelf<CInputFilterDevice>(a);
    CBindingObjectArg<CInputDevice> device(a, 1);
    self->DetachDevice(device.Get());
}

void BindInputFilterDeviceGetAttachedDevices(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputFilterDevice>(a)->GetAttachedDevices());
}
