// A reference-counted map from text keys to values kept in insertion order,
// one value per key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/referenced_object.h"
#include "common/typed_collection.h"

template <class T> class CValueArray : public CReferencedObject
{
public:
    // Stores a copy of value under key, replacing the value held there. An
    // empty key stores nothing.
    void SetValue(std::string_view key, const T& value)
    {
        if (key.empty())
            return;
        auto copy = std::make_unique<T>(value);
        m_values.Remove(key);
        // The key was just freed, so the list takes the copy unless the
        // insertion itself throws, in which case the copy is freed here.
        m_values.Add(copy.get(), key);
        copy.release();
    }
    // A copy of the value under key, or nothing.
    std::optional<T> GetValue(std::string_view key)
    {
        const T* value = m_values.GetItem(key);
        return value ? std::optional<T>(*value) : std::nullopt;
    }
    bool HasValue(std::string_view key) const { return m_values.HasKey(key); }
    void Remove(std::string_view key) { m_values.Remove(key); }
    void RemoveAll() { m_values.RemoveAll(); }
    uint32_t GetCount() const { return m_values.GetCount(); }

private:
    CTypedCollectionDelete<T> m_values;
};
