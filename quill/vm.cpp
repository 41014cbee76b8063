// Virtual machine: the dispatch loop over compiled code, with frames, references and error routing.
#include "quill/vm.h"

#include "quill/lib/builtins_table.h"

#include "quill/array.h"
#include "quill/engine_object.h"
#include "quill/registry.h"
#include "quill/token.h"
#include "quill/value_convert.h"
#include "quill/value_ops.h"
#include "quill/value_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>

namespace quill
{

const char* OpName(Op op)
{
    static const char* const kNames[] = {
#define QUILL_OP_NAME(name) #name,
        QUILL_OPCODES(QUILL_OP_NAME)
#undef QUILL_OP_NAME
    };
    auto i = static_cast<size_t>(op);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

Value DefaultValueOf(const DeclType& t)
{
    if (t.isArray)
        return Value::AdoptArray(NewUndimensionedArray(t.type, t.record));
    switch (t.type)
    {
    case VType::Integer:
        return Value::Integer(0);
    case VType::Long:
        return Value::Long(0);
    case VType::Single:
        return Value::Single(0);
    case VType::Double:
        return Value::Double(0);
    case VType::Currency:
        return Value::CurrencyScaled(0);
    case VType::Date:
        return Value::Date(0);
    case VType::String:
        return t.fixedLength ? FixLength(Value::String(u""), t.fixedLength) : Value::String(u"");
    case VType::Boolean:
        return Value::Boolean(false);
    case VType::Byte:
        return Value::Byte(0);
    case VType::Object:
        return Value::Object(nullptr, t.cls ? t.cls->id : 0);
    case VType::Record:
        return Value::AdoptRecord(NewRecord(*t.record));
    default:
        return Value();
    }
}

namespace
{

bool IsComparison(ValueOp op)
{
    return op == ValueOp::Eq || op == ValueOp::Ne || op == ValueOp::Lt || op == ValueOp::Gt ||
           op == ValueOp::Le || op == ValueOp::Ge;
}

bool IsLongOperation(Op op)
{
    switch (op)
    {
    case Op::AddLong:
    case Op::SubLong:
    case Op::MulLong:
    case Op::ModLong:
    case Op::IntDivLong:
    case Op::CmpLong:
        return true;
    default:
        return false;
    }
}

// Marks the heads of the runs that the machine does in one dispatch. A run never holds a statement start,
// so stepping and error lines see the same statements.
bool IsDoubleOperation(Op op)
{
    return op == Op::AddDouble || op == Op::SubDouble || op == Op::MulDouble || op == Op::DivDouble;
}

// The library functions of one Double that the machine computes itself when given a Double.
enum class MathFn : uint8_t
{
    Sqr,
    Sin,
    Cos,
    Atn,
    Exp,
    Log,
    None
};

MathFn MathFnOf(const Builtin& builtin)
{
    static const char* const names[] = {"Sqr", "Sin", "Cos", "Atn", "Exp", "Log"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (NamesEqual(builtin.name, names[i]))
            return static_cast<MathFn>(i);
    return MathFn::None;
}

std::vector<Instr> FuseRuns(const Program& program)
{
    const std::vector<Instr>& code = program.code;
    std::vector<Instr> fused = code;
    size_t n = code.size();
    for (size_t i = 0; i + 1 < n; ++i)
    {
        Op op = code[i].op;
        // A typed Long operation (other than a comparison) followed by another, or by a constant pushed for
        // one, is marked (a = 1): a run that reaches it goes on into the next without the stack.
        if (IsLongOperation(op) && op != Op::CmpLong && i + 2 < n &&
            (IsLongOperation(code[i + 1].op) ||
             (code[i + 1].op == Op::PushLong && IsLongOperation(code[i + 2].op))))
            fused[i].a = 1;
        if (op == Op::LoadLocal && i + 3 < n && IsLongOperation(code[i + 2].op))
        {
            if (code[i + 1].op == Op::LoadLocal)
                fused[i].op = Op::LongLocalLocal;
            else if (code[i + 1].op == Op::PushLong)
                fused[i].op = Op::LongLocalConst;
        }
        else if (op == Op::LoadLocal && i + 3 < n && code[i + 1].op == Op::PushConst &&
                 IsDoubleOperation(code[i + 2].op) &&
                 program.constants[static_cast<size_t>(code[i + 1].b)].Type() == VType::Double)
            fused[i].op = Op::DoubleLocalConst;
        else if (op == Op::LoadLocal && i + 3 < n && code[i + 1].op == Op::LoadLocal &&
                 IsDoubleOperation(code[i + 2].op))
            fused[i].op = Op::DoubleLocalLocal;
        else if (op == Op::LoadLocal && i + 2 < n && IsDoubleOperation(code[i + 1].op))
            fused[i].op = Op::DoubleOpLocal;
        else if (op == Op::LoadLocal && i + 3 < n && code[i + 1].op == Op::LoadLocal &&
                 code[i + 2].op == Op::StoreElem && code[i + 2].b == 1)
            fused[i].op = Op::StoreElemLocals;
        else if (op == Op::LoadLocal && i + 2 < n && code[i + 1].op == Op::LoadElem && code[i + 1].b == 1)
            fused[i].op = Op::ElemLocal;
        else if (op == Op::LoadLocal && i + 2 < n && code[i + 1].op == Op::StoreLocal)
            fused[i].op = Op::CopyLocal;
        else if (op == Op::Jump && static_cast<size_t>(code[i].b) > i && static_cast<size_t>(code[i].b) < n &&
                 code[static_cast<size_t>(code[i].b)].op == Op::Return)
            fused[i].op = Op::Return; // a jump to the procedure's end (End If, Exit Function) returns at once
        else if (op == Op::PushLong && i + 2 < n && IsLongOperation(code[i + 1].op))
            fused[i].op = Op::LongConst;
        else if (op == Op::LoadLocal && i + 3 < n && code[i + 1].op == Op::PushConst &&
                 code[i + 2].op == Op::Binary && IsComparison(static_cast<ValueOp>(code[i + 2].t)) &&
                 program.constants[static_cast<size_t>(code[i + 1].b)].IsString() && !program.textCompare)
            fused[i].op = Op::TextLocalConst;
        else if (op == Op::CallBuiltin && code[i].b == 3 &&
                 NamesEqual(program.builtins[code[i].a]->name, "Mid"))
            fused[i].op = Op::MidChar;
        else if (op == Op::CallBuiltin && code[i].t == 0 && code[i].b == 1)
        {
            MathFn fn = MathFnOf(*program.builtins[code[i].a]);
            if (fn != MathFn::None)
            {
                fused[i].op = Op::MathDouble;
                fused[i].t = static_cast<uint8_t>(fn);
            }
        }
    }
    // A module call without arguments on a local's object (a property read, most often), with or without
    // the AutoNew of an `As New` variable before it.
    for (size_t i = 0; i + 2 < n; ++i)
    {
        const Instr& call = code[i + 1];
        if (code[i].op == Op::PushEmpty && call.op == Op::CallExtern && call.b == 0 && call.t != 0 &&
            program.externs[static_cast<size_t>(call.a)].isMethod)
        {
            fused[i].op = Op::CallLentNoArgs;
            if (i > 0 && code[i - 1].op == Op::AutoNew && code[i - 1].t == 0 && code[i - 1].a + 1 == call.t)
                fused[i - 1].op = Op::CallLentNoArgs;
        }
    }
    // Two locals pushed in a row, where the second starts no run of its own.
    for (size_t i = 0; i + 2 < n; ++i)
        if (fused[i].op == Op::LoadLocal && fused[i + 1].op == Op::LoadLocal)
            fused[i].op = Op::LoadLocals;
    return fused;
}

} // namespace

ScriptState::ScriptState(std::shared_ptr<const Program> code, std::filesystem::path fileFolder)
    : program(std::move(code)), files(std::move(fileFolder))
{
    this->code = FuseRuns(*program);
    globals = program->globalInit;
    localInits.resize(program->procs.size());
    // Arrays and records are values with their own bodies per script, not shared with the code.
    for (auto& g : globals)
    {
        if (g.IsArray())
            g.MutableArray();
        else if (g.IsRecord())
            g.MutableRecord();
    }
}

// ---- Hosts ----------------------------------------------------------------------------------------

void VmHost::CallExtern(VmThread&, const ExternCall&, Value*, int32_t)
{
    Raise(RunError::ProcedureNotDefined);
}

Value VmHost::CallLate(VmThread&, const Value& object, std::string_view, LateKind, Value*, int32_t)
{
    if (!object.IsObject())
        Raise(RunError::ObjectRequired);
    if (!object.RawObject())
        Raise(RunError::ObjectNotSet);
    Raise(RunError::MemberNotSupported);
}

Value VmHost::NewObject(VmThread&, uint16_t)
{
    Raise(RunError::ActionNotSupported);
}

[[noreturn]] void RaiseClassMismatch(uint16_t objectClass, uint16_t variableClass)
{
    // Both classes by their module: two modules may each have a class of the one name.
    auto nameOf = [](uint16_t id) -> std::string
    {
        if (IsEngineClassId(id))
            return EngineClassName(id);
        if (const ClassInfo* cls = Registry::ClassById(id))
            return cls->FullName();
        return "Object";
    };
    Raise(static_cast<int32_t>(RunError::TypeMismatch),
          std::string(RuntimeErrorText(static_cast<int32_t>(RunError::TypeMismatch))) +
              ": an object of class " + nameOf(objectClass) + " cannot be set into a variable of class " +
              nameOf(variableClass));
}

Value VmHost::CastObject(VmThread&, Value object, uint16_t)
{
    return object;
}

bool VmHost::IsInstanceOf(const Value& object, uint16_t classId)
{
    return classId == 0 && object.IsObject() && object.RawObject();
}

Value VmHost::StartEnumeration(VmThread&, const Value& collection)
{
    if (!collection.IsObject())
        Raise(RunError::TypeMismatch);
    if (!collection.RawObject())
        Raise(RunError::ObjectNotSet);
    Raise(RunError::MemberNotSupported);
}

bool VmHost::NextElement(VmThread&, const Value&, Value&)
{
    return false;
}

void ConsoleHost::DebugPrint(std::u16string_view text, bool newline)
{
    std::string utf8 = Utf16ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), m_out);
    if (newline)
        std::fputc('\n', m_out);
}

// ---- Thread ---------------------------------------------------------------------------------------

namespace
{

// Room kept at least, whatever the procedures need.
constexpr size_t kOperandReserve = 4200;

// Number results are written into their cell as whole 16-byte words. Built field by field in a
// temporary and then copied, each would stall the store-to-load forwarding of the next instruction.
// Only for a cell that holds no counted value: a number, a Boolean, Empty, or a slot above the stack top
// (which never keeps a string, object, array or record).
struct RawCell
{
    VType type;
    uint16_t classId;
    uint32_t reserved;
    uint64_t bits;
};
static_assert(sizeof(RawCell) == sizeof(Value), "a raw cell is one value");

inline void Overwrite(Value* cell, VType type, uint64_t bits)
{
    RawCell raw{type, 0, 0, bits};
    std::memcpy(static_cast<void*>(cell), &raw, sizeof raw);
}

inline void PutLong(Value* cell, int32_t v)
{
    Overwrite(cell, VType::Long, static_cast<uint32_t>(v));
}

inline void PutBoolean(Value* cell, bool v)
{
    Overwrite(cell, VType::Boolean, v ? 0xFFFFu : 0u);
}

inline void PutDouble(Value* cell, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Overwrite(cell, VType::Double, bits);
}

// A number, Boolean, date, Empty or Null: a cell that copies and is overwritten as plain bytes.
inline bool IsPlainNumber(const Value& v)
{
    return static_cast<uint16_t>(v.Type()) <= static_cast<uint16_t>(VType::Date) ||
           v.Type() == VType::Boolean || v.Type() == VType::Byte;
}

// A string, object, array or record: a value that has to be let go (numbers may simply be left behind).
inline bool HasBody(const Value& v)
{
    return v.IsString() || v.IsObject() || v.IsArray() || v.IsRecord();
}

// A copy of `v` pushed onto the free slot `cell` (no counted value to drop there).
inline void PushCopy(Value* cell, const Value& v)
{
    new (cell) Value(v);
}

// A subscript that needs no conversion: a Long or an Integer (a literal such as the 0 of `a(0)`).
[[gnu::always_inline]] inline bool PlainSubscript(const Value& v, int64_t& out)
{
    if (v.Type() == VType::Long)
        out = v.RawLong();
    else if (v.Type() == VType::Integer)
        out = v.RawInteger();
    else
        return false;
    return true;
}

// The flat index of `n` subscripts when each is a Long or Integer within its dimension's bounds and `n` is
// the array's dimension count (bounds checked per subscript, as the general path does); false sends the
// element access, and its errors, down the general path.
[[gnu::always_inline]] inline bool FlatFast(const ArrayRep& arr, const Value* subs, int32_t n, int64_t& flat)
{
    if (arr.dims != n || n == 0)
        return false;
    int64_t sub;
    if (n == 1) // the common case, without the loop
    {
        if (!PlainSubscript(subs[0], sub))
            return false;
        flat = sub - arr.lower[0];
        return flat >= 0 && flat < arr.count[0];
    }
    int64_t at = 0;
    int64_t stride = 1;
    for (int32_t d = 0; d < n; ++d)
    {
        if (!PlainSubscript(subs[d], sub))
            return false;
        int64_t offset = sub - arr.lower[d];
        if (offset < 0 || offset >= arr.count[d])
            return false;
        at += offset * stride;
        stride *= arr.count[d];
    }
    flat = at;
    return true;
}

// The object slot of a module method call borrowing a local variable's object: the variable holds its
// reference for the whole call (the slot protocol lends slot 1 to the module, which never takes it
// over), so the call costs no AddRef and Release through the module. The slot forgets the object on
// every way out, before anything drops the stack.
class LentObject
{
public:
    LentObject() = default;
    LentObject(const LentObject&) = delete;
    LentObject& operator=(const LentObject&) = delete;
    ~LentObject() { Forget(); }

