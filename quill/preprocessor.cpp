// Conditional compilation: evaluates #Const and #If/#ElseIf/#Else/#End If and keeps the tokens of active lines.
#include "quill/preprocessor.h"

#include "quill/diagnostics.h"
#include "quill/lexer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace quill
{

namespace
{

// Lowers only the ASCII letters A to Z and leaves every other byte as it is. Both #Const (when
// storing) and name lookup (when reading) go through it, so constant names match without regard to
// case.
std::string Lowered(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// Every evaluation error is reported as a DirectiveError at the position of the expression node
// being evaluated.
[[noreturn]] void FailAt(const Expr& e, std::string_view text)
{
    throw CompileError(ErrorCode::DirectiveError, e.line, e.column, text);
}

// Converts a constant to text. A whole-valued double below 1e15 in magnitude prints without a
// fraction, so 3.0 gives "3", while 2.5 goes through std::to_string and gives "2.500000". Empty
// gives "".
std::string ConstText(const ConstValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* d = std::get_if<double>(&v))
    {
        if (std::nearbyint(*d) == *d && std::fabs(*d) < 1e15)
            return std::to_string(static_cast<int64_t>(*d));
        return std::to_string(*d);
    }
    return "";
}

// Converts a constant to a number. Text must parse completely with strtod: "12" gives 12, while
// "12a" and "" fail with Type mismatch. Empty counts as 0.
double ConstNumber(const ConstValue& v, const Expr& at)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v))
    {
        char* end = nullptr;
        double d = std::strtod(s->c_str(), &end);
        if (!s->empty() && end && *end == '\0')
            return d;
        FailAt(at, "Type mismatch");
    }
    return 0;
}

int64_t ToBits(const ConstValue& v, const Expr& at)
{
    double d = ConstNumber(v, at);
    if (!(std::fabs(d) <= 9.2e18)) // NaN included
        FailAt(at, "Overflow");
    return static_cast<int64_t>(std::nearbyint(d));
}

// True is -1 (all bits set), so the bitwise operators double as logical ones. For example, Not
// True is ~(-1) = 0.
double Truth(bool b)
{
    return b ? -1.0 : 0.0;
}

// Walks a parsed directive expression and produces Empty, a double or a text. It holds a reference
// to the constant table, which is only valid while the table lives; here the evaluator lives
// inside one EvaluateValue call.
class ConstEvaluator
{
public:
    explicit ConstEvaluator(const std::map<std::string, ConstValue>& constants) : m_constants(constants) {}

