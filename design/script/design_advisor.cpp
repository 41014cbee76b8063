/*
 * Reports, when an experiment finishes, which lists became interactive and at what times, as
 * design findings of the "Interactive List was active" advisor module. GetAdvisorDefinitions hands
 * the advisor the module's XML definition. RegisterAdvisorListeners installs the listener, and
 * GetRegisterMappings ties it to the finish event. On that event OnEvent walks the registered
 * lists and adds one finding per interactive list, built from text 150. It caps both the number of
 * lists and the number of times per list at kMaxReported.
 */
#include "design/script/design_advisor.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/guid.h"
#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/experiment_advisor.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_space.h"
#include "design/script/design_strings.h"
#include "platform/text/format.h"

namespace
{
// Must match the Guid in kDefinitions, because the listener fetches its module from the manager by
// this value.
constexpr GUID kInteractiveListsModule = {
    0x7C56F734, 0xD88D, 0x4749, {0x92, 0x3B, 0x25, 0xD8, 0xB7, 0xEB, 0x01, 0x9C}};
// Number of the message in DesignString's table whose text takes the list's name and then the
// joined times.
constexpr uint32_t kInteractiveTimesText = 150;

constexpr std::string_view kDefinitions = R"(<?xml version="1.0" encoding="utf-8"?>
<ExperimentAdvisorModuleDefinitions>
  <ExperimentAdvisorModuleDefinition>
    <Guid>{7C56F734-D88D-4749-923B-25D8B7EB019C}</Guid>
    <Caption>Interactive List was active</Caption>
    <Description>An Interactive List was active</Description>
    <RuntimeEvents>
      <RuntimeEvent>
        <Guid>{8979AB53-D481-4d27-945F-C74FDF00DF39}</Guid>
      </RuntimeEvent>
    </RuntimeEvents>
    <ComposaEvents/>
  </ExperimentAdvisorModuleDefinition>
</ExperimentAdvisorModuleDefinitions>
)";

// Joins at most kMaxReported times with "; ". {120, 4500} gives "120; 4500", while 51 times give
// the first 50 followed by "; (stopped after 50 entries)".
std::string TimesText(const std::vector<uint32_t>& times)
{
    std::string text;
    const size_t shown = std::min(times.size(), CFactorAdvisorModuleListenerInteractiveLists::kMaxReported);
    for (size_t i = 0; i < shown; ++i)
    {
        if (i > 0)
            text += "; ";
        text += tessaly::Format("%d", static_cast<int32_t>(times[i]));
    }
    if (times.size() > shown)
        text += "; " + tessaly::Format(
                           "(stopped after %d entries)",
                           static_cast<int32_t>(CFactorAdvisorModuleListenerInteractiveLists::kMaxReported));
    return text;
}

void AddDesignFinding(CExperimentAdvisor* advisor, CAdvisorModule* module, const std::string& message)
{
    // The finding starts with the reference new gave it; this function drops that reference once
    // AddFinding has the finding.
    auto* finding = new CAdvisorModuleFinding(module, AdvisorModuleFindingCategoryDesign, message);
    advisor->AddFinding(finding);
    CReferencedObject::DropReference(finding);
}
} // namespace

void CFactorAdvisorModuleListenerInteractiveLists::OnEvent(CRteEvent* event, CEventData*)
{
    if (!event)
        return;
    // A missing advisor, manager or module ends the report quietly, with no finding added.
    CExperimentAdvisor* raw = qzxGetExperimentAdvisor();
    if (!raw)
        return;
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(raw);
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    if (!manager)
        return;
    CRtePtr<CAdvisorModule> module;
    module.Attach(manager->GetAdvisorModule(kInteractiveListsModule));
    if (!module)
        return;

    std::vector<CFactorSpace*> interactive;
    // A list counts as interactive when it recorded at least one dialog time.
    for (CFactorSpace* space : designkit::RegisteredSpaces())
    {
        if (!space->GetInteractiveTimes().empty())
            interactive.push_back(space);
    }
    // With 53 interactive lists, the first 50 get a finding each, and one more finding says "(more
    // than 50 lists were interactive)".
    const size_t reported = std::min(interactive.size(), kMaxReported);
    for (size_t i = 0; i < reported; ++i)
    {
        const std::string message =
            tessaly::Format(designkit::DesignString(kInteractiveTimesText), interactive[i]->GetSpaceName(),
                            TimesText(interactive[i]->GetInteractiveTimes()));
        AddDesignFinding(advisor.Get(), module.Get(), message);
    }
    if (interactive.size() > kMaxReported)
        AddDesignFinding(
            advisor.Get(), module.Get(),
            tessaly::Format("(more than %d lists were interactive)", static_cast<int32_t>(kMaxReported)));
}

const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY*
CFactorAdvisorModuleListenerInteractiveLists::GetRegisterMappings() const
{
    // The table ends with a null pair; its one entry ties the module to the experiment's finish
    // event.
    static const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY kMappings[] = {
        {&kInteractiveListsModule, &kExperimentFinishEventGuid}, {nullptr, nullptr}};
    return kMappings;
}

namespace designkit
{
int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node)
{
    return AppendAdvisorModuleDefinitions(node, kDefinitions);
}

int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor)
{
    if (!advisor)
        return -1;
    auto* listener = new CFactorAdvisorModuleListenerInteractiveLists();
    RegisterAdvisorListenerMappings(advisor, listener);
    // Drops this function's own reference once registration is done.
    CReferencedObject::DropReference(listener);
    return 1;
}
} // namespace designkit
