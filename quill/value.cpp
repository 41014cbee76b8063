/*
 * Implements the out-of-line parts of Value: building strings, objects, arrays and records from
 * their bodies, and keeping their reference counts balanced. Strings, arrays and records carry
 * their own counts, while objects are counted either by EngineObject itself or through the
 * process-wide ObjectHooks. The Mutable functions do copy-on-write: a shared body is cloned and
 * this value's reference moved to the clone, so other holders keep the original. AppendString
 * builds on MutableString to grow a sole-owned string in place.
 */
#include "quill/value.h"

#include "quill/array.h"
#include "quill/engine_object.h"
#include "quill/value_convert.h"
#include "quill/value_record.h"

#include <cstring>

namespace quill
{

namespace
{
// Holds null pointers until SetObjectHooks is called; while addRef and release stay null, objects
// outside the engine's own classes are not counted.
ObjectHooks g_objectHooks;
}

void SetObjectHooks(const ObjectHooks& hooks)
{
    g_objectHooks = hooks;
}

const ObjectHooks& GetObjectHooks()
{
    return g_objectHooks;
}

Value Value::String(std::u16string_view text)
{
    // A single character below 256 reuses a shared body instead of allocating, and the empty
    // string is a null rep.
    if (text.size() == 1 && text[0] < 256)
        return AdoptString(SharedCharString(text[0]));
    return AdoptString(text.empty() ? nullptr : NewStringRep(text));
}

Value Value::Object(void* object, uint16_t classId)
{
    Value r(VType::Object);
    r.m_obj = object;
    r.m_classId = classId;
    r.Retain();
    return r;
}

Value Value::AdoptArray(ArrayRep* rep)
{
    // The type code is the Array flag over the element type: a Long array becomes 0x2000 | 3 =
    // 0x2003.
    Value r(static_cast<VType>(static_cast<uint16_t>(VType::Array) | static_cast<uint16_t>(rep->elemType)));
    r.m_arr = rep;
    return r;
}

Value Value::AdoptRecord(RecordRep* rep)
{
    Value r(VType::Record);
    // The value stores the address of the fields rather than the rep; RawRecord gets the rep back
    // by subtracting the field offset.
    r.m_recData = rep->data;
    return r;
}

RecordRep* Value::RawRecord() const
{
    return reinterpret_cast<RecordRep*>(m_recData - offsetof(RecordRep, data));
}

int VarTypeCode(VType type)
{
    switch (type)
    {
    case VType::Object:
    case VType::Dispatch:
        return 9;
    case VType::Record:
        return 36;
    default:
        // Every other type reports its own code, so a Long array reports 0x2003 = 8195.
        return static_cast<int>(type);
    }
}

void Value::RetainCounted() noexcept
{
    if (IsArray())
    {
        ++m_arr->refs;
        return;
    }
    switch (m_type)
    {
    case VType::String:
        RetainString(m_str);
        break;
    case VType::Record:
        ++RawRecord()->refs;
        break;
    case VType::Object:
    case VType::Dispatch:
        // Only an Object with an engine class id is counted by EngineObject; a Dispatch or any
        // other class goes through the hook, and Nothing (a null object) is never counted.
        if (m_obj && m_type == VType::Object && IsEngineClassId(m_classId))
            static_cast<EngineObject*>(m_obj)->AddRef();
        else if (m_obj && g_objectHooks.addRef)
            g_objectHooks.addRef(g_objectHooks.context, m_obj, m_classId);
        break;
    default:
        break;
    }
}

void Value::DropCounted() noexcept
{
    if (IsArray())
        ReleaseArray(m_arr);
    else
        switch (m_type)
        {
        case VType::String:
            ReleaseString(m_str);
            break;
        case VType::Record:
            ReleaseRecord(RawRecord());
            break;
        case VType::Object:
        case VType::Dispatch:
            if (m_obj && m_type == VType::Object && IsEngineClassId(m_classId))
                static_cast<EngineObject*>(m_obj)->Release();
            else if (m_obj && g_objectHooks.release)
                g_objectHooks.release(g_objectHooks.context, m_obj, m_classId);
            break;
        default:
            break;
        }
}

ArrayRep* Value::MutableArray()
{
    if (!IsArray())
        Raise(RunError::TypeMismatch);
    // Sole owners change the body in place; otherwise the clone replaces this value's reference,
    // and the release leaves the original to its other holders.
    if (m_arr->refs > 1)
    {
        ArrayRep* copy = CloneArray(*m_arr);
        ReleaseArray(m_arr);
        m_arr = copy;
    }
    return m_arr;
}

RecordRep* Value::MutableRecord()
{
    if (m_type != VType::Record)
        Raise(RunError::TypeMismatch);
    RecordRep* rep = RawRecord();
    if (rep->refs > 1)
    {
        RecordRep* copy = CloneRecord(*rep);
        ReleaseRecord(rep);
        m_recData = copy->data;
        return copy;
    }
    return rep;
}

StringRep* Value::MutableString(int32_t capacity)
{
    if (m_type != VType::String)
        Raise(RunError::TypeMismatch);
    // Class id 1 marks a byte string with an odd byte count, which no longer holds once the text
    // changes.
    m_classId = 0; // a changed byte string is plain text again
    int32_t length = m_str ? m_str->length : 0;
    // The body is reused only when this value is its sole owner and it already has room; otherwise
    // the current characters are copied into a fresh rep of the requested capacity.
    if (m_str && m_str->refs == 1 && m_str->capacity >= capacity)
        return m_str;
    StringRep* copy = NewStringRep(length, capacity);
    if (length)
        std::memcpy(copy->data, m_str->data, static_cast<size_t>(length) * sizeof(char16_t));
    ReleaseString(m_str);
    m_str = copy;
    return m_str;
}

void Value::AppendString(std::u16string_view tail)
{
    if (m_type != VType::String)
        Raise(RunError::TypeMismatch);
    m_classId = 0;
    int32_t length = m_str ? m_str->length : 0;
    int64_t needed = int64_t(length) + int64_t(tail.size());
    // The limit is checked before the empty-tail return, so an already overlong length raises even
    // for an empty tail.
    CheckStringLength(needed);
    if (tail.empty())
        return;
    int32_t capacity = m_str ? m_str->capacity : 0;
    if (!m_str || m_str->refs != 1 || capacity < needed)
    {
        // Grow geometrically so that building a string in a loop is linear.
        int64_t grown = needed < 16 ? 16 : needed + needed / 2;
        if (grown > MaxStringLength())
            grown = MaxStringLength();
        // For length 20 and a 5-character tail, needed is 25 and grown is 25 + 12 = 37; anything
        // under 16 gets 16.
        MutableString(static_cast<int32_t>(grown));
    }
    std::memcpy(m_str->data + length, tail.data(), tail.size() * sizeof(char16_t));
    m_str->length = static_cast<int32_t>(needed);
    // Keeps a zero unit after the last character.
    m_str->data[needed] = 0;
}

std::string Value::DebugText() const
{
    if (IsArray())
        return "Array";
    switch (m_type)
    {
    case VType::Empty:
        return "Empty";
    case VType::Null:
        return "Null";
    case VType::Object:
    case VType::Dispatch:
        return m_obj ? "Object" : "Nothing";
    case VType::Record:
        return "Record";
    case VType::Error:
        return "Error " + std::to_string(m_i32);
    default:
        return Utf16ToUtf8(ToText(*this));
    }
}

} // namespace quill
