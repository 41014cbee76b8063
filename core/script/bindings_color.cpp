// Bindings of RteColor: a script-created colour starts as "Unknown", 0.
#include "core/object/color.h"
#include "core/script/binding_list.h"

void BindRteColorLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    if (operation == QZVM_LIFE_CREATE)
    {
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(new CRteColor()));
        return;
    }
    if (auto* object = static_cast<CRteObject*>(QzvmGetArgObject(args, 1)))
    {
        if (operation == QZVM_LIFE_ADDREF)
        {
            object->AddRef();
        }
        else if (operation == QZVM_LIFE_RELEASE)
        {
            object->Release();
        }
    }
}

void BindRteColorGetColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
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
