/*
 * Ties a task to the device it is created for and, when the task fires, calls one of two methods
 * on that device, chosen by the task's action name. The parameter map names CTask's map and the
 * two accepted actions, which share the same four type names. Perform does nothing until Create
 * has stored a device, and nothing again after Shutdown clears it.
 */
#include "design/lists/factor_space_task.h"

#include "common/rte_exception.h"
#include "design/lists/factor_space.h"
#include "platform/text/utf.h"

namespace
{
constexpr const char* kTypes[] = {"Long", "String", "Byte", "Integer"};
constexpr EVENT_PARAMETER kMakeInteractive{"MakeInteractive", 4, kTypes};
constexpr EVENT_PARAMETER kMakeNonInteractive{"MakeNonInteractiveAndReset", 4, kTypes};
// The trailing null marks the end of the action list.
constexpr const EVENT_PARAMETER* kActions[] = {&kMakeInteractive, &kMakeNonInteractive, nullptr};
constexpr EVENT_PARAMETER_MAP kMap{&CTask::GetThisParameterMap, kActions};
constexpr int32_t kInvalidAction = 12105;
} // namespace

const EVENT_PARAMETER_MAP* CFactorSpaceTask::GetThisParameterMap()
{
    return &kMap;
}

bool CFactorSpaceTask::Create(CRteObject* device, std::string_view eventName, int32_t delay,
                              std::string_view action, std::string_view parameterSource,
                              std::string_view parameterCustomValue, std::string_view parameterDataType,
                              bool enabled)
{
    // Stored before the base Create runs, so the device is kept even when that call returns false.
    m_pSpace = device;
    return CTask::Create(device, eventName, delay, action, parameterSource, parameterCustomValue,
                         parameterDataType, enabled);
}

void CFactorSpaceTask::Perform(CEventData*)
{
    // Without a device (before Create or after Shutdown) the task returns quietly instead of
    // throwing.
    if (!m_pSpace)
        return;
    const std::string action = GetAction();
    // Action names are compared without regard to case, so "makeinteractive" also matches.
    if (tessaly::EqualsIgnoreCase(action, "MakeInteractive"))
        m_pSpace->MakeInteractive();
    else if (tessaly::EqualsIgnoreCase(action, "MakeNonInteractiveAndReset"))
        m_pSpace->MakeNonInteractiveAndReset();
    else
        throw CRteException(kInvalidAction, "Invalid Action", false);
}

void CFactorSpaceTask::Shutdown()
{
    // The base shutdown runs while the device is still held; clearing it afterwards makes any
    // later Perform return at once.
    CTask::Shutdown();
    m_pSpace = nullptr;
}
