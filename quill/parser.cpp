// Parser: builds the syntax tree of a Quill module from the tokens that conditional compilation kept.
#include "quill/parser.h"

#include "quill/diagnostics.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace quill
{

namespace
{

// Binary operators by precedence level, loosest first; a keyword operator has its keyword set.
struct OpSpelling
{
    BinaryOp op;
    const char* symbol; // null for keyword operators
    Keyword keyword;
};

// Built once, on the first call; the outer index is the level number ParseBinaryLevel takes, so
// level 0 is Imp and level 10 is `*` and `/`. The constants below index into this table and must
// move with any reordering.
const std::vector<std::vector<OpSpelling>>& BinaryLevels()
{
    static const std::vector<std::vector<OpSpelling>> levels = {
        {{BinaryOp::Imp, nullptr, Keyword::Imp}},
        {{BinaryOp::Eqv, nullptr, Keyword::Eqv}},
        {{BinaryOp::Xor, nullptr, Keyword::Xor}},
        {{BinaryOp::Or, nullptr, Keyword::Or}},
        {{BinaryOp::And, nullptr, Keyword::And}},
        {{BinaryOp::Eq, "=", Keyword::None},
         {BinaryOp::Ne, "<>", Keyword::None},
         {BinaryOp::Lt, "<", Keyword::None},
         {BinaryOp::Gt, ">", Keyword::None},
         {BinaryOp::Le, "<=", Keyword::None},
         {BinaryOp::Ge, ">=", Keyword::None},
         {BinaryOp::Like, nullptr, Keyword::Like},
         {BinaryOp::Is, nullptr, Keyword::Is}},
        {{BinaryOp::Concat, "&", Keyword::None}},
        {{BinaryOp::Add, "+", Keyword::None}, {BinaryOp::Sub, "-", Keyword::None}},
        {{BinaryOp::Mod, nullptr, Keyword::Mod}},
        {{BinaryOp::IntDiv, "\\", Keyword::None}},
        {{BinaryOp::Mul, "*", Keyword::None}, {BinaryOp::Div, "/", Keyword::None}},
    };
    return levels;
}

// At level 4, ParseBinaryLevel reads its operands through ParseNot, so `a And Not b` takes Not b
// with a comparison-level operand.
constexpr int kAndLevel = 4; // its operands may start with Not
constexpr int kComparisonLevel = 5;
// The last level; its operands come from ParseUnary, so `-a * b` negates a alone and multiplies
// the result.
constexpr int kTightestLevel = 10; // its operands are unary expressions

// Returns the first spelling of the level that the token matches, by operator text when symbol is
// set and by keyword otherwise; null when none matches, which ends ParseBinaryLevel's loop.
const OpSpelling* MatchOp(const std::vector<OpSpelling>& level, const Token& token)
{
    for (const auto& spelling : level)
    {
        if (spelling.symbol ? token.IsOp(spelling.symbol) : token.Is(spelling.keyword))
            return &spelling;
    }
    return nullptr;
}

// Only names, members and calls can be a statement's target or a For counter; ParseAssignOrCall,
// ParseCallKeyword and ParseFor fail on anything else.
bool IsCallable(const Expr& e)
{
    return e.kind == ExprKind::Name || e.kind == ExprKind::Member || e.kind == ExprKind::Call;
}

// A call of the name Mid with no suffix or the String suffix; it turns `Mid(s, 2, 3) = x` into a
// MidAssign statement instead of an assignment to a call.
bool IsMid(const Expr& e)
{
    return e.kind == ExprKind::Call && e.object->kind == ExprKind::Name &&
           NamesEqual(e.object->text, "Mid") &&
           (e.object->suffix == Suffix::None || e.object->suffix == Suffix::String);
}

} // namespace

// Raises the parser's nesting count for the guard's lifetime; past maxNesting it lowers the count
// again before throwing, because a destructor does not run for an object whose constructor threw.
Parser::DepthGuard::DepthGuard(Parser& parser, const Token& at) : m_parser(parser)
{
    if (++m_parser.m_depth > m_parser.m_limits.maxNesting)
    {
        --m_parser.m_depth;
        m_parser.Fail(ErrorCode::TooComplex, at);
    }
}

namespace
{

// Feeds tokens from a vector. The constructor makes sure the last token is EndOfFile, placed at
// the last token's line and column when there is one, so Next can keep returning it after the
// tokens run out.
class VectorSource : public TokenSource
{
public:
    explicit VectorSource(std::vector<Token> tokens) : m_tokens(std::move(tokens))
    {
        if (m_tokens.empty() || m_tokens.back().kind != TokenKind::EndOfFile)
        {
            Token end;
            end.kind = TokenKind::EndOfFile;
            if (!m_tokens.empty())
            {
                end.line = m_tokens.back().line;
                end.column = m_tokens.back().column;
            }
            m_tokens.push_back(end);
        }
    }

    Token Next() override { return m_next < m_tokens.size() ? m_tokens[m_next++] : m_tokens.back(); }

private:
    std::vector<Token> m_tokens;
    size_t m_next = 0;
};

} // namespace

// Borrows the caller's source, which must stay alive as long as the parser reads from it; the
// vector form wraps its tokens in a VectorSource the parser owns.
Parser::Parser(TokenSource& source, ParseLimits limits) : m_source(&source), m_limits(limits) {}

Parser::Parser(std::vector<Token> tokens, ParseLimits limits)
    : m_ownedSource(std::make_unique<VectorSource>(std::move(tokens))), m_source(m_ownedSource.get()),
      m_limits(limits)
{
}

Parser::~Parser() = default;

// ---- Token access -------------------------------------------------------------------------------------

const Token& Parser::Peek(size_t ahead) const
{
    // Pulls tokens from the source into the buffer until the one `ahead` past the position exists;
    // once EndOfFile is buffered it is returned for any lookahead beyond it, so the source is
    // never asked again after the end.
    while (m_tokens.size() <= m_pos + ahead)
    {
        if (!m_tokens.empty() && m_tokens.back().kind == TokenKind::EndOfFile)
            return m_tokens.back();
        m_tokens.push_back(m_source->Next());
    }
    return m_tokens[m_pos + ahead];
}

// Returns the current token and moves past it, except at EndOfFile, where the position stays so
// every later Peek and Advance keeps seeing EndOfFile.
const Token& Parser::Advance()
{
    const Token& token = Peek();
    if (token.kind != TokenKind::EndOfFile)
        ++m_pos;
    return token;
}

// Drops the tokens already read; called between statements, where nothing refers back to them.
void Parser::ReleaseConsumed()
{
    // Pops every token before the position, leaving it at 0, so the buffer holds only lookahead; a
    // saved m_pos, as ParseAssignOrCall rewinds to, stays meaningful only while no release happens
    // in between.
    while (m_pos > 0 && !m_tokens.empty())
    {
        m_tokens.pop_front();
        --m_pos;
    }
}

// Accept, AcceptOp and AcceptWord consume the token only on a match and report whether they did;
// Expect and ExpectOp turn a miss into an Expected error naming what was wanted.
bool Parser::Accept(Keyword keyword)
{
    if (!Peek().Is(keyword))
        return false;
    Advance();
    return true;
}

bool Parser::AcceptOp(const char* op)
{
    if (!Peek().IsOp(op))
        return false;
    Advance();
    return true;
}

bool Parser::AcceptWord(const char* word)
{
    if (!Peek().IsWord(word))
        return false;
    Advance();
    return true;
}

void Parser::Expect(Keyword keyword)
{
    if (!Accept(keyword))
        FailExpected(KeywordText(keyword));
}

void Parser::ExpectOp(const char* op)
{
    if (!AcceptOp(op))
        FailExpected(op);
}

// Always throws, so every parse error leaves the parser through CompileError; functions that end
// with a Fail call, such as ReadLabel, rely on it never returning.
void Parser::Fail(ErrorCode code, const Token& at, std::string_view detail) const
{
    throw CompileError(code, at.line, at.column, detail);
}

void Parser::FailExpected(std::string_view what) const
{
    Fail(ErrorCode::Expected, Peek(), what);
}

// Inside a one-line If, Else and ElseIf also end a statement, so in `If c Then x = 1 Else x = 2`
// the first assignment stops before Else.
bool Parser::AtStatementEnd() const
{
    return Peek().EndsStatement() ||
           (m_inline > 0 && (Peek().Is(Keyword::Else) || Peek().Is(Keyword::ElseIf)));
}

void Parser::ExpectStatementEnd()
{
    if (!AtStatementEnd())
        FailExpected("end of statement");
}

// Blank lines and colons both separate statements, so any run of them is skipped.
void Parser::SkipSeparators()
{
    while (Peek().kind == TokenKind::Newline || Peek().kind == TokenKind::Colon)
        Advance();
}

// Classifies the next token as a block end without consuming it; End needs a second token of
// lookahead, and an End followed by anything else is the End statement, so None. m_pendingNext,
// left by `Next i, j`, reports Next to the outer loop after the tokens have moved on.
Parser::Terminator Parser::PeekTerminator() const
{
    if (m_pendingNext)
        return Terminator::Next;
    const Token& t = Peek();
    if (t.kind == TokenKind::EndOfFile)
        return Terminator::EndOfFile;
    if (t.kind != TokenKind::Identifier)
        return Terminator::None;
    switch (t.keyword)
    {
    case Keyword::End:
    {
        const Token& next = Peek(1);
        if (next.Is(Keyword::If))
            return Terminator::EndIf;
        if (next.Is(Keyword::Select))
            return Terminator::EndSelect;
        if (next.Is(Keyword::With))
            return Terminator::EndWith;
        if (next.Is(Keyword::Sub))
            return Terminator::EndSub;
        if (next.Is(Keyword::Function))
            return Terminator::EndFunction;
        if (next.Is(Keyword::Type))
            return Terminator::EndType;
        return Terminator::None;
    }
    case Keyword::Else:
        return Terminator::Else;
    case Keyword::ElseIf:
        return Terminator::ElseIf;
    case Keyword::Case:
        return Terminator::Case;
    case Keyword::Next:
        return Terminator::Next;
    case Keyword::Loop:
        return Terminator::Loop;
    case Keyword::Wend:
        return Terminator::Wend;
    default:
        return Terminator::None;
    }
}

std::string Parser::ReadName(bool allowReserved)
{
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier || (!allowReserved && t.keyword != Keyword::None))
        FailExpected("identifier");
    Advance();
    return t.text;
}

