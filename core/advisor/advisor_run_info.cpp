// The installed reader of the run's runnable objects, and the one used
// without it: the registry of runnable objects with the statistics of its
// runnable input objects, the procedures' flow items found in the object
// table, and the experiment object's start and finish times.
#include "core/advisor/advisor_run_info.h"

#include <atomic>

#include "core/runtime/experiment.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/procedure.h"
#include "core/runtime/runnable.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/summation.h"

namespace
{

// The fallback reader. It queries the live runnable registry, the object table and the run object
// each time it is asked, and keeps no state of its own.
class RegistryRunInfo final : public IAdvisorRunInfo
{
public:
    void ListRunnables(std::vector<AdvisorRunnable>& out) override
    {
        // out is cleared first, so the caller's vector holds only this call's entries; null
        // registry entries are skipped.
        out.clear();
        for (auto it = CRteRunnableObject::Registry::Begin(); it != CRteRunnableObject::Registry::End(); ++it)
        {
            if (it->second == nullptr)
                continue;
            AdvisorRunnable runnable;
            runnable.name = it->second->GetName();
            runnable.runCount = it->second->GetRunCount();
            runnable.object = it->second;
            out.push_back(std::move(runnable));
        }
    }

    bool GetTimeAudit(CRteObject* object, AdvisorTimeAudit& out) override
    {
        // Only runnable input objects have statistics. Each of the three pointers is attached from
        // the object's own getter and may be null.
        auto* input = dynamic_cast<CRteRunnableInputObject*>(object);
        if (input == nullptr)
            return false;
        out.onsetToOnset.Attach(input->GetOnsetToOnsetStatsCollection());
        out.onsetDelay.Attach(input->GetOnsetDelayStats());
        out.loadTime.Attach(input->GetLoadTimeStats());
        return true;
    }

    bool GetPendingInputMasks(CRteObject* owner, std::string& procedureName, int32_t& pendingItems) override
    {
        auto* procedure = dynamic_cast<CProcedure*>(owner);
        if (procedure == nullptr)
            return false;
        procedureName = procedure->GetName();
        pendingItems = 0;
        // Flow items are indexed from 0 and looked up by name in the object table. A name that
        // resolves to nothing, or to another kind of object, is not counted.
        for (int32_t i = 0; i < procedure->GetFlowItemCount(); ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(CRteObject::GetRteObject(std::string_view(procedure->GetFlowItemName(i))));
            auto* input = dynamic_cast<CRteRunnableInputObject*>(item.Get());
            if (input == nullptr)
                continue;
            CRtePtr<CInputMaskManager> masks;
            masks.Attach(input->GetInputMaskManager());
            if (masks && masks->IsPending())
                ++pendingItems;
        }
        return true;
    }

    bool GetExperimentTimes(uint32_t& start, uint32_t& finish) override
    {
        // Asking must not create the experiment object.
        if (!RteExists())
            return false;
        CRef<CRte> rte;
        rte.Attach(qzxGetRte());
        if (!rte)
            return false;
        start = rte->GetExperimentStartTime();
        finish = rte->GetExperimentFinishTime();
        return true;
    }
};

RegistryRunInfo g_registryRunInfo;
// Atomic, so an install on one thread is seen by readers on another. GetAdvisorRunInfo falls back
// to g_registryRunInfo whenever this holds null, so it never returns null.
std::atomic<IAdvisorRunInfo*> g_runInfo{nullptr};

} // namespace

void SetAdvisorRunInfo(IAdvisorRunInfo* info)
{
    g_runInfo.store(info);
}

IAdvisorRunInfo* GetAdvisorRunInfo()
{
    IAdvisorRunInfo* info = g_runInfo.load();
    return info != nullptr ? info : &g_registryRunInfo;
}
