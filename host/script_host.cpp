/*
 * Drives the script engine for one host. It creates an engine instance that loads the modules
 * found in the module folder, compiles script text behind the run-time #Const prelude, and runs
 * the script's Main entry on a thread through the injected services. Compile and Run only record a
 * null-instance error until LoadExtensions has created the instance, and ReleaseInstance tears
 * everything down again. Compile and Run share m_request, the cached prelude and the compile error
 * fields. The engine's callbacks reach this object through the context pointers registered in
 * SetInstanceOptions. Run-time errors collect in m_runError, and m_threadError holds errors raised
 * while a thread is inside a yield.
 */
#include "host/script_host.h"
#include "host/script_sections.h"

#include <algorithm>
#include <cstring>

#include "common/integer.h"
#include "common/random_number_generator.h"
#include "common/rte_exception.h"
#include "core/object/rte_object.h"
#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "host/clock_definition_catalog.h"
#include "host/trialcore_strings.h"
#include "platform/clock/counter.h"
#include "platform/text/format.h"

using tessaly::Format;
using tessaly::xml::XmlNode;

namespace
{

// 0x100000 bytes (1 MiB), passed as the instance's stack limit.
constexpr int32_t kStackBytes = 0x100000;
// The only host-string request that AnswerHostString answers.
constexpr int16_t kUserSettingsKeyRequest = 4044;
constexpr const char* kApplicationName = "Stagor";
constexpr const char* kEntryName = "Main";

// Holds the debug object's reference for a scope.
class DebugObject
{
public:
    // Takes the reference returned by qzxGetDebugObject and releases it only when it is non-null.
    // Copying is deleted so the reference is released exactly once.
    DebugObject() : m_debug(qzxGetDebugObject()) {}
    ~DebugObject()
    {
        if (m_debug)
        {
            m_debug->Release();
        }
    }
    DebugObject(const DebugObject&) = delete;
    DebugObject& operator=(const DebugObject&) = delete;
    CDebug* operator->() const { return m_debug; }
    explicit operator bool() const { return m_debug != nullptr; }

private:
    CDebug* m_debug;
};

} // namespace

CScriptHost::CScriptHost(ScriptHostFolders folders, ScriptHostServices services)
    : m_folders(std::move(folders)), m_services(services)
{
    // Stamped once, because the same request is reused by every compile for the life of the host.
    m_request.version = 1;
    m_request.size = sizeof(QzvmCompileRequest);
}

CScriptHost::~CScriptHost()
{
    ReleaseInstance();
}

void CScriptHost::SetStatusCallback(StatusCallback callback, void* data)
{
    m_pStatusCallback = callback;
    m_pStatusData = data;
}

void CScriptHost::ShowStatus(const char* text)
{
    if (m_pStatusCallback)
    {
        m_pStatusCallback(m_pStatusData, text);
    }
}

// ---- Modules and the instance ---------------------------------------------------------------------------

bool CScriptHost::LoadExtensions()
{
    // An existing instance means the modules are already loaded, so the call returns true without
    // rescanning the folder.
    if (m_hInstance)
    {
        return true;
    }
    // The module list is rebuilt on each instance creation. QzvmCreateInstance then pulls module
    // paths from it through OnModuleName, with this object as the context.
    m_extensions.clear();
    for (const std::filesystem::path& file : FindModuleFiles(m_folders.moduleFolder))
    {
        m_extensions.push_back(std::make_unique<CExtensionInfo>(file));
    }
    int32_t scratch = 0;
    m_hInstance = QzvmCreateInstance(QZVM_INSTANCE_VERSION, &CScriptHost::OnModuleName, &scratch, this, 32);
    if (!m_hInstance)
    {
        return false;
    }
    // The request is bound to the instance only once the instance exists.
    m_request.instance = m_hInstance;
    SetInstanceOptions();
    return true;
}