// One name or a qualified `Lib.Class`; the part after the dot may be a reserved word.
std::string Parser::ReadClassName()
{
    std::string name = ReadName();
    if (AcceptOp("."))
        name += "." + ReadName(true);
    return name;
}

// A line-number label is turned back into decimal text, so `010` and `10` name the same label; a
// word label must be a plain identifier with no keyword or type suffix.
std::string Parser::ReadLabel()
{
    const Token& t = Peek();
    if (t.kind == TokenKind::Integer)
    {
        Advance();
        return std::to_string(t.intValue);
    }
    if (t.kind == TokenKind::Identifier && t.keyword == Keyword::None && t.suffix == Suffix::None)
    {
        Advance();
        return t.text;
    }
    FailExpected("label");
}

// ---- Module and blocks --------------------------------------------------------------------------------

std::unique_ptr<Module> Parser::ParseModule()
{
    // Consumed tokens are released between items, so the buffer never grows with the size of the
    // module.
    auto module = std::make_unique<Module>();
    for (;;)
    {
        SkipSeparators();
        ReleaseConsumed();
        if (Peek().kind == TokenKind::EndOfFile)
            break;
        module->items.push_back(ParseModuleItem());
    }
    return module;
}

// One expression that must fill the rest of its line; unlike ExpectStatementEnd, a colon after it
// is an error.
ExprPtr Parser::ParseLineExpression()
{
    ExprPtr expr = ParseExpression();
    if (Peek().kind != TokenKind::Newline && Peek().kind != TokenKind::EndOfFile)
        FailExpected("end of statement");
    return expr;
}

StmtPtr Parser::ParseModuleItem()
{
    // A copy, because the token is still used after Advance has moved past it.
    const Token start = Peek();
    if (start.kind == TokenKind::Identifier)
    {
        switch (start.keyword)
        {
        case Keyword::Option:
            return ParseOption(start);
        case Keyword::Dim:
            Advance();
            return ParseDeclarations(start, "Dim");
        case Keyword::Private:
        case Keyword::Public:
        case Keyword::Global:
        {
            Advance();
            std::string access = start.text;
            access = KeywordText(start.keyword);
            if (Peek().Is(Keyword::Const))
                return ParseConst(start, access);
            if (Peek().Is(Keyword::Type))
                return ParseTypeDef(start, access);
            if (Peek().IsWord("Enum"))
                return ParseEnum(start, access);
            if (Peek().Is(Keyword::Sub) || Peek().Is(Keyword::Function))
                return ParseProcedure(start, access, false);
            // `Public Static Sub`: Static after an access word is valid only before a Sub or
            // Function.
            if (Accept(Keyword::Static))
            {
                if (!Peek().Is(Keyword::Sub) && !Peek().Is(Keyword::Function))
                    FailExpected("Sub or Function");
                return ParseProcedure(start, access, true);
            }
            return ParseDeclarations(start, access);
        }
        case Keyword::Const:
            return ParseConst(start, "");
        case Keyword::Type:
            return ParseTypeDef(start, "");
        case Keyword::Sub:
        case Keyword::Function:
            return ParseProcedure(start, "", false);
        // At module level Static must start a procedure; a Static variable is refused here.
        case Keyword::Static:
            Advance();
            if (Peek().Is(Keyword::Sub) || Peek().Is(Keyword::Function))
                return ParseProcedure(start, "", true);
            Fail(ErrorCode::InvalidOutsideProcedure, start);
        default:
            // Enum is matched as a plain word, not a keyword.
            if (start.IsWord("Enum"))
                return ParseEnum(start, "");
            break;
        }
    }
    // A stray block end at module level gets its specific message, such as "End If without block
    // If"; anything else is invalid outside a procedure.
    Terminator t = PeekTerminator();
    if (t != Terminator::None && t != Terminator::EndOfFile)
        FailOrphan(t, start);
    Fail(ErrorCode::InvalidOutsideProcedure, start);
}

// Parses statements until PeekTerminator sees a block end and reports which one in `found`,
// without consuming it, so the caller decides whether it is the right one. The guard makes each
// nested block count toward maxNesting.
StmtList Parser::ParseBlock(Terminator& found)
{
    DepthGuard guard(*this, Peek());
    StmtList list;
    for (;;)
    {
        SkipSeparators();
        ReleaseConsumed();
        found = PeekTerminator();
        if (found != Terminator::None)
            return list;
        if (StmtPtr stmt = ParseStatement())
            list.push_back(std::move(stmt));
    }
}

// A missing closer shows up as the procedure's end or end of file and is reported at the opener:
// `For ... End Sub` gives "For without Next" at the For. Any other wrong terminator is an orphan,
// reported where it stands.
void Parser::ExpectTerminator(Terminator found, Terminator wanted, const Token& opener, const char* without)
{
    if (found == wanted)
        return;
    if (found == Terminator::EndSub || found == Terminator::EndFunction || found == Terminator::EndOfFile)
        Fail(ErrorCode::BlockWithout, opener, without);
    FailOrphan(found, Peek());
}

void Parser::FailOrphan(Terminator found, const Token& at) const
{
    const char* text = "Syntax error";
    switch (found)
    {
    case Terminator::EndIf:
        text = "End If without block If";
        break;
    case Terminator::EndSelect:
        text = "End Select without Select Case";
        break;
    case Terminator::EndWith:
        text = "End With without With";
        break;
    case Terminator::EndSub:
        text = "End Sub without Sub";
        break;
    case Terminator::EndFunction:
        text = "End Function without Function";
        break;
    case Terminator::EndType:
        text = "End Type without Type";
        break;
    case Terminator::Else:
        text = "Else without If";
        break;
    case Terminator::ElseIf:
        text = "ElseIf without If";
        break;
    case Terminator::Case:
        text = "Case without Select Case";
        break;
    case Terminator::Next:
        text = "Next without For";
        break;
    case Terminator::Loop:
        text = "Loop without Do";
        break;
    case Terminator::Wend:
        text = "Wend without While";
        break;
    case Terminator::None:
    case Terminator::EndOfFile:
        break;
    }
    Fail(ErrorCode::BlockWithout, at, text);
}

// Statements of a one-line If, up to the end of the line or its Else.
StmtList Parser::ParseInline()
{
    DepthGuard guard(*this, Peek());
    ++m_inline;
    StmtList list;
    for (;;)
    {
        if (Peek().kind == TokenKind::Newline || Peek().kind == TokenKind::EndOfFile ||
            Peek().Is(Keyword::Else))
            break;
        if (Peek().kind == TokenKind::Colon)
        {
            Advance();
            continue;
        }
        if (StmtPtr stmt = ParseStatement())
            list.push_back(std::move(stmt));
    }
    --m_inline;
    return list;
}

// ---- Statements ---------------------------------------------------------------------------------------

StmtPtr Parser::NewStmt(StmtKind kind, const Token& at) const
{
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = kind;
    stmt->line = at.line;
    stmt->column = at.column;
    return stmt;
}

