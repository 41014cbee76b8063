// What a script receives from a module call whose binding writes a value of another type than the member
// declares, or none, or raises as well: results of the declared type are kept, others converted as an
// assignment would (or the conversion's error raised), the binding's own error first; arguments of another
// type than their parameter's are converted before the module sees them.
#include "quill/engine.h"
#include "quill/tests/engine_script_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Member indexes the callback receives; the five Answer functions share kAnswer and differ only in
// their declared result type.
enum : uint16_t
{
    kAnswer = 1,
    kHalf,
    kSum,
};

// The value `kind` asks for, written into the result slot.
void WriteAnswer(qzHTHREAD thread, qzARGS* args, int32_t kind)
{
    // kind is the script's argument, such as AnswerLong(2). Cases 6 and 8 write a result and then
    // raise 5, so the tests can check that the binding's error wins over converting the result.
    // Kind 7, like any unlisted kind, writes nothing.
    switch (kind)
    {
    case 1:
        QzvmSetArgLong(args, 0, 7);
        break;
    case 2:
        QzvmSetArgDouble(args, 0, 2.5);
        break;
    case 3:
        QzvmSetArgString(args, 0, QzvmCreateString(thread, "42"));
        break;
    case 4:
        QzvmSetArgString(args, 0, QzvmCreateString(thread, "abc"));
        break;
    case 5:
        QzvmSetArgDouble(args, 0, 1e10);
        break;
    case 6:
        QzvmSetArgString(args, 0, QzvmCreateString(thread, "abc"));
        QzvmRaiseError(thread, 0, 5, "Failed after writing");
        break;
    case 8:
        QzvmSetArgLong(args, 0, 7);
        QzvmRaiseError(thread, 0, 5, "Failed after writing");
        break;
    default:
        break; // nothing written: the slot stays Empty
    }
}

// Slot 0 is the result and the arguments start at slot 1; index is the member's registered index.
void EngineCallResultsCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    switch (index)
    {
    case kAnswer:
        // The kind arrives as a Long, because each Answer member declares its one parameter as
        // QZVT_LONG.
        WriteAnswer(thread, args, QzvmGetArgLong(args, 1));
        break;
    case kHalf:
        // Integer division truncates, so Half(9) gives 4. The engine converts the argument before
        // it arrives, so Half(2.5) sees 2 and gives 1.
        QzvmSetArgLong(args, 0, QzvmGetArgLong(args, 1) / 2);
        break;
    case kSum: // an omitted second argument counts 100; `count` tells whether it was given
        QzvmSetArgLong(args, 0, QzvmGetArgLong(args, 1) + (count >= 2 ? QzvmGetArgLong(args, 2) : 100));
        break;
    default:
        break;
    }
}

// Each registration gives a name, an index, a result type and then two counts with the parameter
// types. Sum's "1, 2" allows an optional second argument, as the test where it is omitted and
// counts 100 shows.
qzHMODULE EngineCallResultsRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    // One binding behind several declared result types.
    QzvmRegisterFunction(list, 0, "AnswerLong", kAnswer, QZVT_LONG, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "AnswerInteger", kAnswer, QZVT_INTEGER, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "AnswerDouble", kAnswer, QZVT_DOUBLE, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "AnswerString", kAnswer, QZVT_STRING, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "AnswerVariant", kAnswer, QZVT_VARIANT, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "Half", kHalf, QZVT_LONG, nullptr, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "Sum", kSum, QZVT_LONG, nullptr, 1, 2, QZVT_LONG, QZVT_LONG);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

// error defaults to 0, so a case that expects a clean run leaves it out.
struct EngineCallResultsCase
{
    const char* name;
    const char* body;   // statements of Main
    const char* output; // Print output
    int32_t error = 0;  // the run's error number
};

class EngineCallResults : public quill_test::EngineScripts
{
protected:
    void SetUp() override
    {
        // One module, AnswerKit, whose init and term do nothing; the tests need only its
        // registration and callback.
        StartEngine({{"AnswerKit", &quill_test::NoInit, &EngineCallResultsRegister,
                      &EngineCallResultsCallback, &quill_test::NoTerm}});
    }

    // Output is cleared per case so each compares only its own Print text; the body is wrapped as
    // the statements of Main.
    void RunTable(const std::vector<EngineCallResultsCase>& cases)
    {
        for (const auto& c : cases)
        {
            m_output.clear();
            int32_t n = Run(std::string("Sub Main()\n") + c.body + "\nEnd Sub\n");
            EXPECT_EQ(n, c.error) << c.name;
            EXPECT_EQ(m_output, c.output) << c.name;
        }
    }
};

