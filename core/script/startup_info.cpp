/*
 * Reads, edits and writes startup-info XML documents, and copies their items into an experiment
 * context as attributes. CStartupInfo holds one context and two CStartupInfoFile objects, global
 * and local, which are made afresh by each SetContext call with a non-null context. Load, Save and
 * Transfer act on the global file first, then the local one. Each file holds a reference to its
 * owner and reports messages through it. The owner's Report throws without a context, so files are
 * always closed before the context is dropped. One shared instance per module is handed out under
 * a mutex by GetModuleStartupInfo and torn down by ReleaseModuleStartupInfo.
 */
#include "core/script/startup_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "common/integer.h"
#include "common/path.h"
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/simple_context.h"
#include "platform/text/format.h"

using tessaly::xml::XmlNode;
using tessaly::xml::XmlTypedValue;
using tessaly::xml::XmlValueKind;

namespace
{

// Element name of each item; the item's key is in its itemName attribute.
constexpr const char* kItem = "StartupInfoItem";
constexpr const char* kInvalidName = "WARNING: StartupInfoItem contains an entry with an invalid name";
constexpr const char* kInvalidType = "WARNING: StartupInfoItem contains an entry with an invalid value type";

// Guards only the creation and hand-over of g_startupInfo; the object itself is used outside the
// lock.
std::mutex g_moduleLock;
CStartupInfo* g_startupInfo = nullptr;

// The variant types whose values have a text: integers of every width,
// reals, date, Boolean, decimal and the string types.
bool HasTextType(int32_t variantType)
{
    switch (variantType)
    {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 25:
    case 30:
    case 31:
        return true;
    default:
        return false;
    }
}

// The item's value as text, or false when its type has none.
bool ItemValueText(const XmlNode& item, std::string& text)
{
    XmlTypedValue value;
    // A value whose variant type is not in the list above is rejected before its kind is looked
    // at, so GetProperty and Transfer report it as an invalid type.
    if (!item.GetTypedValue(value) || !HasTextType(value.variantType))
    {
        return false;
    }
    switch (value.kind)
    {
    case XmlValueKind::Integer:
        text = std::to_string(value.integer);
        break;
    case XmlValueKind::UnsignedInteger:
        text = std::to_string(value.unsignedInteger);
        break;
    case XmlValueKind::Double:
        // Up to fifteen significant digits with no trailing zeros, so 2.5 becomes "2.5" and 1e20
        // becomes "1e+20".
        text = tessaly::Format("%.15g", value.real);
        break;
    case XmlValueKind::Boolean:
        text = value.boolean ? "True" : "False";
        break;
    case XmlValueKind::String:
        text = value.text;
        break;
    default:
        // Dates keep the text they were written with.
        text = item.GetText();
        break;
    }
    return true;
}

} // namespace

// ---- CStartupInfoFile ----

CStartupInfoFile::CStartupInfoFile(std::string fileName, CStartupInfo* owner)
    : m_strFileName(std::move(fileName)), m_pOwner(owner)
{
    // This reference keeps the owner alive as long as the file; it is given back by Shutdown or by
    // the destructor, whichever finds m_pOwner still set.
    if (m_pOwner)
    {
        m_pOwner->AddRef();
    }
}

CStartupInfoFile::~CStartupInfoFile()
{
    if (m_pOwner)
    {
        m_pOwner->Release();
    }
}

void CStartupInfoFile::Report(const char* text) const
{
    // After Shutdown there is no owner, so messages are dropped; with an owner, its Report throws
    // 10075 when the owner has no context.
    if (m_pOwner)
    {
        m_pOwner->Report(text, m_strFileName);
    }
}

