// Code generator: syntax tree to virtual machine code, with names, scopes, types and constants resolved.
// Declarations and names here; expressions in codegen_expr.cpp, statements in codegen_stmt.cpp.
#include "quill/codegen_internal.h"

#include "quill/front_end.h"

#include <algorithm>
#include <new>

namespace quill
{

// Compares each procedure's name with NamesEqual in declaration order and answers the index of the
// first match, or -1 when none matches.
int Program::FindProc(std::string_view name) const
{
    for (size_t i = 0; i < procs.size(); ++i)
        if (NamesEqual(procs[i].name, name))
            return static_cast<int>(i);
    return -1;
}

namespace gen
{

// ---- Declarations ---------------------------------------------------------------------------------

DeclType CodeGen::ResolveType(const TypeRef& ref, Suffix suffix, int32_t line, int32_t column, bool isArray)
{
    // The lookup order: an empty name takes the suffix's type, then the built-in type names, the
    // module's own Enums (as Long), the module's own Types, the registry's classes and records,
    // and the engine classes. A module Type therefore hides a registry record of the same name. A
    // name found in none of these fails TypeNotDefined.
    DeclType t;
    t.isArray = isArray;
    if (ref.name.empty())
    {
        t.type = SuffixType(suffix);
        return t;
    }
    // Matched against the lowercased name. "any" maps to Variant, the same as "variant".
    static const std::pair<const char*, VType> kNames[] = {
        {"integer", VType::Integer}, {"long", VType::Long},         {"single", VType::Single},
        {"double", VType::Double},   {"currency", VType::Currency}, {"date", VType::Date},
        {"string", VType::String},   {"boolean", VType::Boolean},   {"byte", VType::Byte},
        {"variant", VType::Variant}, {"object", VType::Object},     {"any", VType::Variant}};
    std::string lower = Lower(ref.name);
    for (const auto& [name, type] : kNames)
        if (lower == name)
        {
            t.type = type;
            // For a declaration such as `String * 10`, the length must be a constant from 1 to
            // 65535. A length of 0 or 70000 fails Overflow at the length expression.
            if (ref.fixedLength)
            {
                Value n = ConstValue(*ref.fixedLength);
                t.fixedLength = ToLong(n);
                if (t.fixedLength < 1 || t.fixedLength > 65535)
                    Fail(ErrorCode::Overflow, *ref.fixedLength);
            }
            return t;
        }
    // Enum members are stored as Long constants (see DeclareEnum), so a variable typed by an Enum
    // holds a Long.
    if (m_enums.count(lower))
    {
        t.type = VType::Long;
        return t;
    }
    if (auto it = m_types.find(lower); it != m_types.end())
    {
        t.type = VType::Record;
        t.record = it->second;
        return t;
    }
    // A null m_reg means there are no registered modules, so only engine classes remain to be
    // checked.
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
    // A zero id means the name is no engine class. `New` on an engine class that is not creatable
    // fails InvalidNew at the type's own position.
    if (uint16_t id = FindEngineClass(ref.name))
    {
        t.type = VType::Object;
        t.engineClass = id;
        if (ref.isNew && !EngineClassCreatable(id))
            Fail(ErrorCode::InvalidNew, ref.line, ref.column);
        return t;
    }
    // The TypeRef's own position is preferred when the parser recorded one. Otherwise the error
    // points at the declaration.
    if (ref.line)
        Fail(ErrorCode::TypeNotDefined, ref.line, ref.column, ref.name);
    Fail(ErrorCode::TypeNotDefined, line, column, ref.name);
}

Value CodeGen::DefaultValue(const DeclType& type) const
{
    return DefaultValueOf(type);
}

// Folds an expression to a value without emitting code, or answers nullopt when it is not a
// constant. A run-time error while folding is recorded in m_constError instead of thrown, so a
// statement that merely could have been folded still compiles.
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
            // Nothing is not a value, so an expression containing it is never a constant.
            case LiteralKind::Nothing:
                return std::nullopt;
            }
            return std::nullopt;
        case ExprKind::Name:
        {
            // A name folds only when it resolves to a constant. Variables, procedures and unknown
            // names give nullopt.
            Sym sym = Lookup(expr.text);
            if (sym.kind == SymKind::Const)
                return sym.constValue;
            return std::nullopt;
        }
        case ExprKind::Paren:
            return TryConst(*expr.object);
        case ExprKind::Member:
            // A qualified enum member such as `Color.Red`. Any other member access gives nullopt
            // from EnumMember.
            return EnumMember(expr);
        case ExprKind::Unary:
        {
            auto v = TryConst(*expr.object);
            if (!v)
                return std::nullopt;
            if (expr.unary == UnaryOp::Negate)
                return Negate(*v);
            if (expr.unary == UnaryOp::Not)
                return Not(*v);
            // Any unary operator other than Negate and Not passes the operand through unchanged.
            return v;
        }
        case ExprKind::Binary:
        {
            // `Is` compares object identity, so it is never folded.
            if (expr.binary == BinaryOp::Is)
                return std::nullopt;
            auto l = TryConst(*expr.object);
            if (!l)
                return std::nullopt;
            auto r = TryConst(*expr.right);
            if (!r)
                return std::nullopt;
            // Literals and constants have their types (an Integer literal is an Integer): `200 * 200`
            // overflows as an Integer, `"1" = 1` compares as numbers, as when the operands are typed
            // variables. Empty and Null stand as Variants.
            OpOptions options;
            options.textCompare = m_p.textCompare;
            // Empty and Null operands count as untyped, and either one makes the operation widen.
            // Two Integer literals give `200 * 200`, with both operands typed and no widening. The
            // Integer overflow throws, the catch below records its number, and ConstValue turns
            // that into Overflow.
            options.leftTyped = !l->IsEmpty() && !l->IsNull();
            options.rightTyped = !r->IsEmpty() && !r->IsNull();
            options.widen = !options.leftTyped || !options.rightTyped;
            return Binary(ToValueOp(expr.binary), *l, *r, options);
        }
        default:
            return std::nullopt;
        }
    }
    catch (const RuntimeError& error)
    {
        // Nested TryConst calls pass the nullopt upward, so the number recorded here is the one
        // ConstValue inspects. ConstValue resets it before each call.
        m_constError = error.Number();
        return std::nullopt; // the error surfaces when the expression runs
    }
}

