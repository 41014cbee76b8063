// Syntax tree: the printer that gives every tree one canonical text (tests and `quill tree` read it).
#include "quill/ast.h"

#include <charconv>

namespace quill
{

namespace
{

// Formats with std::to_chars in its shortest form, which reads back as the same double; for
// example 0.1 gives "0.1" and 1e20 gives "1e+20". The text ends at result.ptr.
std::string AstNumber(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Wraps the text in double quotes and doubles every embedded quote, so say "hi" prints as "say
// ""hi""" and the printed literal stays unambiguous.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

// Appends the type-suffix character only when SuffixChar returns a nonzero character, so a name
// and its suffixed form print differently.
std::string Name(const std::string& name, Suffix suffix)
{
    std::string out = name;
    if (char c = SuffixChar(suffix))
        out.push_back(c);
    return out;
}

// Prints "_" for an absent expression, such as an omitted argument or a bound without an upper
// expression, so the empty slot still shows in the text.
std::string Maybe(const ExprPtr& expr)
{
    return expr ? PrintExpr(*expr) : "_";
}

// Joins arguments with the caller's separator: expressions use " " and Call statements use ", ". A
// named argument prints as name:=value, so f(a, , c) in an expression becomes "a _ c".
std::string Args(const std::vector<Argument>& args, const char* separator)
{
    std::string out;
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (i)
            out += separator;
        if (!args[i].name.empty())
            out += args[i].name + ":=";
        out += Maybe(args[i].value);
    }
    return out;
}

// Returns "" when no type was written. Otherwise the text starts with a space so callers can
// append it directly; for example String * 10 gives " As String * 10".
std::string Type(const TypeRef& type)
{
    if (type.name.empty())
        return "";
    std::string out = type.isNew ? " As New " : " As ";
    out += type.name;
    if (type.fixedLength)
        out += " * " + PrintExpr(*type.fixedLength);
    return out;
}

// Prints the ReDim target expression (place) instead of the name when one is set. A lower bound
// and "To" are printed only when the source wrote one. So a(1 To 5, 3) prints as "a(1 To 5, 3)",
// and a dynamic array with no bounds prints as "a()".
std::string Decl(const VarDecl& decl)
{
    std::string out = decl.place ? PrintExpr(*decl.place) : Name(decl.name, decl.suffix);
    if (decl.isArray)
    {
        out += "(";
        for (size_t i = 0; i < decl.bounds.size(); ++i)
        {
            if (i)
                out += ", ";
            if (decl.bounds[i].lower)
                out += PrintExpr(*decl.bounds[i].lower) + " To ";
            out += Maybe(decl.bounds[i].upper);
        }
        out += ")";
    }
    out += Type(decl.type);
    if (decl.value)
        out += " = " + PrintExpr(*decl.value);
    return out;
}

std::string Decls(const std::vector<VarDecl>& decls)
{
    std::string out;
    for (size_t i = 0; i < decls.size(); ++i)
        out += (i ? ", " : "") + Decl(decls[i]);
    return out;
}

// Items are joined by a space, and each separator is attached right after its item. A bare
// separator prints alone, so a; , b prints as "a; , b".
std::string Items(const std::vector<PrintItem>& items)
{
    std::string out;
    for (const auto& item : items)
    {
        if (!out.empty())
            out += " ";
        if (item.value)
            out += PrintExpr(*item.value);
        if (item.separator)
            out.push_back(item.separator);
    }
    return out;
}

std::string Exprs(const std::vector<ExprPtr>& exprs)
{
    std::string out;
    for (size_t i = 0; i < exprs.size(); ++i)
        out += (i ? ", " : "") + Maybe(exprs[i]);
    return out;
}

// Adds a trailing space only to a non-empty word, so a missing access word leaves no leading
// space.
std::string Prefix(const std::string& word)
{
    return word.empty() ? "" : word + " ";
}

const char* TestWord(LoopTest test)
{
    return test == LoopTest::While ? "While" : "Until";
}

// Collects the whole tree text in out. List is the only public entry, and each statement writes
// its own lines through Line at the current depth.
class Printer
{
public:
    std::string out;

    void List(const StmtList& list, int depth)
    {
        for (const auto& stmt : list)
            Statement(*stmt, depth);
    }

private:
    // Indents two spaces per depth level, so each block body sits one step right of its header.
    void Line(int depth, const std::string& text)
    {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += text;
        out += "\n";
    }

