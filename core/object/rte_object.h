// The base of every object a script can see: type name, atomic reference
// count, unique ID, a name set once under fixed rules, GUID and tag texts,
// reserved values, last error, a read-only version record, loading of the
// common part of its definition, and the module-wide table of all objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/rte_exception.h"
#include "platform/export.h"
#include "quill/qzvm.h"

class CRteVersion;
class CRteObject;

// What a weak pointer to an object shares with it: the object while it can
// still be taken, null from the moment its last reference went.
struct CRteObjectAnchor
{
    std::atomic<CRteObject*> object;
};

namespace tessaly::xml
{
class XmlNode;
}

class TESSALY_EXPORT CRteObject
{
public:
    // Registers the object in the object table with one reference, owned by
    // the creator.
    CRteObject();
    CRteObject(const CRteObject&) = delete;
    CRteObject& operator=(const CRteObject&) = delete;

    // The class name without its namespace and leading C ("CTextDisplay"
    // gives "TextDisplay"). Classes may override it with a name of their own.
    virtual std::string GetTypeName() const;
    virtual uint32_t AddRef();
    // Drops one reference; at the last one runs OnFinalRelease and destroys
    // the object. A count that is already 0 returns 0 and does nothing.
    virtual uint32_t Release();
    virtual int32_t GetReserved1() const { return m_nReserved1; }
    virtual int32_t GetReserved2() const { return m_nReserved2; }
    virtual int32_t GetReserved3() const { return m_nReserved3; }
    virtual int32_t GetReserved4() const { return m_nReserved4; }
    virtual std::string GetReserved5() const { return m_strReserved5; }
    // The read-only version record of the module, built on the first call;
    // every call returns the same record with a new reference.
    virtual CRteVersion* GetVersion();
    // Called after SetName has stored a name.
    virtual void OnNameSet() {}
    // Starts with ResetProperties, then reads the common part of the
    // definition below node (element ComposaItem); a null pointer or a null
    // node only resets.
    // value is passed on unchanged to the overrides.
    virtual void LoadXml(const tessaly::xml::XmlNode* node, int32_t value);
    virtual void ResetProperties();

    int32_t GetID() const { return m_nID; }
    // Stores the name once; raises 10042 to 10046 for a second name or one
    // that breaks the rules, keeping the previous name.
    void SetName(std::string_view name);
    // Names the object when it has no name yet (true); false otherwise.
    bool TrySetName(std::string_view name);
    std::string GetName() const { return m_strName; }
    // What the script's Name reads: the object's name. An object that keeps
    // a name of its own outside the object names (an event's, an attribute
    // view's, which may hold characters object names refuse) answers with
    // that one.
    virtual std::string GetScriptName() const { return m_strName; }
    std::string GetGuid() const { return m_strGuid; }
    // Stored upper-cased.
    void SetGuid(std::string_view guid);
    std::string GetTag() const { return m_strTag; }
    void SetTag(std::string_view tag) { m_strTag = tag; }

    // Plain values for the phases before and after the run.
    int32_t GetPreRunGeneration() const { return m_nPreRunGeneration; }
    void SetPreRunGeneration(int32_t value) { m_nPreRunGeneration = value; }
    int32_t GetPostRunGeneration() const { return m_nPostRunGeneration; }
    void SetPostRunGeneration(int32_t value) { m_nPostRunGeneration = value; }

    int32_t GetLastErrorNumber() const { return m_nLastErrorNumber; }
    std::string GetLastErrorMessage() const { return m_strLastErrorMessage; }

    // The object at a 1-based position of the table, with a reference; null
    // outside 1 to the count.
    static CRteObject* GetRteObject(int32_t position);
    // The first object in table order whose name equals name ignoring case,
    // with a reference; null for an empty name or when none matches.
    static CRteObject* GetRteObject(std::string_view name);
    // The object with that ID, with a reference; null when none lives.
    static CRteObject* GetRteObjectById(int32_t id);
    static int32_t GetRteObjectCount();
    // How many table entries the lookups above have stepped over since the
    // module loaded: what tests of their cost count, in place of timing.
    static uint64_t GetTableSteps();
    // Shuts down every object in the table, each held by a temporary
    // reference meanwhile. Every object is shut down even when one of them
    // throws; the first error is rethrown at the end.
    static void ShutdownAll();
    // ShutdownAll, then drops one reference (the creator's) of every object
    // still in the table; objects destroyed on the way are not released twice.
    static void ReleaseAll();

