#include "quill/engine_object.h"

#include "quill/array.h"
#include "quill/token.h"
#include "quill/value_convert.h"
#include "quill/value_string.h"
#include "quill/vm.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quill
{

Value EngineObject::StartEnumeration()
{
    Raise(RunError::MemberNotSupported);
}

bool EngineObject::Next(Value&)
{
    Raise(RunError::MemberNotSupported);
}

namespace
{

bool Is(std::string_view member, std::string_view name)
{
    return NamesEqual(member, name);
}

void CheckCount(int32_t count, int32_t least, int32_t most)
{
    if (count < least || count > most)
        Raise(RunError::WrongArgumentCount);
}

bool Given(const Value* args, int32_t count, int32_t i)
{
    return i < count && !args[i].IsMissing();
}

// ---- Collection ------------------------------------------------------------------------------------------

// An ordered list of values, each with an optional text key that is unique without regard to letter case.
// Positions count from 1. Keys are found through a map; positions shift on Add before/after and Remove.
class Collection final : public EngineObject
{
public:
    Collection() : EngineObject(EngineClass::Collection) {}

    const char* ClassName() const override { return "Collection"; }

    Value Call(VmThread&, std::string_view member, LateKind kind, Value* args, int32_t count) override
    {
        if (kind != LateKind::Call)
            Raise(RunError::MemberNotSupported);
        if (Is(member, "Count"))
        {
            CheckCount(count, 0, 0);
            return Value::Long(static_cast<int32_t>(m_items.size()));
        }
        if (Is(member, "Item") || member.empty())
        {
            CheckCount(count, 1, 1);
            if (args[0].IsString())
                return Keyed(args[0])->value; // by key without a walk to its position
            return m_items[Position(args[0])]->value;
        }
        if (Is(member, "Add"))
        {
            CheckCount(count, 1, 4);
            Add(args, count);
            return Value();
        }
        if (Is(member, "Remove"))
        {
            CheckCount(count, 1, 1);
            Remove(Position(args[0]));
            return Value();
        }
        Raise(RunError::MemberNotSupported);
    }

    Value StartEnumeration() override;

    // The element at a 0-based position, false past the end.
    bool At(size_t i, Value& element) const
    {
        if (i >= m_items.size())
            return false;
        element = m_items[i]->value;
        return true;
    }

private:
    struct Item
    {
        Value value;
        std::u16string key; // folded; empty without a key
        bool hasKey = false;
    };

    static std::u16string Fold(const Value& key) { return ToUpper(ToText(key)); }

    // The item of a key (5 when absent).
    const Item* Keyed(const Value& key) const
    {
        auto it = m_keys.find(Fold(key));
        if (it == m_keys.end())
            Raise(RunError::InvalidCall);
        return it->second;
    }

    // An index (a number: 1 to Count, else 9) or a key (a String: 5 when absent).
    size_t Position(const Value& index) const
    {
        if (index.IsString())
        {
            const Item* item = Keyed(index);
            for (size_t i = 0; i < m_items.size(); ++i)
                if (m_items[i].get() == item)
                    return i;
            Raise(RunError::InvalidCall);
        }
        if (index.IsMissing() || index.IsObject() || index.IsArray() || index.IsNull() || index.IsRecord())
            Raise(RunError::TypeMismatch);
        int32_t n = ToLong(index);
        if (n < 1 || static_cast<size_t>(n) > m_items.size())
            Raise(RunError::SubscriptOutOfRange);
        return static_cast<size_t>(n - 1);
    }

    // Add Item, [Key], [Before], [After]: at most one of Before and After.
    void Add(Value* args, int32_t count)
    {
        if (args[0].IsMissing())
            Raise(RunError::ArgumentNotOptional);
        // As many items as an array may hold elements: a runaway loop ends in an error, not in exhaustion.
        if (static_cast<int64_t>(m_items.size()) >= kMaxArrayElements)
            Raise(RunError::OutOfMemory);
        auto item = std::make_unique<Item>();
        item->value = args[0];
        if (Given(args, count, 1))
        {
            if (!args[1].IsString())
                Raise(RunError::TypeMismatch);
            item->key = Fold(args[1]);
            item->hasKey = true;
            if (m_keys.count(item->key))
                Raise(RunError::DuplicateKey);
        }
        bool before = Given(args, count, 2);
        bool after = Given(args, count, 3);
        if (before && after)
            Raise(RunError::InvalidCall);
        size_t at = m_items.size();
        // A position that names no element is an invalid argument here, whatever its kind.
        auto place = [&](const Value& v)
        {
            try
            {
                return Position(v);
            }
            catch (const RuntimeError& error)
            {
                if (error.Number() == static_cast<int32_t>(RunError::SubscriptOutOfRange))
                    Raise(RunError::InvalidCall);
                throw;
            }
        };
        if (before)
            at = place(args[2]);
        else if (after)
            at = place(args[3]) + 1;
        if (item->hasKey)
            m_keys.emplace(item->key, item.get());
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    }

    void Remove(size_t i)
    {
        if (m_items[i]->hasKey)
            m_keys.erase(m_items[i]->key);
        // The value is let go after the list is consistent again: releasing it may run other code.
        std::unique_ptr<Item> gone = std::move(m_items[i]);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    }

    std::vector<std::unique_ptr<Item>> m_items;
    std::unordered_map<std::u16string, const Item*> m_keys;
};

// Walks a collection by position, holding a reference to it; elements added or removed while it walks
// shift what comes next, never past the end.
class Enumerator final : public EngineObject
{
public:
    explicit Enumerator(Value collection)
        : EngineObject(EngineClass::Enumerator), m_collection(std::move(collection))
    {
    }
    const char* ClassName() const override { return "Object"; }
    Value Call(VmThread&, std::string_view, LateKind, Value*, int32_t) override
    {
        Raise(RunError::MemberNotSupported);
    }
    bool Next(Value& element) override
    {
        auto* c = static_cast<const Collection*>(AsEngineObject(m_collection));
        if (!c || !c->At(m_next, element))
            return false;
        ++m_next;
        return true;
    }

private:
    Value m_collection;
    size_t m_next = 0;
};

Value Collection::StartEnumeration()
{
    return (new Enumerator(ToValue()))->ToValue();
}

// ---- Err -------------------------------------------------------------------------------------------------

// The Err object handed on as a value: it reads and changes the Err of the thread that uses it.
class ErrObject final : public EngineObject
{
public:
    ErrObject() : EngineObject(EngineClass::ErrObject) {}
    const char* ClassName() const override { return "ErrObject"; }

    Value Call(VmThread& thread, std::string_view member, LateKind kind, Value* args, int32_t count) override
    {
        if (kind != LateKind::Call)
        {
            CheckCount(count, 1, 1);
            thread.SetErrField(member, args[0]);
            return Value();
        }
        if (Is(member, "Raise"))
        {
            CheckCount(count, 1, 5);
            Value missing = Value::Missing();
            thread.RaiseErr(args[0], count > 1 ? args[1] : missing, count > 2 ? args[2] : missing);
        }
        if (Is(member, "Clear"))
        {
            CheckCount(count, 0, 0);
            thread.ClearErr();
            return Value();
        }
        CheckCount(count, 0, 0);
        return thread.ErrField(member.empty() ? "Number" : member);
    }
};

} // namespace

uint16_t FindEngineClass(std::string_view name)
{
    if (NamesEqual(name, "Collection") || NamesEqual(name, "VBA.Collection"))
        return static_cast<uint16_t>(EngineClass::Collection);
    if (NamesEqual(name, "ErrObject") || NamesEqual(name, "VBA.ErrObject"))
        return static_cast<uint16_t>(EngineClass::ErrObject);
    return 0;
}

const char* EngineClassName(uint16_t classId)
{
    switch (static_cast<EngineClass>(classId))
    {
    case EngineClass::Collection:
        return "Collection";
    case EngineClass::ErrObject:
        return "ErrObject";
    default:
        return "Object";
    }
}

std::vector<std::string_view> EngineMemberParams(uint16_t classId, std::string_view member)
{
    switch (static_cast<EngineClass>(classId))
    {
    case EngineClass::Collection:
        if (Is(member, "Add"))
            return {"Item", "Key", "Before", "After"};
        if (Is(member, "Item") || Is(member, "Remove"))
            return {"Index"};
        return {};
    case EngineClass::ErrObject:
        if (Is(member, "Raise"))
            return {"Number", "Source", "Description", "HelpFile", "HelpContext"};
        return {};
    default:
        return {};
    }
}

bool EngineClassCreatable(uint16_t classId)
{
    return classId == static_cast<uint16_t>(EngineClass::Collection);
}

Value NewEngineObject(uint16_t classId)
{
    if (!EngineClassCreatable(classId))
        Raise(RunError::ActionNotSupported);
    return (new Collection())->ToValue();
}

Value NewErrObject()
{
    return (new ErrObject())->ToValue();
}

} // namespace quill
