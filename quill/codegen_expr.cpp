// Code generator: expressions, calls of procedures, built-ins and module members.
#include "quill/codegen_internal.h"

namespace quill::gen
{

// ---- Expressions ----------------------------------------------------------------------------------

bool CodeGen::IsErrObjectName(const Expr& expr) const
{
    // True only for a bare `Err` written without a type suffix, and only while no symbol of that
    // name is declared. A user's own variable or procedure named Err shadows the object, and the
    // name then compiles like any other.
    return expr.kind == ExprKind::Name && expr.suffix == Suffix::None && NamesEqual(expr.text, "Err") &&
           Lookup("Err").kind == SymKind::None;
}

bool CodeGen::IsLanguageName(const Expr& expr) const
{
    // Names that stand for something without a declaration: Erl, a module's constants and functions.
    if (NamesEqual(expr.text, "Erl") && expr.suffix == Suffix::None)
        return true;
    // `m_reg` may be null, and then only Erl counts. Otherwise any registered module constant, or
    // any global with at least one registered form, is a name that needs no declaration.
    return m_reg && (m_reg->FindConstant(expr.text) || !m_reg->FindGlobals(expr.text).empty());
}

const Expr& CodeGen::WholeArrayName(const Expr& expr) const
{
    // Only a call with no arguments on a bare name qualifies. `arr()` on an array variable yields
    // the name node, so callers treat it as the whole array. Anything else, including `f()` on a
    // procedure or `v()` on a scalar, comes back unchanged.
    if (expr.kind != ExprKind::Call || !expr.args.empty() || !expr.object ||
        expr.object->kind != ExprKind::Name)
        return expr;
    Sym sym = Lookup(expr.object->text);
    return IsVariable(sym) && sym.type.isArray ? *expr.object : expr;
}

DeclType CodeGen::CompileExprAs(const Expr& expr, const DeclType& want)
{
    // The Err shortcut applies only to a plain Object target that has no class, is not an array
    // and has no engine class. Any other target compiles Err like every other name, through
    // `CompileExpr`.
    if (want.type == VType::Object && !want.isArray && !want.cls && IsErrObjectName(expr))
    {
        // Err handed to an object parameter is the Err object itself, not its Number.
        Emit(Op::ErrGet, 4);
        DeclType t = Scalar(VType::Object);
        t.engineClass = static_cast<uint16_t>(EngineClass::ErrObject);
        return t;
    }
    // The expression is compiled first and then converted to the wanted type. When `want` is a
    // Variant, the expression's own static type is returned, so a caller can still use what it is
    // known to hold. Otherwise `want` itself is returned.
    DeclType t = CompileExpr(expr);
    ConvertTo(t, want);
    return IsVariant(want) ? t : want;
}

DeclType CodeGen::CompileExpr(const Expr& expr)
{
    // Each case emits code that leaves one value on the stack and returns that value's static
    // type. Kinds not listed fall out of the switch and report Variant.
    switch (expr.kind)
    {
    case ExprKind::Literal:
    {
        // `Nothing` is pushed as a constant but typed as an Object, so a `Set` or an `Is` against
        // it checks as an object.
        if (expr.literal == LiteralKind::Nothing)
        {
            Emit(Op::PushConst, 0, 0, AddConst(Value::Nothing()));
            return Scalar(VType::Object);
        }
        // The literal's value is taken from the constant folder and pushed directly. Empty and
        // Null have no scalar type of their own, so they report Variant.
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
        // A unary operator on a constant folds at compile time. For example, `-5` pushes the
        // constant -5 and no `Negate` is emitted. A folded Null still reports Variant.
        if (auto v = TryConst(expr))
        {
            EmitConst(*v);
            return Scalar(v->Type() == VType::Null ? VType::Variant : v->Type());
        }
        DeclType t = CompileExpr(*expr.object);
        if (expr.unary == UnaryOp::Plus)
            return t;
        // "Typed" means a declared, non-Variant scalar. `Negate` receives 1 in that case and 0
        // otherwise, so the instruction learns whether the operand's type is known statically.
        bool typed = !IsVariant(t) && !t.isArray;
        if (expr.unary == UnaryOp::Negate)
        {
            Emit(Op::Negate, 0, typed ? 1 : 0);
            // Negating a plain numeric keeps its type: `-n` on a Long stays Long. Anything else is
            // reported as Variant.
            return typed && IsPlainNumeric(t.type) ? t : Scalar(VType::Variant);
        }
        Emit(Op::Not);
        // `Not` keeps the static type only for Boolean, Long and Integer operands. A Byte, a
        // Double or any Variant result reports Variant.
        return typed && (t.type == VType::Boolean || t.type == VType::Long || t.type == VType::Integer)
                   ? t
                   : Scalar(VType::Variant);
    }
    case ExprKind::Binary:
        return CompileBinary(expr);
    case ExprKind::Call:
        return CompileCall(expr, false);
    case ExprKind::Member:
        // A member that names an enumeration value folds to a Long constant before any member
        // lookup is tried.
        if (auto v = EnumMember(expr))
        {
            EmitConst(*v);
            return Scalar(VType::Long);
        }
        return CompileMember(expr, nullptr, false);
    case ExprKind::New:
    {
        // A class registered by a module wins over an engine class of the same name.
        // `FindEngineClass` is asked only when no module class was found, and an id of 0 means no
        // engine class either.
        const ClassInfo* cls = m_reg ? m_reg->FindClass(expr.text) : nullptr;
        if (uint16_t id = cls ? 0 : FindEngineClass(expr.text))
        {
            // An engine class that cannot be created fails here. The code after a `Fail` relies on
            // it not returning, since `cls` is dereferenced once `!cls` has failed.
            if (!EngineClassCreatable(id))
                Fail(ErrorCode::InvalidNew, expr);
            Emit(Op::New, 0, id);
            DeclType t = Scalar(VType::Object);
            t.engineClass = id;
            return t;
        }
        if (!cls)
            Fail(ErrorCode::TypeNotDefined, expr, expr.text);
        // A predeclared module class has its single object already, so `New` on it is rejected.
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
        // The tested object is pushed before the class id is chosen. `TypeOfIs` then compares it
        // against that id: a module class id, an engine class id, or 0 for the generic `Object`.
        CompileExpr(*expr.object);
        if (uint16_t id = cls ? 0 : FindEngineClass(expr.text))
            Emit(Op::TypeOfIs, 0, id);
        else if (!cls)
        {
            // Only the name `Object` may stand without a registered or engine class. It is tested
            // against id 0.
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
    // Operations on two constants fold, just as in the unary case. For example, `2 * 3` pushes 6.
    if (auto v = TryConst(expr))
    {
        EmitConst(*v);
        return Scalar(v->Type() == VType::Null ? VType::Variant : v->Type());
    }
    if (expr.binary == BinaryOp::Is)
    {
        // `Is` compares two references as they are: neither side is converted, and the result is
        // always Boolean.
        CompileExpr(*expr.object);
        CompileExpr(*expr.right);
        Emit(Op::Is);
        return Scalar(VType::Boolean);
    }
    DeclType l = CompileExpr(*expr.object);
    BinaryOp op = expr.binary;
    DeclType r;
    // A Long against an Integer or Byte widens the smaller to Long, so `n - 1` and `n < 2` take the
    // typed Long instructions with the literal pushed as a Long.
    bool widenRight = !IsVariant(l) && !l.isArray && l.type == VType::Long &&
                      (op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
                       op == BinaryOp::Mod || op == BinaryOp::IntDiv || IsComparison(op));
    // A constant right operand is looked up only when the left is a Long under a widenable
    // operator. It serves the `PushLong` branch below.
    std::optional<Value> small = widenRight ? TryConst(*expr.right) : std::nullopt;
    bool leftWhole = !IsVariant(l) && !l.isArray &&
                     (l.type == VType::Long || l.type == VType::Integer || l.type == VType::Byte);
    bool leftDouble = !IsVariant(l) && !l.isArray && l.type == VType::Double;
    bool toDouble =
        (leftWhole || leftDouble) && (op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
                                      op == BinaryOp::Div || IsComparison(op));
    std::optional<Value> constant = toDouble ? TryConst(*expr.right) : std::nullopt;
    VType ct = constant ? constant->Type() : VType::Empty;
    bool constWhole = ct == VType::Long || ct == VType::Integer || ct == VType::Byte;
    if (constant && (ct == VType::Double || constWhole) &&
        (leftDouble || ct == VType::Double || op == BinaryOp::Div))
    {
        // `x * 2`, `i * 0.5`, `n / 2`: the constant pushed as the Double the operation takes.
        if (leftWhole)
            Emit(Op::ToDouble, static_cast<uint8_t>(l.type), 0);
        l = Scalar(VType::Double);
        // The constant is converted at compile time, so no run-time conversion is emitted for the
        // right side.
        EmitConst(::quill::ConvertTo(*constant, VType::Double));
        r = Scalar(VType::Double);
    }
    else if (small && (small->Type() == VType::Integer || small->Type() == VType::Byte))
    {
        Emit(Op::PushLong, 0, 0, ::quill::ConvertTo(*small, VType::Long).RawLong());
        r = Scalar(VType::Long);
    }
    else
    {
        // A right side that is not a usable constant is compiled in full. An Integer or Byte
        // variable under a widenable operator is then converted to Long, so both sides meet the
        // Long instructions.
        r = CompileExpr(*expr.right);
        if (widenRight && !IsVariant(r) && !r.isArray && (r.type == VType::Integer || r.type == VType::Byte))
        {
            Emit(Op::Convert, static_cast<uint8_t>(VType::Long));
            r = Scalar(VType::Long);
        }
    }
    bool lt = !IsVariant(l) && !l.isArray;
    bool rt = !IsVariant(r) && !r.isArray;
    // Whole numbers meeting a Double, and `/` between whole numbers, are Double operations: the whole
    // number side becomes a Double first (exactly), so the typed Double instructions take them.
    auto whole = [](const DeclType& t)
    { return t.type == VType::Long || t.type == VType::Integer || t.type == VType::Byte; };
    bool doubleOp = op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul ||
                    op == BinaryOp::Div || IsComparison(op);
    // Mod and `\` are not Double operations. A Double under them goes to the generic `Binary`
    // instruction instead.
    if (lt && rt && doubleOp &&
        ((whole(l) && r.type == VType::Double) || (l.type == VType::Double && whole(r)) ||
         (op == BinaryOp::Div && whole(l) && whole(r))))
    {
        // The left value lies one below the right on the stack, hence depth 1. The right is on
        // top, hence 0. Example: Integer i + Double d converts i and emits `AddDouble`.
        if (whole(l))
            Emit(Op::ToDouble, static_cast<uint8_t>(l.type), 1);
        if (whole(r))
            Emit(Op::ToDouble, static_cast<uint8_t>(r.type), 0);
        l = r = Scalar(VType::Double);
    }
    // Long with Long uses the typed instructions. `/` never reaches this switch, because
    // whole-number division was turned into a Double operation above. An operator such as `^`
    // falls past the switch to the generic path.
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
        case BinaryOp::Mod:
            Emit(Op::ModLong);
            return Scalar(VType::Long);
        case BinaryOp::IntDiv:
            Emit(Op::IntDivLong);
            return Scalar(VType::Long);
        default:
            if (IsComparison(op))
            {
                Emit(Op::CmpLong, static_cast<uint8_t>(ToValueOp(op)));
                return Scalar(VType::Boolean);
            }
        }
    }
    // Double with Double covers +, -, *, / and comparisons. Mod and `\` on Doubles fall through to
    // the generic `Binary`.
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
        // Concatenation reports String when either side is typed. Only two Variant operands leave
        // the result Variant.
        return (lt || rt) ? Scalar(VType::String) : Scalar(VType::Variant);
    }
    // The flags tell the instruction which sides are statically typed: bit 1 for the left, 2 for
    // the right, 4 for both. Example: a Long & a Variant gives 1, and two Integers give 7.
    uint16_t flags = static_cast<uint16_t>((lt ? 1 : 0) | (rt ? 2 : 0) | (lt && rt ? 4 : 0));
    Emit(Op::Binary, static_cast<uint8_t>(ToValueOp(op)), flags);
    if (lt && rt)
    {
        // Comparisons between typed values report Boolean, except when an Object is involved.
        if (IsComparison(op) && l.type != VType::Object && r.type != VType::Object)
            return Scalar(VType::Boolean);
        bool bothIntegral = (l.type == VType::Long || l.type == VType::Integer || l.type == VType::Byte) &&
                            (r.type == VType::Long || r.type == VType::Integer || r.type == VType::Byte);
        // `/` between typed plain numerics other than Currency and Single reports Double. Example:
        // Integer / Long is Double, while Single / Long stays Variant.
        if (op == BinaryOp::Div && IsPlainNumeric(l.type) && IsPlainNumeric(r.type) &&
            l.type != VType::Currency && r.type != VType::Currency && l.type != VType::Single &&
            r.type != VType::Single)
            return Scalar(VType::Double);
        if ((op == BinaryOp::IntDiv || op == BinaryOp::Mod) && bothIntegral)
            return Scalar(l.type == VType::Long || r.type == VType::Long ? VType::Long : VType::Variant);
    }
    return Scalar(VType::Variant);
}

DeclType CodeGen::WithObjectType() const
{
    // This requires an open With block. Every caller first checks that `m_with` is not empty.
    return m_with.back().type;
}

std::vector<const MemberInfo*> CodeGen::FindGlobalsSuffixed(const Expr& name) const
{
    // A module may register a String form under the name with `$` beside a function of another type
    // (`TimeUtc` a Date, `TimeUtc$` its text): the name as written is asked first.
    if (name.suffix == Suffix::String)
    {
        // The `$` form is asked only for a name written with the String suffix. If nothing is
        // registered under it, the plain name is looked up as for any other name.
        auto found = m_reg->FindGlobals(name.text + "$");
        if (!found.empty())
            return found;
    }
    return m_reg->FindGlobals(name.text);
}

DeclType CodeGen::CompileName(const Expr& expr)
{
    // An undeclared name is resolved in a fixed order: a built-in without required arguments, Err,
    // Erl, a module constant, a module global, and finally `LookupOrDeclare`.
    Sym sym = Lookup(expr.text);
    if (sym.kind == SymKind::None)
    {
        bool dollar = false;
        std::string name = expr.text + (expr.suffix == Suffix::String ? "$" : "");
        // Only a built-in whose minimum argument count is 0 may be used as a bare name. For
        // example, `Now` compiles as a call with no arguments.
        if (const Builtin* b = FindBuiltin(name, &dollar); b && b->minArgs == 0)
            return CompileBuiltinCall(b, dollar, {}, expr);
        if (NamesEqual(expr.text, "Err"))
        {
            // The flag is cleared at once, so only this one read of Err yields the object. Any
            // later bare Err reads its Number again.
            if (m_errAsObject)
            {
                // `Set e = Err`.
                m_errAsObject = false;
                Emit(Op::ErrGet, 4);
                DeclType t = Scalar(VType::Object);
                t.engineClass = static_cast<uint16_t>(EngineClass::ErrObject);
                return t;
            }
            Emit(Op::ErrGet, 0);
            return Scalar(VType::Long);
        }
        if (NamesEqual(expr.text, "Erl") && expr.suffix == Suffix::None)
        {
            Emit(Op::ErrGet, 3);
            return Scalar(VType::Long);
        }
        if (m_reg)
        {
            if (const ConstantInfo* c = m_reg->FindConstant(expr.text))
            {
                // A module constant is pushed by its stored value. It is typed as an Object of its
                // registered class, so members called on it can bind early.
                Emit(Op::PushConst, 0, 0, AddConst(c->value));
                DeclType t = Scalar(VType::Object);
                t.cls = c->cls;
                return t;
            }
            auto globals = FindGlobalsSuffixed(expr);
            // A global found by name is called with no arguments, so a module function can be used
            // like a variable.
            if (!globals.empty())
                return CompileExternCall(globals, {}, expr, nullptr, false, nullptr);
        }
        // The name is unknown to every source above, so `LookupOrDeclare` decides what it becomes.
        // The switch below then compiles the result.
        sym = LookupOrDeclare(expr);
    }
    switch (sym.kind)
    {
    case SymKind::Const:
        EmitConst(sym.constValue);
        // A constant whose value is Null or Empty reports Variant. Every other constant reports
        // the type of its value.
        return Scalar(sym.constValue.Type() == VType::Null || sym.constValue.IsEmpty()
                          ? VType::Variant
                          : sym.constValue.Type());
    case SymKind::Proc:
        // Reading the current function's own name loads its result slot. The name of any other
        // procedure, or of this one while it is a Sub, is a call with no arguments.
        if (sym.index == m_procIndex && m_proc->isFunction)
        {
            // Inside a function its name reads the result so far... only as a value without arguments.
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(m_proc->resultSlot));
            return m_proc->returnType;
        }
        return CompileProcCall(sym.index, {}, expr);
    default:
        // Variables are loaded by their symbol, and their declared type is returned as it stands.
        EmitLoad(sym);
        return sym.type;
    }
}