StmtPtr Parser::ParseStatement()
{
    const Token start = Peek();
    // Labels are read only at the start of a line and outside one-line Ifs: a plain identifier
    // followed by a colon, or a leading line number, whose statement is parsed by the next call.
    if (start.lineStart && m_inline == 0)
    {
        // Statement words that take no arguments (`Stop: Beep`) are not labels.
        bool statementWord = start.IsWord("Stop") || start.IsWord("Beep") || start.IsWord("Return") ||
                             start.IsWord("Close") || start.IsWord("Print");
        if (start.kind == TokenKind::Identifier && start.keyword == Keyword::None &&
            start.suffix == Suffix::None && Peek(1).kind == TokenKind::Colon && !statementWord)
        {
            Advance();
            Advance();
            auto label = NewStmt(StmtKind::Label, start);
            label->detail = start.text;
            return label;
        }
        if (start.kind == TokenKind::Integer)
        {
            Advance();
            auto label = NewStmt(StmtKind::Label, start);
            label->detail = std::to_string(start.intValue);
            return label;
        }
    }
    if (start.kind == TokenKind::Identifier && start.keyword != Keyword::None)
    {
        switch (start.keyword)
        {
        case Keyword::Dim:
            Advance();
            return ParseDeclarations(start, "Dim");
        // Static inside a procedure declares variables; `Static Sub` there is refused.
        case Keyword::Static:
            Advance();
            if (Peek().Is(Keyword::Sub) || Peek().Is(Keyword::Function))
                Fail(ErrorCode::InvalidInsideProcedure, start);
            return ParseDeclarations(start, "Static");
        case Keyword::Const:
            return ParseConst(start, "");
        case Keyword::Private:
        case Keyword::Public:
        case Keyword::Global:
        case Keyword::Type:
        case Keyword::Sub:
        case Keyword::Function:
        case Keyword::Option:
            // Fail throws, so these cases never fall through into Let.
            Fail(ErrorCode::InvalidInsideProcedure, start);
        // Let marks an assignment, so isLet rules out reading the statement as a call.
        case Keyword::Let:
            Advance();
            return ParseAssignOrCall(start, false, true);
        case Keyword::Set:
            Advance();
            return ParseAssignOrCall(start, true, false);
        case Keyword::Call:
            return ParseCallKeyword(start);
        case Keyword::If:
            return ParseIf(start);
        case Keyword::Select:
            return ParseSelect(start);
        case Keyword::For:
            return ParseFor(start);
        case Keyword::Do:
            return ParseDo(start);
        case Keyword::While:
            return ParseWhile(start);
        case Keyword::With:
            return ParseWith(start);
        case Keyword::On:
            return ParseOn(start);
        case Keyword::Resume:
            return ParseResume(start);
        case Keyword::ReDim:
            return ParseReDim(start);
        // Exit For and Exit Do are checked against the loop depths ParseFor and ParseDo keep; Exit
        // Sub and Exit Function against whether the enclosing procedure is a Function.
        case Keyword::Exit:
        {
            Advance();
            auto stmt = NewStmt(StmtKind::Exit, start);
            const Token& what = Peek();
            if (what.Is(Keyword::Sub) || what.Is(Keyword::Function) || what.Is(Keyword::For) ||
                what.Is(Keyword::Do))
                stmt->detail = KeywordText(what.keyword);
            else
                FailExpected("Sub, Function, For or Do");
            if (what.Is(Keyword::For) && m_forDepth == 0)
                Fail(ErrorCode::ExitNotWithin, start, "Exit For not within For...Next");
            if (what.Is(Keyword::Do) && m_doDepth == 0)
                Fail(ErrorCode::ExitNotWithin, start, "Exit Do not within Do...Loop");
            if (what.Is(Keyword::Sub) && m_inFunction)
                Fail(ErrorCode::ExitNotWithin, start, "Exit Sub not allowed in Function");
            if (what.Is(Keyword::Function) && !m_inFunction)
                Fail(ErrorCode::ExitNotWithin, start, "Exit Function not allowed in Sub");
            Advance();
            ExpectStatementEnd();
            return stmt;
        }
        case Keyword::GoTo:
        case Keyword::GoSub:
        {
            Advance();
            auto stmt = NewStmt(start.keyword == Keyword::GoTo ? StmtKind::GoTo : StmtKind::GoSub, start);
            stmt->detail = ReadLabel();
            ExpectStatementEnd();
            return stmt;
        }
        case Keyword::Erase:
        {
            Advance();
            auto stmt = NewStmt(StmtKind::Erase, start);
            do
                stmt->exprs.push_back(ParsePostfix(false));
            while (AcceptOp(","));
            ExpectStatementEnd();
            return stmt;
        }
        // A block closer such as `End If` that was wanted would have stopped ParseBlock before
        // reaching here, so one found now is an orphan; a bare End is the End statement.
        case Keyword::End:
        {
            Terminator t = PeekTerminator();
            if (t != Terminator::None)
                FailOrphan(t, start);
            Advance();
            ExpectStatementEnd();
            return NewStmt(StmtKind::End, start);
        }
        // These reach here from a one-line If's statements, where ParseInline does not stop at
        // them, as in `If c Then Next`.
        case Keyword::Else:
        case Keyword::ElseIf:
        case Keyword::Case:
        case Keyword::Next:
        case Keyword::Loop:
        case Keyword::Wend:
            FailOrphan(PeekTerminator(), start);
        default:
            break;
        }
    }
    // Print, Open, Close, Error, Stop, Beep and Return are not keywords; they start their
    // statements only when the next token does not make them an assignment (`Print = 1`), a member
    // (`Print.X`) or a call with its parenthesis attached (`Close(1)`).
    if (start.kind == TokenKind::Identifier && start.keyword == Keyword::None && start.suffix == Suffix::None)
    {
        const Token& next = Peek(1);
        // `Print .X` inside With prints a member; `Print.X` would be a member of something named Print.
        bool soft = !next.IsOp("=") && !(next.IsOp(".") && !next.spaceBefore) &&
                    !(next.IsOp("(") && !next.spaceBefore);
        bool bare = next.EndsStatement() || (m_inline > 0 && next.Is(Keyword::Else));
        if (soft && start.IsWord("Print"))
            return ParsePrint(start, nullptr);
        if (soft && start.IsWord("Open"))
            return ParseOpen(start);
        if (soft && start.IsWord("Close"))
            return ParseFileList(StmtKind::Close, start);
        // Write and Input become file statements only before `#`, and Line only before Input.
        if (start.IsWord("Write") && next.IsOp("#"))
            return ParseFileList(StmtKind::Write, start);
        if (start.IsWord("Input") && next.IsOp("#"))
            return ParseFileList(StmtKind::Input, start);
        if (start.IsWord("Line") && next.IsWord("Input"))
            return ParseFileList(StmtKind::LineInput, start);
        // `Error n` raises error n; a bare Error, with nothing after it, falls through to a call.
        if (soft && !bare && start.IsWord("Error"))
        {
            Advance();
            auto stmt = NewStmt(StmtKind::Error, start);
            stmt->value = ParseExpression();
            ExpectStatementEnd();
            return stmt;
        }
        if (bare && (start.IsWord("Stop") || start.IsWord("Beep") || start.IsWord("Return")))
        {
            Advance();
            return NewStmt(start.IsWord("Stop")   ? StmtKind::Stop
                           : start.IsWord("Beep") ? StmtKind::Beep
                                                  : StmtKind::Return,
                           start);
        }
    }
    // Anything not recognized above is an assignment or a call.
    return ParseAssignOrCall(start, false, false);
}

// Tries `target = value` first, with parentheses after the name read as indexing. If that fails or
// no `=` follows, it rewinds to `begin` and rereads with statementTarget, where a blank before `(`
// starts bare arguments. `f (a), b`: the first reading gives f(a) and a comma, so the second gives
// f with arguments (a) and b.
StmtPtr Parser::ParseAssignOrCall(const Token& start, bool isSet, bool isLet)
{
    size_t begin = m_pos;
    ExprPtr target;
    // `a (1) = 2` indexes; `f (a), b` passes a parenthesized first argument. Try the first reading.
    if (!isSet && !isLet)
    {
        try
        {
            target = ParsePostfix(false);
            if (!Peek().IsOp("="))
                target.reset();
        }
        catch (const CompileError&)
        {
            target.reset();
        }
        if (!target)
        {
            m_pos = begin;
            target = ParsePostfix(true);
        }
    }
    else
    {
        target = ParsePostfix(false);
    }
    if (!IsCallable(*target))
        Fail(ErrorCode::SyntaxError, start);

    if (AcceptOp("="))
    {
        StmtPtr stmt;
        // `Mid(s, start[, length]) = x` keeps Mid's arguments as the statement's own; only 2 or 3
        // are allowed.
        if (!isSet && IsMid(*target))
        {
            stmt = NewStmt(StmtKind::MidAssign, start);
            stmt->args = std::move(target->args);
            if (stmt->args.size() < 2 || stmt->args.size() > 3)
                Fail(ErrorCode::InvalidUse, start, "Mid statement");
        }
        else
        {
            stmt = NewStmt(isSet ? StmtKind::Set : StmtKind::Assign, start);
            stmt->target = std::move(target);
        }
        stmt->value = ParseExpression();
        ExpectStatementEnd();
        return stmt;
    }
    // Set and Let statements must be assignments.
    if (isSet || isLet)
        FailExpected("=");
    // `x.Print items`: a Print statement on the object x; ParsePrint then skips its own Advance
    // past the word Print.
    if (target->kind == ExprKind::Member && NamesEqual(target->text, "Print") && target->object)
        return ParsePrint(start, std::move(target->object));

    auto stmt = NewStmt(StmtKind::Call, start);
    // With nothing after the target, `f(1, 2)` becomes a call of those arguments with flag set, as
    // every Call-keyword statement has, and a plain `f` or `a.b` is a call with no arguments.
    if (AtStatementEnd())
    {
        if (target->kind == ExprKind::Call)
        {
            stmt->args = std::move(target->args);
            stmt->target = std::move(target->object);
            stmt->flag = true;
        }
        else
        {
            stmt->target = std::move(target);
        }
        return stmt;
    }
    // Parenthesized arguments cannot be followed by bare ones, as in `f(1) x`.
    if (target->kind == ExprKind::Call)
        FailExpected("end of statement");
    stmt->target = std::move(target);
    stmt->args = ParseBareArguments();
    ExpectStatementEnd();
    return stmt;
}

