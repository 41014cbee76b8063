// BaseKit's own advisor checks and their registration.
#include "core/advisor/core_advisor_listeners.h"

#include <cctype>
#include <vector>

#include "common/resource_strings.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/advisor_run_info.h"
#include "core/advisor/basekit_advisor_definitions.h"
#include "core/advisor/experiment_advisor.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"
#include "core/runtime/task_action.h"
#include "core/runtime/task_schedule_manager.h"
#include "platform/text/format.h"

namespace
{

#define ADVISOR_MAPPINGS(Class, Definition, Event)                                                           \
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* Class::GetRegisterMappings() const                   \
    {                                                                                                        \
        static const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY kMappings[] = {{&Definition, &Event},      \
                                                                                 {nullptr, nullptr}};        \
        return kMappings;                                                                                    \
    }

constexpr int32_t kProtractedLimit = 100;
constexpr int32_t kSkippedLimit = 50;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The message text with its "%s" replaced by the list as it is, so that
// percent signs in the list stay untouched.
std::string ReplaceListField(uint32_t id, const std::string& list)
{
    EnsureBaseKitStrings();
    std::string text = LoadResourceString(id);
    if (text.size() > 1023)
        text.resize(1023);
    const size_t field = text.find("%s");
    if (field != std::string::npos)
        text.replace(field, 2, list);
    return text;
}

// Every action of the history, in order.
template <class F> void ForEachHistoryAction(F&& visit)
{
    CRtePtr<CTaskScheduleManager> schedule;
    schedule.Attach(CTaskScheduleManager::GetGlobal());
    if (!schedule)
        return;
    CRtePtr<CTaskActionManager> history;
    history.Attach(schedule->GetActionHistory());
    if (!history)
        return;
    for (uint32_t i = 1; i <= history->GetCount(); ++i)
    {
        CRtePtr<CTaskAction> action;
        action.Attach(dynamic_cast<CTaskAction*>(history->RequestItem(i)));
        if (action && !visit(action.Get()))
            return;
    }
}

} // namespace

void CCoreAdvisorModuleListener::OnEvent(CRteEvent* event, CEventData* /*data*/)
{
    if (event == nullptr)
        return;
    CRtePtr<CAdvisorModule> module;
    module.Attach(AcquireOwnModule());
    if (module)
        Check(event, module);
}

CAdvisorModule* CCoreAdvisorModuleListener::AcquireOwnModule() const
{
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(qzxGetExperimentAdvisor());
    if (!advisor)
        return nullptr;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    return manager ? manager->GetAdvisorModule(GetDefinitionGuid()) : nullptr;
}

void CCoreAdvisorModuleListener::Report(CAdvisorModule* module, AdvisorModuleFindingCategoryEnum category,
                                        const std::string& message)
{
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(qzxGetExperimentAdvisor());
    if (!advisor)
        return;
    CRef<CAdvisorModuleFinding> finding;
    finding.Attach(new CAdvisorModuleFinding(module, category, message));
    advisor->AddFinding(finding.Get());
}

ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerObjectDidNotRun, kObjectDidNotRunGuid, kExperimentFinishEventGuid)
ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerOperatingSystemNotVerified, kOperatingSystemNotVerifiedGuid,
                 kExperimentFinishEventGuid)
ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerVolatileClock, kVolatileClockGuid, kExperimentFinishEventGuid)
ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerProcedureEndsWithPendingInputMasks, kPendingInputMasksGuid,
                 kFinishTimeEventGuid)
ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerTaskActionProtracted, kTaskActionProtractedGuid,
                 kExperimentFinishEventGuid)
ADVISOR_MAPPINGS(CCoreAdvisorModuleListenerTaskActionSkipped, kTaskActionSkippedGuid,
                 kExperimentFinishEventGuid)

