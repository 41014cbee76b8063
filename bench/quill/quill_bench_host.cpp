// The speed programs' host: runs a Quill file's Sub Main in an engine instance that holds the Counter
// module, Print to standard output, errors to standard error. Usage: quill_bench_host FILE
#include "bench/quill/counter_module.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

// Used for both compile and runtime errors. The user value is the file name, so each line reads
// "file:line:column: error N: text".
void ReportError(void* data, const char* text, int32_t number, int32_t line, int32_t column, int32_t, qzHTHREAD,
                 intptr_t)
{
    std::cerr << static_cast<const char*>(data) << ":" << line << ":" << column << ": error " << number << ": "
              << text << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 for an unreadable file, a failed instance, or a failed
    // compile or run, and 0 only when Main ran and returned 0.
    if (argc != 2)
    {
        std::cerr << "usage: quill_bench_host FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << argv[1] << ": cannot read the file\n";
        return 1;
    }
    // The whole file is read in binary mode into one string, which is handed to the compiler as
    // its source.
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string source = buffer.str();

    qzHINSTANCE instance = quill::CreateInstanceWithModules({quillbench::CounterModule()});
    if (!instance)
    {
        std::cerr << "cannot create the engine instance\n";
        return 1;
    }
    // The pointer argv[1] becomes the callbacks' user value. It stays valid until main returns.
    auto name = reinterpret_cast<intptr_t>(argv[1]);
    QzvmControl(instance, QZCI_SET_COMPILE_ERROR_CALLBACK, name, reinterpret_cast<intptr_t>(&ReportError));
    QzvmControl(instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, name, reinterpret_cast<intptr_t>(&ReportError));

    int exitCode = 1;
    QzvmCompileRequest request{};
    request.version = 1;
    request.size = sizeof request;
    request.source = source.c_str();
    request.instance = instance;
    request.flags = QZCR_QUIET;
    // A return of 0 means success. The compiled code is freed right after the script is created
    // from it.
    if (QzvmCompile(&request) == 0)
    {
        qzHSCRIPT script = QzvmCreateScript(instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        int32_t entryError = 0;
        // With no script there is no thread either, and the message below reports the entry error
        // as 0.
        qzHTHREAD thread = script ? QzvmCreateThread(script, &entry, QZTC_PROCEDURE, &entryError) : nullptr;
        if (!thread)
            std::cerr << argv[1] << ": no Sub Main without arguments (" << entryError << ")\n";
        else if (QzvmRunThread(thread) == 0)
            exitCode = 0;
        QzvmDestroyScript(script);
    }
    QzvmDestroyInstance(instance);
    // Standard output is flushed so the script's Print output is written out before the exit code
    // is returned.
    std::cout.flush();
    return exitCode;
}
