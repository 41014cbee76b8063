// How the virtual machine reaches modules: calls through each module's RuntimeCallback with the slot
// protocol, object life cycles (create, AddRef, Release), late-bound members and module collections.
#pragma once

#include "quill/engine.h"

namespace quill
{

class EngineHost : public VmHost
{
public:
    explicit EngineHost(QzvmInstance& instance) : m_instance(instance) {}

    void DebugPrint(std::u16string_view text, bool newline) override;
    void Yield(VmThread& thread) override;
    void CallExtern(VmThread& thread, const ExternCall& call, Value* slots, int32_t count) override;
    Value CallLate(VmThread& thread, const Value& object, std::string_view name, LateKind kind, Value* args,
                   int32_t count) override;
    Value NewObject(VmThread& thread, uint16_t classId) override;
    bool IsInstanceOf(const Value& object, uint16_t classId) override;
    Value CastObject(VmThread& thread, Value object, uint16_t classId) override;
    Value StartEnumeration(VmThread& thread, const Value& collection) override;
    bool NextElement(VmThread& thread, const Value& enumerator, Value& element) override;

private:
    // Calls `member` with slots[0] the result, the object (methods) in slots[1], then the arguments.
    void Dispatch(VmThread* thread, const MemberInfo& member, bool isLet, Value* slots, int32_t count);
    // The class the object is really of, as its module's casts tell: the most derived class of this
    // instance whose cast accepts it, the class it is known by when none does.
    uint16_t OwnClassOf(VmThread& thread, const Value& object);
    const MemberInfo* MemberOf(const Value& object, std::string_view name, const Value* args, int32_t count,
                               bool isLet, CallUse use = CallUse::Value);

    QzvmInstance& m_instance;
};

// The engine thread a binding runs on now (null outside any run).
QzvmThread*& CurrentThread();

// Gives an object that arrived without a class id (a module's or the host's) the class of the slot it lands
// in.
void StampClass(Value& value, const ClassInfo* cls);

// Installs the value layer's object hooks that count module objects through their life-cycle index.
void InstallObjectHooks();

} // namespace quill
