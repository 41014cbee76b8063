// Code generator: syntax tree to virtual machine code, with names, scopes, types and constants resolved.
#include "quill/codegen.h"

#include "quill/front_end.h"
#include "quill/lib/builtins.h"
#include "quill/registry.h"
#include "quill/value_convert.h"
#include "quill/value_ops.h"

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>

namespace quill
{

int Program::FindProc(std::string_view name) const
{
    for (size_t i = 0; i < procs.size(); ++i)
        if (NamesEqual(procs[i].name, name))
            return static_cast<int>(i);
    return -1;
}

namespace
{

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

DeclType Scalar(VType type)
{
    DeclType t;
    t.type = type;
    return t;
}

bool IsVariant(const DeclType& t)
{
    return !t.isArray && t.type == VType::Variant;
}

bool IsPlainNumeric(VType t)
{
    switch (t)
    {
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
        return true;
    default:
        return false;
    }
}

VType SuffixType(Suffix suffix)
{
    switch (suffix)
    {
    case Suffix::Integer:
        return VType::Integer;
    case Suffix::Long:
        return VType::Long;
    case Suffix::Single:
        return VType::Single;
    case Suffix::Double:
        return VType::Double;
    case Suffix::Currency:
        return VType::Currency;
    case Suffix::String:
        return VType::String;
    default:
        return VType::Variant;
    }
}

ValueOp ToValueOp(BinaryOp op)
{
    switch (op)
    {
    case BinaryOp::Pow:
        return ValueOp::Pow;
    case BinaryOp::Mul:
        return ValueOp::Mul;
    case BinaryOp::Div:
        return ValueOp::Div;
    case BinaryOp::IntDiv:
        return ValueOp::IntDiv;
    case BinaryOp::Mod:
        return ValueOp::Mod;
    case BinaryOp::Add:
        return ValueOp::Add;
    case BinaryOp::Sub:
        return ValueOp::Sub;
    case BinaryOp::Concat:
        return ValueOp::Concat;
    case BinaryOp::Eq:
        return ValueOp::Eq;
    case BinaryOp::Ne:
        return ValueOp::Ne;
    case BinaryOp::Lt:
        return ValueOp::Lt;
    case BinaryOp::Gt:
        return ValueOp::Gt;
    case BinaryOp::Le:
        return ValueOp::Le;
    case BinaryOp::Ge:
        return ValueOp::Ge;
    case BinaryOp::Like:
        return ValueOp::Like;
    case BinaryOp::And:
        return ValueOp::And;
    case BinaryOp::Or:
        return ValueOp::Or;
    case BinaryOp::Xor:
        return ValueOp::Xor;
    case BinaryOp::Eqv:
        return ValueOp::Eqv;
    case BinaryOp::Imp:
        return ValueOp::Imp;
    case BinaryOp::Is:
        break;
    }
    return ValueOp::Eq;
}

bool IsComparison(BinaryOp op)
{
    return op == BinaryOp::Eq || op == BinaryOp::Ne || op == BinaryOp::Lt || op == BinaryOp::Gt ||
           op == BinaryOp::Le || op == BinaryOp::Ge;
}

enum class SymKind
{
    None,
    Local,
    Global,
    Ref, // a ByRef parameter
    Const,
    Proc
};

struct Sym
{
    SymKind kind = SymKind::None;
    bool autoNew = false;
    int index = 0;
    DeclType type;
    Value constValue;
};

struct LoopPatches
{
    std::vector<uint32_t> exits;
};

class CodeGen
{
public:
    CodeGen(Program& program, const CompileOptions& options) : m_p(program), m_reg(options.registry) {}

    void CompileModule(const Module& module, std::vector<std::string>& warnings);

private:
    [[noreturn]] void Fail(ErrorCode code, int32_t line, int32_t column, std::string_view detail = {}) const
    {
        throw CompileError(code, line, column, detail);
    }
    [[noreturn]] void Fail(ErrorCode code, const Expr& at, std::string_view detail = {}) const
    {
        Fail(code, at.line, at.column, detail);
    }

    // Emission.
    uint32_t Here() const { return static_cast<uint32_t>(m_p.code.size()); }
    uint32_t Emit(Op op, uint8_t t = 0, uint16_t a = 0, int32_t b = 0)
    {
        m_p.code.push_back(Instr{op, t, a, b});
        m_p.lines.push_back(m_line);
        return Here() - 1;
    }
    void Patch(uint32_t at, uint32_t target) { m_p.code[at].b = static_cast<int32_t>(target); }
    int32_t AddConst(Value v)
    {
        m_p.constants.push_back(std::move(v));
        return static_cast<int32_t>(m_p.constants.size() - 1);
    }
    // An operand that must fit the instruction's 16-bit field; a source past it is too large to compile.
    uint16_t Operand16(int32_t value) const
    {
        if (value < 0 || value > 0xFFFF)
            Fail(ErrorCode::TooComplex, m_line, 1);
        return static_cast<uint16_t>(value);
    }
    void EmitConst(const Value& v)
    {
        if (v.Type() == VType::Long)
            Emit(Op::PushLong, 0, 0, v.RawLong());
        else if (v.IsEmpty())
            Emit(Op::PushEmpty);
        else
            Emit(Op::PushConst, 0, 0, AddConst(v));
    }

    // Declarations.
    void DeclareModuleItem(const Stmt& stmt);
    void DeclareProcedure(const Procedure& proc, int32_t line);
    DeclType ResolveType(const TypeRef& ref, Suffix suffix, int32_t line, int32_t column, bool isArray);
    const RecordLayout* DefineType(const Stmt& stmt);
    Value DefaultValue(const DeclType& type) const;
    Value ConstValue(const Expr& expr);
    std::optional<Value> TryConst(const Expr& expr);
    int AddLocal(const std::string& name, const DeclType& type);
    int AddTemp(const DeclType& type = {});

    // Names.
    Sym Lookup(std::string_view name) const;
    Sym LookupOrDeclare(const Expr& nameExpr);
    static uint8_t Mode(const Sym& sym) { return sym.kind == SymKind::Local ? 0 : sym.kind == SymKind::Global ? 1 : 2; }
    bool IsVariable(const Sym& sym) const
    {
        return sym.kind == SymKind::Local || sym.kind == SymKind::Global || sym.kind == SymKind::Ref;
    }
    void EmitLoad(const Sym& sym);
    void EmitStore(const Sym& sym, const DeclType& valueType, bool isSet);

    // Procedures and statements.
    void CompileProcedure(const Procedure& proc, int index);
    void CompileBlock(const StmtList& body);
    void CompileStatement(const Stmt& stmt);
    void CompileStatementBody(const Stmt& stmt);
    // Where Resume Next goes after an error in the statement at m_headOf: past a simple statement, into the
    // body of a compound one once its head ran.
    void MarkHead();
    uint32_t m_headOf = UINT32_MAX;
    void CompileDim(const Stmt& stmt);
    void CompileReDim(const Stmt& stmt);
    void CompileAssign(const Stmt& stmt, bool isSet);
    void CompileCallStatement(const Stmt& stmt);
    void CompileIf(const Stmt& stmt);
    void CompileSelect(const Stmt& stmt);
    void CompileFor(const Stmt& stmt);
    void CompileForEach(const Stmt& stmt);
    void CompileDo(const Stmt& stmt);
    void CompileWhile(const Stmt& stmt);
    void CompilePrint(const Stmt& stmt);
    void CompileOnError(const Stmt& stmt);
    void CompileResume(const Stmt& stmt);
    void JumpToLabel(Op op, const std::string& label, uint8_t t = 0);
    void CompileCondition(const Expr& expr, bool jumpIfFalse, std::vector<uint32_t>& patches);

    // Expressions: each leaves one value on the stack and answers its static type.
    DeclType CompileExpr(const Expr& expr);
    DeclType CompileExprAs(const Expr& expr, const DeclType& want);
    void ConvertTo(const DeclType& from, const DeclType& to);
    DeclType CompileBinary(const Expr& expr);
    DeclType CompileName(const Expr& expr);
    DeclType CompileCall(const Expr& expr, bool statement);
    DeclType CompileMember(const Expr& expr, const std::vector<Argument>* args, bool statement);
    DeclType CompileProcCall(int procIndex, const std::vector<Argument>& args, const Expr& at);
    DeclType CompileBuiltinCall(const Builtin* builtin, bool dollar, const std::vector<Argument>& args,
                                const Expr& at);
    DeclType CompileExternCall(const std::vector<const MemberInfo*>& candidates, const std::vector<Argument>& args,
                               const Expr& at, const Expr* object, bool isLet, const Expr* letValue);
    DeclType CompileLateCall(const Expr& object, const std::string& name, const std::vector<Argument>& args,
                             LateKind kind, const Expr* value);
    DeclType ExternResultType(const MemberInfo& member) const;
    DeclType ObjectOf(const Expr& expr);
    int32_t PushArguments(const std::vector<Argument>& args);
    DeclType WithObjectType() const;

    Program& m_p;
    const Registry* m_reg;
    int32_t m_line = 0;
    bool m_explicit = false;
    std::unordered_map<std::string, int> m_globals;
    std::unordered_map<std::string, Value> m_consts;
    std::unordered_map<std::string, int> m_procs;
    std::unordered_map<std::string, const RecordLayout*> m_types;
    std::vector<const Procedure*> m_procBodies;

