// Tables of Quill programs with what they print or the error that ends them, run by the virtual machine
// without modules: shared by the program tests of the engine.
#pragma once

#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quill_test
{

struct Case
{
    const char* name;
    const char* source; // statements of Main, or a module when it contains "Sub Main"
    const char* output; // expected Print output
    int32_t error = 0;  // expected unhandled error number (above 1000: a compile error)
    int32_t line = 0;   // and its line (Main's header is line 1)
};

inline std::string Module(const char* source)
{
    std::string text = source;
    if (text.find("Sub Main") != std::string::npos)
        return text;
    return "Sub Main()\n" + text + "\nEnd Sub\n";
}

inline void RunTable(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        quill::RunOutcome outcome = quill::RunSource(Module(c.source));
        EXPECT_EQ(outcome.output, c.output) << c.name << "\n" << outcome.diagnostic;
        EXPECT_EQ(outcome.errorNumber, c.error) << c.name << "\n" << outcome.diagnostic;
        if (c.error)
        {
            EXPECT_EQ(outcome.errorLine, c.line) << c.name << "\n" << outcome.diagnostic;
        }
    }
}

} // namespace quill_test