namespace
{

// The library functions of one number that answer a Double for every number.
bool IsDoubleMath(const Builtin& builtin)
{
    // The match is made by name through `NamesEqual`. Any other built-in, even one of a single
    // number, is not counted.
    for (const char* name : {"Sqr", "Sin", "Cos", "Tan", "Atn", "Exp", "Log"})
        if (NamesEqual(builtin.name, name))
            return true;
    return false;
}

bool CodegenIsTypedNumber(const DeclType& t)
{
    // An array is never a typed number, whatever its element type. A Variant, a Boolean, a Date
    // and a String are not typed numbers either.
    if (t.isArray)
        return false;
    switch (t.type)
    {
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
    case VType::Byte:
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t CodeGen::PushArguments(const std::vector<Argument>& args)
{
    // This is the plain positional form: any named argument fails. An omitted argument, such as
    // the middle one in `f(1, , 3)`, pushes a Missing marker. The return value counts every
    // argument, omitted ones included.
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
    // Put and Get are compiled separately, because their third argument is a variable whose
    // storage layout matters.
    if (NamesEqual(builtin->name, "Put") || NamesEqual(builtin->name, "Get"))
        return CompileFilePutGet(builtin, args, at);
    // A single named argument is enough to send the whole call to the named path, which places
    // arguments by parameter.
    for (const auto& a : args)
        if (!a.name.empty())
            return CompileBuiltinNamed(builtin, dollar, args, at);
    int32_t n = static_cast<int32_t>(args.size());
    // A negative `maxArgs` means the count has no upper bound. Example: Mid with minArgs 2 and
    // maxArgs 3 rejects 1 argument and rejects 4.
    if (n < builtin->minArgs || (builtin->maxArgs >= 0 && n > builtin->maxArgs))
        Fail(ErrorCode::WrongArgumentCount, at, builtin->name);
    // This holds only for one unnamed argument whose typed storage size is known. Example:
    // `Len(x)` with x Long pushes 4, and with x Double pushes 8, without running Len at all.
    if (n == 1 && args[0].value && args[0].name.empty() && NamesEqual(builtin->name, "Len"))
        if (int32_t size = TypedStorageSize(*args[0].value); size >= 0)
        {
            // Len of a variable declared as a number, Date, Boolean or record is its storage size.
            if (args[0].value->kind == ExprKind::Call)
            {
                CompileExpr(*args[0].value); // an element: its subscripts are still checked
                Emit(Op::Pop);
            }
            // The size is pushed as a Long constant, but the call still reports Variant, as any
            // other built-in without `$` does.
            Emit(Op::PushLong, 0, 0, size);
            return Scalar(VType::Variant);
        }
    if (n == 1 && args[0].value && IsDoubleMath(*builtin))
    {
        // Sqr, Sin, Exp... of a declared number are a Double (only Null, which such a value never is,
        // gives anything else): what uses the result can be typed.
        DeclType arg = CompileExpr(*args[0].value);
        Emit(Op::CallBuiltin, 0, BuiltinIndex(builtin), 1);
        // The result is reported as a Double only when the argument is a typed number. A Variant
        // argument leaves the result Variant.
        return CodegenIsTypedNumber(arg) ? Scalar(VType::Double) : Scalar(VType::Variant);
    }
    PushArguments(args);
    // Operand 1 marks the `$` form, for example `Left$`. That form is reported as a String, and
    // every other form as a Variant.
    Emit(Op::CallBuiltin, dollar ? 1 : 0, BuiltinIndex(builtin), n);
    return dollar ? Scalar(VType::String) : Scalar(VType::Variant);
}

DeclType CodeGen::CompileFilePutGet(const Builtin* builtin, const std::vector<Argument>& args, const Expr& at)
{
    // Put #n, [position], variable and Get #n, [position], variable: the variable's declared type says how
    // its bytes are laid out (a Variant's start with its type), and Get stores what it read into it.
    bool get = NamesEqual(builtin->name, "Get");
    for (const auto& a : args)
        if (!a.name.empty())
            Fail(ErrorCode::NamedArgumentNotFound, at, a.name);
    // Exactly three places are required, and the file number and the variable must be present.
    // Only the position may be omitted, as in `Put #1, , x`.
    if (args.size() != 3 || !args[0].value || !args[2].value)
        Fail(ErrorCode::WrongArgumentCount, at, builtin->name);
    // The file number and the position are both converted to Long. An omitted position is pushed
    // as 0.
    CompileExprAs(*args[0].value, Scalar(VType::Long));
    if (args[1].value)
        CompileExprAs(*args[1].value, Scalar(VType::Long));
    else
        Emit(Op::PushLong, 0, 0, 0);
    // `WholeArrayName` lets `Put #1, , arr()` write the whole array rather than index it with no
    // subscripts.
    const Expr& variable = WholeArrayName(*args[2].value);
    // Get stores into its variable, so the variable must be a place. A constant or a computed
    // value is rejected.
    if (get && !IsPlace(variable))
        Fail(ErrorCode::InvalidUse, variable, "Get");
    DeclType t = CompileExpr(variable);
    // The flag is 1 only for a Variant that is not an array. It tells the built-in that the bytes
    // carry the value's type.
    Emit(Op::PushLong, 0, 0, IsVariant(t) && !t.isArray ? 1 : 0);
    // The built-in takes four values: the file number, the position, the variable's current value
    // and the flag.
    Emit(Op::CallBuiltin, 0, BuiltinIndex(builtin), 4);
    if (get)
    {
        // Get's call leaves the value it read, and that value is stored back into the variable.
        // Empty is then pushed, so the statement still leaves one value, as every call does.
        EmitStoreToPlace(variable);
        Emit(Op::PushEmpty);
    }
    return Scalar(VType::Variant);
}

std::vector<const Expr*> CodeGen::PlaceArguments(std::span<const std::string_view> names,
                                                 const std::vector<Argument>& args, const Expr& at,
                                                 std::string_view callee)
{
    // Arguments by position, then named ones in their parameters' places; a place nobody fills stays null
    // (omitted).
    std::vector<const Expr*> byParam;
    std::vector<bool> given;
    for (const auto& a : args)
    {
        // A positional argument goes to the slot after the highest one filled so far, not to a
        // running count. Trace with names (A, B, C): `(x, C:=z)` gives [x, null, z]. `(C:=z, x)`
        // puts x at slot 3, which fails as too many arguments.
        size_t i = byParam.size();
        if (!a.name.empty())
        {
            i = 0;
            // A named argument is searched for among the parameter names. An unknown name fails
            // with the name it was given.
            while (i < names.size() && !NamesEqual(names[i], a.name))
                ++i;
            if (i == names.size())
                Fail(ErrorCode::NamedArgumentNotFound, at, a.name);
        }
        else if (i >= names.size())
            Fail(ErrorCode::WrongArgumentCount, at, callee);
        // The result grows only as far as the highest slot filled, so trailing parameters that
        // were never given are absent rather than null.
        if (i >= byParam.size())
        {
            byParam.resize(i + 1, nullptr);
            given.resize(i + 1, false);
        }
        // A slot filled twice fails. Example: `(x, A:=y)` fails on A, because x already took slot
        // 0.
        if (given[i])
            Fail(ErrorCode::DuplicateNamedArgument, at, names[i]);
        given[i] = true;
        byParam[i] = a.value.get();
    }
    return byParam;
}

DeclType CodeGen::CompileBuiltinNamed(const Builtin* builtin, bool dollar, const std::vector<Argument>& args,
                                      const Expr& at)
{
    // The built-in's registered parameter names order the arguments. Each slot is then compiled in
    // parameter order, whatever order the caller wrote.
    std::span<const BuiltinParam> params = BuiltinParams(*builtin);
    std::vector<std::string_view> names;
    for (const auto& p : params)
        names.push_back(p.name);
    std::vector<const Expr*> byParam = PlaceArguments(names, args, at, builtin->name);
    for (size_t i = 0; i < byParam.size(); ++i)
    {
        // An empty slot is filled in one of three ways: with the parameter's registered default as
        // a Long, with a failure when it lies below `minArgs`, or with Missing.
        if (byParam[i])
            CompileExpr(*byParam[i]);
        else if (params[i].hasDefault)
            Emit(Op::PushLong, 0, 0, params[i].defaultValue);
        else if (static_cast<int32_t>(i) < builtin->minArgs)
            Fail(ErrorCode::ArgumentNotOptional, at);
        else
            Emit(Op::PushMissing);
    }
    // Only slots up to the last argument given are pushed. Example: minArgs 2 with only the first
    // argument named gives n = 1, which fails below.
    int32_t n = static_cast<int32_t>(byParam.size());
    if (n < builtin->minArgs)
        Fail(ErrorCode::ArgumentNotOptional, at);
    Emit(Op::CallBuiltin, dollar ? 1 : 0, BuiltinIndex(builtin), n);
    return dollar ? Scalar(VType::String) : Scalar(VType::Variant);
}

namespace
{
// This declaration exists because `RecordSize` and `StorageSize` call each other for records
// nested in records.
int32_t StorageSize(VType type, int32_t fixedLength, const RecordLayout* record);

// Sizes as they count in a record: fixed-length text by its characters, a String and an Object as the
// reference the record holds, a Variant as its 16-byte cell.
int32_t RecordSize(const RecordLayout& layout)
{
    // The total is summed in 64 bits and clamped to `INT32_MAX`, so a huge fixed array reports the
    // largest size rather than wrapping. Example: {Integer, String * 10, Long(1 To 3)} gives 2 +
    // 10 + 3×4 = 24.
    int64_t total = 0;
    for (const RecordField& field : layout.fields)
    {
        if (field.type != VType::Array)
        {
            total += StorageSize(field.type, field.fixedLength, field.record);
            continue;
        }
        if (field.bounds.empty())
        {
            total += 4; // a dynamic array: its descriptor's reference
            continue;
        }
        int64_t count = 1;
        // Each dimension contributes upper − lower + 1 elements. Example: (0 To 4, 1 To 2) gives 5
        // × 2 = 10 elements.
        for (const ArrayBound& b : field.bounds)
            count *= int64_t(b.upper) - b.lower + 1;
        total += count * StorageSize(field.elementType, field.fixedLength, field.record);
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t StorageSize(VType type, int32_t fixedLength, const RecordLayout* record)
{
    switch (type)
    {
    case VType::Byte:
        return 1;
    case VType::Boolean:
    case VType::Integer:
        return 2;
    case VType::Long:
    case VType::Single:
    case VType::Object:
        return 4;
    case VType::Double:
    case VType::Currency:
    case VType::Date:
        return 8;
    case VType::String:
        // A fixed-length String counts its characters. A variable-length one counts the 4 of its
        // reference.
        return fixedLength > 0 ? fixedLength : 4;
    case VType::Record:
        // A record type without a layout counts 0.
        return record ? RecordSize(*record) : 0;
    default:
        // Any type not listed, a Variant among them, counts 16.
        return 16;
    }
}
} // namespace

int32_t CodeGen::TypedStorageSize(const Expr& expr)
{
    // Only a variable, an array's element or a record's field: the text of anything else is measured.
    if (expr.kind == ExprKind::Member)
    {
        // A member counts only as a field of a record that is not an array. The owner comes from
        // the object expression or from the innermost With.
        DeclType owner =
            expr.object ? ObjectOf(*expr.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (owner.type != VType::Record || owner.isArray)
            return -1;
    }
    else if (expr.kind == ExprKind::Name ||
             (expr.kind == ExprKind::Call && expr.object->kind == ExprKind::Name))
    {
        // A bare name must be a variable that is not an array. A call form must index an array
        // variable. So `Len(a(1))` on an array counts, while a Variant indexed as `v(1)` returns
        // −1.
        Sym s = Lookup(expr.kind == ExprKind::Name ? expr.text : expr.object->text);
        if (!IsVariable(s) || (expr.kind == ExprKind::Call) != s.type.isArray)
            return -1;
    }
    else
        return -1;
    // A −1 result makes `Len` measure the value's text. Arrays, Variants, Objects, Empty and
    // Strings all take that path.
    DeclType t = ObjectOf(expr);
    // A String's length is its text's (String * n included, always n characters).
    if (t.isArray || t.type == VType::Variant || t.type == VType::Object || t.type == VType::Empty ||
        t.type == VType::String)
        return -1;
    return StorageSize(t.type, t.fixedLength, t.record);
}

uint16_t CodeGen::BuiltinIndex(const Builtin* builtin)
{
    // Each built-in enters the program's table only once. A later use finds its first index by a
    // linear search over the pointers.
    for (size_t i = 0; i < m_p.builtins.size(); ++i)
        if (m_p.builtins[i] == builtin)
            return static_cast<uint16_t>(i);
    m_p.builtins.push_back(builtin);
    return Operand16(static_cast<int32_t>(m_p.builtins.size() - 1));
}

bool CodeGen::RefCompatible(const DeclType& variable, const DeclType& param)
{
    // A Variant parameter takes any variable. Otherwise array-ness must match and the types must
    // be equal, or the parameter must be a Variant. Example: a Long() variable fits a Variant()
    // parameter, but a Long does not fit an Integer.
    return IsVariant(param) || (variable.isArray == param.isArray &&
                                (variable.type == param.type || param.type == VType::Variant));
}

bool CodeGen::PushElementRef(const Expr& arg, const DeclType* paramType, std::vector<WriteBack>& writeBacks)
{
    // The element or field is passed by reference through a temporary. Its current value is copied
    // in, a reference to the temporary is pushed, and a `WriteBack` stores the temporary back into
    // the place after the call. A false return means nothing was pushed, and the caller passes the
    // argument by value.
    Sym holder;
    const Expr* indexed = nullptr; // `a(i, j)`: the element's call expression
    auto arrayElement = [&](const Expr& e)
    {
        // Only `name(args)` qualifies: a variable that is an array or a Variant, with every
        // subscript present and unnamed. On success the lambda sets `holder` and `indexed` as a
        // side effect.
        if (e.kind != ExprKind::Call || !e.object || e.object->kind != ExprKind::Name || e.args.empty())
            return false;
        Sym s = Lookup(e.object->text);
        // A Variant may hold an array (Split, Array): whether it does is checked before the write-back.
        if (!IsVariable(s) || !(s.type.isArray || IsVariant(s.type)))
            return false;
        for (const auto& a : e.args)
            if (!a.value || !a.name.empty())
                return false;
        holder = s;
        indexed = &e;
        return true;
    };
    DeclType type;
    int field = -1;
    // A field of a field, a field of something computed, or an indexed member such as `r.arr(i)`
    // is deep. For these no direct store instruction is used; the place is stored back through
    // `EmitStoreToPlace`.
    bool deep = (arg.kind == ExprKind::Member && arg.object && arg.object->kind != ExprKind::Name &&
                 !arrayElement(*arg.object)) ||
                (arg.kind == ExprKind::Call && arg.object && arg.object->kind == ExprKind::Member);
    // A With member also goes this way when the With object is a place that is not a variable, so
    // the temporary's value is stored back through the member's own place.
    if (deep || (arg.kind == ExprKind::Member && !arg.object && !m_with.empty() && m_with.back().place &&
                 !m_with.back().isVar))
    {
        // A field or element of a record that is itself a field or element: passed through a temporary
        // stored back into its place.
        if (!IsPlace(arg))
            return false;
        // A deep place that is an array, or whose type the parameter does not accept, is not
        // passed by reference.
        type = ObjectOf(arg);
        if (type.isArray || (paramType && !RefCompatible(type, *paramType)))
            return false;
        CompileExpr(arg);
        WriteBack wb;
        wb.place = &arg;
        CastForParameter(type, paramType, wb);
        // The temporary has the place's type, and `wb.place` makes the write-back store through
        // the place expression itself.
        wb.value = AddTemp(type);
        Emit(Op::StoreLocal, 0, static_cast<uint16_t>(wb.value));
        Emit(Op::PushRef, 0, static_cast<uint16_t>(wb.value));
        writeBacks.push_back(std::move(wb));
        return true;
    }
    // The evaluation of `deep` may have run `arrayElement` and left its side effects behind. They
    // are cleared before the shallow cases are tried.
    holder = Sym{};
    indexed = nullptr;
    if (arrayElement(arg))
    {
        // An element of a declared array has the element type. An element of a Variant has no
        // static type, so `type` stays a default `DeclType`.
        type = holder.type;
        type.isArray = false;
        if (!holder.type.isArray)
            type = DeclType{};
    }
    else if (arg.kind == ExprKind::Member)
    {
        DeclType owner;
        if (!arg.object)
        {
            if (m_with.empty())
                return false;
            const WithInfo& w = m_with.back();
            owner = w.type;
            if (w.isVar)
                holder = w.var;
            else
            {
                // A With over a value that is not a variable holds that value in a local slot, and
                // the field is stored back there.
                holder.kind = SymKind::Local;
                holder.index = w.slot;
            }
        }
        else if (arg.object->kind == ExprKind::Name)
        {
            holder = Lookup(arg.object->text);
            if (!IsVariable(holder))
                return false;
            owner = holder.type;
        }
        else if (arrayElement(*arg.object) && holder.type.isArray)
        {
            owner = holder.type;
            owner.isArray = false;
        }
        else
            return false;
        // Only a field of a record that is not an array qualifies. A field that is itself an array
        // is passed by value instead.
        if (owner.type != VType::Record || !owner.record || owner.isArray)
            return false;
        field = owner.record->FindField(arg.text);
        if (field < 0)
            return false;
        type = ObjectOf(arg);
        if (type.isArray)
            return false;
    }
    else
        return false;
    if (paramType && !RefCompatible(type, *paramType))
    {
        // An element of a declared array or a record's field is a variable of its own type, as a named
        // variable is; an index into a Variant is known only at run time, and passes its value.
        if (holder.type.isArray || field >= 0)
            Fail(ErrorCode::ByRefMismatch, arg);
        return false;
    }

    WriteBack wb;
    wb.mode = Mode(holder);
    wb.index = static_cast<uint16_t>(holder.index);
    wb.field = field;
    // The Variant is checked when the call returns: the store is skipped if the Variant no longer
    // holds an array.
    wb.checkArray = indexed && !holder.type.isArray;
    if (indexed)
    {
        // Each subscript is evaluated once into its own temporary. The load and the later store
        // then use the same indexes, even if the procedure changes the variables they came from.
        for (const auto& a : indexed->args)
        {
            CompileExpr(*a.value);
            int t = AddTemp();
            Emit(Op::StoreLocal, 0, static_cast<uint16_t>(t));
            wb.subscripts.push_back(t);
        }
        for (int t : wb.subscripts)
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(t));
        // The element is loaded through the holder's mode and slot with all the subscripts, so it
        // matches the `StoreElem` in `EmitWriteBacks`.
        Emit(Op::LoadElem, wb.mode, wb.index, static_cast<int32_t>(wb.subscripts.size()));
    }
    else
        EmitLoad(holder);
    if (field >= 0)
        Emit(Op::LoadField, 0, static_cast<uint16_t>(field));
    CastForParameter(type, paramType, wb);
    wb.value = AddTemp(type);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(wb.value));
    Emit(Op::PushRef, 0, static_cast<uint16_t>(wb.value));
    writeBacks.push_back(std::move(wb));
    return true;
}

void CodeGen::CastForParameter(const DeclType& placeType, const DeclType* paramType, WriteBack& wb)
{
    // The object goes to the procedure as one of its parameter's class, and what the procedure leaves there
    // goes back as one of the place's.
    if (!paramType || !NeedsClassCheck(placeType, *paramType))
        return;
    CheckSetClass(placeType, *paramType);
    wb.castBack = true;
    wb.passedAs = *paramType;
    wb.placeType = placeType;
    // When the cast back also needs a check, the object that was passed is duplicated into its own
    // temporary. `EmitWriteBacks` compares against it to skip storing an object that was never
    // replaced.
    if (!NeedsClassCheck(*paramType, placeType))
        return;
    // The cast back may not exist (one module's class taken as another's): the object as it was passed is
    // kept, and a place whose parameter still holds it keeps its own reference.
    wb.passed = AddTemp(*paramType);
    Emit(Op::Dup);
    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(wb.passed));
}

void CodeGen::EmitWriteBacks(const std::vector<WriteBack>& writeBacks)
{
    for (const WriteBack& wb : writeBacks)
    {
        uint32_t unchanged = UINT32_MAX;
        // If the procedure left the very object that was passed, `Is` is true and the jump skips
        // the store. The place then keeps its own reference, and no cast back is attempted.
        if (wb.passed >= 0)
        {
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(wb.value));
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(wb.passed));
            Emit(Op::Is);
            unchanged = Emit(Op::JumpTrue);
        }
        if (wb.place)
        {
            // The temporary's value goes back through the place's own store code. A class cast is
            // checked before the store.
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(wb.value));
            if (wb.castBack)
                CheckSetClass(wb.passedAs, wb.placeType);
            EmitStoreToPlace(*wb.place);
            if (unchanged != UINT32_MAX)
                Patch(unchanged, Here());
            ReleaseWriteBackTemps(wb);
            continue;
        }
        // A Variant that held an object reached its default member: that value was a copy.
        uint32_t skip = UINT32_MAX;
        // The holder is loaded again and `IsArray` is tested on it. If it no longer holds an
        // array, the jump skips the store, so the element is never written into a scalar.
        if (wb.checkArray)
        {
            // Mode 0 is a local and loads with `LoadLocal`. Any other mode loads with `LoadVar`,
            // under its mode.
            Emit(wb.mode == 0 ? Op::LoadLocal : Op::LoadVar, wb.mode, wb.index);
            Emit(Op::CallBuiltin, 0, BuiltinIndex(FindBuiltin("IsArray")), 1);
            skip = Emit(Op::JumpFalse);
        }
        // The subscripts are pushed first and the value last. This is the same order in which the
        // element was loaded before the call.
        for (int t : wb.subscripts)
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(t));
        Emit(Op::LoadLocal, 0, static_cast<uint16_t>(wb.value));
        if (wb.castBack)
            CheckSetClass(wb.passedAs, wb.placeType);
        int32_t n = static_cast<int32_t>(wb.subscripts.size());
        // Three forms are stored: a plain element with `StoreElem`, a field of a whole variable
        // with `StoreField`, and a field of an element with `StoreElemField`. The last has no
        // operand left for the subscript count, so the count rides on the `Nop` that follows.
        if (wb.field < 0)
            Emit(Op::StoreElem, wb.mode, wb.index, n);
        else if (n == 0)
            Emit(Op::StoreField, wb.mode, wb.index, wb.field);
        else
        {
            Emit(Op::StoreElemField, wb.mode, wb.index, wb.field);
            Emit(Op::Nop, 0, 0, n);
        }
        if (skip != UINT32_MAX)
            Patch(skip, Here());
        if (unchanged != UINT32_MAX)
            Patch(unchanged, Here());
        ReleaseWriteBackTemps(wb);
    }
}