    // The procedure being compiled.
    ProcInfo* m_proc = nullptr;
    int m_procIndex = -1;
    std::unordered_map<std::string, int> m_locals;
    std::unordered_map<std::string, Value> m_localConsts;
    std::map<std::string, uint32_t> m_labels;
    std::vector<std::pair<uint32_t, std::string>> m_labelPatches;
    std::vector<LoopPatches> m_forLoops;
    std::vector<LoopPatches> m_doLoops;
    std::vector<uint32_t> m_exitProc;
    struct WithInfo
    {
        int slot;
        DeclType type;
        bool isVar = false; // With over a variable works on the variable itself (records change in place)
        Sym var;
    };
    void EmitWithLoad()
    {
        const WithInfo& w = m_with.back();
        if (w.isVar)
            EmitLoad(w.var);
        else
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(w.slot));
    }
    std::vector<WithInfo> m_with;
};

// ---- Declarations ---------------------------------------------------------------------------------

DeclType CodeGen::ResolveType(const TypeRef& ref, Suffix suffix, int32_t line, int32_t column, bool isArray)
{
    DeclType t;
    t.isArray = isArray;
    if (ref.name.empty())
    {
        t.type = SuffixType(suffix);
        return t;
    }
    static const std::pair<const char*, VType> kNames[] = {
        {"integer", VType::Integer}, {"long", VType::Long},     {"single", VType::Single},
        {"double", VType::Double},   {"currency", VType::Currency}, {"date", VType::Date},
        {"string", VType::String},   {"boolean", VType::Boolean}, {"byte", VType::Byte},
        {"variant", VType::Variant}, {"object", VType::Object},  {"any", VType::Variant}};
    std::string lower = Lower(ref.name);
    for (const auto& [name, type] : kNames)
        if (lower == name)
        {
            t.type = type;
            if (ref.fixedLength)
            {
                Value n = ConstValue(*ref.fixedLength);
                t.fixedLength = ToLong(n);
                if (t.fixedLength < 1 || t.fixedLength > 65535)
                    Fail(ErrorCode::Overflow, line, column);
            }
            return t;
        }
    if (auto it = m_types.find(lower); it != m_types.end())
    {
        t.type = VType::Record;
        t.record = it->second;
        return t;
    }
    if (m_reg)
    {
        if (const ClassInfo* cls = m_reg->FindClass(ref.name))
        {
            t.type = VType::Object;
            t.cls = cls;
            return t;
        }
        if (const RecordLayout* record = m_reg->FindRecord(ref.name))
        {
            t.type = VType::Record;
            t.record = record;
            return t;
        }
    }
    Fail(ErrorCode::TypeNotDefined, line, column, ref.name);
}

Value CodeGen::DefaultValue(const DeclType& type) const
{
    return DefaultValueOf(type);
}

std::optional<Value> CodeGen::TryConst(const Expr& expr)
{
    try
    {
        switch (expr.kind)
        {
        case ExprKind::Literal:
            switch (expr.literal)
            {
            case LiteralKind::Integer:
                return Value::Integer(static_cast<int16_t>(expr.intValue));
            case LiteralKind::Long:
                return Value::Long(static_cast<int32_t>(expr.intValue));
            case LiteralKind::Single:
                return Value::Single(static_cast<float>(expr.floatValue));
            case LiteralKind::Double:
                return Value::Double(expr.floatValue);
            case LiteralKind::Currency:
                return Value::CurrencyScaled(DoubleToCurrency(expr.floatValue));
            case LiteralKind::String:
                return Value::Utf8(expr.text);
            case LiteralKind::Date:
                return Value::Date(expr.floatValue);
            case LiteralKind::Boolean:
                return Value::Boolean(expr.intValue != 0);
            case LiteralKind::Empty:
                return Value();
            case LiteralKind::Null:
                return Value::Null();
            case LiteralKind::Nothing:
                return std::nullopt;
            }
            return std::nullopt;
        case ExprKind::Name:
        {
            Sym sym = Lookup(expr.text);
            if (sym.kind == SymKind::Const)
                return sym.constValue;
            return std::nullopt;
        }
        case ExprKind::Paren:
            return TryConst(*expr.object);
        case ExprKind::Unary:
        {
            auto v = TryConst(*expr.object);
            if (!v)
                return std::nullopt;
            if (expr.unary == UnaryOp::Negate)
                return Negate(*v);
            if (expr.unary == UnaryOp::Not)
                return Not(*v);
            return v;
        }
        case ExprKind::Binary:
        {
            if (expr.binary == BinaryOp::Is)
                return std::nullopt;
            auto l = TryConst(*expr.object);
            if (!l)
                return std::nullopt;
            auto r = TryConst(*expr.right);
            if (!r)
                return std::nullopt;
            OpOptions options;
            options.textCompare = m_p.textCompare;
            return Binary(ToValueOp(expr.binary), *l, *r, options);
        }
        default:
            return std::nullopt;
        }
    }
    catch (const RuntimeError&)
    {
        return std::nullopt; // the error surfaces when the expression runs
    }
}

Value CodeGen::ConstValue(const Expr& expr)
{
    auto v = TryConst(expr);
    if (!v)
        Fail(ErrorCode::ConstantRequired, expr);
    return *v;
}

const RecordLayout* CodeGen::DefineType(const Stmt& stmt)
{
    std::vector<RecordField> fields;
    for (const auto& decl : stmt.decls)
    {
        DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, decl.isArray);
        RecordField field(decl.name, t.isArray ? VType::Array : t.type, t.record);
        field.fixedLength = t.fixedLength;
        if (t.isArray)
        {
            field.elementType = t.type;
            for (const auto& b : decl.bounds)
            {
                int32_t lower = b.lower ? ToLong(ConstValue(*b.lower)) : m_p.optionBase;
                int32_t upper = ToLong(ConstValue(*b.upper));
                field.bounds.push_back({lower, upper});
            }
        }
        fields.push_back(std::move(field));
    }
    auto layout = std::make_unique<RecordLayout>(RecordLayout::Sequential(stmt.detail, std::move(fields)));
    const RecordLayout* raw = layout.get();
    m_p.records.push_back(std::move(layout));
    return raw;
}

void CodeGen::DeclareProcedure(const Procedure& proc, int32_t line)
{
    std::string key = Lower(proc.name);
    if (m_procs.count(key) || m_globals.count(key))
        Fail(ErrorCode::DuplicateDeclaration, line, 1, proc.name);
    ProcInfo info;
    info.name = proc.name;
    info.isFunction = proc.isFunction;
    info.isPublic = proc.access != "Private";
    info.line = line;
    if (proc.isFunction)
        info.returnType = ResolveType(proc.returnType, proc.suffix, line, 1, false);
    for (const auto& param : proc.params)
    {
        ParamInfo p;
        p.name = param.name;
        p.type = ResolveType(param.type, param.suffix, line, 1, param.isArray || param.isParamArray);
        if (param.isParamArray)
            p.type = DeclType{VType::Variant, true};
        p.byRef = param.passing != Passing::ByVal && !param.isParamArray;
        p.optional = param.isOptional;
        p.paramArray = param.isParamArray;
        if (param.defaultValue)
            p.defaultConst = AddConst(::quill::ConvertTo(ConstValue(*param.defaultValue),
                                                          IsVariant(p.type) ? VType::Variant : p.type.type));
        info.params.push_back(std::move(p));
    }
    Operand16(static_cast<int32_t>(m_p.procs.size()));
    m_procs[key] = static_cast<int>(m_p.procs.size());
    m_p.procs.push_back(std::move(info));
    m_procBodies.push_back(&proc);
}

void CodeGen::DeclareModuleItem(const Stmt& stmt)
{
    m_line = stmt.line;
    switch (stmt.kind)
    {
    case StmtKind::Option:
        if (stmt.text == "Explicit")
            m_explicit = true;
        else if (stmt.text == "Base")
            m_p.optionBase = stmt.detail == "1" ? 1 : 0;
        else if (stmt.text == "Compare")
            m_p.textCompare = NamesEqual(stmt.detail, "Text");
        break;
    case StmtKind::TypeDef:
        m_types[Lower(stmt.detail)] = DefineType(stmt);
        break;
    case StmtKind::Const:
        for (const auto& decl : stmt.decls)
        {
            Value v = ConstValue(*decl.value);
            if (!decl.type.name.empty() || decl.suffix != Suffix::None)
            {
                DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, false);
                if (!IsVariant(t))
                    v = ::quill::ConvertTo(v, t.type);
            }
            if (m_consts.count(Lower(decl.name)) || m_globals.count(Lower(decl.name)))
                Fail(ErrorCode::DuplicateDeclaration, decl.line, decl.column, decl.name);
            m_consts[Lower(decl.name)] = std::move(v);
        }
        break;
    case StmtKind::Dim:
        for (const auto& decl : stmt.decls)
        {
            std::string key = Lower(decl.name);
            if (m_globals.count(key) || m_consts.count(key))
                Fail(ErrorCode::DuplicateDeclaration, decl.line, decl.column, decl.name);
            VarInfo var;
            var.name = decl.name;
            var.type = ResolveType(decl.type, decl.suffix, decl.line, decl.column, decl.isArray);
            var.isPublic = stmt.text == "Public" || stmt.text == "Global";
            var.autoNew = decl.type.isNew;
            var.line = decl.line;
            Value init = DefaultValue(var.type);
            if (decl.isArray && !decl.bounds.empty())
            {
                std::vector<ArrayBound> bounds;
                for (const auto& b : decl.bounds)
                {
                    int32_t lower = b.lower ? ToLong(ConstValue(*b.lower)) : m_p.optionBase;
                    bounds.push_back({lower, ToLong(ConstValue(*b.upper))});
                }
                init = Value::AdoptArray(
                    NewArray(var.type.type, bounds, true, var.type.record, var.type.fixedLength));
            }
            m_globals[key] = static_cast<int>(m_p.globals.size());
            m_p.globals.push_back(std::move(var));
            m_p.globalInit.push_back(std::move(init));
        }
        break;
    case StmtKind::Procedure:
        DeclareProcedure(*stmt.proc, stmt.line);
        break;
    default:
        Fail(ErrorCode::InvalidOutsideProcedure, stmt.line, stmt.column);
    }
}

int CodeGen::AddLocal(const std::string& name, const DeclType& type)
{
    if (m_proc->locals.size() >= 60000)
        Fail(ErrorCode::TooManyVariables, m_line, 1);
    VarInfo var;
    var.name = name;
    var.type = type;
    var.line = m_line;
    m_proc->locals.push_back(std::move(var));
    int slot = static_cast<int>(m_proc->locals.size() - 1);
    if (!name.empty())
        m_locals[Lower(name)] = slot;
    return slot;
}

int CodeGen::AddTemp(const DeclType& type)
{
    return AddLocal(std::string(), type);
}

// ---- Names ----------------------------------------------------------------------------------------