// AnswerLong(2) writes 2.5, which becomes 2 because conversion rounds to even. AnswerLong(7)
// writes nothing, and the Empty slot reads as a Long 0.
TEST_F(EngineCallResults, AResultTakesTheMembersDeclaredType)
{
    RunTable({
        {"a Long kept", "Print AnswerLong(1); TypeName(AnswerLong(1))", " 7 Long\n"},
        {"a Double to Long rounds to even", "Print AnswerLong(2)", " 2 \n"},
        {"a numeric String to Long", "Print AnswerLong(3) + 1", " 43 \n"},
        {"nothing written reads as 0", "Print AnswerLong(7); TypeName(AnswerLong(7))", " 0 Long\n"},
        {"a Long to Integer", "Print TypeName(AnswerInteger(1)); AnswerInteger(1)", "Integer 7 \n"},
        {"a Long to Double", "Print TypeName(AnswerDouble(1)); AnswerDouble(1)", "Double 7 \n"},
        {"a Long to String", "Print AnswerString(1) & \"!\"", "7!\n"},
        {"nothing written to String", "Print \"[\" & AnswerString(7) & \"]\"", "[]\n"},
        {"a Variant keeps what was written",
         "Print TypeName(AnswerVariant(2)); \" \"; TypeName(AnswerVariant(3)); \" \"; "
         "TypeName(AnswerVariant(7))",
         "Double String Empty\n"},
    });
}

// Kind 4 writes "abc", which raises 13 as Long; kind 5 writes 1e10, beyond Long, which raises 6.
// Under Resume Next the failed assignment leaves n at 9.
TEST_F(EngineCallResults, AResultThatDoesNotFitRaisesAndTheBindingsErrorComesFirst)
{
    RunTable({
        {"a text to Long", "Print AnswerLong(4)", "", 13},
        {"too large for Long", "Print AnswerLong(5)", "", 6},
        {"too large for Integer", "Print AnswerInteger(5)", "", 6},
        {"caught where the call stands",
         "On Error Resume Next\nDim n As Long\nn = 9\nn = AnswerLong(4)\nPrint Err.Number; n", " 13  9 \n"},
        {"a binding that raised and wrote an unfit result", "Print AnswerLong(6)", "", 5},
        {"a binding that raised and wrote a fitting result", "Print AnswerLong(8)", "", 5},
        {"the next call after an error is clean",
         "On Error Resume Next\nx = AnswerLong(8)\nPrint Err.Number;\nErr.Clear\nPrint AnswerLong(1); "
         "Err.Number",
         " 5  7  0 \n"},
    });
}

// Rounding to even happens before the module sees the value: Half(2.5) divides 2 and Half(3.5)
// divides 4, printing 1 and 2. An object argument is expected to give 1023, and a second argument
// to Half gives 1024.
TEST_F(EngineCallResults, ArgumentsOfAnotherTypeAreConvertedForTheModule)
{
    RunTable({
        {"a Long as it is", "Print Half(9)", " 4 \n"},
        {"a Double rounded to even", "Print Half(2.5); Half(3.5)", " 1  2 \n"},
        {"a Variant holding a numeric String", "Dim v\nv = \"10\"\nPrint Half(v)", " 5 \n"},
        {"a Variant holding a Long", "Dim v\nv = 12\nPrint Half(v)", " 6 \n"},
        {"a text that is no number", "Dim v\nv = \"x\"\nPrint Half(v)", "", 13},
        {"too large for Long", "Dim v\nv = 1E+20\nPrint Half(v)", "", 6},
        {"both of two", "Print Sum(1, 2); Sum(2.5, 1)", " 3  3 \n"},
        {"an optional one omitted", "Print Sum(1)", " 101 \n"},
        {"an optional one given as a Variant", "Dim v\nv = 5\nPrint Sum(1, v)", " 6 \n"},
        {"a numeric String literal", "Print Half(\"10\")", " 5 \n"},
        {"a String variable", "Dim s As String\ns = \"8\"\nPrint Half(s)", " 4 \n"},
        {"a String that is no number", "Print Half(\"x\")", "", 13},
        {"a String among two", "Print Sum(\"1\", 2)", " 3 \n"},
        {"an object where a number is declared", "Dim o As Object\nPrint Half(o)", "", 1023},
        {"one argument too many", "Print Half(1, 2)", "", 1024},
    });
}

} // namespace
