// Test support for the host: the functions the fixture modules call back
// into, module folders made of fixture modules, sectioned script texts and
// an engine object over them with test services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/quill_engine_object.h"
#include "host/script_host.h"
#include "tests/fake_clock/fake_clock.h"

namespace hosttest
{

inline constexpr const char* kFixtureClockGuid = "{11111111-2222-3333-4444-555555555555}";
inline constexpr const char* kOtherClockGuid = "{AAAAAAAA-2222-3333-4444-555555555555}";

// "Module:Event" for every Init and Term of a fixture module, in order.
std::vector<std::string>& Events();

// What a clock fixture module answers: its definitions (XML text) and the
// clock that qzxCreateClock hands out.
struct ClockModule
{
    std::string definitions;
    CClock* clock = nullptr;
};
std::map<std::string, ClockModule>& ClockModules();

// A definitions text offering one clock of that GUID and file name.
std::string ClockDefinitionsXml(const std::string& guid, const std::string& filename);

// The clock information section naming a clock.
std::string ClockInfoSection(const std::string& guid);
// A section with its markers, each marker line ended by `lineEnd`.
std::string Section(const std::string& name, const std::string& body, const std::string& lineEnd = "\n");
// Clock information for the fixture clock plus a design script.
std::string ScriptWithClock(const std::string& design, const std::string& guid = kFixtureClockGuid);

// A fresh folder below the system's temporary folder, removed at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Copies the fixture module of that form into the folder.
void AddFixture(const std::filesystem::path& folder, const std::string& form, const std::string& name);

// Test services: no sleep, a yield the test sets, the experiments folder
// the test sets, everything else the defaults.
ScriptHostServices TestServices();
extern std::function<void()> g_yield;
// How many run-timing scopes the host has open (begun and not ended).
extern int g_runTimingOpen;
extern std::filesystem::path g_experimentsFolder;

// An engine object over the folders, with debug output gathered; released
// at the end.
class EngineFixture
{
public:
    EngineFixture(const std::filesystem::path& moduleFolder, const std::filesystem::path& hostFolder);
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    CComQuillEngine& Engine() { return *m_engine; }
    CScriptHost& Host() { return m_engine->GetHost(); }
    const std::string& Output() const { return m_output; }
    void ClearOutput() { m_output.clear(); }
    // Releases the object now.
    void Release();

    struct RunResult
    {
        bool succeeded = false;
        int32_t line = -1;
        int32_t number = -1;
        std::string text;
        std::string outputFiles;
    };
    RunResult Run(const std::string& script);

private:
    CComQuillEngine* m_engine = nullptr;
    std::string m_output;
};

} // namespace hosttest
