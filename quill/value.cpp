#include "quill/value.h"

#include "quill/array.h"
#include "quill/value_convert.h"
#include "quill/value_record.h"

#include <cstring>

namespace quill
{

namespace
{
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
    return AdoptString(text.empty() ? nullptr : NewStringRep(text));
}

Value Value::Object(void* object, uint32_t classId)
{
    Value r(VType::Object);
    r.m_obj = object;
    r.m_aux = classId;
    r.Retain();
    return r;
}

void Value::Retain() noexcept
{
    switch (m_type)
    {
    case VType::String:
        RetainString(m_str);
        break;
    case VType::Array:
        ++m_arr->refs;
        break;
    case VType::Record:
        ++m_rec->refs;
        break;
    case VType::Object:
        if (m_obj && g_objectHooks.addRef)
            g_objectHooks.addRef(g_objectHooks.context, m_obj, m_aux);
        break;
    default:
        break;
    }
}

void Value::Drop() noexcept
{
    switch (m_type)
    {
    case VType::String:
        ReleaseString(m_str);
        break;
    case VType::Array:
        ReleaseArray(m_arr);
        break;
    case VType::Record:
        ReleaseRecord(m_rec);
        break;
    case VType::Object:
        if (m_obj && g_objectHooks.release)
            g_objectHooks.release(g_objectHooks.context, m_obj, m_aux);
        break;
    default:
        break;
    }
    m_type = VType::Empty;
    m_i64 = 0;
}

ArrayRep* Value::MutableArray()
{
    if (m_type != VType::Array)
        Raise(RunError::TypeMismatch);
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
    if (m_rec->refs > 1)
    {
        RecordRep* copy = CloneRecord(*m_rec);
        ReleaseRecord(m_rec);
        m_rec = copy;
    }
    return m_rec;
}

StringRep* Value::MutableString(int32_t capacity)
{
    if (m_type != VType::String)
        Raise(RunError::TypeMismatch);
    int32_t length = m_str ? m_str->length : 0;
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
    int32_t length = m_str ? m_str->length : 0;
    int64_t needed = int64_t(length) + int64_t(tail.size());
    CheckStringLength(needed);
    if (tail.empty())
        return;
    int32_t capacity = m_str ? m_str->capacity : 0;
    if (!m_str || m_str->refs != 1 || capacity < needed)
    {
        // Grow geometrically so that building a string in a loop is linear.
        int64_t grown = needed < 16 ? 16 : needed + needed / 2;
        if (grown > kMaxStringLength)
            grown = kMaxStringLength;
        MutableString(static_cast<int32_t>(grown));
    }
    std::memcpy(m_str->data + length, tail.data(), tail.size() * sizeof(char16_t));
    m_str->length = static_cast<int32_t>(needed);
    m_str->data[needed] = 0;
}

std::string Value::DebugText() const
{
    switch (m_type)
    {
    case VType::Empty:
        return "Empty";
    case VType::Null:
        return "Null";
    case VType::Object:
        return m_obj ? "Object" : "Nothing";
    case VType::Array:
        return "Array";
    case VType::Record:
        return "Record";
    case VType::Error:
        return "Error " + std::to_string(m_i32);
    default:
        return Utf16ToUtf8(ToText(*this));
    }
}

} // namespace quill