// Requires a constant. The recorded error number picks the failure: 6 becomes Overflow, 13 becomes
// TypeMismatch, and anything else, or no error at all, becomes ConstantRequired. `Const X = 200 *
// 200` therefore fails Overflow at the declaration.
Value CodeGen::ConstValue(const Expr& expr)
{
    m_constError = 0;
    auto v = TryConst(expr);
    if (!v && m_constError == 6)
        Fail(ErrorCode::Overflow, expr);
    if (!v && m_constError == 13)
        Fail(ErrorCode::TypeMismatch, expr);
    if (!v)
        Fail(ErrorCode::ConstantRequired, expr);
    return *v;
}

// Converts the constant to the target type. A Variant target keeps the constant's own type. A
// conversion error numbered 6 becomes Overflow, and any other becomes TypeMismatch.
Value CodeGen::ConstAs(const Expr& expr, VType type)
{
    Value v = ConstValue(expr);
    if (type == VType::Variant)
        return v;
    try
    {
        return ::quill::ConvertTo(v, type);
    }
    catch (const RuntimeError& error)
    {
        Fail(error.Number() == 6 ? ErrorCode::Overflow : ErrorCode::TypeMismatch, expr);
    }
}

Value CodeGen::TypedConstValue(const VarDecl& decl)
{
    // With neither an `As` type nor a suffix, the constant keeps the type of its expression, so
    // `Const X = 1` is an Integer. `Const X As Long = 1` is converted to Long.
    if (decl.type.name.empty() && decl.suffix == Suffix::None)
        return ConstValue(*decl.value);
    DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, false);
    return ConstAs(*decl.value, IsVariant(t) ? VType::Variant : t.type);
}