void CCoreAdvisorModuleListenerObjectDidNotRun::Check(CRteEvent* /*event*/, CAdvisorModule* module)
{
    IAdvisorRunInfo* run = GetAdvisorRunInfo();
    if (run == nullptr)
        return;
    std::vector<AdvisorRunnable> runnables;
    run->ListRunnables(runnables);
    EnsureBaseKitStrings();
    for (const AdvisorRunnable& runnable : runnables)
        if (runnable.runCount == 0)
            Report(module, AdvisorModuleFindingCategoryDesign, FormatResourceString(4, runnable.name));
}

void CCoreAdvisorModuleListenerProcedureEndsWithPendingInputMasks::Check(CRteEvent* event,
                                                                         CAdvisorModule* module)
{
    IAdvisorRunInfo* run = GetAdvisorRunInfo();
    if (run == nullptr)
        return;
    CRtePtr<CRteObject> owner;
    owner.Attach(event->GetParent());
    std::string procedure;
    int32_t pending = 0;
    if (!owner || !run->GetPendingInputMasks(owner, procedure, pending))
        return;
    EnsureBaseKitStrings();
    for (int32_t i = 0; i < pending; ++i)
        Report(module, AdvisorModuleFindingCategoryDesign, FormatResourceString(5, procedure));
}

void CCoreAdvisorModuleListenerOperatingSystemNotVerified::Check(CRteEvent* /*event*/, CAdvisorModule* module)
{
    const COSVersionRecord record = ReadOperatingSystem();
    if (IsVerified(record))
        return;
    EnsureBaseKitStrings();
    Report(module, AdvisorModuleFindingCategoryTiming,
           FormatResourceString(
               7, static_cast<int32_t>(record.major), static_cast<int32_t>(record.minor),
               static_cast<int32_t>(record.build), static_cast<int32_t>(record.platform), record.description,
               static_cast<int32_t>(record.servicePackMajor), static_cast<int32_t>(record.servicePackMinor),
               static_cast<int32_t>(record.suiteMask), static_cast<int32_t>(record.productType),
               static_cast<int32_t>(record.reserved)));
}

void CCoreAdvisorModuleListenerVolatileClock::Check(CRteEvent* /*event*/, CAdvisorModule* module)
{
    EnsureBaseKitStrings();
    auto report = [&](int32_t cause, const char* additional)
    {
        Report(module, AdvisorModuleFindingCategoryTiming,
               FormatResourceString(6, cause, std::string(additional)));
    };
    CClock* clock = qzxGetRealtimeClock();
    if (clock != nullptr && clock->GetScale() != 1.0)
        report(128, "Clock Scale not 1.000000000");
    const std::unique_ptr<CCpuInfo> cpu = ReadCpuInfo();
    if (!cpu)
        return;
    if (!cpu->MultiCore)
        report(64, "Single Core CPU Detected");
    // The time-stamp counter must tick at one rate whatever the processor's
    // power state, or counter-based clocks drift.
    if (!cpu->InvariantTsc && !cpu->ConstantTsc)
        report(16, "(none)");
}

void CCoreAdvisorModuleListenerTaskActionProtracted::Check(CRteEvent* /*event*/, CAdvisorModule* module)
{
    int64_t threshold = 1500;
    if (const int32_t ms = qzxGetContextValueLong("Core.TaskActionProtractedError"); ms > 0)
        threshold = static_cast<int64_t>(ms) * 1000;
    std::string list;
    int32_t entries = 0;
    ForEachHistoryAction(
        [&](CTaskAction* action)
        {
            const uint64_t start = action->GetTimeTaskStart_us();
            const uint64_t finish = action->GetTimeTaskFinish_us();
            const auto duration = static_cast<int64_t>(finish - start);
            if (duration <= threshold)
                return true;
            CRtePtr<CTask> task;
            task.Attach(action->GetTask());
            std::string name;
            std::string value;
            if (task)
            {
                name = task->GetAction();
                if (EqualsIgnoringCase(task->GetParameterSource(), "(custom)"))
                    value = task->GetParameterCustomValue();
                else
                {
                    CRtePtr<CEventData> data;
                    data.Attach(action->GetEventData());
                    if (data)
                        data->GetParameter(task->GetParameterSource(), task->GetParameterDataType(), value);
                }
            }
            list += entries == 0 ? "Name, Data, Start, Finish, Duration - " : " - ";
            list += tessaly::Format("%s, %s, %I64i, %I64i, %I64i", name, value, static_cast<int64_t>(start),
                                    static_cast<int64_t>(finish), duration);
            if (++entries >= kProtractedLimit)
            {
                list += tessaly::Format(" - ...warning report stopped at %dth instance...", kProtractedLimit);
                return false;
            }
            return true;
        });
    if (entries > 0)
        Report(module, AdvisorModuleFindingCategoryTiming, ReplaceListField(8, list));
}

