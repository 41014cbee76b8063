// The fake engine's records behind the qzvm.h handles, shared by its source files.
#pragma once

#include "tests/fake_engine/fake_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kInstanceMagic = 0x51494E53; // "QINS"
constexpr uint32_t kThreadMagic = 0x51544852;   // "QTHR"

struct QzvmString
{
    std::string text;
};

struct QzvmArray
{
    QzvmArrayDesc desc{};
    std::vector<unsigned char> data;
    int32_t locks = 0;
};

struct QzvmModule
{
    size_t index = 0; // into the instance's declarations
};

struct QzvmPrototypeList
{
    QzvmInstance* instance = nullptr;
    size_t module = 0;
    bool closed = false;
};

namespace fake_engine
{

struct Statement
{
    enum class Kind
    {
        Call,
        Yield,
        Raise,
        Suspend
    };
    Kind kind = Kind::Call;
    int32_t line = 0;
    std::string name;
    std::vector<std::string> args; // literal texts as written
    int32_t number = 0;
    bool fatal = false;
    std::string text;
};

struct ProcedureCode
{
    std::string name;
    std::vector<TypeSpec> params;
    std::vector<Statement> body;
};

struct Program
{
    std::vector<ProcedureCode> procedures;
    const ProcedureCode* Find(std::string_view name) const;
};

struct LoadedModule
{
    ModuleEntryPoints entry;
    void* library = nullptr; // dlopen handle, null for in-process modules
};

// Frees what a slot or variant owns: a string, one object reference (through its class's life cycle).
void ReleaseVariant(QzvmInstance* instance, qzVARIANT& variant);
// A copy that owns its own string and object reference.
qzVARIANT CopyVariant(QzvmInstance* instance, const qzVARIANT& variant);
qzHSTRING NewString(std::string_view text);
void CallLifeCycle(QzvmInstance* instance, const ClassDecl& cls, int32_t operation, void* object,
                   qzVARIANT* result);

} // namespace fake_engine

struct QzvmArgBlock
{
    std::vector<qzVARIANT> slots;
    QzvmThread* thread = nullptr;
};

struct QzvmCode
{
    std::shared_ptr<const fake_engine::Program> program;
};

struct QzvmScript
{
    QzvmInstance* instance = nullptr;
    std::shared_ptr<const fake_engine::Program> program;
};

struct QzvmThread
{
    uint32_t magic = kThreadMagic;
    QzvmInstance* instance = nullptr;
    QzvmScript* script = nullptr;
    const fake_engine::ProcedureCode* entry = nullptr;
    std::vector<qzVARIANT> args; // entry arguments, 1-based through QzvmGetThreadArgSlot
    size_t pc = 0;
    int32_t line = 0;
    int32_t state = QZTS_IDLE;
    int32_t lastError = 0;
    int32_t options = 0;
    bool mayYield = true;
    intptr_t userData = 0;
    void* errorData = nullptr;
    QzvmErrorCallback errorCallback = nullptr;
    // An interrupt waiting for the next statement: (0, 0) suspends, a number raises.
    bool interruptPending = false;
    int32_t interruptNumber = 0;
    bool interruptResumable = false;
    // The error raised by the binding running now.
    bool raised = false;
    int32_t raisedNumber = 0;
    std::string raisedText;
    bool raisedFatal = false;
};

struct QzvmInstance
{
    uint32_t magic = kInstanceMagic;
    std::vector<fake_engine::LoadedModule> modules;
    std::vector<fake_engine::ModuleDecl> declarations;
    void* runtimeErrorData = nullptr;
    QzvmErrorCallback runtimeErrorCallback = nullptr;
    void* compileErrorData = nullptr;
    QzvmErrorCallback compileErrorCallback = nullptr;
    void* yieldData = nullptr;
    QzvmYieldCallback yieldCallback = nullptr;
    intptr_t hostStringValue = 0;
    QzvmHostStringCallback hostStringCallback = nullptr;
    intptr_t context = 0;
    intptr_t dialogWindow = 0;
    std::string applicationName;
    QzvmSettings settings{};
    std::unique_ptr<QzvmThread> mainThread;
    std::vector<QzvmThread*> threads;
    std::vector<QzvmScript*> scripts;
    std::vector<std::unique_ptr<QzvmPrototypeList>> lists;
};

namespace fake_engine
{
// The module whose Register runs now (QzvmBeginPrototypes takes no argument).
QzvmInstance*& RegisteringInstance();
// The instance created last and not yet destroyed (QzvmClearVariant releases objects through it).
QzvmInstance*& ActiveInstance();
size_t& RegisteringModule();
} // namespace fake_engine