// `Call f(args)` or `Call f`: parentheses are always the call's arguments here (statementTarget
// false), and flag is set for both forms.
StmtPtr Parser::ParseCallKeyword(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Call, start);
    ExprPtr target = ParsePostfix(false);
    if (!IsCallable(*target))
        Fail(ErrorCode::SyntaxError, start);
    if (target->kind == ExprKind::Call)
    {
        stmt->args = std::move(target->args);
        stmt->target = std::move(target->object);
    }
    else
    {
        stmt->target = std::move(target);
    }
    stmt->flag = true;
    ExpectStatementEnd();
    return stmt;
}

// Comma-separated arguments after a callee without parentheses; `f a, , b` gives a, an omitted
// argument and b. Callers enter only when the statement goes on, so reaching the statement end
// inside the loop means a trailing comma.
std::vector<Argument> Parser::ParseBareArguments()
{
    std::vector<Argument> args;
    for (;;)
    {
        if (AtStatementEnd())
        {
            args.push_back(Argument{}); // `f a,` ends with an omitted argument
            break;
        }
        args.push_back(ParseArgument(nullptr));
        if (!AcceptOp(","))
            break;
    }
    return args;
}

// Returns an argument with no value when the slot is empty, the next token being a comma or the
// closer; `name := value` gives a named argument, and the name cannot be a keyword.
Argument Parser::ParseArgument(const char* closer)
{
    Argument arg;
    const Token& t = Peek();
    if (t.IsOp(",") || (closer && t.IsOp(closer)))
        return arg;
    if (t.kind == TokenKind::Identifier && t.keyword == Keyword::None && Peek(1).IsOp(":="))
    {
        arg.name = t.text;
        Advance();
        Advance();
    }
    arg.value = ParseExpression();
    return arg;
}

// `word` is the declaring word, Dim, Static or an access word, kept in the statement's text.
StmtPtr Parser::ParseDeclarations(const Token& start, const std::string& word)
{
    auto stmt = NewStmt(StmtKind::Dim, start);
    stmt->text = word;
    do
        stmt->decls.push_back(ParseVarDecl(false));
    while (AcceptOp(","));
    ExpectStatementEnd();
    return stmt;
}

// `x(1 To 5, 3) As T`. Empty parentheses declare an array with no bounds; with boundsRequired, for
// ReDim, they or missing parentheses fail. `As New` on an array is refused.
VarDecl Parser::ParseVarDecl(bool boundsRequired)
{
    VarDecl decl;
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier || t.keyword != Keyword::None)
        FailExpected("identifier");
    decl.name = t.text;
    decl.suffix = t.suffix;
    decl.line = t.line;
    decl.column = t.column;
    Advance();
    if (AcceptOp("("))
    {
        decl.isArray = true;
        if (!Peek().IsOp(")"))
            decl.bounds = ParseBounds();
        else if (boundsRequired)
            FailExpected("expression");
        ExpectOp(")");
    }
    else if (boundsRequired)
    {
        FailExpected("(");
    }
    if (Accept(Keyword::As))
    {
        decl.type = ParseAsType(true);
        if (decl.type.isNew && decl.isArray)
            Fail(ErrorCode::InvalidUse, t, "New");
    }
    return decl;
}

// Each dimension is `upper` or `lower To upper`; the ninth fails with TooManyDimensions at its
// start, so 8 is the most.
std::vector<Bound> Parser::ParseBounds()
{
    std::vector<Bound> bounds;
    do
    {
        const Token& at = Peek();
        Bound bound;
        ExprPtr first = ParseExpression();
        if (Accept(Keyword::To))
        {
            bound.lower = std::move(first);
            bound.upper = ParseExpression();
        }
        else
        {
            bound.upper = std::move(first);
        }
        bounds.push_back(std::move(bound));
        if (bounds.size() > 8)
            Fail(ErrorCode::TooManyDimensions, at);
    } while (AcceptOp(","));
    return bounds;
}

// `As [New] Name[.Name] [* length]`; New is refused unless allowNew, which only ParseVarDecl
// passes. The length is a postfix expression, so `* 10` or `* N` reads whole, but a sum must be
// parenthesized.
TypeRef Parser::ParseAsType(bool allowNew)
{
    TypeRef type;
    const Token& at = Peek();
    type.line = at.line;
    type.column = at.column;
    if (Accept(Keyword::New))
    {
        if (!allowNew)
            Fail(ErrorCode::InvalidUse, at, "New");
        type.isNew = true;
    }
    type.name = ReadClassName();
    if (!type.isNew && AcceptOp("*"))
        type.fixedLength = ParsePostfix(false);
    return type;
}

// `Const a = 1, b As Long = 2`: each name needs `=` and a value, and As New is refused; access is
// empty for a Const without an access word.
StmtPtr Parser::ParseConst(const Token& start, const std::string& access)
{
    Expect(Keyword::Const);
    auto stmt = NewStmt(StmtKind::Const, start);
    stmt->text = access;
    do
    {
        VarDecl decl;
        const Token& t = Peek();
        if (t.kind != TokenKind::Identifier || t.keyword != Keyword::None)
            FailExpected("identifier");
        decl.name = t.text;
        decl.suffix = t.suffix;
        decl.line = t.line;
        decl.column = t.column;
        Advance();
        if (Accept(Keyword::As))
            decl.type = ParseAsType(false);
        ExpectOp("=");
        decl.value = ParseExpression();
        stmt->decls.push_back(std::move(decl));
    } while (AcceptOp(","));
    ExpectStatementEnd();
    return stmt;
}

// Each field line is a declaration that must have an As type; any block end other than End Type
// fails as a missing End Type.
StmtPtr Parser::ParseTypeDef(const Token& start, const std::string& access)
{
    Expect(Keyword::Type);
    auto stmt = NewStmt(StmtKind::TypeDef, start);
    stmt->text = access;
    stmt->detail = ReadName();
    ExpectStatementEnd();
    for (;;)
    {
        SkipSeparators();
        Terminator t = PeekTerminator();
        if (t == Terminator::EndType)
        {
            Advance();
            Advance();
            ExpectStatementEnd();
            return stmt;
        }
        if (t != Terminator::None)
            FailExpected("End Type");
        VarDecl field = ParseVarDecl(false);
        if (field.type.name.empty())
            FailExpected("As");
        stmt->decls.push_back(std::move(field));
        ExpectStatementEnd();
    }
}

// `Enum Name` then one member a line, `Name [= constant]`, to `End Enum`. "Enum" stays an ordinary
// word elsewhere, so older scripts that use it as a name keep working.
StmtPtr Parser::ParseEnum(const Token& start, const std::string& access)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Enum, start);
    stmt->text = access;
    stmt->detail = ReadName();
    ExpectStatementEnd();
    for (;;)
    {
        SkipSeparators();
        ReleaseConsumed();
        // End Enum is matched here because PeekTerminator knows no such terminator.
        if (Peek().Is(Keyword::End) && Peek(1).IsWord("Enum"))
        {
            Advance();
            Advance();
            ExpectStatementEnd();
            return stmt;
        }
        if (Peek().kind != TokenKind::Identifier || Peek().keyword != Keyword::None)
            FailExpected("End Enum");
        VarDecl member;
        member.line = Peek().line;
        member.column = Peek().column;
        // The position is taken before ReadName consumes the name, and a member with a type suffix
        // is refused.
        if (Peek().suffix != Suffix::None)
            FailExpected("identifier");
        member.name = ReadName();
        if (AcceptOp("="))
            member.value = ParseExpression();
        stmt->decls.push_back(std::move(member));
        ExpectStatementEnd();
    }
}

