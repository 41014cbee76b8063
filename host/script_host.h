// CScriptHost: the work behind the engine interface. It finds the extension
// modules and creates the engine instance with them, compiles the prelude
// and the script sections, selects, creates and starts the realtime clock,
// runs the script's Main on the calling thread, records compile and
// run-time errors with lines counted in the script, and restores the run's
// state afterwards.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/extension_info.h"
#include "host/host_services.h"
#include "host/runtime_version.h"
#include "platform/xml/xml_document.h"
#include "quill/qzvm.h"

class CClock;

// Where the host looks: the extension modules (TrialCore's own folder), the
// clock modules (the host program's folder) and the file whose version
// record is the run-time version (TrialCore's own file).
struct ScriptHostFolders
{
    std::filesystem::path moduleFolder;
    std::filesystem::path hostProgramFolder;
    std::filesystem::path versionFile;
};

// An error as the host keeps it: number, line in the compiled text (prelude
// included), the text and the debug-output form.
struct RunErrorRecord
{
    int32_t number = 0;
    uint16_t line = 0;
    std::string text;
    std::string formatted;
};

// Result codes of Run.
enum : int32_t
{
    RunSucceeded = 0,
    RunCompileFailed = 1,
    RunScriptNotCreated = 2,
    RunThreadNotCreated = 3,
    RunFailed = 4, // no instance, no clock factory, or a run-time error
    RunClockInitFailed = 5,
    RunClockNotAdvancing = 6,
    RunClockError = 7,
    RunNoClockInfo = 501,
    RunClockNotFound = 502,
    RunClockFilenameMissing = 503,
    RunClockModuleNotLoaded = 504,
    RunClockNotCreated = 505,
    RunClockCreateError = 506,
    RunClockModuleNotHandedOut = 507,
    RunInternalFailure = -1,
};

inline constexpr int32_t kObjectVariableNotSet = 91;
inline constexpr const char* kObjectVariableNotSetText =
    "Value of the Object variable has not been set or is invalid. Check where the variable is assigned to "
    "confirm it is being associated with a valid object reference.";
inline constexpr const char* kInstanceIsNull = "Internal Error: Instance is null";

// The experiment's name reduced to a file name of the current folder (no
// separators, no characters a file name cannot hold); empty when nothing
// usable is left.
std::string ExperimentFileName(const std::string& name);

// The engine's host-string request: 4044 asks for the key path of the
// engine's user settings. The text's length, or -1 (buffer untouched) for
// another request or a buffer too small for the text and its terminator.
int32_t AnswerHostString(int16_t request, char* buffer, uint16_t size);

class CScriptHost
{
public:
    using StatusCallback = void (*)(void* data, const char* text);

    CScriptHost(ScriptHostFolders folders, ScriptHostServices services);
    ~CScriptHost();
    CScriptHost(const CScriptHost&) = delete;
    CScriptHost& operator=(const CScriptHost&) = delete;

    // Finds the modules, creates the engine instance and sets its options;
    // false when no instance could be created. Does nothing once it exists.
    bool LoadExtensions();
    // Shuts the script objects down, destroys the instance (every module's
    // Term) and frees the modules.
    void ReleaseInstance();
    bool HasInstance() const { return m_hInstance != nullptr; }
    qzHINSTANCE GetInstance() const { return m_hInstance; }

    // The XML sections of the current call (null nodes when absent).
    void SetSections(const tessaly::xml::XmlNode& dataSections, const tessaly::xml::XmlNode& clockInfo);

    // Compiles prelude + script and frees the code; true when it compiled.
    bool Compile(const std::string& scriptText);
    // Compiles and runs; one of the result codes above.
    int32_t Run(const std::string& designScript, const std::string& protectedScript);

    // Prints a warning through the debug object for every module that was
    // not handed to the engine.
    void ReportModulesNotLoaded();

    std::string BuildPrelude();
    int32_t GetPreludeLineCount();
    // A line of the compiled text as a script line: 0 for no line or a
    // line inside the prelude.
    int32_t ToScriptLine(int32_t compiledLine);

