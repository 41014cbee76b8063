// The set of responses an input mask allows: parsed from the allowable
// text, each name checked by the device-specific subclass, plus the two
// categories "{ANY}" (every press) and "{-ANY}" (every release).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

class CResponseData;

// Not a script object: it has a plain reference count of its own (script
// thread only), 1 after construction.
class TESSALY_EXPORT CAllowableResponseManager
{
public:
    CAllowableResponseManager() = default;
    CAllowableResponseManager(const CAllowableResponseManager&) = delete;
    CAllowableResponseManager& operator=(const CAllowableResponseManager&) = delete;

    int32_t AddRef() { return ++m_nRefCount; }
    // Deletes the object at 0.
    int32_t Release();

    // Replaces the whole set with the names of the text. Single characters
    // outside braces are names of their own, a brace group is one name.
    // Raises 10001 for an empty text, 10000 for a name the device does not
    // know or an unclosed group, 10002 for a repeated name; names inserted
    // before an error stay.
    void Insert(std::string_view text);
    virtual bool IsResponseAllowable(std::string_view text);
    virtual bool IsResponseAllowable(CResponseData* response);
    virtual void Reset();

    bool GetAllowsAny() const { return m_bAllowsAny; }
    bool GetAllowsAnyReleases() const { return m_bAllowsAnyReleases; }
    bool IsResponseCategory(std::string_view text) { return UpdateCategoryResponse(text, false); }
    // More than three characters, beginning with "{-".
    static bool IsResponseRelease(std::string_view text);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // 1-based; empty outside the range.
    std::string GetEntry(uint32_t index) const;

protected:
    virtual ~CAllowableResponseManager() = default;
    // A category sets its flag; anything else is appended once (10002 when
    // already present).
    virtual void InsertResponse(std::string_view text);
    virtual bool ProcessResponse(std::string_view text);
    // The base knows the two categories only; device subclasses add their
    // own names.
    virtual bool IsResponseValid(std::string_view text) { return UpdateCategoryResponse(text, false); }
    virtual bool UpdateCategoryResponse(std::string_view text, bool apply);

private:
    void HandOver(std::string& buffer);

    int32_t m_nRefCount = 1;
    std::vector<std::string> m_entries;
    bool m_bAllowsAny = false;
    bool m_bAllowsAnyReleases = false;
};

// Keeps one reference on an allowable set: assigning another set takes a
// reference on it before dropping the old one.
class CAllowableResponseHolder
{
public:
    CAllowableResponseHolder() = default;
    ~CAllowableResponseHolder() { Clear(); }
    CAllowableResponseHolder(const CAllowableResponseHolder&) = delete;
    CAllowableResponseHolder& operator=(const CAllowableResponseHolder&) = delete;
    // Adopts the caller's reference.
    void Attach(CAllowableResponseManager* set)
    {
        Clear();
        m_p = set;
    }
    void Assign(const CAllowableResponseHolder& other)
    {
        if (other.m_p == m_p)
            return;
        if (other.m_p)
            other.m_p->AddRef();
        Clear();
        m_p = other.m_p;
    }
    void Clear()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    CAllowableResponseManager* Get() const { return m_p; }
    CAllowableResponseManager* operator->() const { return m_p; }

private:
    CAllowableResponseManager* m_p = nullptr;
};
