// The virtual machine: runs compiled code on one engine thread. Call frames, values and ByRef references
// live in the thread's own heap stacks, never on the C stack, so a thread can suspend at a statement and be
// resumed later, and several threads can run nested on one OS thread.
#pragma once

#include "quill/engine_object.h"
#include "quill/lib/builtins.h"
#include "quill/lib/files.h"
#include "quill/lib/print_line.h"
#include "quill/vm_program.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quill
{

class VmThread;

// What a call of a procedure starts its locals with, built once per script.
struct LocalInit
{
    bool ready = false;
    bool plain = false;          // every initial value copies as plain bytes
    bool simple = false;         // ByVal parameters and locals all typed numbers: nothing to bind or let go
    std::vector<Value> values;   // per local slot (parameters' slots unused)
    std::vector<bool> fresh;     // slots that get a new body per call (arrays, records, String * n)
    std::vector<VType> refTypes; // per parameter: the declared type a ByRef one converts to, Empty when ByVal
};

// A script's module-level state, shared by its threads.
struct ScriptState
{
    explicit ScriptState(std::shared_ptr<const Program> code, std::filesystem::path fileFolder = {});

    std::shared_ptr<const Program> program;
    std::vector<Instr> code; // the program's code with fused heads (see opcodes.h), as this script runs it
    std::vector<Value> globals;
    FileTable files;
    std::vector<LocalInit> localInits; // per procedure, as first called
};

// What the machine needs from around it: output, yields, and everything about module objects.
class VmHost
{
public:
    virtual ~VmHost() = default;
    // One Print to the debug output; `newline` false when it ended with ; or ,.
    virtual void DebugPrint(std::u16string_view text, bool newline) = 0;
    // Between statements (and on loop back-edges when asked); may run other threads.
    virtual void Yield(VmThread& thread) { (void)thread; }
    // A module call resolved at compile time. args[0] is the result slot, then the object of a method,
    // then the arguments; `count` counts the filled slots after slot 0.
    virtual void CallExtern(VmThread& thread, const ExternCall& call, Value* slots, int32_t count);
    // A member reached by name on an object at run time; an empty name is the default member.
    virtual Value CallLate(VmThread& thread, const Value& object, std::string_view name, LateKind kind,
                           Value* args, int32_t count);
    virtual Value NewObject(VmThread& thread, uint16_t classId);
    virtual bool IsInstanceOf(const Value& object, uint16_t classId);
    // A set object (Object type) cast to a module class: itself, or the object as that class; raises 13
    // for an object of another class.
    virtual Value CastObject(VmThread& thread, Value object, uint16_t classId);
    // For Each over an object: the enumerator, then each element (false at the end).
    virtual Value StartEnumeration(VmThread& thread, const Value& collection);
    virtual bool NextElement(VmThread& thread, const Value& enumerator, Value& element);
};

// Error 13 for an object set into a variable of a class it is not of, naming both classes.
[[noreturn]] void RaiseClassMismatch(uint16_t objectClass, uint16_t variableClass);

// A host for scripts without modules: Print to a stream, module features raise errors.
class ConsoleHost : public VmHost
{
public:
    explicit ConsoleHost(std::FILE* out) : m_out(out) {}
    void DebugPrint(std::u16string_view text, bool newline) override;

private:
    std::FILE* m_out;
};

enum class RunState : uint8_t
{
    Idle,      // not started, or finished
    Finished,  // the entry returned
    Failed,    // an error nothing handled ended the run
    Suspended, // asked to stop at a statement; Run resumes
    Ended      // `End` ran
};

struct VmError
{
    int32_t number = 0;
    std::string text;
    int32_t line = 0;
    bool fatal = false;
};

struct VmLimits
{
    size_t stackValues = 64 * 1024; // values, locals and temporaries of every active call together
    size_t maxDepth = 4000;         // nested calls
    int32_t yieldInterval = 1000;   // statements between yields
};

class VmThread
{
public:
    VmThread(ScriptState& script, VmHost& host, const VmLimits& limits = {});
    ~VmThread();
    VmThread(const VmThread&) = delete;
    VmThread& operator=(const VmThread&) = delete;

    // Prepares a run of procedure `proc` with these arguments (by value). False for a bad index.
    bool Start(int proc, std::vector<Value> args);
    // Runs until the entry returns, an unhandled error, a suspension or End. Re-entrant across threads.
    RunState Run();
    // Drops a suspended run's frames.
    void Abandon();

    RunState State() const { return m_state; }
    bool Running() const { return m_running; }
    const VmError& LastError() const { return m_error; }
    const Value& Result() const { return m_result; }
    int32_t Line() const;
    int32_t Depth() const { return static_cast<int32_t>(m_frames.size()); }

    // Asks the thread to stop at its next statement (suspend), or to raise `number` there (resumable:
    // catchable by On Error; otherwise it ends the run).
    void RequestSuspend();
    // Ends the run at the next statement, as `End` does (End in a nested thread ends the outer runs).
    void RequestEnd();
    // Whether the last run ended through `End` (or RequestEnd).
    bool EndedByEnd() const { return m_endedByEnd; }
    void Interrupt(int32_t number, bool resumable, std::string text = {});
    // Yields on loop back-edges as well as between statements.
    void SetLoopYields(bool on) { m_loopYields = on; }
    void SetMayYield(bool on) { m_mayYield = on; }
    // A module error raised during a binding call; takes effect when the binding returns. The first counts.
    void RaisePending(int32_t number, std::string text, bool fatal);
    bool HasPending() const { return m_pendingRaised; }
    // The error a binding raised, once: true and the error when there was one.
    bool TakePending(VmError& error)
    {
        if (!m_pendingRaised)
            return false;
        m_pendingRaised = false;
        error = m_pending;
        return true;
    }

    ScriptState& Script() { return m_script; }
    VmHost& Host() { return m_host; }
    void* userData = nullptr; // the engine's thread record

    int32_t ErrNumber() const { return m_errNumber; }
    // Err's members by name, as the Err object reaches them when a script passes it on.
    Value ErrField(std::string_view name) const;
    void SetErrField(std::string_view name, const Value& value);
    // Where a value is used as a value (printed, converted, an operand), the Err object stands for its
    // default member, Number, as Err itself does.
    void UseErrObjectAsNumber(Value& v) const
    {
        if (v.Type() == VType::Object && v.ClassId() == static_cast<uint16_t>(EngineClass::ErrObject) &&
            v.RawObject())
            v = Value::Long(m_errNumber);
    }
    // Err.Raise number, source, description (Missing where not given).
    [[noreturn]] void RaiseErr(const Value& number, const Value& source, const Value& description);
    void ClearErr();

    // For the debugger: the procedure of call level `level` (0: the entry), null when there is none, and
    // where its variable `slot` lives (a ByRef parameter: the caller's variable; a Static: its global).
    const ProcInfo* FrameProc(int level) const;
    Value* FrameVariable(int level, int slot);
    // Whether `value` is a variable of this thread's calls or of its script now.
    bool OwnsVariable(const Value* value) const;

private:
    struct Ref
    {
        Value* target;
        VType type; // the declared type of the target; Variant takes anything
    };
    struct Frame
    {
        const ProcInfo* proc;
        uint32_t pc;
        Value* base;
        Ref* refs;
        uint32_t stmtPc = 0;
        int32_t line = 0;
        int32_t handler = -1;
        bool resumeNext = false;
        bool inHandler = false;
        uint32_t errPc = 0;         // the statement that failed (Resume)
        uint32_t errNextPc = 0;     // where Resume Next goes
        size_t gosubBase = 0;       // this call's GoSub returns start here in m_gosubs
        bool simple = false;        // the procedure's LocalInit::simple: its return lets nothing go
        Value* localsEnd = nullptr; // just above the locals: the stack top between statements
    };

    void BuildLocalInit(const ProcInfo& proc, LocalInit& init);
    void Enter(int32_t procIndex, int32_t argc);
    void Leave();
    Value& Var(uint8_t mode, uint16_t index);
    VType DeclaredTypeOf(uint8_t mode, uint16_t index) const;
    bool HandleError(int32_t number, const std::string& text, bool fatal, uint32_t pc);
    int32_t NumberedLineOf(const ProcInfo& proc, uint32_t pc) const;
    // Yields, interrupts, stop requests; true when the run must stop (suspended or ended). Due when the
    // budget runs out: every request sets it to 0.
    bool Service(uint32_t& pc, bool atStatement);
    RunState Execute();
    bool CallModule(const Instr& in, Value* base, bool& fatal);
    void CallLibrary(const Instr& in);
    // The checked cast of an object to a class, in place: Nothing passes; another class raises 13.
    void CastToClass(Value& object, uint16_t classId);
    std::optional<RunState> ExecuteSlow(const Instr& in, uint32_t& pc, Frame* f, Value* base, bool& fatal);

    ScriptState& m_script;
    const Program& m_program;
    VmHost& m_host;
    VmLimits m_limits;
    // Zeroed memory is a stack of Empty cells: calloc hands over fresh pages without writing them, so a
    // thread starts without touching its whole stack. Cells above the top hold no counted values, so the
    // memory is freed without running destructors once the thread has let its values go (see Abandon).
    struct FreeCells
    {
        void operator()(Value* cells) const { std::free(cells); }
    };
    std::unique_ptr<Value, FreeCells> m_stack;
    Value* m_sp;
    Value* m_stackEnd;
    std::unique_ptr<Ref[]> m_refs;
    Ref* m_rsp;
    std::vector<Frame> m_frames;
    std::vector<uint32_t> m_gosubs; // GoSub return points of every call, innermost last
    RunState m_state = RunState::Idle;
    bool m_running = false;
    VmError m_error;
    Value m_result;
    PrintLine m_print;

    int32_t m_budget;
    bool m_suspendSeenAtEdge = false; // a stop request passed a loop back-edge with no statement since
    bool m_suspendRequested = false;
    bool m_endRequested = false;
    bool m_endedByEnd = false;
    int32_t m_interruptNumber = 0;
    bool m_interruptResumable = false;
    std::string m_interruptText;
    bool m_loopYields = true;
    bool m_mayYield = true;
    bool m_pendingRaised = false;
    VmError m_pending;

    int32_t m_errNumber = 0;
    int32_t m_errLine = 0; // Erl: the numbered line the last error was in, 0 when it had none
    std::u16string m_errDescription;
    std::u16string m_errSource;
};

} // namespace quill
