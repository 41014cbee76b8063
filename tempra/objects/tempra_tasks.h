// The device's tasks: its own, bound to run-time events at open (a clock
// sync at every context log, one at the experiment's start, and at its
// finish the lamps switched off and the output lines set as the script
// asked), and those a script makes on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A task a script or an object definition makes on the box: one of twenty
// actions that drive the box's outputs and recorders when its event fires,
// its parameter taken from the event or from a fixed list of items. Every
// performed action is timed for the device's task statistics.
class CTempraTask : public CTask
{
public:
    std::string GetTypeName() const override { return "TempraTask"; }
    bool Create(CRteObject* device, std::string_view eventName, int32_t delay, std::string_view action,
                std::string_view parameterSource, std::string_view parameterCustomValue,
                std::string_view parameterDataType, bool enabled) override;
    void Close() override;
    void Perform(CEventData* data) override;

    // One row of the action table.
    struct Action;

protected:
    ~CTempraTask() override = default;
    const EVENT_PARAMETER_MAP* GetParameterMap() const override;

private:
    friend struct TempraTaskRun;
    CRtePtr<CTempraInputDevice> m_pDevice;
    const Action* m_pAction = nullptr;
};

namespace temprakit
{
// The items of a task's parameter list: separated by commas; a double quote
// as an item's first or second character opens a part in which commas do
// not separate, and the next one closes it (neither is kept); a backslash
// before a double quote gives the quote; one space after a separating comma
// is dropped unless a second one follows. An empty text has no items.
std::vector<std::string> SplitTaskParameterList(std::string_view text);
// The most items a task's parameter list may hold.
constexpr size_t kMaxTaskParameters = 32;
} // namespace temprakit
