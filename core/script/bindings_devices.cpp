// Bindings of the device manager, devices and echo clients.
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/task.h"
#include "core/script/binding_list.h"

// ---- DeviceManager ----

void BindDeviceManagerGetDeviceByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The format string lists the script arguments in order ("s" here is a text), Str(1) reads the
    // first of them, and BindingSelf yields the device manager the method was called on.
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(BindingSelf<CDeviceManager>(a)->GetDevice(std::string_view(a.Str(1))));
}

void BindDeviceManagerGetDeviceByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The index is read unsigned, so a negative script value arrives as a large number instead of
    // being clamped.
    a.ReturnObject(BindingSelf<CDeviceManager>(a)->GetDevice(a.ULong(1)));
}

void BindDeviceManagerGetDeviceCount(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The optional argument is accepted and not used.
    CBSArgs a(args, "l", thread, true, count);
    a.ReturnULong(BindingSelf<CDeviceManager>(a)->GetDeviceCount());
}

void BindDeviceManagerSuspend(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Suspend, Resume, Init and UnInit take no arguments (null format) and return nothing to the
    // script.
    BindingSelf<CDeviceManager>(a)->Suspend();
}

void BindDeviceManagerResume(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDeviceManager>(a)->Resume();
}

void BindDeviceManagerIsSuspended(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Script booleans are kScriptTrue or 0, so the C++ bool is mapped explicitly instead of being
    // converted.
    a.ReturnBool(BindingSelf<CDeviceManager>(a)->IsSuspended() ? kScriptTrue : 0);
}

void BindDeviceManagerInit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDeviceManager>(a)->Init();
}

void BindDeviceManagerUnInit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDeviceManager>(a)->UnInit();
}

// ---- Device ----

void BindDeviceOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->Open();
}

void BindDeviceSuspend(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->Suspend();
}

void BindDeviceResume(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->Resume();
}

void BindDeviceClose(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->Close();
}

void BindDeviceGetEchoClients(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The device adds the reference that the engine adopts.
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CDevice>(a)->GetEchoClients());
}

void BindDeviceGetState(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The device state reaches the script as a plain signed Long.
    a.ReturnLong(BindingSelf<CDevice>(a)->GetState());
}

void BindDeviceInit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->Init();
}

void BindDeviceUnInit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CDevice>(a)->UnInit();
}

void BindDeviceCreateTask(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "slsssssb", thread, true);
    // The last value is compared with zero, so any nonzero script value counts as true.
    a.ReturnObject(BindingSelf<CDevice>(a)->CreateTask(a.Str(1), a.Long(2), a.Str(3), a.Str(4), a.Str(5),
                                                       a.Str(6), a.Bool(7) != 0));
}

void BindDeviceSetRTAdjustment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The adjustment is passed through as a signed Long without range checks here.
    BindingSelf<CDevice>(a)->SetRTAdjustment(a.Long(1));
}

void BindDeviceGetRTAdjustment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CDevice>(a)->GetRTAdjustment());
}

// ---- EchoClient ----

void BindEchoClientSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script boolean enables the client.
    BindingSelf<CEchoClient>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindEchoClientGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CEchoClient>(a)->GetEnabled() ? kScriptTrue : 0);
}

void BindEchoClientAddEchoData(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CEchoClient>(a)->AddEchoData(a.Str(1));
}

void BindEchoClientDetach(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CEchoClient>(a)->Detach();
}

namespace
{

// Hands an item to the script only when it is an echo client. Any other object has its reference
// released and the script gets Nothing, so a mismatched collection element leaves no reference
// behind. A null item passes straight through as Nothing.
void ReturnEchoClient(const CBSArgs& a, CRteObject* item)
{
    if (item && !dynamic_cast<CEchoClient*>(item))
    {
        item->Release();
        item = nullptr;
    }
    a.ReturnObject(item);
}

} // namespace

void BindEchoClientItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The lookup goes through the generic collection, so ReturnEchoClient does the type check on
    // whatever the key finds.
    ReturnEchoClient(a, BindingSelf<CRteCollection>(a)->GetItem(std::string_view(a.Str(1))));
}

void BindEchoClientItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Same as the key lookup, but with an unsigned index; whatever GetItem answers still passes
    // through ReturnEchoClient.
    ReturnEchoClient(a, BindingSelf<CRteCollection>(a)->GetItem(a.ULong(1)));
}
