// Bindings of RteColor: a script-created colour starts as "Unknown", 0.
#include "core/object/color.h"
#include "core/script/binding_list.h"

// CREATE builds a CRteColor with its default constructor and no arguments. AddRef and Release go
// to LifeCycleReference, which uses the object in slot 1.
void BindRteColorLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycleCreatable<CRteColor>(operation, args);
}

void BindRteColorGetColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The colour value is converted to a 32-bit Long because the script receives it as a Long.
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteColor>(a)->GetColor()));
}

void BindRteColorGetText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteColor>(a)->GetText());
}

void BindRteColorGetRed(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteColor>(a)->GetRed());
}

void BindRteColorGetGreen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteColor>(a)->GetGreen());
}

void BindRteColorGetBlue(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CRteColor>(a)->GetBlue());
}