// Builds a record layout from the Type's fields. Array fields get constant bounds, with an omitted
// lower bound taking the current Option Base: `a(5)` under Option Base 0 is 0 to 5. The layout is
// owned by m_p.records through a unique_ptr, so the raw pointer returned stays valid as the vector
// grows.
const RecordLayout* CodeGen::DefineType(const Stmt& stmt)
{
    std::vector<RecordField> fields;
    for (const auto& decl : stmt.decls)
    {
        DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, decl.isArray);
        // An array field is typed Array, and its element type is kept separately in elementType.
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
    // Rejects a name already taken by a procedure or a module variable. The index given to the
    // procedure in m_p.procs matches its position in m_procBodies, and CompileModule relies on
    // that match when it compiles body i as procedure i.
    std::string key = Lower(proc.name);
    if (m_procs.count(key) || m_globals.count(key))
        Fail(ErrorCode::DuplicateDeclaration, proc.nameLine ? proc.nameLine : line,
             proc.nameLine ? proc.nameColumn : 1, proc.name);
    ProcInfo info;
    info.name = proc.name;
    info.isFunction = proc.isFunction;
    // Anything but "Private" is public, including a procedure with no access keyword.
    info.isPublic = proc.access != "Private";
    info.line = line;
    if (proc.isFunction)
        info.returnType = ResolveType(proc.returnType, proc.suffix, line, 1, proc.returnsArray);
    for (const auto& param : proc.params)
    {
        ParamInfo p;
        p.name = param.name;
        p.type = ResolveType(param.type, param.suffix, param.line ? param.line : line,
                             param.line ? param.column : 1, param.isArray || param.isParamArray);
        // A ParamArray is always a Variant array, whatever type it was declared with. It is never
        // passed by reference.
        if (param.isParamArray)
            p.type = DeclType{VType::Variant, true};
        // Only an explicit ByVal passes by value, so a parameter with no passing keyword is ByRef.
        p.byRef = param.passing != Passing::ByVal && !param.isParamArray;
        p.optional = param.isOptional;
        p.paramArray = param.isParamArray;
        // The Optional default is converted now to the parameter's type and kept in the constant
        // pool by index, so a default that does not fit fails at the declaration.
        if (param.defaultValue)
            p.defaultConst =
                AddConst(ConstAs(*param.defaultValue, IsVariant(p.type) ? VType::Variant : p.type.type));
        info.params.push_back(std::move(p));
    }
    Operand16(static_cast<int32_t>(m_p.procs.size()));
    // The index is taken before the push, so it equals the position of the pushed ProcInfo.
    m_procs[key] = static_cast<int>(m_p.procs.size());
    m_p.procs.push_back(std::move(info));
    m_procBodies.push_back(&proc);
}

void CodeGen::DeclareModuleItem(const Stmt& stmt)
{
    // The position is set before any constant is evaluated. A RuntimeError that escapes to
    // CompileModule is reported here, at this statement.
    m_line = stmt.line;
    m_column = stmt.column;
    switch (stmt.kind)
    {
    case StmtKind::Option:
        // Options take effect in source order: bounds evaluated before `Option Base 1` still use
        // 0. Base becomes 1 only for the detail "1", and Compare becomes text only for "Text".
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
    case StmtKind::Enum:
        DeclareEnum(stmt);
        break;
    case StmtKind::Const:
        for (const auto& decl : stmt.decls)
        {
            // The value is evaluated before the duplicate check, so an error in the value is
            // reported first. Enum members are in m_consts, so a Const cannot reuse a member's
            // name.
            Value v = TypedConstValue(decl);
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
            // Only Public and Global make the variable public. Dim and Private at module level do
            // not.
            var.isPublic = stmt.text == "Public" || stmt.text == "Global";
            var.autoNew = decl.type.isNew;
            var.line = decl.line;
            Value init = DefaultValue(var.type);
            // An array with bounds is built now into the initial values. `Dim a()` without bounds
            // keeps the type's default value.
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
            // globals and globalInit are kept parallel, and the index recorded here addresses
            // both.
            m_globals[key] = static_cast<int>(m_p.globals.size());
            m_p.globals.push_back(std::move(var));
            m_p.globalInit.push_back(std::move(init));
        }
        break;
    case StmtKind::Procedure:
        DeclareProcedure(*stmt.proc, stmt.line);
        break;
    default:
        // Statements such as assignments and calls fail here, because only declarations are
        // allowed at module level.
        Fail(ErrorCode::InvalidOutsideProcedure, stmt.line, stmt.column);
    }
}

