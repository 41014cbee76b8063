// Code generator: statements, blocks and the jumps between them.
#include "quill/codegen_internal.h"

namespace quill::gen
{

// ---- Statements -----------------------------------------------------------------------------------

void CodeGen::CompileBlock(const StmtList& body)
{
    for (const auto& s : body)
        CompileStatement(*s);
}

// Emits the jump with no target yet and records its position with the label lowercased, so labels
// match without regard to case (the Label case stores them lowercased too); the target is filled
// in from that list once all labels are known.
void CodeGen::JumpToLabel(Op op, const std::string& label, uint8_t t)
{
    uint32_t at = Emit(op, t);
    m_labelPatches.emplace_back(at, Lower(label));
}

// Each declared name gets a local slot. A name that is already a local or a local constant in any
// letter case is an error. Static declarations then leave the loop early, and only dynamic
// declarations with bounds emit DimArray.
void CodeGen::CompileDim(const Stmt& stmt)
{
    for (const auto& decl : stmt.decls)
    {
        std::string key = Lower(decl.name);
        // The duplicate check runs before AddLocal, so `Dim a, A` fails on the second name.
        if (m_locals.count(key) || m_localConsts.count(key))
            Fail(ErrorCode::DuplicateDeclaration, decl.line, decl.column, decl.name);
        DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, decl.isArray);
        int slot = AddLocal(decl.name, t);
        // `As New` is recorded on the slot.
        m_proc->locals[static_cast<size_t>(slot)].autoNew = decl.type.isNew;
        // A declaration is static when the statement is `Static`, when there is no procedure, or
        // (next line) when the whole procedure body is Static.
        bool isStatic = stmt.text == "Static" || m_proc == nullptr;
        if (isStatic || (m_procBodies[static_cast<size_t>(m_procIndex)]->isStatic))
        {
            // A Static local keeps its value between calls: it lives among the globals under a hidden name.
            VarInfo var;
            // The hidden global's name joins the procedure's name and the declared name with a
            // dot, e.g. `Static n` in `Counter` becomes `Counter.n`.
            var.name = m_proc->name + "." + decl.name;
            var.type = t;
            m_p.globals.push_back(var);
            Value init = DefaultValue(t);
            // Bounds of a static array must be constants, since the array is built here rather
            // than at run time. A missing lower bound takes Option Base, so `Static a(5)` under
            // Option Base 0 gets the bounds {0, 5}.
            if (decl.isArray && !decl.bounds.empty())
            {
                std::vector<ArrayBound> bounds;
                for (const auto& b : decl.bounds)
                    bounds.push_back({b.lower ? ToLong(ConstValue(*b.lower)) : m_p.optionBase,
                                      ToLong(ConstValue(*b.upper))});
                init = Value::AdoptArray(NewArray(t.type, bounds, true, t.record, t.fixedLength));
            }
            // globals and globalInit are pushed together here, so the initial value sits at the
            // same index as the global it belongs to.
            m_p.globalInit.push_back(std::move(init));
            // staticGlobals grows in pairs: the local slot first, then the index of its hidden
            // global.
            m_proc->staticGlobals.push_back(slot);
            m_proc->staticGlobals.push_back(static_cast<int32_t>(m_p.globals.size() - 1));
            // A static array is already built, so no DimArray is emitted for it.
            continue;
        }
        if (decl.isArray && !decl.bounds.empty())
        {
            // The bound expressions run here, so their errors are placed at the declaration itself
            // rather than at the start of the statement.
            m_line = decl.line;
            m_column = decl.column;
            PushArrayBounds(decl.bounds);
            // The last two flags are false and true for Dim; ReDim passes its Preserve flag and
            // false in the same places.
            ArraySpec spec{t.type, t.record, t.fixedLength, static_cast<uint8_t>(decl.bounds.size()),
                           false,  true};
            m_p.arrays.push_back(spec);
            // The spec index points at the ArraySpec just pushed; the bounds pushed by
            // PushArrayBounds precede the instruction, two values per dimension.
            Emit(Op::DimArray, 0, static_cast<uint16_t>(slot), static_cast<int32_t>(m_p.arrays.size() - 1));
        }
    }
}

// Each dimension's lower bound (Option Base when none is written) and upper
// bound as Longs, for DimArray.
void CodeGen::PushArrayBounds(const std::vector<Bound>& bounds)
{
    // The values go out in pairs, lower then upper, one pair per dimension. `(1 To 3, 5)` under
    // Option Base 0 pushes 1, 3, 0, 5.
    for (const auto& b : bounds)
    {
        if (b.lower)
            CompileExprAs(*b.lower, Scalar(VType::Long));
        else
            Emit(Op::PushLong, 0, 0, m_p.optionBase);
        CompileExprAs(*b.upper, Scalar(VType::Long));
    }
}

// ReDim of a member such as `r.Items(...)` or `.Items(...)`: the place must be storable, and its
// type must be an array or a Variant.
void CodeGen::CompileReDimOfMember(const VarDecl& decl, bool preserve)
{
    const Expr& place = *decl.place;
    if (!IsPlace(place))
        Fail(ErrorCode::Expected, place, "array");
    DeclType t = ObjectOf(place);
    if (!t.isArray && !IsVariant(t))
        Fail(ErrorCode::Expected, place, "array");
    // The member's array is dimensioned in a temporary and stored back: the array it had comes along, so
    // that Preserve keeps its elements and a fixed array refuses as a variable's does.
    int slot = TakeTemp();
    // The member's current value is read into the temporary first, so DimArray works on the
    // existing array.
    CompileExpr(place);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
    PushArrayBounds(decl.bounds);
    ArraySpec spec{t.type,   t.record, t.fixedLength, static_cast<uint8_t>(decl.bounds.size()),
                   preserve, false};
    m_p.arrays.push_back(spec);
    Emit(Op::DimArray, 0, static_cast<uint16_t>(slot), static_cast<int32_t>(m_p.arrays.size() - 1));
    // The redimensioned array is stored back through the same place path an assignment would use.
    Emit(Op::LoadLocal, 0, static_cast<uint16_t>(slot));
    EmitStoreToPlace(place);
    // Empty is stored so the temporary no longer holds the array before the slot is handed back.
    Emit(Op::PushEmpty);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
    GiveBackTemp(slot);
}