    // `slot` holds no counted value.
    void Lend(Value* slot, const Value& object)
    {
        std::memcpy(static_cast<void*>(slot), &object, sizeof(Value));
        std::memcpy(&m_bits, &object, sizeof(Value));
        m_slot = slot;
    }
    void Forget()
    {
        if (m_slot && std::memcmp(static_cast<const void*>(m_slot), &m_bits, sizeof(Value)) == 0)
            Overwrite(m_slot, VType::Empty, 0);
        m_slot = nullptr;
    }

private:
    Value* m_slot = nullptr;
    RawCell m_bits{};
};

// A typed comparison's Boolean; the same three-way outcome the general comparison gives.
// Mod or \ of two Longs (y nonzero), truncating; the remainder keeps the dividend's sign. Done in 32 bits,
// several times faster than a 64-bit division; only the smallest Long divided by -1 leaves that range.
inline int64_t LongDivide(Op op, int64_t x, int64_t y)
{
    if (y == -1)
        return op == Op::ModLong ? 0 : -x;
    auto a = static_cast<int32_t>(x);
    auto b = static_cast<int32_t>(y);
    return op == Op::ModLong ? a % b : a / b;
}

// A typed Double operation (AddDouble, SubDouble, MulDouble, DivDouble); false with the error it raises:
// division by zero, 0 / 0 and a result past the Double range, as VBA has them.
[[gnu::always_inline]] inline bool DoubleOperation(Op op, double a, double b, double& r, RunError& error)
{
    switch (op)
    {
    case Op::AddDouble:
        r = a + b;
        break;
    case Op::SubDouble:
        r = a - b;
        break;
    case Op::MulDouble:
        r = a * b;
        break;
    default: // DivDouble
        if (b == 0)
        {
            error = a == 0 ? RunError::Overflow : RunError::DivisionByZero;
            return false;
        }
        r = a / b;
        break;
    }
    if (std::isfinite(r))
        return true;
    error = RunError::Overflow;
    return false;
}

template <typename T> bool CompareResult(ValueOp op, T a, T b)
{
    switch (op)
    {
    case ValueOp::Eq:
        return !(a < b) && !(a > b);
    case ValueOp::Ne:
        return a < b || a > b;
    case ValueOp::Lt:
        return a < b;
    case ValueOp::Gt:
        return a > b;
    case ValueOp::Le:
        return !(a > b);
    default:
        return !(a < b);
    }
}

int32_t SubscriptOf(const Value& v)
{
    return ToLong(v);
}

} // namespace

VmThread::VmThread(ScriptState& script, VmHost& host, const VmLimits& limits)
    : m_script(script), m_program(*script.program), m_host(host), m_limits(limits)
{
    if (m_limits.stackValues < kOperandReserve * 2)
        m_limits.stackValues = kOperandReserve * 2;
    auto* cells = static_cast<Value*>(std::calloc(m_limits.stackValues, sizeof(Value)));
    if (!cells)
        throw std::bad_alloc();
    m_stack.reset(cells);
    m_sp = m_stack.get();
    m_stackEnd = m_stack.get() + m_limits.stackValues;
    m_refs.reset(new Ref[m_limits.stackValues]);
    m_rsp = m_refs.get();
    m_budget = m_limits.yieldInterval;
}

VmThread::~VmThread()
{
    Abandon();
}

void VmThread::Abandon()
{
    while (!m_frames.empty())
        Leave();
    while (m_sp > m_stack.get())
        *--m_sp = Value();
    m_rsp = m_refs.get();
    m_state = RunState::Idle;
}

int32_t VmThread::Line() const
{
    return m_frames.empty() ? m_error.line : m_frames.back().line;
}

const ProcInfo* VmThread::FrameProc(int level) const
{
    if (level < 0 || level >= static_cast<int>(m_frames.size()))
        return nullptr;
    return m_frames[static_cast<size_t>(level)].proc;
}

Value* VmThread::FrameVariable(int level, int slot)
{
    const ProcInfo* proc = FrameProc(level);
    if (!proc || slot < 0 || slot >= static_cast<int>(proc->locals.size()))
        return nullptr;
    const Frame& f = m_frames[static_cast<size_t>(level)];
    for (size_t i = 0; i + 1 < proc->staticGlobals.size(); i += 2)
        if (proc->staticGlobals[i] == slot)
            return &m_script.globals[static_cast<size_t>(proc->staticGlobals[i + 1])];
    if (slot < static_cast<int>(proc->params.size()) && proc->params[static_cast<size_t>(slot)].byRef)
        return f.refs[slot].target;
    return &f.base[slot];
}

bool VmThread::OwnsVariable(const Value* value) const
{
    if (value >= m_stack.get() && value < m_sp)
        return true;
    const auto& g = m_script.globals;
    return !g.empty() && value >= g.data() && value < g.data() + g.size();
}

void VmThread::RequestEnd()
{
    m_endRequested = true;
    m_budget = 0; // the next statement or loop back-edge looks
}

void VmThread::RequestSuspend()
{
    m_suspendRequested = true;
    m_budget = 0;
}

void VmThread::Interrupt(int32_t number, bool resumable, std::string text)
{
    m_interruptNumber = number;
    m_interruptResumable = resumable;
    m_interruptText = text.empty() ? RuntimeErrorText(number) : std::move(text);
    m_budget = 0;
}

void VmThread::RaisePending(int32_t number, std::string text, bool fatal)
{
    if (m_pendingRaised)
        return;
    m_pendingRaised = true;
    m_pending.number = number;
    m_pending.text = text.empty() ? RuntimeErrorText(number) : std::move(text);
    m_pending.fatal = fatal;
}

bool VmThread::Start(int proc, std::vector<Value> args)
{
    if (proc < 0 || proc >= static_cast<int>(m_program.procs.size()) || m_running)
        return false;
    Abandon();
    const ProcInfo& info = m_program.procs[static_cast<size_t>(proc)];
    if (args.size() != info.params.size())
        return false;
    m_error = VmError{};
    m_result = Value();
    try
    {
        for (size_t i = 0; i < args.size(); ++i)
        {
            // A host's argument for a typed parameter takes the parameter's type, as a script's call
            // converts it: the typed code of the procedure reads its parameters as their declared type.
            const DeclType& type = info.params[i].type;
            bool scalar = !type.isArray && !type.record && type.type != VType::Variant &&
                          type.type != VType::Object && type.type != VType::Record && type.fixedLength == 0;
            if (scalar && args[i].Type() != type.type)
                args[i] = ConvertTo(args[i], type.type);
            *m_sp++ = std::move(args[i]);
            *m_rsp++ = Ref{nullptr, VType::Variant};
        }
        Enter(proc, static_cast<int32_t>(args.size()));
    }
    catch (const RuntimeError& e)
    {
        Abandon();
        m_error = VmError{e.Number(), e.what(), info.line, false};
        return false;
    }
    catch (const std::exception&)
    {
        Abandon();
        m_error = VmError{7, RuntimeErrorText(7), info.line, false};
        return false;
    }
    m_state = RunState::Suspended; // ready to run
    return true;
}

// Calls and returns are inlined into the dispatch loop: a call costs a third less.
#if defined(__GNUC__)
#define QUILL_VM_INLINE __attribute__((always_inline)) inline
#else
#define QUILL_VM_INLINE inline
#endif

namespace
{

// Whether a value can be copied as plain bytes: it holds no string body, object, array or record.
bool IsPlainCell(const Value& v)
{
    if (v.IsArray() || v.IsRecord())
        return false;
    if (v.IsString())
        return v.RawStringRep() == nullptr;
    if (v.IsObject())
        return v.RawObject() == nullptr;
    return true;
}

// Whether a variable of the type only ever holds a number of that type (no body, nothing to let go).
bool VmIsTypedNumber(const DeclType& t)
{
    if (t.isArray || t.record || t.fixedLength)
        return false;
    Value start = DefaultValueOf(t); // a typed variable starts as a number of its type; a Variant as Empty
    return start.IsNumberType() || start.Type() == VType::Boolean || start.Type() == VType::Date;
}

} // namespace

void VmThread::BuildLocalInit(const ProcInfo& proc, LocalInit& init)
{
    size_t count = proc.locals.size();
    init.values.resize(count);
    init.fresh.assign(count, false);
    init.plain = true;
    for (size_t i = proc.params.size(); i < count; ++i)
    {
        const DeclType& type = proc.locals[i].type;
        // Arrays, records and String * n get a body of their own per call.
        if (type.isArray || type.record || type.type == VType::Record || type.fixedLength)
        {
            init.fresh[i] = true;
            init.plain = false;
            continue;
        }
        init.values[i] = DefaultValueOf(type);
        if (!IsPlainCell(init.values[i]))
            init.plain = false;
    }
    init.refTypes.resize(proc.params.size());
    for (size_t i = 0; i < proc.params.size(); ++i)
    {
        const ParamInfo& p = proc.params[i];
        init.refTypes[i] = !p.byRef ? VType::Empty : p.type.isArray ? VType::Variant : p.type.type;
    }
    // A procedure whose every slot is a typed number and whose parameters are all ByVal binds no ByRef
    // slot when called and has nothing to let go when it returns.
    init.simple = init.plain;
    for (const ParamInfo& p : proc.params)
        init.simple = init.simple && !p.byRef;
    for (size_t i = 0; i < count && init.simple; ++i)
        init.simple = VmIsTypedNumber(proc.locals[i].type);
    init.ready = true;
}

QUILL_VM_INLINE void VmThread::Enter(int32_t procIndex, int32_t argc)
{
    if (m_frames.size() >= m_limits.maxDepth)
        Raise(RunError::OutOfStackSpace);
    const ProcInfo& proc = m_program.procs[static_cast<size_t>(procIndex)];
    LocalInit& init = m_script.localInits[static_cast<size_t>(procIndex)];
    if (!init.ready)
        BuildLocalInit(proc, init);
    size_t locals = init.values.size();
    if (static_cast<size_t>(m_stackEnd - m_sp) < locals + proc.maxStack + 16)
        Raise(RunError::OutOfStackSpace);
    Value* base = m_sp - argc;
    Ref* refs = m_rsp - argc;
    // A ByRef parameter given a value (not a variable) refers to its own slot.
    if (!init.simple)
        for (int32_t i = 0; i < argc; ++i)
        {
            VType refType = init.refTypes[static_cast<size_t>(i)];
            if (refType != VType::Empty && !refs[i].target)
                refs[i] = Ref{&base[i], refType};
        }
    // The slots above the stack top hold no counted values, so the locals are built over them in place.
    auto first = static_cast<size_t>(argc);
    if (init.plain)
        for (size_t i = first; i < locals; ++i)
            new (&base[i]) Value(init.values[i]); // a plain copy: nothing to count, no library call
    else
        for (size_t i = first; i < locals; ++i)
            new (&base[i]) Value(init.fresh[i] ? DefaultValueOf(proc.locals[i].type) : init.values[i]);
    m_sp = base + locals;
    Frame& f = m_frames.emplace_back();
    f.proc = &proc;
    f.pc = proc.codeStart;
    f.base = base;
    f.refs = refs;
    f.line = proc.line;
    f.gosubBase = m_gosubs.size();
    f.simple = init.simple;
    f.localsEnd = m_sp;
}

QUILL_VM_INLINE void VmThread::Leave()
{
    Frame& f = m_frames.back();
    // Numbers may stay behind above the stack top; only values with a body are let go.
    for (Value* v = m_sp; v > f.base;)
    {
        --v;
        if (HasBody(*v))
        {
            m_sp = v + 1;
            *v = Value();
        }
    }
    m_sp = f.base;
    m_rsp = f.refs;
    if (m_gosubs.size() > f.gosubBase)
        m_gosubs.resize(f.gosubBase);
    m_frames.pop_back();
}

Value& VmThread::Var(uint8_t mode, uint16_t index)
{
    switch (mode)
    {
    case 0:
        return m_frames.back().base[index];
    case 1:
        return m_script.globals[index];
    default:
        return *m_frames.back().refs[index].target;
    }
}

VType VmThread::DeclaredTypeOf(uint8_t mode, uint16_t index) const
{
    const DeclType* t;
    switch (mode)
    {
    case 0:
        t = &m_frames.back().proc->locals[index].type;
        break;
    case 1:
        t = &m_program.globals[index].type;
        break;
    default:
        return m_frames.back().refs[index].type;
    }
    return t->isArray ? VType::Variant : t->type;
}

void VmThread::RaiseErr(const Value& number, const Value& source, const Value& description)
{
    int32_t n = ToLong(number);
    m_errSource = source.IsMissing() ? std::u16string() : ToText(source);
    std::string desc = description.IsMissing() ? RuntimeErrorText(n) : Utf16ToUtf8(ToText(description));
    throw RuntimeError(n, desc);
}

Value VmThread::ErrField(std::string_view name) const
{
    if (NamesEqual(name, "Number"))
        return Value::Long(m_errNumber);
    if (NamesEqual(name, "Description"))
        return Value::String(m_errDescription);
    if (NamesEqual(name, "Source"))
        return Value::String(m_errSource);
    if (NamesEqual(name, "HelpFile"))
        return Value::String(u"");
    if (NamesEqual(name, "HelpContext") || NamesEqual(name, "LastDllError"))
        return Value::Long(0);
    Raise(RunError::MemberNotSupported);
}

void VmThread::SetErrField(std::string_view name, const Value& value)
{
    if (NamesEqual(name, "Number"))
        m_errNumber = ToLong(value);
    else if (NamesEqual(name, "Description"))
        m_errDescription = ToText(value);
    else if (NamesEqual(name, "Source"))
        m_errSource = ToText(value);
    else
        Raise(RunError::MemberNotSupported);
}

int32_t VmThread::NumberedLineOf(const ProcInfo& proc, uint32_t pc) const
{
    const auto& lines = m_program.numberedLines;
    auto after =
        std::upper_bound(lines.begin(), lines.end(), pc,
                         [](uint32_t at, const std::pair<uint32_t, int32_t>& l) { return at < l.first; });
    if (after == lines.begin() || std::prev(after)->first < proc.codeStart)
        return 0;
    return std::prev(after)->second;
}

void VmThread::ClearErr()
{
    m_errNumber = 0;
    m_errLine = 0;
    m_errDescription.clear();
    m_errSource.clear();
}

bool VmThread::HandleError(int32_t number, const std::string& text, bool fatal, uint32_t pc)
{
    bool first = true;
    while (!m_frames.empty())
    {
        Frame& f = m_frames.back();
        if (first)
        {
            m_error.line = f.line;
            first = false;
        }
        if (!fatal && !f.inHandler && (f.handler >= 0 || f.resumeNext))
        {
            m_errNumber = number;
            m_errDescription = Utf8ToUtf16(text);
            m_errLine = NumberedLineOf(*f.proc, f.stmtPc);
            // The expression stack of the failed statement is dropped; locals stay.
            Value* keep = f.base + f.proc->locals.size();
            while (m_sp > keep)
                *--m_sp = Value();
            m_rsp = f.refs + f.proc->params.size();
            f.errPc = f.stmtPc;
            auto it = m_program.resumeNext.find(f.stmtPc);
            f.errNextPc = it != m_program.resumeNext.end() ? it->second : pc;
            if (f.resumeNext)
            {
                f.pc = f.errNextPc;
                return true;
            }
            f.inHandler = true;
            f.pc = static_cast<uint32_t>(f.handler);
            return true;
        }
        Leave();
        // The caller sees the error at its call statement.
        if (!m_frames.empty())
            pc = m_frames.back().pc;
    }
    m_error.number = number;
    m_error.text = text;
    m_error.fatal = fatal;
    return false;
}

bool VmThread::Service(uint32_t& pc, bool atStatement)
{
    m_budget = m_limits.yieldInterval;
    if (m_mayYield)
        m_host.Yield(*this);
    if (m_interruptNumber)
    {
        int32_t number = m_interruptNumber;
        m_interruptNumber = 0;
        if (m_suspendRequested)
            m_budget = 0;
        if (m_interruptResumable)
            throw RuntimeError(number, m_interruptText);
        m_pending = VmError{number, m_interruptText, 0, true};
        throw RuntimeError(number, m_interruptText);
    }
    if (m_endRequested)
        return true;
    if (m_suspendRequested)
    {
        // A stop is taken before a statement, so that stepping stops once per statement. A loop whose body
        // has no statement would never reach one: its back-edge takes the stop the second time round.
        if (atStatement || m_suspendSeenAtEdge)
        {
            m_suspendRequested = false;
            m_suspendSeenAtEdge = false;
            m_frames.back().pc = pc;
            return true;
        }
        m_suspendSeenAtEdge = true;
        m_budget = 0;
    }
    return false;
}

RunState VmThread::Run()
{
    if (m_running || m_frames.empty())
        return m_state;
    m_running = true;
    m_endRequested = false;
    RunState state = Execute();
    m_running = false;
    m_endRequested = false;
    m_endedByEnd = state == RunState::Ended;
    if (state != RunState::Suspended)
    {
        Abandon();
        if (state == RunState::Failed || state == RunState::Ended)
            m_result = Value();
        state = state == RunState::Failed ? RunState::Failed : RunState::Finished;
        if (m_error.number == 0 && state == RunState::Failed)
            m_error.number = 51;
    }
    m_state = state;
    return m_state;
}

RunState VmThread::Execute()
{
    // Under g++ each handler jumps straight to the next one through a label table (one indirect branch per
    // handler predicts far better than one shared switch); other compilers run the same handlers as cases.
    // The hot handlers keep the operand stack top in the local `sp`; `m_sp` is brought up to date before
    // anything that can throw, call out or read it, so that error routing always sees the true stack.
#if defined(__GNUC__) && !defined(QUILL_VM_SWITCH_DISPATCH)
#define QUILL_VM_GOTO 1
#define VM_CASE(name)                                                                                        \
    case Op::name:                                                                                           \
        L_##name:
#define VM_NEXT()                                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        ip = &code[pc++];                                                                                    \
        goto* kLabels[static_cast<uint8_t>(ip->op)];                                                         \
    } while (0)
#else
#define QUILL_VM_GOTO 0
#define VM_CASE(name) case Op::name:
#define VM_NEXT() continue
#endif
#define VM_SERVICE(resumeAt, atStatement)                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        m_sp = sp;                                                                                           \
        uint32_t resume = (resumeAt);                                                                        \
        f->pc = resume;                                                                                      \
        if (Service(resume, atStatement))                                                                    \
            return m_endRequested ? RunState::Ended : RunState::Suspended;                                   \
        sp = m_sp;                                                                                           \
    } while (0)

