// The script object base and the module-wide object table.
#include "core/object/rte_object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "common/string_cache.h"
#include "core/object/basekit_strings.h"
#include "core/object/rte_version.h"
#include "platform/text/utf.h"

#ifndef TESSALY_VERSION_MAJOR
#define TESSALY_VERSION_MAJOR 0
#define TESSALY_VERSION_MINOR 0
#define TESSALY_VERSION_INTERNAL 0
#define TESSALY_VERSION_BUILD 0
#endif

namespace
{

// The table outlives every object: objects that static destructors release
// at exit still find it. It is freed with the module only when no object is
// left in it (a module unloaded after its run, as the engine's tests do,
// leaves nothing behind); else it stays, and so does a table made again by
// an object that comes after the module's statics are gone.
//
// An object is in the table, and findable by name and by ID, from its
// construction to its destruction: the table holds no reference, so what
// keeps a named object alive (and reachable by name) is only what holds a
// reference to it (the script's variables, collections, its owner), until
// the last of them lets go, or until ReleaseAll drops the creator's
// reference at the module's end. A procedure that a list's level runs by
// name, a list nested by name, a display a slide names: the script keeps
// each in a variable for as long as the run needs it, so objects made and
// dropped per trial never pile up. Lookups by name and ID are hash lookups,
// so their cost does not grow with the number of objects.
struct ObjectTable
{
    std::recursive_mutex lock;
    std::list<CRteObject*> objects;
    int32_t nextId = 1;
    // Only while ReleaseAll runs: the objects still to release; a destructor
    // clears its own slot.
    std::vector<CRteObject*>* releaseList = nullptr;
    std::unordered_map<int32_t, CRteObject*> byId;
    // By folded name; several objects may share a name, kept in table order
    // (which is the order of their IDs).
    std::unordered_map<std::string, std::vector<CRteObject*>> byName;
    // The last position asked for and its entry, so that a walk by position
    // from 1 to the count costs one step per object; 0 when unset. Appending
    // keeps it; removing any entry unsets it.
    int32_t cursorPosition = 0;
    std::list<CRteObject*>::iterator cursor;
    uint64_t steps = 0;

    std::list<CRteObject*>::iterator At(int32_t position)
    {
        if (cursorPosition == 0 || position < cursorPosition / 2)
        {
            cursorPosition = 1;
            cursor = objects.begin();
        }
        if (position - cursorPosition > static_cast<int32_t>(objects.size()) - position)
        {
            cursorPosition = static_cast<int32_t>(objects.size());
            cursor = std::prev(objects.end());
        }
        std::advance(cursor, position - cursorPosition);
        steps += static_cast<uint64_t>(std::abs(position - cursorPosition));
        cursorPosition = position;
        return cursor;
    }
};

ObjectTable* g_table = nullptr;

struct TableOwner
{
    TableOwner() { g_table = new ObjectTable; }
    ~TableOwner()
    {
        bool empty = false;
        {
            std::lock_guard<std::recursive_mutex> guard(g_table->lock);
            empty = g_table->objects.empty() && g_table->releaseList == nullptr;
        }
        if (empty)
        {
            delete g_table;
            g_table = nullptr;
        }
    }
};

ObjectTable& ObjectTableInstance()
{
    static TableOwner owner;
    if (!g_table)
        g_table = new ObjectTable;
    return *g_table;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "ns::CTextDisplay" -> "TextDisplay": the last name outside any template
// arguments, without the C that starts the system's class names.
std::string ShortClassName(const std::string& full)
{
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i < full.size(); ++i)
    {
        if (full[i] == '<')
            ++depth;
        else if (full[i] == '>')
            --depth;
        else if (depth == 0 && full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':')
            start = i + 2;
    }
    std::string name = full.substr(start);
    if (name.size() >= 2 && name[0] == 'C' && name[1] >= 'A' && name[1] <= 'Z')
        name.erase(0, 1);
    return name;
}

} // namespace

std::atomic<qzHTHREAD> CRteObject::ms_hThread{nullptr};

CRteObject::CRteObject()
{
    EnsureBaseKitStrings();
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    m_tableEntry = table.objects.insert(table.objects.end(), this);
    m_bInTable = true;
    m_nID = table.nextId++;
    table.byId.emplace(m_nID, this);
}

