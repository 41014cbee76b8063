#include "launcher/runtime_client.h"

#include "host/iquill_engine.h"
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

// Releases an interface when it leaves scope.
template <typename T> struct Released
{
    T* object = nullptr;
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

void CRuntimeClient::RunTask(const std::string& runtimePath, const std::string& taskPath,
                             const ScriptKey& key, int32_t& number, std::string& message, RunDetails* details)
{
    try
    {
        // RTLD_LOCAL: the host's exports are reached through this handle
        // only. The library stays loaded until the program ends.
        void* library = ::dlopen(NormalizeSeparators(runtimePath).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        auto getEngine =
            reinterpret_cast<tessaly::GetQuillEngineFunction>(::dlsym(library, "GetQuillEngine"));
        if (!getEngine)
            return;
        tessaly::HRESULT result = tessaly::HrFail;
        Released<tessaly::IUnknown> unknown{getEngine(&result)};
        if (result != tessaly::HrOk || !unknown.object)
            return;
        Released<tessaly::IQuillEngine> engine;
        void* queried = nullptr;
        if (unknown.object->QueryInterface(tessaly::IID_IQuillEngine, &queried) != tessaly::HrOk || !queried)
            return;
        engine.object = static_cast<tessaly::IQuillEngine*>(queried);
        // The script's debug output goes to standard output as it comes, as
        // tessaly-run shows it.
        Released<tessaly::IQuillEngineHost> host;
        if (unknown.object->QueryInterface(tessaly::IID_IQuillEngineHost, &queried) == tessaly::HrOk &&
            queried)
        {
            host.object = static_cast<tessaly::IQuillEngineHost*>(queried);
            host.object->SetDebugOutputCallback(&PrintDebugLine, nullptr);
        }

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
        {
            // While the task runs, a signal stops it at its next statement
            // (its files closed and kept) instead of killing the launcher.
            tessaly::StopSignals stopSignals("TrialPlayer");
            if (host.object)
                host.object->SetStopRequest(tessaly::StopSignals::Flag());
            engine.object->Run(script.c_str(), &errorLine, &errorNumber, &errorText, &files, &succeeded);
            if (host.object)
            {
                host.object->SetStopRequest(nullptr);
                host.object->SetDebugOutputCallback(nullptr, nullptr);
            }
            if (const int signal = tessaly::StopSignals::Caught())
            {
                if (details)
                    details->interrupted = true;
                std::fprintf(stderr,
                             "TrialPlayer: interrupted by %s: the task was stopped; its files stay in %s\n",
                             tessaly::StopSignals::Name(signal),
                             GetFolderOfPath(NormalizeSeparators(taskPath)).c_str());
            }
        }
        number = errorNumber;
        message = errorText;
        if (details)
            details->outputFiles = files;
    }
    catch (...)
    {
        // Out of memory while reading the task: reported as a run that was
        // not reached.
    }
}

} // namespace trialplayer
