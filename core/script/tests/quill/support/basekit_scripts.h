// A test fixture that runs Quill scripts under the real engine with BaseKit
// (and any further in-process modules) loaded: it keeps what the scripts
// print and the last error the engine reported. Header only: the scripts'
// test programs link BaseKit's static library, whose parts a separate
// support library would pull in after the engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/script/module_state.h"
#include "quill/engine.h"

namespace basekit_test
{

class BaseKitScripts : public ::testing::Test
{
protected:
    // Creates the engine instance with BaseKit first, then the extra modules.
    void StartEngine(const std::vector<quill::InProcessModule>& extra = {});
    // Destroys the instance (BaseKit's Term runs); safe when none was made.
    void StopEngine();

    // Compiles the source and runs its Main; returns the compile error or the
    // run's result. Errors are kept in m_error as "<number> at <line>: <text>"
    // or "compile <number> at <line>:<column>".
    int32_t Run(const std::string& source);

    // Called after Main returned and before its script is destroyed.
    virtual void BeforeScriptEnds() {}

    qzHINSTANCE m_instance = nullptr;
    std::string m_output;
    std::string m_error;

private:
    static void OnError(void* data, const char* text, int32_t number, int32_t line, int32_t column,
                        int32_t fatal, qzHTHREAD thread, intptr_t reserved);
};

inline void BaseKitScripts::StartEngine(const std::vector<quill::InProcessModule>& extra)
{
    std::vector<quill::InProcessModule> modules{{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}};
    modules.insert(modules.end(), extra.begin(), extra.end());
    m_instance = quill::CreateInstanceWithModules(modules);
    ASSERT_NE(m_instance, nullptr);
    quill::SetDebugOutput(m_instance,
                          [this](std::string_view text, bool newline)
                          {
                              m_output += text;
                              if (newline)
                              {
                                  m_output += "\n";
                              }
                          });
    QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                reinterpret_cast<intptr_t>(&OnError));
}

inline void BaseKitScripts::StopEngine()
{
    if (m_instance)
    {
        QzvmDestroyInstance(m_instance);
        m_instance = nullptr;
    }
}

inline void BaseKitScripts::OnError(void* data, const char* text, int32_t number, int32_t line, int32_t,
                                    int32_t, qzHTHREAD, intptr_t)
{
    static_cast<BaseKitScripts*>(data)->m_error =
        std::to_string(number) + " at " + std::to_string(line) + ": " + text;
}

inline int32_t BaseKitScripts::Run(const std::string& source)
{
    QzvmCompileRequest request{};
    request.version = 1;
    request.size = sizeof request;
    request.source = source.c_str();
    request.instance = m_instance;
    if (int32_t n = QzvmCompile(&request))
    {
        m_error = "compile " + std::to_string(n) + " at " + std::to_string(request.errorLine) + ":" +
                  std::to_string(request.errorColumn);
        return n;
    }
    QzvmEntry entry{};
    std::strcpy(entry.name, "Main");
    qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
    QzvmFreeCode(request.code);
    qzHTHREAD thread = QzvmCreateThread(script, &entry, 0, nullptr);
    const int32_t result = QzvmRunThread(thread);
    BeforeScriptEnds();
    QzvmDestroyScript(script);
    return result;
}

} // namespace basekit_test