    int32_t GetCompileErrorLine() const { return m_nCompileErrorLine; }
    int32_t GetCompileErrorColumn() const { return m_nCompileErrorColumn; }
    const std::string& GetCompileErrorText() const { return m_strCompileErrorText; }
    int32_t GetCompileErrorNumber() const { return m_nCompileErrorNumber; }
    // Handed to the run loop for every run (see IQuillEngineHost).
    void SetStopRequest(const volatile std::sig_atomic_t* flag) { m_stopRequest = flag; }
    // The last run's error: its line in the compiled text (0 for a failure
    // of the host's own steps), and the record.
    int32_t GetRunErrorLine() const { return m_nRunErrorLine; }
    RunErrorRecord& GetRunError() { return m_runError; }
    const std::string& GetOutputFiles() const { return m_strOutputFiles; }
    // What the last run could not do with its data, one line each.
    const std::string& GetRunNotices() const { return m_strRunNotices; }

    void SetStatusCallback(StatusCallback callback, void* data);
    const std::vector<std::unique_ptr<CExtensionInfo>>& GetExtensions() const { return m_extensions; }

private:
    // What the run has done to its realtime clock so far.
    struct ClockState
    {
        CClock* clock = nullptr;
        bool installed = false;
        bool initialised = false;
    };

    static int16_t OnModuleName(char* buffer, size_t size, void* context);
    static void OnCompileError(void* data, const char* text, int32_t number, int32_t line, int32_t column,
                               int32_t fatal, qzHTHREAD thread, intptr_t reserved);
    static int32_t OnCompileProgress(void* context, int32_t line);
    static void OnRuntimeError(void* data, const char* text, int32_t number, int32_t line, int32_t column,
                               int32_t fatal, qzHTHREAD thread, intptr_t reserved);
    static void OnYield(qzHTHREAD thread, void* context);
    static int32_t OnHostString(intptr_t value, int16_t request, char* buffer, uint16_t size);

    void SetInstanceOptions();
    CFileVersion2 ReadRuntimeVersion();
    // Compiles prelude + script through the compile request; the engine's
    // result (0: compiled).
    int32_t CompileSource(const std::string& scriptText);
    void RecordRuntimeError(RunErrorRecord& record, const char* text, int32_t number, int32_t line);
    void SignalYieldError(qzHTHREAD thread, int32_t number, const std::string& text, bool fatal);
    // A failure of the host's own steps: no script line.
    void RecordHostFailure(int32_t number, const std::string& text);
    void ShowStatus(const char* text);

    int32_t StartClock(ClockState& clock);
    // Undoes what a run had set up when it ends early.
    void AbandonRun(qzHTHREAD thread, qzHSCRIPT script, ClockState& clock);

    ScriptHostFolders m_folders;
    ScriptHostServices m_services;
    qzHINSTANCE m_hInstance = nullptr;
    QzvmCompileRequest m_request{};
    std::string m_strSource;
    int32_t m_nPreludeLineCount = -1;
    std::string m_strPrelude;
    char m_scriptBuffer[1020] = {};
    tessaly::xml::XmlNode m_dataSections;
    tessaly::xml::XmlNode m_clockInfo;
    std::vector<std::unique_ptr<CExtensionInfo>> m_extensions;

    int32_t m_nCompileErrorLine = 0;
    int32_t m_nCompileErrorColumn = 0;
    int32_t m_nCompileErrorNumber = 0;
    std::string m_strCompileErrorText;
    int32_t m_nRunErrorLine = 0;
    int32_t m_nRunErrorNumber = 0;
    RunErrorRecord m_runError;
    RunErrorRecord m_threadError;
    std::string m_strOutputFiles;
    std::string m_strRunNotices;

    const volatile std::sig_atomic_t* m_stopRequest = nullptr;
    StatusCallback m_pStatusCallback = nullptr;
    void* m_pStatusData = nullptr;
};
