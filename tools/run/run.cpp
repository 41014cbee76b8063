// tessaly-run: runs a sectioned script file through TrialCore.so from the
// program's own folder. The script's debug output appears on standard
// output as it runs; then the error line, number and text and the output
// files are printed. Exit status 0 when the script compiled and ran without
// error, 1 when it failed, 2 when it could not be started, 128 + the signal
// when SIGINT, SIGTERM or SIGHUP interrupted it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "host/iquill_engine.h"
#include "host/script_sections.h"
#include "platform/module/module.h"
#include "platform/signal/file_size_limit.h"
#include "platform/signal/stop_signals.h"

namespace
{

constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;

void PrintUsage()
{
    std::cerr << "usage: tessaly-run [--compile-only] [--status] SCRIPT\n"
                 "  Runs the sectioned script file through TrialCore.so beside this program.\n";
}

// A script file that cannot be handed to the host: a number and a text
// that says what and where, or number 0.
struct ReadFailure
{
    int32_t number = 0;
    std::string text;
};

// The text without a UTF-8 byte-order mark.
bool ReadScript(const std::filesystem::path& path, std::string& text, ReadFailure& failure)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
    {
        failure.number = kScriptFileIsFolder;
        failure.text = path.string() + " is a folder, not a script file.";
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    {
        text.erase(0, 3);
    }
    if (const int32_t line = CScriptSections::FindNulLine(text))
    {
        failure.number = kScriptFileNulByte;
        failure.text = "The script file holds a NUL byte on file line " + std::to_string(line) +
                       ": it is not a text file.";
    }
    return true;
}

// "Error line" counts lines of the design script; the file's own line is
// what an editor shows.
void PrintFileLine(const std::string& script, int32_t line)
{
    if (const int32_t fileLine = CScriptSections(script).FileLineOf(line))
    {
        std::cout << "File line: " << fileLine << '\n';
    }
}

// One printed text as one output line (its own line ends dropped).
void PrintLine(void*, const char* text)
{
    std::string_view line(text ? text : "");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.remove_suffix(1);
    }
    std::cout << line << '\n' << std::flush;
}

void PrintStatus(void*, const char* text)
{
    std::cerr << "[" << (text ? text : "") << "]\n";
}

template <typename T> struct Released
{
    T* object = nullptr;
    ~Released() { Reset(); }
    void Reset()
    {
        if (object)
        {
            object->Release();
        }
        object = nullptr;
    }
};

