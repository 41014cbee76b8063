// Tests of the front end: source snippets with their printed tree, bad sources with line, column and text.
#include "quill/front_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{

using quill::ParseSource;

// The printed body of `Sub T()` around the snippet, or the error as "line:column: text".
std::string Body(const std::string& snippet)
{
    // Wrapping the snippet in a Sub makes its statements legal, and the one added line above it is
    // taken off an error's line, so an error on the snippet's first line reports 1.
    auto result = ParseSource("Sub T()\n" + snippet + "\nEnd Sub\n");
    if (result.error)
        return std::to_string(result.error->line - 1) + ":" + std::to_string(result.error->column) + ": " +
               result.error->text;
    // The wrapping Sub is item 0; at() throws rather than reading past the end if no item came
    // out.
    return quill::PrintStatements(result.module->items.at(0)->proc->body);
}

// Unlike Body, reports positions in the whole source and prints every module item.
std::string Module(const std::string& source)
{
    auto result = ParseSource(source);
    if (result.error)
        return std::to_string(result.error->line) + ":" + std::to_string(result.error->column) + ": " +
               result.error->text;
    return quill::PrintModule(*result.module);
}

// One source and its expected print: expressions in prefix form such as (+ a b), one statement per
// line.
struct ParserCase
{
    const char* source;
    const char* tree;
};

