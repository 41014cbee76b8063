// CScriptHost: choosing the realtime clock from the clock information and
// the startup-info files, creating it through its module, installing it,
// starting it and checking that it advances.
#include "host/script_host.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "common/integer.h"
#include "common/persist_xml.h"
#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"
#include "host/clock_definition_catalog.h"
#include "platform/text/format.h"

using tessaly::Format;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

using CreateClockFunction = CClock* (*)(const GUID* guid, int32_t index);

// The advance check reads the clock at most 100 times, 5 ms apart, and stops early once more than
// 10 advances are seen; it passes with at least 5. The sleeps therefore total at most about 500
// ms, and a steadily advancing clock ends the loop after 12 reads.
constexpr int32_t kAdvanceReads = 100;
constexpr int32_t kEnoughAdvances = 10;
constexpr int32_t kRequiredAdvances = 5;
constexpr uint32_t kAdvanceIntervalMs = 5;

// The %s receives the message of a CRteException caught once the clock is installed.
constexpr const char* kClockErrorText = "An error has occurred while accessing the clock.\nPlease report the "
                                        "following error information to technical "
                                        "support\n\n%s";

// The clock GUID that a startup-info file names, when it names one.
std::optional<GUID> ReadStartupInfoClock(const std::filesystem::path& file)
{
    // The error_code overload turns a missing or unreachable path into false rather than an
    // exception, so an absent file leaves the clock choice unchanged.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
    {
        return std::nullopt;
    }
    XmlDocument document;
    // A file that does not parse counts as naming no clock.
    if (!document.LoadFile(file.string()))
    {
        return std::nullopt;
    }
    // Only the first StartupInfoItem whose itemName attribute is Clock.GUID is read, and its text
    // is taken as the GUID.
    const XmlNode item =
        document.AsNode().SelectSingleNode("StartupInfo/StartupInfoItem[@itemName='Clock.GUID']");
    if (!item)
    {
        return std::nullopt;
    }
    return GuidFromText(item.GetText());
}

bool CaseInsensitiveEqual(std::string_view a, std::string_view b)
{
    // Sizes are compared first. Each byte is cast to unsigned char before tolower, because tolower
    // is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

} // namespace

// The experiment's name as a file name: path separators, drive colons,
// characters that no file name may hold and control characters are dropped,
// and a name of dots only names no file, so the name never leads out of the
// current folder.
std::string ExperimentFileName(const std::string& name)
{
    std::string out;
    for (char c : name)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        // Worked: "a/../b" becomes "a..b", and "../.." becomes "....", which the dots-only check
        // below turns into an empty name.
        if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
        {
            continue;
        }
        out += c;
    }
    if (out.find_first_not_of('.') == std::string::npos)
    {
        return std::string();
    }
    return out;
}

