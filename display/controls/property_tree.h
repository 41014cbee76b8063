// Objects whose properties may each be left "inherited": they keep their
// own values and their effective values side by side, resolve the second
// from the first, a chain of ancestor records and root defaults, and use a
// module-wide change counter with per-record stamps to resolve lazily. The
// button styles and the button feedback entries are such objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/object/rte_object.h"

// One property record: numbers (with their kind's inherit marker) and
// texts (none: inherited), and the counter value of its last change.
template <size_t N> struct CPropertyRecord
{
    std::array<int32_t, N> numbers{};
    std::array<std::optional<std::string>, N> texts{};
    uint32_t stamp = 0;
};

// What a record type tells about its fields: which are texts and each
// number's inherit marker.
struct PropertyFieldInfo
{
    bool text;
    int32_t inheritMarker;
};

template <size_t N> void ResetToInherit(CPropertyRecord<N>& r, const std::array<PropertyFieldInfo, N>& info)
{
    for (size_t i = 0; i < N; ++i)
    {
        r.numbers[i] = info[i].text ? 0 : info[i].inheritMarker;
        r.texts[i].reset();
    }
}

// Fills every inherited field of r from other; a text only when other has
// one.
template <size_t N>
void InheritMissing(CPropertyRecord<N>& r, const CPropertyRecord<N>& other,
                    const std::array<PropertyFieldInfo, N>& info)
{
    for (size_t i = 0; i < N; ++i)
    {
        if (info[i].text)
        {
            if (!r.texts[i] && other.texts[i])
                r.texts[i] = other.texts[i];
        }
        else if (r.numbers[i] == info[i].inheritMarker)
            r.numbers[i] = other.numbers[i];
    }
}

template <size_t N> class CPropertyTreeObjectBase : public CRteObject
{
public:
    using Record = CPropertyRecord<N>;

    const Record& GetEffective() const { return m_effective; }
    const Record& GetOwn() const { return m_own; }

    // Recomputes the effective values from the own values, the ancestors in
    // order (null ones skipped) and the root defaults; false when nothing
    // needed it.
    bool ResolveProperties(bool force, const std::vector<const Record*>& ancestors)
    {
        const uint32_t c = Counter();
        if (!force && m_nLastResolved == c)
            return false;
        bool needed = force || m_effective.stamp < m_own.stamp;
        for (const Record* a : ancestors)
            if (!needed && a && m_effective.stamp < a->stamp)
                needed = true;
        m_nLastResolved = c;
        if (!needed)
            return false;
        m_effective = m_own;
        for (const Record* a : ancestors)
        {
            if (!a)
                continue;
            if (a->stamp > m_effective.stamp)
                m_effective.stamp = a->stamp;
            InheritMissing(m_effective, *a, FieldInfo());
        }
        const Record& root = RootDefaults();
        if (root.stamp > m_effective.stamp)
            m_effective.stamp = root.stamp;
        InheritMissing(m_effective, root, FieldInfo());
        OnPropertiesResolved();
        return true;
    }

    void Shutdown() override
    {
        ReleaseResources();
        CRteObject::Shutdown();
    }

    virtual void ReleaseResources() = 0;
    virtual void OnPropertiesResolved() = 0;

protected:
    CPropertyTreeObjectBase(const std::array<PropertyFieldInfo, N>& info)
    {
        ResetToInherit(m_effective, info);
        ResetToInherit(m_own, info);
    }
    ~CPropertyTreeObjectBase() override = default;

    virtual uint32_t& Counter() const = 0;
    virtual const Record& RootDefaults() const = 0;
    virtual const std::array<PropertyFieldInfo, N>& FieldInfo() const = 0;

    // The own value changed: a new counter value stamps it.
    void MarkChanged() { m_own.stamp = ++Counter(); }
    void SetOwnNumber(size_t i, int32_t value)
    {
        if (m_own.numbers[i] == value)
            return;
        m_own.numbers[i] = value;
        MarkChanged();
    }
    Record& Own() { return m_own; }
    Record& Effective() { return m_effective; }

private:
    Record m_effective;
    uint32_t m_nLastResolved = 0;
    Record m_own;
};
