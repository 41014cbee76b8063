// The engine contract run against the real engine.
#include "quill/engine.h"
#include "tests/fake_engine/contract/engine_contract.h"

namespace engine_contract
{

// Lets the contract suite drive the real engine: it builds an instance from the suite's module
// entry points and writes the program texts the suite asks for.
struct QuillAdapter
{
    static qzHINSTANCE CreateInstance(const std::vector<fake_engine::ModuleEntryPoints>& modules)
    {
        std::vector<quill::InProcessModule> list;
        // A null module name becomes an empty string, since a std::string cannot be built from a
        // null pointer.
        for (const auto& m : modules)
            list.push_back({m.name ? m.name : "", m.init, m.registerModule, m.runtimeCallback, m.term});
        return quill::CreateInstanceWithModules(list);
    }

    static std::string Program(const std::vector<std::string>& statements, int preludeLines = 0)
    {
        std::string text;
        // Each prelude line is a #Const line, so Main starts preludeLines lines further down and
        // every reported line shifts by that count.
        for (int i = 0; i < preludeLines; ++i)
            text += "#Const PRELUDE" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
        text += "Sub Main(c As Context)\r\n";
        for (const auto& s : statements)
            text += s + "\r\n";
        return text + "End Sub\r\n";
    }

    // Writes a call as a statement without parentheses: the first argument follows a space and
    // each later one follows ", ".
    static std::string Call(const std::string& name, const std::vector<std::string>& args)
    {
        std::string text = name;
        for (size_t i = 0; i < args.size(); ++i)
            text += (i ? ", " : " ") + args[i];
        return text;
    }

    // A loop of 20000 iterations, one statement long.
    static std::string Busy() { return "Dim busy As Long: For busy = 1 To 20000: Next"; }

    static std::string BadStatement(int& column)
    {
        // Column 7 is the second "=" in "  x = = 1": two spaces, x at 3, the first "=" at 5 and
        // the second at 7.
        column = 7;
        return "  x = = 1";
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Quill, EngineContract, QuillAdapter);

} // namespace engine_contract