void CodeGen::DeclareEnum(const Stmt& stmt)
{
    // An Enum cannot share its name with another Enum or with a Type.
    std::string name = Lower(stmt.detail);
    if (m_enums.count(name) || m_types.count(name))
        Fail(ErrorCode::DuplicateDeclaration, stmt.line, stmt.column, stmt.detail);
    m_enums.insert(name);
    // A member without a value is one more than the member before it (the first is 0); a value is any
    // constant expression that fits a Long, earlier members included.
    int64_t next = 0;
    for (const auto& member : stmt.decls)
    {
        m_line = member.line;
        m_column = member.column;
        // Earlier members are already in m_consts when a later value is evaluated, so a value may
        // use them. The members `A`, `B = 10`, `C` get 0, 10 and 11.
        int32_t value = member.value ? ToLong(ConstAs(*member.value, VType::Long)) : 0;
        if (!member.value)
        {
            // next is 64-bit, so an implicit member after one valued INT32_MAX fails Overflow
            // instead of wrapping around.
            if (next > INT32_MAX)
                Fail(ErrorCode::Overflow, member.line, member.column);
            value = static_cast<int32_t>(next);
        }
        next = static_cast<int64_t>(value) + 1;
        std::string key = Lower(member.name);
        // Each member becomes both a bare module constant and the qualified key "enum.member". A
        // bare name already used by any constant or variable fails, so two Enums cannot share a
        // member name.
        if (m_consts.count(key) || m_globals.count(key) || m_enumMembers.count(name + "." + key))
            Fail(ErrorCode::DuplicateDeclaration, member.line, member.column, member.name);
        m_consts[key] = Value::Long(value);
        m_enumMembers[name + "." + key] = Value::Long(value);
    }
}

std::optional<Value> CodeGen::EnumMember(const Expr& expr) const
{
    // `Color.Red` folds only when Color is a plain name without a suffix, is an Enum, and is not
    // hidden by a symbol of the same name. A local variable named Color makes it an ordinary
    // member access.
    if (!expr.object || expr.object->kind != ExprKind::Name || expr.object->suffix != Suffix::None)
        return std::nullopt;
    std::string name = Lower(expr.object->text);
    if (!m_enums.count(name) || Lookup(expr.object->text).kind != SymKind::None)
        return std::nullopt;
    auto it = m_enumMembers.find(name + "." + Lower(expr.text));
    if (it == m_enumMembers.end())
        return std::nullopt;
    return it->second;
}

int CodeGen::AddLocal(const std::string& name, const DeclType& type)
{
    // Slots are numbered in the order they are added, with at most 60000 per procedure. An empty
    // name makes an unnamed temporary that Lookup cannot reach.
    if (m_proc->locals.size() >= 60000)
        Fail(ErrorCode::TooManyVariables, m_line, m_column);
    VarInfo var;
    var.name = name;
    var.type = type;
    var.line = m_line;
    m_proc->locals.push_back(std::move(var));
    int slot = static_cast<int>(m_proc->locals.size() - 1);
    // A named slot replaces any earlier mapping of the same lowercased name.
    if (!name.empty())
        m_locals[Lower(name)] = slot;
    return slot;
}

int CodeGen::AddTemp(const DeclType& type)
{
    return AddLocal(std::string(), type);
}

int CodeGen::TakeTemp()
{
    // A slot given back by GiveBackTemp is reused last-in-first-out. Otherwise a fresh temporary
    // of the default type is added.
    if (m_freeTemps.empty())
        return AddTemp();
    int slot = m_freeTemps.back();
    m_freeTemps.pop_back();
    return slot;
}

void CodeGen::GiveBackTemp(int slot)
{
    // What it held (a record, an array) is let go at once.
    Emit(Op::PushEmpty);
    // Storing Empty releases what the slot held before the slot can be handed out again.
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
    m_freeTemps.push_back(slot);
}

// ---- Names ----------------------------------------------------------------------------------------