    // Has one case per StmtKind. A block statement prints its header, then its body at depth + 1,
    // then its closing line, so nesting in the text follows nesting in the tree.
    void Statement(const Stmt& s, int d)
    {
        switch (s.kind)
        {
        case StmtKind::Option:
            Line(d, "Option " + s.text + (s.detail.empty() ? "" : " " + s.detail));
            break;
        case StmtKind::Dim:
            Line(d, s.text + " " + Decls(s.decls));
            break;
        case StmtKind::Const:
            Line(d, Prefix(s.text) + "Const " + Decls(s.decls));
            break;
        case StmtKind::TypeDef:
            Line(d, Prefix(s.text) + "Type " + s.detail);
            for (const auto& field : s.decls)
                Line(d + 1, Decl(field));
            Line(d, "End Type");
            break;
        case StmtKind::Enum:
            Line(d, Prefix(s.text) + "Enum " + s.detail);
            for (const auto& member : s.decls)
                Line(d + 1, member.name + (member.value ? " = " + PrintExpr(*member.value) : ""));
            Line(d, "End Enum");
            break;
        case StmtKind::Procedure:
            Proc(*s.proc, d);
            break;
        case StmtKind::Label:
            Line(d, "Label " + s.detail);
            break;
        case StmtKind::Assign:
        case StmtKind::Set:
            // Assignments print with "Let" whether or not the source used the keyword, so both
            // spellings give the same canonical text.
            Line(d, std::string(s.kind == StmtKind::Set ? "Set " : "Let ") + PrintExpr(*s.target) + " = " +
                        PrintExpr(*s.value));
            break;
        case StmtKind::Call:
            Line(d, "Call " + PrintExpr(*s.target) + (s.args.empty() ? "" : " " + Args(s.args, ", ")));
            break;
        case StmtKind::If:
            for (size_t i = 0; i < s.branches.size(); ++i)
            {
                // A one-line If (singleLine) prints in the same block form as a multi-line one.
                // The first branch prints as If and the later ones as ElseIf.
                Line(d, std::string(i ? "ElseIf " : "If ") + PrintExpr(*s.branches[i].condition) + " Then");
                List(s.branches[i].body, d + 1);
            }
            if (s.hasElse)
            {
                Line(d, "Else");
                List(s.elseBody, d + 1);
            }
            Line(d, "End If");
            break;
        case StmtKind::Select:
            Line(d, "Select Case " + PrintExpr(*s.target));
            for (const auto& block : s.cases)
            {
                // Case bodies go to depth + 2, so they sit under their Case line, which is itself
                // one level under Select Case.
                Line(d + 1, "Case " + (block.isElse ? std::string("Else") : Clauses(block.clauses)));
                List(block.body, d + 2);
            }
            Line(d, "End Select");
            break;
        case StmtKind::For:
            Line(d, "For " + PrintExpr(*s.target) + " = " + PrintExpr(*s.value) + " To " + PrintExpr(*s.to) +
                        (s.step ? " Step " + PrintExpr(*s.step) : ""));
            List(s.body, d + 1);
            Line(d, "Next");
            break;
        case StmtKind::ForEach:
            Line(d, "For Each " + PrintExpr(*s.target) + " In " + PrintExpr(*s.value));
            List(s.body, d + 1);
            Line(d, "Next");
            break;
        case StmtKind::Do:
            // A single condition field serves both loop forms; the test that is not LoopTest::None
            // decides whether it prints after Do or after Loop.
            Line(d, s.preTest == LoopTest::None ? "Do"
                                                : std::string("Do ") + TestWord(s.preTest) + " " +
                                                      PrintExpr(*s.condition));
            List(s.body, d + 1);
            Line(d, s.postTest == LoopTest::None ? "Loop"
                                                 : std::string("Loop ") + TestWord(s.postTest) + " " +
                                                       PrintExpr(*s.condition));
            break;
        case StmtKind::While:
            Line(d, "While " + PrintExpr(*s.value));
            List(s.body, d + 1);
            Line(d, "Wend");
            break;
        case StmtKind::Exit:
            Line(d, "Exit " + s.detail);
            break;
        case StmtKind::With:
            Line(d, "With " + PrintExpr(*s.target));
            List(s.body, d + 1);
            Line(d, "End With");
            break;
        case StmtKind::GoTo:
        case StmtKind::GoSub:
            Line(d, std::string(s.kind == StmtKind::GoTo ? "GoTo " : "GoSub ") + s.detail);
            break;
        case StmtKind::OnGoTo:
        case StmtKind::OnGoSub:
        {
            std::string labels;
            for (size_t i = 0; i < s.labels.size(); ++i)
                labels += (i ? ", " : "") + s.labels[i];
            Line(d, "On " + PrintExpr(*s.target) + (s.kind == StmtKind::OnGoTo ? " GoTo " : " GoSub ") + labels);
            break;
        }
        case StmtKind::OnError:
            // Any detail other than "GoTo" prints as On Error Resume Next. labels.at(0) throws
            // std::out_of_range if a GoTo form has no label.
            Line(d, s.detail == "GoTo" ? "On Error GoTo " + s.labels.at(0) : "On Error Resume Next");
            break;
        case StmtKind::Resume:
            Line(d, "Resume" + (s.detail.empty() ? "" : " " + s.detail));
            break;
        case StmtKind::Return:
        case StmtKind::End:
        case StmtKind::Stop:
        case StmtKind::Beep:
            // These four kinds take no operands, so their tree name from KindName is the whole
            // line.
            Line(d, KindName(s.kind));
            break;
        case StmtKind::MidAssign:
            Line(d, "MidAssign (" + Args(s.args, ", ") + ") = " + PrintExpr(*s.value));
            break;
        case StmtKind::Print:
            // The file number is followed by ";" and the object of obj.Print appears in
            // parentheses. When neither is set, only "Print" and the items are written.
            Line(d, "Print" + (s.target ? " " + PrintExpr(*s.target) + ";" : std::string()) +
                        (s.value ? " (" + PrintExpr(*s.value) + ")" : std::string()) +
                        (s.items.empty() ? "" : " " + Items(s.items)));
            break;
        case StmtKind::ReDim:
            Line(d, std::string(s.flag ? "ReDim Preserve " : "ReDim ") + Decls(s.decls));
            break;
        case StmtKind::Erase:
            Line(d, "Erase " + Exprs(s.exprs));
            break;
        case StmtKind::Error:
            Line(d, "Error " + PrintExpr(*s.value));
            break;
        case StmtKind::Open:
            Line(d, "Open " + PrintExpr(*s.value) + " For " + s.detail +
                        (s.access.empty() ? "" : " Access " + s.access) + (s.lock.empty() ? "" : " " + s.lock) +
                        " As " + PrintExpr(*s.target) + (s.to ? " Len = " + PrintExpr(*s.to) : ""));
            break;
        case StmtKind::Close:
            Line(d, "Close" + (s.exprs.empty() ? "" : " " + Exprs(s.exprs)));
            break;
        case StmtKind::Write:
            Line(d, "Write " + PrintExpr(*s.target) + ";" + (s.items.empty() ? "" : " " + Items(s.items)));
            break;
        case StmtKind::Input:
            Line(d, "Input " + PrintExpr(*s.target) + "; " + Exprs(s.exprs));
            break;
        case StmtKind::LineInput:
            Line(d, "Line Input " + PrintExpr(*s.target) + "; " + Exprs(s.exprs));
            break;
        }
    }