// Must run after the instance exists. Every callback is registered with this object as its context
// or data, which is how the static callbacks cast back to the host.
void CScriptHost::SetInstanceOptions()
{
    QzvmControl(m_hInstance, QZCI_STACK_LIMIT, kStackBytes, 0);
    m_request.progress = &CScriptHost::OnCompileProgress;
    m_request.progressContext = this;
    QzvmControl(m_hInstance, QZCI_SET_COMPILE_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                reinterpret_cast<intptr_t>(&CScriptHost::OnCompileError));
    QzvmControl(m_hInstance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                reinterpret_cast<intptr_t>(&CScriptHost::OnRuntimeError));
    QzvmControl(m_hInstance, QZCI_SET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(this),
                reinterpret_cast<intptr_t>(&CScriptHost::OnYield));
    QzvmControl(m_hInstance, QZCI_LOOP_YIELDS, 1, 0);
    QzvmControl(m_hInstance, QZCI_SET_CONTEXT, 0, reinterpret_cast<intptr_t>(this));
    QzvmControl(m_hInstance, QZCI_TRACE, 0, 0);
    // Relative names of the script's file statements resolve against the
    // current folder.
    auto settings = std::make_unique<QzvmSettings>();
    settings->size = sizeof(QzvmSettings);
    // The settings are changed only when reading them succeeds (returns 0); otherwise the engine
    // keeps its own.
    if (QzvmControl(m_hInstance, QZCI_GET_SETTINGS, 0, reinterpret_cast<intptr_t>(settings.get())) == 0)
    {
        std::strcpy(settings->fileFolder, ".");
        QzvmControl(m_hInstance, QZCI_SET_SETTINGS, 0, reinterpret_cast<intptr_t>(settings.get()));
    }
    QzvmControl(m_hInstance, QZCI_SET_APPLICATION_NAME, 0, reinterpret_cast<intptr_t>(kApplicationName));
    QzvmControl(m_hInstance, QZCI_SET_HOST_STRING_CALLBACK, 0,
                reinterpret_cast<intptr_t>(&CScriptHost::OnHostString));
}

