// The fake engine's test interface: in-process modules, what they declared, direct member calls and the
// tiny script language that host tests compile and run through the ordinary engine operations.
//
// Scripts, one statement a line (blank lines, `'` comments and `#` lines are skipped):
//   sub NAME [TYPE...]     starts a procedure taking those types (Context, Long, Integer, String, ...);
//   end sub                ends it; lines outside any procedure belong to Main (which takes no arguments)
//   call NAME [ARG...]     calls a registered global function or sub; ARG: an integer, "text" or argN
//                          (argument N of the running entry)
//   yield [N]              calls the instance's yield callback N times (1 by default) if the thread may yield
//   raise NUMBER [fatal] [TEXT]  a run-time error
//   suspend                the thread suspends; the next QzvmRunThread goes on with the next line
//   syntax LINE COLUMN TEXT     compiling fails with that error
// Any other line is a compile error at its first column.
#pragma once

#include "quill/qzvm.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fake_engine
{

struct ModuleEntryPoints
{
    const char* name = nullptr; // the module's name in "Module.Class" (a loaded file: its name without suffix)
    QzvmModuleInitFn init = nullptr;
    QzvmModuleRegisterFn registerModule = nullptr;
    QzvmRuntimeCallbackFn runtimeCallback = nullptr;
    QzvmModuleTermFn term = nullptr;
};

// One argument or result type of a declaration.
struct TypeSpec
{
    uint32_t type = 0; // type word: QZVT_* with QZTW_* modifiers
    std::string className;
};

enum class MemberKind
{
    Function,
    Sub,
    MethodFunction,
    MethodSub,
    Property
};

struct MemberDecl
{
    MemberKind kind = MemberKind::Function;
    std::string name;
    uint32_t flags = 0;
    int32_t index = 0;    // dispatch index; for a property the get index
    int32_t setIndex = -1; // properties: -1 read-only
    TypeSpec result;      // functions; for a property its type
    int32_t minArgs = 0;
    int32_t maxArgs = 0;
    std::vector<TypeSpec> args;
};

struct ClassDecl
{
    uint16_t id = 0; // the engine's class id (what an object variant carries in reserved1)
    std::string name;
    std::string module;
    uint32_t flags = 0;
    int32_t lifeIndex = QZVM_NO_INDEX;
    std::string base;
    std::vector<MemberDecl> members;
};

struct ConstantDecl
{
    std::string name;
    uint32_t type = 0;
    std::string className;
    intptr_t value = 0;
    std::string text; // QZVT_STRING constants
};

struct RecordDecl
{
    std::string name;
    std::vector<std::pair<std::string, TypeSpec>> fields;
};

struct ModuleDecl
{
    std::string name; // the module's name ("BaseKit")
    std::string path; // the file it was loaded from, empty for an in-process module
    std::vector<ConstantDecl> constants;
    std::vector<MemberDecl> globals;
    std::vector<ClassDecl> classes;
    std::vector<RecordDecl> records;
    bool registered = false; // QzvmEndPrototypes succeeded
};

// A value handed to a call. Strings and objects are lent: the fake frees its copies after the call.
struct Value
{
    qzVARIANT variant{};
    std::string text;

    static Value Empty();
    static Value Integer(int16_t v);
    static Value Long(int32_t v);
    static Value Boolean(bool v);
    static Value Double(double v);
    static Value String(std::string v);
    static Value Object(void* object, uint16_t classId = 0);
    static Value Record(void* record);
    static Value Array(qzHARRAY array);
};

struct CallResult
{
    qzVARIANT result{};       // slot 0 after the call: an object result carries its reference to the test
    std::string resultText;   // the text of a String result
    std::vector<qzVARIANT> slots; // every slot after the call (ByRef write-backs); strings already freed
    bool raised = false;
    int32_t number = 0;
    std::string text;
    bool fatal = false;
};

// Creates an instance from in-process modules (Init and Register are called in order).
qzHINSTANCE CreateInstance(const std::vector<ModuleEntryPoints>& modules);

// What the instance's modules declared, in load order.
const std::vector<ModuleDecl>& Declarations(qzHINSTANCE instance);
const ClassDecl* FindClass(qzHINSTANCE instance, std::string_view name); // "Class" or "Module.Class"

// The instance's main thread, for strings and direct calls.
qzHTHREAD MainThread(qzHINSTANCE instance);

// Calls a global function or sub (the first overload whose argument counts fit).
CallResult CallGlobal(qzHINSTANCE instance, std::string_view name, const std::vector<Value>& args);
// Calls a method of `className` (or a base) with the object in slot 1.
CallResult CallMethod(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name,
                      const std::vector<Value>& args);
// Reads or writes a property.
CallResult GetProperty(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name);
CallResult SetProperty(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name,
                       const Value& value);
// The life-cycle operations of a class: create answers the new object in result.objVal.
CallResult CreateObject(qzHINSTANCE instance, std::string_view className);
CallResult AddRefObject(qzHINSTANCE instance, std::string_view className, void* object);
CallResult ReleaseObject(qzHINSTANCE instance, std::string_view className, void* object);

// A new array owned by the test (free with FreeArray); fixed arrays refuse QzvmRedimArray.
qzHARRAY MakeArray(uint16_t elementType, int32_t lower, int32_t count, bool fixed = false);
void FreeArray(qzHARRAY array);

// Every constant, global and class with its members, one item a line, in
// declaration order: what golden tests compare.
std::string DumpDeclarations(const ModuleDecl& module);

// Engine strings alive now (created and not yet freed or adopted and released).
int32_t LiveStrings();

} // namespace fake_engine