CRteObject::~CRteObject()
{
    {
        ObjectTable& table = ObjectTableInstance();
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        if (m_bInTable)
        {
            table.objects.erase(m_tableEntry);
            table.cursorPosition = 0;
            table.byId.erase(m_nID);
            if (!m_strNameKey.empty())
            {
                auto named = table.byName.find(m_strNameKey);
                if (named != table.byName.end())
                {
                    std::erase(named->second, this);
                    if (named->second.empty())
                        table.byName.erase(named);
                }
            }
            m_bInTable = false;
        }
        m_nRefCount.store(0);
        if (table.releaseList != nullptr && m_nReleaseSlot >= 0 &&
            static_cast<size_t>(m_nReleaseSlot) < table.releaseList->size())
            (*table.releaseList)[static_cast<size_t>(m_nReleaseSlot)] = nullptr;
    }
    ClearAnchor();
    if (m_pVersion != nullptr)
        m_pVersion->Release();
}

std::string CRteObject::GetTypeName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return ShortClassName(status == 0 && demangled ? demangled.get() : mangled);
}

uint32_t CRteObject::AddRef()
{
    return static_cast<uint32_t>(m_nRefCount.fetch_add(1) + 1);
}

bool CRteObject::TryAddRef()
{
    int32_t count = m_nRefCount.load();
    do
    {
        if (count <= 0)
            return false;
    } while (!m_nRefCount.compare_exchange_weak(count, count + 1));
    return true;
}

uint32_t CRteObject::Release()
{
    int32_t count = m_nRefCount.load();
    do
    {
        if (count <= 0)
            return 0;
    } while (!m_nRefCount.compare_exchange_weak(count, count - 1));
    if (count - 1 > 0)
        return static_cast<uint32_t>(count - 1);
    // From here on nothing can take the object again, weak holders included.
    ClearAnchor();
    // The last reference is gone: the object is destroyed even when its
    // final hook throws, so that no half-released object stays in the table.
    try
    {
        OnFinalRelease();
    }
    catch (...)
    {
    }
    delete this;
    return 0;
}

std::shared_ptr<CRteObjectAnchor> CRteObject::GetAnchor()
{
    std::lock_guard<std::recursive_mutex> guard(m_csObject);
    if (!m_pAnchor)
    {
        m_pAnchor = std::make_shared<CRteObjectAnchor>();
        m_pAnchor->object.store(m_nRefCount.load() > 0 ? this : nullptr);
    }
    return m_pAnchor;
}

void CRteObject::ClearAnchor()
{
    std::lock_guard<std::recursive_mutex> guard(m_csObject);
    if (m_pAnchor)
        m_pAnchor->object.store(nullptr);
}

CRteVersion* CRteObject::GetVersion()
{
    std::lock_guard<std::recursive_mutex> guard(m_csObject);
    if (m_pVersion == nullptr)
    {
        uint32_t major = 0, minor = 0, internal = 0, build = 0;
        OnFillVersion(major, minor, internal, build);
        auto* version = new CRteVersion();
        version->InternalSetMajor(major);
        version->InternalSetMinor(minor);
        version->InternalSetInternal(internal);
        version->InternalSetBuild(build);
        m_pVersion = version;
    }
    m_pVersion->AddRef();
    return m_pVersion;
}

void CRteObject::OnFillVersion(uint32_t& major, uint32_t& minor, uint32_t& internal, uint32_t& build)
{
    major = TESSALY_VERSION_MAJOR;
    minor = TESSALY_VERSION_MINOR;
    internal = TESSALY_VERSION_INTERNAL;
    build = TESSALY_VERSION_BUILD;
}

void CRteObject::ResetProperties()
{
    m_strTag.clear();
}

