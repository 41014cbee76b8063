// Parser: builds the syntax tree of a Quill module from the tokens that conditional compilation kept.
#pragma once

#include "quill/ast.h"
#include "quill/diagnostics.h"
#include "quill/token.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace quill
{

// Bounds that keep the parser's recursion and the tree's height small enough for any input.
struct ParseLimits
{
    int32_t maxNesting = 200;   // nested blocks, parentheses and prefix operators together
    int32_t maxHeight = 2000;   // height of one expression tree (long operator chains)
};

// Where the parser takes its tokens from; after the last token it answers EndOfFile forever.
class TokenSource
{
public:
    virtual ~TokenSource() = default;
    virtual Token Next() = 0;
};

class Parser
{
public:
    // Pulls tokens as it goes and drops those of finished statements, so memory stays small for any source.
    explicit Parser(TokenSource& source, ParseLimits limits = {});
    // Over a fixed list of tokens (a directive line); an EndOfFile is added when missing.
    explicit Parser(std::vector<Token> tokens, ParseLimits limits = {});
    ~Parser();

    // The whole module; throws CompileError at the first error.
    std::unique_ptr<Module> ParseModule();

    // The tokens up to the first Newline as one expression (conditional compilation).
    ExprPtr ParseLineExpression();

private:
    enum class Terminator
    {
        None,
        EndIf,
        EndSelect,
        EndWith,
        EndSub,
        EndFunction,
        EndType,
        Else,
        ElseIf,
        Case,
        Next,
        Loop,
        Wend,
        EndOfFile
    };

    class DepthGuard
    {
    public:
        DepthGuard(Parser& parser, const Token& at);
        ~DepthGuard() { --m_parser.m_depth; }

    private:
        Parser& m_parser;
    };

    // Token access. References stay valid until ReleaseConsumed (a deque keeps them when it grows).
    const Token& Peek(size_t ahead = 0) const;
    const Token& Advance();
    void ReleaseConsumed();
    bool Accept(Keyword keyword);
    bool AcceptOp(const char* op);
    bool AcceptWord(const char* word);
    void Expect(Keyword keyword);
    void ExpectOp(const char* op);
    [[noreturn]] void Fail(ErrorCode code, const Token& at, std::string_view detail = {}) const;
    [[noreturn]] void FailExpected(std::string_view what) const;
    bool AtStatementEnd() const;
    void ExpectStatementEnd();
    void SkipSeparators();
    Terminator PeekTerminator() const;
    std::string ReadName(bool allowReserved = false);
    std::string ReadClassName();
    std::string ReadLabel();

    // Module and blocks.
    StmtPtr ParseModuleItem();
    StmtList ParseBlock(Terminator& found);
    void ExpectTerminator(Terminator found, Terminator wanted, const Token& opener, const char* without);
    [[noreturn]] void FailOrphan(Terminator found, const Token& at) const;
    StmtList ParseInline();

    // Statements.
    StmtPtr ParseStatement();
    StmtPtr NewStmt(StmtKind kind, const Token& at) const;
    StmtPtr ParseDeclarations(const Token& start, const std::string& word);
    StmtPtr ParseConst(const Token& start, const std::string& access);
    StmtPtr ParseTypeDef(const Token& start, const std::string& access);
    StmtPtr ParseEnum(const Token& start, const std::string& access);
    StmtPtr ParseProcedure(const Token& start, const std::string& access, bool isStatic);
    StmtPtr ParseOption(const Token& start);
    StmtPtr ParseIf(const Token& start);
    StmtPtr ParseSelect(const Token& start);
    StmtPtr ParseFor(const Token& start);
    StmtPtr ParseDo(const Token& start);
    StmtPtr ParseWhile(const Token& start);
    StmtPtr ParseWith(const Token& start);
    StmtPtr ParseOn(const Token& start);
    StmtPtr ParseResume(const Token& start);
    StmtPtr ParseReDim(const Token& start);
    bool IsReDimOfMember() const;
    VarDecl ParseReDimMember();
    // The token index just past the parenthesised list that opens at `ahead` (or the statement's end).
    size_t AfterParentheses(size_t ahead) const;
    StmtPtr ParsePrint(const Token& start, ExprPtr object);
    StmtPtr ParseOpen(const Token& start);
    StmtPtr ParseFileList(StmtKind kind, const Token& start);
    StmtPtr ParseAssignOrCall(const Token& start, bool isSet, bool isLet);
    StmtPtr ParseCallKeyword(const Token& start);
    std::vector<Argument> ParseBareArguments();
    VarDecl ParseVarDecl(bool boundsRequired);
    std::vector<Bound> ParseBounds();
    TypeRef ParseAsType(bool allowNew);
    Param ParseParam();
    ExprPtr ParseFileNumber();
    std::vector<PrintItem> ParsePrintItems();
    void CloseNext(const Token& opener);
    void CheckLabels(const Procedure& proc) const;

    // Expressions.
    ExprPtr ParseExpression();
    ExprPtr ParseBinaryLevel(int level);
    ExprPtr ParseNot();
    ExprPtr ParseUnary();
    ExprPtr ParsePower();
    ExprPtr ParsePostfix(bool statementTarget);
    ExprPtr ParsePrimary();
    std::vector<Argument> ParseParenArguments();
    Argument ParseArgument(const char* closer);
    ExprPtr MakeExpr(ExprKind kind, const Token& at) const;
    ExprPtr MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right, const Token& at) const;
    ExprPtr MakeUnary(UnaryOp op, ExprPtr operand, const Token& at) const;
    void CheckHeight(Expr& expr, const Token& at) const;

    std::unique_ptr<TokenSource> m_ownedSource;
    TokenSource* m_source = nullptr;
    mutable std::deque<Token> m_tokens; // m_tokens[m_pos] is the current token
    size_t m_pos = 0;
    ParseLimits m_limits;
    int32_t m_depth = 0;
    int32_t m_inline = 0;       // inside a one-line If
    bool m_inProcedure = false;
    bool m_inFunction = false;
    int32_t m_forDepth = 0;     // enclosing For and For Each loops (Exit For)
    int32_t m_doDepth = 0;      // enclosing Do loops (Exit Do)
    bool m_pendingNext = false; // `Next i, j`: the outer loop's Next is still to be taken
};

} // namespace quill
