// The engine contract run against the fake engine.
#include "tests/fake_engine/contract/engine_contract.h"

namespace engine_contract
{

// Supplies the typed EngineContract suite with the fake engine's way to make instances and to
// write script text.
struct FakeAdapter
{
    static qzHINSTANCE CreateInstance(const std::vector<fake_engine::ModuleEntryPoints>& modules)
    {
        return fake_engine::CreateInstance(modules);
    }

    static std::string Program(const std::vector<std::string>& statements, int preludeLines = 0)
    {
        std::string text;
        // Each prelude line is a #Const line placed ahead of the sub, so the statements start that
        // many lines further down.
        for (int i = 0; i < preludeLines; ++i)
            text += "#Const PRELUDE = " + std::to_string(i) + "\r\n";
        text += "sub Main Context\r\n";
        for (const auto& s : statements)
            text += s + "\r\n";
        return text + "end sub\r\n";
    }

    static std::string Call(const std::string& name, const std::vector<std::string>& args)
    {
        std::string text = "call " + name;
        for (const auto& a : args)
            text += " " + (a == "c" ? std::string("arg1") : a);
        return text;
    }

    static std::string Busy() { return "yield 2"; }

    static std::string BadStatement(int& column)
    {
        // The column is 3, the first character after the two leading spaces.
        column = 3;
        return "  bogus statement";
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, EngineContract, FakeAdapter);

} // namespace engine_contract
