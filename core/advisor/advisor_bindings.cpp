// The advisor's script members.
#include "core/advisor/advisor_bindings.h"

#include "core/advisor/experiment_advisor.h"
#include "core/script/bindings.h"

namespace
{

// Script booleans use -1 for true and 0 for false, so every getter below passes its bool through
// here.
int16_t ScriptBool(bool value)
{
    return value ? -1 : 0;
}

} // namespace

void BindAdvisorModuleSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // The b format reads one boolean. Any nonzero value, -1 included, counts as true.
    BindingSelf<CAdvisorModule>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindAdvisorModuleGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CAdvisorModule>(a)->GetEnabled()));
}

void BindAdvisorModuleGetDefinitionGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CAdvisorModule>(a)->GetDefinitionGuid().ToString("B", true));
}

void BindAdvisorModuleGetCaption(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CAdvisorModule>(a)->GetCaption());
}

void BindAdvisorModuleGetDescription(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CAdvisorModule>(a)->GetDescription());
}

void BindAdvisorModuleManagerItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The name is looked up through the manager's key search. Whatever comes back, a module or
    // null, goes straight to the script.
    a.ReturnObject(BindingSelf<CAdvisorModuleManager>(a)->GetAdvisorModule(std::string_view(a.Str(1))));
}

void BindAdvisorModuleManagerItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    CAdvisorModuleManager* manager = BindingSelf<CAdvisorModuleManager>(a);
    // A position with no module gives Nothing, as a name with no module
    // does; the manager's own item by position would raise its range error.
    const int32_t position = a.Long(1);
    // position < 1 is tested before the unsigned cast, so a negative position never wraps into a
    // huge index. With three modules, 0 and 4 give Nothing and 2 gives the second module.
    if (position < 1 || static_cast<uint32_t>(position) > manager->GetCount())
    {
        a.ReturnObject(nullptr);
        return;
    }
    a.ReturnObject(manager->GetAdvisorModule(static_cast<uint32_t>(position)));
}

void BindAdvisorModuleManagerSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CAdvisorModuleManager>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindAdvisorModuleManagerGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CAdvisorModuleManager>(a)->GetEnabled()));
}

void BindExperimentAdvisorSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Same pattern for the advisor itself: read one boolean, then call the setter on the bound
    // object.
    BindingSelf<CExperimentAdvisor>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindExperimentAdvisorGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CExperimentAdvisor>(a)->GetEnabled()));
}

void BindExperimentAdvisorSetProgressEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CExperimentAdvisor>(a)->SetProgressEnabled(a.Bool(1) != 0);
}

void BindExperimentAdvisorGetProgressEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CExperimentAdvisor>(a)->GetProgressEnabled()));
}

void BindExperimentAdvisorSetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The filename text is handed to the advisor as read; nothing is checked here.
    BindingSelf<CExperimentAdvisor>(a)->SetFilename(a.Str(1));
}

void BindExperimentAdvisorGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CExperimentAdvisor>(a)->GetFilename());
}

void BindExperimentAdvisorGetModules(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The manager goes back through ReturnUncountedObject, whereas a module from the manager's
    // item lookups goes through ReturnObject.
    ReturnUncountedObject(a, BindingSelf<CExperimentAdvisor>(a)->GetAdvisorModuleManager());
}

void BindExperimentAdvisorLoadProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // LoadProperties and GenerateReport take no arguments and return nothing to the script; they
    // only start the advisor's own work.
    BindingSelf<CExperimentAdvisor>(a)->LoadProperties();
}

void BindExperimentAdvisorGenerateReport(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CExperimentAdvisor>(a)->GenerateReport();
}

void BindGetExperimentAdvisor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The one global binding passes false where every member binding passes true. It takes no self
    // object and gets the advisor from qzxGetExperimentAdvisor instead.
    CBSArgs a(args, nullptr, thread, false);
    ReturnUncountedObject(a, qzxGetExperimentAdvisor());
}