    ConstValue Eval(const Expr& e) const
    {
        switch (e.kind)
        {
        case ExprKind::Literal:
            switch (e.literal)
            {
            case LiteralKind::Integer:
            case LiteralKind::Long:
            case LiteralKind::Boolean:
                return static_cast<double>(e.intValue);
            case LiteralKind::Single:
            case LiteralKind::Double:
            case LiteralKind::Currency:
            case LiteralKind::Date:
                return e.floatValue;
            case LiteralKind::String:
                return e.text;
            case LiteralKind::Empty:
                return std::monostate{};
            default:
                // Literal kinds not listed above cannot appear in a directive expression.
                FailAt(e, "Invalid in a conditional-compilation expression");
            }
        case ExprKind::Name:
        {
            // An undefined name is Empty, not an error, so `#If Undefined Then` simply selects the
            // false branch.
            auto it = m_constants.find(Lowered(e.text));
            return it == m_constants.end() ? ConstValue{} : it->second;
        }
        case ExprKind::Paren:
            return Eval(*e.object);
        case ExprKind::Unary:
        {
            ConstValue v = Eval(*e.object);
            // Not works on the rounded integer's bits. Not 0 gives -1, and Not 1 gives -2, which
            // is still true.
            if (e.unary == UnaryOp::Not)
                return static_cast<double>(~ToBits(v, e));
            double d = ConstNumber(v, e);
            // Any unary operator other than Not and Negate passes the number through unchanged,
            // converting text to a number first.
            return e.unary == UnaryOp::Negate ? -d : d;
        }
        case ExprKind::Binary:
            // Both operands are evaluated before the operator is applied, with no short-circuit,
            // so `0 And 1 / 0` still fails with Division by zero.
            return Binary(e, Eval(*e.object), Eval(*e.right));
        default:
            FailAt(e, "Invalid in a conditional-compilation expression");
        }
    }

private:
    static ConstValue Binary(const Expr& e, const ConstValue& a, const ConstValue& b)
    {
        switch (e.binary)
        {
        case BinaryOp::Concat:
            // Concat converts each side to text first: 3 & "x" gives "3x".
            return ConstText(a) + ConstText(b);
        case BinaryOp::Add:
            // Add joins texts only when both sides are texts. "1" + 2 gives 3 through number
            // conversion, and "a" + 2 fails with Type mismatch.
            if (std::holds_alternative<std::string>(a) && std::holds_alternative<std::string>(b))
                return ConstText(a) + ConstText(b);
            return ConstNumber(a, e) + ConstNumber(b, e);
        case BinaryOp::Sub:
            return ConstNumber(a, e) - ConstNumber(b, e);
        case BinaryOp::Mul:
            return ConstNumber(a, e) * ConstNumber(b, e);
        case BinaryOp::Div:
        {
            // The divisor is checked before the dividend is converted, so a zero divisor is
            // reported even when the dividend is also bad.
            double d = ConstNumber(b, e);
            if (d == 0)
                FailAt(e, "Division by zero");
            return ConstNumber(a, e) / d;
        }
        case BinaryOp::IntDiv:
        case BinaryOp::Mod:
        {
            int64_t y = ToBits(b, e);
            if (y == 0)
                FailAt(e, "Division by zero");
            int64_t x = ToBits(a, e);
            return static_cast<double>(e.binary == BinaryOp::IntDiv ? x / y : x % y);
        }
        case BinaryOp::Pow:
            return std::pow(ConstNumber(a, e), ConstNumber(b, e));
        case BinaryOp::Eq:
        case BinaryOp::Ne:
        case BinaryOp::Lt:
        case BinaryOp::Gt:
        case BinaryOp::Le:
        case BinaryOp::Ge:
        {
            int order;
            // Two texts compare byte by byte with std::string::compare, so the comparison is
            // case-sensitive and "B" < "a".
            if (std::holds_alternative<std::string>(a) && std::holds_alternative<std::string>(b))
            {
                int c = ConstText(a).compare(ConstText(b));
                order = c < 0 ? -1 : c > 0 ? 1 : 0;
            }
            else if (std::holds_alternative<std::string>(a) || std::holds_alternative<std::string>(b))
            {
                // Empty against a text compares as the empty text.
                const ConstValue& other = std::holds_alternative<std::string>(a) ? b : a;
                // Text against a number is a Type mismatch. Only Empty is allowed against text,
                // and ConstText turns it into "", so "" = Empty is true.
                if (!std::holds_alternative<std::monostate>(other))
                    FailAt(e, "Type mismatch");
                int c = ConstText(a).compare(ConstText(b));
                order = c < 0 ? -1 : c > 0 ? 1 : 0;
            }
            else
            {
                // Numbers and Empty compare numerically, with Empty counting as 0.
                double x = ConstNumber(a, e), y = ConstNumber(b, e);
                order = x < y ? -1 : x > y ? 1 : 0;
            }
            switch (e.binary)
            {
            case BinaryOp::Eq:
                return Truth(order == 0);
            case BinaryOp::Ne:
                return Truth(order != 0);
            case BinaryOp::Lt:
                return Truth(order < 0);
            case BinaryOp::Gt:
                return Truth(order > 0);
            case BinaryOp::Le:
                return Truth(order <= 0);
            default:
                return Truth(order >= 0);
            }
        }
        case BinaryOp::And:
            // The logical operators work on the integer bits: 3 And 5 gives 1, and True Or False
            // gives -1.
            return static_cast<double>(ToBits(a, e) & ToBits(b, e));
        case BinaryOp::Or:
            return static_cast<double>(ToBits(a, e) | ToBits(b, e));
        case BinaryOp::Xor:
            return static_cast<double>(ToBits(a, e) ^ ToBits(b, e));
        case BinaryOp::Eqv:
            // Eqv is the complement of Xor: -1 Eqv -1 gives ~0 = -1, and 0 Eqv -1 gives 0.
            return static_cast<double>(~(ToBits(a, e) ^ ToBits(b, e)));
        case BinaryOp::Imp:
            // Imp is (Not a) Or b, so it is false only where a is true and b is false: -1 Imp 0
            // gives 0.
            return static_cast<double>(~ToBits(a, e) | ToBits(b, e));
        default:
            FailAt(e, "Invalid in a conditional-compilation expression");
        }
    }