// For each name, a member place goes to CompileReDimOfMember. Otherwise the variable is looked up
// or created, then its bounds are pushed and DimArray is emitted with stmt.flag as Preserve.
void CodeGen::CompileReDim(const Stmt& stmt)
{
    for (const auto& decl : stmt.decls)
    {
        if (decl.place)
        {
            CompileReDimOfMember(decl, stmt.flag);
            continue;
        }
        Sym sym = Lookup(decl.name);
        if (!IsVariable(sym))
        {
            // With m_explicit, a name unknown to Lookup is an error. Without it, or when the name
            // is something other than a variable, a new local array is added under that name.
            if (m_explicit && sym.kind == SymKind::None)
                Fail(ErrorCode::VariableNotDefined, decl.line, decl.column, decl.name);
            DeclType t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, true);
            AddLocal(decl.name, t);
            sym = Lookup(decl.name);
        }
        DeclType t = sym.type;
        // An `As` clause on the ReDim overrides the variable's declared element type for this
        // ArraySpec.
        if (!decl.type.name.empty())
            t = ResolveType(decl.type, decl.suffix, decl.line, decl.column, true);
        PushArrayBounds(decl.bounds);
        ArraySpec spec{t.type,    t.record, t.fixedLength, static_cast<uint8_t>(decl.bounds.size()),
                       stmt.flag, false};
        m_p.arrays.push_back(spec);
        // Mode(sym) selects the local or global addressing of the variable's slot.
        Emit(Op::DimArray, Mode(sym), static_cast<uint16_t>(sym.index),
             static_cast<int32_t>(m_p.arrays.size() - 1));
    }
}