Sym CodeGen::Lookup(std::string_view name) const
{
    std::string key = Lower(name);
    Sym sym;
    if (m_proc)
    {
        if (auto it = m_locals.find(key); it != m_locals.end())
        {
            int slot = it->second;
            sym.index = slot;
            sym.type = m_proc->locals[static_cast<size_t>(slot)].type;
            sym.autoNew = m_proc->locals[static_cast<size_t>(slot)].autoNew;
            sym.kind = SymKind::Local;
            if (slot < static_cast<int>(m_proc->params.size()) && m_proc->params[static_cast<size_t>(slot)].byRef)
                sym.kind = SymKind::Ref;
            for (size_t i = 0; i + 1 < m_proc->staticGlobals.size(); i += 2)
                if (m_proc->staticGlobals[i] == slot)
                {
                    sym.kind = SymKind::Global;
                    sym.index = m_proc->staticGlobals[i + 1];
                }
            return sym;
        }
        if (auto it = m_localConsts.find(key); it != m_localConsts.end())
        {
            sym.kind = SymKind::Const;
            sym.constValue = it->second;
            return sym;
        }
    }
    if (auto it = m_globals.find(key); it != m_globals.end())
    {
        sym.kind = SymKind::Global;
        sym.index = it->second;
        sym.type = m_p.globals[static_cast<size_t>(it->second)].type;
        sym.autoNew = m_p.globals[static_cast<size_t>(it->second)].autoNew;
        return sym;
    }
    if (auto it = m_consts.find(key); it != m_consts.end())
    {
        sym.kind = SymKind::Const;
        sym.constValue = it->second;
        return sym;
    }
    if (auto it = m_procs.find(key); it != m_procs.end())
    {
        sym.kind = SymKind::Proc;
        sym.index = it->second;
        return sym;
    }
    if (m_reg)
        if (const ConstantInfo* c = m_reg->FindConstant(name); c && !c->cls)
        {
            sym.kind = SymKind::Const;
            sym.constValue = c->value;
            return sym;
        }
    return sym;
}

Sym CodeGen::LookupOrDeclare(const Expr& nameExpr)
{
    Sym sym = Lookup(nameExpr.text);
    if (sym.kind != SymKind::None)
        return sym;
    if (m_explicit || !m_proc)
        Fail(ErrorCode::VariableNotDefined, nameExpr, nameExpr.text);
    AddLocal(nameExpr.text, Scalar(SuffixType(nameExpr.suffix)));
    return Lookup(nameExpr.text);
}

void CodeGen::EmitLoad(const Sym& sym)
{
    if (sym.autoNew && sym.type.cls)
        Emit(Op::AutoNew, Mode(sym), static_cast<uint16_t>(sym.index), sym.type.cls->id);
    if (sym.kind == SymKind::Local)
        Emit(Op::LoadLocal, 0, static_cast<uint16_t>(sym.index));
    else
        Emit(Op::LoadVar, Mode(sym), static_cast<uint16_t>(sym.index));
}

void CodeGen::ConvertTo(const DeclType& from, const DeclType& to)
{
    if (to.isArray || IsVariant(to) || to.type == VType::Record)
        return;
    if (to.type == VType::Object)
    {
        if (from.type != VType::Object)
            Emit(Op::Convert, static_cast<uint8_t>(VType::Object));
        return;
    }
    if (from.isArray || from.type != to.type)
        Emit(Op::Convert, static_cast<uint8_t>(to.type));
    if (to.fixedLength)
        Emit(Op::FixLength, 0, 0, to.fixedLength);
}

void CodeGen::EmitStore(const Sym& sym, const DeclType& valueType, bool isSet)
{
    if (sym.kind == SymKind::Const)
        Fail(ErrorCode::AssignmentToConstant, m_line, 1);
    if (!IsVariable(sym))
        Fail(ErrorCode::InvalidUse, m_line, 1, "a procedure name");
    if (sym.kind != SymKind::Ref)
        ConvertTo(valueType, sym.type);
    Op op = isSet ? Op::SetVar : Op::StoreVar;
    if (!isSet && sym.kind == SymKind::Local)
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(sym.index));
    else
        Emit(op, Mode(sym), static_cast<uint16_t>(sym.index));
}

// ---- Expressions ----------------------------------------------------------------------------------

DeclType CodeGen::CompileExprAs(const Expr& expr, const DeclType& want)
{
    DeclType t = CompileExpr(expr);
    ConvertTo(t, want);
    return IsVariant(want) ? t : want;
}

DeclType CodeGen::CompileExpr(const Expr& expr)
{
    switch (expr.kind)
    {
    case ExprKind::Literal:
    {
        if (expr.literal == LiteralKind::Nothing)
        {
            Emit(Op::PushConst, 0, 0, AddConst(Value::Nothing()));
            return Scalar(VType::Object);
        }
        Value v = *TryConst(expr);
        VType type = v.Type();
        EmitConst(v);
        return (type == VType::Empty || type == VType::Null) ? Scalar(VType::Variant) : Scalar(type);
    }
    case ExprKind::Paren:
        return CompileExpr(*expr.object);
    case ExprKind::Name:
        return CompileName(expr);
    case ExprKind::Unary:
    {
        if (auto v = TryConst(expr))
        {
            EmitConst(*v);
            return Scalar(v->Type() == VType::Null ? VType::Variant : v->Type());
        }
        DeclType t = CompileExpr(*expr.object);
        if (expr.unary == UnaryOp::Plus)
            return t;
        bool typed = !IsVariant(t) && !t.isArray;
        if (expr.unary == UnaryOp::Negate)
        {
            Emit(Op::Negate, 0, typed ? 1 : 0);
            return typed && IsPlainNumeric(t.type) ? t : Scalar(VType::Variant);
        }
        Emit(Op::Not);
        return typed && (t.type == VType::Boolean || t.type == VType::Long || t.type == VType::Integer)
                   ? t
                   : Scalar(VType::Variant);
    }
    case ExprKind::Binary:
        return CompileBinary(expr);
    case ExprKind::Call:
        return CompileCall(expr, false);
    case ExprKind::Member:
        return CompileMember(expr, nullptr, false);
    case ExprKind::New:
    {
        const ClassInfo* cls = m_reg ? m_reg->FindClass(expr.text) : nullptr;
        if (!cls)
            Fail(ErrorCode::TypeNotDefined, expr, expr.text);
        if (cls->Predeclared())
            Fail(ErrorCode::InvalidNew, expr);
        Emit(Op::New, 0, cls->id);
        DeclType t = Scalar(VType::Object);
        t.cls = cls;
        return t;
    }
    case ExprKind::TypeOfIs:
    {
        const ClassInfo* cls = m_reg ? m_reg->FindClass(expr.text) : nullptr;
        CompileExpr(*expr.object);
        if (!cls)
        {
            if (!NamesEqual(expr.text, "Object"))
                Fail(ErrorCode::TypeNotDefined, expr, expr.text);
            Emit(Op::TypeOfIs, 0, 0);
        }
        else
            Emit(Op::TypeOfIs, 0, cls->id);
        return Scalar(VType::Boolean);
    }
    }
    return Scalar(VType::Variant);
}

DeclType CodeGen::CompileBinary(const Expr& expr)
{
    if (auto v = TryConst(expr))
    {
        EmitConst(*v);
        return Scalar(v->Type() == VType::Null ? VType::Variant : v->Type());
    }
    if (expr.binary == BinaryOp::Is)
    {
        CompileExpr(*expr.object);
        CompileExpr(*expr.right);
        Emit(Op::Is);
        return Scalar(VType::Boolean);
    }
    DeclType l = CompileExpr(*expr.object);
    DeclType r = CompileExpr(*expr.right);
    bool lt = !IsVariant(l) && !l.isArray;
    bool rt = !IsVariant(r) && !r.isArray;
    BinaryOp op = expr.binary;
    if (lt && rt && l.type == VType::Long && r.type == VType::Long)
    {
        switch (op)
        {
        case BinaryOp::Add:
            Emit(Op::AddLong);
            return Scalar(VType::Long);
        case BinaryOp::Sub:
            Emit(Op::SubLong);
            return Scalar(VType::Long);
        case BinaryOp::Mul:
            Emit(Op::MulLong);
            return Scalar(VType::Long);
        default:
            if (IsComparison(op))
            {
                Emit(Op::CmpLong, static_cast<uint8_t>(ToValueOp(op)));
                return Scalar(VType::Boolean);
            }
        }
    }
    if (lt && rt && l.type == VType::Double && r.type == VType::Double)
    {
        switch (op)
        {
        case BinaryOp::Add:
            Emit(Op::AddDouble);
            return Scalar(VType::Double);
        case BinaryOp::Sub:
            Emit(Op::SubDouble);
            return Scalar(VType::Double);
        case BinaryOp::Mul:
            Emit(Op::MulDouble);
            return Scalar(VType::Double);
        case BinaryOp::Div:
            Emit(Op::DivDouble);
            return Scalar(VType::Double);
        default:
            if (IsComparison(op))
            {
                Emit(Op::CmpDouble, static_cast<uint8_t>(ToValueOp(op)));
                return Scalar(VType::Boolean);
            }
        }
    }
    if (op == BinaryOp::Concat)
    {
        Emit(Op::Concat);
        return (lt || rt) ? Scalar(VType::String) : Scalar(VType::Variant);
    }
    uint16_t flags = static_cast<uint16_t>((lt ? 1 : 0) | (rt ? 2 : 0) | (lt && rt ? 4 : 0));
    Emit(Op::Binary, static_cast<uint8_t>(ToValueOp(op)), flags);
    if (lt && rt)
    {
        if (IsComparison(op) && l.type != VType::Object && r.type != VType::Object)
            return Scalar(VType::Boolean);
        bool bothIntegral = (l.type == VType::Long || l.type == VType::Integer || l.type == VType::Byte) &&
                            (r.type == VType::Long || r.type == VType::Integer || r.type == VType::Byte);
        if (op == BinaryOp::Div && IsPlainNumeric(l.type) && IsPlainNumeric(r.type) && l.type != VType::Currency &&
            r.type != VType::Currency && l.type != VType::Single && r.type != VType::Single)
            return Scalar(VType::Double);
        if ((op == BinaryOp::IntDiv || op == BinaryOp::Mod) && bothIntegral)
            return Scalar(l.type == VType::Long || r.type == VType::Long ? VType::Long : VType::Variant);
    }
    return Scalar(VType::Variant);
}

DeclType CodeGen::WithObjectType() const
{
    return m_with.back().type;
}

DeclType CodeGen::CompileName(const Expr& expr)
{
    Sym sym = Lookup(expr.text);
    if (sym.kind == SymKind::None)
    {
        bool dollar = false;
        std::string name = expr.text + (expr.suffix == Suffix::String ? "$" : "");
        if (const Builtin* b = FindBuiltin(name, &dollar); b && b->minArgs == 0)
            return CompileBuiltinCall(b, dollar, {}, expr);
        if (NamesEqual(expr.text, "Err"))
        {
            Emit(Op::ErrGet, 0);
            return Scalar(VType::Long);
        }
        if (m_reg)
        {
            if (const ConstantInfo* c = m_reg->FindConstant(expr.text))
            {
                Emit(Op::PushConst, 0, 0, AddConst(c->value));
                DeclType t = Scalar(VType::Object);
                t.cls = c->cls;
                return t;
            }
            auto globals = m_reg->FindGlobals(expr.text);
            if (!globals.empty())
                return CompileExternCall(globals, {}, expr, nullptr, false, nullptr);
        }
        sym = LookupOrDeclare(expr);
    }
    switch (sym.kind)
    {
    case SymKind::Const:
        EmitConst(sym.constValue);
        return Scalar(sym.constValue.Type() == VType::Null || sym.constValue.IsEmpty() ? VType::Variant
                                                                                        : sym.constValue.Type());
    case SymKind::Proc:
        if (sym.index == m_procIndex && m_proc->isFunction)
        {
            // Inside a function its name reads the result so far... only as a value without arguments.
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(m_proc->resultSlot));
            return m_proc->returnType;
        }
        return CompileProcCall(sym.index, {}, expr);
    default:
        EmitLoad(sym);
        return sym.type;
    }
}