// m_inProcedure and m_inFunction are set while the body is read; m_inFunction decides which of
// Exit Sub and Exit Function ParseStatement allows. The body must end with the matching End Sub or
// End Function: a wrong one or end of file is reported as expected, other closers as orphans.
StmtPtr Parser::ParseProcedure(const Token& start, const std::string& access, bool isStatic)
{
    bool isFunction = Peek().Is(Keyword::Function);
    Advance();
    auto proc = std::make_unique<Procedure>();
    proc->isFunction = isFunction;
    proc->access = access;
    proc->isStatic = isStatic;
    const Token& name = Peek();
    if (name.kind != TokenKind::Identifier || name.keyword != Keyword::None)
        FailExpected("identifier");
    proc->name = name.text;
    proc->suffix = name.suffix;
    proc->nameLine = name.line;
    proc->nameColumn = name.column;
    Advance();
    if (AcceptOp("("))
    {
        if (!Peek().IsOp(")"))
        {
            do
                proc->params.push_back(ParseParam());
            while (AcceptOp(","));
        }
        ExpectOp(")");
    }
    if (isFunction && Accept(Keyword::As))
    {
        proc->returnType = ParseAsType(false);
        // `As Long()`: the function returns an array of that element type.
        if (AcceptOp("("))
        {
            ExpectOp(")");
            proc->returnsArray = true;
        }
    }
    ExpectStatementEnd();

    m_inProcedure = true;
    m_inFunction = isFunction;
    Terminator found = Terminator::None;
    proc->body = ParseBlock(found);
    m_inProcedure = false;
    Terminator wanted = isFunction ? Terminator::EndFunction : Terminator::EndSub;
    if (found != wanted)
    {
        if (found == Terminator::EndSub || found == Terminator::EndFunction || found == Terminator::EndOfFile)
            FailExpected(isFunction ? "End Function" : "End Sub");
        FailOrphan(found, Peek());
    }
    // The end line comes from the End token, before both words are consumed.
    proc->endLine = Peek().line;
    Advance();
    Advance();
    ExpectStatementEnd();
    // Labels are checked once the whole body is read, so a jump may come before its label.
    CheckLabels(*proc);
    auto stmt = NewStmt(StmtKind::Procedure, start);
    stmt->proc = std::move(proc);
    return stmt;
}

namespace
{

// Labels and the statements that jump to them, in source order.
struct LabelUse
{
    // Walk visits nested bodies, If branches, Else bodies and Case blocks recursively, so all
    // labels of a procedure share one namespace.
    std::vector<const Stmt*> labels;
    std::vector<std::pair<const Stmt*, std::string>> jumps;

    void Add(const Stmt& s, const std::string& label)
    {
        // "0" and "-1" are On Error GoTo 0 and -1, which name no label; an empty text is a Resume
        // without a target.
        if (!label.empty() && label != "0" && label != "-1")
            jumps.emplace_back(&s, label);
    }

    void Walk(const StmtList& list)
    {
        for (const auto& stmt : list)
        {
            const Stmt& s = *stmt;
            switch (s.kind)
            {
            case StmtKind::Label:
                labels.push_back(&s);
                break;
            case StmtKind::GoTo:
            case StmtKind::GoSub:
                Add(s, s.detail);
                break;
            case StmtKind::OnGoTo:
            case StmtKind::OnGoSub:
            case StmtKind::OnError:
                for (const auto& label : s.labels)
                    Add(s, label);
                break;
            case StmtKind::Resume:
                if (s.detail != "Next")
                    Add(s, s.detail);
                break;
            default:
                break;
            }
            Walk(s.body);
            for (const auto& branch : s.branches)
                Walk(branch.body);
            Walk(s.elseBody);
            for (const auto& block : s.cases)
                Walk(block.body);
        }
    }
};

} // namespace

// Every jump names a label of its procedure, and no label is defined twice.
void Parser::CheckLabels(const Procedure& proc) const
{
    // Duplicates are reported at the second definition and undefined labels at the first jump
    // naming them, both in source order.
    LabelUse use;
    use.Walk(proc.body);
    // One table of the labels by their name in lower case, so a procedure of thousands of labels and
    // jumps is checked in time linear in their number.
    std::unordered_set<std::string> names;
    names.reserve(use.labels.size());
    for (const Stmt* label : use.labels)
        if (!names.insert(NameKey(label->detail)).second)
            throw CompileError(ErrorCode::DuplicateLabel, label->line, label->column);
    for (const auto& [stmt, label] : use.jumps)
        if (!names.count(NameKey(label)))
            throw CompileError(ErrorCode::LabelNotDefined, stmt->line, stmt->column);
}

// Modifiers come in a fixed order: Optional, then ByVal or ByRef, then ParamArray. `x()` marks an
// array parameter, and a default `= v` is allowed only after Optional, or it is a SyntaxError at
// the name.
Param Parser::ParseParam()
{
    Param param;
    if (Accept(Keyword::Optional))
        param.isOptional = true;
    if (Accept(Keyword::ByVal))
        param.passing = Passing::ByVal;
    else if (Accept(Keyword::ByRef))
        param.passing = Passing::ByRef;
    if (Accept(Keyword::ParamArray))
        param.isParamArray = true;
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier || t.keyword != Keyword::None)
        FailExpected("identifier");
    param.name = t.text;
    param.suffix = t.suffix;
    param.line = t.line;
    param.column = t.column;
    Advance();
    if (AcceptOp("("))
    {
        ExpectOp(")");
        param.isArray = true;
    }
    if (Accept(Keyword::As))
        param.type = ParseAsType(false);
    if (AcceptOp("="))
    {
        if (!param.isOptional)
            Fail(ErrorCode::SyntaxError, t);
        param.defaultValue = ParseExpression();
    }
    return param;
}

// `Option Explicit`, `Option Base 0|1`, `Option Compare Binary|Text` or `Option Private Module`;
// the base must be the literal 0 or 1.
StmtPtr Parser::ParseOption(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Option, start);
    if (AcceptWord("Explicit"))
    {
        stmt->text = "Explicit";
    }
    else if (AcceptWord("Base"))
    {
        stmt->text = "Base";
        const Token& base = Peek();
        if (base.kind != TokenKind::Integer || (base.intValue != 0 && base.intValue != 1))
            FailExpected("0 or 1");
        stmt->detail = std::to_string(base.intValue);
        Advance();
    }
    else if (AcceptWord("Compare"))
    {
        stmt->text = "Compare";
        if (AcceptWord("Binary"))
            stmt->detail = "Binary";
        else if (AcceptWord("Text"))
            stmt->detail = "Text";
        else
            FailExpected("Binary or Text");
    }
    else if (Accept(Keyword::Private))
    {
        if (!AcceptWord("Module"))
            FailExpected("Module");
        stmt->text = "Private";
        stmt->detail = "Module";
    }
    else
    {
        FailExpected("Explicit, Base or Compare");
    }
    ExpectStatementEnd();
    return stmt;
}

StmtPtr Parser::ParseIf(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::If, start);
    ExprPtr condition = ParseExpression();
    Expect(Keyword::Then);
    // A newline or end of file right after Then starts a block If; anything else is a one-line If.
    if (Peek().kind == TokenKind::Newline || Peek().kind == TokenKind::EndOfFile)
    {
        Terminator found = Terminator::None;
        stmt->branches.push_back(Branch{std::move(condition), ParseBlock(found)});
        for (;;)
        {
            // Once Else is taken, hasElse stops any later ElseIf or Else being accepted, so they
            // fall to ExpectTerminator and fail as orphans.
            if (found == Terminator::ElseIf && !stmt->hasElse)
            {
                Advance();
                ExprPtr next = ParseExpression();
                Expect(Keyword::Then);
                ExpectStatementEnd();
                stmt->branches.push_back(Branch{std::move(next), ParseBlock(found)});
                continue;
            }
            if (found == Terminator::Else && !stmt->hasElse)
            {
                Advance();
                stmt->hasElse = true;
                stmt->elseBody = ParseBlock(found);
                continue;
            }
            ExpectTerminator(found, Terminator::EndIf, start, "Block If without End If");
            Advance();
            Advance();
            ExpectStatementEnd();
            return stmt;
        }
    }
    // One line: `If c Then a: b Else c`; a bare line number after Then or Else is a GoTo.
    stmt->singleLine = true;
    // `If c Then 100` becomes a GoTo 100; anything else is a run of inline statements.
    auto inlineBody = [this]()
    {
        const Token& t = Peek();
        if (t.kind == TokenKind::Integer)
        {
            Advance();
            StmtList list;
            auto jump = NewStmt(StmtKind::GoTo, t);
            jump->detail = std::to_string(t.intValue);
            list.push_back(std::move(jump));
            return list;
        }
        return ParseInline();
    };
    stmt->branches.push_back(Branch{std::move(condition), inlineBody()});
    if (Accept(Keyword::Else))
    {
        stmt->hasElse = true;
        stmt->elseBody = inlineBody();
    }
    if (!AtStatementEnd())
        FailExpected("end of statement");
    return stmt;
}

