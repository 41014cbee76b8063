#include "tempra/objects/tempra_tasks.h"

#include "tempra/objects/tempra_features.h"
#include "tempra/objects/tempra_input_device.h"

namespace
{

const char* const kLong[] = {"Long"};
const EVENT_PARAMETER kStart{"Start", 1, kLong};
const EVENT_PARAMETER kSync{"Sync", 1, kLong};
const EVENT_PARAMETER kFinish{"Finish", 1, kLong};
const EVENT_PARAMETER* const kStartActions[] = {&kStart, nullptr};
const EVENT_PARAMETER* const kSyncActions[] = {&kSync, nullptr};
const EVENT_PARAMETER* const kFinishActions[] = {&kFinish, nullptr};
const EVENT_PARAMETER_MAP kMaps[] = {{&CTask::GetThisParameterMap, kStartActions},
                                     {&CTask::GetThisParameterMap, kSyncActions},
                                     {&CTask::GetThisParameterMap, kFinishActions}};

} // namespace

CTempraFixedTask::CTempraFixedTask(CRteObject* device, Kind kind) : m_kind(kind)
{
    m_pDevice = device;
}

const char* CTempraFixedTask::EventOf(Kind kind)
{
    static constexpr const char* kEvents[] = {".ExperimentStart", ".ContextLog", ".ExperimentFinish"};
    return kEvents[kind];
}

const char* CTempraFixedTask::ActionOf(Kind kind)
{
    static constexpr const char* kActions[] = {"Start", "Sync", "Finish"};
    return kActions[kind];
}

const EVENT_PARAMETER_MAP* CTempraFixedTask::GetParameterMap() const
{
    return &kMaps[m_kind];
}

void CTempraFixedTask::Shutdown()
{
    m_pDevice = nullptr;
    CTask::Shutdown();
}

void CTempraFixedTask::Perform(CEventData*)
{
    CRtePtr<CTempraInputDevice> device = m_pDevice;
    if (!device)
        return;
    if (m_kind == Sync && device->GetState() == CDevice::StateOpen)
    {
        // Recordings begun in the logged frame end with it, also when the
        // clock sync is switched off.
        CRtePtr<CTempraAnalogIn> analogIn;
        analogIn = device->AnalogIn();
        if (analogIn)
            analogIn->OnContextLog();
    }
    if (!GetEnabled() || device->GetState() != CDevice::StateOpen)
        return;
    switch (m_kind)
    {
    case Start:
    case Sync:
        device->Sync(1);
        break;
    case Finish:
    {
        // What the box shows after the run: lamps off unless the script
        // kept them, the lines at their finishing value unless it is -2.
        CRtePtr<CTempraLED> led;
        led.Attach(device->GetLED());
        if (led && led->ResetAtFinish())
            led->SetStateAll(false);
        CRtePtr<CTempraDigitalOut> lines;
        lines.Attach(device->GetDigitalOut());
        if (lines && lines->ValueAtFinish() != -2)
            lines->WriteInteger(lines->ValueAtFinish());
        break;
    }
    }
}