int32_t CodeGen::PushArguments(const std::vector<Argument>& args)
{
    for (const auto& a : args)
    {
        if (!a.name.empty())
            Fail(ErrorCode::NamedArgumentNotFound, *a.value, a.name);
        if (a.value)
            CompileExpr(*a.value);
        else
            Emit(Op::PushMissing);
    }
    return static_cast<int32_t>(args.size());
}

DeclType CodeGen::CompileBuiltinCall(const Builtin* builtin, bool dollar, const std::vector<Argument>& args,
                                     const Expr& at)
{
    int32_t n = static_cast<int32_t>(args.size());
    if (n < builtin->minArgs || (builtin->maxArgs >= 0 && n > builtin->maxArgs))
        Fail(ErrorCode::WrongArgumentCount, at, builtin->name);
    PushArguments(args);
    int index = -1;
    for (size_t i = 0; i < m_p.builtins.size(); ++i)
        if (m_p.builtins[i] == builtin)
            index = static_cast<int>(i);
    if (index < 0)
    {
        index = static_cast<int>(m_p.builtins.size());
        m_p.builtins.push_back(builtin);
    }
    Emit(Op::CallBuiltin, dollar ? 1 : 0, static_cast<uint16_t>(index), n);
    return dollar ? Scalar(VType::String) : Scalar(VType::Variant);
}

DeclType CodeGen::CompileProcCall(int procIndex, const std::vector<Argument>& args, const Expr& at)
{
    const ProcInfo& proc = m_p.procs[static_cast<size_t>(procIndex)];
    // Arguments by position, named ones placed by parameter name.
    std::vector<const Expr*> byParam(proc.params.size(), nullptr);
    std::vector<const Expr*> extra;
    bool hasParamArray = !proc.params.empty() && proc.params.back().paramArray;
    size_t fixedCount = hasParamArray ? proc.params.size() - 1 : proc.params.size();
    size_t position = 0;
    for (const auto& a : args)
    {
        if (!a.name.empty())
        {
            size_t i = 0;
            while (i < fixedCount && !NamesEqual(proc.params[i].name, a.name))
                ++i;
            if (i == fixedCount)
                Fail(ErrorCode::NamedArgumentNotFound, at, a.name);
            byParam[i] = a.value.get();
            continue;
        }
        if (position < fixedCount)
            byParam[position] = a.value.get();
        else if (hasParamArray)
            extra.push_back(a.value.get());
        else
            Fail(ErrorCode::WrongArgumentCount, at, proc.name);
        ++position;
    }
    for (size_t i = 0; i < fixedCount; ++i)
    {
        const ParamInfo& param = proc.params[i];
        const Expr* e = byParam[i];
        while (e && e->kind == ExprKind::Paren && param.byRef)
        {
            // `f (x)` passes a copy: compile the expression as a value.
            CompileExprAs(*e, param.type);
            Emit(Op::PushNoRef);
            e = nullptr;
            goto next;
        }
        if (!e)
        {
            if (!param.optional)
                Fail(ErrorCode::ArgumentNotOptional, at);
            if (param.defaultConst >= 0)
                Emit(Op::PushConst, 0, 0, param.defaultConst);
            else if (IsVariant(param.type))
                Emit(Op::PushMissing);
            else
                EmitConst(DefaultValue(param.type));
            Emit(Op::PushNoRef);
            continue;
        }
        if (param.byRef && e->kind == ExprKind::Name)
        {
            Sym sym = Lookup(e->text);
            if (sym.kind == SymKind::None && !m_explicit && !FindBuiltin(e->text))
                sym = LookupOrDeclare(*e);
            bool sameType = IsVariable(sym) &&
                            (IsVariant(param.type) ||
                             (sym.type.isArray == param.type.isArray &&
                              (sym.type.type == param.type.type || param.type.type == VType::Variant)));
            if (sameType)
            {
                Emit(Op::PushRef, Mode(sym), static_cast<uint16_t>(sym.index));
                continue;
            }
        }
        CompileExprAs(*e, param.type);
        Emit(Op::PushNoRef);
    next:;
    }
    if (hasParamArray)
    {
        for (const Expr* e : extra)
        {
            if (e)
                CompileExpr(*e);
            else
                Emit(Op::PushMissing);
        }
        Emit(Op::MakeArray, 0, 0, static_cast<int32_t>(extra.size()));
        Emit(Op::PushNoRef);
    }
    Emit(Op::Call, 0, static_cast<uint16_t>(procIndex), static_cast<int32_t>(proc.params.size()));
    return proc.isFunction ? proc.returnType : Scalar(VType::Variant);
}

DeclType CodeGen::ExternResultType(const MemberInfo& member) const
{
    DeclType t;
    if (member.kind == MemberKind::Sub)
        return t;
    t.type = member.result.Type();
    t.isArray = member.result.IsArray();
    if (t.type == VType::Variant && !t.isArray)
        return t;
    if (t.type == VType::Object)
        t.cls = member.result.cls;
    if (t.type == VType::Record)
        t.record = member.result.record;
    if (t.type == VType::Empty)
        t.type = VType::Variant;
    return t;
}

DeclType CodeGen::CompileExternCall(const std::vector<const MemberInfo*>& candidates,
                                    const std::vector<Argument>& args, const Expr& at, const Expr* object, bool isLet,
                                    const Expr* letValue)
{
    // Static types of the arguments choose the overload; the arguments compile after the choice.
    std::vector<VType> types;
    for (const auto& a : args)
    {
        if (!a.value)
        {
            types.push_back(VType::Error);
            continue;
        }
        DeclType t = VType::Variant == VType::Variant ? DeclType{} : DeclType{};
        if (auto c = TryConst(*a.value))
            t = Scalar(c->Type());
        else if (a.value->kind == ExprKind::Name)
        {
            Sym s = Lookup(a.value->text);
            if (IsVariable(s))
                t = s.type;
        }
        types.push_back(t.isArray ? VType::Variant : t.type);
    }
    const MemberInfo* member = ChooseOverload(candidates, types, isLet);
    if (!member)
        Fail(ErrorCode::WrongArgumentCount, at, candidates.front()->name);
    // Overloads of a method that a Variant argument leaves open are chosen when the call runs, by the
    // types the arguments then hold: the best match, exact types first, earlier registrations on a tie.
    if (!isLet && member->owner && (object || !m_with.empty()))
    {
        int open = 0;
        for (const MemberInfo* m : candidates)
            if (static_cast<int32_t>(types.size()) >= m->minArgs && static_cast<int32_t>(types.size()) <= m->maxArgs)
                ++open;
        bool variantArg = false;
        for (VType t : types)
            variantArg = variantArg || t == VType::Variant;
        if (open > 1 && variantArg)
        {
            if (object)
                return CompileLateCall(*object, member->name, args, LateKind::Call, nullptr);
            EmitWithLoad();
            int32_t n = PushArguments(args);
            Emit(Op::CallLate, static_cast<uint8_t>(LateKind::Call), Operand16(AddConst(Value::Utf8(member->name))), n);
            return Scalar(VType::Variant);
        }
    }
    ExternCall call;
    call.member = member;
    call.isMethod = member->owner != nullptr;
    call.isLet = isLet;
    if (object)
        CompileExpr(*object);
    else if (call.isMethod)
    {
        if (m_with.empty())
            Fail(ErrorCode::InvalidUse, at, "a member without an object");
        EmitWithLoad();
    }
    size_t n = args.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Argument& a = args[i];
        TypeWordInfo tw = i < member->args.size() ? member->args[i] : TypeWordInfo{};
        bool byRef = tw.ByRef();
        if (!a.value)
        {
            Emit(Op::PushMissing);
            Emit(Op::PushNoRef);
            call.byRefArgs.push_back(false);
            continue;
        }
        if (byRef && a.value->kind == ExprKind::Name)
        {
            Sym s = Lookup(a.value->text);
            if (IsVariable(s))
            {
                Emit(Op::PushRef, Mode(s), static_cast<uint16_t>(s.index));
                call.byRefArgs.push_back(true);
                continue;
            }
        }
        DeclType want;
        want.type = tw.Type();
        want.isArray = tw.IsArray();
        if (want.type == VType::Empty || want.type == VType::Record || want.type == VType::Object)
            want.type = VType::Variant;
        CompileExprAs(*a.value, want);
        Emit(Op::PushNoRef);
        call.byRefArgs.push_back(false);
    }
    if (isLet && letValue)
    {
        DeclType want;
        want.type = member->result.Type();
        if (want.type == VType::Record || want.type == VType::Object || want.type == VType::Empty)
            want.type = VType::Variant;
        CompileExprAs(*letValue, want);
        Emit(Op::PushNoRef);
        call.byRefArgs.push_back(false);
        ++n;
    }
    m_p.externs.push_back(std::move(call));
    Emit(Op::CallExtern, 0, Operand16(static_cast<int32_t>(m_p.externs.size() - 1)), static_cast<int32_t>(n));
    return isLet ? Scalar(VType::Variant) : ExternResultType(*member);
}

DeclType CodeGen::CompileLateCall(const Expr& object, const std::string& name, const std::vector<Argument>& args,
                                  LateKind kind, const Expr* value)
{
    if (object.kind == ExprKind::Member && !object.object && m_with.empty())
        Fail(ErrorCode::InvalidUse, object, "a member without an object");
    CompileExpr(object);
    int32_t n = PushArguments(args);
    if (value)
    {
        CompileExpr(*value);
        ++n;
    }
    Emit(Op::CallLate, static_cast<uint8_t>(kind), Operand16(AddConst(Value::Utf8(name))), n);
    return Scalar(VType::Variant);
}

