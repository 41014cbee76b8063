// The engine behind quill/qzvm.h: the records its handles stand for, and the C++ entry points that tests
// and in-process hosts use beside the C interface (instances from in-process modules, debug output).
#pragma once

#include "quill/codegen.h"
#include "quill/qzvm_declarations.h"
#include "quill/registry.h"
#include "quill/vm.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quill
{

constexpr uint32_t kInstanceMagic = 0x514E5349; // "ISNQ"
constexpr uint32_t kThreadMagic = 0x51524854;   // "THRQ"

// A module linked into the process rather than loaded from a file.
struct InProcessModule
{
    std::string name;
    QzvmModuleInitFn init = nullptr;
    QzvmModuleRegisterFn registerModule = nullptr;
    QzvmRuntimeCallbackFn runtimeCallback = nullptr;
    QzvmModuleTermFn term = nullptr;
};

// Creates an instance from modules already in the process, registered in order.
qzHINSTANCE CreateInstanceWithModules(const std::vector<InProcessModule>& modules);
// The thread behind a handle the engine made and has not freed; null for any
// other value, a freed thread's included (its memory is never read).
QzvmThread* LiveThread(qzHANDLE handle);

// Where Print without a file goes (standard output by default).
void SetDebugOutput(qzHINSTANCE instance, std::function<void(std::string_view text, bool newline)> sink);

// What registration reported: classes never declared taken as Object, and the like.
std::vector<std::string> RegistrationWarnings(qzHINSTANCE instance);

// QzvmListDeclarations over a registry: its modules' declarations, then the language's own.
int32_t ListDeclarations(const Registry& registry, QzvmDeclarationCallback visit, void* context);

class EngineHost;

// The module whose Register runs now: QzvmBeginPrototypes takes no argument.
struct Registering
{
    QzvmInstance* instance = nullptr;
    ModuleInfo* module = nullptr;
    bool opened = false;
};
Registering& CurrentRegistration();

} // namespace quill

struct QzvmModule
{
    quill::ModuleInfo* info = nullptr;
};

struct QzvmPrototypeList
{
    QzvmInstance* instance = nullptr;
    quill::ModuleInfo* module = nullptr;
    quill::ClassInfo* currentClass = nullptr;
    bool closed = false;
    QzvmModule handle;
};

struct QzvmArgBlock
{
    qzVARIANT* slots = nullptr;
    int32_t count = 0; // filled slots after slot 0
    QzvmThread* thread = nullptr;
    const quill::MemberInfo* member = nullptr;
};

struct QzvmCode
{
    std::shared_ptr<const quill::Program> program;
};

struct QzvmScript
{
    QzvmInstance* instance = nullptr;
    std::unique_ptr<quill::ScriptState> state;
    std::vector<QzvmThread*> threads;
};

struct QzvmThread
{
    uint32_t magic = quill::kThreadMagic;
    QzvmScript* script = nullptr;
    std::unique_ptr<quill::VmThread> vm;
    int proc = -1;
    std::vector<qzVARIANT> args;
    // The class the entry names for each object argument (null: none named), which an object handed in
    // without a class id takes when its parameter is a Variant.
    std::vector<const quill::ClassInfo*> argClasses;
    int32_t lastError = 0;
    int32_t options = 0;
    bool started = false;
    intptr_t userData = 0;
    void* errorData = nullptr;
    QzvmErrorCallback errorCallback = nullptr;
};

struct QzvmInstance
{
    uint32_t magic = quill::kInstanceMagic;
    quill::Registry registry;
    struct Loaded
    {
        quill::InProcessModule entry;
        void* library = nullptr;
        quill::ModuleInfo* info = nullptr;
    };
    std::vector<Loaded> modules;
    std::vector<std::string> warnings;
    std::unique_ptr<quill::EngineHost> host;
    std::function<void(std::string_view, bool)> debugOutput;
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
    intptr_t stackBytes = 0;
    bool trace = false;
    bool loopYields = true;
    std::string applicationName;
    QzvmSettings settings{};
    std::vector<QzvmScript*> scripts;
    std::vector<std::unique_ptr<QzvmPrototypeList>> lists;
};
