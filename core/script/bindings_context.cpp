// Bindings of SimpleContext: attributes of the script's context levels.
#include "core/runtime/simple_context.h"
#include "core/script/binding_list.h"

void BindSimpleContextGetAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    std::string value;
    // Reporting on: a missing attribute raises the context's own error.
    BindingSelf<CSimpleContext>(a)->GetAttrib(a.Str(1), value, 1);
    a.ReturnStr(value);
}

void BindSimpleContextGetAttribOrDefault(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    std::string value;
    // A reporting flag of 0 makes a missing attribute return false instead of raising. For
    // example, asking for a missing "Subject" with default "none" returns "none".
    if (!BindingSelf<CSimpleContext>(a)->GetAttrib(a.Str(1), value, 0))
    {
        value = a.Str(2);
    }
    a.ReturnStr(value);
}

void BindSimpleContextSetAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    BindingSelf<CSimpleContext>(a)->SetAttrib(a.Str(1), a.Str(2), 0);
}

void BindSimpleContextAttribExists(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "sb", thread, true, count);
    // The Boolean is optional, and count tells whether it was passed. Without it, the search is
    // not limited to the innermost level.
    const bool innermostOnly = count >= 3 && a.Bool(2) != 0;
    // A script's True is -1, all bits set, as kScriptTrue defines.
    a.ReturnBool(BindingSelf<CSimpleContext>(a)->AttribExists(a.Str(1), innermostOnly) ? -1 : 0);
}