DeclType CodeGen::ObjectOf(const Expr& expr)
{
    // The static type of an object expression without emitting code: names and With only.
    if (expr.kind == ExprKind::Name)
    {
        Sym s = Lookup(expr.text);
        if (IsVariable(s))
            return s.type;
        if (s.kind == SymKind::None && m_reg)
            if (const ConstantInfo* c = m_reg->FindConstant(expr.text); c && c->cls)
            {
                DeclType t = Scalar(VType::Object);
                t.cls = c->cls;
                return t;
            }
        if (s.kind == SymKind::Proc)
            return m_p.procs[static_cast<size_t>(s.index)].returnType;
    }
    if (expr.kind == ExprKind::Member && m_reg)
    {
        DeclType owner = expr.object ? ObjectOf(*expr.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (owner.type == VType::Object && owner.cls)
        {
            auto members = m_reg->FindMembers(owner.cls, expr.text);
            if (!members.empty())
                return ExternResultType(*members.front());
        }
        if (owner.type == VType::Record && owner.record)
        {
            int f = owner.record->FindField(expr.text);
            if (f >= 0)
            {
                const RecordField& field = owner.record->fields[static_cast<size_t>(f)];
                DeclType t = Scalar(field.type == VType::Array ? field.elementType : field.type);
                t.isArray = field.type == VType::Array;
                t.record = field.record;
                return t;
            }
        }
    }
    if (expr.kind == ExprKind::Call && expr.object)
    {
        DeclType t = ObjectOf(*expr.object);
        if (t.isArray)
        {
            t.isArray = false;
            return t;
        }
        // `coll(i)` on an object variable is the default member's result.
        const Expr& callee = *expr.object;
        bool variable = callee.kind == ExprKind::Name && IsVariable(Lookup(callee.text));
        if (!variable)
            return t;
        if (t.type == VType::Object && t.cls && m_reg)
        {
            auto members = m_reg->FindMembers(t.cls, std::string_view());
            if (!members.empty())
                return ExternResultType(*members.front());
        }
        return DeclType{};
    }
    return DeclType{};
}

DeclType CodeGen::CompileMember(const Expr& expr, const std::vector<Argument>* args, bool statement)
{
    static const std::vector<Argument> kNone;
    const std::vector<Argument>& list = args ? *args : kNone;
    // Err's members.
    if (expr.object && expr.object->kind == ExprKind::Name && NamesEqual(expr.object->text, "Err") &&
        Lookup("Err").kind == SymKind::None)
    {
        if (NamesEqual(expr.text, "Number"))
            Emit(Op::ErrGet, 0);
        else if (NamesEqual(expr.text, "Description"))
            Emit(Op::ErrGet, 1);
        else if (NamesEqual(expr.text, "Source"))
            Emit(Op::ErrGet, 2);
        else if (NamesEqual(expr.text, "Raise"))
        {
            if (list.empty())
                Fail(ErrorCode::ArgumentNotOptional, expr);
            // Number, Source, Description by position or name.
            const Expr* parts[3] = {nullptr, nullptr, nullptr};
            size_t pos = 0;
            for (const auto& a : list)
            {
                size_t i = pos++;
                if (!a.name.empty())
                {
                    if (NamesEqual(a.name, "Number"))
                        i = 0;
                    else if (NamesEqual(a.name, "Source"))
                        i = 1;
                    else if (NamesEqual(a.name, "Description"))
                        i = 2;
                    else
                        Fail(ErrorCode::NamedArgumentNotFound, expr, a.name);
                }
                if (i < 3)
                    parts[i] = a.value.get();
            }
            if (!parts[0])
                Fail(ErrorCode::ArgumentNotOptional, expr);
            for (const Expr* p : parts)
                if (p)
                    CompileExpr(*p);
                else
                    Emit(Op::PushMissing);
            Emit(Op::ErrRaise, 0, 0, 3);
            Emit(Op::PushEmpty);
        }
        else if (NamesEqual(expr.text, "Clear"))
        {
            Emit(Op::ErrClear);
            Emit(Op::PushEmpty);
        }
        else
            Fail(ErrorCode::MemberNotFound, expr, expr.text);
        return NamesEqual(expr.text, "Number") ? Scalar(VType::Long) : Scalar(VType::Variant);
    }
    DeclType owner = expr.object ? ObjectOf(*expr.object) : (m_with.empty() ? DeclType{} : WithObjectType());
    if (!expr.object && m_with.empty())
        Fail(ErrorCode::InvalidUse, expr, "a member without With");
    if (owner.type == VType::Record && owner.record && !owner.isArray && !args)
    {
        int f = owner.record->FindField(expr.text);
        if (f < 0)
            Fail(ErrorCode::MemberNotFound, expr, expr.text);
        if (expr.object)
            CompileExpr(*expr.object);
        else
            EmitWithLoad();
        Emit(Op::LoadField, 0, static_cast<uint16_t>(f));
        return ObjectOf(expr);
    }
    if (owner.type == VType::Object && owner.cls && m_reg)
    {
        auto members = m_reg->FindMembers(owner.cls, expr.text);
        if (members.empty())
            Fail(ErrorCode::MemberNotFound, expr, expr.text);
        (void)statement;
        return CompileExternCall(members, list, expr, expr.object.get(), false, nullptr);
    }
    // Late bound: the object's class decides when it runs.
    if (expr.object)
        return CompileLateCall(*expr.object, expr.text, list, LateKind::Call, nullptr);
    EmitWithLoad();
    int32_t n = PushArguments(list);
    Emit(Op::CallLate, static_cast<uint8_t>(LateKind::Call), Operand16(AddConst(Value::Utf8(expr.text))),
         n);
    return Scalar(VType::Variant);
}

DeclType CodeGen::CompileCall(const Expr& expr, bool statement)
{
    const Expr& callee = *expr.object;
    if (callee.kind == ExprKind::Member)
    {
        DeclType owner = callee.object ? ObjectOf(*callee.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        // `r.arr(i)`: an array field of a record, or a property returning an array, then indexed.
        if (owner.type == VType::Record && owner.record)
        {
            CompileMember(callee, nullptr, false);
            int32_t n = PushArguments(expr.args);
            Emit(Op::IndexValue, 0, 0, n);
            return Scalar(VType::Variant);
        }
        return CompileMember(callee, &expr.args, statement);
    }
    if (callee.kind == ExprKind::Name)
    {
        Sym sym = Lookup(callee.text);
        if (IsVariable(sym))
        {
            // An array element, or an index into a Variant holding an array.
            int32_t n = PushArguments(expr.args);
            Emit(Op::LoadElem, Mode(sym), static_cast<uint16_t>(sym.index), n);
            if (sym.type.isArray)
            {
                DeclType t = sym.type;
                t.isArray = false;
                return t;
            }
            return Scalar(VType::Variant);
        }
        if (sym.kind == SymKind::Proc)
            return CompileProcCall(sym.index, expr.args, callee);
        bool dollar = false;
        std::string name = callee.text + (callee.suffix == Suffix::String ? "$" : "");
        if (m_reg)
        {
            auto globals = m_reg->FindGlobals(callee.text);
            if (!globals.empty())
                return CompileExternCall(globals, expr.args, callee, nullptr, false, nullptr);
        }
        if (const Builtin* b = FindBuiltin(name, &dollar))
            return CompileBuiltinCall(b, dollar, expr.args, callee);
        if (NamesEqual(callee.text, "IIf") && expr.args.size() == 3 && expr.args[0].value && expr.args[1].value &&
            expr.args[2].value)
        {
            CompileExpr(*expr.args[0].value);
            uint32_t j = Emit(Op::JumpFalse);
            CompileExpr(*expr.args[1].value);
            uint32_t done = Emit(Op::Jump);
            Patch(j, Here());
            CompileExpr(*expr.args[2].value);
            Patch(done, Here());
            return Scalar(VType::Variant);
        }
        Fail(ErrorCode::ProcedureNotDefined, callee, callee.text);
    }
    // Something computed, then indexed (a function result that is an array).
    CompileExpr(callee);
    int32_t n = PushArguments(expr.args);
    Emit(Op::IndexValue, 0, 0, n);
    return Scalar(VType::Variant);
}

// ---- Statements -----------------------------------------------------------------------------------

void CodeGen::CompileBlock(const StmtList& body)
{
    for (const auto& s : body)
        CompileStatement(*s);
}

void CodeGen::JumpToLabel(Op op, const std::string& label, uint8_t t)
{
    uint32_t at = Emit(op, t);
    m_labelPatches.emplace_back(at, Lower(label));
}

void CodeGen::CompileDim(const Stmt& stmt)
{
    for (const auto& decl : stmt.decls)
    {
        std::string key = Lower(decl.name);
        if (m_locals.count(key) || m_localConsts.count(key))
            Fail(ErrorCode::DuplicateDeclaration, decl.line, decl.column, decl.name);
        DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, decl.isArray);
        int slot = AddLocal(decl.name, t);
        m_proc->locals[static_cast<size_t>(slot)].autoNew = decl.type.isNew;
        bool isStatic = stmt.text == "Static" || m_proc == nullptr;
        if (isStatic || (m_procBodies[static_cast<size_t>(m_procIndex)]->isStatic))
        {
            // A Static local keeps its value between calls: it lives among the globals under a hidden name.
            VarInfo var;
            var.name = m_proc->name + "." + decl.name;
            var.type = t;
            m_p.globals.push_back(var);
            Value init = DefaultValue(t);
            if (decl.isArray && !decl.bounds.empty())
            {
                std::vector<ArrayBound> bounds;
                for (const auto& b : decl.bounds)
                    bounds.push_back({b.lower ? ToLong(ConstValue(*b.lower)) : m_p.optionBase,
                                      ToLong(ConstValue(*b.upper))});
                init = Value::AdoptArray(NewArray(t.type, bounds, true, t.record, t.fixedLength));
            }
            m_p.globalInit.push_back(std::move(init));
            m_proc->staticGlobals.push_back(slot);
            m_proc->staticGlobals.push_back(static_cast<int32_t>(m_p.globals.size() - 1));
            continue;
        }
        if (decl.isArray && !decl.bounds.empty())
        {
            m_line = decl.line;
            for (const auto& b : decl.bounds)
            {
                if (b.lower)
                    CompileExprAs(*b.lower, Scalar(VType::Long));
                else
                    Emit(Op::PushLong, 0, 0, m_p.optionBase);
                CompileExprAs(*b.upper, Scalar(VType::Long));
            }
            ArraySpec spec{t.type, t.record, t.fixedLength, static_cast<uint8_t>(decl.bounds.size()), false, true};
            m_p.arrays.push_back(spec);
            Emit(Op::DimArray, 0, static_cast<uint16_t>(slot), static_cast<int32_t>(m_p.arrays.size() - 1));
        }
    }
}

void CodeGen::CompileReDim(const Stmt& stmt)
{
    for (const auto& decl : stmt.decls)
    {
        Sym sym = Lookup(decl.name);
        if (!IsVariable(sym))
        {
            if (m_explicit && sym.kind == SymKind::None)
                Fail(ErrorCode::VariableNotDefined, decl.line, decl.column, decl.name);
            DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, true);
            AddLocal(decl.name, t);
            sym = Lookup(decl.name);
        }
        DeclType t = sym.type;
        if (!decl.type.name.empty())
            t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, true);
        for (const auto& b : decl.bounds)
        {
            if (b.lower)
                CompileExprAs(*b.lower, Scalar(VType::Long));
            else
                Emit(Op::PushLong, 0, 0, m_p.optionBase);
            CompileExprAs(*b.upper, Scalar(VType::Long));
        }
        ArraySpec spec{t.type, t.record, t.fixedLength, static_cast<uint8_t>(decl.bounds.size()), stmt.flag, false};
        m_p.arrays.push_back(spec);
        Emit(Op::DimArray, Mode(sym), static_cast<uint16_t>(sym.index), static_cast<int32_t>(m_p.arrays.size() - 1));
    }
}

