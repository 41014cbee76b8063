// tessaly-run: runs a sectioned script file through TrialCore.so from the
// program's own folder. The script's debug output appears on standard
// output as it runs; then the error line, number and text and the output
// files are printed. Exit status 0 when the script compiled and ran without
// error, 1 when it failed, 2 when it could not be started.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "host/iquill_engine.h"
#include "platform/module/module.h"

namespace
{

constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;

void PrintUsage()
{
    std::cerr << "usage: tessaly-run [--compile-only] [--status] SCRIPT\n"
                 "  Runs the sectioned script file through TrialCore.so beside this program.\n";
}

// The text without a UTF-8 byte-order mark.
bool ReadScript(const std::filesystem::path& path, std::string& text)
{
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
    return true;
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
    ~Released()
    {
        if (object)
        {
            object->Release();
        }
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
    if (!ReadScript(scriptPath, script))
    {
        std::cerr << "tessaly-run: cannot read " << scriptPath << "\n";
        return kExitNotStarted;
    }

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
            std::cout << "Error line: " << line << "\nError column: " << column << "\nError text: " << text
                      << '\n';
        }
    }
    else
    {
        engine.object->Run(script.c_str(), &line, &number, &text, &outputFiles, &succeeded);
        std::cout << (succeeded == tessaly::VariantTrue ? "Run succeeded." : "Run failed.") << '\n'
                  << "Error line: " << line << '\n'
                  << "Error number: " << number << '\n'
                  << "Error text: " << text << '\n'
                  << "Output files: " << outputFiles << '\n';
    }
    if (host.object)
    {
        host.object->SetDebugOutputCallback(nullptr, nullptr);
        host.object->SetStatusCallback(nullptr, nullptr);
    }
    return succeeded == tessaly::VariantTrue ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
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