void CStartupInfoFile::Load()
{
    // Close comes first, so a modified previous document is saved when AutoSave is on before it is
    // replaced.
    Close();
    m_document = XmlDocument();
    bool loaded = false;
    std::error_code ec;
    // The error_code overload does not throw; an error while checking counts as a missing file.
    if (!std::filesystem::exists(m_strFileName, ec))
    {
        Report("INFORMATION: StartupInfo file not found");
        Report("WARNING: StartupInfo did not load due to an error parsing the file");
    }
    else if (m_document.LoadFile(m_strFileName))
    {
        loaded = true;
    }
    else
    {
        Report("WARNING: StartupInfo did not load due to an error parsing the file");
    }
    // Reset on every load, so a ProhibitTransfer from an earlier file does not carry over to one
    // that lacks it.
    m_bTransferAllowed = true;
    XmlNode root = loaded ? m_document.AsNode().SelectSingleNode("StartupInfo") : XmlNode();
    if (root)
    {
        m_root = root;
        if (XmlNode prohibit = FindItem("ProhibitTransfer"))
        {
            std::string text;
            // The text must be exactly "1": an integer 1 qualifies, while a Boolean true becomes
            // "True" and leaves transfer allowed.
            if (ItemValueText(prohibit, text) && text == "1")
            {
                m_bTransferAllowed = false;
            }
        }
        return;
    }
    // Reached when the file did not load or has no StartupInfo root; both cases fall through to a
    // fresh empty document, so a normal return from Load always leaves m_root set.
    if (loaded)
    {
        Report("WARNING: StartupInfo file exists, but does not have <StartupInfo> node");
    }
    XmlNode created;
    std::optional<XmlDocument> document = PersistXML_CreateDocument("StartupInfo", true, &created);
    if (!document || !created)
    {
        // Without a document there is no root to work on, so Load fails with 10076.
        ThrowRteException(10076);
    }
    m_document = *document;
    Report("INFORMATION: Using empty/default StartupInfo");
    m_root = created;
}

void CStartupInfoFile::Save()
{
    // The flag is cleared before writing, whatever the outcome of the write.
    const bool modified = m_bModified;
    m_bModified = false;
    if (m_root && modified)
    {
        if (!m_document.Save(m_strFileName))
        {
            Report("WARNING: StartupInfo failed to save");
        }
    }
    else
    {
        Report("INFORMATION: StartupInfo not being saved because it has not been modified");
    }
}

void CStartupInfoFile::Close()
{
    // A file without an owner or without a document has nothing to close; after Shutdown the owner
    // is null, so Close does nothing.
    if (m_pOwner && m_root)
    {
        if (m_bAutoSave)
        {
            Save();
        }
        // A null m_root means no document is held; the property methods then do nothing or return
        // empty.
        m_root = XmlNode();
        m_document = XmlDocument();
    }
}

XmlNode CStartupInfoFile::FindItem(const std::string& name) const
{
    if (!m_root)
    {
        return {};
    }
    // The name is bound as an XPath variable rather than spliced into the expression, so quotes in
    // it do not change the query; among duplicate items, the first in document order is found.
    return m_root.SelectSingleNode("StartupInfoItem[@itemName=$name]", {{"name", name}});
}

bool CStartupInfoFile::HasProperty(const std::string& name) const
{
    return static_cast<bool>(FindItem(name));
}

std::string CStartupInfoFile::GetProperty(const std::string& name) const
{
    if (name.empty())
    {
        return {};
    }
    XmlNode item = FindItem(name);
    if (!item)
    {
        return {};
    }
    std::string text;
    if (!ItemValueText(item, text))
    {
        Report(kInvalidType);
        return {};
    }
    return text;
}

void CStartupInfoFile::SetProperty(const std::string& name, const char* value)
{
    if (name.empty() || !value || !m_root)
    {
        return;
    }
    XmlNode item = FindItem(name);
    if (!item)
    {
        // A missing item is created and appended as the last child of the root.
        item = m_document.CreateElement(kItem);
        if (!item)
        {
            return;
        }
        item.SetAttribute("itemName", name);
        m_root.AppendChild(item);
    }
    // Only a call that reaches this point marks the file modified; the value is stored as the
    // element's text.
    m_bModified = true;
    item.SetText(value);
}

void CStartupInfoFile::RemoveProperty(const std::string& name)
{
    if (XmlNode item = FindItem(name))
    {
        m_root.RemoveChild(item);
    }
}

void CStartupInfoFile::GetPropertyNames(std::vector<std::string>& names) const
{
    if (!m_root)
    {
        return;
    }
    for (const XmlNode& item : m_root.SelectNodes(kItem))
    {
        const std::optional<std::string> name = item.GetAttribute("itemName");
        if (!name || name->empty())
        {
            Report(kInvalidName);
            continue;
        }
        names.push_back(*name);
    }
}

