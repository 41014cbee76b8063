// The code generator's internal declarations, shared by its source files: the generator class with its
// scopes and the small helpers of names and types.
#pragma once

#include "quill/codegen.h"
#include "quill/engine_object.h"
#include "quill/lib/builtin_params.h"
#include "quill/lib/builtins.h"
#include "quill/lib/constants.h"
#include "quill/registry.h"
#include "quill/value_convert.h"
#include "quill/value_ops.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace quill::gen
{

inline std::string Lower(std::string_view s)
{
    return NameKey(s);
}

inline CallUse UseOf(bool statement)
{
    return statement ? CallUse::Statement : CallUse::Value;
}

inline DeclType Scalar(VType type)
{
    DeclType t;
    t.type = type;
    return t;
}

inline bool IsVariant(const DeclType& t)
{
    return !t.isArray && t.type == VType::Variant;
}

inline bool IsPlainNumeric(VType t)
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

inline VType SuffixType(Suffix suffix)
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

inline ValueOp ToValueOp(BinaryOp op)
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

inline bool IsComparison(BinaryOp op)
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
    CodeGen(Program& program, const CompileOptions& options)
        : m_p(program), m_reg(options.registry), m_snippet(options.snippet)
    {
    }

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
            Fail(ErrorCode::TooComplex, m_line, m_column);
        return static_cast<uint16_t>(value);
    }
    // Converts the constant the last instruction pushes to `to` in place; false when it is no such
    // constant or the conversion would fail (which then happens at run time, as it would have).
    bool FoldConstant(VType to);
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
    // A constant expression's value in a type; a value the type cannot hold is the compile error at it.
    Value ConstAs(const Expr& expr, VType type);
    Value TypedConstValue(const VarDecl& decl);
    void DeclareEnum(const Stmt& stmt);
    // `Enum.Member` where Enum names an enumeration that no variable hides.
    std::optional<Value> EnumMember(const Expr& expr) const;
    std::optional<Value> TryConst(const Expr& expr);
    int32_t m_constError = 0; // the run-time error that stopped the last TryConst, if one did
    int AddLocal(const std::string& name, const DeclType& type);
    int AddTemp(const DeclType& type = {});

    // Names.
    Sym Lookup(std::string_view name) const;
    Sym LookupOrDeclare(const Expr& nameExpr);
    // The variable a For or For Each names (declared on first use); what
    // names the construct in the error.
    Sym LoopVariable(const Expr& target, const char* what);
    static uint8_t Mode(const Sym& sym)
    {
        return sym.kind == SymKind::Local ? 0 : sym.kind == SymKind::Global ? 1 : 2;
    }
    bool IsVariable(const Sym& sym) const
    {
        return sym.kind == SymKind::Local || sym.kind == SymKind::Global || sym.kind == SymKind::Ref;
    }
    void EmitLoad(const Sym& sym);
    // A variable passed by reference; passing an `As New` variable is a use of it, which creates the object.
    void EmitPushRef(const Sym& sym);
    // `Err` where no variable hides it: the Err object when an object is wanted.
    bool IsErrObjectName(const Expr& expr) const;
    // Erl and the names a module registers: not variables declared on first use.
    bool IsLanguageName(const Expr& expr) const;
    DeclType CompileFilePutGet(const Builtin* builtin, const std::vector<Argument>& args, const Expr& at);
    // `arr()` where arr is an array variable names the whole array, as an argument does: the name itself.
    const Expr& WholeArrayName(const Expr& expr) const;
    bool m_errAsObject = false; // the value of `Set x = Err` is being compiled
    // The class `As New` creates on first use, 0 when the variable is not one.
    static uint16_t AutoNewClass(const Sym& sym)
    {
        if (!sym.autoNew || sym.type.isArray)
            return 0;
        return sym.type.cls ? sym.type.cls->id : sym.type.engineClass;
    }
    // `Set x = object` into a variable of a class: the checked cast to it.
    void CheckSetClass(const DeclType& from, const DeclType& to);
    // Whether a value of `from` needs that cast to be one of `to` (a variable or parameter of a class).
    static bool NeedsClassCheck(const DeclType& from, const DeclType& to);
    void EmitStore(const Sym& sym, const DeclType& valueType, bool isSet);

    // Procedures and statements.
    void CompileProcedure(const Procedure& proc, int index);
    void CompileBlock(const StmtList& body);
    void CompileStatement(const Stmt& stmt);
    void CompileStatementBody(const Stmt& stmt);
    // Where Resume Next goes after an error in the statement at m_headOf: past a simple statement, into the
    // body of a compound one once its head ran.
    void MarkHead();
    uint32_t LoopTop() const;
    void EmitLoopBack(uint32_t top);
    uint32_t m_headOf = UINT32_MAX;
    void CompileDim(const Stmt& stmt);
    void CompileReDim(const Stmt& stmt);
    void PushArrayBounds(const std::vector<Bound>& bounds);
    void CompileAssign(const Stmt& stmt, bool isSet);
    bool CompileAppendInPlace(const Sym& sym, const Expr& value);
    bool IsQuietPart(const Expr& expr);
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
    // The module globals a name reaches, those registered with its `$` first.
    std::vector<const MemberInfo*> FindGlobalsSuffixed(const Expr& name) const;
    DeclType CompileName(const Expr& expr);
    DeclType CompileCall(const Expr& expr, bool statement);
    DeclType CompileMember(const Expr& expr, const std::vector<Argument>* args, bool statement);
    DeclType CompileProcCall(int procIndex, const std::vector<Argument>& args, const Expr& at);
    uint16_t BuiltinIndex(const Builtin* builtin);
    // What Len answers for a variable, record field or element of a declared non-text type (its storage
    // size in bytes); -1 when Len measures the text.
    int32_t TypedStorageSize(const Expr& expr);
    std::vector<const Expr*> PlaceArguments(std::span<const std::string_view> names,
                                            const std::vector<Argument>& args, const Expr& at,
                                            std::string_view callee);
    DeclType CompileBuiltinNamed(const Builtin* builtin, bool dollar, const std::vector<Argument>& args,
                                 const Expr& at);
    DeclType CompileBuiltinCall(const Builtin* builtin, bool dollar, const std::vector<Argument>& args,
                                const Expr& at);
    // `use` tells a call whose value is used from one that stands as a statement: it picks between a
    // member's Function and Sub overloads.
    DeclType CompileExternCall(const std::vector<const MemberInfo*>& candidates,
                               const std::vector<Argument>& args, const Expr& at, const Expr* object,
                               bool isLet, const Expr* letValue, CallUse use = CallUse::Value);
    DeclType CompileLateCall(const Expr& object, const std::string& name, const std::vector<Argument>& args,
                             LateKind kind, const Expr* value);
    DeclType ExternResultType(const MemberInfo& member) const;
    // An array element or a record field passed ByRef: its subscripts are evaluated once into temporaries
    // and its value goes into a temporary that the callee writes through; EmitWriteBacks stores each
    // temporary back into its element after the call returned normally (an error raised by the callee
    // leaves the element as it was). Answers false, emitting nothing, for any other expression.
    struct WriteBack
    {
        uint8_t mode = 0; // the holding variable: mode and index as Mode(sym) gives them
        uint16_t index = 0;
        std::vector<int> subscripts; // temporaries holding the element's subscripts (none for r.x)
        int field = -1;              // the record field, -1 for a whole array element
        int value = 0;               // the temporary passed by reference
        bool checkArray = false;     // the holder is a Variant: written back only while it holds an array
        const Expr* place = nullptr; // deeper in records (`r.a.b`, `r.arr(i)`): written back to that place
        // An object passed to a parameter of another class: what the procedure leaves in the parameter is
        // cast back to the place's own class.
        bool castBack = false;
        DeclType passedAs; // the parameter's type
        DeclType placeType;
        int passed = -1; // the temporary holding the object as passed, when it may not cast back
    };
    bool PushElementRef(const Expr& arg, const DeclType* paramType, std::vector<WriteBack>& writeBacks);
    void EmitWriteBacks(const std::vector<WriteBack>& writeBacks);
    // An object place passed by reference to a parameter of a class it is not known to be of: the cast on
    // the way in, and the write-back's cast on the way out.
    void CastForParameter(const DeclType& placeType, const DeclType* paramType, WriteBack& wb);
    void ReleaseWriteBackTemps(const WriteBack& wb);
    static bool RefCompatible(const DeclType& variable, const DeclType& param);
    // The static type of an expression without emitting code. Remembered per expression for the statement
    // being compiled: the links of a chain (`a.b(1).c(1)…`) each ask for the type of the chain below
    // them, which would otherwise be worked out again at every link.
    DeclType ObjectOf(const Expr& expr);
    DeclType WorkOutObjectOf(const Expr& expr);
    std::unordered_map<const Expr*, DeclType> m_objectOf;
    // The class of a module's object constant of that name (none when a script name hides it).
    const ClassInfo* PredeclaredObject(std::string_view name) const;
    // A module object constant called with arguments: its default member; nothing when the name is none.
    std::optional<DeclType> CompileDefaultMemberCall(const Expr& callee, const std::vector<Argument>& args);
    int32_t PushArguments(const std::vector<Argument>& args);
    DeclType WithObjectType() const;

    // Applies args to the value on the stack, of static type `type`: the default member of a known
    // class (through default members that take no arguments themselves), an array's element, or the
    // default member the value's class has when the call runs (an Object or a Variant). With letValue,
    // the default member's Let (Set when isSet) takes it. `at` names the member that produced the value.
    DeclType ApplyArgumentsToResult(DeclType type, const std::vector<Argument>& args, const Expr& at,
                                    const Expr* letValue = nullptr, bool isSet = false);
    // The static type ApplyArgumentsToResult answers, without emitting code.
    DeclType ArgumentsResultType(DeclType type, size_t argCount) const;
    // Stands for an object already on the stack where CompileExternCall takes the object's expression.
    static const Expr& ObjectOnStack();

    Program& m_p;
    const Registry* m_reg;
    bool m_snippet = false;
    int32_t m_line = 0;
    int32_t m_column = 1; // where the statement or declaration being compiled starts
    bool m_explicit = false;
    std::unordered_map<std::string, int> m_globals;
    std::unordered_map<std::string, Value> m_consts;
    std::unordered_map<std::string, int> m_procs;
    std::unordered_map<std::string, const RecordLayout*> m_types;
    // Enumerations: each member is also a Long constant by its own name; `Enum.Member` finds it here
    // under "enum.member", and the enumeration's name is a type that stands for Long.
    std::unordered_map<std::string, Value> m_enumMembers;
    std::unordered_set<std::string> m_enums;
    std::vector<const Procedure*> m_procBodies;

    // The procedure being compiled.
    ProcInfo* m_proc = nullptr;
    int m_procIndex = -1;
    std::unordered_map<std::string, int> m_locals;
    std::unordered_map<std::string, Value> m_localConsts;
    std::unordered_map<std::string, uint32_t> m_labels;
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
        // With over a record that lives in a variable, an element or a field: the place, its subscripts
        // read once into temporaries, so `.x = 1` writes there (the variable's name when isVar).
        const Expr* place = nullptr;
    };
    void EmitWithLoad()
    {
        const WithInfo& w = m_with.back();
        if (w.isVar)
            EmitLoad(w.var);
        else if (w.place)
            CompileExpr(*w.place);
        else
            Emit(Op::LoadLocal, 0, static_cast<uint16_t>(w.slot));
    }
    std::vector<WithInfo> m_with;

    // Records and arrays held in other records: `r.a.b = v`, `r.arr(i).x = v`, `With .In1`.
    // A place is a variable, an element of an array variable, a field of a record place, an element of
    // an array field of one, or a member of the current With record.
    bool IsPlace(const Expr& e);
    Sym PlaceSym(std::string_view name) const;
    // Stores the value on the stack into the place: a field or element of a place that is no variable is
    // written into a copy of its holder, which is then stored into the holder's own place.
    void EmitStoreToPlace(const Expr& place);
    void CompileReDimOfMember(const VarDecl& decl, bool preserve);
    void StoreFieldThrough(const Expr& holder, int field, int valueSlot);
    // A copy of a place whose subscripts are read now into temporaries (pushed to `temps`) and whose With
    // member stands on the With's own place.
    const Expr* FixPlace(const Expr& place, std::vector<int>& temps);
    ExprPtr ClonePlace(const Expr& place, std::vector<int>& temps);
    ExprPtr HiddenName(int slot, const Expr& at);
    std::vector<ExprPtr> m_synthetic;
    // Temporaries handed back once a statement is done with them, taken again before new ones are made.
    int TakeTemp();
    void GiveBackTemp(int slot);
    std::vector<int> m_freeTemps;
};

// The operand values a procedure's code pushes at most (see codegen.cpp).
uint32_t MaxStackOf(const Program& program, uint32_t from, uint32_t to);

} // namespace quill::gen