void CRteObject::SetName(std::string_view name)
{
    if (!m_strName.empty())
        ThrowRteException(10042);
    if (name.empty())
        ThrowRteException(10043);
    if (tessaly::Utf16Length(name) > 80)
        ThrowRteException(10044);
    if (!IsAsciiLetter(name[0]))
        ThrowRteException(10045);
    for (char c : name.substr(1))
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c))
            ThrowRteException(10046);
    m_strName = name;
    {
        ObjectTable& table = ObjectTableInstance();
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        m_strNameKey = CCaseInsStringCache::Folded(m_strName);
        if (m_bInTable)
        {
            std::vector<CRteObject*>& named = table.byName[m_strNameKey];
            auto later = std::find_if(named.begin(), named.end(),
                                      [this](const CRteObject* other) { return other->m_nID > m_nID; });
            named.insert(later, this);
        }
    }
    OnNameSet();
}

bool CRteObject::TrySetName(std::string_view name)
{
    if (!m_strName.empty())
        return false;
    SetName(name);
    return true;
}

void CRteObject::SetGuid(std::string_view guid)
{
    std::u16string units = tessaly::Utf8ToUtf16(guid);
    for (char16_t& c : units)
        c = tessaly::ToUpperUtf16(c);
    m_strGuid = tessaly::Utf16ToUtf8(units);
}

void CRteObject::Shutdown()
{
    m_bShutdown = true;
}

void CRteObject::OnFinalRelease()
{
    Shutdown();
}

CRteObject* CRteObject::GetRteObject(int32_t position)
{
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    if (position < 1 || static_cast<size_t>(position) > table.objects.size())
        return nullptr;
    CRteObject* object = *table.At(position);
    return object->TryAddRef() ? object : nullptr;
}

CRteObject* CRteObject::GetRteObjectById(int32_t id)
{
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    auto found = table.byId.find(id);
    table.steps += found != table.byId.end();
    return found != table.byId.end() && found->second->TryAddRef() ? found->second : nullptr;
}

CRteObject* CRteObject::GetRteObject(std::string_view name)
{
    if (name.empty())
        return nullptr;
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    auto named = table.byName.find(CCaseInsStringCache::Folded(name));
    if (named == table.byName.end())
        return nullptr;
    for (CRteObject* object : named->second)
    {
        ++table.steps;
        if (object->TryAddRef())
            return object;
    }
    return nullptr;
}

int32_t CRteObject::GetRteObjectCount()
{
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    return static_cast<int32_t>(table.objects.size());
}

uint64_t CRteObject::GetTableSteps()
{
    ObjectTable& table = ObjectTableInstance();
    std::lock_guard<std::recursive_mutex> guard(table.lock);
    return table.steps;
}

void CRteObject::ShutdownAll()
{
    // The walk holds a reference on every object, so none is destroyed
    // before its turn; the table lock is not held while objects run code.
    std::vector<CRteObject*> held;
    {
        ObjectTable& table = ObjectTableInstance();
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        held.reserve(table.objects.size());
        for (CRteObject* object : table.objects)
            if (object->TryAddRef())
                held.push_back(object);
    }
    std::exception_ptr firstError;
    for (CRteObject* object : held)
    {
        try
        {
            object->Shutdown();
        }
        catch (...)
        {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    for (CRteObject* object : held)
        object->Release();
    if (firstError)
        std::rethrow_exception(firstError);
}

void CRteObject::ReleaseAll()
{
    std::exception_ptr firstError;
    try
    {
        ShutdownAll();
    }
    catch (...)
    {
        firstError = std::current_exception();
    }

    ObjectTable& table = ObjectTableInstance();
    std::vector<CRteObject*> releaseList;
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        if (table.objects.empty() || table.releaseList != nullptr)
        {
            if (firstError)
                std::rethrow_exception(firstError);
            return;
        }
        releaseList.reserve(table.objects.size());
        for (CRteObject* object : table.objects)
        {
            object->m_nReleaseSlot = static_cast<int32_t>(releaseList.size());
            releaseList.push_back(object);
        }
        table.releaseList = &releaseList;
    }
    for (size_t slot = 0; slot < releaseList.size(); ++slot)
    {
        CRteObject* object;
        {
            std::lock_guard<std::recursive_mutex> guard(table.lock);
            object = releaseList[slot];
            releaseList[slot] = nullptr;
            if (object != nullptr)
                object->m_nReleaseSlot = -1;
        }
        if (object != nullptr)
            object->Release();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(table.lock);
        table.releaseList = nullptr;
    }
    if (firstError)
        std::rethrow_exception(firstError);
}