// Only Case or End Select may follow the Select line, blank lines aside; a statement there fails
// as expected Case. `Case 1 To 5, 7` gives a range clause and a value clause.
StmtPtr Parser::ParseSelect(const Token& start)
{
    Advance();
    Expect(Keyword::Case);
    auto stmt = NewStmt(StmtKind::Select, start);
    stmt->target = ParseExpression();
    ExpectStatementEnd();
    SkipSeparators();
    Terminator found = PeekTerminator();
    if (found == Terminator::None)
        FailExpected("Case");
    for (;;)
    {
        if (found == Terminator::EndSelect)
        {
            Advance();
            Advance();
            ExpectStatementEnd();
            return stmt;
        }
        if (found != Terminator::Case)
            ExpectTerminator(found, Terminator::EndSelect, start, "Select Case without End Select");
        Advance();
        CaseBlock block;
        if (Accept(Keyword::Else))
        {
            block.isElse = true;
        }
        else
        {
            do
            {
                CaseClause clause;
                if (Accept(Keyword::Is))
                {
                    clause.kind = CaseClause::Kind::Is;
                    // `Case Is < 3` takes only a symbol comparison from the comparison level, so
                    // Like and Is fail there.
                    const OpSpelling* op = MatchOp(BinaryLevels()[kComparisonLevel], Peek());
                    if (!op || op->symbol == nullptr)
                        FailExpected("comparison operator");
                    Advance();
                    clause.op = op->op;
                    clause.value = ParseExpression();
                }
                else
                {
                    clause.value = ParseExpression();
                    if (Accept(Keyword::To))
                    {
                        clause.kind = CaseClause::Kind::Range;
                        clause.upper = ParseExpression();
                    }
                }
                block.clauses.push_back(std::move(clause));
            } while (AcceptOp(","));
        }
        ExpectStatementEnd();
        block.body = ParseBlock(found);
        stmt->cases.push_back(std::move(block));
    }
}

StmtPtr Parser::ParseFor(const Token& start)
{
    Advance();
    StmtPtr stmt;
    if (Accept(Keyword::Each))
    {
        stmt = NewStmt(StmtKind::ForEach, start);
        stmt->target = ParsePostfix(false);
        Expect(Keyword::In);
        stmt->value = ParseExpression();
    }
    else
    {
        stmt = NewStmt(StmtKind::For, start);
        stmt->target = ParsePostfix(false);
        if (!IsCallable(*stmt->target))
            FailExpected("identifier");
        ExpectOp("=");
        stmt->value = ParseExpression();
        Expect(Keyword::To);
        stmt->to = ParseExpression();
        if (Accept(Keyword::Step))
            stmt->step = ParseExpression();
    }
    ExpectStatementEnd();
    Terminator found = Terminator::None;
    // For Each raises the depth too, so Exit For works in both forms.
    ++m_forDepth;
    stmt->body = ParseBlock(found);
    --m_forDepth;
    ExpectTerminator(found, Terminator::Next, start, "For without Next");
    CloseNext(start);
    return stmt;
}

// Takes this loop's `Next [var]`; `Next i, j` leaves the `j` for the enclosing loop.
void Parser::CloseNext(const Token&)
{
    if (m_pendingNext)
        m_pendingNext = false;
    else
        Advance();
    if (!m_pendingNext && AtStatementEnd())
        return;
    ParsePostfix(false);
    if (AcceptOp(","))
    {
        m_pendingNext = true;
        return;
    }
    ExpectStatementEnd();
}

// A condition may stand at the head (`Do While c`) or at the foot (`Loop Until c`), not both; a
// foot test after a head test is a SyntaxError, and condition holds whichever was given.
StmtPtr Parser::ParseDo(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Do, start);
    if (Accept(Keyword::While))
        stmt->preTest = LoopTest::While;
    else if (Accept(Keyword::Until))
        stmt->preTest = LoopTest::Until;
    if (stmt->preTest != LoopTest::None)
        stmt->condition = ParseExpression();
    ExpectStatementEnd();
    Terminator found = Terminator::None;
    ++m_doDepth;
    stmt->body = ParseBlock(found);
    --m_doDepth;
    ExpectTerminator(found, Terminator::Loop, start, "Do without Loop");
    Advance();
    const Token& test = Peek();
    if (test.Is(Keyword::While) || test.Is(Keyword::Until))
    {
        if (stmt->preTest != LoopTest::None)
            Fail(ErrorCode::SyntaxError, test);
        Advance();
        stmt->postTest = test.Is(Keyword::While) ? LoopTest::While : LoopTest::Until;
        stmt->condition = ParseExpression();
    }
    ExpectStatementEnd();
    return stmt;
}

// The condition is kept in value. While...Wend raises neither loop depth, so Exit For or Exit Do
// inside it needs an enclosing For or Do.
StmtPtr Parser::ParseWhile(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::While, start);
    stmt->value = ParseExpression();
    ExpectStatementEnd();
    Terminator found = Terminator::None;
    stmt->body = ParseBlock(found);
    ExpectTerminator(found, Terminator::Wend, start, "While without Wend");
    Advance();
    ExpectStatementEnd();
    return stmt;
}

// Members written with a leading dot inside the body are read by ParsePrimary as members with no
// object.
StmtPtr Parser::ParseWith(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::With, start);
    stmt->target = ParseExpression();
    ExpectStatementEnd();
    Terminator found = Terminator::None;
    stmt->body = ParseBlock(found);
    ExpectTerminator(found, Terminator::EndWith, start, "With without End With");
    Advance();
    Advance();
    ExpectStatementEnd();
    return stmt;
}

// On Error is matched as the word Error. `GoTo 0` is read as the label "0", `GoTo -1` is stored as
// "-1" and accepts only the literal 1 after the minus; otherwise `On n GoTo|GoSub l1, l2` keeps n
// in target and the labels in order.
StmtPtr Parser::ParseOn(const Token& start)
{
    Advance();
    if (Peek().IsWord("Error"))
    {
        Advance();
        auto stmt = NewStmt(StmtKind::OnError, start);
        if (Accept(Keyword::GoTo))
        {
            stmt->detail = "GoTo";
            if (AcceptOp("-"))
            {
                if (Peek().kind != TokenKind::Integer || Peek().intValue != 1)
                    FailExpected("label");
                Advance();
                stmt->labels.push_back("-1");
            }
            else
            {
                stmt->labels.push_back(ReadLabel());
            }
        }
        else if (Accept(Keyword::Resume))
        {
            Expect(Keyword::Next);
            stmt->detail = "ResumeNext";
        }
        else
        {
            FailExpected("GoTo or Resume");
        }
        ExpectStatementEnd();
        return stmt;
    }
    ExprPtr selector = ParseExpression();
    StmtPtr stmt;
    if (Accept(Keyword::GoTo))
        stmt = NewStmt(StmtKind::OnGoTo, start);
    else if (Accept(Keyword::GoSub))
        stmt = NewStmt(StmtKind::OnGoSub, start);
    else
        FailExpected("GoTo or GoSub");
    stmt->target = std::move(selector);
    do
        stmt->labels.push_back(ReadLabel());
    while (AcceptOp(","));
    ExpectStatementEnd();
    return stmt;
}

// detail is "Next", a label, or empty for a plain Resume.
StmtPtr Parser::ParseResume(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Resume, start);
    if (Accept(Keyword::Next))
        stmt->detail = "Next";
    else if (!AtStatementEnd())
        stmt->detail = ReadLabel();
    ExpectStatementEnd();
    return stmt;
}

// flag records Preserve; each item is an array variable with required bounds or a record's member
// array.
StmtPtr Parser::ParseReDim(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::ReDim, start);
    stmt->flag = Accept(Keyword::Preserve);
    do
        stmt->decls.push_back(IsReDimOfMember() ? ParseReDimMember() : ParseVarDecl(true));
    while (AcceptOp(","));
    ExpectStatementEnd();
    return stmt;
}

// From the token at `ahead`, expected to open a parenthesis, returns the index just past its
// matching `)`, or the statement end's index when it is unbalanced. For `list(i).Items(3)` with
// ahead 1: depth 1 at `(`, back to 0 at index 3, so it returns 4, the dot.
size_t Parser::AfterParentheses(size_t ahead) const
{
    int depth = 0;
    for (;; ++ahead)
    {
        const Token& t = Peek(ahead);
        if (t.kind == TokenKind::EndOfFile || t.EndsStatement())
            return ahead;
        if (t.IsOp("("))
            ++depth;
        else if (t.IsOp(")") && --depth == 0)
            return ahead + 1;
    }
}