#if QUILL_VM_GOTO
#define VM_ADDRESS(name) &&L_##name,
    static const void* const kLabels[] = {QUILL_OPCODES(VM_ADDRESS)};
#undef VM_ADDRESS
    static_assert(sizeof kLabels / sizeof kLabels[0] == static_cast<size_t>(Op::Count));
#endif

    bool resumed = false; // a handler took the last error
    for (;;)
    {
        bool fatal = false;
        int32_t number = 0;
        std::string text;
        try
        {
            // The frame's pc is brought up to date before anything can throw: error routing reads it there.
            uint32_t pc = m_frames.back().pc;
            const Instr* code = m_script.code.data();
            const Value* constants = m_program.constants.data();
            Frame* f = &m_frames.back();
            Value* base = f->base;
            Value* sp = m_sp;
            const Instr* ip;
            int64_t runX = 0; // a fused Long run's operands and its operation
            int64_t runY = 0;
            const Instr* runOp = nullptr;
            double runA = 0; // a fused Double operation's operands
            double runB = 0;
            if (resumed)
            {
                // A handled error is a step of the run like a statement: a script that does nothing but fail
                // and go on still yields, so that a signal or the abort keys reach it.
                resumed = false;
                if (--m_budget <= 0)
                    VM_SERVICE(pc, false);
            }
            for (;;)
            {
                ip = &code[pc++];
                switch (ip->op)
                {
                    VM_CASE(Nop)
                    VM_CASE(Beep)
                    VM_CASE(Halt)
                    VM_NEXT();
                    VM_CASE(Line)
                    {
                        f->stmtPc = pc - 1;
                        f->line = ip->b;
                        if (--m_budget <= 0)
                            VM_SERVICE(pc, true);
                        VM_NEXT();
                    }
                    VM_CASE(Place)
                    f->stmtPc = pc - 1;
                    VM_NEXT();
                    VM_CASE(PushConst)
                    PushCopy(sp++, constants[ip->b]);
                    VM_NEXT();
                    VM_CASE(PushLong)
                    PutLong(sp++, ip->b);
                    VM_NEXT();
                    VM_CASE(PushEmpty)
                    Overwrite(sp++, VType::Empty, 0);
                    VM_NEXT();
                    VM_CASE(PushMissing)
                    Overwrite(sp++, VType::Error, static_cast<uint32_t>(kMissingErrorCode));
                    VM_NEXT();
                    VM_CASE(Pop)
                    *--sp = Value();
                    VM_NEXT();
                    VM_CASE(Dup)
                    PushCopy(sp, sp[-1]);
                    ++sp;
                    VM_NEXT();
                    VM_CASE(LoadLocal)
                    PushCopy(sp++, base[ip->a]);
                    VM_NEXT();
                    VM_CASE(StoreLocal)
                    base[ip->a] = std::move(*--sp);
                    VM_NEXT();
                    VM_CASE(LoadVar)
                    PushCopy(sp++, ip->t == 0   ? base[ip->a]
                                   : ip->t == 1 ? m_script.globals[ip->a]
                                                : *f->refs[ip->a].target);
                    VM_NEXT();
                    VM_CASE(StoreVar)
                    {
                        if (ip->t == 2 && f->refs[ip->a].type != VType::Variant)
                            goto slow; // converts, and may fail
                        Value& target = ip->t == 0   ? base[ip->a]
                                        : ip->t == 1 ? m_script.globals[ip->a]
                                                     : *f->refs[ip->a].target;
                        target = std::move(*--sp);
                        VM_NEXT();
                    }
                    VM_CASE(Convert)
                    if (sp[-1].Type() != static_cast<VType>(ip->t) ||
                        ip->a != 0) // a: a class cast or Byte array
                        goto slow;
                    VM_NEXT();
                    VM_CASE(AddLong)
                    {
                        int32_t r;
                        if (__builtin_add_overflow(sp[-2].RawLong(), sp[-1].RawLong(), &r))
                            goto overflow;
                        --sp;
                        PutLong(sp - 1, r);
                        VM_NEXT();
                    }
                    VM_CASE(SubLong)
                    {
                        int32_t r;
                        if (__builtin_sub_overflow(sp[-2].RawLong(), sp[-1].RawLong(), &r))
                            goto overflow;
                        --sp;
                        PutLong(sp - 1, r);
                        VM_NEXT();
                    }
                    VM_CASE(MulLong)
                    {
                        int32_t r;
                        if (__builtin_mul_overflow(sp[-2].RawLong(), sp[-1].RawLong(), &r))
                            goto overflow;
                        --sp;
                        PutLong(sp - 1, r);
                        VM_NEXT();
                    }
                    VM_CASE(ModLong)
                    VM_CASE(IntDivLong)
                    {
                        int64_t a = sp[-2].RawLong();
                        int64_t b = sp[-1].RawLong();
                        if (b == 0)
                        {
                            m_sp = sp;
                            f->pc = pc;
                            Raise(RunError::DivisionByZero);
                        }
                        int64_t r = LongDivide(ip->op, a, b);
                        if (r > INT32_MAX)
                            goto overflow;
                        --sp;
                        PutLong(sp - 1, static_cast<int32_t>(r));
                        VM_NEXT();
                    }
                    VM_CASE(CmpLong)
                    {
                        int32_t a = sp[-2].RawLong();
                        int32_t b = sp[-1].RawLong();
                        --sp;
                        PutBoolean(sp - 1, CompareResult(static_cast<ValueOp>(ip->t), a, b));
                        VM_NEXT();
                    }
                    VM_CASE(AddDouble)
                    VM_CASE(SubDouble)
                    VM_CASE(MulDouble)
                    VM_CASE(DivDouble)
                    {
                        double r;
                        RunError error;
                        if (!DoubleOperation(ip->op, sp[-2].RawDouble(), sp[-1].RawDouble(), r, error))
                        {
                            m_sp = sp;
                            f->pc = pc;
                            Raise(error);
                        }
                        --sp;
                        PutDouble(sp - 1, r);
                        VM_NEXT();
                    }
                    VM_CASE(ToDouble)
                    {
                        Value* v = sp - 1 - ip->a;
                        auto from = static_cast<VType>(ip->t);
                        double d = from == VType::Long      ? double(v->RawLong())
                                   : from == VType::Integer ? double(v->RawInteger())
                                                            : double(v->RawByte());
                        PutDouble(v, d);
                        VM_NEXT();
                    }
                    VM_CASE(CmpDouble)
                    {
                        double a = sp[-2].RawDouble();
                        double b = sp[-1].RawDouble();
                        --sp;
                        PutBoolean(sp - 1, CompareResult(static_cast<ValueOp>(ip->t), a, b));
                        VM_NEXT();
                    }
                    VM_CASE(Jump)
                    {
                        auto target = static_cast<uint32_t>(ip->b);
                        if (target < pc && m_loopYields && --m_budget <= 0)
                            VM_SERVICE(target, false);
                        pc = target;
                        VM_NEXT();
                    }
                    VM_CASE(JumpHead)
                    {
                        // The loop's Line without its dispatch; when the budget runs out the Line itself
                        // runs, and yields or stops there.
                        const auto head = static_cast<uint32_t>(ip->b);
                        if (--m_budget <= 0)
                        {
                            pc = head;
                            VM_NEXT();
                        }
                        f->stmtPc = head;
                        f->line = code[head].b;
                        pc = head + 1;
                        VM_NEXT();
                    }
                    VM_CASE(JumpFalse)
                    VM_CASE(JumpTrue)
                    {
                        bool truth;
                        if (sp[-1].Type() == VType::Boolean)
                            truth = (--sp)->RawBoolean(); // nothing to drop
                        else
                        {
                            m_sp = sp;
                            f->pc = pc;
                            truth = IsTrue(sp[-1]);
                            *--sp = Value();
                        }
                        if (truth == (ip->op == Op::JumpTrue))
                        {
                            auto target = static_cast<uint32_t>(ip->b);
                            if (target < pc && m_loopYields && --m_budget <= 0)
                                VM_SERVICE(target, false);
                            pc = target;
                        }
                        VM_NEXT();
                    }
                    VM_CASE(ForLongTest)
                    {
                        int32_t c = base[ip->a].RawLong();
                        int32_t limit = base[ip->a + ip->t].RawLong();
                        int32_t step = base[ip->a + ip->t + 1].RawLong();
                        if (step >= 0 ? c > limit : c < limit)
                            pc = static_cast<uint32_t>(ip->b);
                        VM_NEXT();
                    }
                    VM_CASE(ForLongStep)
                    {
                        int32_t c;
                        if (__builtin_add_overflow(base[ip->a].RawLong(), base[ip->a + ip->t + 1].RawLong(),
                                                   &c))
                        {
                            // The Next fails, not the body's last statement: Resume Next leaves the loop.
                            f->stmtPc = pc - 1;
                            goto overflow;
                        }
                        PutLong(base + ip->a, c);
                        auto target = static_cast<uint32_t>(ip->b);
                        if (m_loopYields && --m_budget <= 0)
                            VM_SERVICE(target, false);
                        // The loop's test is done here, so a turn of the loop costs one dispatch less; its
                        // ForLongTest at the target reads the same slots and holds the exit.
                        // (The counter is read again: a debugger may set it while the thread yields.)
                        c = base[ip->a].RawLong();
                        int32_t limit = base[ip->a + ip->t].RawLong();
                        int32_t step = base[ip->a + ip->t + 1].RawLong();
                        pc = (step >= 0 ? c > limit : c < limit) ? static_cast<uint32_t>(code[target].b)
                                                                 : target + 1;
                        VM_NEXT();
                    }
                    VM_CASE(PushNoRef)
                    *m_rsp++ = Ref{nullptr, VType::Variant};
                    VM_NEXT();
                    VM_CASE(Call)
                    {
                        // t: the last arguments are values whose empty references the call pushes itself.
                        for (int32_t i = ip->t; i > 0; --i)
                            *m_rsp++ = Ref{nullptr, VType::Variant};
                        m_sp = sp;
                        f->pc = pc;
                        Enter(ip->a, ip->b);
                        f = &m_frames.back();
                        base = f->base;
                        pc = f->pc;
                        sp = m_sp;
                        VM_NEXT();
                    }
                    VM_CASE(Return)
                    {
                        {
                            // A procedure of typed numbers only, called by another, with nothing above its
                            // locals: its slots are left behind as they are and its result moves as bytes.
                            const ProcInfo* proc = f->proc;
                            if (f->simple && sp == f->localsEnd && f != m_frames.data() &&
                                m_gosubs.size() <= f->gosubBase)
                            {
                                RawCell result{};
                                if (proc->resultSlot >= 0)
                                    std::memcpy(&result, static_cast<const void*>(base + proc->resultSlot),
                                                sizeof result);
                                sp = base;
                                m_rsp = f->refs;
                                m_frames.pop_back();
                                f = &m_frames.back();
                                base = f->base;
                                pc = f->pc;
                                std::memcpy(static_cast<void*>(sp), &result, sizeof result);
                                ++sp;
                                VM_NEXT();
                            }
                        }
                        m_sp = sp;
                        // An error signalled during the last statement has no statement left to be raised
                        // at: it is raised here, where the run's handlers still see it.
                        if (m_interruptNumber != 0 && m_frames.size() == 1)
                            VM_SERVICE(pc - 1, false);
                        Value result;
                        if (f->proc->resultSlot >= 0)
                            result = std::move(base[f->proc->resultSlot]);
                        Leave();
                        if (m_frames.empty())
                        {
                            m_result = std::move(result);
                            return RunState::Finished;
                        }
                        sp = m_sp;
                        *sp++ = std::move(result);
                        f = &m_frames.back();
                        base = f->base;
                        pc = f->pc;
                        VM_NEXT();
                    }
                    VM_CASE(LoadElem)
                    {
                        // Long subscripts, as many as the array of numbers, Booleans or Variants has
                        // dimensions, each within its bounds: one flat index. Everything else, and every
                        // error, takes the general path.
                        const Value& v = ip->t == 0 ? base[ip->a] : Var(ip->t, ip->a);
                        if (!v.IsArray())
                            goto slow;
                        const ArrayRep& arr = *v.RawArray();
                        int64_t at;
                        if (!FlatFast(arr, sp - ip->b, ip->b, at))
                            goto slow;
                        Value* to = sp - ip->b; // the subscripts are numbers: nothing to drop
                        switch (arr.elemType)
                        {
                        case VType::Long:
                            PutLong(to, static_cast<const int32_t*>(arr.data)[at]);
                            break;
                        case VType::Double:
                            PutDouble(to, static_cast<const double*>(arr.data)[at]);
                            break;
                        case VType::Boolean:
                            PutBoolean(to, static_cast<const int16_t*>(arr.data)[at] != 0);
                            break;
                        case VType::Variant:
                            PushCopy(to, static_cast<const Value*>(arr.data)[at]); // over the first subscript
                            break;
                        default:
                            goto slow;
                        }
                        sp = to + 1;
                        VM_NEXT();
                    }
                    VM_CASE(StoreElem)
                    {
                        // The value sits above its Long subscripts; an unshared array only.
                        Value& v = ip->t == 0 ? base[ip->a] : Var(ip->t, ip->a);
                        if (!v.IsArray())
                            goto slow;
                        ArrayRep& arr = *v.RawArray();
                        int64_t at;
                        if (arr.refs != 1 || !FlatFast(arr, sp - 1 - ip->b, ip->b, at))
                            goto slow;
                        const Value& value = sp[-1];
                        switch (arr.elemType)
                        {
                        case VType::Long:
                            if (value.Type() != VType::Long)
                                goto slow;
                            static_cast<int32_t*>(arr.data)[at] = value.RawLong();
                            break;
                        case VType::Double:
                            if (value.Type() != VType::Double)
                                goto slow;
                            static_cast<double*>(arr.data)[at] = value.RawDouble();
                            break;
                        case VType::Boolean:
                            if (value.Type() != VType::Boolean)
                                goto slow;
                            static_cast<int16_t*>(arr.data)[at] = value.RawBoolean() ? -1 : 0;
                            break;
                        case VType::Variant:
                            m_sp = sp; // dropping the element's old value may call out
                            static_cast<Value*>(arr.data)[at] = std::move(sp[-1]);
                            break;
                        default:
                            goto slow;
                        }
                        sp -= ip->b + 1; // numbers and a moved-from value: nothing to drop
                        VM_NEXT();
                    }
                    VM_CASE(CallExtern)
                    {
                        m_sp = sp;
                        f->pc = pc;
                        if (CallModule(*ip, base, fatal))
                            return RunState::Ended; // a nested thread ran End
                        sp = m_sp;
                        VM_NEXT();
                    }
                    VM_CASE(Binary)
                    {
                        // Whole numbers of Integer and Long, and the equality of two strings, when the result
                        // is plain; everything else (overflow and its widening, division by zero, text
                        // comparison, other types) takes the general operation.
                        const Value& a = sp[-2];
                        const Value& b = sp[-1];
                        VType ta = a.Type();
                        VType tb = b.Type();
                        auto op = static_cast<ValueOp>(ip->t);
                        if ((ta == VType::Long || ta == VType::Integer) &&
                            (tb == VType::Long || tb == VType::Integer))
                        {
                            int64_t x = ta == VType::Long ? a.RawLong() : a.RawInteger();
                            int64_t y = tb == VType::Long ? b.RawLong() : b.RawInteger();
                            int64_t r;
                            switch (op)
                            {
                            case ValueOp::Add:
                                r = x + y;
                                break;
                            case ValueOp::Sub:
                                r = x - y;
                                break;
                            case ValueOp::Mul:
                                r = x * y;
                                break;
                            case ValueOp::Mod:
                                if (y == 0)
                                    goto slow;
                                r = x % y;
                                break;
                            case ValueOp::And:
                                r = x & y;
                                break;
                            case ValueOp::Or:
                                r = x | y;
                                break;
                            case ValueOp::Xor:
                                r = x ^ y;
                                break;
                            case ValueOp::Eq:
                            case ValueOp::Ne:
                            case ValueOp::Lt:
                            case ValueOp::Gt:
                            case ValueOp::Le:
                            case ValueOp::Ge:
                                --sp;
                                PutBoolean(sp - 1, CompareResult(op, x, y));
                                VM_NEXT();
                            default:
                                goto slow;
                            }
                            if (ta == VType::Long || tb == VType::Long)
                            {
                                if (r < INT32_MIN || r > INT32_MAX)
                                    goto slow;
                                --sp;
                                PutLong(sp - 1, static_cast<int32_t>(r));
                                VM_NEXT();
                            }
                            if (r < INT16_MIN || r > INT16_MAX)
                                goto slow;
                            --sp;
                            Overwrite(sp - 1, VType::Integer, static_cast<uint16_t>(r));
                            VM_NEXT();
                        }
                        if (ta == VType::Boolean && tb == VType::Boolean &&
                            (op == ValueOp::And || op == ValueOp::Or || op == ValueOp::Xor))
                        {
                            // Two conditions joined: a Boolean again, bit by bit (True is -1).
                            int16_t x = a.RawInteger();
                            int16_t y = b.RawInteger();
                            int r = op == ValueOp::And ? x & y : op == ValueOp::Or ? x | y : x ^ y;
                            --sp;
                            Overwrite(sp - 1, VType::Boolean, static_cast<uint16_t>(r));
                            VM_NEXT();
                        }
                        if (ta == VType::String && tb == VType::String && IsComparison(op) &&
                            !m_program.textCompare)
                        {
                            // Binary comparison orders by character codes, as the view compares.
                            bool truth = CompareResult(op, a.RawString().compare(b.RawString()), 0);
                            m_sp = sp; // dropping a string body may free it
                            *--sp = Value();
                            sp[-1] = Value();
                            PutBoolean(sp - 1, truth);
                            VM_NEXT();
                        }
                        goto slow;
                    }
                    // The run's operands where they stand: two locals, a local and a constant, or the top of
                    // the stack and a constant; each head reads its own and goes on to the run's Long
                    // operation.
                    VM_CASE(LongLocalLocal)
                    runX = base[ip->a].RawLong();
                    runY = base[ip[1].a].RawLong();
                    runOp = ip + 2;
                    goto longRun;
                    VM_CASE(LongLocalConst)
                    runX = base[ip->a].RawLong();
                    runY = ip[1].b;
                    runOp = ip + 2;
                    goto longRun;
                    VM_CASE(LongConst)
                    runX = sp[-1].RawLong();
                    runY = ip->b;
                    runOp = ip + 1;
                    --sp;
                longRun:
                {
                    int64_t x = runX;
                    int64_t y = runY;
                    const Instr* opIn = runOp;
                    for (;;)
                    {
                        int64_t r;
                        switch (opIn->op)
                        {
                        case Op::AddLong:
                            r = x + y;
                            break;
                        case Op::SubLong:
                            r = x - y;
                            break;
                        case Op::MulLong:
                            r = x * y;
                            break;
                        case Op::CmpLong:
                        {
                            bool truth = CompareResult(static_cast<ValueOp>(opIn->t), x, y);
                            pc = static_cast<uint32_t>(opIn - code) + 1;
                            if (opIn[1].op == Op::JumpFalse)
                            {
                                // The test of an If or a loop: the Boolean never needs to exist.
                                ++pc;
                                if (!truth)
                                {
                                    auto target = static_cast<uint32_t>(opIn[1].b);
                                    if (target < pc && m_loopYields && --m_budget <= 0)
                                        VM_SERVICE(target, false);
                                    pc = target;
                                }
                                VM_NEXT();
                            }
                            PutBoolean(sp, truth);
                            ++sp;
                            VM_NEXT();
                        }
                        default: // ModLong, IntDivLong
                            if (y == 0)
                            {
                                m_sp = sp;
                                f->pc = pc;
                                Raise(RunError::DivisionByZero);
                            }
                            r = LongDivide(opIn->op, x, y);
                            break;
                        }
                        if (r < INT32_MIN || r > INT32_MAX)
                            goto overflow;
                        if (opIn[1].op == Op::StoreLocal)
                        {
                            // Stored as soon as made: the result never passes through the stack.
                            Value& target = base[opIn[1].a];
                            if (target.Type() == VType::Long)
                                PutLong(&target, static_cast<int32_t>(r));
                            else
                            {
                                m_sp = sp; // what the variable held is let go
                                target = Value::Long(static_cast<int32_t>(r));
                            }
                            pc = static_cast<uint32_t>(opIn - code) + 2;
                            VM_NEXT();
                        }
                        // The run goes on while the next instruction is another typed Long operation, on the
                        // value below (the left operand) or on a constant pushed for it: each does what it
                        // would have done, without the result passing through the stack.
                        const Instr* next = opIn + 1;
                        if (opIn->a != 0) // marked where the code is fused
                        {
                            if (next->op == Op::LongConst) // a PushLong fused with the operation after it
                            {
                                x = r;
                                y = next->b;
                                opIn = next + 1;
                            }
                            else
                            {
                                x = (--sp)->RawLong();
                                y = r;
                                opIn = next;
                            }
                            continue;
                        }
                        PutLong(sp, static_cast<int32_t>(r));
                        ++sp;
                        pc = static_cast<uint32_t>(opIn - code) + 1;
                        VM_NEXT();
                    }
                }
                    // A Double operation on a local and a constant, two locals, or the top of the stack and
                    // a local, read where they stand; its result stored straight into a Double local when a
                    // StoreLocal of one follows.
                    VM_CASE(DoubleLocalConst)
                    runA = base[ip->a].RawDouble();
                    runB = constants[ip[1].b].RawDouble();
                    runOp = ip + 2;
                    goto doubleRun;
                    VM_CASE(DoubleLocalLocal)
                    runA = base[ip->a].RawDouble();
                    runB = base[ip[1].a].RawDouble();
                    runOp = ip + 2;
                    goto doubleRun;
                    VM_CASE(DoubleOpLocal)
                    runA = sp[-1].RawDouble();
                    runB = base[ip->a].RawDouble();
                    runOp = ip + 1;
                    --sp; // a Double: nothing to drop
                doubleRun:
                {
                    double r;
                    RunError error;
                    if (!DoubleOperation(runOp->op, runA, runB, r, error))
                    {
                        m_sp = sp;
                        f->pc = pc;
                        Raise(error);
                    }
                    if (runOp[1].op == Op::StoreLocal && base[runOp[1].a].Type() == VType::Double)
                    {
                        PutDouble(base + runOp[1].a, r);
                        pc = static_cast<uint32_t>(runOp - code) + 2;
                        VM_NEXT();
                    }
                    PutDouble(sp, r);
                    ++sp;
                    pc = static_cast<uint32_t>(runOp - code) + 1;
                    VM_NEXT();
                }
                    VM_CASE(ElemLocal)
                    {
                        // An element of a one-dimensional array of Longs, Doubles or Variants at a local
                        // subscript, read where both stand; a Long or Double stored straight into a local of
                        // its type when a StoreLocal follows. Anything else does the LoadLocal it replaces.
                        const Value& sub = base[ip->a];
                        const Instr* load = ip + 1;
                        const Value& v = load->t == 0 ? base[load->a] : Var(load->t, load->a);
                        int64_t at;
                        if (v.IsArray() && FlatFast(*v.RawArray(), &sub, 1, at))
                        {
                            const ArrayRep& arr = *v.RawArray();
                            const Instr* after = load + 1;
                            switch (arr.elemType)
                            {
                            case VType::Long:
                            {
                                int32_t x = static_cast<const int32_t*>(arr.data)[at];
                                if (after->op == Op::StoreLocal && base[after->a].Type() == VType::Long)
                                {
                                    PutLong(base + after->a, x);
                                    pc += 2;
                                    VM_NEXT();
                                }
                                PutLong(sp++, x);
                                ++pc;
                                VM_NEXT();
                            }
                            case VType::Double:
                            {
                                double x = static_cast<const double*>(arr.data)[at];
                                if (after->op == Op::StoreLocal && base[after->a].Type() == VType::Double)
                                {
                                    PutDouble(base + after->a, x);
                                    pc += 2;
                                    VM_NEXT();
                                }
                                PutDouble(sp++, x);
                                ++pc;
                                VM_NEXT();
                            }
                            case VType::Variant:
                                PushCopy(sp++, static_cast<const Value*>(arr.data)[at]);
                                ++pc;
                                VM_NEXT();
                            default:
                                break;
                            }
                        }
                        PushCopy(sp++, sub);
                        VM_NEXT();
                    }
                    VM_CASE(CopyLocal)
                    {
                        // `a = b` of two locals: a number over a number moves as bytes; anything else is
                        // copied as the StoreLocal would store it, the old value let go.
                        const Value& from = base[ip->a];
                        Value& to = base[ip[1].a];
                        ++pc;
                        if (IsPlainNumber(from) && IsPlainNumber(to))
                            std::memcpy(static_cast<void*>(&to), &from, sizeof(Value));
                        else
                        {
                            m_sp = sp;
                            f->pc = pc;
                            to = Value(from);
                        }
                        VM_NEXT();
                    }
                    VM_CASE(LoadLocals)
                    PushCopy(sp++, base[ip->a]);
                    PushCopy(sp++, base[ip[1].a]);
                    ++pc;
                    VM_NEXT();
                    VM_CASE(StoreElemLocals)
                    {
                        // `a(i) = x` of locals into an unshared one-dimensional array of Longs or Doubles, of
                        // the element's own type; anything else does the LoadLocal it replaces.
                        const Value& sub = base[ip->a];
                        const Value& value = base[ip[1].a];
                        const Instr* store = ip + 2;
                        Value& v = store->t == 0 ? base[store->a] : Var(store->t, store->a);
                        int64_t at;
                        if (v.IsArray() && v.RawArray()->refs == 1 && FlatFast(*v.RawArray(), &sub, 1, at))
                        {
                            ArrayRep& arr = *v.RawArray();
                            if (arr.elemType == VType::Long && value.Type() == VType::Long)
                            {
                                static_cast<int32_t*>(arr.data)[at] = value.RawLong();
                                pc += 2;
                                VM_NEXT();
                            }
                            if (arr.elemType == VType::Double && value.Type() == VType::Double)
                            {
                                static_cast<double*>(arr.data)[at] = value.RawDouble();
                                pc += 2;
                                VM_NEXT();
                            }
                        }
                        PushCopy(sp++, sub);
                        VM_NEXT();
                    }
                    VM_CASE(CallBuiltin)
                    m_sp = sp;
                    f->pc = pc;
                    CallLibrary(*ip);
                    sp = m_sp;
                    VM_NEXT();
                    VM_CASE(MathDouble)
                    {
                        // A Double in, a finite Double out within the function's domain; anything else is
                        // the library call this stands for (which converts, and raises 5 or 6).
                        if (sp[-1].Type() == VType::Double)
                        {
                            double x = sp[-1].RawDouble();
                            double r = std::numeric_limits<double>::quiet_NaN();
                            switch (static_cast<MathFn>(ip->t))
                            {
                            case MathFn::Sqr:
                                r = x >= 0 ? std::sqrt(x) : r;
                                break;
                            case MathFn::Sin:
                                r = std::sin(x);
                                break;
                            case MathFn::Cos:
                                r = std::cos(x);
                                break;
                            case MathFn::Atn:
                                r = std::atan(x);
                                break;
                            case MathFn::Exp:
                                r = std::exp(x);
                                break;
                            default:
                                r = x > 0 ? std::log(x) : r;
                                break;
                            }
                            if (std::isfinite(r))
                            {
                                PutDouble(sp - 1, r);
                                VM_NEXT();
                            }
                        }
                        Instr call = *ip;
                        call.op = Op::CallBuiltin;
                        call.t = 0;
                        m_sp = sp;
                        f->pc = pc;
                        CallLibrary(call);
                        sp = m_sp;
                        VM_NEXT();
                    }
                    VM_CASE(MidChar)
                    {
                        // One character of a String at a whole-number position, below U+0100: the shared
                        // string of that character, without the library call. Anything else (another
                        // length, a position past the end, Null, other types) is the call this stands for.
                        const Value& text = sp[-3];
                        int64_t at;
                        int64_t count;
                        if (text.IsString() && PlainSubscript(sp[-2], at) && PlainSubscript(sp[-1], count) &&
                            count == 1 && at >= 1 && at <= static_cast<int64_t>(text.RawString().size()))
                        {
                            char16_t c = text.RawString()[static_cast<size_t>(at - 1)];
                            if (c < 256)
                            {
                                sp -= 2; // the two numbers: nothing to drop
                                m_sp = sp;
                                sp[-1] = Value::String(std::u16string_view(&c, 1));
                                VM_NEXT();
                            }
                        }
                        m_sp = sp;
                        f->pc = pc;
                        CallLibrary(*ip);
                        sp = m_sp;
                        VM_NEXT();
                    }
                    VM_CASE(TextLocalConst)
                    {
                        // A local String against a String constant, compared where they stand (no copies
                        // to count and let go); anything else in the local does the LoadLocal it replaces.
                        const Value& v = base[ip->a];
                        if (!v.IsString())
                        {
                            PushCopy(sp++, v);
                            VM_NEXT();
                        }
                        bool truth = CompareResult(static_cast<ValueOp>(ip[2].t),
                                                   v.RawString().compare(constants[ip[1].b].RawString()), 0);
                        pc += 2;
                        if (ip[3].op == Op::JumpFalse)
                        {
                            ++pc;
                            if (!truth)
                            {
                                auto target = static_cast<uint32_t>(ip[3].b);
                                if (target < pc && m_loopYields && --m_budget <= 0)
                                    VM_SERVICE(target, false);
                                pc = target;
                            }
                            VM_NEXT();
                        }
                        PutBoolean(sp++, truth);
                        VM_NEXT();
                    }
                    VM_CASE(CallLentNoArgs)
                    {
                        // What CallModule does for a call without arguments whose object a local lends, on
                        // two slots above the stack top: the result's and the lent object's, nothing to
                        // shift or write back. An object not set yet goes the general way (AutoNew creates
                        // it; the call raises 91).
                        const Instr* callIn = ip[1].op == Op::CallExtern ? ip + 1 : ip + 2;
                        const Value& object = base[callIn->t - 1];
                        if (!object.IsObject() || !object.RawObject())
                        {
                            if (m_program.code[pc - 1].op == Op::AutoNew)
                            {
                                ip = &m_program.code[pc - 1];
                                goto slow;
                            }
                            Overwrite(sp++, VType::Empty, 0);
                            VM_NEXT();
                        }
                        Value* slots = sp;
                        Overwrite(slots, VType::Empty, 0);
                        pc = static_cast<uint32_t>(callIn - code) + 1;
                        f->pc = pc;
                        {
                            // (Its own scope: no object with a destructor may be live at a dispatch.)
                            LentObject lent;
                            lent.Lend(slots + 1, object);
                            m_sp = slots + 2;
                            m_pendingRaised = false;
                            m_host.CallExtern(*this, m_program.externs[callIn->a], slots, 1);
                            if (m_endRequested)
                                return RunState::Ended; // a nested thread ran End
                        }
                        if (HasBody(slots[1]))
                            slots[1] = Value();
                        sp = slots + 1;
                        m_sp = sp;
                        if (m_pendingRaised)
                        {
                            m_pendingRaised = false;
                            fatal = m_pending.fatal;
                            throw RuntimeError(m_pending.number, m_pending.text);
                        }
                        VM_NEXT();
                    }
                    VM_CASE(AutoNew)
                    {
                        const Value& v = ip->t == 0 ? base[ip->a] : Var(ip->t, ip->a);
                        if (v.IsObject() && v.RawObject())
                            VM_NEXT();
                        goto slow;
                    }
                default:
                    goto slow;
                }
#if QUILL_VM_GOTO
            L_SetVar:
            L_FixLength:
            L_CastVar:
            L_Concat:
            L_ConcatText:
            L_AppendLocal:
            L_Negate:
            L_Not:
            L_Is:
            L_ForTest:
            L_ForStep:
            L_PushRef:
            L_CallLate:
            L_New:
            L_TypeOfIs:
            L_PrintItem:
            L_PrintZone:
            L_PrintSpc:
            L_PrintTab:
            L_PrintEnd:
            L_DimArray:
            L_Erase:
            L_IndexValue:
            L_LoadField:
            L_StoreField:
            L_StoreElemField:
            L_MakeArray:
            L_OnErrorGoto:
            L_OnErrorResumeNext:
            L_Resume:
            L_ErrGet:
            L_ErrSet:
            L_ErrRaise:
            L_ErrClear:
            L_RaiseError:
            L_GoSub:
            L_GoSubReturn:
            L_OnGoTo:
            L_End:
            L_Stop:
            L_MidAssign:
            L_ForEachInit:
            L_ForEachNext:
            L_FileOpen:
            L_FileClose:
            L_FileWrite:
            L_FileInput:
            L_FileLineInput:
#endif
                goto slow;
            overflow:
                m_sp = sp;
                f->pc = pc;
                Raise(RunError::Overflow);
            slow:
                // Everything else works on m_sp directly.
                m_sp = sp;
                f->pc = pc;
                {
                    uint32_t slowPc = pc;
                    if (std::optional<RunState> stop = ExecuteSlow(*ip, slowPc, f, base, fatal))
                        return *stop;
                    pc = slowPc;
                }
                sp = m_sp;
                VM_NEXT();
            }
        }
        catch (const RuntimeError& error)
        {
            number = error.Number();
            text = error.what();
            if (m_pending.fatal && m_pending.number == number)
                fatal = true;
            // A module that signals an error to the thread and also throws it from the call (a task's error
            // in the statement that fired the task) raises one error, here, with the call's text: the signal
            // is not raised again at the next statement.
            if (m_interruptNumber == number && (m_interruptResumable || fatal))
                m_interruptNumber = 0;
        }
        catch (const std::bad_alloc&)
        {
            number = static_cast<int32_t>(RunError::OutOfMemory);
            text = RuntimeErrorText(number);
        }
        catch (const std::exception&)
        {
            number = static_cast<int32_t>(RunError::InternalError);
            text = RuntimeErrorText(number);
        }
        m_pending.fatal = false;
        if (m_frames.empty())
            return RunState::Failed;
        if (!HandleError(number, text, fatal, m_frames.back().pc))
            return RunState::Failed;
        resumed = true;
    }