    const std::map<std::string, ConstValue>& m_constants;
};

} // namespace

// The same limits bound #If nesting here and configure each Parser built for a directive
// expression.
Preprocessor::Preprocessor(std::string_view source, ParseLimits limits)
    : m_source(source), m_limits(limits), m_lexer(std::make_unique<Lexer>(source))
{
}

Preprocessor::~Preprocessor() = default;

// Reads the rest of a directive line. The Newline (or the end of the file) is replaced by an
// EndOfFile token at the same position, so the list is never empty and suits Parser's fixed-token
// constructor. The line end is consumed here.
std::vector<Token> Preprocessor::ReadDirectiveLine()
{
    std::vector<Token> tokens;
    for (;;)
    {
        Token t = m_lexer->Next();
        if (t.kind == TokenKind::Newline || t.kind == TokenKind::EndOfFile)
        {
            Token end = t;
            end.kind = TokenKind::EndOfFile;
            tokens.push_back(end);
            return tokens;
        }
        tokens.push_back(std::move(t));
    }
}

// A list holding only the end token has no expression, and the error points at `at`. Names resolve
// against constants defined so far, so a #Const sees only earlier #Const lines.
ConstValue Preprocessor::EvaluateValue(std::vector<Token> tokens, const Token& at)
{
    if (tokens.empty() || tokens.front().kind == TokenKind::EndOfFile)
        throw CompileError(ErrorCode::Expected, at.line, at.column, "expression");
    Parser parser(std::move(tokens), m_limits);
    ExprPtr expr = parser.ParseLineExpression();
    return ConstEvaluator(m_constants).Eval(*expr);
}

// The list ends with EndOfFile, so Then must be second to last. For example, `#If X > 1 Then`
// yields [X, >, 1, Then, EOF], and removing Then leaves the condition. When Then is missing, the
// error column is one past the token before the end. A text result may be True or False (compared
// with NamesEqual) or numeric text, and Empty counts as false.
bool Preprocessor::Evaluate(std::vector<Token> tokens, const Token& at)
{
    // `#If cond Then`: the condition is everything before the final Then.
    if (tokens.size() < 2 || !tokens[tokens.size() - 2].Is(Keyword::Then))
    {
        const Token& where = tokens.size() >= 2 ? tokens[tokens.size() - 2] : at;
        throw CompileError(ErrorCode::Expected, where.line, where.column + 1, "Then");
    }
    tokens.erase(tokens.end() - 2);
    ConstValue value = EvaluateValue(std::move(tokens), at);
    if (const auto* s = std::get_if<std::string>(&value))
    {
        if (NamesEqual(*s, "True"))
            return true;
        if (NamesEqual(*s, "False"))
            return false;
        char* end = nullptr;
        double d = std::strtod(s->c_str(), &end);
        if (s->empty() || !end || *end != '\0')
            throw CompileError(ErrorCode::DirectiveError, at.line, at.column, "Type mismatch");
        return d != 0;
    }
    if (const auto* d = std::get_if<double>(&value))
        return *d != 0;
    return false;
}

