// The ordered, optionally keyed collection of script objects that every
// script-visible collection and manager derives from, and its enumerator,
// a snapshot of the items for For Each.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "common/string_cache.h"
#include "core/object/rte_object.h"

class CRteCollection;

class TESSALY_EXPORT CRteCollectionEnum : public CRteObject
{
    friend class CRteCollection;

public:
    CRteCollectionEnum() = default;
    // The item at the cursor with a new reference, or null past the end;
    // the cursor advances on every call.
    virtual CRteObject* Next();

protected:
    ~CRteCollectionEnum() override;
    void Shutdown() override;
    // Releases what it held, then keeps every item of the collection, read
    // through its GetItem, with the reference that came with it.
    void SetObjects(CRteCollection* collection);

private:
    void ReleaseItems();

    std::deque<CRteObject*> m_items;
    size_t m_nCursor = 0;
};

// Items are counted from 1. A key is unique within the collection and
// compared without regard to case; the spelling under which it was first
// used is the one the collection reports. Every operation holds the
// collection's lock (re-entrant), including the hooks' calls. Every pointer
// returned carries a new reference for the caller.
class TESSALY_EXPORT CRteCollection : public CRteObject
{
public:
    explicit CRteCollection(bool addSupported = true, bool removeSupported = true,
                            bool removeAllSupported = true);

    virtual uint32_t GetCount();
    // Raise 10039 (key) or 10041 (index) when there is no such item.
    virtual CRteObject* GetItem(std::string_view key);
    virtual CRteObject* GetItem(uint32_t index);
    // Null when there is no such item.
    virtual CRteObject* RequestItem(std::string_view key);
    virtual CRteObject* RequestItem(uint32_t index);
    // A new enumerator, owned by the caller.
    virtual CRteCollectionEnum* GetNewEnum();
    // 10032 unless removing all is supported.
    virtual void RemoveAll();
    virtual bool Move(CRteObject* item, std::string_view key, uint32_t index);
    virtual bool HasItem(std::string_view key);
    virtual bool HasItem(CRteObject* item);
    // A copy of the key of the first entry that holds item; empty when none
    // does or that entry has no key.
    virtual std::string GetKey(CRteObject* item);

    // The script's operations: each raises 10030 (add) or 10031 (remove)
    // when the collection does not allow it, then does what the internal
    // operation of the same shape does.
    void Add(CRteObject* item, std::string_view key);
    void Add(CRteObject* item, std::string_view key, uint32_t before, uint32_t after);
    void Add(CRteObject* item, std::string_view key, std::optional<std::string_view> beforeKey,
             std::optional<std::string_view> afterKey);
    void Remove(uint32_t index);
    void Remove(CRteObject* item);
    void Remove(std::string_view key);
    int32_t RemoveEvery(CRteObject* item);

    // Appends item under key (empty: no key).
    void InternalAdd(CRteObject* item, std::string_view key);
    // Inserts in front of the 1-based position before, or behind the
    // position after (after equal to the count appends).
    void InternalAdd(CRteObject* item, std::string_view key, uint32_t before, uint32_t after);
    // Inserts in front of the entry under beforeKey or behind the entry
    // under afterKey. A reference key counts only when it has been used
    // with this collection before.
    void InternalAdd(CRteObject* item, std::string_view key, std::optional<std::string_view> beforeKey,
                     std::optional<std::string_view> afterKey);
    CRteObject* InternalGetItem(uint32_t index);
    CRteObject* InternalGetItem(std::string_view key);
    // Places the entry under key that holds item behind the entry that stood
    // at index (0: at the front); false when there is no such entry.
    bool InternalMove(CRteObject* item, std::string_view key, uint32_t index);
    void InternalRemove(uint32_t index);
    void InternalRemove(CRteObject* item);
    void InternalRemove(std::string_view key);
    // Removes every entry even when a hook throws; the first error is
    // rethrown once the collection is empty.
    void InternalRemoveAll();
    int32_t InternalRemoveEvery(CRteObject* item);

protected:
    ~CRteCollection() override;
    // Removes all entries, then shuts the object down.
    void Shutdown() override;
    // Whether item may be added; the base refuses only a null item.
    virtual bool CanAdd(CRteObject* item) { return item != nullptr; }
    virtual void OnAdding(CRteObject*) {}
    virtual void OnAdded(CRteObject*) {}
    virtual void OnRemoving(CRteObject*) {}

    std::recursive_mutex& GetCollectionLock() { return m_cs; }

private:
    struct Entry
    {
        CRtePtr<CRteObject> object;
        int32_t key; // offset in the key cache, -1 without a key
    };

    // The key's offset in the key cache, adding it when new; nothing for a
    // key that is not given.
    std::optional<int32_t> Intern(std::string_view key);
    // Position (0-based) of the entry that carries the key offset.
    std::optional<size_t> PositionOfKey(int32_t key) const;
    // The place chosen by a positional add; raises the positional errors.
    size_t InsertPlace(uint32_t before, uint32_t after) const;
    void InsertAt(CRteObject* item, std::optional<int32_t> key, size_t place);
    // Hook, then the entry leaves the collection, then its reference goes.
    void RemoveAt(size_t place);

    std::deque<Entry> m_entries;
    std::map<int32_t, CRteObject*> m_keys;
    CCaseInsStringCache m_keyCache;
    std::recursive_mutex m_cs;
    bool m_bAddSupported;
    bool m_bRemoveSupported;
    bool m_bRemoveAllSupported;
};
