// Bindings of response data, automatic responses, input history and the
// collections that hold them (each hands out only elements of its class).
#include "core/runtime/auto_response.h"
#include "core/runtime/input_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/response_data.h"
#include "core/script/binding_list.h"

namespace
{

template <class T> void ItemByIndexAs(const CBSArgs& a)
{
    CRteObject* item = BindingSelf<CRteCollection>(a)->GetItem(a.ULong(1));
    // The caller owns the reference that GetItem returns. An element of another class is released
    // here and Nothing is returned instead. So if a collection holds an AutoResponse at index 2,
    // the ResponseData Item(2) binding answers Nothing.
    if (item && !dynamic_cast<T*>(item))
    {
        item->Release();
        item = nullptr;
    }
    // A null from GetItem passes through as Nothing; otherwise the reference goes to the script's
    // result.
    a.ReturnObject(item);
}

} // namespace

// ---- ResponseData ----

#define BASEKIT_RESPONSE_LONG(name, member)                                                                        \
    void BindResponseData##name(qzHTHREAD thread, int32_t, qzARGS* args)                                           \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnLong(static_cast<int32_t>(BindingSelf<CResponseData>(a)->member()));                               \
    }
// Each line below defines one binding, BindResponseData followed by the name, which returns the
// named getter's value narrowed to int32_t. The #undef keeps the macro from reaching past these
// definitions.
BASEKIT_RESPONSE_LONG(RT, GetResponseTime)
BASEKIT_RESPONSE_LONG(RTUnadjusted, GetResponseTimeUnadjusted)
BASEKIT_RESPONSE_LONG(RTTime, GetTime)
BASEKIT_RESPONSE_LONG(Data, GetData)
BASEKIT_RESPONSE_LONG(State, GetState)
BASEKIT_RESPONSE_LONG(Extra1, GetExtra1)
BASEKIT_RESPONSE_LONG(Extra2, GetExtra2)
BASEKIT_RESPONSE_LONG(Extra3, GetExtra3)
BASEKIT_RESPONSE_LONG(Extra4, GetExtra4)
BASEKIT_RESPONSE_LONG(SEQ, GetSequence)
BASEKIT_RESPONSE_LONG(SEQH, GetHardwareSequence)
BASEKIT_RESPONSE_LONG(SEQD, GetDeviceSequence)
#undef BASEKIT_RESPONSE_LONG

void BindResponseDataRESP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CResponseData>(a)->GetResponse());
}

void BindResponseDataUserTag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CResponseData>(a)->GetUserTag());
}

void BindResponseDataDevice(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CResponseData>(a)->GetInputDevice());
}

void BindResponseDataItem(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // BindingSelf reads the object as a CRteCollection here, and ItemByIndexAs lets only
    // CResponseData elements come back.
    ItemByIndexAs<CResponseData>(a);
}

// ---- AutoResponse ----

void BindAutoResponseSetRESP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CAutoResponse>(a)->SetResponse(a.Str(1));
}

void BindAutoResponseGetRESP(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CAutoResponse>(a)->GetResponse());
}

void BindAutoResponseSetDelay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The delay goes to SetDelay as the script gives it, with no range check in this binding.
    BindingSelf<CAutoResponse>(a)->SetDelay(a.Long(1));
}

void BindAutoResponseGetDelay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CAutoResponse>(a)->GetDelay());
}

void BindAutoResponseGetRTTime(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // RTTime here is served by GetResponseTime, while the ResponseData RTTime binding reads
    // GetTime.
    a.ReturnLong(BindingSelf<CAutoResponse>(a)->GetResponseTime());
}

void BindAutoResponseItem(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    ItemByIndexAs<CAutoResponse>(a);
}

// ---- InputHistoryManager ----

void BindInputHistoryItem(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The history manager is read as a collection of response data, so only CResponseData elements
    // are handed out by index.
    ItemByIndexAs<CResponseData>(a);
}

void BindInputHistorySetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    BindingSelf<CInputHistoryManager>(a)->SetMaxCount(a.ULong(1));
}

void BindInputHistoryGetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(BindingSelf<CInputHistoryManager>(a)->GetMaxCount());
}

void BindInputHistorySetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script boolean enables history; the getter reports True as kScriptTrue.
    BindingSelf<CInputHistoryManager>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindInputHistoryGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CInputHistoryManager>(a)->GetEnabled() ? kScriptTrue : 0);
}

void BindInputHistoryClone(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputHistoryManager>(a)->Clone());
}
