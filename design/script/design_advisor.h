// DesignKit's advisor module "Interactive List was active": its definition,
// the listener that reports, when the experiment finishes, the times at
// which each interactive list showed its dialog, and the two advisor
// exports' work.
#pragma once

#include <cstdint>

#include "core/advisor/advisor_module.h"

class CExperimentAdvisor;

namespace tessaly::xml
{
class XmlNode;
}

class TESSALY_EXPORT CFactorAdvisorModuleListenerInteractiveLists : public CAdvisorModuleListener
{
public:
    // The most lists, and the most times of one list, a report names.
    static constexpr size_t kMaxReported = 50;

    void OnEvent(CRteEvent* event, CEventData* data) override;
    const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const override;
};

namespace designkit
{
// The module's definitions appended to node; their number or a negative
// code.
int32_t GetAdvisorDefinitions(tessaly::xml::XmlNode* node);
// -1 without an advisor; otherwise registers the listener and answers 1,
// so that the advisor keeps the module loaded as long as it holds the
// listener, whose code lives here.
int32_t RegisterAdvisorListeners(CExperimentAdvisor* advisor);
} // namespace designkit
