// The installed reader of the run's runnable objects, and the one used
// without it: the registry of runnable objects, which lists them by name
// with their run counts. What the registry does not carry (statistics,
// pending masks, the experiment's times) stays unknown until an owner
// installs a fuller reader.
#include "core/advisor/advisor_run_info.h"

#include <atomic>

#include "core/runtime/runnable.h"

namespace
{

class RegistryRunInfo final : public IAdvisorRunInfo
{
public:
    void ListRunnables(std::vector<AdvisorRunnable>& out) override
    {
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
    bool GetTimeAudit(CRteObject*, AdvisorTimeAudit&) override { return false; }
    bool GetPendingInputMasks(CRteObject*, std::string&, int32_t&) override { return false; }
    bool GetExperimentTimes(uint32_t&, uint32_t&) override { return false; }
};

RegistryRunInfo g_registryRunInfo;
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