// A part of `s = s & ...` that runs no script or module code, so the variable cannot change while
// the parts are evaluated (literals, variables, operators, built-in functions, array elements).
bool CodeGen::IsQuietPart(const Expr& expr)
{
    // Checks recursively, so `s = s & Left$(t, 2) & "x"` qualifies only when `t` is a non-Object,
    // non-Variant variable and `Left$` is a built-in that is not shadowed.
    switch (expr.kind)
    {
    case ExprKind::Literal:
        return true;
    case ExprKind::Paren:
    case ExprKind::Unary:
        return IsQuietPart(*expr.object);
    case ExprKind::Binary:
        return IsQuietPart(*expr.object) && IsQuietPart(*expr.right);
    // A name is quiet when it is a variable of any type other than Object or Variant, or a
    // constant.
    case ExprKind::Name:
    {
        Sym sym = Lookup(expr.text);
        return (IsVariable(sym) && sym.type.type != VType::Object && sym.type.type != VType::Variant) ||
               sym.kind == SymKind::Const;
    }
    case ExprKind::Call:
    {
        // Only calls on a bare name are considered; member calls such as `o.f(x)` are never quiet.
        if (!expr.object || expr.object->kind != ExprKind::Name)
            return false;
        const Expr& callee = *expr.object;
        Sym sym = Lookup(callee.text);
        bool quietCallee = false;
        // A variable called with arguments is an array element read, quiet only for arrays whose
        // elements are not Object or Variant.
        if (IsVariable(sym))
            quietCallee =
                sym.type.isArray && sym.type.type != VType::Object && sym.type.type != VType::Variant;
        else if (sym.kind == SymKind::None && !(m_reg && !m_reg->FindGlobals(callee.text).empty()))
            quietCallee = FindBuiltin(callee.text + (callee.suffix == Suffix::String ? "$" : "")) != nullptr;
        if (!quietCallee)
            return false;
        // Every given argument must be quiet as well; omitted arguments (null values) are skipped.
        for (const Argument& arg : expr.args)
            if (arg.value && !IsQuietPart(*arg.value))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// `s = s & a & b` for a local String `s`: the parts are evaluated and turned to text in the order the
// concatenation would, then appended to `s` in place, so building a string in a loop stays linear.
bool CodeGen::CompileAppendInPlace(const Sym& sym, const Expr& value)
{
    // Only a plain local String qualifies: not an array, not fixed-length and not a record.
    if (sym.kind != SymKind::Local || sym.type.type != VType::String || sym.type.isArray ||
        sym.type.fixedLength != 0 || sym.type.record)
        return false;
    std::vector<const Expr*> parts;
    const Expr* e = &value;
    // `s & a & b` parses as `((s & a) & b)`. Walking down the left operands collects parts = [b,
    // a] and leaves e at `s`.
    while (e->kind == ExprKind::Binary && e->binary == BinaryOp::Concat)
    {
        parts.push_back(e->right.get());
        e = e->object.get();
    }
    // No parts (`s = s`), or a leftmost operand that is not a bare name (`s = a & s`), falls back
    // to the ordinary assignment.
    if (parts.empty() || e->kind != ExprKind::Name)
        return false;
    Sym head = Lookup(e->text);
    // The leftmost name must be the same local slot; more than 65535 parts also fall back.
    if (head.kind != SymKind::Local || head.index != sym.index || parts.size() > 0xFFFF)
        return false;
    for (const Expr* part : parts)
        if (!IsQuietPart(*part))
            return false;
    // Reverse iteration restores source order (a, then b). A part that is not a String scalar gets
    // ConcatText to turn it into text as `&` would.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    {
        DeclType t = CompileExpr(**it);
        if (t.type != VType::String || t.isArray)
            Emit(Op::ConcatText);
    }
    // The operand carries how many parts were pushed for AppendLocal to take.
    Emit(Op::AppendLocal, 0, static_cast<uint16_t>(sym.index), static_cast<int32_t>(parts.size()));
    return true;
}

// Outside its own function, or when m_proc is null, the name resolves by plain Lookup.
Sym CodeGen::PlaceSym(std::string_view name) const
{
    Sym sym = Lookup(name);
    if (sym.kind == SymKind::Proc && sym.index == m_procIndex && m_proc && m_proc->isFunction)
    {
        // Inside a function its name is the result's variable (`MakePt.X = 1`).
        sym.kind = SymKind::Local;
        sym.index = m_proc->resultSlot;
        sym.type = m_proc->returnType;
    }
    return sym;
}

// True for storage the generator can write back to: a variable, a record field reached through
// places, or an array element with positional arguments only.
bool CodeGen::IsPlace(const Expr& e)
{
    switch (e.kind)
    {
    case ExprKind::Name:
        return IsVariable(PlaceSym(e.text));
    case ExprKind::Member:
    {
        // A member with no object needs an enclosing With.
        if (!e.object && m_with.empty())
            return false;
        DeclType owner = e.object ? ObjectOf(*e.object) : WithObjectType();
        // The owner must be a single record (not an array of records) that has the named field.
        if (owner.type != VType::Record || owner.isArray || !owner.record ||
            owner.record->FindField(e.text) < 0)
            return false;
        // A member under With is accepted without rechecking the With target here.
        return !e.object || IsPlace(*e.object);
    }
    case ExprKind::Call:
    {
        // A named or omitted argument makes the expression something other than a storable
        // element.
        for (const auto& a : e.args)
            if (!a.value || !a.name.empty())
                return false;
        if (e.object->kind == ExprKind::Name)
        {
            Sym s = Lookup(e.object->text);
            return IsVariable(s) && s.type.isArray;
        }
        // An element of an array field counts only if the field itself sits in a place.
        return e.object->kind == ExprKind::Member && ObjectOf(*e.object).isArray && IsPlace(*e.object);
    }
    default:
        return false;
    }
}

// Copy, modify, write back. For `a(i).p.x = v`, EmitStoreToPlace comes here with holder `a(i).p`,
// writes x into the copy, then stores that record back through `a(i).p`. That store comes here
// again with holder `a(i)`, writes field p, and finally stores the element with StoreElem. The
// holder expression is compiled once to read it and again to store back.
void CodeGen::StoreFieldThrough(const Expr& holder, int field, int valueSlot)
{
    int record = TakeTemp();
    CompileExpr(holder);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(record));
    Emit(Op::LoadLocal, 0, static_cast<uint16_t>(valueSlot));
    Emit(Op::StoreField, 0, static_cast<uint16_t>(record), field);
    Emit(Op::LoadLocal, 0, static_cast<uint16_t>(record));
    EmitStoreToPlace(holder);
    GiveBackTemp(record);
}

// Expects the value on top of the stack. A bare name is stored directly; any other place saves the
// value in a temporary first, because the holder's slot or indices must be pushed before the
// value.
void CodeGen::EmitStoreToPlace(const Expr& place)
{
    if (place.kind == ExprKind::Name)
    {
        Sym sym = PlaceSym(place.text);
        EmitStore(sym, sym.type, false);
        return;
    }
    int value = TakeTemp();
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(value));
    if (place.kind == ExprKind::Member)
    {
        DeclType owner = place.object ? ObjectOf(*place.object) : WithObjectType();
        int f = owner.record->FindField(place.text);
        Sym holder =
            place.object && place.object->kind == ExprKind::Name ? PlaceSym(place.object->text) : Sym{};
        // A With over a variable or over an evaluated temporary (no place) is written in place
        // with StoreField.
        if (!place.object && (m_with.back().isVar || !m_with.back().place))
        {
            const WithInfo& w = m_with.back();
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(value));
            if (w.isVar)
                Emit(Op::StoreField, Mode(w.var), static_cast<uint16_t>(w.var.index), f);
            else
                Emit(Op::StoreField, 0, static_cast<uint16_t>(w.slot), f);
        }
        else if (IsVariable(holder))
        {
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(value));
            Emit(Op::StoreField, Mode(holder), static_cast<uint16_t>(holder.index), f);
        }
        else
            StoreFieldThrough(place.object ? *place.object : *m_with.back().place, f, value);
    }
    else
    {
        const Expr& array = *place.object;
        Sym holder = array.kind == ExprKind::Name ? Lookup(array.text) : Sym{};
        int copy = -1;
        // A holder that is not a plain variable is an array field of a record. Its array is copied
        // into a temporary, the element is written there, and the copy is stored back to the field
        // by the recursive call.
        if (!IsVariable(holder))
        {
            // An array field of a record: its elements change in a copy that is stored back.
            copy = TakeTemp();
            CompileExpr(array);
            Emit(Op::StoreLocal, 0, static_cast<uint16_t>(copy));
            holder.kind = SymKind::Local;
            holder.index = copy;
        }
        // n is the number of index values pushed, given to StoreElem.
        int32_t n = PushArguments(place.args);
        Emit(Op::LoadLocal, 0, static_cast<uint16_t>(value));
        Emit(Op::StoreElem, Mode(holder), static_cast<uint16_t>(holder.index), n);
        if (copy >= 0)
        {
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(copy));
            EmitStoreToPlace(array);
            GiveBackTemp(copy);
        }
    }
    GiveBackTemp(value);
}

// The name is the prefix plus the slot number, e.g. slot 7 gives the prefix followed by "7". It is
// entered into m_locals so Lookup resolves it to that slot.
ExprPtr CodeGen::HiddenName(int slot, const Expr& at)
{
    // A name no source can spell, for a temporary that a synthetic place reads.
    auto name = std::make_unique<Expr>();
    name->kind = ExprKind::Name;
    name->line = at.line;
    name->column = at.column;
    name->text = "\x01" + std::to_string(slot);
    m_locals[name->text] = slot;
    return name;
}