// Called repeatedly by the engine. Each call hands out the next module that is complete, not yet
// handed out, and of the engine's persist version, copying its path and returning -1. It returns 0
// when none is left. For example, with three modules where the second has the wrong persist
// version, the calls return the first, then the third, then 0.
int16_t CScriptHost::OnModuleName(char* buffer, size_t size, void* context)
{
    if (!buffer || !context)
    {
        return 0;
    }
    auto* host = static_cast<CScriptHost*>(context);
    for (const auto& extension : host->m_extensions)
    {
        if (!extension->IsComplete() || extension->IsHandedOut() ||
            extension->GetPersistVersion() != QZVM_PERSIST_VERSION)
        {
            continue;
        }
        const std::string path = extension->GetPath().string();
        // The path and its terminator must fit: a 260-byte buffer takes paths of at most 259
        // characters.
        if (path.size() + 1 > size)
        {
            continue; // a path the engine cannot take is not handed out
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        extension->SetHandedOut();
        return -1;
    }
    return 0;
}

// Answers only the user-settings-key request. The text must fit with its terminator, else the call
// returns -1. It returns the length without the terminator. For example, a size of 10 accepts up
// to 9 characters and returns that count.
int32_t AnswerHostString(int16_t request, char* buffer, uint16_t size)
{
    std::string text;
    if (request != kUserSettingsKeyRequest || !buffer ||
        !trialcore::LoadTrialCoreString(trialcore::kUserSettingsKeyString, text) || text.size() >= size)
    {
        return -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
}

int32_t CScriptHost::OnHostString(intptr_t, int16_t request, char* buffer, uint16_t size)
{
    return AnswerHostString(request, buffer, size);
}

// Warns about each module that OnModuleName never handed out, including those skipped for their
// persist version or path length. Nothing is said when there is no debug object.
void CScriptHost::ReportModulesNotLoaded()
{
    DebugObject debug;
    if (!debug)
    {
        return;
    }
    for (const auto& extension : m_extensions)
    {
        if (extension->IsHandedOut())
        {
            continue;
        }
        debug->Print2(
            "WARNING: '%s' failed to load and is not included in the runtime (load state/error = %i/%i "
            "version/expected = %i/%i)",
            extension->GetPath().filename().string(), extension->GetLoadState(),
            static_cast<int32_t>(extension->GetLastError()), extension->GetPersistVersion(),
            QZVM_PERSIST_VERSION);
        // The loader's own reason names the cause the numbers only hint at.
        if (!extension->GetLoadError().empty())
            debug->Print2("WARNING: '%s': %s", extension->GetPath().filename().string(),
                          extension->GetLoadError());
    }
}

// The order matters. The end request is set so that a module's wait can still end, objects are
// shut down before the instance is destroyed, and then the end request is withdrawn. Clearing the
// module list makes the next LoadExtensions rescan the folder.
void CScriptHost::ReleaseInstance()
{
    if (!m_hInstance)
    {
        return;
    }
    // A module may wait here for a person (the ended run's control panel
    // until the experimenter closes it): a signal still ends that wait.
    if (m_services.setEndRequest)
        m_services.setEndRequest(m_stopRequest);
    CRteObject::ShutdownAll();
    QzvmDestroyInstance(m_hInstance);
    if (m_services.setEndRequest)
        m_services.setEndRequest(nullptr);
    m_hInstance = nullptr;
    m_request.instance = nullptr;
    m_extensions.clear();
}

void CScriptHost::SetSections(const XmlNode& dataSections, const XmlNode& clockInfo)
{
    m_dataSections = dataSections;
    m_clockInfo = clockInfo;
}

namespace
{

QzvmEntry MainEntry()
{
    QzvmEntry entry{};
    // The entry is zero-initialised and copies at most size minus 1 characters, so the name stays
    // terminated.
    std::strncpy(entry.name, kEntryName, sizeof entry.name - 1);
    return entry;
}

bool HasMainEntry(qzHCODE code)
{
    const QzvmEntry entry = MainEntry();
    return QzvmCheckEntry(code, &entry) == QZVM_ENTRY_OK;
}

} // namespace

// ---- Prelude and compile --------------------------------------------------------------------------------

CFileVersion2 CScriptHost::ReadRuntimeVersion()
{
    // A failed Read is ignored: the fields stay zero and the prelude is still built from the
    // zeros.
    CFileVersion2 version;
    version.Read(m_folders.versionFile, true, true);
    return version;
}

std::string CScriptHost::BuildPrelude()
{
    return ::BuildPrelude(ReadRuntimeVersion());
}

// A negative count means the prelude is not built yet. It is built and cached once, so the version
// file is read here only on the first call.
int32_t CScriptHost::GetPreludeLineCount()
{
    if (m_nPreludeLineCount < 0)
    {
        m_strPrelude = BuildPrelude();
        m_nPreludeLineCount = CountLineFeeds(m_strPrelude);
    }
    return m_nPreludeLineCount;
}

int32_t CScriptHost::ToScriptLine(int32_t compiledLine)
{
    if (compiledLine <= 0)
    {
        return 0;
    }
    return std::max(0, compiledLine - GetPreludeLineCount());
}

// The prelude is prepended, so error lines count the prelude's lines. The source is kept in
// m_strSource because the request points into it during the compile.
int32_t CScriptHost::CompileSource(const std::string& scriptText)
{
    GetPreludeLineCount();
    m_strSource = m_strPrelude + scriptText;
    m_strCompileErrorText.clear();
    m_nCompileErrorNumber = 0;
    m_request.source = m_strSource.c_str();
    m_request.code = nullptr;
    const int32_t result = QzvmCompile(&m_request);
    m_nCompileErrorLine = m_request.errorLine;
    m_nCompileErrorColumn = m_request.errorColumn;
    // OnCompileError may already have set the number during QzvmCompile. Otherwise the request's
    // number is used, then the result. For example, result 5 with no callback and errorNumber 0
    // gives 5.
    if (result != 0 && m_nCompileErrorNumber == 0)
    {
        m_nCompileErrorNumber = m_request.errorNumber != 0 ? m_request.errorNumber : result;
    }
    // Cleared because the pointer into m_strSource is valid only until the next compile changes
    // it.
    m_request.source = nullptr;
    return result;
}

bool CScriptHost::Compile(const std::string& scriptText)
{
    if (!m_hInstance)
    {
        m_strCompileErrorText = kInstanceIsNull;
        m_nCompileErrorLine = 0;
        m_nCompileErrorColumn = 0;
        m_request.errorLine = 0;
        m_request.errorColumn = 0;
        return false;
    }
    // A module that did not load is said before the compile, which fails
    // on its types with errors that do not name it.
    ReportModulesNotLoaded();
    const int32_t result = CompileSource(scriptText);
    if (result != 0)
    {
        ShowStatus("Ready");
        m_request.code = nullptr;
        return false;
    }
    m_nCompileErrorLine = 0;
    m_nCompileErrorColumn = 0;
    m_request.errorLine = 0;
    m_request.errorColumn = 0;
    // A script that compiles but has nowhere to start would only fail when
    // run: it is a compile failure here.
    const bool hasMain = HasMainEntry(m_request.code);
    QzvmFreeCode(m_request.code);
    m_request.code = nullptr;
    ShowStatus("Ready");
    if (!hasMain)
    {
        m_nCompileErrorNumber = kScriptNoSubMain;
        m_strCompileErrorText = kScriptNoSubMainText;
        return false;
    }
    return true;
}

void CScriptHost::OnCompileError(void* data, const char* text, int32_t number, int32_t, int32_t, int32_t,
                                 qzHTHREAD, intptr_t)
{
    if (!data)
    {
        return;
    }
    auto* host = static_cast<CScriptHost*>(data);
    try
    {
        // Only the text and number are kept. Every exception is caught, so none crosses back into
        // the engine.
        host->m_strCompileErrorText = text ? text : "";
        host->m_nCompileErrorNumber = number;
    }
    catch (...)
    {
    }
}

int32_t CScriptHost::OnCompileProgress(void* context, int32_t line)
{
    auto* host = static_cast<CScriptHost*>(context);
    if (!host || !host->m_pStatusCallback)
    {
        return 0;
    }
    try
    {
        // Subtracts the prelude's lines, so the status counts script lines rather than compiled
        // lines.
        const uint16_t scriptLine = static_cast<uint16_t>(line - host->GetPreludeLineCount());
        host->ShowStatus(Format("Compiling line %u...", scriptLine).c_str());
    }
    catch (...)
    {
    }
    // Returns 0 when there is no status callback and 1 otherwise, including when formatting threw.
    return 1;
}

// ---- Run ------------------------------------------------------------------------------------------------

void CScriptHost::RecordHostFailure(int32_t number, const std::string& text)
{
    // A failure of the host itself has no script line, so the formatted text is the plain text,
    // without a Runtime Error header.
    m_runError.number = number;
    m_runError.line = 0;
    m_runError.text = text;
    m_runError.formatted = text;
    m_nRunErrorNumber = number;
    m_nRunErrorLine = 0;
}

// Undoes a partly started run. Each step runs only for what was set up, and the real-time clock is
// cleared only while it is still this run's clock.
void CScriptHost::AbandonRun(qzHTHREAD thread, qzHSCRIPT script, ClockState& clock)
{
    if (clock.initialised && clock.clock)
    {
        try
        {
            clock.clock->Stop();
            clock.clock->UnInit();
        }
        catch (...)
        {
        }
    }
    if (clock.installed && qzxGetRealtimeClock() == clock.clock)
    {
        qzxSetRealtimeClock(nullptr);
    }
    if (thread)
    {
        QzvmDestroyThread(thread);
    }
    if (script)
    {
        QzvmDestroyScript(script);
    }
}

// Returns RunFailed, RunCompileFailed, RunThreadNotCreated, RunScriptNotCreated,
// RunInternalFailure, StartClock's code, or RunSucceeded. The error number and line survive in
// m_nRunErrorNumber and m_nRunErrorLine.
int32_t CScriptHost::Run(const std::string& designScript, const std::string& protectedScript)
{
    m_strOutputFiles.clear();
    m_strRunNotices.clear();
    // Every run reports only its own errors.
    m_runError = RunErrorRecord();
    m_threadError = RunErrorRecord();
    m_nRunErrorNumber = 0;
    m_nRunErrorLine = 0;
    if (!m_hInstance)
    {
        RecordHostFailure(0, kInstanceIsNull);
        return RunFailed;
    }

    ReportModulesNotLoaded();
    // The design script and protected script compile as one text after the prelude.
    if (CompileSource(designScript + protectedScript) != 0)
    {
        ShowStatus("Ready");
        m_request.code = nullptr;
        // A compile failure is the run's error, with the compiler's line.
        m_runError.number = m_nCompileErrorNumber;
        // This is the compiled line, prelude included, truncated to 16 bits.
        m_runError.line = static_cast<uint16_t>(m_nCompileErrorLine);
        m_runError.text = m_strCompileErrorText;
        m_runError.formatted = m_strCompileErrorText;
        m_nRunErrorNumber = m_runError.number;
        m_nRunErrorLine = m_nCompileErrorLine;
        return RunCompileFailed;
    }
    ShowStatus("Ready");
    m_request.errorLine = 0;
    m_request.errorColumn = 0;

    QzvmEntry entry = MainEntry();
    int32_t entryResult = QzvmCheckEntry(m_request.code, &entry);
    if (entryResult != QZVM_ENTRY_OK)
    {
        QzvmFreeCode(m_request.code);
        m_request.code = nullptr;
        RecordHostFailure(kScriptNoSubMain, kScriptNoSubMainText);
        return RunThreadNotCreated;
    }
    // The code is freed as soon as the script exists, or fails to, so only the script holds it
    // from here on.
    qzHSCRIPT script =
        QzvmCreateScript(m_hInstance, m_request.code, &entryResult, m_scriptBuffer, sizeof m_scriptBuffer);
    QzvmFreeCode(m_request.code);
    m_request.code = nullptr;
    if (!script)
    {
        return RunScriptNotCreated;
    }

    // An empty data-sections node is passed as null.
    m_services.setDataSections(m_dataSections ? &m_dataSections : nullptr);
    const CFileVersion2 version = ReadRuntimeVersion();
    m_services.initRuntimeVersion(
        static_cast<int32_t>(version.m_nMajor), static_cast<int32_t>(version.m_nMinor),
        static_cast<int32_t>(version.m_nInternal), static_cast<int32_t>(version.m_nBuild),
        static_cast<unsigned char>(version.m_cPatch), version.m_nServicePack);

    // The same Main entry that was checked above starts the thread.
    qzHTHREAD thread = QzvmCreateThread(script, &entry, QZTC_PROCEDURE, &entryResult);
    ClockState clock;
    if (!thread)
    {
        AbandonRun(nullptr, script, clock);
        return RunThreadNotCreated;
    }
    QzvmControl(thread, QZCT_SET_USER_DATA, 0, 0);
    QzvmControl(thread, QZCT_SET_YIELD_MODE, 1, 0);

    const int32_t clockResult = StartClock(clock);
    if (clockResult != RunSucceeded)
    {
        AbandonRun(thread, script, clock);
        return clockResult;
    }

    CRandomNumberGenerator* generator = qzxGetRandomNumberGenerator();
    if (!generator)
    {
        AbandonRun(thread, script, clock);
        return RunInternalFailure;
    }
    // Seeded from the performance counter, so each run draws a different sequence.
    generator->SetSeed(static_cast<uint32_t>(tessaly::PerformanceCounter()));

    // The stop request is live only for the run and is withdrawn right after the thread ends.
    m_services.setStopRequest(m_stopRequest);
    ShowStatus("Running...");
    {
        DebugObject debug;
        if (debug)
        {
            debug->SetScriptInfo(script, designScript, GetPreludeLineCount());
        }
    }
    // Reset here so that an error recorded during the run can be told apart afterwards.
    m_runError.number = 0;
    m_runError.line = 0;
    int32_t endedWith;
    {
        // The script thread runs raised, and its waits paced, only while the
        // script runs; the scope ends on every way out of the run.
        struct RunTiming
        {
            const ScriptHostServices& services;
            // With no begin function the scope is null, and the end function is still called with
            // it.
            void* scope = services.beginRunTiming ? services.beginRunTiming() : nullptr;
            ~RunTiming()
            {
                if (services.endRunTiming)
                    services.endRunTiming(scope);
            }
        } timing{m_services};
        // Through BaseKit's thread runner, as every nested thread runs:
        // the control panel's Pause (and a break condition, Debug.Break)
        // stops Main at its next statement or yield pass, and the runner
        // holds it in the debugger loop until Resume, Step, Exit or Abort.
        // A run-time error reaches OnRuntimeError from the runner once the
        // thread has ended.
        endedWith = m_services.runThread(thread);
    }
    m_services.setStopRequest(nullptr);
    ShowStatus("Ready");
    if (endedWith != 0 && m_runError.number == 0)
    {
        // The run ended with an error that never reached the callback: it
        // is still the run's error, at the line the thread stopped on.
        RecordRuntimeError(m_runError, "", endedWith,
                           static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LINE, 0, 0) & 0xFFFF));
    }

    // The line is updated only when there is an error, so a clean run leaves it at 0 from the
    // reset.
    m_nRunErrorNumber = m_runError.number;
    if (m_nRunErrorNumber != 0)
    {
        m_nRunErrorLine = m_runError.line;
    }
    m_strOutputFiles = m_services.getOutputFiles();
    m_strRunNotices = m_services.getRunNotices ? m_services.getRunNotices() : std::string();
    // Exceptions from stopping the clock are swallowed so that the remaining teardown still runs.
    try
    {
        clock.clock->Stop();
        clock.clock->UnInit();
    }
    catch (...)
    {
    }
    // Teardown runs generator, thread, script, then asks the instance to release what it no longer
    // uses, and finally restores the input state.
    qzxDestroyRandomNumberGenerator(generator);
    QzvmDestroyThread(thread);
    QzvmDestroyScript(script);
    QzvmControl(m_hInstance, QZCI_RELEASE_UNUSED, 0, 0);
    m_services.restoreInputState();
    return m_nRunErrorNumber != 0 ? RunFailed : RunSucceeded;
}

