// Module declarations: what each extension module registered (constants, global functions and subs,
// classes with their members, records, predeclared objects), resolved after every module registered so
// that the compiler finds classes by short or full name, bases across modules, and overloads.
#pragma once

#include "quill/qzvm.h"
#include "quill/value.h"
#include "quill/value_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill
{

struct ClassInfo;
struct ModuleInfo;

// A registered type word with its class or record resolved.
struct TypeWordInfo
{
    uint32_t word = QZVT_VARIANT;
    std::string className; // as registered, for QZVT_OBJECT and QZVT_RECORD
    const ClassInfo* cls = nullptr;
    const RecordLayout* record = nullptr;

    VType Type() const { return static_cast<VType>(word & QZVT_TYPEMASK); }
    bool ByRef() const { return (word & QZTW_BYREF) != 0; }
    bool IsArray() const { return (word & QZTW_ARRAY) != 0; }
};

enum class MemberKind : uint8_t
{
    Function,
    Sub,
    Property
};

// How a call of a member runs, worked out once when the registry is resolved so that each call tests a
// flag or two instead of walking the member's type words. The defaults take the general path.
struct CallPlan
{
    // A result of this type (a plain scalar: a number, Boolean, Date or String) is kept as the module left
    // it; Empty: the result always goes through the general conversion.
    VType plainResult = VType::Empty;
    bool stampByRef = true;   // some ByRef argument is an object: it takes its declared class after the call
    bool argsExpected = true; // a call without arguments still has to be checked (some are required)
};

struct MemberInfo
{
    std::string name;
    MemberKind kind = MemberKind::Sub;
    uint32_t flags = 0;
    int32_t index = -1;    // call or property get index
    int32_t setIndex = -1; // property let/set index, -1 read-only
    TypeWordInfo result;   // functions and properties
    int32_t minArgs = 0;
    int32_t maxArgs = 0;
    std::vector<TypeWordInfo> args;
    ModuleInfo* module = nullptr;
    const ClassInfo* owner = nullptr; // null for a global
    CallPlan plan;
};

// Works out `member.plan` from its resolved type words.
void PlanCall(MemberInfo& member);

struct ClassInfo
{
    uint16_t id = 0; // the engine's class id, carried in an object value
    std::string name;
    ModuleInfo* module = nullptr;
    uint32_t flags = 0;
    int32_t lifeIndex = QZVM_NO_INDEX;
    std::string baseName;
    const ClassInfo* base = nullptr;
    std::vector<MemberInfo*> members;
    std::string defaultMember; // empty: none

    bool Predeclared() const { return (flags & QZCF_PREDECLARED) != 0; }
    std::string FullName() const;
    bool DerivesFrom(const ClassInfo* other) const;
};

struct ConstantInfo
{
    std::string name;
    Value value; // objects: a token of `cls`, never counted
    const ClassInfo* cls = nullptr;
    std::string className; // an object constant's class as registered, until resolved
    void* token = nullptr;
};

struct ModuleInfo
{
    std::string name;
    QzvmRuntimeCallbackFn callback = nullptr;
    std::vector<std::unique_ptr<MemberInfo>> members;
    std::vector<MemberInfo*> globals;
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::vector<ConstantInfo> constants;
    std::vector<std::unique_ptr<RecordLayout>> records;
    std::vector<std::pair<std::string, std::vector<TypeWordInfo>>> recordFields; // until resolved
    bool closed = false;
};

struct Warning
{
    std::string text;
};

class Registry
{
public:
    Registry() = default;
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    ModuleInfo& AddModule(std::string name, QzvmRuntimeCallbackFn callback);
    const std::vector<std::unique_ptr<ModuleInfo>>& Modules() const { return m_modules; }

    // Links bases, result and argument classes, record layouts and default members; answers the warnings
    // (a class name never declared becomes Object).
    std::vector<Warning> Resolve();

    // "Class" or "Module.Class", any letter case; null when absent.
    const ClassInfo* FindClass(std::string_view name) const;
    const RecordLayout* FindRecord(std::string_view name) const;
    const ConstantInfo* FindConstant(std::string_view name) const;
    // Every global of that name (overloads), empty when none.
    std::vector<const MemberInfo*> FindGlobals(std::string_view name) const;
    // Members of that name of the class, or of its nearest base that has one (a redeclaration hides).
    std::vector<const MemberInfo*> FindMembers(const ClassInfo* cls, std::string_view name) const;

    // The class of an id handed out by any live registry of the process; null when unknown. Inline and
    // O(1): every object copy and drop and every method call asks it.
    static const ClassInfo* ClassById(uint16_t id) { return id < s_classCount ? s_classes[id] : nullptr; }
    // Gives a class its process-wide id (0 when the table is full).
    static void AssignClassId(ClassInfo& cls);

private:
    // The process-wide table by class id, published for ClassById whenever it changes.
    static const ClassInfo* const* s_classes;
    static size_t s_classCount;
    static void Publish();

    std::vector<std::unique_ptr<ModuleInfo>> m_modules;
};

// Whether the value of a call is used (in an expression, an assignment, an argument) or the call stands
// as a statement.
enum class CallUse : uint8_t
{
    Value,
    Statement
};

// A property that only reads: none of the members of its name takes a value.
bool IsReadOnlyProperty(const std::vector<const MemberInfo*>& members);

// Chooses among overloads by argument count and static types (Variant arguments match any); null when
// none fits. `types` holds VType::Variant for arguments whose type is not known. A call whose value is used
// takes a value-returning overload whenever one fits (a Sub's value is always Empty); a statement takes the
// Sub where it fits as well as a function does.
const MemberInfo* ChooseOverload(const std::vector<const MemberInfo*>& candidates,
                                 const std::vector<VType>& types, bool isLet, CallUse use = CallUse::Value);

} // namespace quill