// Copies a place tree and evaluates each index argument once, now, into a temporary that the copy
// reads by a hidden name. For `With a(i + 1)`, `i + 1` is computed once, so `.x = 1` in the body
// keeps writing the same element even if `i` changes.
ExprPtr CodeGen::ClonePlace(const Expr& place, std::vector<int>& temps)
{
    auto copy = std::make_unique<Expr>();
    copy->kind = place.kind;
    copy->line = place.line;
    copy->column = place.column;
    copy->text = place.text;
    copy->suffix = place.suffix;
    if (place.kind == ExprKind::Name)
        return copy;
    if (place.kind == ExprKind::Member)
    {
        // A member with no object takes the enclosing With's target: its fixed place when it has
        // one, otherwise a hidden name for its slot.
        if (place.object)
            copy->object = ClonePlace(*place.object, temps);
        else
        {
            const WithInfo& w = m_with.back();
            std::vector<int> none;
            copy->object = w.place ? ClonePlace(*w.place, none) : HiddenName(w.slot, place);
        }
        return copy;
    }
    copy->object = ClonePlace(*place.object, temps);
    for (const auto& a : place.args)
    {
        // Each temporary is added to temps; the caller hands them back after the With body.
        int slot = TakeTemp();
        CompileExpr(*a.value);
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
        temps.push_back(slot);
        copy->args.push_back(Argument{"", HiddenName(slot, *a.value)});
    }
    return copy;
}

const Expr* CodeGen::FixPlace(const Expr& place, std::vector<int>& temps)
{
    // m_synthetic keeps the clone, so the returned pointer stays valid for the whole With body.
    m_synthetic.push_back(ClonePlace(place, temps));
    return m_synthetic.back().get();
}

void CodeGen::CompileAssign(const Stmt& stmt, bool isSet)
{
    // Set from the Err object's name flags m_errAsObject for the value's compilation.
    m_errAsObject = isSet && IsErrObjectName(*stmt.value);
    const Expr& target = *stmt.target;
    if (target.kind == ExprKind::Name)
    {
        Sym sym = Lookup(target.text);
        // Inside a function, assigning to its own name writes the result slot, converted to the
        // return type; Set also checks the class and uses SetVar.
        if (sym.kind == SymKind::Proc && sym.index == m_procIndex && m_proc->isFunction)
        {
            DeclType t = CompileExpr(*stmt.value);
            ConvertTo(t, m_proc->returnType);
            if (isSet)
                CheckSetClass(t, m_proc->returnType);
            Emit(isSet ? Op::SetVar : Op::StoreLocal, 0, static_cast<uint16_t>(m_proc->resultSlot));
            return;
        }
        // An unknown name that the registry has as a global is assigned through that global's
        // property (the value is passed along), and the call's result is popped. Any other unknown
        // name is declared implicitly.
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
        // The in-place append is tried for Let only; when it declines, nothing has been emitted
        // yet and the general path runs.
        if (!isSet && CompileAppendInPlace(sym, *stmt.value))
            return;
        DeclType t = CompileExpr(*stmt.value);
        EmitStore(sym, t, isSet);
        return;
    }
    if (target.kind == ExprKind::Call && target.object->kind == ExprKind::Name)
    {
        Sym sym = Lookup(target.object->text);
        // `masks(2) = v` on a non-array Object variable goes to its default member.
        if (IsVariable(sym) && !sym.type.isArray && sym.type.type == VType::Object)
        {
            // `masks(2) = v` on an object variable: its default member's Let.
            EmitLoad(sym);
            ApplyArgumentsToResult(sym.type, target.args, *target.object, stmt.value.get(), isSet);
            Emit(Op::Pop);
            return;
        }
        if (IsVariable(sym))
        {
            // Indices are pushed before the value. The value is converted to the element type only
            // when the variable is declared as an array; a Variant holding an array keeps the
            // value as is.
            DeclType elem = sym.type;
            elem.isArray = false;
            int32_t n = PushArguments(target.args);
            DeclType t = CompileExpr(*stmt.value);
            if (sym.type.isArray)
            {
                ConvertTo(t, elem);
                if (isSet)
                    CheckSetClass(t, elem);
            }
            Emit(isSet ? Op::StoreElem : Op::StoreElem, Mode(sym), static_cast<uint16_t>(sym.index), n);
            return;
        }
    }
    if (target.kind == ExprKind::Member)
    {
        // DeclType{} stands in for the owner when there is neither an object nor a With, so the
        // Fail below can report it.
        DeclType owner =
            target.object ? ObjectOf(*target.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (!target.object && m_with.empty())
            Fail(ErrorCode::InvalidUse, target, "a member without With");
        if (owner.type == VType::Record && owner.record)
        {
            int f = owner.record->FindField(target.text);
            if (f < 0)
                Fail(ErrorCode::MemberNotFound, target, target.text);
            // The record lives in a variable, or in an array element: written in place.
            const Expr* holder = target.object.get();
            // Compound holders such as `r.p.x` or `a(i).p.x`, or a With over a fixed place, go
            // through EmitStoreToPlace. A plain name, `name(args)` and a With over a variable or
            // temporary are handled by single instructions below.
            if ((!holder && m_with.back().place && !m_with.back().isVar) ||
                (holder && holder->kind != ExprKind::Name &&
                 !(holder->kind == ExprKind::Call && holder->object->kind == ExprKind::Name) &&
                 IsPlace(*holder)))
            {
                CompileExpr(*stmt.value);
                EmitStoreToPlace(target);
                return;
            }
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
            // PlaceSym lets `MakePt.X = 1` inside function MakePt write the result's field.
            if (holder->kind == ExprKind::Name)
            {
                Sym sym = PlaceSym(holder->text);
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
                    // For `a(i).x = v`: indices, value, then StoreElemField with the field number.
                    // The index count n is carried by the Nop emitted right after.
                    int32_t n = PushArguments(holder->args);
                    CompileExpr(*stmt.value);
                    Emit(Op::StoreElemField, Mode(sym), static_cast<uint16_t>(sym.index), f);
                    Emit(Op::Nop, 0, 0, n);
                    return;
                }
            }
            Fail(ErrorCode::InvalidUse, target, "a record field here");
        }
        // On an object of a known class the registry's member receives the value; no such member
        // is an error.
        if (owner.type == VType::Object && owner.cls && m_reg)
        {
            auto members = m_reg->FindMembers(owner.cls, target.text);
            if (members.empty())
                Fail(ErrorCode::MemberNotFound, target, target.text);
            CompileExternCall(members, {}, target, target.object.get(), true, stmt.value.get());
            Emit(Op::Pop);
            return;
        }
        // Otherwise the member is resolved by name at run time, as a Let or a Set according to the
        // statement.
        if (target.object)
            CompileLateCall(*target.object, target.text, {}, isSet ? LateKind::Set : LateKind::Let,
                            stmt.value.get());
        else
        {
            EmitWithLoad();
            CompileExpr(*stmt.value);
            // The With target is loaded before the value; the member name is passed as a constant
            // and the value is the one argument.
            Emit(Op::CallLate, static_cast<uint8_t>(isSet ? LateKind::Set : LateKind::Let),
                 Operand16(AddConst(Value::Utf8(target.text))), 1);
        }
        Emit(Op::Pop);
        return;
    }
    if (target.kind == ExprKind::Call && target.object->kind == ExprKind::Member)
    {
        const Expr& member = *target.object;
        DeclType owner =
            member.object ? ObjectOf(*member.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        // `r.Tags(1) = 3`: the value is converted to the element type before the store.
        if (owner.type == VType::Record && !isSet && IsPlace(target))
        {
            // `r.Tags(1) = 3`: an element of a record's array field.
            DeclType elem = ObjectOf(target);
            DeclType t = CompileExpr(*stmt.value);
            ConvertTo(t, elem);
            EmitStoreToPlace(target);
            return;
        }
        if (owner.type == VType::Object && owner.cls && m_reg)
        {
            auto members = m_reg->FindMembers(owner.cls, member.text);
            if (members.empty())
                Fail(ErrorCode::MemberNotFound, member, member.text);
            // When ForwardingMember picks a member for this argument count, that member is read
            // with no arguments and the arguments go to its result's default member.
            if (const MemberInfo* none = ForwardingMember(members, target.args.size()))
            {
                // `obj.Masks(2) = v`: the member read, then its result's default member assigned.
                DeclType result = CompileExternCall({none}, {}, member, member.object.get(), false, nullptr);
                ApplyArgumentsToResult(result, target.args, member, stmt.value.get(), isSet);
                Emit(Op::Pop);
                return;
            }
            // Otherwise the arguments and the value go to the member's own assignment.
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
    // Any other target shape, such as a literal or a late-bound call on a With member with
    // arguments, is rejected.
    Fail(ErrorCode::InvalidUse, target, "this assignment target");
}

// The call's value is always discarded with Pop. Resolution order for a bare name: the script's
// procedures, then registry globals, then the default member of something called with arguments,
// then built-ins; anything else is ProcedureNotDefined.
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
                    CompileExternCall(globals, stmt.args, target, nullptr, false, nullptr,
                                      CallUse::Statement);
                    Emit(Op::Pop);
                    return;
                }
                // Tried only when arguments are given; without arguments the name falls through to
                // the built-ins.
                if (!stmt.args.empty() && CompileDefaultMemberCall(target, stmt.args))
                {
                    Emit(Op::Pop);
                    return;
                }
            }
            bool dollar = false;
            // FindBuiltin reports through `dollar` whether the `$` form was matched, and
            // CompileBuiltinCall takes that flag along.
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
        // Parenthesised arguments plus statement arguments, as in `f(1) 2`, are a syntax error.
        if (!stmt.args.empty())
            Fail(ErrorCode::SyntaxError, target);
        CompileCall(target, true);
        Emit(Op::Pop);
        return;
    }
    // Any other expression is evaluated for its effects and its value dropped.
    CompileExpr(target);
    Emit(Op::Pop);
}