TEST(ParserTest, ExpressionsFollowVbaPrecedence)
{
    // Exponent binds tighter than unary minus, so -2 ^ 2 is neg(2 ^ 2), while in 2 ^ -1 ^ 2 the
    // minus takes only 1 and the powers group from the left. Not sits below comparison, so Not a =
    // b is Not (a = b). Below ^, * comes before \, then Mod, then +, then &. a!b is a call with
    // the string "b", an omitted argument prints as _, and .5 is a Double literal.
    const ParserCase cases[] = {
        {"x = -2 ^ 2", "Let x = (neg (^ 2 2))\n"},
        {"x = 2 ^ -1 ^ 2", "Let x = (^ (^ 2 (neg 1)) 2)\n"},
        {"x = Not a = b And c", "Let x = (And (Not (= a b)) c)\n"},
        {"x = a + b * c \\ d Mod e & f", "Let x = (& (+ a (Mod (\\ (* b c) d) e)) f)\n"},
        {"x = a Or b Xor c Eqv d Imp e", "Let x = (Imp (Eqv (Xor (Or a b) c) d) e)\n"},
        {"x = a - b - c", "Let x = (- (- a b) c)\n"},
        {"x = a < b = c", "Let x = (= (< a b) c)\n"},
        {"x = s Like \"a*\" Or o Is Nothing", "Let x = (Or (Like s \"a*\") (Is o Nothing))\n"},
        {"x = TypeOf o Is BaseKit.RteObject", "Let x = (TypeOf o BaseKit.RteObject)\n"},
        {"x = (a + b) * c", "Let x = (* (paren (+ a b)) c)\n"},
        {"x = f(name:=1)(2).y", "Let x = (. (call (call f name:=1) 2) y)\n"},
        {"x = a!b", "Let x = (call a \"b\")\n"},
        {"x = f(1, , 3)", "Let x = (call f 1 _ 3)\n"},
        {"x = .5 * a.b", "Let x = (* 0.5# (. a b))\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.source), c.tree) << c.source;
}

TEST(ParserTest, LiteralsCarryTheirTypeAndValue)
{
    // Type suffixes print after the value, & for Long and # for Double. 1E3 and the D exponent in
    // 3D-2 give Doubles, 1000 and 0.03. In dates 10:30 is 10.5 / 24 = 0.4375 of a day, and
    // #1/2/30# gives 10960, which puts the two-digit year 30 in 1930.
    const ParserCase cases[] = {
        // Hexadecimal and octal wrap into their type's width.
        {"x = &H8000", "Let x = -32768\n"},
        {"x = &H8000&", "Let x = 32768&\n"},
        {"x = &HFFFFFFFF", "Let x = -1&\n"},
        {"x = &H0000002A&", "Let x = 42&\n"},
        {"x = &O17 + &17", "Let x = (+ 15 15)\n"},
        // Integer when it fits, else Long, else Double.
        {"x = 32767", "Let x = 32767\n"},
        {"x = 32768", "Let x = 32768&\n"},
        {"x = 2147483648", "Let x = 2147483648#\n"},
        {"x = 5&", "Let x = 5&\n"},
        {"x = 1.5! + 2@ + 1# + 1E3 + 3D-2 + 1.", "Let x = (+ (+ (+ (+ (+ 1.5! 2@) 1#) 1000#) 0.03#) 1#)\n"},
        {"s = \"a\"\"b\"", "Let s = \"a\"\"b\"\n"},
        {"s = \"\"", "Let s = \"\"\n"},
        {"x = True + False", "Let x = (+ True False)\n"},
        {"x = Empty & Null", "Let x = (& Empty Null)\n"},
        // Dates: days since 1899-12-30; times are fractions, negative dates keep a positive time.
        {"x = #2026-12-13 10:30#", "Let x = #46369.4375#\n"},
        {"x = #12/13/2026#", "Let x = #46369#\n"},
        {"x = #10:30 PM#", "Let x = #0.9375#\n"},
        {"x = #1899-12-29 06:00#", "Let x = #-1.25#\n"},
        {"x = #1/2/30#", "Let x = #10960#\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.source), c.tree) << c.source;
}

TEST(ParserTest, StatementsHaveTheirCanonicalForm)
{
    // A call statement whose first argument sits in parentheses gets a paren node, so f (a), b
    // passes (a) as an expression, while a (1) = 2 is an assignment to a call. A file number after
    // # prints as a plain channel, and a leading number such as 10 is a label. Comments and line
    // continuations leave no trace in the tree.
    const ParserCase cases[] = {
        {"Let x = 1", "Let x = 1\n"},
        {"Set o = New Collection", "Set o = (New Collection)\n"},
        {"f (a), b", "Call f (paren a), b\n"},
        {"a (1) = 2", "Let (call a 1) = 2\n"},
        {"f(1)", "Call f 1\n"},
        {"f", "Call f\n"},
        {"f a, , c", "Call f a, _, c\n"},
        {"obj.Items(1).Remove", "Call (. (call (. obj Items) 1) Remove)\n"},
        {"Call o.m(1, , 2)", "Call (. o m) 1, _, 2\n"},
        {"Debug.Print \"n=\"; n", "Print (Debug) \"n=\"; n\n"},
        {"Mid$(s, 2) = \"ab\"", "MidAssign (s, 2) = \"ab\"\n"},
        {"Print", "Print\n"},
        {"Print a; b,", "Print a; b,\n"},
        {"Print #1, a", "Print 1; a\n"},
        {"Open \"f.txt\" For Output Access Write Lock Read Write As #2 Len = 10",
         "Open \"f.txt\" For Output Access Write Lock Read Write As 2 Len = 10\n"},
        {"Open p For Input As 1", "Open p For Input As 1\n"},
        {"Close #1, 2", "Close 1, 2\n"},
        {"Close", "Close\n"},
        {"Line Input #1, s", "Line Input 1; s\n"},
        {"Input #1, a, b", "Input 1; a, b\n"},
        {"Write #1, a, b", "Write 1; a, b\n"},
        {"On x GoSub a, b\na:\nb:", "On x GoSub a, b\nLabel a\nLabel b\n"},
        {"On Error GoTo 0", "On Error GoTo 0\n"},
        {"On Error GoTo -1", "On Error GoTo -1\n"},
        {"On Error Resume Next", "On Error Resume Next\n"},
        {"Resume", "Resume\n"},
        {"Resume Next", "Resume Next\n"},
        {"Resume Handler\nhandler:", "Resume Handler\nLabel handler\n"},
        {"ReDim Preserve a(1 To n, 5) As Long", "ReDim Preserve a(1 To n, 5) As Long\n"},
        {"Erase a, b", "Erase a, b\n"},
        {"Error 5", "Error 5\n"},
        {"Stop: Beep: End", "Stop\nBeep\nEnd\n"},
        {"GoSub s\ns: Return", "GoSub s\nLabel s\nReturn\n"},
        {"Static n As Integer", "Static n As Integer\n"},
        {"Dim s As String * 10, o As New Foo, v, a() As Long",
         "Dim s As String * 10, o As New Foo, v, a() As Long\n"},
        {"Dim a(1 To 10, 0 To 3) As Long, n%", "Dim a(1 To 10, 0 To 3) As Long, n%\n"},
        {"Const c = 1, d As Long = -2", "Const c = 1, d As Long = (neg 2)\n"},
        {"Exit Sub", "Exit Sub\n"},
        {"start: x = 1\n10 y = 2", "Label start\nLet x = 1\nLabel 10\nLet y = 2\n"},
        {"x = 1 _\n  + 2", "Let x = (+ 1 2)\n"},
        {"x = 1 ' comment\nRem another\ny = 2: Rem third", "Let x = 1\nLet y = 2\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.source), c.tree) << c.source;
}

TEST(ParserTest, BlocksNestAndCloseCorrectly)
{
    // A single-line If prints as a block; a bare number after Then or Else is a GoTo, and an Else
    // binds to the innermost If. Next j, i closes both loops, one Next each. Inside With, a
    // leading dot prints as a member with no object, (. Value).
    const ParserCase cases[] = {
        {"If a Then b = 1: c = 2 Else d = 3",
         "If a Then\n  Let b = 1\n  Let c = 2\nElse\n  Let d = 3\nEnd If\n"},
        {"If a Then 100 Else GoTo 200\n100\n200",
         "If a Then\n  GoTo 100\nElse\n  GoTo 200\nEnd If\nLabel 100\nLabel 200\n"},
        {"If a Then If b Then c Else d",
         "If a Then\n  If b Then\n    Call c\n  Else\n    Call d\n  End If\nEnd If\n"},
        {"If a Then\n x = 1\nElseIf b Then\n x = 2\nElse\n x = 3\nEnd If",
         "If a Then\n  Let x = 1\nElseIf b Then\n  Let x = 2\nElse\n  Let x = 3\nEnd If\n"},
        {"Select Case i\nCase 1, 2 To 5, Is > 10: i = 0\nCase Else\nEnd Select",
         "Select Case i\n  Case 1, 2 To 5, Is > 10\n    Let i = 0\n  Case Else\nEnd Select\n"},
        {"For i = 1 To 10 Step 2\nNext i", "For i = 1 To 10 Step 2\nNext\n"},
        {"For i = 1 To 3: For j = 1 To 2: Next j, i", "For i = 1 To 3\n  For j = 1 To 2\n  Next\nNext\n"},
        {"For Each v In c: Print v: Next", "For Each v In c\n  Print v\nNext\n"},
        {"Do While x < 3: x = x + 1: Loop", "Do While (< x 3)\n  Let x = (+ x 1)\nLoop\n"},
        {"Do: x = 1: Loop Until x", "Do\n  Let x = 1\nLoop Until x\n"},
        {"While x: Wend", "While x\nWend\n"},
        {"With c\n .Value = 1: .Go 1, , x:=3\n Set .o = .p.q\nEnd With",
         "With c\n  Let (. Value) = 1\n  Call (. Go) 1, _, x:=3\n  Set (. o) = (. (. p) q)\nEnd With\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.source), c.tree) << c.source;
}

TEST(ParserTest, ModuleLevelDeclarationsAndProcedures)
{
    // CRLF endings go in and the printed module uses plain newlines; the Function returns by
    // assigning to its own name, F$.
    const char* source = "Option Explicit\r\n"
                         "Option Base 1\r\n"
                         "Option Compare Text\r\n"
                         "Public g As Long, s$\r\n"
                         "Global Const NAME As String = \"x\"\r\n"
                         "Private Type Rect\r\n"
                         "  Left As Long\r\n"
                         "  Names(1 To 3) As String\r\n"
                         "End Type\r\n"
                         "Private Static Function F$(ByVal a As Integer, Optional ByRef b = 2, ParamArray r())\r\n"
                         "  F$ = \"\"\r\n"
                         "End Function\r\n"
                         "Sub Main(c As Context)\r\n"
                         "End Sub";
    EXPECT_EQ(Module(source), "Option Explicit\n"
                              "Option Base 1\n"
                              "Option Compare Text\n"
                              "Public g As Long, s$\n"
                              "Global Const NAME As String = \"x\"\n"
                              "Private Type Rect\n"
                              "  Left As Long\n"
                              "  Names(1 To 3) As String\n"
                              "End Type\n"
                              "Private Static Function F$(ByVal a As Integer, Optional ByRef b = 2, ParamArray r())\n"
                              "  Let F$ = \"\"\n"
                              "End Function\n"
                              "Sub Main(c As Context)\n"
                              "End Sub\n");
}

// The forms the system itself generates: the host's prelude and the debugger's snippet.
TEST(ParserTest, GeneratedSourcesCompile)
{
    // Only directives; each defines a name for the #If below.
    const char* hostPrelude = "#Const RUNTIME_CONST_SUPPORTED = True\r\n"
                              "#Const RUNTIME_VERSION_MAJOR = 3\r\n"
                              "#Const RUNTIME_VERSION_MINOR = 0\r\n"
                              "#Const RUNTIME_VERSION_INTERNAL = 3\r\n"
                              "#Const RUNTIME_VERSION_BUILD = 60\r\n"
                              "#Const RUNTIME_VERSION_PATCH = \"\"\r\n"
                              "#Const RUNTIME_VERSION_SERVICEPACK = 0\r\n"
                              "#Const RUNTIME_VERSION_PERSIST = 301\r\n";
    std::string script = std::string(hostPrelude) +
                         "#If RUNTIME_VERSION_PERSIST >= 301 And RUNTIME_VERSION_PATCH = \"\" Then\r\n"
                         "Sub Main(c As Context)\r\n"
                         "End Sub\r\n"
                         "#End If\r\n";
    // The condition holds, so the Sub is kept, and the directives leave nothing in the printed
    // module.
    EXPECT_EQ(Module(script), "Sub Main(c As Context)\nEnd Sub\n");

    // A tab indent and a hex Long literal; the literal prints as 42&, and the bare InitObjects
    // line becomes a Call.
    const char* snippet = "Dim n As Long\r\n"
                          "Private t As TextDisplay\r\n"
                          "Sub InitObjects()\r\n"
                          "\tSet t = CTextDisplay(CRteObjectFromAddress(&H0000002A&))\r\n"
                          "End Sub\r\n"
                          "Sub DebugMain(c As Context)\r\n"
                          "    InitObjects\r\n"
                          "n = n + 1\r\n"
                          "End Sub\r\n";
    EXPECT_EQ(Module(snippet), "Dim n As Long\n"
                               "Private t As TextDisplay\n"
                               "Sub InitObjects()\n"
                               "  Set t = (call CTextDisplay (call CRteObjectFromAddress 42&))\n"
                               "End Sub\n"
                               "Sub DebugMain(c As Context)\n"
                               "  Call InitObjects\n"
                               "  Let n = (+ n 1)\n"
                               "End Sub\n");
}

TEST(ParserTest, ConditionalCompilationKeepsOnlyTheActiveBranch)
{
    const ParserCase cases[] = {
        {"#Const A = 2\n#If A > 1 Then\nx = 1\n#ElseIf A Then\nx = 2\n#Else\nx = 3\n#End If", "Let x = 1\n"},
        {"#Const A = 1\n#If A > 1 Then\nx = 1\n#ElseIf A Then\nx = 2\n#Else\nx = 3\n#End If", "Let x = 2\n"},
        {"#If UNDEFINED Then\nx = 1\n#Else\nx = 3\n#End If", "Let x = 3\n"},
        // Inactive lines are not read: they may hold anything.
        {"#If False Then\nthis is \"not quill\n #If True Then\n garbage (\n #End If\n#End If\nx = 4",
         "Let x = 4\n"},
        {"#Const S = \"ab\" & \"c\"\n#If S = \"abc\" And Not 0 Then\nx = 5\n#End If", "Let x = 5\n"},
        {"#Const N = 7 \\ 2 Mod 3\n#If N = 0 Then\nx = 6\n#End If", "Let x = 6\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Body(c.source), c.tree) << c.source;
}

struct BadCase
{
    const char* source;
    const char* error; // "line:column: text", positions in the whole source
};

TEST(ParserTest, ErrorsReportTheFirstProblemWithItsPosition)
{
    // Columns are 1-based. A missing expression is reported where it should start, column 7 just
    // past "  x = "; a block left open is reported at its opening keyword. In the Dim case column
    // 25 is the ninth bound, so eight dimensions still parse. Labels ignore case, so a: repeats
    // A:. Division by zero in #If points at the /, column 7.
    const BadCase cases[] = {
        {"Sub T()\n  x = \nEnd Sub", "2:7: Expected: expression"},
        {"Sub T()\n  x = (1 + 2\nEnd Sub", "2:13: Expected: )"},
        {"Sub T()\n  If x Then\n  y = 1\nEnd Sub", "2:3: Block If without End If"},
        {"Sub T()\n  For i = 1 To 2\nEnd Sub", "2:3: For without Next"},
        {"Sub T()\n  Do\nEnd Sub", "2:3: Do without Loop"},
        {"Sub T()\n  While x\nEnd Sub", "2:3: While without Wend"},
        {"Sub T()\n  With x\nEnd Sub", "2:3: With without End With"},
        {"Sub T()\n  Select Case x\n  Case 1\nEnd Sub", "2:3: Select Case without End Select"},
        {"Sub T()\n  Next\nEnd Sub", "2:3: Next without For"},
        {"Sub T()\n  If x Then\n  Loop\n  End If\nEnd Sub", "3:3: Loop without Do"},
        {"Sub T()\n  End If\nEnd Sub", "2:3: End If without block If"},
        {"Sub T()\n  Wend\nEnd Sub", "2:3: Wend without While"},
        {"Sub T()\n  Case 1\nEnd Sub", "2:3: Case without Select Case"},
        {"Sub T()\n  Else\nEnd Sub", "2:3: Else without If"},
        {"Sub T()\n  Select Case x\n  y = 1\n  End Select\nEnd Sub", "3:3: Expected: Case"},
        {"Sub T()\n  x = 1", "2:8: Expected: End Sub"},
        {"Function F()\nEnd Sub", "2:1: Expected: End Function"},
        {"End Sub", "1:1: End Sub without Sub"},
        {"x = 1", "1:1: Invalid outside procedure"},
        {"Sub T()\n  Sub U()\n  End Sub\nEnd Sub", "2:3: Invalid inside procedure"},
        {"Sub T()\n  Public x\nEnd Sub", "2:3: Invalid inside procedure"},
        {"Sub T()\n  s = \"abc\nEnd Sub", "2:7: Expected: end of string (\")"},
        {"Sub T()\n  x = 1 ~ 2\nEnd Sub", "2:9: Invalid character"},
        {"Sub T()\n  x = 40000%\nEnd Sub", "2:7: Overflow"},
        {"Sub T()\n  x = &H100000000\nEnd Sub", "2:7: Overflow"},
        {"Sub T()\n  x = 12abc\nEnd Sub", "2:7: Invalid number"},
        {"Sub T()\n  x = #2026-02-30#\nEnd Sub", "2:7: Invalid date literal"},
        {"Sub T()\n  Dim a(1,2,3,4,5,6,7,8,9)\nEnd Sub", "2:25: Too many dimensions"},
        {"Sub T()\n  x = 1 _", "2:9: Line continuation without a following line"},
        {"Sub T()\n  If x Then y = 1 z\nEnd Sub", "2:19: Expected: end of statement"},
        {"Sub T()\n  Exit While\nEnd Sub", "2:8: Expected: Sub, Function, For or Do"},
        {"Sub T()\n  On x Resume\nEnd Sub", "2:8: Expected: GoTo or GoSub"},
        {"Sub T()\n  Set x\nEnd Sub", "2:8: Expected: ="},
        {"Sub T()\n  Dim a() As New Foo\nEnd Sub", "2:7: Invalid use of New"},
        {"Sub T()\n  ReDim a\nEnd Sub", "2:10: Expected: ("},
        {"Sub T()\n  Mid$(s) = \"x\"\nEnd Sub", "2:3: Invalid use of Mid statement"},
        {"Option Base 2", "1:13: Expected: 0 or 1"},
        {"Sub T()\n  If x Then GoTo Missing\nEnd Sub", "2:13: Label not defined"},
        {"Sub T()\n  On Error GoTo Nowhere\nEnd Sub", "2:3: Label not defined"},
        {"Sub T()\nA:\n  x = 1\na: y = 2\nEnd Sub", "4:1: Duplicate label"},
        {"Sub T()\n  Exit For\nEnd Sub", "2:3: Exit For not within For...Next"},
        {"Sub T()\n  For i = 1 To 2\n    Do: Exit For: Loop\n  Next\n  Exit Do\nEnd Sub", "5:3: Exit Do not within Do...Loop"},
        {"Function F()\n  Exit Sub\nEnd Function", "2:3: Exit Sub not allowed in Function"},
        {"Sub T()\n  Exit Function\nEnd Sub", "2:3: Exit Function not allowed in Sub"},
        {"Type R\n  x\nEnd Type", "2:4: Expected: As"},
        // Conditional compilation.
        {"#If 1 Then\nSub T()\nEnd Sub", "1:1: #If without #End If"},
        {"#End If", "1:1: #End If without #If"},
        {"#Else", "1:1: #Else without #If"},
        {"#If 1\n#End If", "1:6: Expected: Then"},
        {"#If 1 / 0 Then\n#End If", "1:7: Division by zero"},
        {"#If \"a\" > 1 Then\n#End If", "1:9: Type mismatch"},
        {"#Const = 3", "1:8: Expected: #Const name = expression"},
        {"#Pragma", "1:1: Expected: #If, #ElseIf, #Else, #End If or #Const"},
        {"#If f(1) Then\n#End If", "1:6: Invalid in a conditional-compilation expression"},
        {"#If 1E308 * 10 - 1E308 * 10 And 1 Then\n#End If", "1:29: Overflow"},
        {"#If 1 Then\n#Else\n#ElseIf 1 Then\n#End If", "3:1: #ElseIf without #If"},
        {"#If 1 Then\n#Else\n#Else\n#End If", "3:1: #Else without #If"},
    };
    // Module, not Body, so lines and columns count from the start of the whole source.
    for (const auto& c : cases)
        EXPECT_EQ(Module(c.source), c.error) << c.source;
}

TEST(ParserTest, EveryConstructOfTheLanguageParses)
{
    // TESSALY_TEST_DIR comes from the build; binary mode keeps the file's line endings as they
    // are.
    std::ifstream in(std::filesystem::path(TESSALY_TEST_DIR) / "data" / "constructs.bas", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    auto result = ParseSource(text.str());
    // The streamed position is evaluated only when the assertion fails, so result.error is
    // dereferenced only when set.
    ASSERT_FALSE(result.error) << result.error->line << ":" << result.error->column << ": " << result.error->text;
    // The generated forms are there and the inactive branch is not.
    std::string printed = quill::PrintModule(*result.module);
    EXPECT_NE(printed.find("Sub DebugMain(c As Context)"), std::string::npos);
    EXPECT_NE(printed.find("MidAssign (s, 1, 2) = \"ab\""), std::string::npos);
    EXPECT_EQ(printed.find("never read"), std::string::npos);
    // Enum members print in order, with a value shown only where one was given.
    EXPECT_NE(printed.find("Private Enum Outcome\n  Miss\n  Hit = 5\n  Late\nEnd Enum"), std::string::npos);
}

TEST(ParserTest, ColumnsCountCharactersNotBytes)
{
    // Each of äöü takes two bytes in UTF-8 yet one column, so ~ is at column 13 rather than 16.
    EXPECT_EQ(Module("Sub T()\n  s = \"äöü\" ~\nEnd Sub"), "2:13: Invalid character");
}

TEST(ParserTest, DeepNestingIsAnErrorNotACrash)
{
    const std::string deepParens = "Sub T()\nx = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\nEnd Sub";
    EXPECT_EQ(Module(deepParens).substr(0, 2), "2:");
    EXPECT_NE(Module(deepParens).find("Expression too complex"), std::string::npos);

    std::string deepIfs = "Sub T()\n";
    // 3000 unclosed Ifs hit the depth limit, so that error is reported instead of a missing End
    // If.
    for (int i = 0; i < 3000; ++i)
        deepIfs += "If x Then\n";
    EXPECT_NE(Module(deepIfs).find("Expression too complex"), std::string::npos);

    std::string longChain = "Sub T()\nx = 1";
    // 100000 left-associated additions build a deep tree though no parenthesis nests, and are
    // refused the same way.
    for (int i = 0; i < 100000; ++i)
        longChain += " + 1";
    longChain += "\nEnd Sub";
    EXPECT_NE(Module(longChain).find("Expression too complex"), std::string::npos);

    // 100000 unary minus signs nest one per sign.
    std::string signs = "Sub T()\nx = " + std::string(100000, '-') + "1\nEnd Sub";
    EXPECT_NE(Module(signs).find("Expression too complex"), std::string::npos);

    // Within the limits, a long but shallow module parses.
    std::string wide = "Sub T()\n";
    // 20000 statements at depth one stay within the limits and print.
    for (int i = 0; i < 20000; ++i)
        wide += "x = x + 1\n";
    wide += "End Sub\n";
    EXPECT_EQ(Module(wide).substr(0, 7), "Sub T()");
}

TEST(ParserTest, ErrorNumbersAreDistinct)
{
    // The X-macro expands QUILL_ERROR_CHECK once per compile error, counting each and collecting
    // its number; a set as large as the count proves the numbers unique, and each text with the
    // argument "x" must not be empty.
    std::set<int32_t> numbers;
    size_t count = 0;
#define QUILL_ERROR_CHECK(name, number, text)                                                                \
    ++count;                                                                                                   \
    numbers.insert(quill::ErrorNumber(quill::ErrorCode::name));                                               \
    EXPECT_FALSE(quill::ErrorText(quill::ErrorCode::name, "x").empty());
    QUILL_COMPILE_ERRORS(QUILL_ERROR_CHECK)
#undef QUILL_ERROR_CHECK
    EXPECT_EQ(numbers.size(), count);
    // The Expected code puts its argument after "Expected: ".
    EXPECT_EQ(quill::ErrorText(quill::ErrorCode::Expected, "Then"), "Expected: Then");
}

TEST(ParserTest, LineLimitIsEnforced)
{
    // A source of 70000 empty lines exceeds the line limit, so the limit is below 70000 lines.
    std::string many(70000, '\n');
    EXPECT_NE(Module(many).find("Too many lines"), std::string::npos);
}

} // namespace
