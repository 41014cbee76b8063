// The `quill` command: checks Quill source files (`quill check FILE`), prints their syntax tree
// (`quill tree FILE`) and runs scripts that use no module (`quill run FILE`).
#include "quill/front_end.h"
#include "quill/vm_run.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

int Usage()
{
    std::cerr << "usage: quill check FILE\n"
                 "       quill tree FILE\n"
                 "       quill run FILE\n";
    return 2;
}

bool ReadFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    std::string command = argv[1];
    if (command == "run")
        return quill::RunFile(argv[2]);
    if (command != "check" && command != "tree")
        return Usage();
    std::string source;
    if (!ReadFile(argv[2], source))
    {
        std::cerr << argv[2] << ": cannot read the file\n";
        return 1;
    }
    quill::ParseResult result = quill::ParseSource(source);
    if (result.error)
    {
        const quill::Diagnostic& d = *result.error;
        std::cout << argv[2] << ":" << d.line << ":" << d.column << ": error " << d.number << ": " << d.text
                  << "\n";
        return 1;
    }
    if (command == "tree")
        std::cout << quill::PrintModule(*result.module);
    return 0;
}