// Emits the test and one conditional jump with no target. The jump's position goes into patches
// for the caller to point once the target is known.
void CodeGen::CompileCondition(const Expr& expr, bool jumpIfFalse, std::vector<uint32_t>& patches)
{
    CompileExpr(expr);
    patches.push_back(Emit(jumpIfFalse ? Op::JumpFalse : Op::JumpTrue));
}

// Each false test jumps to the next branch. Each body ends with a jump to the end, except the last
// branch when there is no Else. If/ElseIf/Else thus gets two jumps to the end, patched after the
// Else body.
void CodeGen::CompileIf(const Stmt& stmt)
{
    std::vector<uint32_t> toEnd;
    for (size_t i = 0; i < stmt.branches.size(); ++i)
    {
        const Branch& b = stmt.branches[i];
        std::vector<uint32_t> toNext;
        m_line = b.condition->line;
        m_column = b.condition->column;
        // m_headOf becomes the ElseIf's Line, so the MarkHead below maps it to the start of this
        // body; for the first branch it is still the If's Line from CompileStatement.
        if (i > 0)
            m_headOf = Emit(Op::Line, 0, 0, m_line); // an ElseIf that fails goes into its body, as an If does
        CompileCondition(*b.condition, true, toNext);
        MarkHead();
        CompileBlock(b.body);
        if (i + 1 < stmt.branches.size() || stmt.hasElse)
            toEnd.push_back(Emit(Op::Jump));
        // A false test lands on the next ElseIf's Line, the Else body, or the end.
        for (auto p : toNext)
            Patch(p, Here());
    }
    if (stmt.hasElse)
        CompileBlock(stmt.elseBody);
    for (auto p : toEnd)
        Patch(p, Here());
}