#undef VM_SERVICE
#undef VM_NEXT
#undef VM_CASE
#undef QUILL_VM_GOTO
}

void VmThread::CastToClass(Value& object, uint16_t classId)
{
    // Nothing, and an object known by that class already, pass.
    if (!object.RawObject() || object.ClassId() == classId)
        return;
    if (IsEngineClassId(classId) || AsEngineObject(object))
        RaiseClassMismatch(object.ClassId(), classId);
    // A copy goes to the cast: an object that fails it stays where it was (a variable keeps it).
    object = m_host.CastObject(*this, Value(object), classId);
}

// The instructions off the hot path. They work on m_sp directly; `pc` moves on jumps. Answers the state
// the run stops in, or nothing to go on.
std::optional<RunState> VmThread::ExecuteSlow(const Instr& in, uint32_t& pc, Frame* f, Value* base,
                                              bool& fatal)
{
    const Instr* code = m_program.code.data();
    switch (in.op)
    {
    case Op::StoreVar:
    {
        Value v = std::move(*--m_sp);
        if (in.t == 2)
        {
            const Ref& r = f->refs[in.a];
            if (r.type != VType::Variant)
                v = ConvertTo(v, r.type);
            *r.target = std::move(v);
        }
        else
            Var(in.t, in.a) = std::move(v);
        break;
    }
    case Op::SetVar:
    {
        Value v = std::move(*--m_sp);
        if (!v.IsObject())
            Raise(RunError::ObjectRequired);
        Var(in.t, in.a) = std::move(v);
        break;
    }
    case Op::Convert:
    {
        Value& v = m_sp[-1];
        auto type = static_cast<VType>(in.t);
        if (in.a == 1 && type != VType::Object)
        {
            // To a Byte array: a String's bytes; an array stays as it is.
            if (v.IsString())
                v = BytesOfText(v.RawString(), v.IsOddByteString());
            else if (!v.IsArray())
                Raise(RunError::TypeMismatch);
            break;
        }
        if (v.Type() == type && in.a == 0)
            break;
        if (type == VType::Object)
        {
            if (!v.IsObject())
                Raise(RunError::TypeMismatch);
            // a: a checked cast to that class; Nothing, and an object known by that class already, pass.
            if (in.a == 0 || !v.RawObject() || v.ClassId() == in.a)
                break;
            if (in.b) // the line of the statement the cast belongs to (For Each), for its errors
                f->line = in.b;
            f->pc = pc;
            CastToClass(v, in.a);
            break;
        }
        UseErrObjectAsNumber(v);
        v = ConvertTo(v, type);
        break;
    }
    case Op::CastVar:
    {
        Value& v = Var(in.t, in.a);
        if (!v.IsObject())
            Raise(RunError::TypeMismatch);
        f->pc = pc;
        CastToClass(v, static_cast<uint16_t>(in.b));
        break;
    }
    case Op::FixLength:
        m_sp[-1] = FixLength(m_sp[-1], in.b);
        break;
    case Op::Binary:
    {
        OpOptions options;
        options.textCompare = m_program.textCompare;
        options.leftTyped = (in.a & 1) != 0;
        options.rightTyped = (in.a & 2) != 0;
        options.widen = (in.a & 4) == 0;
        UseErrObjectAsNumber(m_sp[-2]);
        UseErrObjectAsNumber(m_sp[-1]);
        Value r = Binary(static_cast<ValueOp>(in.t), m_sp[-2], m_sp[-1], options);
        *--m_sp = Value();
        m_sp[-1] = std::move(r);
        break;
    }
    case Op::Concat:
    {
        UseErrObjectAsNumber(m_sp[-2]);
        UseErrObjectAsNumber(m_sp[-1]);
        Value r = Concat(std::move(m_sp[-2]), m_sp[-1]);
        *--m_sp = Value();
        m_sp[-1] = std::move(r);
        break;
    }
    case Op::ConcatText:
    {
        Value& v = m_sp[-1];
        if (v.IsString())
            break;
        UseErrObjectAsNumber(v);
        v = (v.IsNull() || v.IsEmpty()) ? Value::String(u"") : Value::String(ToText(v));
        break;
    }
    case Op::AppendLocal:
    {
        // The parts were all evaluated and converted before the variable changes, so an
        // error among them leaves it as it was; the body is grown in place when unshared.
        Value& target = base[in.a];
        Value* first = m_sp - in.b;
        for (Value* part = first; part != m_sp; ++part)
            if (target.IsOddByteString() || part->IsOddByteString())
                target = Concat(std::move(target), *part);
            else if (part->IsString())
                target.AppendString(part->RawString());
            else if (!part->IsNull() && !part->IsEmpty())
                target.AppendString(ToText(*part));
        while (m_sp != first)
            *--m_sp = Value();
        break;
    }
    case Op::Negate:
        m_sp[-1] = Negate(m_sp[-1], in.a == 0);
        break;
    case Op::Not:
        m_sp[-1] = Not(m_sp[-1]);
        break;
    case Op::Is:
    {
        bool same = IsSameObject(m_sp[-2], m_sp[-1]);
        *--m_sp = Value();
        m_sp[-1] = Value::Boolean(same);
        break;
    }
    case Op::ForTest:
    {
        Value counter = std::move(*--m_sp);
        const Value& limit = base[in.a];
        const Value& step = base[in.a + 1];
        auto c = Compare(counter, limit);
        if (!c)
            Raise(RunError::InvalidUseOfNull);
        bool up = ToDouble(step) >= 0;
        if (up ? *c > 0 : *c < 0)
            pc = static_cast<uint32_t>(in.b);
        break;
    }
    case Op::ForStep:
        f->stmtPc = static_cast<uint32_t>(in.b); // its failure, or its store's, is the Next's
        m_sp[-1] = Add(m_sp[-1], base[in.a]);
        break;
    case Op::PushRef:
    {
        Value* target = &Var(in.t, in.a);
        VType type = DeclaredTypeOf(in.t, in.a);
        *m_sp++ = Value();
        *m_rsp++ = Ref{target, type};
        break;
    }
    case Op::CallLate:
    {
        f->pc = pc;
        Value* args = m_sp - in.b;
        Value object = std::move(args[-1]);
        m_pendingRaised = false;
        const Value& name = m_program.constants[in.a];
        std::string member = Utf16ToUtf8(name.RawString());
        EngineObject* own = AsEngineObject(object);
        const auto kind = static_cast<LateKind>(in.t);
        // The engine's own classes have no overloads to choose between.
        Value r = own ? own->Call(*this, member, kind == LateKind::CallStatement ? LateKind::Call : kind,
                                  args, in.b)
                      : m_host.CallLate(*this, object, member, kind, args, in.b);
        if (m_endRequested)
            return RunState::Ended;
        while (m_sp > args - 1)
            *--m_sp = Value();
        *m_sp++ = std::move(r);
        if (m_pendingRaised)
        {
            m_pendingRaised = false;
            fatal = m_pending.fatal;
            throw RuntimeError(m_pending.number, m_pending.text);
        }
        break;
    }
    case Op::New:
        f->pc = pc;
        *m_sp++ = IsEngineClassId(in.a) ? NewEngineObject(in.a) : m_host.NewObject(*this, in.a);
        break;
    case Op::AutoNew:
    {
        Value& v = Var(in.t, in.a);
        if (!v.IsObject() || !v.RawObject())
        {
            f->pc = pc;
            auto id = static_cast<uint16_t>(in.b);
            v = IsEngineClassId(id) ? NewEngineObject(id) : m_host.NewObject(*this, id);
        }
        break;
    }
    case Op::TypeOfIs:
    {
        const Value& object = m_sp[-1];
        bool is = false;
        if (IsEngineClassId(in.a) || AsEngineObject(object))
        {
            if (!object.IsObject())
                Raise(RunError::ObjectRequired);
            is = object.RawObject() && object.ClassId() == in.a;
        }
        else
            is = m_host.IsInstanceOf(object, in.a);
        m_sp[-1] = Value::Boolean(is);
        break;
    }
    case Op::PrintItem:
        UseErrObjectAsNumber(m_sp[-1]);
        m_print.Item(m_sp[-1]);
        *--m_sp = Value();
        break;
    case Op::PrintZone:
        m_print.NextZone();
        break;
    case Op::PrintSpc:
        m_print.Spc(ToLong(m_sp[-1]));
        *--m_sp = Value();
        break;
    case Op::PrintTab:
        m_print.Tab(ToLong(m_sp[-1]));
        *--m_sp = Value();
        break;
    case Op::PrintEnd:
    {
        std::u16string text = m_print.Text(in.a ? u"\r\n" : u"\n");
        m_print.Clear();
        if (in.a == 2)
            *m_sp++ = Value::String(text); // for a module's Print method
        else if (in.a)
        {
            int32_t number = ToLong(m_sp[-1]);
            *--m_sp = Value();
            m_script.files.WriteLine(number, text, in.t != 0);
        }
        else
            m_host.DebugPrint(text, in.t != 0);
        break;
    }
    case Op::DimArray:
    {
        const ArraySpec& spec = m_program.arrays[static_cast<size_t>(in.b)];
        ArrayBound bounds[kMaxArrayDims];
        Value* at = m_sp - 2 * spec.dims;
        for (int i = 0; i < spec.dims; ++i)
            bounds[i] = {ToLong(at[2 * i]), ToLong(at[2 * i + 1])};
        while (m_sp > at)
            *--m_sp = Value();
        std::span<const ArrayBound> list(bounds, spec.dims);
        Value& target = Var(in.t, in.a);
        if (spec.fixed)
            target = Value::AdoptArray(NewArray(spec.elemType, list, true, spec.record, spec.fixedLength));
        else
            ReDimArray(target, spec.elemType, list, spec.preserve, spec.record);
        break;
    }
    case Op::Erase:
        EraseArray(Var(in.t, in.a));
        break;
    case Op::LoadElem:
    case Op::IndexValue:
    {
        int32_t subs[kMaxArrayDims];
        int32_t n = in.b;
        Value* at = m_sp - n;
        Value holder;
        const Value* v;
        if (in.op == Op::LoadElem)
            v = &Var(in.t, in.a);
        else
        {
            holder = std::move(at[-1]);
            v = &holder;
        }
        Value r;
        if (v->IsArray() && n <= kMaxArrayDims)
        {
            for (int32_t i = 0; i < n; ++i)
                subs[i] = SubscriptOf(at[i]);
            const ArrayRep& arr = *v->RawArray();
            r = GetElement(arr, FlatIndex(arr, std::span<const int32_t>(subs, static_cast<size_t>(n))));
        }
        else if (v->IsObject())
        {
            f->pc = pc;
            Value object = *v;
            EngineObject* own = AsEngineObject(object);
            r = own ? own->Call(*this, {}, LateKind::Call, at, n)
                    : m_host.CallLate(*this, object, {}, LateKind::Call, at, n);
        }
        else
            Raise(v->IsArray() ? RunError::SubscriptOutOfRange : RunError::TypeMismatch);
        while (m_sp > at)
            *--m_sp = Value();
        if (in.op == Op::IndexValue)
            *--m_sp = Value();
        *m_sp++ = std::move(r);
        break;
    }
    case Op::StoreElem:
    {
        int32_t subs[kMaxArrayDims];
        int32_t n = in.b;
        Value value = std::move(*--m_sp);
        Value* at = m_sp - n;
        Value& v = Var(in.t, in.a);
        if (!v.IsArray() || n > kMaxArrayDims)
            Raise(v.IsArray() ? RunError::SubscriptOutOfRange : RunError::TypeMismatch);
        for (int32_t i = 0; i < n; ++i)
            subs[i] = SubscriptOf(at[i]);
        ArrayRep& arr = *v.MutableArray();
        SetElement(arr, FlatIndex(arr, std::span<const int32_t>(subs, static_cast<size_t>(n))), value);
        while (m_sp > at)
            *--m_sp = Value();
        break;
    }
    case Op::LoadField:
    {
        Value rec = std::move(m_sp[-1]);
        if (!rec.IsRecord())
            Raise(RunError::TypeMismatch);
        m_sp[-1] = GetField(*rec.RawRecord(), in.a);
        break;
    }
    case Op::StoreField:
    {
        Value value = std::move(*--m_sp);
        Value& v = Var(in.t, in.a);
        if (!v.IsRecord())
            Raise(RunError::TypeMismatch);
        SetField(*v.MutableRecord(), in.b, value);
        break;
    }
    case Op::StoreElemField:
    {
        int32_t subs[kMaxArrayDims];
        int32_t n = code[pc++].b;
        Value value = std::move(*--m_sp);
        Value* at = m_sp - n;
        Value& v = Var(in.t, in.a);
        if (!v.IsArray() || n > kMaxArrayDims)
            Raise(RunError::TypeMismatch);
        for (int32_t i = 0; i < n; ++i)
            subs[i] = SubscriptOf(at[i]);
        ArrayRep& arr = *v.MutableArray();
        int64_t flat = FlatIndex(arr, std::span<const int32_t>(subs, static_cast<size_t>(n)));
        void* where = ElementAddress(arr, flat);
        if (arr.elemType == VType::Record && arr.layout)
            SetFieldAt(*arr.layout, static_cast<std::byte*>(where), in.b, value);
        else
        {
            Value* cell = static_cast<Value*>(where);
            if (!cell->IsRecord())
                Raise(RunError::TypeMismatch);
            SetField(*cell->MutableRecord(), in.b, value);
        }
        while (m_sp > at)
            *--m_sp = Value();
        break;
    }
    case Op::MakeArray:
    {
        Value* at = m_sp - in.b;
        Value r = MakeVariantArray(std::span<const Value>(at, static_cast<size_t>(in.b)), in.a);
        while (m_sp > at)
            *--m_sp = Value();
        *m_sp++ = std::move(r);
        break;
    }
    case Op::OnErrorGoto:
        // Every On Error statement clears Err; only GoTo -1 also ends the handler, so that a Resume or a
        // new error handled here may follow.
        f->resumeNext = false;
        f->handler = in.b;
        if (in.t == 1)
            f->inHandler = false;
        ClearErr();
        break;
    case Op::OnErrorResumeNext:
        f->resumeNext = true;
        f->handler = -1;
        ClearErr();
        break;
    case Op::Resume:
        if (!f->inHandler)
            Raise(RunError::ResumeWithoutError);
        f->inHandler = false;
        ClearErr();
        pc = in.t == 0 ? f->errPc : in.t == 1 ? f->errNextPc : static_cast<uint32_t>(in.b);
        break;
    case Op::ErrGet:
        if (in.t == 0)
            *m_sp++ = Value::Long(m_errNumber);
        else if (in.t == 1)
            *m_sp++ = Value::String(m_errDescription);
        else if (in.t == 2)
            *m_sp++ = Value::String(m_errSource);
        else if (in.t == 3)
            *m_sp++ = Value::Long(m_errLine);
        else
            *m_sp++ = NewErrObject();
        break;
    case Op::ErrSet:
        *--m_sp = Value();
        break;
    case Op::ErrRaise:
    {
        Value description = std::move(*--m_sp);
        Value source = std::move(*--m_sp);
        Value numberValue = std::move(*--m_sp);
        RaiseErr(numberValue, source, description);
    }
    case Op::ErrClear:
        ClearErr();
        break;
    case Op::RaiseError:
    {
        int32_t n = ToLong(m_sp[-1]);
        *--m_sp = Value();
        if (n <= 0 || n > 65535)
            Raise(RunError::InvalidCall);
        throw RuntimeError(n, RuntimeErrorText(n));
    }
    case Op::GoSub:
        if (m_gosubs.size() - f->gosubBase >= 10000)
            Raise(RunError::OutOfStackSpace);
        m_gosubs.push_back(pc);
        pc = static_cast<uint32_t>(in.b);
        break;
    case Op::GoSubReturn:
        if (m_gosubs.size() <= f->gosubBase)
            Raise(RunError::ReturnWithoutGoSub);
        pc = m_gosubs.back();
        m_gosubs.pop_back();
        break;
    case Op::OnGoTo:
    {
        int32_t index = ToLong(m_sp[-1]);
        *--m_sp = Value();
        if (index < 0 || index > 255)
            Raise(RunError::InvalidCall);
        uint32_t after = pc + static_cast<uint32_t>(in.b);
        if (index >= 1 && index <= in.b)
        {
            if (in.t == 1)
                m_gosubs.push_back(after);
            pc = static_cast<uint32_t>(code[pc + static_cast<uint32_t>(index) - 1].b);
        }
        else
            pc = after;
        break;
    }
    case Op::End:
        return RunState::Ended;
    case Op::Stop:
        f->pc = pc;
        return RunState::Suspended;
    case Op::MidAssign:
    {
        Value replacement = std::move(*--m_sp);
        Value length;
        if (in.b)
            length = std::move(*--m_sp);
        Value start = std::move(*--m_sp);
        AssignMid(Var(in.t, in.a), start, in.b ? &length : nullptr, replacement);
        break;
    }
    case Op::ForEachInit:
    {
        Value collection = std::move(*--m_sp);
        Value* state = base + in.a;
        if (collection.IsArray())
        {
            if (collection.RawArray()->total == 0)
            {
                pc = static_cast<uint32_t>(in.b);
                break;
            }
            state[0] = std::move(collection);
            state[1] = Value::Long(0);
        }
        else
        {
            f->pc = pc;
            EngineObject* own = AsEngineObject(collection);
            state[0] = own ? own->StartEnumeration() : m_host.StartEnumeration(*this, collection);
            state[1] = Value::Long(-1);
            state[2] = std::move(collection); // kept alive while enumerated
        }
        break;
    }
    case Op::ForEachNext:
    {
        f->stmtPc = pc - 1; // its failure, or its element's cast or store, is the Next's
        Value* state = base + in.a;
        if (state[0].IsArray())
        {
            const ArrayRep& arr = *state[0].RawArray();
            int32_t i = state[1].RawLong();
            if (i >= arr.total)
            {
                pc = static_cast<uint32_t>(in.b);
                break;
            }
            *m_sp++ = GetElement(arr, i);
            state[1] = Value::Long(i + 1);
        }
        else
        {
            f->pc = pc;
            Value element;
            m_pendingRaised = false;
            EngineObject* own = AsEngineObject(state[0]);
            bool more = own ? own->Next(element) : m_host.NextElement(*this, state[0], element);
            if (m_pendingRaised)
            {
                m_pendingRaised = false;
                fatal = m_pending.fatal;
                throw RuntimeError(m_pending.number, m_pending.text);
            }
            if (!more)
            {
                pc = static_cast<uint32_t>(in.b);
                break;
            }
            *m_sp++ = std::move(element);
        }
        break;
    }
    case Op::FileOpen:
    {
        int32_t number = ToLong(m_sp[-1]);
        std::u16string name = ToText(m_sp[-2]);
        *--m_sp = Value();
        *--m_sp = Value();
        FileMode mode = in.t == 1   ? FileMode::Output
                        : in.t == 2 ? FileMode::Append
                        : in.t == 3 ? FileMode::Binary
                                    : FileMode::Input;
        m_script.files.Open(name, mode, number, static_cast<FileAccess>(in.a));
        break;
    }
    case Op::FileClose:
        if (in.b == 0)
            m_script.files.CloseAll();
        for (int32_t i = 0; i < in.b; ++i)
        {
            int32_t number = ToLong(m_sp[-1]);
            *--m_sp = Value();
            m_script.files.Close(number);
        }
        break;
    case Op::FileWrite:
    {
        Value* at = m_sp - in.b;
        int32_t number = ToLong(at[-1]);
        std::u16string line;
        for (int32_t i = 0; i < in.b; ++i)
        {
            if (i)
                line += u',';
            line += FileTable::WriteItemText(at[i]);
        }
        m_script.files.WriteLine(number, line, true);
        while (m_sp > at - 1)
            *--m_sp = Value();
        break;
    }
    case Op::FileInput:
    {
        int32_t number = ToLong(m_sp[-1]);
        m_sp[-1] = m_script.files.ReadField(number);
        break;
    }
    case Op::FileLineInput:
    {
        int32_t number = ToLong(m_sp[-1]);
        m_sp[-1] = Value::String(m_script.files.ReadLine(number));
        break;
    }
    default:
        Raise(RunError::InternalError);
    }
    return std::nullopt;
}

