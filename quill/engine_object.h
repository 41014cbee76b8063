// Objects of the classes the engine itself provides (Collection, and the Err object when a script passes
// it on). They are object Values like module objects, told apart by a class id above every id a module
// class can get; their members are reached late by name, they may be enumerated by For Each, and they are
// counted here instead of through a module's life-cycle index.
#pragma once

#include "quill/opcodes.h"
#include "quill/value.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quill
{

class VmThread;

// Module classes get ids below this one.
inline constexpr uint16_t kFirstEngineClassId = 0xFF00;

enum class EngineClass : uint16_t
{
    Collection = kFirstEngineClassId,
    ErrObject,
    Enumerator, // what For Each walks a collection with
};

class EngineObject
{
public:
    explicit EngineObject(EngineClass cls) : m_class(cls) {}
    virtual ~EngineObject() = default;
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    void AddRef() { ++m_refs; }
    void Release()
    {
        if (--m_refs == 0)
            delete this;
    }
    EngineClass Class() const { return m_class; }
    // A new reference in a Value.
    Value ToValue() { return Value::Object(this, static_cast<uint16_t>(m_class)); }

    virtual const char* ClassName() const = 0;
    // A member by name (empty: the default member); `args` as late-bound calls pass them (a Let's value
    // last). Unknown members raise 438.
    virtual Value Call(VmThread& thread, std::string_view member, LateKind kind, Value* args,
                       int32_t count) = 0;
    // For Each: an enumerator object, whose Next gives each element in turn (false at the end).
    virtual Value StartEnumeration();
    virtual bool Next(Value& element);

private:
    EngineClass m_class;
    int32_t m_refs = 0;
};

inline bool IsEngineClassId(uint16_t classId)
{
    return classId >= kFirstEngineClassId;
}
// A set object reference of an engine class.
inline EngineObject* AsEngineObject(const Value& v)
{
    if (v.Type() != VType::Object || !IsEngineClassId(v.ClassId()) || !v.RawObject())
        return nullptr;
    return static_cast<EngineObject*>(v.RawObject());
}

// The engine class a type name names ("Collection", "ErrObject"), 0 when none.
uint16_t FindEngineClass(std::string_view name);
const char* EngineClassName(uint16_t classId);
// The parameter names of a member of an engine class, for named arguments (none for an unknown member).
std::vector<std::string_view> EngineMemberParams(uint16_t classId, std::string_view member);
// Whether `New` may create it (the Err object exists once, as Err).
bool EngineClassCreatable(uint16_t classId);
Value NewEngineObject(uint16_t classId);
// The Err object as a value: its members read and change the Err of the thread that calls them.
Value NewErrObject();

} // namespace quill