// The subject is evaluated once into a temporary and compared clause by clause; the first clause
// that matches jumps into its body.
void CodeGen::CompileSelect(const Stmt& stmt)
{
    int subject = AddTemp();
    CompileExpr(*stmt.target);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(subject));
    // An error in the subject under Resume Next goes on at the first Case test.
    MarkHead();
    std::vector<uint32_t> toEnd;
    for (const auto& block : stmt.cases)
    {
        std::vector<uint32_t> toBody;
        std::vector<uint32_t> toNext;
        uint32_t caseLine = UINT32_MAX;
        if (!block.isElse)
        {
            // A Case whose test fails goes into its body under Resume Next, as an If does; without a place
            // of its own it would go back to the Select's first test and fail there for ever.
            if (!block.clauses.empty())
            {
                m_line = block.clauses.front().value->line;
                m_column = block.clauses.front().value->column;
                caseLine = Emit(Op::Place);
            }
            for (const auto& clause : block.clauses)
            {
                m_line = clause.value->line;
                m_column = clause.value->column;
                Emit(Op::LoadLocal, 0, static_cast<uint16_t>(subject));
                CompileExpr(*clause.value);
                // `Case 1 To 5`: subject >= 1, else skip to the next clause; then subject <= 5
                // jumps into the body. With subject 7, Ge passes, Le fails, and the next clause is
                // tried.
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
                // `Case Is > 3` uses the written operator; a plain value uses equality.
                ValueOp op = clause.kind == CaseClause::Kind::Is ? ToValueOp(clause.op) : ValueOp::Eq;
                Emit(Op::Binary, static_cast<uint8_t>(op));
                toBody.push_back(Emit(Op::JumpTrue));
            }
            // No clause matched: on to the next Case.
            toNext.push_back(Emit(Op::Jump));
        }
        // Case Else has no tests; its body follows directly.
        for (auto p : toBody)
            Patch(p, Here());
        if (caseLine != UINT32_MAX)
            m_p.resumeNext[caseLine] = Here();
        CompileBlock(block.body);
        // Every body ends with a jump past the whole Select, the last one included.
        toEnd.push_back(Emit(Op::Jump));
        for (auto p : toNext)
            Patch(p, Here());
    }
    for (auto p : toEnd)
        Patch(p, Here());
}

// The counter or element must be a bare name. An unknown name is declared implicitly
// (LookupOrDeclare) and must then be a variable.
Sym CodeGen::LoopVariable(const Expr& target, const char* what)
{
    if (target.kind != ExprKind::Name)
        Fail(ErrorCode::InvalidUse, target, what);
    Sym sym = Lookup(target.text);
    if (sym.kind == SymKind::None)
        sym = LookupOrDeclare(target);
    if (!IsVariable(sym))
        Fail(ErrorCode::InvalidUse, target, what);
    return sym;
}

void CodeGen::CompileFor(const Stmt& stmt)
{
    const Expr& counterExpr = *stmt.target;
    Sym counter = LoopVariable(counterExpr, "a For counter");
    // The fast path needs a local Long counter. ForLongTest and ForLongStep carry the limit's
    // offset from the counter's slot in 8 bits, so the step and limit temporaries must lie within
    // 255 slots of the counter.
    bool fastLong =
        counter.kind == SymKind::Local && counter.type.type == VType::Long && !counter.type.isArray;
    DeclType tempType = fastLong ? Scalar(VType::Long) : Scalar(VType::Variant);
    int limit = AddTemp(tempType);
    int step = AddTemp(tempType);
    if (fastLong && (step - counter.index > 255 || limit - counter.index > 255))
        fastLong = false;
    // Start, limit and step are evaluated once, before the first test.
    DeclType startType = CompileExpr(*stmt.value);
    // When FoldConstant turns a non-Long constant start into a Long, the start is treated as a
    // Long.
    if (fastLong && startType.type != VType::Long && !IsVariant(startType) && !startType.isArray &&
        FoldConstant(VType::Long))
        startType = Scalar(VType::Long); // `For i = 0 To ...`: no conversion each time the loop starts
    DeclType limitType = CompileExpr(*stmt.to);
    if (fastLong)
        ConvertTo(limitType, Scalar(VType::Long));
    // The start stays on the stack while limit and step are computed, then goes into the counter.
    // In `For i = 1 To i + 5` the limit reads the old `i`.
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
    // A For whose start, limit or step fails goes on after its Next: its limit and step would be Empty, and
    // a loop that steps by Empty never ends.
    const uint32_t head = m_headOf;
    // Clearing m_headOf keeps CompileStatement from mapping the For's Line to the loop body; it is
    // mapped after the loop below.
    m_headOf = UINT32_MAX;
    uint32_t test = 0;
    if (fastLong)
    {
        // The fast test sits before top, so it runs only on entry; ForLongStep is handed the
        // test's position.
        test = Emit(Op::ForLongTest, static_cast<uint8_t>(limit - counter.index),
                    static_cast<uint16_t>(counter.index));
    }
    // The generic path loops back here, reloading the counter and testing it each turn.
    uint32_t top = Here();
    if (!fastLong)
    {
        EmitLoad(counter);
        test = Emit(Op::ForTest, 0, static_cast<uint16_t>(limit));
    }
    CompileBlock(stmt.body);
    m_line = stmt.line;
    m_column = stmt.column;
    uint32_t control = UINT32_MAX; // the Next's own work, whose errors go on after the loop too
    if (fastLong)
    {
        // It takes the statement's place itself when it overflows: no instruction more in the loop.
        control = Emit(Op::ForLongStep, static_cast<uint8_t>(limit - counter.index),
                       static_cast<uint16_t>(counter.index), static_cast<int32_t>(test));
    }
    else
    {
        // The step takes the Next's place itself, where the counter is loaded: no instruction more in the
        // loop, and a Resume there loads it again.
        control = Here();
        EmitLoad(counter);
        Emit(Op::ForStep, 0, static_cast<uint16_t>(step), static_cast<int32_t>(control));
        EmitStore(counter, Scalar(VType::Variant), false);
        Emit(Op::Jump, 0, 0, static_cast<int32_t>(top));
    }
    // The test's exit and every Exit For land just past the loop.
    Patch(test, Here());
    for (auto p : m_forLoops.back().exits)
        Patch(p, Here());
    m_forLoops.pop_back();
    if (head != UINT32_MAX)
        m_p.resumeNext[head] = Here();
    m_p.resumeNext[control] = Here();
}

