// Lexer: turns Quill source text into tokens (continuations joined, comments dropped, literals valued).
#pragma once

#include "quill/diagnostics.h"
#include "quill/token.h"

#include <cstdint>
#include <string_view>

namespace quill
{

class Lexer
{
public:
    explicit Lexer(std::string_view source);

    // The next token; throws CompileError on a malformed literal or an invalid character.
    Token Next();

    // Skips raw text up to and including the end of the current logical line without reading tokens: the
    // lines of an inactive conditional-compilation block need not be valid Quill.
    void SkipLine();

    // Whether the rest of the current line, after blanks, starts with a directive (`#If`, `#End If`, ...).
    bool AtDirective() const;

    bool AtEnd() const { return m_pos >= m_source.size(); }
    int32_t Line() const { return m_line; }
    int32_t Column() const { return m_column; }

    // The largest line number the lexer accepts (positions are reported in 16 bits).
    static constexpr int32_t kMaxLines = 65535;

private:
    char Peek(size_t ahead = 0) const;
    void Advance(size_t bytes = 1);
    void NewLine(size_t bytes);
    bool AtLineEnd(size_t at) const;
    bool SkipContinuation();
    void SkipComment();
    [[noreturn]] void Fail(ErrorCode code, int32_t line, int32_t column) const;

    Token LexIdentifier(Token token);
    Token LexNumber(Token token);
    Token LexRadixNumber(Token token, int radix);
    Token LexString(Token token);
    bool TryLexDate(Token& token);
    Token LexOperator(Token token);

    std::string_view m_source;
    size_t m_pos = 0;
    int32_t m_line = 1;
    int32_t m_column = 1;
    bool m_lineStart = true;
    TokenKind m_previousKind = TokenKind::Newline;
    Keyword m_previousKeyword = Keyword::None;
    std::string m_previousText;
};

} // namespace quill
