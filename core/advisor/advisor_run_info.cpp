// The installed reader of the run's runnable objects.
#include "core/advisor/advisor_run_info.h"

#include <atomic>

namespace
{

std::atomic<IAdvisorRunInfo*> g_runInfo{nullptr};

} // namespace

void SetAdvisorRunInfo(IAdvisorRunInfo* info)
{
    g_runInfo.store(info);
}

IAdvisorRunInfo* GetAdvisorRunInfo()
{
    return g_runInfo.load();
}
