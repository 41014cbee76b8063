/*
 * Implements the debug tasks and the debug object's task factory. Each task kind publishes a
 * static parameter map that names its action and the data types it accepts, and it is built on
 * first use. CDebug::CreateTask picks a kind by action name, constructs it and runs its Create,
 * which decides whether the settings are accepted. When the event fires, Perform reads the
 * parameter and prints one line through the debug object, headed by the clock time and the event's
 * full name.
 */
#include "core/script/debug_task.h"

#include <new>

#include "common/integer.h"
#include "common/resource_strings.h"
#include "common/rte_exception.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/event.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "platform/text/utf.h"

namespace
{

// Both binary columns always have exactly this many cells: longer data is cut and shorter data is
// padded.
constexpr size_t kBinaryBytesShown = 8;

// One action named after the task's kind, taking the listed data types.
template <size_t N> struct ActionMap
{
    const char* const* types;
    EVENT_PARAMETER action;
    // The map's list of its own parameters: this one action, then a null end.
    const EVENT_PARAMETER* own[2];
    EVENT_PARAMETER_MAP map;

    constexpr ActionMap(const char* name, const char* const (&list)[N])
        : types(list), action{name, static_cast<int32_t>(N), list}, own{&action, nullptr},
          map{&CTask::GetThisParameterMap, own}
    {
    }
    // Copying is barred because own points at this object's action member, so a copy would point
    // back into the original.
    ActionMap(const ActionMap&) = delete;
};

// Tasks fire only while a clock is installed; without one the time reads 0
// rather than failing.
uint32_t RealtimeClockTime()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTime() : 0;
}

std::string EventName(const CTask& task)
{
    CRtePtr<CRteEvent> event;
    // Attach hands the pointer GetEvent returns to CRtePtr, which releases it when the function
    // returns; a task without an event gets the empty name.
    event.Attach(task.GetEvent());
    return event.Get() ? event->GetFullName() : std::string();
}

template <class... A> void PrintLine(std::string_view format, const A&... args)
{
    // With no debug object, nothing is printed.
    if (CDebug* debug = qzxGetDebugObjectPtr(true))
    {
        debug->Print2(format, args...);
    }
}

// Runs the read; a parameter that cannot be read prints the failure line.
template <class Read> void PrintOrFail(const CTask& task, const char* failure, Read read)
{
    // Time and name are taken before the read, so the failure line shows the same values the
    // success line would have.
    const uint32_t time = RealtimeClockTime();
    const std::string name = EventName(task);
    try
    {
        read(time, name);
        return;
    }
    catch (const CRteException&)
    {
    }
    catch (const CInteger::CIntegerException&)
    {
    }
    // Exceptions of any other type propagate out of Perform.
    PrintLine(failure, time, name);
}

} // namespace

void CDebugTaskSimplePrint::Perform(CEventData* data)
{
    // This kind has no failure line, so an exception from reading the representation leaves
    // Perform.
    PrintLine("%6u: %s ( %s )", RealtimeClockTime(), EventName(*this), GetParameterStringRepr(data));
}

void CDebugTaskSimplePrintInt::Perform(CEventData* data)
{
    PrintOrFail(*this, "%6u: %s ( <failed to get int> )", [&](uint32_t time, const std::string& name) {
        const int32_t value = GetParameterInteger(data);
        PrintLine("%6u: %s ( %i )", time, name, value);
    });
}

void CDebugTaskSimplePrintString::Perform(CEventData* data)
{
    PrintOrFail(*this, "%6u: %s ( <failed to get string> )", [&](uint32_t time, const std::string& name) {
        const std::string value = GetParameterString(data);
        PrintLine("%6u: %s ( %s )", time, name, value);
    });
}

void CDebugTaskSimplePrintBinary::Perform(CEventData* data)
{
    PrintOrFail(*this, "%6u: %s ( <failed to get binary> )", [&](uint32_t time, const std::string& name) {
        const std::vector<uint8_t> bytes = GetParameterBinary(data);
        PrintLine("%6u: %s ( | %s | %s | )", time, name, HexColumn(bytes), CharacterColumn(bytes));
    });
}

std::string CDebugTaskSimplePrintBinary::HexColumn(const std::vector<uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string column;
    for (size_t i = 0; i < kBinaryBytesShown; ++i)
    {
        if (i > 0)
        {
            column += ' ';
        }
        if (i < bytes.size())
        {
            // High nibble, then low nibble: 0xC8 gives 'C' (12), then '8'.
            column += kDigits[bytes[i] >> 4];
            column += kDigits[bytes[i] & 0x0F];
        }
        else
        {
            // Missing bytes show as "--", which keeps the column at 23 characters: 8 pairs and 7
            // spaces.
            column += "--";
        }
    }
    return column;
}

