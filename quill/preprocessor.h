// Conditional compilation: evaluates #Const and #If/#ElseIf/#Else/#End If and keeps the tokens of active lines.
#pragma once

#include "quill/parser.h"
#include "quill/token.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill
{

// A conditional-compilation value: Empty (an undefined name), a number (Booleans are -1 and 0) or a text.
using ConstValue = std::variant<std::monostate, double, std::string>;

class Preprocessor : public TokenSource
{
public:
    explicit Preprocessor(std::string_view source, ParseLimits limits = {});
    ~Preprocessor() override;

    // The next token of an active line; EndOfFile at the end (forever). Throws CompileError.
    Token Next() override;

    // Every token at once (tests).
    std::vector<Token> Run();

    // The #Const names seen so far (lower-case names).
    const std::map<std::string, ConstValue>& Constants() const { return m_constants; }

private:
    struct Frame
    {
        Token opener;
        bool parentActive = true;
        bool taken = false;   // a branch of this #If was chosen
        bool active = false;
        bool seenElse = false;
    };

    std::vector<Token> ReadDirectiveLine();
    bool Evaluate(std::vector<Token> tokens, const Token& at);
    ConstValue EvaluateValue(std::vector<Token> tokens, const Token& at);
    bool Active() const { return m_frames.empty() || m_frames.back().active; }
    void Directive(const Token& directive);

    std::string_view m_source;
    ParseLimits m_limits;
    std::unique_ptr<class Lexer> m_lexer;
    bool m_lineStart = true;
    std::vector<Frame> m_frames;
    std::map<std::string, ConstValue> m_constants;
};

} // namespace quill