void CodeGen::CompileAssign(const Stmt& stmt, bool isSet)
{
    const Expr& target = *stmt.target;
    if (target.kind == ExprKind::Name)
    {
        Sym sym = Lookup(target.text);
        if (sym.kind == SymKind::Proc && sym.index == m_procIndex && m_proc->isFunction)
        {
            DeclType t = CompileExpr(*stmt.value);
            ConvertTo(t, m_proc->returnType);
            Emit(isSet ? Op::SetVar : Op::StoreLocal, 0, static_cast<uint16_t>(m_proc->resultSlot));
            return;
        }
        if (sym.kind == SymKind::None)
        {
            if (m_reg)
            {
                auto globals = m_reg->FindGlobals(target.text);
                if (!globals.empty())
                {
                    CompileExternCall(globals, {}, target, nullptr, true, stmt.value.get());
                    Emit(Op::Pop);
                    return;
                }
            }
            sym = LookupOrDeclare(target);
        }
        DeclType t = CompileExpr(*stmt.value);
        EmitStore(sym, t, isSet);
        return;
    }
    if (target.kind == ExprKind::Call && target.object->kind == ExprKind::Name)
    {
        Sym sym = Lookup(target.object->text);
        if (IsVariable(sym))
        {
            DeclType elem = sym.type;
            elem.isArray = false;
            int32_t n = PushArguments(target.args);
            DeclType t = CompileExpr(*stmt.value);
            if (sym.type.isArray)
                ConvertTo(t, elem);
            Emit(isSet ? Op::StoreElem : Op::StoreElem, Mode(sym), static_cast<uint16_t>(sym.index), n);
            return;
        }
    }
    if (target.kind == ExprKind::Member)
    {
        DeclType owner = target.object ? ObjectOf(*target.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (!target.object && m_with.empty())
            Fail(ErrorCode::InvalidUse, target, "a member without With");
        if (owner.type == VType::Record && owner.record)
        {
            int f = owner.record->FindField(target.text);
            if (f < 0)
                Fail(ErrorCode::MemberNotFound, target, target.text);
            // The record lives in a variable, or in an array element: written in place.
            const Expr* holder = target.object.get();
            if (!holder)
            {
                CompileExpr(*stmt.value);
                const WithInfo& w = m_with.back();
                if (w.isVar)
                    Emit(Op::StoreField, Mode(w.var), static_cast<uint16_t>(w.var.index), f);
                else
                    Emit(Op::StoreField, 0, static_cast<uint16_t>(w.slot), f);
                return;
            }
            if (holder->kind == ExprKind::Name)
            {
                Sym sym = Lookup(holder->text);
                if (IsVariable(sym))
                {
                    CompileExpr(*stmt.value);
                    Emit(Op::StoreField, Mode(sym), static_cast<uint16_t>(sym.index), f);
                    return;
                }
            }
            if (holder->kind == ExprKind::Call && holder->object->kind == ExprKind::Name)
            {
                Sym sym = Lookup(holder->object->text);
                if (IsVariable(sym))
                {
                    int32_t n = PushArguments(holder->args);
                    CompileExpr(*stmt.value);
                    Emit(Op::StoreElemField, Mode(sym), static_cast<uint16_t>(sym.index), f);
                    Emit(Op::Nop, 0, 0, n);
                    return;
                }
            }
            Fail(ErrorCode::InvalidUse, target, "a record field here");
        }
        if (owner.type == VType::Object && owner.cls && m_reg)
        {
            auto members = m_reg->FindMembers(owner.cls, target.text);
            if (members.empty())
                Fail(ErrorCode::MemberNotFound, target, target.text);
            CompileExternCall(members, {}, target, target.object.get(), true, stmt.value.get());
            Emit(Op::Pop);
            return;
        }
        if (target.object)
            CompileLateCall(*target.object, target.text, {}, isSet ? LateKind::Set : LateKind::Let, stmt.value.get());
        else
        {
            EmitWithLoad();
            CompileExpr(*stmt.value);
            Emit(Op::CallLate, static_cast<uint8_t>(isSet ? LateKind::Set : LateKind::Let),
                 Operand16(AddConst(Value::Utf8(target.text))), 1);
        }
        Emit(Op::Pop);
        return;
    }
    if (target.kind == ExprKind::Call && target.object->kind == ExprKind::Member)
    {
        const Expr& member = *target.object;
        DeclType owner = member.object ? ObjectOf(*member.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (owner.type == VType::Object && owner.cls && m_reg)
        {
            auto members = m_reg->FindMembers(owner.cls, member.text);
            if (members.empty())
                Fail(ErrorCode::MemberNotFound, member, member.text);
            CompileExternCall(members, target.args, member, member.object.get(), true, stmt.value.get());
            Emit(Op::Pop);
            return;
        }
        if (member.object)
        {
            CompileLateCall(*member.object, member.text, target.args, isSet ? LateKind::Set : LateKind::Let,
                            stmt.value.get());
            Emit(Op::Pop);
            return;
        }
    }
    Fail(ErrorCode::InvalidUse, target, "this assignment target");
}

void CodeGen::CompileCallStatement(const Stmt& stmt)
{
    const Expr& target = *stmt.target;
    if (target.kind == ExprKind::Name)
    {
        Sym sym = Lookup(target.text);
        if (sym.kind == SymKind::Proc)
        {
            CompileProcCall(sym.index, stmt.args, target);
            Emit(Op::Pop);
            return;
        }
        Expr call;
        call.kind = ExprKind::Call;
        call.line = target.line;
        call.column = target.column;
        // Build a call expression over the same callee without copying the tree.
        const Expr* callee = &target;
        if (sym.kind == SymKind::None)
        {
            if (m_reg)
            {
                auto globals = m_reg->FindGlobals(target.text);
                if (!globals.empty())
                {
                    CompileExternCall(globals, stmt.args, target, nullptr, false, nullptr);
                    Emit(Op::Pop);
                    return;
                }
            }
            bool dollar = false;
            if (const Builtin* b = FindBuiltin(target.text, &dollar))
            {
                CompileBuiltinCall(b, dollar, stmt.args, target);
                Emit(Op::Pop);
                return;
            }
        }
        (void)callee;
        Fail(ErrorCode::ProcedureNotDefined, target, target.text);
    }
    if (target.kind == ExprKind::Member)
    {
        CompileMember(target, &stmt.args, true);
        Emit(Op::Pop);
        return;
    }
    if (target.kind == ExprKind::Call)
    {
        if (!stmt.args.empty())
            Fail(ErrorCode::SyntaxError, target);
        CompileCall(target, true);
        Emit(Op::Pop);
        return;
    }
    CompileExpr(target);
    Emit(Op::Pop);
}

void CodeGen::CompileCondition(const Expr& expr, bool jumpIfFalse, std::vector<uint32_t>& patches)
{
    CompileExpr(expr);
    patches.push_back(Emit(jumpIfFalse ? Op::JumpFalse : Op::JumpTrue));
}

void CodeGen::CompileIf(const Stmt& stmt)
{
    std::vector<uint32_t> toEnd;
    for (size_t i = 0; i < stmt.branches.size(); ++i)
    {
        const Branch& b = stmt.branches[i];
        std::vector<uint32_t> toNext;
        m_line = b.condition->line;
        if (i > 0)
            Emit(Op::Line, 0, 0, m_line);
        CompileCondition(*b.condition, true, toNext);
        MarkHead();
        CompileBlock(b.body);
        if (i + 1 < stmt.branches.size() || stmt.hasElse)
            toEnd.push_back(Emit(Op::Jump));
        for (auto p : toNext)
            Patch(p, Here());
    }
    if (stmt.hasElse)
        CompileBlock(stmt.elseBody);
    for (auto p : toEnd)
        Patch(p, Here());
}

void CodeGen::CompileSelect(const Stmt& stmt)
{
    int subject = AddTemp();
    CompileExpr(*stmt.target);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(subject));
    MarkHead();
    std::vector<uint32_t> toEnd;
    for (const auto& block : stmt.cases)
    {
        std::vector<uint32_t> toBody;
        std::vector<uint32_t> toNext;
        if (!block.isElse)
        {
            for (const auto& clause : block.clauses)
            {
                m_line = clause.value->line;
                Emit(Op::LoadLocal, 0, static_cast<uint16_t>(subject));
                CompileExpr(*clause.value);
                if (clause.kind == CaseClause::Kind::Range)
                {
                    Emit(Op::Binary, static_cast<uint8_t>(ValueOp::Ge));
                    uint32_t skip = Emit(Op::JumpFalse);
                    Emit(Op::LoadLocal, 0, static_cast<uint16_t>(subject));
                    CompileExpr(*clause.upper);
                    Emit(Op::Binary, static_cast<uint8_t>(ValueOp::Le));
                    toBody.push_back(Emit(Op::JumpTrue));
                    Patch(skip, Here());
                    continue;
                }
                ValueOp op = clause.kind == CaseClause::Kind::Is ? ToValueOp(clause.op) : ValueOp::Eq;
                Emit(Op::Binary, static_cast<uint8_t>(op));
                toBody.push_back(Emit(Op::JumpTrue));
            }
            toNext.push_back(Emit(Op::Jump));
        }
        for (auto p : toBody)
            Patch(p, Here());
        CompileBlock(block.body);
        toEnd.push_back(Emit(Op::Jump));
        for (auto p : toNext)
            Patch(p, Here());
    }
    for (auto p : toEnd)
        Patch(p, Here());
}

void CodeGen::CompileFor(const Stmt& stmt)
{
    const Expr& counterExpr = *stmt.target;
    if (counterExpr.kind != ExprKind::Name)
        Fail(ErrorCode::InvalidUse, counterExpr, "a For counter");
    Sym counter = Lookup(counterExpr.text);
    if (counter.kind == SymKind::None)
        counter = LookupOrDeclare(counterExpr);
    if (!IsVariable(counter))
        Fail(ErrorCode::InvalidUse, counterExpr, "a For counter");
    bool fastLong = counter.kind == SymKind::Local && counter.type.type == VType::Long && !counter.type.isArray;
    DeclType tempType = fastLong ? Scalar(VType::Long) : Scalar(VType::Variant);
    int limit = AddTemp(tempType);
    int step = AddTemp(tempType);
    if (fastLong && (step - counter.index > 255 || limit - counter.index > 255))
        fastLong = false;
    // Start, limit and step are evaluated once, before the first test.
    DeclType startType = CompileExpr(*stmt.value);
    DeclType limitType = CompileExpr(*stmt.to);
    if (fastLong)
        ConvertTo(limitType, Scalar(VType::Long));
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(limit));
    if (stmt.step)
    {
        DeclType st = CompileExpr(*stmt.step);
        if (fastLong)
            ConvertTo(st, Scalar(VType::Long));
    }
    else if (fastLong)
        Emit(Op::PushLong, 0, 0, 1);
    else
        Emit(Op::PushConst, 0, 0, AddConst(Value::Integer(1)));
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(step));
    EmitStore(counter, startType, false);
    m_forLoops.emplace_back();
    MarkHead();
    uint32_t test = 0;
    if (fastLong)
    {
        test = Emit(Op::ForLongTest, static_cast<uint8_t>(limit - counter.index), static_cast<uint16_t>(counter.index));
    }
    uint32_t top = Here();
    if (!fastLong)
    {
        EmitLoad(counter);
        test = Emit(Op::ForTest, 0, static_cast<uint16_t>(limit));
    }
    CompileBlock(stmt.body);
    m_line = stmt.line;
    if (fastLong)
    {
        Emit(Op::ForLongStep, static_cast<uint8_t>(limit - counter.index), static_cast<uint16_t>(counter.index),
             static_cast<int32_t>(test));
    }
    else
    {
        EmitLoad(counter);
        Emit(Op::ForStep, 0, static_cast<uint16_t>(step));
        EmitStore(counter, Scalar(VType::Variant), false);
        Emit(Op::Jump, 0, 0, static_cast<int32_t>(top));
    }
    Patch(test, Here());
    for (auto p : m_forLoops.back().exits)
        Patch(p, Here());
    m_forLoops.pop_back();
}