std::string CDebugTaskSimplePrintBinary::CharacterColumn(const std::vector<uint8_t>& bytes)
{
    std::string column;
    for (size_t i = 0; i < kBinaryBytesShown; ++i)
    {
        // Byte 0 and bytes from 128 up print as '.'. This column has no separators, so it is
        // always 8 characters long.
        const bool shown = i < bytes.size() && bytes[i] >= 1 && bytes[i] <= 127;
        column += shown ? static_cast<char>(bytes[i]) : '.';
    }
    return column;
}

const EVENT_PARAMETER_MAP* CDebugTaskSimplePrint::GetThisParameterMap()
{
    static constexpr const char* kTypes[] = {"Long", "String", "Byte", "Integer"};
    // The map is a function-local static: it is built on the first call, and every later call
    // returns the same address.
    static const ActionMap map("SimplePrint", kTypes);
    return &map.map;
}

const EVENT_PARAMETER_MAP* CDebugTaskSimplePrintInt::GetThisParameterMap()
{
    static constexpr const char* kTypes[] = {"Long", "Byte", "Integer"};
    static const ActionMap map("SimplePrintInt", kTypes);
    return &map.map;
}

const EVENT_PARAMETER_MAP* CDebugTaskSimplePrintString::GetThisParameterMap()
{
    static constexpr const char* kTypes[] = {"String"};
    static const ActionMap map("SimplePrintString", kTypes);
    return &map.map;
}

const EVENT_PARAMETER_MAP* CDebugTaskSimplePrintBinary::GetThisParameterMap()
{
    static constexpr const char* kTypes[] = {"String", "String (Ascii)", "String (Hexadecimal)"};
    static const ActionMap map("SimplePrintBinary", kTypes);
    return &map.map;
}

const EVENT_PARAMETER_MAP* CDebugTaskEmpty::GetThisParameterMap()
{
    // Eleven types, a superset of every list above.
    static constexpr const char* kTypes[] = {"Long",          "Integer",          "Byte",
                                             "String",        "String (Ascii)",   "String (Hexadecimal)",
                                             "String (Unicode)", "Byte Array",    "NTP",
                                             "LongLong",      "String (Base64)"};
    static const ActionMap map("Empty", kTypes);
    return &map.map;
}

CTask* CDebug::CreateTask(std::string_view eventName, int32_t delay, std::string_view action,
                          std::string_view parameterSource, std::string_view parameterCustomValue,
                          std::string_view parameterDataType, bool enabled)
{
    using Factory = CTask* (*)();
    static const struct
    {
        const char* action;
        Factory make;
    } kKinds[] = {
        {"SimplePrint", []() -> CTask* { return new (std::nothrow) CDebugTaskSimplePrint(); }},
        {"SimplePrintInt", []() -> CTask* { return new (std::nothrow) CDebugTaskSimplePrintInt(); }},
        {"SimplePrintString", []() -> CTask* { return new (std::nothrow) CDebugTaskSimplePrintString(); }},
        {"SimplePrintBinary", []() -> CTask* { return new (std::nothrow) CDebugTaskSimplePrintBinary(); }},
        {"Empty", []() -> CTask* { return new (std::nothrow) CDebugTaskEmpty(); }},
    };
    // This runs before the lookup, so it has happened before either exception below can be thrown.
    EnsureBaseKitStrings();
    Factory make = nullptr;
    for (const auto& kind : kKinds)
    {
        // Letter case is ignored and the first matching entry wins; the names are distinct, so at
        // most one matches.
        if (tessaly::EqualsIgnoreCase(action, kind.action))
        {
            make = kind.make;
            break;
        }
    }
    if (!make)
    {
        ThrowRteException(10080, std::string(action));
    }
    // Each factory uses nothrow new, so a failed allocation arrives here as null and becomes error
    // 10081.
    CTask* task = make();
    if (!task)
    {
        ThrowRteException(10081);
    }
    // A task that could not be created is released, also when Create throws.
    bool created = false;
    try
    {
        // The action text goes to Create unchanged, in the letter case the caller used.
        created = task->Create(nullptr, eventName, delay, action, parameterSource, parameterCustomValue,
                               parameterDataType, enabled);
    }
    catch (...)
    {
        task->Release();
        throw;
    }
    if (!created)
    {
        task->Release();
        return nullptr;
    }
    return task;
}
