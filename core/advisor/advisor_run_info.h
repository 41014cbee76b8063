// What the advisor reads of the run's runnable objects, procedures and the
// experiment-level run object. BaseKit's own objects answer unless another
// reader is installed (tests install fakes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "platform/export.h"

class CLoggableSummation;
class CLoggableSummationCollection;

struct AdvisorRunnable
{
    std::string name;
    int32_t runCount = 0;
    CRtePtr<CRteObject> object;
};

struct AdvisorTimeAudit
{
    // Each null when the object has no such statistics.
    CRtePtr<CLoggableSummationCollection> onsetToOnset;
    CRtePtr<CLoggableSummation> onsetDelay;
    CRtePtr<CLoggableSummation> loadTime;
};

class IAdvisorRunInfo
{
public:
    // Every runnable object of the registry, by name with letter case
    // ignored.
    virtual void ListRunnables(std::vector<AdvisorRunnable>& out) = 0;
    // The statistics of a runnable input object; false for other objects.
    virtual bool GetTimeAudit(CRteObject* object, AdvisorTimeAudit& out) = 0;
    // For a procedure: its name and how many of its flow items are runnable
    // input objects whose masks are still pending; false for other objects.
    virtual bool GetPendingInputMasks(CRteObject* owner, std::string& procedureName,
                                      int32_t& pendingItems) = 0;
    // The experiment's start and finish times (realtime-clock
    // milliseconds); false when there is no experiment-level run object.
    virtual bool GetExperimentTimes(uint32_t& start, uint32_t& finish) = 0;

protected:
    ~IAdvisorRunInfo() = default;
};

// The owner keeps it alive until it installs null; without one the
// registry of runnable objects, the object table and the experiment object
// answer.
TESSALY_EXPORT void SetAdvisorRunInfo(IAdvisorRunInfo* info);
TESSALY_EXPORT IAdvisorRunInfo* GetAdvisorRunInfo();