Sym CodeGen::Lookup(std::string_view name) const
{
    // The search order is: locals and local constants (only inside a procedure), module variables,
    // module constants, procedures, registry constants not owned by a class, and built-in
    // constants. A local therefore hides a global of the same name. When nothing matches, the Sym
    // is left as default-constructed.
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
            // Parameters occupy the first slots, as CompileProcedure adds them first. A slot below
            // the parameter count is a parameter, and a ByRef one is reached through a reference.
            if (slot < static_cast<int>(m_proc->params.size()) &&
                m_proc->params[static_cast<size_t>(slot)].byRef)
                sym.kind = SymKind::Ref;
            // staticGlobals holds pairs of local slot and global index. A local listed there is
            // read and written as that global.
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
    if (const Value* c = FindBuiltinConstant(name))
    {
        sym.kind = SymKind::Const;
        sym.constValue = *c;
    }
    return sym;
}

Sym CodeGen::LookupOrDeclare(const Expr& nameExpr)
{
    // Without Option Explicit, an unknown name inside a procedure is declared as a local of its
    // suffix's type, so `n%` becomes an Integer. At module level an unknown name always fails. The
    // second Lookup answers the new local.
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
    // A variable declared `As New` gets AutoNew before each read, which creates its object before
    // the value is loaded.
    if (uint16_t id = AutoNewClass(sym))
        Emit(Op::AutoNew, Mode(sym), static_cast<uint16_t>(sym.index), id);
    if (sym.kind == SymKind::Local)
        Emit(Op::LoadLocal, 0, static_cast<uint16_t>(sym.index));
    else
        Emit(Op::LoadVar, Mode(sym), static_cast<uint16_t>(sym.index));
}

void CodeGen::EmitPushRef(const Sym& sym)
{
    // The same AutoNew step as EmitLoad, so a reference to an `As New` variable is also preceded
    // by it.
    if (uint16_t id = AutoNewClass(sym))
        Emit(Op::AutoNew, Mode(sym), static_cast<uint16_t>(sym.index), id);
    Emit(Op::PushRef, Mode(sym), static_cast<uint16_t>(sym.index));
}

bool CodeGen::FoldConstant(VType to)
{
    // `i = 0` into a Long: the literal is pushed as a Long already, instead of converted on every run of
    // the statement. A constant the type cannot hold keeps its run-time conversion and error.
    if (m_p.code.empty() || !(IsPlainNumeric(to) || to == VType::Boolean || to == VType::Date))
        return false;
    Instr& last = m_p.code.back();
    Value constant;
    if (last.op == Op::PushLong)
        constant = Value::Long(last.b);
    else if (last.op == Op::PushConst)
        constant = m_p.constants[static_cast<size_t>(last.b)];
    else
        return false;
    // String constants are not folded, so `n = "1"` keeps its run-time conversion.
    if (!IsPlainNumeric(constant.Type()) && constant.Type() != VType::Boolean)
        return false;
    Value converted;
    try
    {
        converted = ::quill::ConvertTo(constant, to);
    }
    catch (const RuntimeError&)
    {
        // A constant the type cannot hold is left as it is, and its error is raised when the
        // statement runs.
        return false;
    }
    // A Long result is carried in the instruction's own operand instead of taking a pool entry.
    if (converted.Type() == VType::Long)
        last = Instr{Op::PushLong, 0, 0, converted.RawLong()};
    else
        last = Instr{Op::PushConst, 0, 0, AddConst(std::move(converted))};
    return true;
}

void CodeGen::ConvertTo(const DeclType& from, const DeclType& to)
{
    // Arrays, Variants and records get no conversion. An Object target converts only a non-object
    // value. Any other target converts when the types differ, or when the source is an array, and
    // fixed-length strings are then cut or padded by FixLength.
    if (to.isArray && to.type == VType::Byte && !from.isArray)
    {
        // `b = s`: a String becomes its bytes.
        Emit(Op::Convert, static_cast<uint8_t>(VType::Byte), 1);
        return;
    }
    if (to.isArray || IsVariant(to) || to.type == VType::Record)
        return;
    if (to.type == VType::Object)
    {
        if (from.type != VType::Object)
            Emit(Op::Convert, static_cast<uint8_t>(VType::Object));
        return;
    }
    if ((from.isArray || from.type != to.type) && !FoldConstant(to.type))
        Emit(Op::Convert, static_cast<uint8_t>(to.type));
    if (to.fixedLength)
        Emit(Op::FixLength, 0, 0, to.fixedLength);
}

