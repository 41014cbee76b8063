#include "launcher/runtime_client.h"

#include "host/iquill_engine.h"
#include "host/script_sections.h"
#include "launcher/des_cbc.h"
#include "launcher/launcher_utils.h"
#include "launcher/launcher_xml.h"
#include "platform/signal/stop_signals.h"

#include <cstdio>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

namespace trialplayer
{

namespace
{

// The engine's number for a run stopped by the abort keys or a signal.
constexpr int32_t kRuntimeStoppedByUser = 10004;

// Releases an interface when it leaves scope.
template <typename T> struct Released
{
    T* object = nullptr;
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released()
    {
        if (object)
            object->Release();
    }
};

// One printed text as one output line (its own line ends dropped).
void PrintDebugLine(void*, const char* text)
{
    std::string_view line(text ? text : "");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The script host's engine, from the library at a path. The library stays
// loaded until the program ends: modules it loaded may still be referenced.
struct HostEngine
{
    // Empty when it worked; otherwise why not.
    std::string Open(const std::string& runtimePath)
    {
        // RTLD_LOCAL: the host's exports are reached through this handle
        // only.
        void* library = ::dlopen(NormalizeSeparators(runtimePath).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            const char* why = ::dlerror();
            return "cannot load " + runtimePath + (why ? std::string(": ") + why : std::string());
        }
        auto getEngine =
            reinterpret_cast<tessaly::GetQuillEngineFunction>(::dlsym(library, "GetQuillEngine"));
        if (!getEngine)
            return runtimePath + " has no GetQuillEngine";
        tessaly::HRESULT result = tessaly::HrFail;
        unknown.object = getEngine(&result);
        void* queried = nullptr;
        if (result != tessaly::HrOk || !unknown.object ||
            unknown.object->QueryInterface(tessaly::IID_IQuillEngine, &queried) != tessaly::HrOk || !queried)
            return runtimePath + " gives no engine (result " + std::to_string(result) + ")";
        engine.object = static_cast<tessaly::IQuillEngine*>(queried);
        // The script's debug output goes to standard output as it comes, as
        // tessaly-run shows it.
        if (unknown.object->QueryInterface(tessaly::IID_IQuillEngineHost, &queried) == tessaly::HrOk &&
            queried)
        {
            host.object = static_cast<tessaly::IQuillEngineHost*>(queried);
            host.object->SetDebugOutputCallback(&PrintDebugLine, nullptr);
        }
        return {};
    }

    // Compiles without running; false with the error and its place.
    bool Compile(const std::string& script, ScriptError& error)
    {
        tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
        error = ScriptError();
        const tessaly::HRESULT hr =
            engine.object->Compile(script.c_str(), &error.line, &error.column, &error.text, &succeeded);
        if (hr == tessaly::HrOk && succeeded == tessaly::VariantTrue)
            return true;
        if (ExceptionOf(hr, error.number, error.text))
            return false;
        error.number = host.object ? host.object->GetCompileErrorNumber() : 0;
        error.fileLine = FileLineOf(script, error.line);
        return false;
    }

    // The engine refused the call with a dispatch exception (a system it does not run on): its code and
    // text as the error.
    bool ExceptionOf(tessaly::HRESULT hr, int32_t& number, std::string& text)
    {
        tessaly::ExceptionInfo exception;
        if (hr != tessaly::HrDispatchException || !host.object || !host.object->GetLastException(&exception))
            return false;
        number = exception.code;
        text = exception.description;
        return true;
    }

    static int32_t FileLineOf(const std::string& script, int32_t line)
    {
        return line > 0 ? CScriptSections(script).FileLineOf(line) : 0;
    }

    ~HostEngine()
    {
        if (host.object)
            host.object->SetDebugOutputCallback(nullptr, nullptr);
    }

    // Released in reverse order: the engine object goes last.
    Released<tessaly::IUnknown> unknown;
    Released<tessaly::IQuillEngine> engine;
    Released<tessaly::IQuillEngineHost> host;
};

} // namespace

std::vector<uint8_t> ReadTaskScriptBytes(const std::string& taskPath)
{
    auto document = LoadXmlDocument(taskPath);
    if (!document)
        return {};
    XmlNode qzs = document->AsNode().SelectSingleNode("QZS");
    if (!qzs)
        return {};
    std::string type;
    return ReadNodeBytes(qzs, type);
}

bool CompileScript(const std::string& runtimePath, const std::string& script, ScriptError& error)
{
    error = ScriptError();
    try
    {
        HostEngine host;
        const std::string why = host.Open(runtimePath);
        if (!why.empty())
        {
            error.number = -1;
            error.text = why;
            return false;
        }
        return host.Compile(script, error);
    }
    catch (const std::exception& e)
    {
        error.number = -1;
        error.text = e.what();
    }
    return false;
}

void CRuntimeClient::RunTask(const std::string& runtimePath, const std::string& taskPath,
                             const ScriptKey& key, int32_t& number, std::string& message, RunDetails* details)
{
    try
    {
        // While the task runs, a signal stops it at its next statement (its
        // files closed and kept) instead of killing the launcher; and while
        // the engine goes (declared after, so released first), a signal
        // ends what the modules wait for there, such as the ended run's
        // control panel waiting for Exit, so that the launcher still
        // archives the run.
        tessaly::StopSignals stopSignals("TrialPlayer");
        HostEngine host;
        if (!host.Open(runtimePath).empty())
            return;

        std::vector<uint8_t> bytes = ReadTaskScriptBytes(taskPath);
        if (bytes.empty())
            return;
        const std::string script = DesCbcDecipherToText(bytes.data(), bytes.size(), key.key, key.iv);

        // Data files the run writes with relative names land in the task's
        // folder, and the task's startup-info file is read from there.
        if (::chdir(GetFolderOfPath(NormalizeSeparators(taskPath)).c_str()) != 0)
            return;

        int32_t errorLine = 0;
        int32_t errorNumber = -1;
        std::string errorText;
        std::string files;
        tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
        bool interrupted = false;
        {
            // The flag stays handed to the host after the run: the engine's
            // release reads it.
            if (host.host.object)
                host.host.object->SetStopRequest(tessaly::StopSignals::Flag());
            const tessaly::HRESULT hr = host.engine.object->Run(script.c_str(), &errorLine, &errorNumber,
                                                                &errorText, &files, &succeeded);
            host.ExceptionOf(hr, errorNumber, errorText);
            if (const int signal = tessaly::StopSignals::Caught())
            {
                interrupted = true;
                std::fprintf(stderr,
                             "TrialPlayer: interrupted by %s: the task was stopped; its files stay in %s\n",
                             tessaly::StopSignals::Name(signal),
                             GetFolderOfPath(NormalizeSeparators(taskPath)).c_str());
            }
        }
        number = errorNumber;
        message = errorText;
        if (details)
        {
            details->outputFiles = files;
            details->interrupted = interrupted;
            details->failed = succeeded != tessaly::VariantTrue;
            details->notices = host.host.object ? host.host.object->GetRunNotices() : std::string();
            if (succeeded != tessaly::VariantTrue && errorNumber != kRuntimeStoppedByUser)
            {
                ScriptError& error = details->error;
                error.number = errorNumber;
                error.text = errorText;
                error.line = errorLine;
                error.fileLine = HostEngine::FileLineOf(script, errorLine);
                // A run reports no column; a script that does not compile
                // has one, which the compiler gives again.
                ScriptError compiled;
                if (!host.Compile(script, compiled) && compiled.line == errorLine)
                    error.column = compiled.column;
            }
        }
    }
    catch (...)
    {
        // Out of memory while reading the task: reported as a run that was
        // not reached.
    }
}

} // namespace trialplayer