    // Adds a reference unless the object is already on its way out (its
    // count reached 0): how holders of a plain or weak pointer take it.
    bool TryAddRef();
    // The anchor that weak pointers to this object share; made on first use.
    std::shared_ptr<CRteObjectAnchor> GetAnchor();

    static void SetHTHREAD(qzHTHREAD thread) { ms_hThread.store(thread); }
    static qzHTHREAD GetHTHREAD() { return ms_hThread.load(); }

protected:
    // Unregisters the object and frees its version record.
    virtual ~CRteObject();
    // Drops what the object holds before the module ends; sets the
    // shut-down flag. Overrides call the base.
    virtual void Shutdown();
    virtual void OnFinalRelease();
    // The four parts of the version record: the version compiled into the
    // module.
    virtual void OnFillVersion(uint32_t& major, uint32_t& minor, uint32_t& internal, uint32_t& build);

    void SetReserved1(int32_t value) { m_nReserved1 = value; }
    void SetReserved2(int32_t value) { m_nReserved2 = value; }
    void SetReserved3(int32_t value) { m_nReserved3 = value; }
    void SetReserved4(int32_t value) { m_nReserved4 = value; }
    void SetReserved5(std::string_view value) { m_strReserved5 = value; }
    void SetLastErrorNumber(int32_t number) { m_nLastErrorNumber = number; }
    void SetLastErrorMessage(std::string_view message) { m_strLastErrorMessage = message; }
    bool IsShutdown() const { return m_bShutdown; }

    // Free for derived classes to guard their own members; the base never
    // takes it except while building the version record.
    std::recursive_mutex& GetObjectLock() const { return m_csObject; }

    // The persisted definition version below node (Version/_VersionPersist),
    // climbing to parent nodes when allowed; 0 when there is none.
    static int32_t GetVersionPersistFromNode(const tessaly::xml::XmlNode* node, bool climb);

private:
    // Lets weak pointers know the object can no longer be taken.
    void ClearAnchor();

    int32_t m_nID;
    std::string m_strTag;
    int32_t m_nPreRunGeneration = 0;
    int32_t m_nPostRunGeneration = 0;
    std::string m_strName;
    std::string m_strGuid;
    std::atomic<int32_t> m_nRefCount{1};
    std::list<CRteObject*>::iterator m_tableEntry;
    // The name as the table's name index keys it (folded case); empty while
    // the object is unnamed.
    std::string m_strNameKey;
    std::shared_ptr<CRteObjectAnchor> m_pAnchor;
    bool m_bInTable = false;
    int32_t m_nReleaseSlot = -1;
    int32_t m_nReserved1 = 0;
    int32_t m_nReserved2 = 0;
    int32_t m_nReserved3 = 0;
    int32_t m_nReserved4 = 0;
    std::string m_strReserved5;
    CRteVersion* m_pVersion = nullptr;
    int32_t m_nLastErrorNumber = 0;
    std::string m_strLastErrorMessage;
    bool m_bShutdown = false;
    mutable std::recursive_mutex m_csObject;

    static std::atomic<qzHTHREAD> ms_hThread;
};

// The object a script passed in an argument slot: null for Nothing and for
// the token of a predeclared object (Rte, say). The engine passes such a
// token as a small number, never an address (Linux maps nothing below the
// first 64 KiB), and it must never be read as an object.
inline CRteObject* RteObjectFromArg(void* value)
{
    return reinterpret_cast<uintptr_t>(value) < 0x10000 ? nullptr : static_cast<CRteObject*>(value);
}