bool CodeGen::NeedsClassCheck(const DeclType& from, const DeclType& to)
{
    if (to.type != VType::Object || to.isArray)
        return false;
    // The class id comes from the registry class when there is one, otherwise from the engine
    // class. A registry source of a derived class passes without a check, while engine classes
    // pass only with the same id.
    const uint16_t cls = to.cls ? to.cls->id : to.engineClass;
    if (cls == 0)
        return false; // As Object: any object
    // Known to be one already, or not.
    return !(from.type == VType::Object && !from.isArray &&
             ((to.cls && from.cls && from.cls->DerivesFrom(to.cls)) || (!to.cls && from.engineClass == cls)));
}

void CodeGen::CheckSetClass(const DeclType& from, const DeclType& to)
{
    if (!NeedsClassCheck(from, to))
        return;
    const uint16_t cls = to.cls ? to.cls->id : to.engineClass;
    // The object is known by the class its source declares, often a base (a device manager hands out a
    // Device): the variable's class is checked, and taken, here, so that its members work through it and
    // an object of another class fails at this Set, not at a later call.
    Instr* last = Here() > 0 ? &m_p.code.back() : nullptr;
    // ConvertTo has just emitted a plain conversion to Object (no class, no flag) when the source
    // is not an object. Setting its class operand makes that one instruction both convert and test
    // the class. This works because EmitStore calls ConvertTo before CheckSetClass.
    if (last && last->op == Op::Convert && last->t == static_cast<uint8_t>(VType::Object) && last->a == 0 &&
        last->b == 0)
        last->a = cls; // the object test just made for a value of another type: one test does both
    else
        Emit(Op::Convert, static_cast<uint8_t>(VType::Object), cls);
}

void CodeGen::EmitStore(const Sym& sym, const DeclType& valueType, bool isSet)
{
    // Constants and procedure names fail first. A ByRef parameter is converted only for a Byte
    // array target. Set adds the class check. A plain store to a local uses StoreLocal, and every
    // other store uses the symbol's mode.
    if (sym.kind == SymKind::Const)
        Fail(ErrorCode::AssignmentToConstant, m_line, m_column);
    if (!IsVariable(sym))
        Fail(ErrorCode::InvalidUse, m_line, m_column, "a procedure name");
    if (sym.kind != SymKind::Ref || (sym.type.isArray && sym.type.type == VType::Byte))
        ConvertTo(valueType, sym.type);
    if (isSet)
        CheckSetClass(valueType, sym.type);
    Op op = isSet ? Op::SetVar : Op::StoreVar;
    if (!isSet && sym.kind == SymKind::Local)
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(sym.index));
    else
        Emit(op, Mode(sym), static_cast<uint16_t>(sym.index));
}

