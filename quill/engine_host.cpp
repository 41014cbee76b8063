// Module calls from the virtual machine: the slot protocol, object life cycles and collections.
#include "quill/engine_host.h"

#include "quill/value_abi.h"
#include "quill/value_convert.h"
#include "quill/value_decimal.h"

#include <cstdio>
#include <cstring>

namespace quill
{

QzvmThread*& CurrentThread()
{
    static QzvmThread* current = nullptr;
    return current;
}

namespace
{

qzVARIANT* AsVariants(Value* values)
{
    return reinterpret_cast<qzVARIANT*>(values);
}

// The life-cycle call of a counted class; nothing for predeclared and uncounted classes.
void LifeCycle(uint16_t classId, int32_t operation, void* object)
{
    const ClassInfo* cls = Registry::ClassById(classId);
    if (!cls || cls->Predeclared() || cls->lifeIndex == QZVM_NO_INDEX || !cls->module ||
        !cls->module->callback || !object)
        return;
    qzVARIANT slots[2]{};
    slots[1].type = QZVT_OBJECT;
    slots[1].reserved1 = classId;
    slots[1].objVal = object;
    QzvmArgBlock block{slots, 1, CurrentThread(), nullptr};
    cls->module->callback(CurrentThread(), static_cast<uint16_t>(cls->lifeIndex), operation, &block);
}

void HookAddRef(void*, void* object, uint32_t classId)
{
    LifeCycle(static_cast<uint16_t>(classId), QZVM_LIFE_ADDREF, object);
}

void HookRelease(void*, void* object, uint32_t classId)
{
    LifeCycle(static_cast<uint16_t>(classId), QZVM_LIFE_RELEASE, object);
}

const char* HookClassName(void*, void*, uint32_t classId)
{
    const ClassInfo* cls = Registry::ClassById(static_cast<uint16_t>(classId));
    return cls ? cls->name.c_str() : nullptr;
}

[[noreturn]] void ThrowTaken(VmThread& thread)
{
    VmError error;
    thread.TakePending(error);
    throw RuntimeError(error.number, error.text);
}

// Raises the error a binding raised, once it returned: one flag test when there is none.
inline void ThrowPending(VmThread* thread)
{
    if (thread && thread->HasPending()) [[unlikely]]
        ThrowTaken(*thread);
}

Value ConvertResult(Value value, const TypeWordInfo& type)
{
    if (type.IsArray())
        return value;
    VType t = type.Type();
    switch (t)
    {
    case VType::Empty:
    case VType::Variant:
    case VType::Record:
        return value;
    case VType::Object:
        StampClass(value, type.cls);
        if (value.IsEmpty())
            return Value::Object(nullptr, type.cls ? type.cls->id : 0);
        return value;
    default:
        return value.Type() == t ? value : ConvertTo(value, t);
    }
}

} // namespace

void StampClass(Value& value, const ClassInfo* cls)
{
    if (value.Type() == VType::Object && value.ClassId() == 0 && cls)
        AsVariants(&value)->reserved1 = cls->id;
}

void InstallObjectHooks()
{
    ObjectHooks hooks;
    hooks.addRef = &HookAddRef;
    hooks.release = &HookRelease;
    hooks.className = &HookClassName;
    SetObjectHooks(hooks);
}

void EngineHost::DebugPrint(std::u16string_view text, bool newline)
{
    std::string utf8 = Utf16ToUtf8(text);
    if (m_instance.debugOutput)
    {
        m_instance.debugOutput(utf8, newline);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    if (newline)
        std::fputc('\n', stdout);
}

void EngineHost::Yield(VmThread& thread)
{
    if (!m_instance.yieldCallback)
        return;
    auto* handle = static_cast<QzvmThread*>(thread.userData);
    QzvmThread* saved = CurrentThread();
    m_instance.yieldCallback(handle, m_instance.yieldData);
    CurrentThread() = saved;
    // A module error raised inside the yield becomes the script's error at the current line.
    ThrowPending(&thread);
}

namespace
{

// The object of a method: set, and of the member's class (or one derived from it), before the module sees it.
[[gnu::always_inline]] inline void CheckMethodObject(const Value& object, const ClassInfo* owner)
{
    if (!object.IsObject())
        Raise(RunError::ObjectRequired);
    if (!object.RawObject())
        Raise(RunError::ObjectNotSet);
    uint16_t classId = object.ClassId();
    if (classId != 0 && classId != owner->id)
    {
        const ClassInfo* cls = Registry::ClassById(classId);
        if (!cls || !cls->DerivesFrom(owner))
            Raise(RunError::TypeMismatch);
    }
}

// True when the `given` arguments need nothing done: a count the member takes, each already of its
// parameter's type (no array, no omitted argument).
[[gnu::always_inline]] inline bool ArgumentsReady(const MemberInfo& member, const Value* args, int32_t given)
{
    if (given < member.minArgs || given > member.maxArgs)
        return false;
    for (int32_t i = 0; i < given; ++i)
    {
        const TypeWordInfo& type = member.args[static_cast<size_t>(i)];
        VType t = args[i].Type();
        if (t != type.Type() || t == VType::Error || type.IsArray())
            return false;
    }
    return true;
}

// Checks and converts the arguments in place; answers the count the module sees (object included).
[[gnu::noinline]] int32_t PrepareArguments(const MemberInfo& member, bool isLet, Value* slots, int32_t count)
{
    bool isMethod = member.owner != nullptr;
    int32_t first = isMethod ? 2 : 1;
    int32_t argCount = count - (isMethod ? 1 : 0);
    if (isLet)
    {
        // The value is the last argument of a property assignment.
        Value& v = slots[count];
        v = ConvertResult(std::move(v), member.result);
        return count;
    }
    // Omitted trailing optional arguments leave their slots unfilled.
    while (argCount > 0 && slots[first + argCount - 1].IsMissing())
        --argCount;
    if (argCount < member.minArgs)
        Raise(RunError::ArgumentNotOptional);
    if (argCount > member.maxArgs)
        Raise(RunError::WrongArgumentCount);
    for (int32_t i = 0; i < argCount; ++i)
    {
        Value& v = slots[first + i];
        const TypeWordInfo& type = member.args[static_cast<size_t>(i)];
        // Already of the parameter's type: nothing to convert or check (an object of an Object parameter
        // included).
        if (v.Type() == type.Type() && !type.IsArray())
            continue;
        if (v.IsMissing())
            continue;
        if (type.Type() == VType::Object && !type.IsArray())
        {
            if (!v.IsObject() && !v.IsEmpty())
                Raise(RunError::TypeMismatch);
            continue;
        }
        v = ConvertResult(std::move(v), type);
    }
    return argCount + (isMethod ? 1 : 0);
}

// An object the binding wrote into a ByRef slot carries the slot's declared class, as a result does.
[[gnu::noinline]] void StampByRefObjects(const MemberInfo& member, Value* slots, int32_t count)
{
    bool isMethod = member.owner != nullptr;
    int32_t first = isMethod ? 2 : 1;
    for (int32_t i = 0; i < count - (isMethod ? 1 : 0); ++i)
    {
        const TypeWordInfo& type = member.args[static_cast<size_t>(i)];
        if (type.ByRef() && type.Type() == VType::Object && !type.IsArray())
            StampClass(slots[first + i], type.cls);
    }
}

// A result not of the member's own plain type: converted as an assignment would, a binding's own error first.
[[gnu::noinline]] void ConvertCallResult(VmThread* thread, const MemberInfo& member, Value* slots)
{
    try
    {
        slots[0] = ConvertResult(std::move(slots[0]), member.result);
    }
    catch (const RuntimeError&)
    {
        ThrowPending(thread);
        throw;
    }
}

} // namespace

void EngineHost::Dispatch(VmThread* thread, const MemberInfo& member, bool isLet, Value* slots, int32_t count)
{
    const ClassInfo* owner = member.owner;
    if (owner)
        CheckMethodObject(slots[1], owner);
    // A call with nothing to check or convert hands its slots over as they are.
    int32_t given = count - (owner ? 1 : 0);
    if (isLet ||
        (given == 0 ? member.plan.argsExpected : !ArgumentsReady(member, slots + (owner ? 2 : 1), given)))
        count = PrepareArguments(member, isLet, slots, count);
    int32_t index = isLet ? member.setIndex : member.index;
    if (index < 0)
        Raise(RunError::MemberNotSupported);
    // The interface has no Decimal: a module sees the nearest Double.
    for (int32_t i = 1; i <= count; ++i)
        if (slots[i].Type() == VType::Decimal)
            slots[i] = Value::Double(DecimalToDouble(DecimalOf(slots[i])));
    auto* handle = thread ? static_cast<QzvmThread*>(thread->userData) : nullptr;
    QzvmArgBlock block{AsVariants(slots), count, handle, &member};
    QzvmThread* saved = CurrentThread();
    CurrentThread() = handle;
    member.module->callback(handle, static_cast<uint16_t>(index), count, &block);
    CurrentThread() = saved;
    if (!isLet && member.plan.stampByRef)
        StampByRefObjects(member, slots, count);
    if (isLet || member.kind == MemberKind::Sub)
    {
        if (!slots[0].IsEmpty())
            slots[0] = Value();
    }
    else
    {
        // A plain result of the member's own type stays as the module wrote it.
        if (slots[0].Type() != member.plan.plainResult || member.plan.plainResult == VType::Empty)
            ConvertCallResult(thread, member, slots);
    }
    ThrowPending(thread);
}

void EngineHost::CallExtern(VmThread& thread, const ExternCall& call, Value* slots, int32_t count)
{
    Dispatch(&thread, *call.member, call.isLet, slots, count);
}

const MemberInfo* EngineHost::MemberOf(const Value& object, std::string_view name, const Value* args,
                                       int32_t count, bool isLet, CallUse use)
{
    if (!object.IsObject())
        Raise(RunError::ObjectRequired);
    if (!object.RawObject())
        Raise(RunError::ObjectNotSet);
    const ClassInfo* cls = Registry::ClassById(object.ClassId());
    if (!cls)
        Raise(RunError::MemberNotSupported);
    auto members = m_instance.registry.FindMembers(cls, name);
    if (members.empty())
        Raise(RunError::MemberNotSupported);
    // A Variant argument chooses among overloads by the type it holds when the call runs.
    std::vector<VType> types;
    for (int32_t i = 0; i < count; ++i)
        types.push_back(args[i].IsMissing()  ? VType::Error
                        : args[i].IsObject() ? VType::Object
                                             : args[i].Type());
    const MemberInfo* member = ChooseOverload(members, types, isLet, use);
    if (!member && isLet)
    {
        // `obj.Prop(i) = v`: a property with arguments has none here; the last overload with a set index.
        for (const MemberInfo* m : members)
            if (m->setIndex >= 0)
                member = m;
    }
    if (!member && isLet && IsReadOnlyProperty(members))
        Raise(static_cast<int32_t>(RunError::WrongArgumentCount),
              std::string(RuntimeErrorText(static_cast<int32_t>(RunError::WrongArgumentCount))) + ": " +
                  members.front()->name + " is read-only");
    if (!member)
    {
        // The count fits some overload, so it is an argument's type that none takes.
        for (const MemberInfo* m : members)
            if (!isLet && count >= m->minArgs && count <= m->maxArgs)
                Raise(RunError::TypeMismatch);
        Raise(RunError::WrongArgumentCount);
    }
    return member;
}

Value EngineHost::CallLate(VmThread& thread, const Value& object, std::string_view name, LateKind kind,
                           Value* args, int32_t count)
{
    bool isLet = kind == LateKind::Let || kind == LateKind::Set;
    int32_t argCount = isLet ? count - 1 : count;
    // Arguments after a member that takes none go to its result's default member, and on through default
    // members that take none themselves.
    const Value* target = &object;
    Value forwarded;
    for (int depth = 0; argCount > 0 && depth < kMaxDefaultChain && target->IsObject() && target->RawObject();
         ++depth)
    {
        const ClassInfo* cls = Registry::ClassById(target->ClassId());
        const MemberInfo* none =
            cls ? ForwardingMember(m_instance.registry.FindMembers(cls, name), static_cast<size_t>(argCount))
                : nullptr;
        if (!none)
            break;
        Value slots[2];
        slots[1] = *target;
        Dispatch(&thread, *none, false, slots, 1);
        forwarded = std::move(slots[0]);
        target = &forwarded;
        name = {};
    }
    const CallUse use = kind == LateKind::CallStatement ? CallUse::Statement : CallUse::Value;
    const MemberInfo* member = MemberOf(*target, name, args, argCount, isLet, use);
    std::vector<Value> slots(static_cast<size_t>(count) + 2);
    slots[1] = *target;
    for (int32_t i = 0; i < count; ++i)
        slots[static_cast<size_t>(i) + 2] = args[i];
    Dispatch(&thread, *member, isLet, slots.data(), count + 1);
    return std::move(slots[0]);
}

Value EngineHost::NewObject(VmThread& thread, uint16_t classId)
{
    const ClassInfo* cls = Registry::ClassById(classId);
    if (!cls || cls->lifeIndex == QZVM_NO_INDEX || cls->Predeclared() || !cls->module->callback)
        Raise(RunError::ActionNotSupported);
    qzVARIANT slots[2]{};
    auto* handle = static_cast<QzvmThread*>(thread.userData);
    QzvmArgBlock block{slots, 0, handle, nullptr};
    QzvmThread* saved = CurrentThread();
    CurrentThread() = handle;
    cls->module->callback(handle, static_cast<uint16_t>(cls->lifeIndex), QZVM_LIFE_CREATE, &block);
    CurrentThread() = saved;
    Value created = IsKnownVariantType(slots[0].type) ? AdoptVariant(slots[0]) : Value();
    ThrowPending(&thread);
    if (created.Type() != VType::Object || !created.RawObject())
        Raise(RunError::ActionNotSupported);
    StampClass(created, cls);
    return created;
}

bool EngineHost::IsInstanceOf(const Value& object, uint16_t classId)
{
    if (!object.IsObject())
        Raise(RunError::ObjectRequired);
    if (!object.RawObject())
        return false;
    if (classId == 0)
        return true;
    const ClassInfo* cls = Registry::ClassById(object.ClassId());
    return cls && cls->DerivesFrom(Registry::ClassById(classId));
}

namespace
{

// The module's cast function to `cls`: a global of its module taking one object and answering `cls`
// (it answers Nothing for an object of another class), the one named C and the class's name first; null
// when the module has none.
const MemberInfo* CastFunctionTo(const ClassInfo& cls)
{
    if (!cls.module)
        return nullptr;
    const MemberInfo* found = nullptr;
    for (const MemberInfo* m : cls.module->globals)
        if (m->kind == MemberKind::Function && m->result.cls == &cls && !m->result.IsArray() &&
            m->minArgs <= 1 && m->maxArgs == 1 && m->args.size() == 1 && m->args[0].Type() == VType::Object &&
            !m->args[0].IsArray())
        {
            if (m->name.size() == cls.name.size() + 1 && (m->name[0] == 'C' || m->name[0] == 'c') &&
                NamesEqual(std::string_view(m->name).substr(1), cls.name))
                return m;
            if (!found)
                found = m;
        }
    return found;
}

} // namespace

Value EngineHost::CastObject(VmThread& thread, Value object, uint16_t classId)
{
    const ClassInfo* target = Registry::ClassById(classId);
    if (!target)
        return object;
    if (object.ClassId() == 0) // handed out without a class: it takes the one asked for
    {
        StampClass(object, target);
        return object;
    }
    const ClassInfo* cls = Registry::ClassById(object.ClassId());
    if (cls && cls->DerivesFrom(target))
        return object;
    // Known only as a base of the class, or as a class of another module that the same object may serve
    // (two modules may each declare a class of the one name over one implementing object): the module's own
    // cast tells whether it is one. Without a cast an object known by a base keeps the class it is known by,
    // so a call of the derived class's members is still refused before it reaches the module.
    const MemberInfo* cast = CastFunctionTo(*target);
    if (!cast && cls && target->DerivesFrom(cls))
        return object;
    if (cast)
    {
        Value slots[2];
        slots[1] = object;
        Dispatch(&thread, *cast, false, slots, 1);
        if (slots[0].IsObject() && slots[0].RawObject())
        {
            StampClass(slots[0], target);
            return std::move(slots[0]);
        }
    }
    RaiseClassMismatch(OwnClassOf(thread, object), classId);
}

uint16_t EngineHost::OwnClassOf(VmThread& thread, const Value& object)
{
    const ClassInfo* own = Registry::ClassById(object.ClassId());
    if (!own || !object.RawObject())
        return object.ClassId();
    // Only an error's text asks, so each derived class's cast may be tried: the object was handed out as a
    // base (a device manager's Device) and the researcher needs to know what it is.
    for (bool found = true; found;)
    {
        found = false;
        for (const auto& module : m_instance.registry.Modules())
            for (const auto& cls : module->classes)
            {
                const MemberInfo* cast =
                    cls.get() != own && cls->DerivesFrom(own) ? CastFunctionTo(*cls) : nullptr;
                if (!cast)
                    continue;
                Value slots[2];
                slots[1] = object;
                try
                {
                    Dispatch(&thread, *cast, false, slots, 1);
                }
                catch (const RuntimeError&)
                {
                    continue; // a cast that refuses the object answers no
                }
                if (slots[0].IsObject() && slots[0].RawObject())
                {
                    own = cls.get();
                    found = true;
                }
            }
    }
    return own->id;
}

Value EngineHost::StartEnumeration(VmThread& thread, const Value& collection)
{
    const MemberInfo* member = MemberOf(collection, ".NewEnum", nullptr, 0, false);
    Value slots[2];
    slots[1] = collection;
    Dispatch(&thread, *member, false, slots, 1);
    if (!slots[0].IsObject() || !slots[0].RawObject())
        Raise(RunError::MemberNotSupported);
    return std::move(slots[0]);
}

bool EngineHost::NextElement(VmThread& thread, const Value& enumerator, Value& element)
{
    const MemberInfo* member = MemberOf(enumerator, ".Next", nullptr, 0, false);
    Value slots[2];
    slots[1] = enumerator;
    Dispatch(&thread, *member, false, slots, 1);
    if (slots[0].IsEmpty() || (slots[0].IsObject() && !slots[0].RawObject()))
        return false;
    element = std::move(slots[0]);
    return true;
}

} // namespace quill