void CCoreAdvisorModuleListenerTaskActionSkipped::Check(CRteEvent* /*event*/, CAdvisorModule* module)
{
    std::string list;
    int32_t entries = 0;
    ForEachHistoryAction(
        [&](CTaskAction* action)
        {
            if (action->GetDidRun())
                return true;
            CRtePtr<CTask> task;
            task.Attach(action->GetTask());
            if (entries > 0)
                list += " - ";
            list += tessaly::Format("%s,%s,%s,%s", action->GetName(), action->GetTag(),
                                    task ? task->GetAction() : std::string(),
                                    task ? task->GetParameterCustomValue() : std::string());
            if (++entries >= kSkippedLimit)
            {
                list += tessaly::Format(" - ...warning report stopped at %dth instance...", kSkippedLimit);
                return false;
            }
            return true;
        });
    if (entries > 0)
        Report(module, AdvisorModuleFindingCategoryTiming, ReplaceListField(9, list));
}

void RegisterAdvisorListenerMappings(CExperimentAdvisor* advisor, CAdvisorModuleListener* listener)
{
    if (advisor == nullptr || listener == nullptr)
        return;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* entry = listener->GetRegisterMappings();
    if (!manager || entry == nullptr)
        return;
    for (; entry->definition != nullptr && entry->event != nullptr; ++entry)
        manager->RegisterListener(listener, *entry->definition, *entry->event);
}

void AddPrivateAdvisorModules(CExperimentAdvisor* advisor, std::string_view definitionsXml)
{
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor != nullptr ? advisor->GetAdvisorModuleManager() : nullptr);
    if (!manager)
        return;
    for (const CRef<CAdvisorModuleDefinition>& definition :
         ReadPrivateAdvisorModuleDefinitions(definitionsXml))
    {
        CRtePtr<CAdvisorModule> module;
        module.Attach(new CAdvisorModule(definition.Get()));
        // Adding subscribes the module to the events made before.
        manager->InternalAdd2(module);
    }
}

int32_t RegisterExperimentAdvisorModuleListeners(CExperimentAdvisor* advisor)
{
    if (advisor == nullptr)
        return -1;
    try
    {
        AddPrivateAdvisorModules(advisor, BaseKitAdvisorDefinitionsXml());
        std::vector<CRef<CAdvisorModuleListener>> listeners;
        auto add = [&](CAdvisorModuleListener* listener)
        {
            CRef<CAdvisorModuleListener> held;
            held.Attach(listener);
            listeners.push_back(std::move(held));
        };
        add(new CCoreAdvisorModuleListenerObjectDidNotRun());
        add(new CCoreAdvisorModuleListenerOperatingSystemNotVerified());
        add(new CCoreAdvisorModuleListenerVolatileClock());
        add(new CCoreAdvisorModuleListenerProcedureEndsWithPendingInputMasks());
        add(new CCoreAdvisorModuleListenerTaskActionProtracted());
        add(new CCoreAdvisorModuleListenerTaskActionSkipped());
        for (auto& listener : listeners)
            RegisterAdvisorListenerMappings(advisor, listener.Get());
    }
    catch (...)
    {
        // Nothing crosses the export: a private definition whose GUID is
        // taken already (10033) ends the registration here.
        return -2;
    }
    return 0;
}