void CodeGen::ReleaseWriteBackTemps(const WriteBack& wb)
{
    // The temporaries let go of what they held (a string, an object reference) at once.
    for (int slot : {wb.value, wb.passed})
        if (slot >= 0)
        {
            Emit(Op::PushEmpty);
            Emit(Op::StoreLocal, 0, static_cast<uint16_t>(slot));
        }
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
            // A name is a duplicate if its slot is taken, or if a positional argument has already
            // passed it. Example: for `Sub P(a, b)`, the call `P 1, a:=2` fails on a.
            if (byParam[i] || i < position)
                Fail(ErrorCode::DuplicateNamedArgument, at, a.name);
            byParam[i] = a.value.get();
            continue;
        }
        if (position < fixedCount)
            byParam[position] = a.value.get();
        else if (hasParamArray)
            extra.push_back(a.value.get());
        else
            Fail(ErrorCode::WrongArgumentCount, at, proc.name);
        // `position` advances for every positional argument, those going to the ParamArray
        // included.
        ++position;
    }
    std::vector<WriteBack> writeBacks;
    // A value argument's empty reference is not pushed where the argument is: the call pushes those of the
    // last arguments itself, so a call of ByVal parameters costs no dispatch per argument. A reference
    // pushed for a later argument first pushes the empty ones before it, keeping their order.
    int32_t pendingNoRefs = 0;
    auto flushNoRefs = [&]
    {
        for (; pendingNoRefs > 0; --pendingNoRefs)
            Emit(Op::PushNoRef);
    };
    // A value for a parameter of a class is cast to it here, at the call, as a Set into it would be.
    auto passValue = [&](const Expr& value, const DeclType& type)
    {
        // A parameter that is not of a class, and a bare Err, go through `CompileExprAs`. A value
        // for a class parameter is converted and then checked against the class, as a `Set` into
        // the parameter would be.
        if (type.type != VType::Object || type.isArray || (!type.cls && !type.engineClass) ||
            IsErrObjectName(value))
        {
            CompileExprAs(value, type);
            return;
        }
        DeclType t = CompileExpr(value);
        ConvertTo(t, type);
        CheckSetClass(t, type);
    };
    for (size_t i = 0; i < fixedCount; ++i)
    {
        const ParamInfo& param = proc.params[i];
        // Each `byParam` entry is null only for an argument that was omitted or never given.
        // `WholeArrayName` lets `arr()` stand for the array variable.
        const Expr* e = byParam[i] ? &WholeArrayName(*byParam[i]) : nullptr;
        // The loop runs at most once, because its body always leaves through the `goto`. A
        // parenthesised argument to a ByRef parameter passes a copy.
        while (e && e->kind == ExprKind::Paren && param.byRef)
        {
            // `f (x)` passes a copy: compile the expression as a value.
            passValue(*e, param.type);
            ++pendingNoRefs;
            e = nullptr;
            goto next;
        }
        if (!e)
        {
            // A parameter that was not given must be optional. It then receives, in order of
            // preference, its registered default constant, Missing for a Variant, or its type's
            // default value.
            if (!param.optional)
                Fail(ErrorCode::ArgumentNotOptional, at);
            if (param.defaultConst >= 0)
                Emit(Op::PushConst, 0, 0, param.defaultConst);
            else if (IsVariant(param.type))
                Emit(Op::PushMissing);
            else
                EmitConst(DefaultValue(param.type));
            ++pendingNoRefs;
            continue;
        }
        // A bare Err given to a Variant parameter that is not an array is passed as the object. It
        // counts as a value argument.
        if (IsVariant(param.type) && !param.type.isArray && IsErrObjectName(*e))
        {
            // Err handed to a Variant parameter is the Err object, as it is to an object parameter.
            Emit(Op::ErrGet, 4);
            ++pendingNoRefs;
            continue;
        }
        if (param.byRef && e->kind == ExprKind::Name && !IsErrObjectName(*e))
        {
            Sym sym = Lookup(e->text);
            // An unknown name is declared implicitly only when explicit declarations are not
            // required. Names that are built-ins or language names are left alone.
            if (sym.kind == SymKind::None && !m_explicit && !FindBuiltin(e->text) && !IsLanguageName(*e))
                sym = LookupOrDeclare(*e);
            // A record variable must have exactly the parameter's record layout to be passed by
            // reference.
            if (IsVariable(sym) && RefCompatible(sym.type, param.type) &&
                (sym.type.type != VType::Record || sym.type.record == param.type.record))
            {
                // References must come after the pending empty markers of earlier value arguments,
                // so those markers are flushed first.
                flushNoRefs();
                const bool checked = NeedsClassCheck(sym.type, param.type);
                // For an Object variable with no class, or one of a base of the parameter's class,
                // the cast is made in the variable and the variable itself is passed. An As New
                // variable is created first.
                if (checked &&
                    ((!sym.type.cls && !sym.type.engineClass) ||
                     (sym.type.cls && param.type.cls && param.type.cls->DerivesFrom(sym.type.cls))))
                {
                    // An Object variable, or one of a base of the parameter's class: the object takes the
                    // parameter's class in the variable itself, which stays the procedure's parameter.
                    if (uint16_t id = AutoNewClass(sym))
                        Emit(Op::AutoNew, Mode(sym), static_cast<uint16_t>(sym.index), id);
                    Emit(Op::CastVar, Mode(sym), static_cast<uint16_t>(sym.index),
                         param.type.cls ? param.type.cls->id : param.type.engineClass);
                    Emit(Op::PushRef, Mode(sym), static_cast<uint16_t>(sym.index));
                    continue;
                }
                if (checked)
                {
                    // A variable of a class the parameter's does not derive from (another module's class of
                    // the same object): the procedure's parameter is a temporary of its own class, cast back
                    // into the variable when the call returns.
                    EmitLoad(sym);
                    // Any other class check goes through a temporary of the parameter's class,
                    // which is stored back into the variable by a write-back.
                    WriteBack wb;
                    wb.place = e;
                    CastForParameter(sym.type, &param.type, wb);
                    wb.value = AddTemp(param.type);
                    Emit(Op::StoreLocal, 0, static_cast<uint16_t>(wb.value));
                    Emit(Op::PushRef, 0, static_cast<uint16_t>(wb.value));
                    writeBacks.push_back(std::move(wb));
                    continue;
                }
                // Compatible variables that need no class check are passed by reference directly.
                EmitPushRef(sym);
                continue;
            }
            // A variable of another type, a Variant one included, cannot be the parameter's variable.
            if (IsVariable(sym))
                Fail(ErrorCode::ByRefMismatch, *e);
        }
        if (param.byRef)
            flushNoRefs();
        if (param.byRef && PushElementRef(*e, &param.type, writeBacks))
            continue;
        // A value argument does not push its marker; it is only counted, and the `Call`
        // instruction supplies the markers of the trailing value arguments.
        passValue(*e, param.type);
        ++pendingNoRefs;
    next:;
    }
    if (hasParamArray)
    {
        for (const Expr* e : extra)
        {
            // Each extra argument is pushed: a bare Err as the object, an omitted one as Missing.
            // `MakeArray` then packs them into one value for the ParamArray.
            if (e && IsErrObjectName(*e))
                Emit(Op::ErrGet, 4);
            else if (e)
                CompileExpr(*e);
            else
                Emit(Op::PushMissing);
        }
        Emit(Op::MakeArray, 0, 0, static_cast<int32_t>(extra.size()));
        ++pendingNoRefs;
    }
    // The count must fit the 8-bit operand. Above 255 every pending marker is pushed explicitly,
    // and the count drops to 0.
    if (pendingNoRefs > 255)
        flushNoRefs();
    // `Call` carries the trailing marker count, the procedure's index and its full parameter
    // count.
    Emit(Op::Call, static_cast<uint8_t>(pendingNoRefs), static_cast<uint16_t>(procIndex),
         static_cast<int32_t>(proc.params.size()));
    // Write-backs run only after the call has returned, so the procedure's changes to the
    // temporaries reach their places.
    EmitWriteBacks(writeBacks);
    // A Sub has no result, so it reports Variant.
    return proc.isFunction ? proc.returnType : Scalar(VType::Variant);
}