void CStartupInfoFile::Transfer()
{
    if (!m_root || !m_pOwner)
    {
        return;
    }
    // GetContext adds a reference; Hold gives it back on every exit from this method, including an
    // exception other than CRteException escaping SetAttrib.
    CSimpleContext* context = m_pOwner->GetContext();
    if (!context)
    {
        return;
    }
    struct Hold
    {
        CSimpleContext* context;
        ~Hold() { context->Release(); }
    } hold{context};

    const std::vector<XmlNode> items = m_root.SelectNodes(kItem);
    if (items.empty())
    {
        Report(
            "WARNING: StartupInfo file found, but contains no startup info items to transfer to the Context");
    }
    for (const XmlNode& item : items)
    {
        const std::optional<std::string> name = item.GetAttribute("itemName");
        if (!name || name->empty())
        {
            Report(kInvalidName);
            continue;
        }
        std::string text;
        if (!ItemValueText(item, text))
        {
            Report(kInvalidType);
            continue;
        }
        // A rejected value is reported and the loop goes on, so one bad item does not stop the
        // rest from transferring.
        try
        {
            context->SetAttrib(*name, text, 0);
        }
        catch (const CRteException&)
        {
            Report("WARNING: StartupInfoItem contains an entry with an invalid value");
        }
    }
}

void CStartupInfoFile::Shutdown()
{
    Close();
    if (m_pOwner)
    {
        CStartupInfo* owner = m_pOwner;
        m_pOwner = nullptr;
        owner->Release();
    }
    CRteObject::Shutdown();
}

// ---- CStartupInfo ----

CStartupInfo::~CStartupInfo()
{
    // Files are shut down and released before the context reference is given back.
    ReleaseFiles();
    if (m_pContext)
    {
        m_pContext->Release();
    }
}

std::string CStartupInfo::GlobalFilePath()
{
    std::string folder;
    qzxGetMyExperimentsFolder(folder);
    return CombinePath(folder, "Global.startupInfo3");
}