void CodeGen::CompileForEach(const Stmt& stmt)
{
    const Expr& element = *stmt.target;
    Sym sym = LoopVariable(element, "a For Each element");
    // The slots at state and state + 1 are used by this loop and cleared after it; the two
    // following AddTemp calls reserve further slots.
    int state = AddTemp();
    AddTemp();
    AddTemp();
    CompileExpr(*stmt.value);
    // ForEachInit's target is patched to just past the loop, so a failed or empty start skips the
    // body.
    uint32_t init = Emit(Op::ForEachInit, 0, static_cast<uint16_t>(state));
    // A For Each that cannot start, or cannot take its next element, goes on after its Next: an enumeration
    // that failed once fails again, and going back to it would never end. Taking the next element is the
    // statement's own place, so that an error there is not taken for one of the last statement of the body.
    const uint32_t head = m_headOf;
    m_headOf = UINT32_MAX;
    const uint32_t next = Emit(Op::ForEachNext, 0, static_cast<uint16_t>(state));
    const uint32_t control = next;
    // The element's class is the script class's id when there is one, otherwise its engine class.
    uint16_t cls = sym.type.cls ? sym.type.cls->id : sym.type.engineClass;
    if (sym.type.type == VType::Object && cls && !sym.type.isArray)
    {
        // A variable of a class takes each item through a checked cast to that class; its errors are the
        // For Each statement's.
        Emit(Op::Convert, static_cast<uint8_t>(VType::Object), cls, stmt.line);
        EmitStore(sym, sym.type, true);
    }
    else
        EmitStore(sym, Scalar(VType::Variant), sym.type.type == VType::Object);
    m_forLoops.emplace_back();
    CompileBlock(stmt.body);
    m_line = stmt.line;
    m_column = stmt.column;
    // Each turn ends by going back to ForEachNext, which exits to just past the loop when no
    // element is left.
    Emit(Op::Jump, 0, 0, static_cast<int32_t>(control));
    Patch(init, Here());
    Patch(next, Here());
    for (auto p : m_forLoops.back().exits)
        Patch(p, Here());
    m_forLoops.pop_back();
    if (head != UINT32_MAX)
        m_p.resumeNext[head] = Here();
    m_p.resumeNext[control] = Here();
    // The enumeration state holds the collection: let it go.
    Emit(Op::PushEmpty);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(state));
    Emit(Op::PushEmpty);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(state + 1));
}

// Goes back to the statement's Line instruction only when nothing has been emitted since it.
uint32_t CodeGen::LoopTop() const
{
    // A loop that tests at its head goes back to its statement's own line each turn, so that its test fails
    // as its own statement: not as the body's last one, whose Resume Next place is somewhere else.
    return m_headOf != UINT32_MAX && m_headOf + 1 == Here() ? m_headOf : Here();
}

void CodeGen::EmitLoopBack(uint32_t top)
{
    // Back to the statement's line in the jump itself, without a dispatch of the line each turn.
    const bool toLine = top < Here() && m_p.code[top].op == Op::Line;
    Emit(toLine ? Op::JumpHead : Op::Jump, 0, 0, static_cast<int32_t>(top));
}

// Pre-test loops jump out when the test ends the loop: While jumps on false and Until on true. `Do
// Until x > 3` emits JumpTrue to the end.
void CodeGen::CompileDo(const Stmt& stmt)
{
    uint32_t top = stmt.preTest != LoopTest::None ? LoopTop() : Here();
    std::vector<uint32_t> toEnd;
    // m_doLoops is pushed before the condition, so every Exit Do in the body is patched below.
    m_doLoops.emplace_back();
    if (stmt.preTest != LoopTest::None)
        CompileCondition(*stmt.condition, stmt.preTest == LoopTest::While, toEnd);
    MarkHead();
    CompileBlock(stmt.body);
    // The Loop's test gets a Line of its own; While jumps back on true and Until on false.
    if (stmt.postTest != LoopTest::None)
    {
        m_line = stmt.condition->line;
        m_column = stmt.condition->column;
        m_headOf = Emit(Op::Line, 0, 0, m_line);
        CompileExpr(*stmt.condition);
        Emit(stmt.postTest == LoopTest::While ? Op::JumpTrue : Op::JumpFalse, 0, 0,
             static_cast<int32_t>(top));
        MarkHead(); // a Loop While or Until that fails leaves the loop
    }
    else
        EmitLoopBack(top);
    for (auto p : toEnd)
        Patch(p, Here());
    for (auto p : m_doLoops.back().exits)
        Patch(p, Here());
    m_doLoops.pop_back();
}

// Same layout as `Do While ... Loop`. No m_doLoops entry is pushed, so an Exit Do inside refers to
// an enclosing Do.
void CodeGen::CompileWhile(const Stmt& stmt)
{
    uint32_t top = LoopTop();
    std::vector<uint32_t> toEnd;
    CompileCondition(*stmt.value, true, toEnd);
    MarkHead();
    CompileBlock(stmt.body);
    EmitLoopBack(top);
    for (auto p : toEnd)
        Patch(p, Here());
}

void CodeGen::CompilePrint(const Stmt& stmt)
{
    // `obj.Print items` on a module object whose class has a Print method (the run time's debug object)
    // hands it the formatted text; without one, the text goes to the debug output.
    const MemberInfo* printMember = nullptr;
    // stmt.value holds the object of `obj.Print`; only the first registry member named Print is
    // looked at.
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
    // The object is pushed before any text, so it sits beneath the argument of the call made
    // below.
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
            // `Spc(n)` and `Tab(n)` are print positioning only when written with one argument and
            // the name is not the script's own.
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
        // A comma moves to the next print zone. Only the last item's separator decides the
        // newline: `Print a;` ends with ';' and prints none.
        if (item.separator == ',')
            Emit(Op::PrintZone);
        newline = item.separator == 0;
    }
    if (printMember)
    {
        // PrintEnd gets operand 2 here rather than the newline and file flags; the result is
        // passed to the Print member as its one by-value argument, and the call's value is popped.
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
    // No label counts as "0". "0" and "-1" need no label: operand 1 marks -1, 0 marks 0, and the
    // target is -1.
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
    // Resume modes: 0 for Resume or `Resume 0`, 1 for Resume Next, 2 with a label.
    if (stmt.detail.empty() || stmt.detail == "0")
        Emit(Op::Resume, 0);
    else if (stmt.detail == "Next")
        Emit(Op::Resume, 1);
    else
        JumpToLabel(Op::Resume, stmt.detail, 2);
}