    // The name table is expanded from the same QUILL_STMT_KINDS list as the StmtKind enum, so
    // indexing by the enumerator value stays in step when kinds are added.
    static const char* KindName(StmtKind kind)
    {
        static const char* const names[] = {
#define QUILL_STMT_NAME(name, text) text,
            QUILL_STMT_KINDS(QUILL_STMT_NAME)
#undef QUILL_STMT_NAME
        };
        return names[static_cast<size_t>(kind)];
    }

    // Prints each clause in its own form: an Is clause as "Is" plus the operator text and value, a
    // range as "a To b", and a plain value as itself. Clauses are joined by ", ".
    static std::string Clauses(const std::vector<CaseClause>& clauses)
    {
        std::string out;
        for (size_t i = 0; i < clauses.size(); ++i)
        {
            const auto& c = clauses[i];
            if (i)
                out += ", ";
            if (c.kind == CaseClause::Kind::Is)
                out += std::string("Is ") + BinaryOpText(c.op) + " " + PrintExpr(*c.value);
            else if (c.kind == CaseClause::Kind::Range)
                out += PrintExpr(*c.value) + " To " + PrintExpr(*c.upper);
            else
                out += PrintExpr(*c.value);
        }
        return out;
    }

    // Passing::Default prints nothing, so only an explicitly written ByVal or ByRef appears. Array
    // parameters get "()" before their type, and an array return gets "()" after the return type.
    void Proc(const Procedure& p, int d)
    {
        std::string head = Prefix(p.access) + (p.isStatic ? "Static " : "") + (p.isFunction ? "Function " : "Sub ") +
                           Name(p.name, p.suffix) + "(";
        for (size_t i = 0; i < p.params.size(); ++i)
        {
            const Param& q = p.params[i];
            if (i)
                head += ", ";
            if (q.isOptional)
                head += "Optional ";
            if (q.passing == Passing::ByVal)
                head += "ByVal ";
            if (q.passing == Passing::ByRef)
                head += "ByRef ";
            if (q.isParamArray)
                head += "ParamArray ";
            head += Name(q.name, q.suffix) + (q.isArray ? "()" : "") + Type(q.type);
            if (q.defaultValue)
                head += " = " + PrintExpr(*q.defaultValue);
        }
        head += ")" + Type(p.returnType) + (p.returnsArray ? "()" : "");
        Line(d, head);
        List(p.body, d + 1);
        Line(d, p.isFunction ? "End Function" : "End Sub");
    }
};

} // namespace

// Built from the QUILL_BINARY_OPS list that also defines BinaryOp, so each enumerator indexes its
// own spelling; for example IntDiv gives "\".
const char* BinaryOpText(BinaryOp op)
{
    static const char* const texts[] = {
#define QUILL_BINARY_TEXT(name, text) text,
        QUILL_BINARY_OPS(QUILL_BINARY_TEXT)
#undef QUILL_BINARY_TEXT
    };
    return texts[static_cast<size_t>(op)];
}

// Prints expressions as prefix lists with the operator first, so a + b * 2 prints as "(+ a (* b
// 2))". The "?" fallbacks are reached only for kind values outside the enumerations.
std::string PrintExpr(const Expr& e)
{
    switch (e.kind)
    {
    case ExprKind::Literal:
        switch (e.literal)
        {
        case LiteralKind::Integer:
            // Integer and Long literals both come from intValue and differ only in the "&" suffix.
            // The Single, Double and Currency suffixes work the same way on floatValue.
            return std::to_string(e.intValue);
        case LiteralKind::Long:
            return std::to_string(e.intValue) + "&";
        case LiteralKind::Single:
            return AstNumber(e.floatValue) + "!";
        case LiteralKind::Double:
            return AstNumber(e.floatValue) + "#";
        case LiteralKind::Currency:
            return AstNumber(e.floatValue) + "@";
        case LiteralKind::String:
            return Quote(e.text);
        case LiteralKind::Date:
            // A date prints as its day count from floatValue between # signs, not as a calendar
            // date.
            return "#" + AstNumber(e.floatValue) + "#";
        case LiteralKind::Boolean:
            // Any nonzero intValue prints as True, including the -1 the parser stores.
            return e.intValue ? "True" : "False";
        case LiteralKind::Nothing:
            return "Nothing";
        case LiteralKind::Empty:
            return "Empty";
        case LiteralKind::Null:
            return "Null";
        }
        return "?";
    case ExprKind::Name:
        return Name(e.text, e.suffix);
    case ExprKind::Member:
        // A member with no object (".x" inside With) prints as "(. x)", so it is told apart from
        // "(. obj x)".
        return e.object ? "(. " + PrintExpr(*e.object) + " " + e.text + ")" : "(. " + e.text + ")";
    case ExprKind::Call:
        // Call arguments are separated by spaces, and omitted ones show as "_"; for example f(a, ,
        // c) prints as "(call f a _ c)".
        return "(call " + PrintExpr(*e.object) + (e.args.empty() ? "" : " " + Args(e.args, " ")) + ")";
    case ExprKind::Unary:
        return std::string(e.unary == UnaryOp::Not ? "(Not " : e.unary == UnaryOp::Plus ? "(pos " : "(neg ") +
               PrintExpr(*e.object) + ")";
    case ExprKind::Binary:
        return std::string("(") + BinaryOpText(e.binary) + " " + PrintExpr(*e.object) + " " + PrintExpr(*e.right) +
               ")";
    case ExprKind::TypeOfIs:
        return "(TypeOf " + PrintExpr(*e.object) + " " + e.text + ")";
    case ExprKind::New:
        return "(New " + e.text + ")";
    // Parentheses are kept as their own node, so f (x), which passes a copy, prints differently
    // from f x.
    case ExprKind::Paren:
        return "(paren " + PrintExpr(*e.object) + ")";
    }
    return "?";
}

// Starts at depth 0 with a fresh Printer, so each call returns the text of only the given
// statements.
std::string PrintStatements(const StmtList& statements)
{
    Printer printer;
    printer.List(statements, 0);
    return printer.out;
}

// Prints the module's top-level statements with the same statement printer.
std::string PrintModule(const Module& module)
{
    return PrintStatements(module.items);
}

} // namespace quill