// The operand values a procedure's statements push at most. The operand stack is empty where every
// statement starts, so a straight pass that starts over at each statement bounds it from above.
uint32_t MaxStackOf(const Program& program, uint32_t from, uint32_t to)
{
    // Call-like operations pop their b operands and push one result: a Call with 3 arguments
    // changes the depth by -2. Depth may drop below zero within a statement, but only the highest
    // depth is kept.
    int64_t depth = 0;
    int64_t most = 0;
    for (uint32_t pc = from; pc < to; ++pc)
    {
        const Instr& in = program.code[pc];
        int64_t b = in.b;
        switch (in.op)
        {
        case Op::Line:
        case Op::Place:
            // Line and Place start a statement, where the operand stack is empty.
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
            // The peak is taken after the result slot and before the arguments are popped. A
            // method call also pops its object.
            depth += 2; // the result slot makes room below the arguments first
            most = std::max(most, depth);
            depth -= 1 + b + (program.externs[in.a].isMethod ? 1 : 0);
            break;
        case Op::CallLate:
        case Op::IndexValue:
        case Op::AppendLocal:
            depth -= b;
            break;
        case Op::StoreElem:
            depth -= b + 1;
            break;
        case Op::PrintEnd:
            // PrintEnd pushes one value when a is 2, pops one when a is 1, and otherwise leaves
            // the depth unchanged.
            depth += in.a == 2 ? 1 : in.a == 1 ? -1 : 0;
            break;
        case Op::FileClose:
            depth -= b;
            break;
        case Op::DimArray:
            // Two bounds are popped for each dimension of the array descriptor b.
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
        case Op::ModLong:
        case Op::IntDivLong:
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
    // All per-procedure state is cleared, so nothing carries over from the previous body.
    m_procIndex = index;
    m_proc = &m_p.procs[static_cast<size_t>(index)];
    m_locals.clear();
    m_localConsts.clear();
    m_labels.clear();
    m_labelPatches.clear();
    m_exitProc.clear();
    m_with.clear();
    m_objectOf.clear();
    m_synthetic.clear();
    m_freeTemps.clear();
    m_line = m_proc->line;
    m_column = 1;
    const auto& declared = m_procBodies[static_cast<size_t>(index)]->params;
    for (size_t i = 0; i < m_proc->params.size(); ++i)
    {
        const ParamInfo& param = m_proc->params[i];
        // Catches a repeated parameter name such as `Sub F(a, a)`. It is reported at the
        // parameter's position when the parser recorded one.
        if (m_locals.count(Lower(param.name)))
        {
            const Param& at = declared[i];
            Fail(ErrorCode::DuplicateDeclaration, at.line ? at.line : m_line, at.line ? at.column : 1,
                 param.name);
        }
        AddLocal(param.name, param.type);
    }
    // A function's result slot follows the parameters.
    if (m_proc->isFunction)
        m_proc->resultSlot = AddTemp(m_proc->returnType);
    m_proc->codeStart = Here();
    CompileBlock(proc.body);
    m_line = proc.endLine ? proc.endLine : m_line;
    m_column = 1;
    // Exit Sub and Exit Function jumps are patched to the final Return.
    for (auto p : m_exitProc)
        Patch(p, Here());
    Emit(Op::Return);
    // The range includes the Return. Label patches that follow change only jump targets, not the
    // stack effect.
    m_proc->maxStack = MaxStackOf(m_p, m_proc->codeStart, Here());
    for (const auto& [at, label] : m_labelPatches)
    {
        auto it = m_labels.find(label);
        // An unknown label fails at the source line recorded for the jump instruction.
        if (it == m_labels.end())
            Fail(ErrorCode::LabelNotDefined, m_p.lines[at], 1);
        Patch(at, it->second);
    }
    // A null m_proc means module level again: Lookup skips locals and LookupOrDeclare refuses
    // implicit declarations.
    m_proc = nullptr;
}

void CodeGen::CompileModule(const Module& module, std::vector<std::string>& warnings)
{
    (void)warnings;
    try
    {
        // Every module item is declared before any body is compiled. A procedure can therefore
        // call a procedure, or use a variable, that is declared after it.
        for (const auto& item : module.items)
            DeclareModuleItem(*item);
        for (size_t i = 0; i < m_procBodies.size(); ++i)
            CompileProcedure(*m_procBodies[i], static_cast<int>(i));
    }
    catch (const RuntimeError& error)
    {
        // A constant the compiler works with that does not convert or fit (array bounds, an Optional
        // default): the error of the declaration or statement being compiled.
        if (error.Number() == 6)
            Fail(ErrorCode::Overflow, m_line, m_column);
        Fail(ErrorCode::TypeMismatch, m_line, m_column,
             error.Number() == 13 ? std::string() : std::string(" (") + error.what() + ")");
    }
}

} // namespace gen

CompileOutput CompileSource(std::string_view source, const CompileOptions& options)
{
    CompileOutput out;
    ParseResult parsed = ParseSource(source, options.limits, options.progress);
    // A parse error is returned without running code generation.
    if (parsed.error)
    {
        out.error = parsed.error;
        return out;
    }
    try
    {
        auto program = std::make_shared<Program>();
        gen::CodeGen gen(*program, options);
        gen.CompileModule(*parsed.module, out.warnings);
        // The program is set only after CompileModule returns, so it stays null whenever error is
        // set.
        out.program = std::move(program);
    }
    catch (const CompileError& error)
    {
        out.error = error.GetDiagnostic();
    }
    catch (const std::bad_alloc&)
    {
        out.error = Diagnostic{ErrorNumber(ErrorCode::OutOfMemory), ErrorText(ErrorCode::OutOfMemory), 0, 0};
    }
    return out;
}

} // namespace quill