void CScriptHost::RecordRuntimeError(RunErrorRecord& record, const char* text, int32_t number, int32_t line)
{
    if (number == record.number)
    {
        return;
    }
    const std::string given = text ? text : "";
    record.number = number;
    record.line = static_cast<uint16_t>(line);
    record.text = given;
    record.formatted =
        Format("Runtime Error (Line %u)\r\n%ld: %s\r\n", ToScriptLine(record.line), number,
               number == kObjectVariableNotSet ? std::string(kObjectVariableNotSetText) : given);
}

void CScriptHost::OnRuntimeError(void* data, const char* text, int32_t number, int32_t line, int32_t, int32_t,
                                 qzHTHREAD, intptr_t)
{
    auto* host = static_cast<CScriptHost*>(data);
    if (!host || number == host->m_runError.number)
    {
        return;
    }
    try
    {
        // A matching thread error came from a yield and already holds its own line and text, so it
        // is copied whole. After printing, every object is shut down.
        if (number == host->m_threadError.number)
        {
            host->m_runError = host->m_threadError;
        }
        else
        {
            host->RecordRuntimeError(host->m_runError, text, number, line);
        }
        {
            DebugObject debug;
            if (debug)
            {
                debug->Print(host->m_runError.formatted);
            }
        }
        CRteObject::ShutdownAll();
    }
    catch (...)
    {
    }
}

