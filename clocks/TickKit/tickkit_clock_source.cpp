/*
 * Serves TickKit's one clock definition from fixed XML text and creates on request the single
 * performance-counter clock it describes, kept in a module-wide pointer that later calls return
 * again; ReleaseClock uninstalls and deletes it.
 */
#include "clocks/TickKit/tickkit_clock_source.h"

#include <new>
#include <string_view>

#include "clocks/TickKit/qp_clock.h"
#include "clocks/common/clock_definitions.h"
#include "core/runtime/runtime_state.h"

namespace tickkit
{
namespace
{

constexpr std::string_view kClockDefinitions =
    "<?xml version=\"1.0\"?>"
    "<ClockDefinitions>"
    "<ClockDefinition>"
    "<Guid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</Guid>"
    "<Description>Tessaly Primary Realtime Clock</Description>"
    "<Filename>TickKit.qzn</Filename>"
    "<ClockIndexes><ClockIndex><Index>0</Index><Description></Description></ClockIndex></ClockIndexes>"
    "</ClockDefinition>"
    "</ClockDefinitions>";

CQPClock* g_clock = nullptr;

} // namespace

int32_t GetClockDefinitions(tessaly::xml::XmlNode* node)
{
    try
    {
        return AppendClockDefinitions(node, kClockDefinitions);
    }
    catch (...)
    {
        return clockdefs::kNoTemporaryDocument;
    }
}

CClock* CreateClock(const GUID* guid, int32_t index)
{
    GUID own{};
    // Null unless the guid equals the clock's canonical text and the index is 0, the only index
    // the definition lists.
    if (guid == nullptr || !ParseCanonicalGuid(CQPClock::kGuidText, own) || !(*guid == own) || index != 0)
    {
        return nullptr;
    }
    if (g_clock == nullptr)
    {
        g_clock = new (std::nothrow) CQPClock();
    }
    return g_clock;
}

void ReleaseClock()
{
    // Emptying the realtime slot first keeps the runtime from holding the clock about to be
    // deleted.
    if (g_clock != nullptr && qzxGetRealtimeClock() == g_clock)
    {
        qzxSetRealtimeClock(nullptr);
    }
    delete g_clock;
    g_clock = nullptr;
}

} // namespace tickkit
