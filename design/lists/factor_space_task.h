// CFactorSpaceTask: the task a factor space makes for scripts and events;
// performing it makes the space interactive or non-interactive.
#pragma once

#include "common/rte_ptr.h"
#include "core/runtime/task.h"

class CFactorSpace;

class TESSALY_EXPORT CFactorSpaceTask : public CTask
{
public:
    std::string GetTypeName() const override { return "FactorSpaceTask"; }
    // Keeps the device when it is a factor space, then creates the task.
    bool Create(CRteObject* device, std::string_view eventName, int32_t delay, std::string_view action,
                std::string_view parameterSource, std::string_view parameterCustomValue,
                std::string_view parameterDataType, bool enabled) override;
    // "MakeInteractive" or "MakeNonInteractiveAndReset" (any case); any
    // other action raises 12105.
    void Perform(CEventData* data) override;
    void Shutdown() override;
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CFactorSpaceTask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }

private:
    CRtePtr<CFactorSpace> m_pSpace;
};