void CodeGen::CompileForEach(const Stmt& stmt)
{
    const Expr& element = *stmt.target;
    if (element.kind != ExprKind::Name)
        Fail(ErrorCode::InvalidUse, element, "a For Each element");
    Sym sym = Lookup(element.text);
    if (sym.kind == SymKind::None)
        sym = LookupOrDeclare(element);
    if (!IsVariable(sym))
        Fail(ErrorCode::InvalidUse, element, "a For Each element");
    int state = AddTemp();
    AddTemp();
    AddTemp();
    CompileExpr(*stmt.value);
    uint32_t init = Emit(Op::ForEachInit, 0, static_cast<uint16_t>(state));
    MarkHead();
    uint32_t next = Emit(Op::ForEachNext, 0, static_cast<uint16_t>(state));
    EmitStore(sym, Scalar(VType::Variant), sym.type.type == VType::Object);
    m_forLoops.emplace_back();
    CompileBlock(stmt.body);
    m_line = stmt.line;
    Emit(Op::Jump, 0, 0, static_cast<int32_t>(next));
    Patch(init, Here());
    Patch(next, Here());
    for (auto p : m_forLoops.back().exits)
        Patch(p, Here());
    m_forLoops.pop_back();
    // The enumeration state holds the collection: let it go.
    Emit(Op::PushEmpty);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(state));
    Emit(Op::PushEmpty);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(state + 1));
}

void CodeGen::CompileDo(const Stmt& stmt)
{
    uint32_t top = Here();
    std::vector<uint32_t> toEnd;
    m_doLoops.emplace_back();
    if (stmt.preTest != LoopTest::None)
        CompileCondition(*stmt.condition, stmt.preTest == LoopTest::While, toEnd);
    MarkHead();
    CompileBlock(stmt.body);
    if (stmt.postTest != LoopTest::None)
    {
        m_line = stmt.condition->line;
        Emit(Op::Line, 0, 0, m_line);
        CompileExpr(*stmt.condition);
        Emit(stmt.postTest == LoopTest::While ? Op::JumpTrue : Op::JumpFalse, 0, 0, static_cast<int32_t>(top));
    }
    else
        Emit(Op::Jump, 0, 0, static_cast<int32_t>(top));
    for (auto p : toEnd)
        Patch(p, Here());
    for (auto p : m_doLoops.back().exits)
        Patch(p, Here());
    m_doLoops.pop_back();
}

void CodeGen::CompileWhile(const Stmt& stmt)
{
    uint32_t top = Here();
    std::vector<uint32_t> toEnd;
    CompileCondition(*stmt.value, true, toEnd);
    MarkHead();
    CompileBlock(stmt.body);
    Emit(Op::Jump, 0, 0, static_cast<int32_t>(top));
    for (auto p : toEnd)
        Patch(p, Here());
}

void CodeGen::CompilePrint(const Stmt& stmt)
{
    // `obj.Print items` on a module object whose class has a Print method (the run time's debug object)
    // hands it the formatted text; without one, the text goes to the debug output.
    const MemberInfo* printMember = nullptr;
    if (stmt.value && m_reg)
    {
        DeclType t = ObjectOf(*stmt.value);
        if (t.type == VType::Object && t.cls)
        {
            auto members = m_reg->FindMembers(t.cls, "Print");
            if (!members.empty() && members.front()->maxArgs >= 1)
                printMember = members.front();
        }
    }
    if (printMember)
        CompileExpr(*stmt.value);
    bool toFile = stmt.target != nullptr;
    if (toFile)
        CompileExprAs(*stmt.target, Scalar(VType::Long));
    bool newline = true;
    for (const auto& item : stmt.items)
    {
        if (item.value)
        {
            const Expr& v = *item.value;
            if (v.kind == ExprKind::Call && v.object->kind == ExprKind::Name && v.args.size() == 1 &&
                (NamesEqual(v.object->text, "Spc") || NamesEqual(v.object->text, "Tab")) &&
                Lookup(v.object->text).kind == SymKind::None)
            {
                CompileExprAs(*v.args[0].value, Scalar(VType::Long));
                Emit(NamesEqual(v.object->text, "Spc") ? Op::PrintSpc : Op::PrintTab);
            }
            else
            {
                CompileExpr(v);
                Emit(Op::PrintItem);
            }
        }
        if (item.separator == ',')
            Emit(Op::PrintZone);
        newline = item.separator == 0;
    }
    if (printMember)
    {
        Emit(Op::PrintEnd, 0, 2);
        Emit(Op::PushNoRef);
        ExternCall call;
        call.member = printMember;
        call.isMethod = true;
        call.byRefArgs.push_back(false);
        m_p.externs.push_back(std::move(call));
        Emit(Op::CallExtern, 0, Operand16(static_cast<int32_t>(m_p.externs.size() - 1)), 1);
        Emit(Op::Pop);
        return;
    }
    Emit(Op::PrintEnd, newline ? 1 : 0, toFile ? 1 : 0);
}

void CodeGen::CompileOnError(const Stmt& stmt)
{
    if (stmt.detail == "ResumeNext")
    {
        Emit(Op::OnErrorResumeNext);
        return;
    }
    const std::string& label = stmt.labels.empty() ? std::string("0") : stmt.labels[0];
    if (label == "0" || label == "-1")
    {
        Emit(Op::OnErrorGoto, label == "-1" ? 1 : 0, 0, -1);
        return;
    }
    JumpToLabel(Op::OnErrorGoto, label);
}

void CodeGen::CompileResume(const Stmt& stmt)
{
    if (stmt.detail.empty() || stmt.detail == "0")
        Emit(Op::Resume, 0);
    else if (stmt.detail == "Next")
        Emit(Op::Resume, 1);
    else
        JumpToLabel(Op::Resume, stmt.detail, 2);
}

void CodeGen::CompileStatement(const Stmt& stmt)
{
    m_line = stmt.line;
    uint32_t linePc = UINT32_MAX;
    if (stmt.kind != StmtKind::Label && stmt.kind != StmtKind::Dim && stmt.kind != StmtKind::Const)
        linePc = Emit(Op::Line, 0, 0, stmt.line);
    m_headOf = linePc;
    CompileStatementBody(stmt);
    if (linePc != UINT32_MAX && m_headOf == linePc)
        MarkHead();
}

void CodeGen::MarkHead()
{
    if (m_headOf != UINT32_MAX)
        m_p.resumeNext[m_headOf] = Here();
    m_headOf = UINT32_MAX;
}