DeclType CodeGen::ExternResultType(const MemberInfo& member) const
{
    DeclType t;
    // A Sub reports a default-constructed `DeclType`.
    if (member.kind == MemberKind::Sub)
        return t;
    t.type = member.result.Type();
    t.isArray = member.result.IsArray();
    // A Variant that is not an array returns at once. For an Object result the registered class is
    // kept, and for a Record the layout.
    if (t.type == VType::Variant && !t.isArray)
        return t;
    if (t.type == VType::Object)
        t.cls = member.result.cls;
    if (t.type == VType::Record)
        t.record = member.result.record;
    // A result registered as Empty reports Variant.
    if (t.type == VType::Empty)
        t.type = VType::Variant;
    return t;
}

DeclType CodeGen::CompileExternCall(const std::vector<const MemberInfo*>& candidates,
                                    const std::vector<Argument>& args, const Expr& at, const Expr* object,
                                    bool isLet, const Expr* letValue, CallUse use)
{
    // A module registers its members' argument types, not their names: a named argument could only be
    // passed by its place, and written out of order it would reach the wrong parameter unseen.
    for (const auto& a : args)
        if (!a.name.empty())
            Fail(ErrorCode::NamedArgumentNotFound, a.value ? *a.value : at, a.name);
    // Static types of the arguments choose the overload; the arguments compile after the choice.
    std::vector<VType> types;
    for (const auto& a : args)
    {
        // An omitted argument is typed as Error for the overload choice.
        if (!a.value)
        {
            types.push_back(VType::Error);
            continue;
        }
        DeclType t = VType::Variant == VType::Variant ? DeclType{} : DeclType{};
        // The overload choice uses only what is known without compiling: a constant's type, or a
        // variable's declared type. An array argument counts as Variant.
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
    // `ChooseOverload` picks from the candidates using these types, whether the call is a Let, and
    // how the call is used.
    const MemberInfo* member = ChooseOverload(candidates, types, isLet, use);
    if (!member && isLet && !args.empty())
    {
        // `obj.Item(i) = v`: the arguments and the value go to the last overload with a set index, as
        // when the call is bound at run time.
        for (const MemberInfo* m : candidates)
            if (m->setIndex >= 0)
                member = m;
    }
    if (!member && isLet && IsReadOnlyProperty(candidates))
        Fail(ErrorCode::ReadOnlyProperty, at, candidates.front()->name);
    if (!member)
    {
        // The count fits some overload, so it is an argument's type that none takes.
        for (const MemberInfo* m : candidates)
            if (!isLet && static_cast<int32_t>(types.size()) >= m->minArgs &&
                static_cast<int32_t>(types.size()) <= m->maxArgs)
                Fail(ErrorCode::TypeMismatch, at, std::string(" (an argument of ") + m->name + ")");
        // No overload takes this many arguments, or the call is a Let that nothing accepts.
        Fail(ErrorCode::WrongArgumentCount, at, candidates.front()->name);
    }
    // Overloads of a method that a Variant argument leaves open are chosen when the call runs, by the
    // types the arguments then hold: the best match, exact types first, earlier registrations on a tie.
    if (!isLet && member->owner && (object || !m_with.empty()))
    {
        // `open` counts the overloads that accept this many arguments. A late call is made only
        // when more than one does and at least one argument is a Variant.
        int open = 0;
        for (const MemberInfo* m : candidates)
            if (static_cast<int32_t>(types.size()) >= m->minArgs &&
                static_cast<int32_t>(types.size()) <= m->maxArgs)
                ++open;
        bool variantArg = false;
        for (VType t : types)
            variantArg = variantArg || t == VType::Variant;
        if (open > 1 && variantArg)
        {
            const LateKind kind = use == CallUse::Statement ? LateKind::CallStatement : LateKind::Call;
            // The object is known but not yet on the stack, so `CompileLateCall` compiles the
            // object itself. An object already pushed, or a With object, takes the path below.
            if (object && object != &ObjectOnStack())
                return CompileLateCall(*object, member->name, args, kind, nullptr);
            if (!object)
                EmitWithLoad();
            int32_t n = PushArguments(args);
            Emit(Op::CallLate, static_cast<uint8_t>(kind), Operand16(AddConst(Value::Utf8(member->name))), n);
            return Scalar(VType::Variant);
        }
    }
    ExternCall call;
    call.member = member;
    call.isMethod = member->owner != nullptr;
    call.isLet = isLet;
    uint8_t lendSlot = 0;
    // Only a method called on a local variable with a slot below 255 is lent.
    Sym objectSym = object && call.isMethod && object->kind == ExprKind::Name ? Lookup(object->text) : Sym{};
    if (objectSym.kind == SymKind::Local && objectSym.index < 255)
    {
        // A local variable's object is lent to the call, not copied: a placeholder takes its slot.
        if (uint16_t id = AutoNewClass(objectSym))
            Emit(Op::AutoNew, 0, static_cast<uint16_t>(objectSym.index), id);
        // Empty is pushed in the object's place. `lendSlot` holds the slot plus one, so 0 keeps
        // meaning that nothing is lent. Example: slot 3 gives operand 4.
        Emit(Op::PushEmpty);
        lendSlot = static_cast<uint8_t>(objectSym.index + 1);
    }
    else if (object == &ObjectOnStack())
    {
    }
    else if (object)
        CompileExpr(*object);
    else if (call.isMethod)
    {
        // A method called with no object is valid only inside a With block.
        if (m_with.empty())
            Fail(ErrorCode::InvalidUse, at, "a member without an object");
        EmitWithLoad();
    }
    size_t n = args.size();
    std::vector<WriteBack> writeBacks;
    for (size_t i = 0; i < n; ++i)
    {
        const Argument& a = args[i];
        // An argument past the registered types gets a default `TypeWordInfo`.
        TypeWordInfo tw = i < member->args.size() ? member->args[i] : TypeWordInfo{};
        bool byRef = tw.ByRef();
        if (!a.value)
        {
            // An omitted argument is Missing followed by an empty reference. `byRefArgs` records,
            // for each argument, whether a reference was pushed.
            Emit(Op::PushMissing);
            Emit(Op::PushNoRef);
            call.byRefArgs.push_back(false);
            continue;
        }
        const Expr& value = WholeArrayName(*a.value);
        // A ByRef variable is passed by reference directly, with no compatibility check against
        // the registered type.
        if (byRef && value.kind == ExprKind::Name)
        {
            Sym s = Lookup(value.text);
            if (IsVariable(s))
            {
                EmitPushRef(s);
                call.byRefArgs.push_back(true);
                continue;
            }
        }
        // Without a parameter type, `PushElementRef` checks no compatibility. It refuses only what
        // is not a place.
        if (byRef && PushElementRef(*a.value, nullptr, writeBacks))
        {
            call.byRefArgs.push_back(true);
            continue;
        }
        DeclType want;
        want.type = tw.Type();
        want.isArray = tw.IsArray();
        // Empty, Record and Object are taken as Variant, so the argument is pushed without
        // conversion.
        if (want.type == VType::Empty || want.type == VType::Record || want.type == VType::Object)
            want.type = VType::Variant;
        CompileExprAs(*a.value, want);
        Emit(Op::PushNoRef);
        call.byRefArgs.push_back(false);
    }
    // The assigned value of a Let is appended after the arguments as one more value, and `n`
    // counts it.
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
    // The call's description is added to the program's table, and its index is the instruction's
    // operand.
    m_p.externs.push_back(std::move(call));
    Emit(Op::CallExtern, lendSlot, Operand16(static_cast<int32_t>(m_p.externs.size() - 1)),
         static_cast<int32_t>(n));
    EmitWriteBacks(writeBacks);
    // A Let reports Variant. A get reports the registered result type.
    return isLet ? Scalar(VType::Variant) : ExternResultType(*member);
}

DeclType CodeGen::CompileLateCall(const Expr& object, const std::string& name,
                                  const std::vector<Argument>& args, LateKind kind, const Expr* value)
{
    // A member with no object of its own needs a With block, or it fails here.
    if (object.kind == ExprKind::Member && !object.object && m_with.empty())
        Fail(ErrorCode::InvalidUse, object, "a member without an object");
    CompileExpr(object);
    int32_t n = PushArguments(args);
    if (value)
    {
        // The value of a Let or a Set is pushed after the arguments and counted as one more.
        CompileExpr(*value);
        ++n;
    }
    Emit(Op::CallLate, static_cast<uint8_t>(kind), Operand16(AddConst(Value::Utf8(name))), n);
    return Scalar(VType::Variant);
}

DeclType CodeGen::ObjectOf(const Expr& expr)
{
    // Results are cached by the node's address. The type computed on the first request is the one
    // every later request for that node returns.
    if (auto it = m_objectOf.find(&expr); it != m_objectOf.end())
        return it->second;
    DeclType t = WorkOutObjectOf(expr);
    m_objectOf.emplace(&expr, t);
    return t;
}

DeclType CodeGen::WorkOutObjectOf(const Expr& expr)
{
    // The static type is worked out without emitting any code. A default `DeclType` means nothing
    // is known.
    if (expr.kind == ExprKind::Name)
    {
        Sym s = Lookup(expr.text);
        if (IsVariable(s))
            return s.type;
        // An undeclared name that is a module object constant with a class is an Object of that
        // class.
        if (s.kind == SymKind::None && m_reg)
            if (const ConstantInfo* c = m_reg->FindConstant(expr.text); c && c->cls)
            {
                DeclType t = Scalar(VType::Object);
                t.cls = c->cls;
                return t;
            }
        // A procedure name stands for its return type.
        if (s.kind == SymKind::Proc)
            return m_p.procs[static_cast<size_t>(s.index)].returnType;
    }
    if (expr.kind == ExprKind::Member)
    {
        DeclType owner =
            expr.object ? ObjectOf(*expr.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        // For a member of a registered class, the first registered member of that name supplies
        // the type.
        if (owner.type == VType::Object && owner.cls && m_reg)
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
                // A record field that is an array reports its element type with `isArray` set, and
                // a nested record reports its layout.
                DeclType t = Scalar(field.type == VType::Array ? field.elementType : field.type);
                t.isArray = field.type == VType::Array;
                t.record = field.record;
                return t;
            }
        }
    }
    if (expr.kind == ExprKind::Call && expr.object && expr.object->kind == ExprKind::Member)
    {
        // `obj.Masks(2)` on a member without arguments is its result's default member.
        const Expr& member = *expr.object;
        DeclType owner =
            member.object ? ObjectOf(*member.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        if (owner.type == VType::Object && owner.cls && !owner.isArray && m_reg)
        {
            auto members = m_reg->FindMembers(owner.cls, member.text);
            if (const MemberInfo* none = ForwardingMember(members, expr.args.size()))
                return ArgumentsResultType(ExternResultType(*none), expr.args.size());
        }
    }
    if (expr.kind == ExprKind::Call && expr.object)
    {
        DeclType t = ObjectOf(*expr.object);
        // Indexing an array gives its element type.
        if (t.isArray)
        {
            t.isArray = false;
            return t;
        }
        const Expr& callee = *expr.object;
        // Any other call on a member keeps the member's type.
        if (callee.kind == ExprKind::Member)
            return t;
        if (callee.kind == ExprKind::Name)
        {
            Sym s = Lookup(callee.text);
            if (s.kind == SymKind::Proc)
            {
                const ProcInfo& proc = m_p.procs[static_cast<size_t>(s.index)];
                // A function with no parameters, called with arguments, applies them to its
                // result's default member. Any other procedure keeps its return type.
                bool forwards = proc.isFunction && proc.params.empty() && !expr.args.empty();
                return forwards ? ArgumentsResultType(t, expr.args.size()) : t;
            }
            // `coll(i)` on an object variable is the default member's result.
            if (!IsVariable(s) && PredeclaredObject(callee.text) == nullptr)
                return t;
        }
        // A variable, an object constant or a computed value, then its default member.
        return ArgumentsResultType(t, expr.args.size());
    }
    return DeclType{};
}

const ClassInfo* CodeGen::PredeclaredObject(std::string_view name) const
{
    // A declared symbol of the same name hides the module's constant, so nothing is returned for
    // it.
    if (!m_reg || Lookup(name).kind != SymKind::None)
        return nullptr;
    const ConstantInfo* c = m_reg->FindConstant(name);
    return c ? c->cls : nullptr;
}

std::optional<DeclType> CodeGen::CompileDefaultMemberCall(const Expr& callee,
                                                          const std::vector<Argument>& args)
{
    // `Color("navy")` on a module's object constant is `Color.Item("navy")`, as on an object variable.
    const ClassInfo* cls = PredeclaredObject(callee.text);
    if (!cls)
        return std::nullopt;
    // Members registered under an empty name are the class's default member. If there are none,
    // the call fails.
    auto members = m_reg->FindMembers(cls, std::string_view());
    if (members.empty())
        Fail(ErrorCode::MemberNotFound, callee, callee.text);
    // When no default member takes these arguments but one without arguments forwards, the
    // constant is pushed and the arguments go to what it returns.
    if (ForwardingMember(members, args.size()))
        return ApplyArgumentsToResult(CompileName(callee), args, callee);
    return CompileExternCall(members, args, callee, &callee, false, nullptr);
}

const Expr& CodeGen::ObjectOnStack()
{
    // Only the address of this node is ever compared; its contents are never read. It marks a call
    // whose object is already on the stack.
    static const Expr onStack;
    return onStack;
}

namespace
{
// The overload a call with argCount arguments most likely reaches, for its static result type.
const MemberInfo* ByArgumentCount(const std::vector<const MemberInfo*>& candidates, size_t argCount)
{
    // The first candidate whose range takes the count wins. With none, the first candidate is
    // used, so `candidates` must not be empty.
    auto n = static_cast<int32_t>(argCount);
    for (const MemberInfo* m : candidates)
        if (n >= m->minArgs && n <= m->maxArgs)
            return m;
    return candidates.front();
}
} // namespace

DeclType CodeGen::ArgumentsResultType(DeclType type, size_t argCount) const
{
    // The walk follows default members without arguments until an array is indexed, a member takes
    // the arguments, or `kMaxDefaultChain` is reached. Example: A's default returns B, and B's
    // default takes one argument, so `a(1)` reports B's default result.
    for (int depth = 0;; ++depth)
    {
        if (type.isArray)
        {
            type.isArray = false;
            return type;
        }
        // A result that is neither an array nor an Object of a registered class has no known type.
        if (type.type != VType::Object || !type.cls || !m_reg)
            return DeclType{};
        auto members = m_reg->FindMembers(type.cls, std::string_view());
        if (members.empty())
            return DeclType{};
        const MemberInfo* inner = ForwardingMember(members, argCount);
        if (!inner || depth == kMaxDefaultChain)
            return ExternResultType(*ByArgumentCount(members, argCount));
        type = ExternResultType(*inner);
    }
}

DeclType CodeGen::ApplyArgumentsToResult(DeclType type, const std::vector<Argument>& args, const Expr& at,
                                         const Expr* letValue, bool isSet)
{
    // This mirrors `ArgumentsResultType` but emits the calls. Each forwarding hop calls the
    // default member with no arguments on the object on the stack, leaving its result for the next
    // hop.
    for (int depth = 0;; ++depth)
    {
        if (type.type == VType::Object && type.cls && m_reg && !type.isArray)
        {
            auto members = m_reg->FindMembers(type.cls, std::string_view());
            if (members.empty())
                Fail(ErrorCode::MemberNotFound, at, at.text.empty() ? type.cls->name : at.text);
            const MemberInfo* inner = ForwardingMember(members, args.size());
            if (inner && depth < kMaxDefaultChain)
            {
                type = CompileExternCall({inner}, {}, at, &ObjectOnStack(), false, nullptr);
                continue;
            }
            // The last class in the chain takes the arguments on its default member, as a get, or
            // as a Let when a value is given.
            return CompileExternCall(members, args, at, &ObjectOnStack(), letValue != nullptr, letValue);
        }
        // A typed scalar cannot take arguments. Only an array, a Variant or an Object of no known
        // class can be indexed.
        if (!type.isArray && type.type != VType::Variant && type.type != VType::Object)
            Fail(ErrorCode::WrongArgumentCount, at, at.text);
        int32_t n = PushArguments(args);
        if (letValue)
        {
            // The class of the value decides when the statement runs; an array here is no object.
            CompileExpr(*letValue);
            // An empty name makes the late Let or Set reach the default member.
            Emit(Op::CallLate, static_cast<uint8_t>(isSet ? LateKind::Set : LateKind::Let),
                 Operand16(AddConst(Value::Utf8(""))), n + 1);
            return Scalar(VType::Variant);
        }
        // `IndexValue` indexes the value on the stack with the n arguments. An array gives its
        // element type, and anything else gives Variant.
        Emit(Op::IndexValue, 0, 0, n);
        if (type.isArray)
        {
            type.isArray = false;
            return type;
        }
        return Scalar(VType::Variant);
    }
}

DeclType CodeGen::CompileMember(const Expr& expr, const std::vector<Argument>* args, bool statement)
{
    static const std::vector<Argument> kNone;
    const std::vector<Argument>& list = args ? *args : kNone;
    // Err's members.
    if (expr.object && expr.object->kind == ExprKind::Name && NamesEqual(expr.object->text, "Err") &&
        Lookup("Err").kind == SymKind::None)
    {
        // Number, Description and Source read the Err state. Raise and Clear act and then push
        // Empty, so the member still leaves a value.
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
                // `pos` advances for every argument, named ones included. A positional argument
                // past the third is ignored. Example: `Err.Raise 5, , "x"` fills Number and
                // Description, and Source is pushed as Missing.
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
            // All three parts are always passed, so `ErrRaise` takes a fixed count of 3.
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
        // Only Number is typed, as a Long.
        return NamesEqual(expr.text, "Number") ? Scalar(VType::Long) : Scalar(VType::Variant);
    }
    DeclType owner = expr.object ? ObjectOf(*expr.object) : (m_with.empty() ? DeclType{} : WithObjectType());
    if (!expr.object && m_with.empty())
        Fail(ErrorCode::InvalidUse, expr, "a member without With");
    // A record field is loaded only when no argument list was given. `r.arr(i)` reaches
    // `CompileCall`, which indexes the loaded field.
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
        // The field's type comes from `ObjectOf`, so an array field reports its element type with
        // `isArray` set.
        return ObjectOf(expr);
    }
    if (owner.type == VType::Object && owner.cls && m_reg)
    {
        auto members = m_reg->FindMembers(owner.cls, expr.text);
        if (members.empty())
            Fail(ErrorCode::MemberNotFound, expr, expr.text);
        // A member without arguments that forwards is called first, and the arguments go to its
        // result's default member.
        if (const MemberInfo* none = ForwardingMember(members, list.size()))
        {
            DeclType result = CompileExternCall({none}, {}, expr, expr.object.get(), false, nullptr);
            return ApplyArgumentsToResult(result, list, expr);
        }
        return CompileExternCall(members, list, expr, expr.object.get(), false, nullptr, UseOf(statement));
    }
    // Late bound: the object's class decides when it runs.
    if (expr.object && owner.engineClass && !owner.isArray)
        for (const auto& a : list)
            if (!a.name.empty())
            {
                // The engine's own classes take their parameters by name, placed here.
                CompileExpr(*expr.object);
                std::vector<std::string_view> names = EngineMemberParams(owner.engineClass, expr.text);
                std::vector<const Expr*> placed = PlaceArguments(names, list, expr, expr.text);
                for (const Expr* e : placed)
                    if (e)
                        CompileExpr(*e);
                    else
                        Emit(Op::PushMissing);
                Emit(Op::CallLate, static_cast<uint8_t>(LateKind::Call),
                     Operand16(AddConst(Value::Utf8(expr.text))), static_cast<int32_t>(placed.size()));
                return Scalar(VType::Variant);
            }
    // A statement call and a call in an expression use different late kinds.
    const LateKind kind = statement ? LateKind::CallStatement : LateKind::Call;
    if (expr.object)
        return CompileLateCall(*expr.object, expr.text, list, kind, nullptr);
    EmitWithLoad();
    int32_t n = PushArguments(list);
    Emit(Op::CallLate, static_cast<uint8_t>(kind), Operand16(AddConst(Value::Utf8(expr.text))), n);
    return Scalar(VType::Variant);
}