int RunMain(int argc, char** argv)
{
    bool compileOnly = false;
    bool status = false;
    std::filesystem::path scriptPath;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view arg = argv[i];
        if (arg == "--compile-only")
        {
            compileOnly = true;
        }
        else if (arg == "--status")
        {
            status = true;
        }
        else if (arg == "-h" || arg == "--help")
        {
            PrintUsage();
            return 0;
        }
        else if (scriptPath.empty() && !arg.starts_with("--"))
        {
            scriptPath = std::string(arg);
        }
        else
        {
            PrintUsage();
            return kExitNotStarted;
        }
    }
    if (scriptPath.empty())
    {
        PrintUsage();
        return kExitNotStarted;
    }
    std::string script;
    ReadFailure failure;
    if (!ReadScript(scriptPath, script, failure))
    {
        std::cerr << "tessaly-run: cannot read " << scriptPath << "\n";
        return kExitNotStarted;
    }
    if (failure.number != 0)
    {
        std::cout << (compileOnly ? "Compile failed." : "Run failed.") << '\n'
                  << "Error line: 0\n"
                  << "Error number: " << failure.number << '\n'
                  << "Error text: " << failure.text << '\n';
        return kExitFailed;
    }

    // From here a signal stops the run instead of killing the program.
    tessaly::StopSignals stopSignals("tessaly-run");

    // RTLD_LOCAL: TrialCore's exports are reached through its own handle.
    tessaly::Module library(tessaly::ThisModuleFolder() / "TrialCore.so");
    if (!library.IsOpen())
    {
        std::cerr << "tessaly-run: cannot load TrialCore.so: " << library.GetError() << "\n";
        return kExitNotStarted;
    }
    auto getEngine = library.SymbolAs<tessaly::GetQuillEngineFunction>("GetQuillEngine");
    if (!getEngine)
    {
        std::cerr << "tessaly-run: TrialCore.so has no GetQuillEngine\n";
        return kExitNotStarted;
    }
    tessaly::HRESULT result = tessaly::HrFail;
    Released<tessaly::IUnknown> unknown{getEngine(&result)};
    Released<tessaly::IQuillEngine> engine;
    Released<tessaly::IQuillEngineHost> host;
    void* queried = nullptr;
    if (!unknown.object ||
        unknown.object->QueryInterface(tessaly::IID_IQuillEngine, &queried) != tessaly::HrOk)
    {
        std::cerr << "tessaly-run: no engine (result " << result << ")\n";
        return kExitNotStarted;
    }
    engine.object = static_cast<tessaly::IQuillEngine*>(queried);
    if (unknown.object->QueryInterface(tessaly::IID_IQuillEngineHost, &queried) == tessaly::HrOk)
    {
        host.object = static_cast<tessaly::IQuillEngineHost*>(queried);
        host.object->SetDebugOutputCallback(&PrintLine, nullptr);
        host.object->SetStopRequest(tessaly::StopSignals::Flag());
        if (status)
        {
            host.object->SetStatusCallback(&PrintStatus, nullptr);
        }
    }

    int32_t line = 0;
    int32_t number = 0;
    std::string text;
    std::string outputFiles;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
    if (compileOnly)
    {
        int32_t column = 0;
        engine.object->Compile(script.c_str(), &line, &column, &text, &succeeded);
        std::cout << (succeeded == tessaly::VariantTrue ? "Compiled." : "Compile failed.") << '\n';
        if (succeeded != tessaly::VariantTrue)
        {
            std::cout << "Error line: " << line << "\nError column: " << column << '\n';
            if (host.object)
            {
                std::cout << "Error number: " << host.object->GetCompileErrorNumber() << '\n';
            }
            std::cout << "Error text: " << text << '\n';
            PrintFileLine(script, line);
        }
    }
    else
    {
        engine.object->Run(script.c_str(), &line, &number, &text, &outputFiles, &succeeded);
        // A data file that did not convert is said after the outcome, so
        // that a run that succeeded does not read as if all were well.
        const std::string notices = host.object ? host.object->GetRunNotices() : std::string();
        if (succeeded == tessaly::VariantTrue)
        {
            std::cout << (notices.empty() ? "Run succeeded.\n"
                                          : "Run succeeded, but not all of its data was converted:\n")
                      << notices;
        }
        else
        {
            std::cout << "Run failed.\n"
                      << "Error line: " << line << '\n'
                      << "Error number: " << number << '\n'
                      << "Error text: " << text << '\n';
            PrintFileLine(script, line);
            std::cout << notices;
        }
        std::cout << "Output files: " << outputFiles << '\n';
    }
    const int signalInRun = tessaly::StopSignals::Caught();
    if (host.object)
    {
        host.object->SetDebugOutputCallback(nullptr, nullptr);
        host.object->SetStatusCallback(nullptr, nullptr);
    }
    // The engine goes while a signal still stops what waits for a person
    // then (the ended run's control panel until Exit).
    host.Reset();
    engine.Reset();
    unknown.Reset();
    if (const int signal = tessaly::StopSignals::Caught())
    {
        std::cout << std::flush;
        if (signalInRun)
            std::cerr << "tessaly-run: interrupted by " << tessaly::StopSignals::Name(signal)
                      << ": the script was stopped, its files are closed and kept, and the clock is stopped.\n";
        else
        {
            std::cerr << "tessaly-run: interrupted by " << tessaly::StopSignals::Name(signal)
                      << " after the run had ended as reported above: the control panel that waited to be "
                         "closed is closed, and the run's files are kept.\n";
            // The engine and the run's files are released above: nothing is
            // left to close. Leaving at once keeps exit-time handlers (static
            // destructors, a sanitizer build's leak check) away from the
            // display's threads, which may still be winding down from the
            // panel's close.
            std::_Exit(128 + signal);
        }
        return 128 + signal;
    }
    return succeeded == tessaly::VariantTrue ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    try
    {
        return RunMain(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::cerr << "tessaly-run: " << error.what() << "\n";
    }
    catch (...)
    {
        std::cerr << "tessaly-run: unexpected failure\n";
    }
    return kExitNotStarted;
}