void CodeGen::CompileStatementBody(const Stmt& stmt)
{
    switch (stmt.kind)
    {
    case StmtKind::Option:
    case StmtKind::TypeDef:
    case StmtKind::Procedure:
        Fail(ErrorCode::InvalidInsideProcedure, stmt.line, stmt.column);
    case StmtKind::Dim:
        CompileDim(stmt);
        break;
    case StmtKind::Const:
        for (const auto& decl : stmt.decls)
        {
            Value v = ConstValue(*decl.value);
            if (!decl.type.name.empty() || decl.suffix != Suffix::None)
            {
                DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, false);
                if (!IsVariant(t))
                    v = ::quill::ConvertTo(v, t.type);
            }
            m_localConsts[Lower(decl.name)] = std::move(v);
        }
        break;
    case StmtKind::Label:
        m_labels[Lower(stmt.detail)] = Here();
        break;
    case StmtKind::Assign:
        CompileAssign(stmt, false);
        break;
    case StmtKind::Set:
        CompileAssign(stmt, true);
        break;
    case StmtKind::Call:
        CompileCallStatement(stmt);
        break;
    case StmtKind::If:
        CompileIf(stmt);
        break;
    case StmtKind::Select:
        CompileSelect(stmt);
        break;
    case StmtKind::For:
        CompileFor(stmt);
        break;
    case StmtKind::ForEach:
        CompileForEach(stmt);
        break;
    case StmtKind::Do:
        CompileDo(stmt);
        break;
    case StmtKind::While:
        CompileWhile(stmt);
        break;
    case StmtKind::Exit:
        if (stmt.detail == "For" && !m_forLoops.empty())
            m_forLoops.back().exits.push_back(Emit(Op::Jump));
        else if (stmt.detail == "Do" && !m_doLoops.empty())
            m_doLoops.back().exits.push_back(Emit(Op::Jump));
        else
            m_exitProc.push_back(Emit(Op::Jump));
        break;
    case StmtKind::With:
    {
        DeclType t = ObjectOf(*stmt.target);
        if (stmt.target->kind == ExprKind::Name)
        {
            Sym var = Lookup(stmt.target->text);
            if (IsVariable(var) && var.type.type == VType::Record && !var.type.isArray)
            {
                MarkHead();
                m_with.push_back({0, t, true, var});
                CompileBlock(stmt.body);
                m_with.pop_back();
                break;
            }
        }
        int slot = AddTemp(t);
        CompileExpr(*stmt.target);
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
        MarkHead();
        m_with.push_back({slot, t, false, Sym{}});
        CompileBlock(stmt.body);
        m_with.pop_back();
        Emit(Op::PushEmpty);
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
        break;
    }
    case StmtKind::GoTo:
        JumpToLabel(Op::Jump, stmt.detail);
        break;
    case StmtKind::GoSub:
        JumpToLabel(Op::GoSub, stmt.detail);
        break;
    case StmtKind::Return:
        Emit(Op::GoSubReturn);
        break;
    case StmtKind::OnGoTo:
    case StmtKind::OnGoSub:
        CompileExprAs(*stmt.target, Scalar(VType::Long));
        Emit(Op::OnGoTo, stmt.kind == StmtKind::OnGoSub ? 1 : 0, 0, static_cast<int32_t>(stmt.labels.size()));
        for (const auto& label : stmt.labels)
            JumpToLabel(Op::Jump, label);
        break;
    case StmtKind::OnError:
        CompileOnError(stmt);
        break;
    case StmtKind::Resume:
        CompileResume(stmt);
        break;
    case StmtKind::End:
        Emit(Op::End);
        break;
    case StmtKind::Stop:
        Emit(Op::Stop);
        break;
    case StmtKind::Beep:
        Emit(Op::Beep);
        break;
    case StmtKind::MidAssign:
    {
        const Expr& var = *stmt.args[0].value;
        if (var.kind != ExprKind::Name)
            Fail(ErrorCode::InvalidUse, var, "Mid$ on this target");
        Sym sym = LookupOrDeclare(var);
        if (!IsVariable(sym))
            Fail(ErrorCode::InvalidUse, var, "Mid$ on this target");
        CompileExpr(*stmt.args[1].value);
        bool hasLength = stmt.args.size() > 2 && stmt.args[2].value;
        if (hasLength)
            CompileExpr(*stmt.args[2].value);
        CompileExpr(*stmt.value);
        Emit(Op::MidAssign, Mode(sym), static_cast<uint16_t>(sym.index), hasLength ? 1 : 0);
        break;
    }
    case StmtKind::Print:
        CompilePrint(stmt);
        break;
    case StmtKind::ReDim:
        CompileReDim(stmt);
        break;
    case StmtKind::Erase:
        for (const auto& e : stmt.exprs)
        {
            if (e->kind != ExprKind::Name)
                Fail(ErrorCode::InvalidUse, *e, "Erase");
            Sym sym = Lookup(e->text);
            if (!IsVariable(sym))
                Fail(ErrorCode::VariableNotDefined, *e, e->text);
            Emit(Op::Erase, Mode(sym), static_cast<uint16_t>(sym.index));
        }
        break;
    case StmtKind::Error:
        CompileExpr(*stmt.value);
        Emit(Op::RaiseError);
        break;
    case StmtKind::Open:
    {
        CompileExpr(*stmt.value);
        CompileExprAs(*stmt.target, Scalar(VType::Long));
        uint8_t mode = NamesEqual(stmt.detail, "Output") ? 1 : NamesEqual(stmt.detail, "Append") ? 2 : 0;
        Emit(Op::FileOpen, mode);
        break;
    }
    case StmtKind::Close:
        for (const auto& e : stmt.exprs)
            CompileExprAs(*e, Scalar(VType::Long));
        Emit(Op::FileClose, 0, 0, static_cast<int32_t>(stmt.exprs.size()));
        break;
    case StmtKind::Write:
        CompileExprAs(*stmt.target, Scalar(VType::Long));
        for (const auto& item : stmt.items)
        {
            if (item.value)
                CompileExpr(*item.value);
            else
                Emit(Op::PushEmpty);
        }
        Emit(Op::FileWrite, 0, 0, static_cast<int32_t>(stmt.items.size()));
        break;
    case StmtKind::Input:
    case StmtKind::LineInput:
        for (const auto& e : stmt.exprs)
        {
            if (e->kind != ExprKind::Name)
                Fail(ErrorCode::InvalidUse, *e, "Input #");
            Sym sym = LookupOrDeclare(*e);
            CompileExprAs(*stmt.target, Scalar(VType::Long));
            Emit(stmt.kind == StmtKind::Input ? Op::FileInput : Op::FileLineInput);
            EmitStore(sym, Scalar(VType::Variant), false);
        }
        break;
    }
}

// The operand values a procedure's statements push at most. The operand stack is empty where every
// statement starts, so a straight pass that starts over at each statement bounds it from above.
uint32_t MaxStackOf(const Program& program, uint32_t from, uint32_t to)
{
    int64_t depth = 0;
    int64_t most = 0;
    for (uint32_t pc = from; pc < to; ++pc)
    {
        const Instr& in = program.code[pc];
        int64_t b = in.b;
        switch (in.op)
        {
        case Op::Line:
            depth = 0;
            continue;
        case Op::PushConst:
        case Op::PushLong:
        case Op::PushEmpty:
        case Op::PushMissing:
        case Op::Dup:
        case Op::LoadLocal:
        case Op::LoadVar:
        case Op::PushRef:
        case Op::New:
        case Op::ErrGet:
        case Op::ForEachNext:
            depth += 1;
            break;
        case Op::Call:
        case Op::CallBuiltin:
        case Op::LoadElem:
        case Op::MakeArray:
            depth += 1 - b;
            break;
        case Op::CallExtern:
            depth += 2; // the result slot makes room below the arguments first
            most = std::max(most, depth);
            depth -= 1 + b + (program.externs[in.a].isMethod ? 1 : 0);
            break;
        case Op::CallLate:
        case Op::IndexValue:
            depth -= b;
            break;
        case Op::StoreElem:
            depth -= b + 1;
            break;
        case Op::PrintEnd:
            depth += in.a == 2 ? 1 : in.a == 1 ? -1 : 0;
            break;
        case Op::FileClose:
            depth -= b;
            break;
        case Op::DimArray:
            depth -= 2 * program.arrays[static_cast<size_t>(b)].dims;
            break;
        case Op::Pop:
        case Op::StoreLocal:
        case Op::StoreVar:
        case Op::SetVar:
        case Op::Binary:
        case Op::AddLong:
        case Op::SubLong:
        case Op::MulLong:
        case Op::CmpLong:
        case Op::AddDouble:
        case Op::SubDouble:
        case Op::MulDouble:
        case Op::DivDouble:
        case Op::CmpDouble:
        case Op::Concat:
        case Op::Is:
        case Op::JumpFalse:
        case Op::JumpTrue:
        case Op::ForTest:
        case Op::PrintItem:
        case Op::PrintSpc:
        case Op::PrintTab:
        case Op::StoreField:
            depth -= 1;
            break;
        default:
            break; // counted as taking nothing: the bound only grows
        }
        most = std::max(most, depth);
    }
    return static_cast<uint32_t>(most);
}

void CodeGen::CompileProcedure(const Procedure& proc, int index)
{
    m_procIndex = index;
    m_proc = &m_p.procs[static_cast<size_t>(index)];
    m_locals.clear();
    m_localConsts.clear();
    m_labels.clear();
    m_labelPatches.clear();
    m_exitProc.clear();
    m_with.clear();
    m_line = m_proc->line;
    for (const auto& param : m_proc->params)
    {
        if (m_locals.count(Lower(param.name)))
            Fail(ErrorCode::DuplicateDeclaration, m_line, 1, param.name);
        AddLocal(param.name, param.type);
    }
    if (m_proc->isFunction)
        m_proc->resultSlot = AddTemp(m_proc->returnType);
    m_proc->codeStart = Here();
    CompileBlock(proc.body);
    m_line = proc.endLine ? proc.endLine : m_line;
    for (auto p : m_exitProc)
        Patch(p, Here());
    Emit(Op::Return);
    m_proc->maxStack = MaxStackOf(m_p, m_proc->codeStart, Here());
    for (const auto& [at, label] : m_labelPatches)
    {
        auto it = m_labels.find(label);
        if (it == m_labels.end())
            Fail(ErrorCode::LabelNotDefined, m_p.lines[at], 1);
        Patch(at, it->second);
    }
    m_proc = nullptr;
}

void CodeGen::CompileModule(const Module& module, std::vector<std::string>& warnings)
{
    (void)warnings;
    for (const auto& item : module.items)
        DeclareModuleItem(*item);
    for (size_t i = 0; i < m_procBodies.size(); ++i)
        CompileProcedure(*m_procBodies[i], static_cast<int>(i));
}

} // namespace

CompileOutput CompileSource(std::string_view source, const CompileOptions& options)
{
    CompileOutput out;
    ParseResult parsed = ParseSource(source, options.limits);
    if (parsed.error)
    {
        out.error = parsed.error;
        return out;
    }
    try
    {
        auto program = std::make_shared<Program>();
        CodeGen gen(*program, options);
        gen.CompileModule(*parsed.module, out.warnings);
        out.program = std::move(program);
    }
    catch (const CompileError& error)
    {
        out.error = error.GetDiagnostic();
    }
    catch (const RuntimeError& error)
    {
        // A constant that does not convert (Const x As Integer = 70000) is a compile error.
        out.error = Diagnostic{ErrorNumber(ErrorCode::TypeMismatch), error.what(), 0, 0};
    }
    catch (const std::bad_alloc&)
    {
        out.error = Diagnostic{ErrorNumber(ErrorCode::OutOfMemory), ErrorText(ErrorCode::OutOfMemory), 0, 0};
    }
    return out;
}

} // namespace quill
