#include "core/runtime/experiment.h"

#include <mutex>

#include "common/guid.h"
#include "core/object/rte_object.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "platform/text/format.h"

namespace
{

std::mutex g_lock;
CRte* g_rte = nullptr;
CRte::AdjustmentProbe g_adjustmentProbe = nullptr;

CRteEvent* MakeEvent(const char* guid, const char* name)
{
    GUID value{};
    ParseCanonicalGuid(guid, value);
    return new CRteEvent(value, "", name, nullptr);
}

void CloseEvent(CRteEvent*& event)
{
    if (event)
    {
        event->Close();
        event->Release();
        event = nullptr;
    }
}

void SetFirstContextAttribute(const char* name, const std::string& value)
{
    if (CSimpleContext* context = FindFirstSimpleContext())
    {
        try
        {
            context->SetAttrib(name, value, 0);
        }
        catch (const CRteException&)
        {
        }
        context->Release();
    }
}

} // namespace

CRte::CRte()
{
    m_pExperimentStart = MakeEvent("{726638FA-B82E-45A2-AF96-D9B29FC55654}", "ExperimentStart");
    m_pExperimentFinish = MakeEvent("{8979AB53-D481-4D27-945F-C74FDF00DF39}", "ExperimentFinish");
    m_pNever = MakeEvent("{054EE299-84D8-4CCA-B37C-2CE7A6263AFB}", "Never");
}

CRte::~CRte()
{
    CloseEvent(m_pExperimentStart);
    CloseEvent(m_pExperimentFinish);
    CloseEvent(m_pNever);
}

void CRte::SetRTAdjustmentProbe(AdjustmentProbe probe)
{
    g_adjustmentProbe = probe;
}

void CRte::ExperimentStart()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return;
    }
    m_nStartTime = clock->GetTime();
    m_startDateTime.SetFromLocal(static_cast<int64_t>(std::time(nullptr)));
    if (!m_pExperimentStart)
    {
        return;
    }
    m_pExperimentStart->Fire(static_cast<int32_t>(m_nStartTime));
    if (g_adjustmentProbe && g_adjustmentProbe())
    {
        SetFirstContextAttribute("AWarningRTAdjustment",
                                 "WARNING: At least one Device/Object is using RTAdjustment.  "
                                 "RT values logged will be affected by this setting.");
    }
}

void CRte::ExperimentFinish()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return;
    }
    m_nFinishTime = clock->GetTime();
    m_finishDateTime.SetFromLocal(static_cast<int64_t>(std::time(nullptr)));
    if (!m_pExperimentFinish)
    {
        return;
    }
    m_pExperimentFinish->Fire(static_cast<int32_t>(m_nFinishTime));
    const std::string scale = tessaly::Format("%0.09f", clock->GetScale());
    if (scale != "1.000000000")
    {
        SetFirstContextAttribute("Clock.Scale", scale);
    }
}

CRte* qzxGetRte()
{
    std::lock_guard lock(g_lock);
    if (!g_rte)
    {
        g_rte = new CRte();
    }
    CReferencedObject::TakeReference(g_rte);
    return g_rte;
}

bool RteExists()
{
    std::lock_guard lock(g_lock);
    return g_rte != nullptr;
}

void ReleaseRte()
{
    CRte* rte = nullptr;
    {
        std::lock_guard lock(g_lock);
        rte = g_rte;
        g_rte = nullptr;
    }
    if (rte)
    {
        CReferencedObject::DropReference(rte);
    }
}
