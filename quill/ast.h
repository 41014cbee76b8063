// Syntax tree: what the parser builds from a Quill module and the code generator reads, with a printer.
#pragma once

#include "quill/token.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quill
{

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

// X(enumerator, spelling), in no particular order; precedence lives in the parser.
#define QUILL_BINARY_OPS(X)                                                                                  \
    X(Pow, "^")                                                                                              \
    X(Mul, "*") X(Div, "/") X(IntDiv, "\\") X(Mod, "Mod") X(Add, "+") X(Sub, "-") X(Concat, "&") X(Eq, "=")  \
        X(Ne, "<>") X(Lt, "<") X(Gt, ">") X(Le, "<=") X(Ge, ">=") X(Like, "Like") X(Is, "Is") X(And, "And")  \
            X(Or, "Or") X(Xor, "Xor") X(Eqv, "Eqv") X(Imp, "Imp")

enum class BinaryOp : uint8_t
{
#define QUILL_BINARY_ENUM(name, text) name,
    QUILL_BINARY_OPS(QUILL_BINARY_ENUM)
#undef QUILL_BINARY_ENUM
};
const char* BinaryOpText(BinaryOp op);

enum class UnaryOp : uint8_t
{
    Negate,
    Plus,
    Not
};

enum class LiteralKind : uint8_t
{
    Integer,  // intValue, 16-bit
    Long,     // intValue, 32-bit
    Single,   // floatValue
    Double,   // floatValue
    Currency, // floatValue
    String,   // text
    Date,     // floatValue: days since 1899-12-30
    Boolean,  // intValue: 0 or -1
    Nothing,
    Empty,
    Null
};

enum class ExprKind : uint8_t
{
    Literal,  // literal, intValue / floatValue / text
    Name,     // text, suffix
    Member,   // object . text (object null: `.text` inside With)
    Call,     // object ( args ): a call or an index, told apart by the code generator
    Unary,    // unary, object = operand
    Binary,   // binary, object = left, right
    TypeOfIs, // TypeOf object Is text (a class name, possibly "Module.Class")
    New,      // New text
    Paren     // ( object ): keeps `f (x)` passing a copy of x
};

struct Argument
{
    std::string name; // named argument `name:=value`, else empty
    ExprPtr value;    // null: an omitted argument (`f(a, , c)`)
};

struct Expr
{
    ExprKind kind = ExprKind::Literal;
    int32_t line = 0;
    int32_t column = 0;
    int32_t height = 1; // longest path to a leaf, bounded by the parser
    LiteralKind literal = LiteralKind::Empty;
    Suffix suffix = Suffix::None;
    BinaryOp binary = BinaryOp::Add;
    UnaryOp unary = UnaryOp::Negate;
    int64_t intValue = 0;
    double floatValue = 0;
    std::string text;
    ExprPtr object;
    ExprPtr right;
    std::vector<Argument> args;
};

// `As Type`: empty name when no type was given.
struct TypeRef
{
    std::string name;    // "Long", "String", "Object", "TextDisplay", "BaseKit.RteObject", ...
    ExprPtr fixedLength; // `String * n`
    bool isNew = false;  // `As New Class`
    int32_t line = 0;    // where the type's name (or New) stands; 0 without `As`
    int32_t column = 0;
};

struct Bound
{
    ExprPtr lower; // null: Option Base
    ExprPtr upper;
};

// A declared name: Dim / ReDim / Const / Type fields.
struct VarDecl
{
    std::string name;
    Suffix suffix = Suffix::None;
    int32_t line = 0;
    int32_t column = 0;
    bool isArray = false; // declared with parentheses (bounds empty: dynamic)
    std::vector<Bound> bounds;
    TypeRef type;
    ExprPtr value; // Const value
    ExprPtr place; // ReDim of a record's member array: `b.Items`, `list(i).Items`, `.Items`
};

enum class Passing : uint8_t
{
    Default, // ByRef
    ByRef,
    ByVal
};

struct Param
{
    std::string name;
    Suffix suffix = Suffix::None;
    Passing passing = Passing::Default;
    bool isOptional = false;
    bool isParamArray = false;
    bool isArray = false;
    TypeRef type;
    ExprPtr defaultValue;
    int32_t line = 0; // the parameter's name
    int32_t column = 0;
};

struct Procedure
{
    bool isFunction = false;
    std::string access; // "", "Private", "Public", "Global"
    bool isStatic = false;
    std::string name;
    Suffix suffix = Suffix::None;
    std::vector<Param> params;
    TypeRef returnType;
    bool returnsArray = false; // `As Type()`
    StmtList body;
    int32_t endLine = 0;
    int32_t nameLine = 0; // the procedure's name
    int32_t nameColumn = 0;
};

struct Branch
{
    ExprPtr condition;
    StmtList body;
};

struct CaseClause
{
    enum class Kind : uint8_t
    {
        Value, // Case a
        Range, // Case a To b
        Is     // Case Is op a
    };
    Kind kind = Kind::Value;
    BinaryOp op = BinaryOp::Eq;
    ExprPtr value;
    ExprPtr upper;
};

struct CaseBlock
{
    bool isElse = false;
    std::vector<CaseClause> clauses;
    StmtList body;
};

struct PrintItem
{
    ExprPtr value;      // may be null (a bare separator)
    char separator = 0; // ';', ',' or 0 after the last item
};

enum class LoopTest : uint8_t
{
    None,
    While,
    Until
};

// X(enumerator, name printed in the tree).
#define QUILL_STMT_KINDS(X)                                                                                  \
    X(Option, "Option")                                                                                      \
    X(Dim, "Dim") X(Const, "Const") X(TypeDef, "Type") X(Procedure, "Procedure") X(Label, "Label")           \
        X(Assign, "Let") X(Set, "Set") X(Call, "Call") X(If, "If") X(Select, "Select") X(For, "For")         \
            X(ForEach, "ForEach") X(Do, "Do") X(While, "While") X(Exit, "Exit") X(With, "With")              \
                X(GoTo, "GoTo") X(GoSub, "GoSub") X(Return, "Return") X(OnGoTo, "OnGoTo")                    \
                    X(OnGoSub, "OnGoSub") X(OnError, "OnError") X(Resume, "Resume") X(End, "End")            \
                        X(Stop, "Stop") X(Beep, "Beep") X(MidAssign, "MidAssign") X(Print, "Print")          \
                            X(ReDim, "ReDim") X(Erase, "Erase") X(Error, "Error") X(Open, "Open")            \
                                X(Close, "Close") X(Write, "Write") X(Input, "Input")                        \
                                    X(LineInput, "LineInput") X(Enum, "Enum")

enum class StmtKind : uint8_t
{
#define QUILL_STMT_ENUM(name, text) name,
    QUILL_STMT_KINDS(QUILL_STMT_ENUM)
#undef QUILL_STMT_ENUM
};

// One statement. Which fields a kind uses:
//  Option     text: "Explicit", "Base", "Compare"; detail: "0"/"1", "Binary"/"Text"
//  Dim        text: "Dim", "Private", "Public", "Global" or "Static"; decls
//  Const      text: access word or ""; decls (with value)
//  TypeDef    text: access word or ""; detail: the type's name; decls: its fields
//  Enum       text: access word or ""; detail: the enumeration's name; decls: members (value when given)
//  Procedure  proc
//  Label      detail: the label name or line number
//  Assign/Set target = value
//  Call       target (name, member or call) and args (the list written without parentheses)
//  If         branches (If and ElseIf), elseBody when hasElse; singleLine for the one-line form
//  Select     target; cases
//  For        target = value To to [Step step]; body
//  ForEach    target In value; body
//  Do         preTest/condition at the top or postTest/condition at the bottom; body
//  While      value; body
//  Exit       detail: "Sub", "Function", "For" or "Do"
//  With       target; body
//  GoTo/GoSub detail: the label
//  OnGoTo/OnGoSub target; labels
//  OnError    detail: "GoTo" with labels[0] ("0", "-1" or a label) or "ResumeNext"
//  Resume     detail: "" (Resume), "Next" or a label
//  MidAssign  args: string variable, start, [length]; value
//  Print      target: the file number (null: debug output); value: the object of `obj.Print`; items
//  ReDim      flag: Preserve; decls
//  Erase      exprs
//  Error      value: the error number
//  Open       value: path; detail: mode; access, lock: words or ""; target: file number; to: record length
//  Close      exprs: file numbers (none: all)
//  Write      target: file number; items
//  Input      target: file number; exprs: variables
//  LineInput  target: file number; exprs: the variable
struct Stmt
{
    StmtKind kind = StmtKind::Call;
    int32_t line = 0;
    int32_t column = 0;
    std::string text;
    std::string detail;
    std::string access;
    std::string lock;
    std::vector<std::string> labels;
    ExprPtr target;
    ExprPtr value;
    ExprPtr to;
    ExprPtr step;
    ExprPtr condition;
    LoopTest preTest = LoopTest::None;
    LoopTest postTest = LoopTest::None;
    bool flag = false;
    bool hasElse = false;
    bool singleLine = false;
    std::vector<ExprPtr> exprs;
    std::vector<Argument> args;
    std::vector<VarDecl> decls;
    std::vector<Branch> branches;
    StmtList elseBody;
    std::vector<CaseBlock> cases;
    std::vector<PrintItem> items;
    StmtList body;
    std::unique_ptr<Procedure> proc;
};

struct Module
{
    StmtList items;
};

// A canonical text of the tree: expressions as prefix lists, statements one a line, indented by block.
std::string PrintExpr(const Expr& expr);
std::string PrintModule(const Module& module);
std::string PrintStatements(const StmtList& statements);

} // namespace quill