// Emits a Line instruction, except for labels, Const and a Dim with no bounds to evaluate. While
// m_headOf still points at it after the body, its Resume Next target becomes the next statement.
// Compound statements call MarkHead earlier to move that target.
void CodeGen::CompileStatement(const Stmt& stmt)
{
    m_line = stmt.line;
    m_column = stmt.column;
    // Names declared and With blocks entered since may answer differently from here on.
    m_objectOf.clear();
    uint32_t linePc = UINT32_MAX;
    // A Dim runs code only for the bounds of a fixed array: an error there is at the Dim's own line.
    bool dimRunsCode = false;
    if (stmt.kind == StmtKind::Dim)
        for (const auto& decl : stmt.decls)
            dimRunsCode = dimRunsCode || (decl.isArray && !decl.bounds.empty());
    if (stmt.kind != StmtKind::Label && (stmt.kind != StmtKind::Dim || dimRunsCode) &&
        stmt.kind != StmtKind::Const)
        linePc = Emit(Op::Line, 0, 0, stmt.line);
    m_headOf = linePc;
    CompileStatementBody(stmt);
    if (linePc != UINT32_MAX && m_headOf == linePc)
        MarkHead();
}

// Maps the pending Line to the current position for Resume Next and clears it, so each Line is
// mapped at most once.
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
    case StmtKind::Enum:
    case StmtKind::Procedure:
        Fail(ErrorCode::InvalidInsideProcedure, stmt.line, stmt.column);
    case StmtKind::Dim:
        CompileDim(stmt);
        break;
    case StmtKind::Const:
        for (const auto& decl : stmt.decls)
        {
            // Constants are evaluated now and emit no code.
            Value v = TypedConstValue(decl);
            m_localConsts[Lower(decl.name)] = std::move(v);
        }
        break;
    case StmtKind::Label:
        // A numeric label is also a line number, clamped: "100" gives 100, and "99999999999" gives
        // INT32_MAX.
        m_labels[Lower(stmt.detail)] = Here();
        if (!stmt.detail.empty() && stmt.detail.find_first_not_of("0123456789") == std::string::npos)
        {
            long long number = std::strtoll(stmt.detail.c_str(), nullptr, 10);
            m_p.numberedLines.emplace_back(Here(),
                                           static_cast<int32_t>(std::min<long long>(number, INT32_MAX)));
        }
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
        // Exit For and Exit Do go to the innermost loop of their kind. Any other Exit, including
        // one with no such loop, leaves the procedure.
        if (stmt.detail == "For" && !m_forLoops.empty())
            m_forLoops.back().exits.push_back(Emit(Op::Jump));
        else if (stmt.detail == "Do" && !m_doLoops.empty())
            m_doLoops.back().exits.push_back(Emit(Op::Jump));
        else
        {
            // Exit Sub, Function and Property clear Err, as every On Error and Resume does.
            Emit(Op::ErrClear);
            // The jump's target is filled in from m_exitProc once the procedure's exit is known.
            m_exitProc.push_back(Emit(Op::Jump));
        }
        break;
    case StmtKind::With:
    {
        DeclType t = ObjectOf(*stmt.target);
        if (stmt.target->kind == ExprKind::Name)
        {
            Sym var = Lookup(stmt.target->text);
            // A With over a record variable writes its fields in the variable itself, with no
            // copy.
            if (IsVariable(var) && var.type.type == VType::Record && !var.type.isArray)
            {
                MarkHead();
                m_with.push_back({0, t, true, var, stmt.target.get()});
                CompileBlock(stmt.body);
                m_with.pop_back();
                break;
            }
        }
        // A record in an element or field uses a fixed place, so its indices are evaluated once
        // for the whole block.
        if (t.type == VType::Record && !t.isArray && stmt.target->kind != ExprKind::Name &&
            IsPlace(*stmt.target))
        {
            // A record in an element or a field: `.x = 1` writes there.
            std::vector<int> temps;
            const Expr* place = FixPlace(*stmt.target, temps);
            MarkHead();
            m_with.push_back({-1, t, false, Sym{}, place});
            CompileBlock(stmt.body);
            m_with.pop_back();
            for (int slot : temps)
                GiveBackTemp(slot);
            break;
        }
        // Anything else is evaluated once into a temporary and cleared to Empty after the block,
        // so the temporary no longer holds the value.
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
        // OnGoTo is followed by one Jump per label; the count operand tells how many follow. `On k
        // GoTo a, b` emits OnGoTo 2, then Jump a and Jump b.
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
        // A debugger snippet runs while its script is stopped: a breakpoint in it would stop nothing new.
        if (!m_snippet)
            Emit(Op::Stop);
        break;
    case StmtKind::Beep:
        Emit(Op::Beep);
        break;
    case StmtKind::MidAssign:
    {
        // args[0] is the variable, args[1] the start, and args[2] an optional length; the last
        // operand tells MidAssign whether a length was pushed.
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
            // Erase accepts only names of existing variables.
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
        // The file name is pushed before the file number.
        CompileExpr(*stmt.value);
        CompileExprAs(*stmt.target, Scalar(VType::Long));
        // Modes: Output 1, Append 2, Binary 3, anything else 0. Access: Read 1, Write 2, none 0,
        // anything else 3.
        uint8_t mode = NamesEqual(stmt.detail, "Output")   ? 1
                       : NamesEqual(stmt.detail, "Append") ? 2
                       : NamesEqual(stmt.detail, "Binary") ? 3
                                                           : 0;
        uint16_t access = stmt.access == "Read"    ? 1
                          : stmt.access == "Write" ? 2
                          : stmt.access.empty()    ? 0
                                                   : 3;
        Emit(Op::FileOpen, mode, access);
        break;
    }
    case StmtKind::Close:
        for (const auto& e : stmt.exprs)
            CompileExprAs(*e, Scalar(VType::Long));
        // `Close` with no numbers passes a count of 0.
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
            // The file number is evaluated again for each variable read.
            CompileExprAs(*stmt.target, Scalar(VType::Long));
            Emit(stmt.kind == StmtKind::Input ? Op::FileInput : Op::FileLineInput);
            EmitStore(sym, Scalar(VType::Variant), false);
        }
        break;
    }
}

} // namespace quill::gen
