// Bindings of the startup info and its two files (global and local).
#include <vector>

#include "core/runtime/simple_context.h"
#include "core/script/binding_list.h"
#include "core/script/startup_info.h"

// ---- StartupInfoFile ----

void BindStartupInfoFileGetModified(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CStartupInfoFile>(a)->GetModified() ? kScriptTrue : 0);
}

void BindStartupInfoFileGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CStartupInfoFile>(a)->GetFilename());
}

void BindStartupInfoFileSetAutoSave(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CStartupInfoFile>(a)->SetAutoSave(a.Bool(1) != 0);
}

void BindStartupInfoFileGetAutoSave(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CStartupInfoFile>(a)->GetAutoSave() ? kScriptTrue : 0);
}

// Each step binding takes no script argument and calls the member of that name on C plus cls.
// BASEKIT_STARTUP_STEP(StartupInfo, Save), for example, defines BindStartupInfoSave, which calls
// CStartupInfo's Save. The single file and the whole startup info share the same four steps.
#define BASEKIT_STARTUP_STEP(cls, member)                                                                          \
    void Bind##cls##member(qzHTHREAD thread, int32_t, qzARGS* args)                                                \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        BindingSelf<C##cls>(a)->member();                                                                          \
    }
BASEKIT_STARTUP_STEP(StartupInfoFile, Load)
BASEKIT_STARTUP_STEP(StartupInfoFile, Save)
BASEKIT_STARTUP_STEP(StartupInfoFile, Close)
BASEKIT_STARTUP_STEP(StartupInfoFile, Transfer)
BASEKIT_STARTUP_STEP(StartupInfo, Load)
BASEKIT_STARTUP_STEP(StartupInfo, Save)
BASEKIT_STARTUP_STEP(StartupInfo, Close)
BASEKIT_STARTUP_STEP(StartupInfo, Transfer)
#undef BASEKIT_STARTUP_STEP

void BindStartupInfoFileHasProperty(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnBool(BindingSelf<CStartupInfoFile>(a)->HasProperty(a.Str(1)) ? kScriptTrue : 0);
}

void BindStartupInfoFileGetProperty(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnStr(BindingSelf<CStartupInfoFile>(a)->GetProperty(a.Str(1)));
}

void BindStartupInfoFileSetProperty(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    // The value is copied into its own string before a.Str(1) is called. SetProperty therefore
    // gets text that does not rest on the storage that a later a.Str call returns.
    const std::string value = a.Str(2);
    BindingSelf<CStartupInfoFile>(a)->SetProperty(a.Str(1), value.c_str());
}

void BindStartupInfoFileRemoveProperty(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CStartupInfoFile>(a)->RemoveProperty(a.Str(1));
}

void BindStartupInfoFileGetPropertyNames(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "a", thread, true);
    CStartupInfoFile* self = BindingSelf<CStartupInfoFile>(a);
    // Slot 2 is the method's first script argument, the array the "a" format names. It is locked
    // here only to check its descriptor.
    qzHARRAY array = QzvmGetArgArray(args, 2);
    QzvmArrayDesc* desc = array ? QzvmLockArray(thread, array) : nullptr;
    // The array must have at most one dimension, hold Strings and have no flag set. Anything else,
    // or no array at all, is refused.
    const bool usable = desc && desc->dimensions <= 1 && desc->type == QZVT_STRING && desc->flags == 0;
    // The lock is released before the usability test acts, so the throw of run-time error 10063
    // below never leaves the array locked.
    if (desc)
    {
        QzvmUnlockArray(thread, array);
    }
    if (!usable)
    {
        ThrowRteException(10063);
    }
    std::vector<std::string> names;
    self->GetPropertyNames(names);
    // The array is resized to exactly the number of names, and the loop fills elements 0 to n-1:
    // three names fill 0 to 2, and no names write nothing. A nonzero result makes the binding
    // return without raising an error.
    if (QzvmRedimArray(thread, array, static_cast<int32_t>(names.size())) != 0)
    {
        return;
    }
    // The descriptor is fetched again after the resize rather than reusing the earlier one, which
    // was already unlocked.
    desc = QzvmLockArray(thread, array);
    if (!desc)
    {
        return;
    }
    if (auto* elements = static_cast<qzHSTRING*>(QzvmLockArrayData(thread, desc)))
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            // An element may already hold a string. That string is freed before the new one
            // replaces it.
            if (elements[i])
            {
                QzvmFreeString(thread, elements[i]);
            }
            // The length comes from the std::string, so each name is copied in full without
            // relying on a terminating zero.
            elements[i] = QzvmCreateStringN(thread, names[i].data(), names[i].size());
        }
        QzvmUnlockArrayData(thread, desc);
    }
    QzvmUnlockArray(thread, array);
}

// ---- StartupInfo ----

void BindStartupInfoGetModified(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CStartupInfo>(a)->GetModified() ? kScriptTrue : 0);
}

void BindStartupInfoSetContext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CStartupInfo* self = BindingSelf<CStartupInfo>(a);
    // The argument is read as a CSimpleContext, the kind of object SetContext takes.
    CBindingObjectArg<CSimpleContext> context(a, 1);
    self->SetContext(context.Get());
}

void BindStartupInfoGetContext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CStartupInfo>(a)->GetContext());
}

void BindStartupInfoGetGlobal(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CStartupInfo>(a)->GetGlobal());
}

void BindStartupInfoGetLocal(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CStartupInfo>(a)->GetLocal());
}
