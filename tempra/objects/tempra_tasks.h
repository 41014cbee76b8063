// The device's own tasks, bound to run-time events at open: a clock sync at
// every context log, one at the experiment's start, and at its finish the
// lamps switched off and the output lines set as the script asked.
#pragma once

#include "common/rte_ptr.h"
#include "core/runtime/task.h"

class CTempraInputDevice;

class CTempraFixedTask : public CTask
{
public:
    enum Kind
    {
        Start,
        Sync,
        Finish
    };
    CTempraFixedTask(CRteObject* device, Kind kind);
    void Perform(CEventData* data) override;
    // The event, action and settings the device gives each kind.
    static const char* EventOf(Kind kind);
    static const char* ActionOf(Kind kind);

protected:
    ~CTempraFixedTask() override = default;
    void Shutdown() override;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override;

private:
    CRtePtr<CTempraInputDevice> m_pDevice;
    Kind m_kind;
};
