// Tests of the lexer: token kinds, positions, line ends, continuations, comments and the ambiguous `#` and `&`.
#include "quill/diagnostics.h"
#include "quill/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using quill::Lexer;
using quill::Token;
using quill::TokenKind;

// Lexing stops at EndOfFile, which is not stored. A CompileError thrown by Next escapes to the
// caller, which MalformedLiteralsAreErrorsAtTheirStart relies on.
std::vector<Token> Lex(const std::string& source)
{
    Lexer lexer(source);
    std::vector<Token> tokens;
    for (;;)
    {
        Token t = lexer.Next();
        if (t.kind == TokenKind::EndOfFile)
            return tokens;
        tokens.push_back(t);
    }
}

// A compact text of the tokens: kind letter, then spelling or value, then line:column.
std::string Describe(const std::string& source)
{
    std::string out;
    for (const Token& t : Lex(source))
    {
        if (!out.empty())
            out += " ";
        switch (t.kind)
        {
        case TokenKind::Identifier:
            out += (t.keyword != quill::Keyword::None ? "K" : "I") + t.text;
            if (char c = quill::SuffixChar(t.suffix))
                out.push_back(c);
            break;
        case TokenKind::Integer:
            out += "N" + std::to_string(t.intValue) + (t.suffix == quill::Suffix::Long ? "&" : "");
            break;
        case TokenKind::Float:
            // std::to_string prints six decimals, and the cut keeps six characters. For example
            // 1.5 becomes "1.500000", then "1.5000".
            out += "F" + std::to_string(t.floatValue).substr(0, 6);
            break;
        case TokenKind::String:
            out += "S[" + t.text + "]";
            break;
        case TokenKind::Date:
            out += "D" + t.text;
            break;
        case TokenKind::Directive:
            out += "#" + t.text;
            break;
        case TokenKind::Operator:
            out += "O" + t.text;
            break;
        case TokenKind::Newline:
            out += "NL";
            break;
        case TokenKind::Colon:
            out += ":";
            break;
        case TokenKind::EndOfFile:
            break;
        }
        out += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
    }
    return out;
}

