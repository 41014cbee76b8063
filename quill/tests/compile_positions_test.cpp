// Where compile errors the code generator finds are reported: the line and column of the declaration or
// statement at fault, as QzvmCompile writes them into the request and hands them to the error callback;
// and the line of a run-time error raised while a Dim sizes its array.
#include "quill/qzvm.h"
#include "quill/vm_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Keeps the last error the compile handed to its callback, so each case can check that the
// callback saw the same number, line and column the request records.
struct Reported
{
    int32_t number = 0;
    int32_t line = 0;
    int32_t column = 0;

    // Matches the error callback's signature and ignores the unnamed parameters; each call
    // overwrites the whole record, so only the last reported error remains.
    static void Record(void* data, const char*, int32_t number, int32_t line, int32_t column, int32_t,
                       qzHTHREAD, intptr_t)
    {
        // data is the request's errorContext, which the loop below points at a local Reported.
        auto* self = static_cast<Reported*>(data);
        *self = Reported{number, line, column};
    }
};

TEST(CompilePositions, CodeGeneratorErrorsCarryTheirLineAndColumn)
{
    // Line and column are 1-based and count every space: in "  Const big As Integer = 70000" the
    // value 70000 starts at column 26.
    struct Case
    {
        const char* name;
        const char* source;
        int32_t number;
        int32_t line;
        int32_t column;
    };
    // The uneven spacing in some sources makes the column depend on the exact token. For example,
    // in "  Dim x As   Foo" the type's name starts at column 14, three spaces past As.
    const std::vector<Case> cases{
        {"a local Const too large for its type: at its value",
         "Sub Main()\n  Dim a As Long\n  Const big As Integer = 70000\nEnd Sub\n", 1006, 3, 26},
        {"a module-level Const too large for its type", "Const big As Integer = 70000\nSub Main()\nEnd Sub\n",
         1006, 1, 24},
        {"a Const that does not convert", "Sub Main()\n    Const s As Long = \"abc\"\nEnd Sub\n", 1023, 2,
         23},
        {"assignment to a constant: at the statement",
         "Const k = 5\nSub Main()\n  Dim x\n    k = 3\nEnd Sub\n", 1032, 4, 5},
        {"assignment to a procedure name", "Sub Main()\n  Dim x\n  Main = 3\nEnd Sub\n", 1015, 3, 3},
        {"a module array with reversed bounds", "Sub Main()\nEnd Sub\n  Dim g(5 To 1)\n", 1023, 3, 3},
        {"an Optional default too large for its type: at the default",
         "Sub Main()\nEnd Sub\nSub F(Optional n As Integer = 99999)\nEnd Sub\n", 1006, 3, 31},
        {"a String * n too long: at the length", "Sub Main()\n  Dim s As String * 70000\nEnd Sub\n", 1006, 2,
         21},
        {"an unknown type of a variable: at the type's name", "Sub Main()\n  Dim x As   Foo\nEnd Sub\n", 1026,
         2, 14},
        {"an unknown type of a parameter",
         "Function F(a As Long, b As  Bar)\nEnd Function\nSub Main()\nEnd Sub\n", 1026, 1, 29},
        {"a procedure declared twice: at the second one's name",
         "Sub Main()\nEnd Sub\nSub   Main()\nEnd Sub\n", 1025, 3, 7},
        {"a parameter named twice: at the second", "Sub F(a, b,  a)\nEnd Sub\nSub Main()\nEnd Sub\n", 1025, 1,
         14},
    };
    // Each case builds a fresh request with no instance, so only the source's own declarations and
    // types are known.
    for (const auto& c : cases)
    {
        Reported reported;
        // Value-initialised, so every field not set below starts at zero or null.
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = c.source;
        request.errorCallback = &Reported::Record;
        request.errorContext = &reported;
        // The compile answers the error number, with zero for success; here every case must fail
        // with its own number.
        EXPECT_EQ(QzvmCompile(&request), c.number) << c.name;
        // A failed compile hands back no code, so there is nothing to free.
        EXPECT_EQ(request.code, nullptr) << c.name;
        EXPECT_EQ(request.errorLine, c.line) << c.name;
        EXPECT_EQ(request.errorColumn, c.column) << c.name;
        EXPECT_EQ(reported.number, c.number) << c.name;
        EXPECT_EQ(reported.line, c.line) << c.name;
        EXPECT_EQ(reported.column, c.column) << c.name;
    }
}

TEST(CompilePositions, ARunTimeErrorSizingAnArrayIsAtTheDimsLine)
{
    quill::RunOutcome outcome =
        quill::RunSource("Sub Main()\n  Dim n As Long\n  n = -5\n  Dim a(1 To 1E20) As Long\nEnd Sub\n");
    EXPECT_EQ(outcome.errorNumber, 6);
    EXPECT_EQ(outcome.errorLine, 4);

    // On Error Resume Next goes on after such a Dim like after any statement.
    outcome = quill::RunSource("Sub Main()\n  On Error Resume Next\n  Dim n As Long\n  n = 5\n  Dim a(n To "
                               "1E20) As Long\n  Print Err.Number\n"
                               "End Sub\n");
    // Resume Next lets the run end without an error, and Print shows Err.Number as " 6 ", with its
    // sign space and trailing space.
    EXPECT_EQ(outcome.errorNumber, 0);
    EXPECT_EQ(outcome.output, " 6 \n");
}

} // namespace
