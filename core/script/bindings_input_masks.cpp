// Bindings of input masks, mask filters, mask collections and the mask
// manager of a runnable input object, and the casts to those classes.
#include "core/runtime/input_mask.h"
#include "core/runtime/mask_manager.h"
#include "core/script/binding_list.h"

// BASEKIT_INPUT_CASTS is a list macro handed BASEKIT_DEFINE_CAST, so it defines one cast binding
// for each class in its list.
BASEKIT_INPUT_CASTS(BASEKIT_DEFINE_CAST)

namespace
{

// The item handed out only when it is a mask, else Nothing.
void ReturnInputMask(const CBSArgs& a, CRteObject* item)
{
    // A non-mask item is released before null takes its place. The script therefore receives
    // either an input mask or Nothing, never another element type held by the collection.
    if (item && !dynamic_cast<CInputMask*>(item))
    {
        item->Release();
        item = nullptr;
    }
    a.ReturnObject(item);
}

} // namespace

// ---- InputMask ----

void BindInputMaskGetResponses(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The mask's response data comes back as one collection object rather than as separate values.
    a.ReturnObject(BindingSelf<CInputMask>(a)->GetResponseDataCollection());
}

// A read-only String property of the mask.
#define BASEKIT_INPUT_MASK_TEXT(name, member)                                                                      \
    void BindInputMaskGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                         \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnStr(BindingSelf<CInputMask>(a)->member());                                                         \
    }
// Some script names differ from the members they read, so each entry names both. CRESP reads
// GetCorrectResponse and RESP reads GetResponse. In the Long table below, ACC, RT and RTTime read
// GetAccuracy, GetResponseTime and GetTime.
BASEKIT_INPUT_MASK_TEXT(AllowableResponse, GetAllowableResponse)
BASEKIT_INPUT_MASK_TEXT(CRESP, GetCorrectResponse)
BASEKIT_INPUT_MASK_TEXT(RESP, GetResponse)
BASEKIT_INPUT_MASK_TEXT(TerminationResponse, GetTerminationResponse)
BASEKIT_INPUT_MASK_TEXT(UserTag, GetUserTag)
#undef BASEKIT_INPUT_MASK_TEXT

// A read-only Long property of the mask.
#define BASEKIT_INPUT_MASK_LONG(name, member)                                                                      \
    void BindInputMaskGet##name(qzHTHREAD thread, int32_t, qzARGS* args)                                         \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnLong(BindingSelf<CInputMask>(a)->member());                                                        \
    }
BASEKIT_INPUT_MASK_LONG(TimeLimit, GetTimeLimit)
BASEKIT_INPUT_MASK_LONG(MaxCount, GetMaxCount)
BASEKIT_INPUT_MASK_LONG(EndResponseAction, GetEndResponseAction)
BASEKIT_INPUT_MASK_LONG(ACC, GetAccuracy)
BASEKIT_INPUT_MASK_LONG(RT, GetResponseTime)
BASEKIT_INPUT_MASK_LONG(RTTime, GetTime)
BASEKIT_INPUT_MASK_LONG(Status, GetStatus)
#undef BASEKIT_INPUT_MASK_LONG

void BindInputMaskGetFlushInputBuffer(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CInputMask>(a)->GetFlushInputBuffer() ? kScriptTrue : 0);
}

void BindInputMaskSetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Only the mask's own setting changes here. The device-wide AutoResponseEnabled has its own
    // binding with a support check, and this one has no such check.
    BindingSelf<CInputMask>(a)->SetAutoResponseEnabled(a.Bool(1) != 0);
}

void BindInputMaskGetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CInputMask>(a)->GetAutoResponseEnabled() ? kScriptTrue : 0);
}

void BindInputMaskGetAutoResponses(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputMask>(a)->GetAutoResponseCollection());
}

void BindInputMaskIsPending(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CInputMask>(a)->IsPending() ? kScriptTrue : 0);
}

void BindInputMaskTerminate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Forwards directly with no IsPending test first. The mask is reached through the call's own
    // object.
    BindingSelf<CInputMask>(a)->Terminate();
}

void BindInputMaskTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Timeout is a separate entry point from Terminate; both take no arguments and return nothing.
    BindingSelf<CInputMask>(a)->Timeout();
}

void BindInputMaskGetEchoClients(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputMask>(a)->GetEchoClientManager());
}

void BindInputMaskAttachFilter(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInputMask* self = BindingSelf<CInputMask>(a);
    // filter converts argument 1. For Nothing or an object of another class it yields null, and
    // that null is passed to AttachFilter as is.
    CBindingObjectArg<CInputMaskFilter> filter(a, 1);
    self->AttachFilter(filter.Get());
}

void BindInputMaskDetachFilter(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInputMask* self = BindingSelf<CInputMask>(a);
    CBindingObjectArg<CInputMaskFilter> filter(a, 1);
    // Uses the same conversion as AttachFilter, so detaching Nothing hands null to DetachFilter.
    self->DetachFilter(filter.Get());
}

// ---- InputMaskCollection and InputMaskManager ----

void BindInputMaskCollectionItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The string_view points into the temporary returned by Str, which lives only until the end of
    // this statement. GetItem must therefore not keep the view.
    ReturnInputMask(a, BindingSelf<CRteCollection>(a)->GetItem(std::string_view(a.Str(1))));
}

void BindInputMaskCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The index is read through ULong. By contrast, the loggable summation collection's
    // ItemByIndex clamps negative Longs to 0 itself.
    ReturnInputMask(a, BindingSelf<CRteCollection>(a)->GetItem(a.ULong(1)));
}

void BindInputMaskManagerGetResponses(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The manager-level bindings mirror the mask's Responses, IsPending, Terminate and Timeout,
    // but act on the CInputMaskManager of the call's object.
    a.ReturnObject(BindingSelf<CInputMaskManager>(a)->GetResponseDataCollection());
}

void BindInputMaskManagerGetCustomInputMasks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CInputMaskManager>(a)->GetCustomInputMasks());
}

void BindInputMaskManagerIsPending(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CInputMaskManager>(a)->IsPending() ? kScriptTrue : 0);
}

void BindInputMaskManagerTerminate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CInputMaskManager>(a)->Terminate();
}

void BindInputMaskManagerTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CInputMaskManager>(a)->Timeout();
}

void BindInputMaskManagerReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Reset takes no arguments and returns nothing to the script.
    BindingSelf<CInputMaskManager>(a)->Reset();
}