// Columns are 1-based and count characters, not bytes: in the last case the two-byte letter takes
// column 1 and "=" sits at 4. NL takes the column just past the line's last character, even after
// a comment. A continuation emits no NL, and "Remark" is an identifier, not Rem.
TEST(LexerTest, TokensCarryKindsAndPositions)
{
    struct Case
    {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"x = 1", "Ix@1:1 O=@1:3 N1@1:5 NL@1:6"},
        {"If a Then", "KIf@1:1 Ia@1:4 KThen@1:6 NL@1:10"},
        {"s$ = n% & l&", "Is$@1:1 O=@1:4 In%@1:6 O&@1:9 Il&@1:11 NL@1:13"},
        {"a&b", "Ia@1:1 O&@1:2 Ib@1:3 NL@1:4"},
        {"a & \"b\"", "Ia@1:1 O&@1:3 S[b]@1:5 NL@1:8"},
        {"Print #1, x", "IPrint@1:1 O#@1:7 N1@1:8 O,@1:9 Ix@1:11 NL@1:12"},
        {"d = #1/2/2026#", "Id@1:1 O=@1:3 D1/2/2026@1:5 NL@1:15"},
        {"x = y# + z!", "Ix@1:1 O=@1:3 Iy#@1:5 O+@1:8 Iz!@1:10 NL@1:12"},
        {"a!b", "Ia@1:1 O!@1:2 Ib@1:3 NL@1:4"},
        {"x := 1 <> 2 <= 3", "Ix@1:1 O:=@1:3 N1@1:6 O<>@1:8 N2@1:11 O<=@1:13 N3@1:16 NL@1:17"},
        {"a: b", "Ia@1:1 :@1:2 Ib@1:4 NL@1:5"},
        {"x = 1 _\r\n  + 2", "Ix@1:1 O=@1:3 N1@1:5 O+@2:3 N2@2:5 NL@2:6"},
        {"x = 1 ' note\ny", "Ix@1:1 O=@1:3 N1@1:5 NL@1:13 Iy@2:1 NL@2:2"},
        {"Rem all of this\nx", "NL@1:16 Ix@2:1 NL@2:2"},
        {"x: Rem more", "Ix@1:1 :@1:2 NL@1:12"},
        {"Remark = 1", "IRemark@1:1 O=@1:8 N1@1:10 NL@1:11"},
        {"#If A Then\n#End If", "#If@1:1 IA@1:5 KThen@1:7 NL@1:11 #End@2:1 KIf@2:6 NL@2:8"},
        {"\xC3\xA4x = \"\xC3\xBC\"", "I\xC3\xA4x@1:1 O=@1:4 S[\xC3\xBC]@1:6 NL@1:9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.source), c.tokens) << c.source;
}

// LF, CRLF and a UTF-8 byte order mark before CRLF give identical tokens and positions. A lone CR
// also ends a line.
TEST(LexerTest, LineEndsAndByteOrderMarkReadTheSame)
{
    const std::string lf = "Sub A()\nx = 1\nEnd Sub\n";
    const std::string crlf = "Sub A()\r\nx = 1\r\nEnd Sub\r\n";
    EXPECT_EQ(Describe(lf), Describe(crlf));
    EXPECT_EQ(Describe(lf), Describe("\xEF\xBB\xBF" + crlf));
    EXPECT_EQ(Describe("x\ry"), "Ix@1:1 NL@1:2 Iy@2:1 NL@2:2");
}

// Only "10" and "Label" start physical lines. "+" follows a continuation and "Done" follows a
// colon, so neither is marked, even though one begins a new source line and the other a new
// statement.
TEST(LexerTest, LineStartMarksTheFirstTokenOfAPhysicalLine)
{
    auto tokens = Lex("10 x = 1 _\n + 2: Done:\n  Label: y");
    std::vector<std::string> starts;
    for (const auto& t : tokens)
        if (t.lineStart)
            starts.push_back(t.kind == TokenKind::Integer ? std::to_string(t.intValue) : t.text);
    EXPECT_EQ(starts, (std::vector<std::string>{"10", "Label"}));
}

TEST(LexerTest, SkipLineReadsNothingOfTheLine)
{
    Lexer lexer("\"unterminated & ~ _\n continued\nx");
    lexer.SkipLine();
    Token t = lexer.Next();
    EXPECT_EQ(t.text, "x");
    EXPECT_EQ(t.line, 3);
}

TEST(LexerTest, MalformedLiteralsAreErrorsAtTheirStart)
{
    struct Case
    {
        const char* source;
        int32_t line;
        int32_t column;
        const char* text;
    } cases[] = {
        {"x = \"abc", 1, 5, "Expected: end of string (\")"},
        {"x = 99999999999999999999%", 1, 5, "Overflow"},
        {"x = 1e999", 1, 5, "Overflow"},
        {"x = &HFFFFF%", 1, 5, "Overflow"},
        {"x = &H1G", 1, 5, "Invalid number"},
        {"x = #13/45/2026#", 1, 5, "Invalid date literal"},
        {"x = #25:00#", 1, 5, "Invalid date literal"},
        {"x = `", 1, 5, "Invalid character"},
        {"x = a\x01", 1, 6, "Invalid character"},
        {"\n\nx = 1 _", 3, 7, "Line continuation without a following line"},
    };
    for (const auto& c : cases)
    {
        // Lex must throw; reaching ADD_FAILURE means no diagnostic came.
        try
        {
            Lex(c.source);
            ADD_FAILURE() << "no error for " << c.source;
        }
        catch (const quill::CompileError& e)
        {
            EXPECT_EQ(e.GetDiagnostic().line, c.line) << c.source;
            EXPECT_EQ(e.GetDiagnostic().column, c.column) << c.source;
            EXPECT_EQ(e.GetDiagnostic().text, c.text) << c.source;
        }
    }
}

} // namespace
