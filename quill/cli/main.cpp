// The `quill` command: checks Quill source files as a run would compile them (`quill check FILE`)
// or for syntax alone (`quill check --syntax FILE`, for files that name module types), prints their
// syntax tree (`quill tree FILE`) and runs scripts that use no module (`quill run FILE`).
#include "platform/signal/file_size_limit.h"
#include "quill/front_end.h"
#include "quill/vm_run.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace
{

int Usage()
{
    std::cerr << "usage: quill check [--syntax] FILE\n"
                 "       quill tree FILE\n"
                 "       quill run FILE\n";
    return 2;
}

int Main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    bool syntaxOnly = command == "check" && argc == 4 && std::string(argv[2]) == "--syntax";
    if (argc != 3 + syntaxOnly)
        return Usage();
    const char* path = argv[argc - 1];
    if (command == "run")
        return quill::RunFile(path);
    if (command != "check" && command != "tree")
        return Usage();
    std::string source;
    std::string readError;
    if (!quill::ReadSourceFile(path, source, readError))
    {
        std::cerr << path << ": " << readError << "\n";
        return 1;
    }
    if (command == "check" && !syntaxOnly)
    {
        // Everything `run` would refuse before the first statement.
        if (std::optional<quill::Diagnostic> error = quill::CompileForRun(source))
        {
            std::cout << quill::FormatDiagnostic(path, *error) << "\n";
            return 1;
        }
        return 0;
    }
    quill::ParseResult result = quill::ParseSource(source);
    if (result.error)
    {
        std::cout << quill::FormatDiagnostic(path, *result.error) << "\n";
        return 1;
    }
    if (command == "tree")
        std::cout << quill::PrintModule(*result.module);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    try
    {
        return Main(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "quill: " << e.what() << "\n";
        return 1;
    }
}