// A built-in function of the language, on m_sp: its arguments are replaced by its result.
void VmThread::CallLibrary(const Instr& in)
{
    CallContext context;
    context.textCompare = m_program.textCompare;
    context.optionBase = m_program.optionBase;
    context.files = &m_script.files;
    context.errNumber = m_errNumber;
    Value* first = m_sp - in.b;
    const Builtin& builtin = *m_program.builtins[in.a];
    if (builtin.fn != &LibTypeName && builtin.fn != &LibIsObject && builtin.fn != &LibIIf)
        for (Value* arg = first; arg != m_sp; ++arg)
            UseErrObjectAsNumber(*arg);
    Value r = CallBuiltin(builtin, in.t != 0, std::span<Value>(first, static_cast<size_t>(in.b)), context);
    if (context.yieldRequested)
        m_budget = 0; // the next statement or loop back-edge yields
    while (m_sp > first)
        *--m_sp = Value();
    new (m_sp++) Value(std::move(r));
}

// A module call resolved at compile time, on m_sp. Answers true when a nested thread ran End during it.
bool VmThread::CallModule(const Instr& in, Value* base, bool& fatal)
{
    const ExternCall& call = m_program.externs[in.a];
    const int32_t args = in.b;
    const bool isMethod = call.isMethod;
    const int32_t count = args + (isMethod ? 1 : 0);
    // Slot 0 (the result) sits where the object or first argument was pushed from: the rest move up one as
    // whole cells, each taking its value's ownership along (the slot at the top holds no counted value), and
    // slot 0 is left Empty.
    Value* top = m_sp;
    Value* first = top - count;
    // (A cell carried from one slot to the next: a plain overlapping copy becomes a library memmove call.)
    RawCell carried{VType::Empty, 0, 0, 0};
    for (Value* p = first; p <= top; ++p)
    {
        RawCell held;
        std::memcpy(&held, static_cast<const void*>(p), sizeof held);
        std::memcpy(static_cast<void*>(p), &carried, sizeof carried);
        carried = held;
    }
    m_sp = top + 1;
    // t: a local variable (slot t - 1) whose object fills the method's object slot, a placeholder so far.
    LentObject lent;
    if (in.t != 0 && isMethod)
    {
        const Value& object = base[in.t - 1];
        if (object.IsObject())
            lent.Lend(first + 1, object);
        else
            first[1] = object;
    }
    m_pendingRaised = false;
    if (args == 0)
    {
        // No arguments, so nothing to write back.
        m_host.CallExtern(*this, call, first, count);
        if (m_endRequested)
            return true;
    }
    else
    {
        // ByRef arguments travel as their current values; written back after the call.
        Ref* refs = m_rsp - args;
        Value* argSlots = first + 1 + (isMethod ? 1 : 0);
        for (int32_t i = 0; i < args; ++i)
            if (refs[i].target)
                argSlots[i] = *refs[i].target;
        m_host.CallExtern(*this, call, first, count);
        if (m_endRequested)
            return true;
        for (int32_t i = 0; i < args; ++i)
            if (refs[i].target)
            {
                Value v = std::move(argSlots[i]);
                if (refs[i].type != VType::Variant)
                    v = ConvertTo(v, refs[i].type);
                *refs[i].target = std::move(v);
            }
        m_rsp = refs;
    }
    lent.Forget();
    // The result stays where it is; the object and arguments above it go (numbers are left behind).
    Value* result = first + 1;
    for (Value* v = m_sp; v > result;)
    {
        --v;
        if (HasBody(*v))
        {
            m_sp = v; // letting go may call out
            *v = Value();
        }
    }
    m_sp = result;
    if (m_pendingRaised)
    {
        m_pendingRaised = false;
        fatal = m_pending.fatal;
        throw RuntimeError(m_pending.number, m_pending.text);
    }
    return false;
}

} // namespace quill