// Skips the parentheses right after the name, with no blank before them, and looks for a dot;
// `a(3)` has none, so it is an ordinary ReDim.
bool Parser::IsReDimOfMember() const
{
    // `ReDim .Items(3)`, `ReDim b.Items(3)`, `ReDim list(i).Items(3)`: an array that is a member of a record.
    if (Peek().IsOp("."))
        return true;
    if (Peek().kind != TokenKind::Identifier)
        return false;
    size_t next = 1;
    if (Peek(next).IsOp("(") && !Peek(next).spaceBefore)
        next = AfterParentheses(next);
    return Peek(next).IsOp(".");
}

// A parenthesis group becomes a call only when a dot follows it, so the final group, the bounds,
// is left for ParseBounds. `list(i).Items(3)`: list, then (i) becomes list(i), then .Items; (3)
// has no dot after it, so place is Items of list(i).
VarDecl Parser::ParseReDimMember()
{
    // The member's holder is an ordinary expression up to the last parentheses, which hold the bounds.
    ExprPtr place = ParsePrimary();
    for (;;)
    {
        const Token& t = Peek();
        if (t.IsOp("(") && Peek(AfterParentheses(0)).IsOp("."))
        {
            auto call = MakeExpr(ExprKind::Call, t);
            call->args = ParseParenArguments();
            call->object = std::move(place);
            place = std::move(call);
            continue;
        }
        if (!t.IsOp("."))
            break;
        Advance();
        const Token& name = Peek();
        if (name.kind != TokenKind::Identifier)
            FailExpected("identifier");
        auto member = MakeExpr(ExprKind::Member, name);
        member->object = std::move(place);
        member->text = name.text;
        member->suffix = name.suffix;
        Advance();
        place = std::move(member);
    }
    // The holder must end in a member, whose name the declaration takes; `.Items(3)` inside With
    // is a member from ParsePrimary with no object.
    if (place->kind != ExprKind::Member)
        FailExpected("(");
    VarDecl decl;
    decl.name = place->text;
    decl.suffix = place->suffix;
    decl.line = place->line;
    decl.column = place->column;
    decl.isArray = true;
    ExpectOp("(");
    decl.bounds = ParseBounds();
    ExpectOp(")");
    if (Accept(Keyword::As))
        decl.type = ParseAsType(false);
    decl.place = std::move(place);
    return decl;
}

// Each item is an optional expression then an optional `;` or `,`: `Print a; b,` gives a with `;`
// and b with `,`, and `Print , x` starts with an empty item. Two expressions with no separator
// fail.
std::vector<PrintItem> Parser::ParsePrintItems()
{
    std::vector<PrintItem> items;
    while (!AtStatementEnd())
    {
        PrintItem item;
        if (!Peek().IsOp(";") && !Peek().IsOp(","))
            item.value = ParseExpression();
        if (Peek().IsOp(";") || Peek().IsOp(","))
            item.separator = Advance().text[0];
        else if (!AtStatementEnd())
            FailExpected("end of statement");
        items.push_back(std::move(item));
    }
    return items;
}

// With an object, from `x.Print`, the word Print is already consumed; otherwise an optional `#n`
// goes to target and needs a comma before any items, so `Print #1` alone prints nothing.
StmtPtr Parser::ParsePrint(const Token& start, ExprPtr object)
{
    auto stmt = NewStmt(StmtKind::Print, start);
    if (object)
    {
        stmt->value = std::move(object);
    }
    else
    {
        Advance();
        if (AcceptOp("#"))
        {
            stmt->target = ParseExpression();
            if (!AtStatementEnd())
                ExpectOp(",");
        }
    }
    stmt->items = ParsePrintItems();
    ExpectStatementEnd();
    return stmt;
}

// `Open path For mode [Access ...] [Shared | Lock ...] As [#]n [Len = r]`; the first mode word
// that matches goes to detail, access and lock keep their words as text, and the record length
// goes to `to`.
StmtPtr Parser::ParseOpen(const Token& start)
{
    Advance();
    auto stmt = NewStmt(StmtKind::Open, start);
    stmt->value = ParseExpression();
    Expect(Keyword::For);
    for (const char* mode : {"Input", "Output", "Append", "Binary", "Random"})
    {
        if (AcceptWord(mode))
        {
            stmt->detail = mode;
            break;
        }
    }
    if (stmt->detail.empty())
        FailExpected("Input, Output, Append, Binary or Random");
    if (AcceptWord("Access"))
    {
        if (AcceptWord("Read"))
            stmt->access = AcceptWord("Write") ? "Read Write" : "Read";
        else if (AcceptWord("Write"))
            stmt->access = "Write";
        else
            FailExpected("Read or Write");
    }
    if (AcceptWord("Shared"))
    {
        stmt->lock = "Shared";
    }
    else if (AcceptWord("Lock"))
    {
        if (AcceptWord("Read"))
            stmt->lock = AcceptWord("Write") ? "Lock Read Write" : "Lock Read";
        else if (AcceptWord("Write"))
            stmt->lock = "Lock Write";
        else
            FailExpected("Read or Write");
    }
    Expect(Keyword::As);
    AcceptOp("#");
    stmt->target = ParseExpression();
    if (AcceptWord("Len"))
    {
        ExpectOp("=");
        stmt->to = ParseExpression();
    }
    ExpectStatementEnd();
    return stmt;
}

// Close [#]n, ...; Write #n, items; Input #n, vars; Line Input #n, var.
StmtPtr Parser::ParseFileList(StmtKind kind, const Token& start)
{
    // Line Input is two words; Close takes a list of numbers, each with an optional `#`, or none
    // at all.
    Advance();
    if (kind == StmtKind::LineInput)
        Advance();
    auto stmt = NewStmt(kind, start);
    if (kind == StmtKind::Close)
    {
        if (!AtStatementEnd())
        {
            do
            {
                AcceptOp("#");
                stmt->exprs.push_back(ParseExpression());
            } while (AcceptOp(","));
        }
        ExpectStatementEnd();
        return stmt;
    }
    ExpectOp("#");
    stmt->target = ParseExpression();
    // Write's items after the comma are optional and follow the Print item rules; Input reads one
    // or more targets, Line Input exactly one.
    if (kind == StmtKind::Write)
    {
        if (AcceptOp(","))
            stmt->items = ParsePrintItems();
        ExpectStatementEnd();
        return stmt;
    }
    ExpectOp(",");
    do
        stmt->exprs.push_back(ParsePostfix(false));
    while (kind == StmtKind::Input && AcceptOp(","));
    ExpectStatementEnd();
    return stmt;
}

// ---- Expressions --------------------------------------------------------------------------------------

ExprPtr Parser::MakeExpr(ExprKind kind, const Token& at) const
{
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->line = at.line;
    expr->column = at.column;
    return expr;
}

// Height is one more than the tallest of object, right and argument values, so the children must
// be attached before the call. Loops such as ParseBinaryLevel's build long chains without
// recursing, which DepthGuard cannot bound; this limit does.
void Parser::CheckHeight(Expr& expr, const Token& at) const
{
    int32_t height = 0;
    if (expr.object)
        height = std::max(height, expr.object->height);
    if (expr.right)
        height = std::max(height, expr.right->height);
    for (const auto& arg : expr.args)
        if (arg.value)
            height = std::max(height, arg.value->height);
    expr.height = height + 1;
    if (expr.height > m_limits.maxHeight)
        Fail(ErrorCode::TooComplex, at);
}

ExprPtr Parser::MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right, const Token& at) const
{
    auto expr = MakeExpr(ExprKind::Binary, at);
    expr->binary = op;
    expr->object = std::move(left);
    expr->right = std::move(right);
    CheckHeight(*expr, at);
    return expr;
}

ExprPtr Parser::MakeUnary(UnaryOp op, ExprPtr operand, const Token& at) const
{
    auto expr = MakeExpr(ExprKind::Unary, at);
    expr->unary = op;
    expr->object = std::move(operand);
    CheckHeight(*expr, at);
    return expr;
}

// Each expression costs one nesting level, so parentheses and argument lists deepen the guard
// count.
ExprPtr Parser::ParseExpression()
{
    DepthGuard guard(*this, Peek());
    return ParseBinaryLevel(0);
}

// Left-associative at every level, as `a - b - c` becomes (a - b) - c. `1 + 2 * 3`: level 7 reads
// 1, sees `+`, and its right operand from level 8 down becomes 2 * 3, built at level 10.
ExprPtr Parser::ParseBinaryLevel(int level)
{
    auto operand = [this, level]()
    {
        if (level == kAndLevel)
            return ParseNot();
        if (level == kTightestLevel)
            return ParseUnary();
        return ParseBinaryLevel(level + 1);
    };
    ExprPtr left = operand();
    const auto& ops = BinaryLevels()[static_cast<size_t>(level)];
    while (const OpSpelling* op = MatchOp(ops, Peek()))
    {
        const Token at = Advance();
        ExprPtr right = operand();
        left = MakeBinary(op->op, std::move(left), std::move(right), at);
    }
    return left;
}

