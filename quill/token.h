// Tokens: the kinds, the keyword table and the token record that the lexer hands to the parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill
{

// Reserved words: never names. X(enumerator, spelling).
#define QUILL_KEYWORDS(X)                                                                                   \
    X(And, "And") X(As, "As") X(ByRef, "ByRef") X(ByVal, "ByVal") X(Call, "Call") X(Case, "Case")          \
    X(Const, "Const") X(Dim, "Dim") X(Do, "Do") X(Each, "Each") X(Else, "Else") X(ElseIf, "ElseIf")         \
    X(Empty, "Empty") X(End, "End") X(Eqv, "Eqv") X(Erase, "Erase") X(Exit, "Exit") X(False, "False")       \
    X(For, "For") X(Function, "Function") X(Global, "Global") X(GoSub, "GoSub") X(GoTo, "GoTo")             \
    X(If, "If") X(Imp, "Imp") X(In, "In") X(Is, "Is") X(Let, "Let") X(Like, "Like") X(Loop, "Loop")         \
    X(Mod, "Mod") X(New, "New") X(Next, "Next") X(Not, "Not") X(Nothing, "Nothing") X(Null, "Null")        \
    X(On, "On") X(Option, "Option") X(Optional, "Optional") X(Or, "Or") X(ParamArray, "ParamArray")        \
    X(Preserve, "Preserve") X(Private, "Private") X(Public, "Public") X(ReDim, "ReDim") X(Rem, "Rem")      \
    X(Resume, "Resume") X(Select, "Select") X(Set, "Set") X(Static, "Static") X(Step, "Step")               \
    X(Sub, "Sub") X(Then, "Then") X(To, "To") X(True, "True") X(Type, "Type") X(TypeOf, "TypeOf")         \
    X(Until, "Until") X(Wend, "Wend") X(While, "While") X(With, "With") X(Xor, "Xor")

enum class Keyword : uint8_t
{
    None,
#define QUILL_KEYWORD_ENUM(name, text) name,
    QUILL_KEYWORDS(QUILL_KEYWORD_ENUM)
#undef QUILL_KEYWORD_ENUM
};

// The keyword spelled by `word` (any letter case), or Keyword::None.
Keyword LookupKeyword(std::string_view word);
const char* KeywordText(Keyword keyword);

enum class TokenKind : uint8_t
{
    Identifier, // a name, or a reserved word (keyword != None)
    Integer,    // integral literal: intValue, suffix
    Float,      // floating literal: floatValue, suffix
    String,     // text without quotes
    Date,       // floatValue: days since 1899-12-30
    Directive,  // '#' followed by a word at the start of a line: text is the word
    Operator,   // text: + - * / \ ^ & = <> < > <= >= ( ) , . ; := # !
    Newline,    // end of a logical line (continuations joined)
    Colon,      // statement separator
    EndOfFile
};

// Type-declaration characters: `n%`, `l&`, `x!`, `d#`, `c@`, `s$`, and on literals.
enum class Suffix : uint8_t
{
    None,
    Integer, // %
    Long,    // &
    Single,  // !
    Double,  // #
    Currency, // @
    String   // $
};

char SuffixChar(Suffix suffix); // '\0' for None

struct Token
{
    TokenKind kind = TokenKind::EndOfFile;
    Keyword keyword = Keyword::None;
    Suffix suffix = Suffix::None;
    bool spaceBefore = false; // whitespace precedes it (tells `f (a), b` from `f(a)`)
    bool lineStart = false;   // first token of a physical line (labels, line numbers, directives)
    int32_t line = 0;         // 1-based
    int32_t column = 0;       // 1-based, in characters
    std::string text;         // spelling of names and operators, value of strings
    int64_t intValue = 0;
    double floatValue = 0;

    bool Is(Keyword k) const { return kind == TokenKind::Identifier && keyword == k; }
    bool IsOp(std::string_view op) const { return kind == TokenKind::Operator && text == op; }
    // A name that is not reserved, compared without regard to letter case.
    bool IsWord(std::string_view word) const;
    bool EndsStatement() const
    {
        return kind == TokenKind::Newline || kind == TokenKind::Colon || kind == TokenKind::EndOfFile;
    }
};

// Case-insensitive ASCII comparison of names.
bool NamesEqual(std::string_view a, std::string_view b);
// The name in ASCII lower case: the key under which names that NamesEqual matches are one.
std::string NameKey(std::string_view name);

} // namespace quill