void CScriptHost::SignalYieldError(qzHTHREAD thread, int32_t number, const std::string& text, bool fatal)
{
    // The line is read before recording, so the thread error record holds it when OnRuntimeError
    // copies that record.
    const int32_t line = static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LINE, 0, 0) & 0xFFFF);
    RecordRuntimeError(m_threadError, text.c_str(), number, line);
    // Main runs through the runner too, so the runner of the waiting thread
    // takes the error, and the run-time error callback then takes number,
    // line and text from the thread error record.
    m_services.threadSignalError(thread, number, text.c_str(),
                                 static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LINE, 0, 0) & 0xFFFF), 0,
                                 fatal);
    // The signal carries the number alone; raised on the thread as well, the error reaches the script as the
    // yield returns, at the statement the yield came in, with its own text (the engine then drops the
    // signal of the same number).
    QzvmRaiseError(thread, fatal ? 1 : 0, number, text.c_str());
}

// Each yield calls the services' yield. A CRteException keeps its own fatal flag, a CInteger
// exception is treated as fatal, and anything else becomes error -999, also fatal. The outer catch
// also guards SignalYieldError itself.
void CScriptHost::OnYield(qzHTHREAD thread, void* context)
{
    auto* host = static_cast<CScriptHost*>(context);
    if (!host)
    {
        return;
    }
    try
    {
        try
        {
            host->m_services.yield(true);
        }
        catch (const CRteException& error)
        {
            host->SignalYieldError(thread, static_cast<int32_t>(error.ErrNum()), error.ErrMsg(),
                                   error.IsFatal());
        }
        catch (const CInteger::CIntegerException& error)
        {
            host->SignalYieldError(thread, error.GetNumber(), error.GetText(), true);
        }
        catch (...)
        {
            host->SignalYieldError(thread, -999, "Unknown Internal Error", true);
        }
    }
    catch (...)
    {
        // Nothing may leave the callback into the engine.
    }
}