std::string CStartupInfo::LocalFilePath(const std::string& experimentName)
{
    // An empty experiment file name falls back to "Unknown", giving Unknown.startupInfo3.
    std::string name = ExperimentFileName(experimentName);
    if (name.empty())
    {
        name = "Unknown";
    }
    const std::string path = CResolvedPath(name + ".startupInfo3").GetPath();
    // The launcher names the file after the task ("stroop.startupInfo3"),
    // the run after the experiment ("Stroop"): names that differ only in
    // case are one file on the system the two were made for, so a file of
    // that name in another case is the one meant, where none is there in
    // this case.
    std::error_code ec;
    const std::filesystem::path wanted(path);
    if (std::filesystem::exists(wanted, ec))
        return path;
    const std::string file = wanted.filename().string();
    const auto sameIgnoringCase = [&](const std::string& other)
    {
        return other.size() == file.size() &&
               std::equal(other.begin(), other.end(), file.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    // The directory is scanned only when the exact name is absent. Any error stops the scan. The
    // first match found wins; otherwise the exact path is returned even though no file exists
    // there.
    for (std::filesystem::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && sameIgnoringCase(it->path().filename().string()))
            return it->path().string();
    return path;
}

void CStartupInfo::ReleaseFiles()
{
    // Members are nulled before any file is shut down. A file's Shutdown releases its reference to
    // this object, and if that was the last one, the destructor runs ReleaseFiles again and then
    // finds nothing left to release.
    CStartupInfoFile* global = m_pGlobal;
    CStartupInfoFile* local = m_pLocal;
    m_pGlobal = nullptr;
    m_pLocal = nullptr;
    // The files hold their owner: break the cycle before letting them go.
    for (CStartupInfoFile* file : {global, local})
    {
        if (file)
        {
            file->Shutdown();
            file->Release();
        }
    }
}

void CStartupInfo::SetContext(CSimpleContext* context)
{
    // Files are closed while the old context is still held, because their autosave reports go
    // through Report, which throws without a context.
    if (m_pGlobal)
    {
        m_pGlobal->Close();
    }
    if (m_pLocal)
    {
        m_pLocal->Close();
    }
    // The new context is referenced before the old one is released, so passing the current context
    // again never drops its count to zero in between.
    if (context)
    {
        context->AddRef();
    }
    if (m_pContext)
    {
        m_pContext->Release();
    }
    m_pContext = context;
    if (!m_pContext)
    {
        return;
    }
    std::string experiment;
    if (!m_pContext->GetAttrib("Experiment", experiment, 0))
    {
        // Thrown after the new context is taken: the context stays set, and the old, already
        // closed file objects are kept.
        ThrowRteException(10074);
    }
    ReleaseFiles();
    // Both files are made for the experiment named in the context; nothing is read until Load.
    m_pGlobal = new CStartupInfoFile(GlobalFilePath(), this);
    m_pLocal = new CStartupInfoFile(LocalFilePath(experiment), this);
}

CSimpleContext* CStartupInfo::GetContext() const
{
    // The caller owns the added reference and must release it.
    if (m_pContext)
    {
        m_pContext->AddRef();
    }
    return m_pContext;
}

void CStartupInfo::RequireContext() const
{
    if (!m_pContext)
    {
        ThrowRteException(10075);
    }
}

CStartupInfoFile* CStartupInfo::GetGlobal() const
{
    RequireContext();
    if (m_pGlobal)
    {
        m_pGlobal->AddRef();
    }
    return m_pGlobal;
}

CStartupInfoFile* CStartupInfo::GetLocal() const
{
    RequireContext();
    if (m_pLocal)
    {
        m_pLocal->AddRef();
    }
    return m_pLocal;
}

bool CStartupInfo::GetModified() const
{
    RequireContext();
    return (m_pGlobal && m_pGlobal->GetModified()) || (m_pLocal && m_pLocal->GetModified());
}

void CStartupInfo::Load()
{
    RequireContext();
    if (m_pGlobal)
    {
        m_pGlobal->Load();
    }
    if (m_pLocal)
    {
        m_pLocal->Load();
    }
}

void CStartupInfo::Save()
{
    RequireContext();
    if (m_pGlobal)
    {
        m_pGlobal->Save();
    }
    if (m_pLocal)
    {
        m_pLocal->Save();
    }
}

void CStartupInfo::Transfer()
{
    RequireContext();
    if (m_pGlobal && m_pGlobal->GetTransferAllowed())
    {
        m_pGlobal->Transfer();
    }
    // A global file that prohibits transfer blocks the local file too. For example,
    // ProhibitTransfer "1" in the global file means neither file's items reach the context, while
    // the same item only in the local file still lets the global items through.
    const bool globalAllows = !m_pGlobal || m_pGlobal->GetTransferAllowed();
    if (m_pLocal && globalAllows && m_pLocal->GetTransferAllowed())
    {
        m_pLocal->Transfer();
    }
}

void CStartupInfo::Close()
{
    // Files close first, while the context is still held, since their saves report through Report,
    // which requires the context.
    if (m_pGlobal)
    {
        m_pGlobal->Close();
    }
    if (m_pLocal)
    {
        m_pLocal->Close();
    }
    if (m_pContext)
    {
        CSimpleContext* context = m_pContext;
        m_pContext = nullptr;
        context->Release();
    }
}

void CStartupInfo::Report(const std::string& text, const std::string& fileName) const
{
    RequireContext();
    if (m_bMessages)
    {
        // Printed only when messages are on; ReleaseModuleStartupInfo turns them off before
        // tearing down.
        qzxDebugPrint("%s for %s", text, fileName);
    }
}

void CStartupInfo::Shutdown()
{
    // Close saves and drops the context, then ReleaseFiles shuts the files down; by then they hold
    // no document, so their own Close does nothing.
    Close();
    ReleaseFiles();
    CRteObject::Shutdown();
}

CStartupInfo* GetModuleStartupInfo()
{
    std::lock_guard lock(g_moduleLock);
    if (!g_startupInfo)
    {
        // Made on first use, or again after ReleaseModuleStartupInfo; every call, including the
        // first, adds a reference that the caller must release.
        g_startupInfo = new CStartupInfo();
    }
    g_startupInfo->AddRef();
    return g_startupInfo;
}

void ReleaseModuleStartupInfo()
{
    CStartupInfo* info = nullptr;
    {
        std::lock_guard lock(g_moduleLock);
        // The pointer is taken out under the lock and torn down outside it, so a concurrent
        // GetModuleStartupInfo makes a new instance instead of handing out the one being closed.
        info = g_startupInfo;
        g_startupInfo = nullptr;
    }
    if (info)
    {
        // Messages go off first so the saves during Close print nothing; Close runs before
        // Shutdown so the files save while the context is still there.
        info->SetMessagesEnabled(false);
        info->Close();
        info->Shutdown();
        info->Release();
    }
}
