// VBA's declarations, types and objects that scripts carried over from other hosts use, a table per family:
// each case is the body of Sub Main (or a whole module when it declares its own Main), with its Print output,
// or the error that ends it (a run-time error, or a compile error above 1000) and that error's line (Main's
// header is line 1).
#include "quill/tests/vm_table_support.h"

#include <gtest/gtest.h>

namespace
{

using quill_test::Case;
using quill_test::RunTable;

TEST(VmLanguageMore, Enumerations)
{
    const char* colors = "Enum Color\nRed\nGreen = 5\nBlue\nEnd Enum\n";
    auto module = [&](const char* rest) { return std::string(colors) + rest; };
    std::string counting = module("Sub Main()\nPrint Red; Green; Blue\nEnd Sub\n");
    std::string qualified = module("Sub Main()\nPrint Color.Blue; TypeName(Color.Red)\nEnd Sub\n");
    std::string asType = module("Sub Main()\nDim c As Color\nc = Blue\nPaint c\nPrint TypeName(c)\nEnd Sub\n"
                                "Sub Paint(x As Color)\nPrint x\nEnd Sub\n");
    std::string inConst = module("Sub Main()\nConst K = Blue * 2\nPrint K\nEnd Sub\n");
    std::string hidden = module("Sub Main()\nDim Color As Long\nPrint Color; Blue\nEnd Sub\n");
    RunTable({
        {"members without values count on from the one before, from 0", counting.c_str(), " 0  5  6 \n"},
        {"Enum.Member names a member, a Long", qualified.c_str(), " 6 Long\n"},
        {"the enumeration's name is a type that stands for Long", asType.c_str(), " 6 \nLong\n"},
        {"members are constants in constant expressions", inConst.c_str(), " 12 \n"},
        {"a variable may share the enumeration's name", hidden.c_str(), " 0  6 \n"},
        {"negative values, expressions over earlier members, access words",
         "Private Enum E\nA = -2\nB\nC = B * 10\nEnd Enum\nPublic Enum F: X = 1: Y: End Enum\n"
         "Sub Main()\nPrint A; B; C; Y\nEnd Sub\n",
         "-2 -1 -10  2 \n"},
        {"a value is a Long: a text is a type mismatch", "Enum E\nA = \"x\"\nEnd Enum\nSub Main()\nEnd Sub\n",
         "", 1023, 2},
        {"counting past the largest Long overflows",
         "Enum E\nA = &H7FFFFFFF\nB\nEnd Enum\nSub Main()\nEnd Sub\n", "", 1006, 3},
        {"a member twice", "Enum E\nA\nA\nEnd Enum\nSub Main()\nEnd Sub\n", "", 1025, 3},
        {"a member that is already a constant", "Const A = 1\nEnum E\nA\nEnd Enum\nSub Main()\nEnd Sub\n", "",
         1025, 3},
        {"an enumeration without its end", "Enum E\nA\nSub Main()\nEnd Sub\n", "", 1002, 3},
        {"a value must be constant", "Dim v As Long\nEnum E\nA = v\nEnd Enum\nSub Main()\nEnd Sub\n", "",
         1027, 3},
        {"Enum stays usable as an ordinary name", "Dim Enum\nEnum = 3\nPrint Enum", " 3 \n"},
    });
}

} // namespace