// Each branch first reads its whole line with ReadDirectiveLine, so the line is consumed even when
// it is inactive or invalid.
void Preprocessor::Directive(const Token& directive)
{
    const std::string& word = directive.text;
    if (NamesEqual(word, "Const"))
    {
        std::vector<Token> tokens = ReadDirectiveLine();
        if (!Active())
            return;
        // The name must be a plain identifier (not a keyword) followed by "=". Redefining a name
        // overwrites the earlier value.
        if (tokens.size() < 3 || tokens[0].kind != TokenKind::Identifier || tokens[0].keyword != Keyword::None ||
            !tokens[1].IsOp("="))
        {
            const Token& where = tokens.empty() ? directive : tokens[0];
            throw CompileError(ErrorCode::Expected, where.line, where.column, "#Const name = expression");
        }
        std::string name = Lowered(tokens[0].text);
        std::vector<Token> rest(tokens.begin() + 2, tokens.end());
        m_constants[name] = EvaluateValue(std::move(rest), tokens[1]);
        return;
    }
    if (NamesEqual(word, "If"))
    {
        std::vector<Token> tokens = ReadDirectiveLine();
        // Each open #If adds a frame, and nesting deeper than maxNesting fails with TooComplex.
        if (static_cast<int32_t>(m_frames.size()) >= m_limits.maxNesting)
            throw CompileError(ErrorCode::TooComplex, directive.line, directive.column);
        Frame frame;
        frame.opener = directive;
        frame.parentActive = Active();
        // Under an inactive parent the condition is neither parsed nor evaluated, so errors inside
        // dead regions do not fire.
        if (frame.parentActive)
            frame.active = frame.taken = Evaluate(std::move(tokens), directive);
        m_frames.push_back(frame);
        return;
    }
    if (NamesEqual(word, "ElseIf"))
    {
        std::vector<Token> tokens = ReadDirectiveLine();
        if (m_frames.empty() || m_frames.back().seenElse)
            throw CompileError(ErrorCode::DirectiveError, directive.line, directive.column, "#ElseIf without #If");
        Frame& frame = m_frames.back();
        // Once a branch has been taken, later conditions are skipped entirely: in `#If 1 Then`
        // followed by `#ElseIf 1 / 0 Then`, the division is never evaluated.
        if (frame.parentActive && !frame.taken)
            frame.active = frame.taken = Evaluate(std::move(tokens), directive);
        else
            frame.active = false;
        return;
    }
    if (NamesEqual(word, "Else"))
    {
        std::vector<Token> tokens = ReadDirectiveLine();
        if (m_frames.empty() || m_frames.back().seenElse)
            throw CompileError(ErrorCode::DirectiveError, directive.line, directive.column, "#Else without #If");
        // Only the end token may follow #Else.
        if (tokens.size() > 1)
            throw CompileError(ErrorCode::Expected, tokens[0].line, tokens[0].column, "end of statement");
        Frame& frame = m_frames.back();
        frame.seenElse = true;
        // Setting taken and seenElse makes any later #ElseIf or #Else on this frame an error.
        frame.active = frame.parentActive && !frame.taken;
        frame.taken = true;
        return;
    }
    if (NamesEqual(word, "End") || NamesEqual(word, "EndIf"))
    {
        std::vector<Token> tokens = ReadDirectiveLine();
        // `#EndIf` must be followed only by the end token ([EOF]), and `#End If` only by If ([If,
        // EOF]).
        bool hasIf = NamesEqual(word, "EndIf") ? tokens.size() == 1 : tokens.size() == 2 && tokens[0].Is(Keyword::If);
        if (!hasIf)
            throw CompileError(ErrorCode::Expected, directive.line, directive.column, "#End If");
        if (m_frames.empty())
            throw CompileError(ErrorCode::DirectiveError, directive.line, directive.column, "#End If without #If");
        m_frames.pop_back();
        return;
    }
    throw CompileError(ErrorCode::DirectiveError, directive.line, directive.column,
                       "Expected: #If, #ElseIf, #Else, #End If or #Const");
}

Token Preprocessor::Next()
{
    Lexer& lexer = *m_lexer;
    for (;;)
    {
        // At the start of a line in an inactive region, the raw line is skipped without lexing,
        // while directive lines are still read so that nesting stays tracked.
        if (m_lineStart && !Active() && !lexer.AtDirective() && !lexer.AtEnd())
        {
            // Inactive lines are skipped unread; they may hold anything but a line end.
            lexer.SkipLine();
            continue;
        }
        Token t = lexer.Next();
        if (t.kind == TokenKind::EndOfFile)
        {
            // An #If still open at the end of the file is reported at the innermost unclosed
            // opener.
            if (!m_frames.empty())
            {
                const Token& opener = m_frames.back().opener;
                throw CompileError(ErrorCode::DirectiveError, opener.line, opener.column, "#If without #End If");
            }
            return t;
        }
        if (t.kind == TokenKind::Directive)
        {
            Directive(t);
            // The directive's line end was already consumed by ReadDirectiveLine, so the next
            // token starts a line.
            m_lineStart = true;
            continue;
        }
        m_lineStart = t.kind == TokenKind::Newline;
        // Tokens read while inactive are dropped, Newline tokens included.
        if (Active())
            return t;
    }
}

std::vector<Token> Preprocessor::Run()
{
    std::vector<Token> out;
    // Reserves a capacity estimate of about one token per four source characters; it is not a
    // limit.
    out.reserve(m_source.size() / 4 + 16);
    // Collects every kept token, including the final EndOfFile.
    do
        out.push_back(Next());
    while (out.back().kind != TokenKind::EndOfFile);
    return out;
}

} // namespace quill