DeclType CodeGen::CompileCall(const Expr& expr, bool statement)
{
    const Expr& callee = *expr.object;
    if (callee.kind == ExprKind::Member)
    {
        DeclType owner =
            callee.object ? ObjectOf(*callee.object) : (m_with.empty() ? DeclType{} : WithObjectType());
        // `r.arr(i)`: an array field of a record, or a property returning an array, then indexed.
        if (owner.type == VType::Record && owner.record)
        {
            // The field is loaded first, and then indexed with the call's arguments.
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
        // A call with no arguments on an array variable yields the whole array.
        if (IsVariable(sym) && sym.type.isArray && expr.args.empty())
        {
            // `arr()`: the whole array, as in `UBound(arr())` or `IRR(values())`.
            EmitLoad(sym);
            return sym.type;
        }
        if (IsVariable(sym))
        {
            // An array element, an index into a Variant holding an array, or an object's default member
            // (an As New variable created first).
            if (uint16_t id = AutoNewClass(sym))
                Emit(Op::AutoNew, Mode(sym), static_cast<uint16_t>(sym.index), id);
            int32_t n = PushArguments(expr.args);
            // One `LoadElem` serves an array element, an index into a Variant and an object's
            // default member alike.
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
        {
            const ProcInfo& proc = m_p.procs[static_cast<size_t>(sym.index)];
            // Arguments to a function with no parameters go to its result.
            if (proc.isFunction && proc.params.empty() && !expr.args.empty())
            {
                // A function without parameters: the arguments go to its result.
                DeclType result = CompileProcCall(sym.index, {}, callee);
                return ApplyArgumentsToResult(result, expr.args, callee);
            }
            return CompileProcCall(sym.index, expr.args, callee);
        }
        bool dollar = false;
        std::string name = callee.text + (callee.suffix == Suffix::String ? "$" : "");
        if (m_reg)
        {
            // A module global is preferred over the default member of an object constant, and both
            // come before a built-in.
            auto globals = FindGlobalsSuffixed(callee);
            if (!globals.empty())
                return CompileExternCall(globals, expr.args, callee, nullptr, false, nullptr,
                                         UseOf(statement));
            if (auto t = CompileDefaultMemberCall(callee, expr.args))
                return *t;
        }
        if (const Builtin* b = FindBuiltin(name, &dollar))
            return CompileBuiltinCall(b, dollar, expr.args, callee);
        // A name that nothing resolves fails with its text.
        Fail(ErrorCode::ProcedureNotDefined, callee, callee.text);
    }
    // Something computed, then indexed (a function result that is an array) or its default member called.
    DeclType computed = CompileExpr(callee);
    // A computed Object of a registered class takes the arguments on its default member. Any other
    // value is indexed.
    if (computed.type == VType::Object && computed.cls && !computed.isArray)
        return ApplyArgumentsToResult(computed, expr.args, callee);
    int32_t n = PushArguments(expr.args);
    Emit(Op::IndexValue, 0, 0, n);
    return Scalar(VType::Variant);
}

} // namespace quill::gen

namespace quill
{

const MemberInfo* ForwardingMember(const std::vector<const MemberInfo*>& candidates, size_t argCount)
{
    // With no arguments there is nothing to forward.
    if (argCount == 0)
        return nullptr;
    auto n = static_cast<int32_t>(argCount);
    const MemberInfo* none = nullptr;
    for (const MemberInfo* m : candidates)
    {
        // Any candidate that takes the count directly wins, so nothing forwards. Otherwise the
        // first non-Sub with no arguments and an index of 0 or more is returned. Example: {Item()}
        // with one argument returns Item.
        if (n >= m->minArgs && n <= m->maxArgs)
            return nullptr;
        if (!none && m->maxArgs == 0 && m->kind != MemberKind::Sub && m->index >= 0)
            none = m;
    }
    return none;
}

} // namespace quill