// The steps run in a fixed order: read the clock information, settle the GUID, find its
// definition, match a handed-out module, create the clock, install it, initialise, start and check
// that it advances. Each failing step returns its own code, most after recording a host failure.
// The state flags record how far installation and initialisation got, so the caller can undo
// exactly that much.
int32_t CScriptHost::StartClock(ClockState& state)
{
    if (!m_clockInfo)
    {
        RecordHostFailure(0, "Clock Info not found.  Regenerated experiment.");
        return RunNoClockInfo;
    }
    // Missing elements fall back to an empty description, clock index 0 and the GUID made from
    // empty text.
    const std::string description = PersistXML_GetText(m_clockInfo, "Description", "");
    const int32_t clockIndex = PersistXML_GetLong(m_clockInfo, "ClockIndex", 0);
    GUID guid = GuidFromText(PersistXML_GetText(m_clockInfo, "ClockGuid", ""));

    // Startup-info files on the machine may name another clock; the
    // experiment's own file wins over the global one.
    if (std::optional<GUID> global = ReadStartupInfoClock(
            std::filesystem::path(m_services.getMyExperimentsFolder()) / "Global.startupInfo3"))
    {
        guid = *global;
    }
    // The experiment's file is a relative name such as "Demo.startupInfo3", looked for in the
    // current folder; an empty reduced name skips this lookup.
    const std::string experiment = ExperimentFileName(
        m_dataSections ? PersistXML_GetText(m_dataSections, "DataSection/ExperimentObject/Name", "")
                       : std::string());
    if (!experiment.empty())
    {
        if (std::optional<GUID> local = ReadStartupInfoClock(experiment + ".startupInfo3"))
        {
            guid = *local;
        }
    }
    // Formatted after both overrides, so every message shows the GUID that was actually looked up.
    const std::string guidText = CanonicalGuidText(guid);
    // Every failure reported through this helper carries number 0 and a text whose two %s take the
    // description and the GUID text, in that order.
    auto fail = [&](int32_t code, const char* text)
    {
        RecordHostFailure(0, Format(text, description, guidText));
        return code;
    };

    // The catalog is rebuilt from the host program's folder on each call.
    CClockDefinitionCatalog catalog;
    catalog.GatherFromFolder(m_folders.hostProgramFolder);
    const CClockDefinition* definition = catalog.Find(guid);
    if (!definition)
    {
        return fail(RunClockNotFound, "Clock not found on system: '%s' ('%s')");
    }
    if (definition->m_strFilename.empty())
    {
        return fail(RunClockFilenameMissing, "Clock filename not specified: '%s' ('%s')");
    }
    const CExtensionInfo* clockModule = nullptr;
    // Only a module already handed to the engine qualifies, matched on file name alone and
    // ignoring case, so MyClock.DLL matches myclock.dll; the first match wins.
    for (const auto& extension : m_extensions)
    {
        if (extension->IsHandedOut() &&
            CaseInsensitiveEqual(extension->GetPath().filename().string(), definition->m_strFilename))
        {
            clockModule = extension.get();
            break;
        }
    }
    if (!clockModule)
    {
        return fail(RunClockModuleNotHandedOut, "Clock specified cannot be loaded: '%s' ('%s')");
    }
    // One more reference of the module, by its full path, for the call.
    tessaly::Module module;
    if (!module.Open(clockModule->GetPath()))
    {
        return fail(RunClockModuleNotLoaded, "Unable to load clock filename specified: '%s' ('%s')");
    }
    // A module without the qzxCreateClock export fails with the generic RunFailed code and a text
    // that names neither the description nor the GUID.
    auto createClock = reinterpret_cast<CreateClockFunction>(module.Symbol("qzxCreateClock"));
    if (!createClock)
    {
        RecordHostFailure(0, "Unable to obtain address to custom realtime clock");
        return RunFailed;
    }
    CClock* created = nullptr;
    // Exceptions from the module's factory become host failures. A CRteException keeps its number
    // and message together with the clock's names; an integer exception ends with
    // RunInternalFailure.
    try
    {
        created = createClock(&guid, clockIndex);
    }
    catch (const CRteException& error)
    {
        RecordHostFailure(
            static_cast<int32_t>(error.ErrNum()),
            Format("An error has occurred while accessing the clock.\nPlease report the following "
                   "error information to technical support\n\n%s\n\n'%s' ('%s')",
                   std::string(error.ErrMsg()), description, guidText));
        return RunClockCreateError;
    }
    catch (const CInteger::CIntegerException& error)
    {
        RecordHostFailure(error.GetNumber(), error.GetText());
        return RunInternalFailure;
    }
    if (!created)
    {
        return fail(RunClockNotCreated, "Unable to create realtime clock: '%s' ('%s')");
    }
    qzxSetRealtimeClock(created);
    // Marked as installed right after the setter, before anything else can fail, so any later
    // early return still reports the clock as installed.
    state.installed = true;
    // The clock is read back from the runtime rather than taken from created, and this pointer is
    // the one the later steps use.
    state.clock = qzxGetRealtimeClock();
    if (!state.clock)
    {
        return RunInternalFailure;
    }

    try
    {
        // Set before Init is called, so an Init that fails or throws still counts as initialised
        // for the undo.
        state.initialised = true;
        if (state.clock->Init() == 0)
        {
            RecordHostFailure(0, "Clock initialization failed!");
            return RunClockInitFailed;
        }
        state.clock->Start();
        // A reading counts only when it is above a nonzero previous reading. So the first read
        // only primes the check, a zero reading never counts, and a value that goes down is not an
        // advance. Worked: readings 0, 0, 3, 3, 7 give one advance, at 7.
        uint32_t previous = 0;
        int32_t advances = 0;
        for (int32_t read = 0; read < kAdvanceReads && advances <= kEnoughAdvances; ++read)
        {
            const uint32_t now = state.clock->GetTime();
            if (previous != 0 && now > previous)
            {
                ++advances;
            }
            previous = now;
            m_services.sleepMilliseconds(kAdvanceIntervalMs);
        }
        // Fewer than 5 advances within the reads means the clock is taken as not running.
        if (advances < kRequiredAdvances)
        {
            RecordHostFailure(
                0, "Unable to communicate with the clock.  Please make sure the clock is functioning "
                   "properly!");
            return RunClockNotAdvancing;
        }
    }
    catch (const CRteException& error)
    {
        // Errors from Init, Start or GetTime use the shorter text without the clock's names and
        // return RunClockError.
        RecordHostFailure(static_cast<int32_t>(error.ErrNum()),
                          Format(kClockErrorText, std::string(error.ErrMsg())));
        return RunClockError;
    }
    catch (const CInteger::CIntegerException& error)
    {
        RecordHostFailure(error.GetNumber(), error.GetText());
        return RunInternalFailure;
    }
    return RunSucceeded;
}
