/*
 * Supplies the doubles the host tests run against: global state a test sets (yield hook,
 * run-timing count, experiments folder), recorders for module events and clock modules, builders
 * for sectioned script texts, and temporary module folders. TestServices routes the host's yield,
 * folder and run-timing calls into that state. EngineFixture builds an engine object with those
 * services and gathers its debug output into a string. The three exported C functions are what
 * fixture modules call back into; they append events, or answer definitions and clocks from
 * ClockModules keyed by module name.
 */
#include "host/tests/host_fixture.h"

#include <cstdlib>
#include <optional>
#include <random>

#include "clocks/common/clock_definitions.h"
#include "common/guid.h"

namespace hosttest
{

std::function<void()> g_yield;
int g_runTimingOpen = 0;
std::filesystem::path g_experimentsFolder;

std::vector<std::string>& Events()
{
    // A function-local static is built on first use, so calls from loaded modules find it whatever
    // the order of static initialisation.
    static std::vector<std::string> events;
    return events;
}

std::map<std::string, ClockModule>& ClockModules()
{
    static std::map<std::string, ClockModule> modules;
    return modules;
}

std::string ClockDefinitionsXml(const std::string& guid, const std::string& filename)
{
    return "<?xml version=\"1.0\"?><ClockDefinitions><ClockDefinition><Guid>" + guid +
           "</Guid><Description>Fixture Clock</Description><Filename>" + filename +
           "</Filename><ClockIndexes><ClockIndex><Index>0</Index><Description></Description></ClockIndex>"
           "</ClockIndexes></ClockDefinition></ClockDefinitions>";
}

std::string Section(const std::string& name, const std::string& body, const std::string& lineEnd)
{
    // Markers have line ends on both sides; with the default "\n", Section("X", "b") gives
    // "\n********** !X BEGIN! **********\nb\n********** !X END! **********\n".
    return lineEnd + "********** !" + name + " BEGIN! **********" + lineEnd + body + lineEnd +
           "********** !" + name + " END! **********" + lineEnd;
}

std::string ClockInfoSection(const std::string& guid)
{
    return Section("CLOCK INFO",
                   "<ClockInfo><Description>Fixture Clock</Description><ClockIndex>0</ClockIndex>"
                   "<ClockGuid>" +
                       guid + "</ClockGuid></ClockInfo>");
}

std::string ScriptWithClock(const std::string& design, const std::string& guid)
{
    return ClockInfoSection(guid) + Section("EXPERIMENT DESIGN SCRIPT", design);
}

TempFolder::TempFolder()
{
    std::random_device random;
    // The random suffix keeps separate folders apart; create_directories throws if the folder
    // cannot be made.
    m_path = std::filesystem::temp_directory_path() / ("trialcore-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void AddFixture(const std::filesystem::path& folder, const std::string& form, const std::string& name)
{
    // Copies TRIALCORE_FIXTURES_DIR/form/name.qzn, replacing any file of that name already in the
    // folder.
    std::filesystem::copy_file(std::filesystem::path(TRIALCORE_FIXTURES_DIR) / form / (name + ".qzn"),
                               folder / (name + ".qzn"), std::filesystem::copy_options::overwrite_existing);
}

ScriptHostServices TestServices()
{
    ScriptHostServices services = ScriptHostServices::Default();
    services.sleepMilliseconds = [](uint32_t) {};
    services.yield = [](bool)
    {
        if (g_yield)
        {
            g_yield();
        }
    };
    services.getMyExperimentsFolder = [] { return g_experimentsFolder.string(); };
    // The test thread keeps its own priority; only the scope is counted.
    services.beginRunTiming = []() -> void*
    {
        ++g_runTimingOpen;
        // The counter's address serves as the scope handle, so endRunTiming counts down only for
        // scopes begun here.
        return &g_runTimingOpen;
    };
    services.endRunTiming = [](void* scope)
    {
        // A null or foreign handle leaves the count unchanged.
        if (scope == &g_runTimingOpen)
            --g_runTimingOpen;
    };
    return services;
}

EngineFixture::EngineFixture(const std::filesystem::path& moduleFolder,
                             const std::filesystem::path& hostFolder)
{
    ScriptHostFolders folders;
    folders.moduleFolder = moduleFolder;
    folders.hostProgramFolder = hostFolder;
    m_engine = new CComQuillEngine(folders, TestServices());
    // Each text is appended with a newline to m_output, which is passed as the data pointer and
    // lives as long as the fixture.
    m_engine->SetDebugOutputCallback([](void* data, const char* text)
                                     { *static_cast<std::string*>(data) += std::string(text) + "\n"; },
                                     &m_output);
}

EngineFixture::~EngineFixture()
{
    Release();
}

void EngineFixture::Release()
{
    if (m_engine)
    {
        // The callback is detached before the release, so nothing written during release reaches
        // m_output.
        m_engine->SetDebugOutputCallback(nullptr, nullptr);
        m_engine->Release();
        // Nulled so the destructor's call after an explicit Release does nothing.
        m_engine = nullptr;
    }
}

EngineFixture::RunResult EngineFixture::Run(const std::string& script)
{
    RunResult result;
    // If Run never sets it, the result reads as failed; Run's return value is not consulted.
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
    m_engine->Run(script.c_str(), &result.line, &result.number, &result.text, &result.outputFiles,
                  &succeeded);
    result.succeeded = succeeded == tessaly::VariantTrue;
    return result;
}

} // namespace hosttest

using hosttest::ClockModules;

extern "C" __attribute__((visibility("default"))) void TrialCoreFixtureEvent(const char* module,
                                                                             const char* event)
{
    hosttest::Events().push_back(std::string(module) + ":" + event);
}

extern "C" __attribute__((visibility("default"))) int32_t
TrialCoreFixtureClockDefinitions(const char* module, tessaly::xml::XmlNode* node)
{
    const auto found = ClockModules().find(module);
    // An unknown module name answers 0 without touching node.
    return found == ClockModules().end() ? 0 : AppendClockDefinitions(node, found->second.definitions);
}

extern "C" __attribute__((visibility("default"))) CClock*
TrialCoreFixtureCreateClock(const char* module, const GUID*, int32_t index)
{
    const auto found = ClockModules().find(module);
    // Only index 0 of a known module gives its clock; the GUID argument is not looked at.
    return found == ClockModules().end() || index != 0 ? nullptr : found->second.clock;
}