// Each Not gets its own guard and a comparison-level operand, so `Not a = b` is Not (a = b) and
// `Not a And b` is (Not a) And b.
ExprPtr Parser::ParseNot()
{
    if (Peek().Is(Keyword::Not))
    {
        DepthGuard guard(*this, Peek());
        const Token at = Advance();
        return MakeUnary(UnaryOp::Not, ParseNot(), at);
    }
    return ParseBinaryLevel(kComparisonLevel);
}

// A sign applies to the next unary expression, so `-2^2` is -(2^2). A Not reached here, after a
// tighter operator, takes a comparison-level operand: `a + Not b = c` is a + Not (b = c).
ExprPtr Parser::ParseUnary()
{
    const Token& t = Peek();
    if (t.IsOp("-") || t.IsOp("+"))
    {
        DepthGuard guard(*this, t);
        const Token at = Advance();
        return MakeUnary(at.text == "-" ? UnaryOp::Negate : UnaryOp::Plus, ParseUnary(), at);
    }
    if (t.Is(Keyword::Not))
    {
        DepthGuard guard(*this, t);
        const Token at = Advance();
        return MakeUnary(UnaryOp::Not, ParseBinaryLevel(kComparisonLevel), at);
    }
    return ParsePower();
}

// `^` binds tighter than unary minus on its left (-2^2 is -4) but takes a signed right operand (2^-1).
ExprPtr Parser::ParsePower()
{
    // Left-associative: `2^3^2` is (2^3)^2. Signs after `^` are gathered in a loop, bounded by
    // maxNesting rather than by recursion, and applied innermost first, so `2^-+x` is 2^(-(+x)).
    ExprPtr left = ParsePostfix(false);
    while (Peek().IsOp("^"))
    {
        const Token at = Advance();
        std::vector<Token> signs;
        while (Peek().IsOp("-") || Peek().IsOp("+"))
        {
            signs.push_back(Advance());
            if (static_cast<int32_t>(signs.size()) > m_limits.maxNesting)
                Fail(ErrorCode::TooComplex, signs.back());
        }
        ExprPtr right = ParsePostfix(false);
        for (auto it = signs.rbegin(); it != signs.rend(); ++it)
            right = MakeUnary(it->text == "-" ? UnaryOp::Negate : UnaryOp::Plus, std::move(right), *it);
        left = MakeBinary(BinaryOp::Pow, std::move(left), std::move(right), at);
    }
    return left;
}

ExprPtr Parser::ParsePostfix(bool statementTarget)
{
    ExprPtr expr = ParsePrimary();
    // Each member access or call of a chain (`a.b.c`, `f(1)(1)`) is one more level for the code
    // generator, so the links count toward the nesting limit like parentheses do.
    int32_t links = 0;
    for (;;)
    {
        const Token& t = Peek();
        // Each chain step adds to the current depth for the limit; a step past maxNesting fails at
        // its token.
        if ((t.IsOp(".") || t.IsOp("!") || t.IsOp("(")) && m_depth + ++links > m_limits.maxNesting)
            Fail(ErrorCode::TooComplex, t);
        if (t.IsOp(".") || t.IsOp("!"))
        {
            // `MsgBox .Caption` inside With: a blank before the dot of a statement's callee starts its
            // arguments with a With member.
            if (statementTarget && t.spaceBefore && t.IsOp(".") && expr->kind == ExprKind::Name)
                break;
            const Token at = Advance();
            const Token& name = Peek();
            if (name.kind != TokenKind::Identifier)
                FailExpected("identifier");
            Advance();
            if (at.text == ".")
            {
                auto member = MakeExpr(ExprKind::Member, name);
                member->object = std::move(expr);
                member->text = name.text;
                member->suffix = name.suffix;
                expr = std::move(member);
            }
            else
            {
                // a!b is a!("b"): the default member with the name as its argument.
                auto call = MakeExpr(ExprKind::Call, at);
                call->object = std::move(expr);
                auto text = MakeExpr(ExprKind::Literal, name);
                text->literal = LiteralKind::String;
                text->text = name.text;
                call->args.push_back(Argument{"", std::move(text)});
                expr = std::move(call);
            }
            CheckHeight(*expr, t);
            continue;
        }
        if (t.IsOp("("))
        {
            // As a statement's callee, a blank before `(` ends the target so the parentheses open
            // bare arguments, unless the target is already a call, so `f(1) (2)` indexes the
            // result.
            if (statementTarget && t.spaceBefore && expr->kind != ExprKind::Call)
                break;
            const Token at = t;
            auto call = MakeExpr(ExprKind::Call, at);
            call->args = ParseParenArguments();
            call->object = std::move(expr);
            CheckHeight(*call, at);
            expr = std::move(call);
            continue;
        }
        break;
    }
    return expr;
}

// `()` gives no arguments; ParseArgument returns an empty argument before a comma or `)`, so `f(,
// 2)` omits the first and `f(1,)` the second.
std::vector<Argument> Parser::ParseParenArguments()
{
    DepthGuard guard(*this, Peek());
    ExpectOp("(");
    std::vector<Argument> args;
    if (AcceptOp(")"))
        return args;
    for (;;)
    {
        args.push_back(ParseArgument(")"));
        if (AcceptOp(")"))
            return args;
        ExpectOp(",");
    }
}

// Integer literals are Long unless suffixed Integer; floats are Single, Currency or Double by
// suffix; strings and dates keep both text and floatValue; True is -1 and False 0.
ExprPtr Parser::ParsePrimary()
{
    const Token& t = Peek();
    switch (t.kind)
    {
    case TokenKind::Integer:
    {
        auto e = MakeExpr(ExprKind::Literal, t);
        e->literal = t.suffix == Suffix::Integer ? LiteralKind::Integer : LiteralKind::Long;
        e->intValue = t.intValue;
        Advance();
        return e;
    }
    case TokenKind::Float:
    {
        auto e = MakeExpr(ExprKind::Literal, t);
        e->literal = t.suffix == Suffix::Single     ? LiteralKind::Single
                     : t.suffix == Suffix::Currency ? LiteralKind::Currency
                                                    : LiteralKind::Double;
        e->floatValue = t.floatValue;
        Advance();
        return e;
    }
    case TokenKind::String:
    case TokenKind::Date:
    {
        auto e = MakeExpr(ExprKind::Literal, t);
        e->literal = t.kind == TokenKind::String ? LiteralKind::String : LiteralKind::Date;
        e->text = t.text;
        e->floatValue = t.floatValue;
        Advance();
        return e;
    }
    case TokenKind::Identifier:
        switch (t.keyword)
        {
        case Keyword::None:
        {
            auto e = MakeExpr(ExprKind::Name, t);
            e->text = t.text;
            e->suffix = t.suffix;
            Advance();
            return e;
        }
        case Keyword::True:
        case Keyword::False:
        {
            auto e = MakeExpr(ExprKind::Literal, t);
            e->literal = LiteralKind::Boolean;
            e->intValue = t.keyword == Keyword::True ? -1 : 0;
            Advance();
            return e;
        }
        case Keyword::Nothing:
        case Keyword::Empty:
        case Keyword::Null:
        {
            auto e = MakeExpr(ExprKind::Literal, t);
            e->literal = t.keyword == Keyword::Nothing ? LiteralKind::Nothing
                         : t.keyword == Keyword::Empty ? LiteralKind::Empty
                                                       : LiteralKind::Null;
            Advance();
            return e;
        }
        case Keyword::New:
        {
            auto e = MakeExpr(ExprKind::New, t);
            Advance();
            e->text = ReadClassName();
            return e;
        }
        case Keyword::TypeOf:
        {
            DepthGuard guard(*this, t);
            auto e = MakeExpr(ExprKind::TypeOfIs, t);
            Advance();
            e->object = ParsePostfix(false);
            Expect(Keyword::Is);
            e->text = ReadClassName();
            CheckHeight(*e, t);
            return e;
        }
        default:
            break;
        }
        break;
    case TokenKind::Operator:
        if (t.IsOp("("))
        {
            // A parenthesized expression stays a Paren node of its own rather than being replaced
            // by its content.
            DepthGuard guard(*this, t);
            auto e = MakeExpr(ExprKind::Paren, t);
            Advance();
            e->object = ParseExpression();
            ExpectOp(")");
            CheckHeight(*e, t);
            return e;
        }
        // The `#` leaves no node: `#1` is just the expression 1.
        if (t.IsOp("#"))
        {
            // A file number inside an argument list: `Input$(5, #1)`, `EOF(#1)`.
            DepthGuard guard(*this, t);
            Advance();
            return ParseUnary();
        }
        // A leading dot gives a member with no object, as used inside With.
        if (t.IsOp("."))
        {
            Advance();
            const Token& name = Peek();
            if (name.kind != TokenKind::Identifier)
                FailExpected("identifier");
            auto e = MakeExpr(ExprKind::Member, name);
            e->text = name.text;
            e->suffix = name.suffix;
            Advance();
            return e;
        }
        break;
    default:
        break;
    }
    FailExpected("expression");
}

} // namespace quill
