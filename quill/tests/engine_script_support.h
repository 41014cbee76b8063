// Shared by the engine tests that run small scripts against modules linked
// into the test program: do-nothing module entry points and a fixture that
// keeps what the scripts print and runs their Main.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quill/engine.h"

namespace quill_test
{

// Init and Term of a test module that needs neither.
inline int32_t NoInit(qzHINSTANCE)
{
    return 1;
}

inline int32_t NoTerm(int32_t)
{
    return 0;
}

class EngineScripts : public ::testing::Test
{
protected:
    void StartEngine(const std::vector<quill::InProcessModule>& modules)
    {
        m_instance = quill::CreateInstanceWithModules(modules);
        ASSERT_NE(m_instance, nullptr);
        quill::SetDebugOutput(m_instance,
                              [this](std::string_view text, bool newline)
                              {
                                  m_output += text;
                                  if (newline)
                                      m_output += "\n";
                              });
    }

    void TearDown() override
    {
        if (m_instance)
            QzvmDestroyInstance(m_instance);
        m_instance = nullptr;
    }

    // The compile error's number, or the result of running Main.
    int32_t Run(const std::string& source)
    {
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        if (int32_t n = QzvmCompile(&request))
            return n;
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        qzHTHREAD thread = QzvmCreateThread(script, &entry, 0, nullptr);
        int32_t result = QzvmRunThread(thread);
        QzvmDestroyScript(script);
        return result;
    }

    qzHINSTANCE m_instance = nullptr;
    std::string m_output;
};

} // namespace quill_test
