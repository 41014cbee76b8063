// CScriptTask: a task whose action runs a procedure of the experiment's own
// script, with the context and the event's parameter, on a script thread of
// its own; and CreateScriptTask, the function behind the script's global.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/runtime/task.h"
#include "platform/export.h"
#include "quill/qzvm.h"

class TESSALY_EXPORT CScriptTask : public CTask
{
public:
    // Raises 10081, 10105, 10106 or 10107 (not fatal) when the procedure
    // cannot be run with the parameter's data type.
    CScriptTask(qzHTHREAD caller, std::string_view procedure, std::string_view dataType);

    bool Arm() override;
    bool Disarm() override;
    void Perform(CEventData* data) override;
    bool Supports(std::string_view action, std::string_view dataType) const override;
    using CTask::Supports;

    static const EVENT_PARAMETER_MAP* GetThisParameterMap();
    uint16_t GetParameterType() const { return m_nParameterType; }

protected:
    ~CScriptTask() override;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }

private:
    qzHTHREAD m_hThread = nullptr;
    uint16_t m_nParameterType = 0;
};

// The task with one reference for the caller, or null when Create refused
// the settings. The task is not armed.
TESSALY_EXPORT CScriptTask* CreateScriptTask(qzHTHREAD caller, std::string_view eventName, uint32_t delay,
                                             std::string_view procedure, std::string_view parameterSource,
                                             std::string_view parameterCustomValue, std::string_view dataType,
                                             bool enabled);
