// Advisor module definitions: reading, the GUID text test, the export helper
// and discovery.
#include "core/advisor/advisor_module_definition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>

#include "common/xml_element_copy.h"
#include "platform/module/module.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

std::mutex g_folderLock;
std::filesystem::path g_programFolder;

bool DashesAt(std::string_view text, std::initializer_list<size_t> places)
{
    return std::all_of(places.begin(), places.end(), [&](size_t i) { return text[i] == '-'; });
}

// A folder whose contents only its owner (the user or the system) can
// change: others must not be able to plant a module that the run loads.
bool IsTrustedFolder(const std::filesystem::path& folder)
{
    // A zero-initialised stat buffer; on a failed stat the function returns before any field is
    // read.
    struct stat info
    {
    };
    // The folder must exist and be a directory. Its owner must be the running user or root (uid
    // 0). Neither the group nor the other write bit may be set. A missing folder simply drops out
    // of the search.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// These are the same three tests as for folders, except that the path must be a regular file. A
// symlink is followed by stat, so the target is what gets judged.
bool IsTrustedFile(const std::filesystem::path& file)
{
    struct stat info
    {
    };
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// A text of length 36 must have dashes at 8, 13, 18 and 23. A 38-character text wrapped in {} or
// () must have dashes one place further on. Any other length skips the dash test and is judged
// only by its digit count. For example, "{" + 8 + "-" + 4 + "-" + 4 + "-" + 4 + "-" + 12 + "}" hex
// digits is 38 characters with dashes at 9, 14, 19 and 24, and holds 32 digits, so it passes.
bool IsGuidText(std::string_view text)
{
    // The size is checked first so that DashesAt never indexes past the end.
    if (text.size() == 36 && !DashesAt(text, {8, 13, 18, 23}))
        return false;
    if (text.size() == 38 &&
        ((text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')')) &&
        !DashesAt(text, {9, 14, 19, 24}))
        return false;
    size_t digits = 0;
    for (char c : text)
    {
        // Brackets and dashes are skipped wherever they stand; every other character must be a hex
        // digit and counts toward the 32.
        if (c == '{' || c == '}' || c == '(' || c == ')' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        ++digits;
    }
    return digits == 32;
}

std::string AdvisorGuidKey(const GUID& guid)
{
    return CanonicalGuidText(guid);
}

namespace
{

// The 32 digits of a text that passed IsGuidText, as a GUID.
GUID ParseGuidDigits(std::string_view text)
{
    // Only hex digits are kept, so the braces and dashes that IsGuidText allowed are dropped
    // before the 32 digits reach CGuid.
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    return CGuid(digits).GetValue();
}

// A GUID element's text without the white space around it, as the XML
// reader the definitions were written for gives element texts: a module's
// stored definition may carry a blank before its GUID.
std::string GuidTextOf(const XmlNode& node)
{
    // Only space, tab, CR and LF count as blank. Blanks inside the text are kept, and IsGuidText
    // then rejects them.
    std::string text = node.GetText();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    return text.substr(first);
}

} // namespace

// A null node leaves every member at its default, so IsPresent is false.
CAdvisorModuleDefinition::CAdvisorModuleDefinition(const XmlNode* node)
{
    if (node != nullptr)
        LoadXml(node);
}

CAdvisorModuleDefinition::~CAdvisorModuleDefinition() = default;

void CAdvisorModuleDefinition::Reset()
{
    // Every member goes back to its default, so a definition that is loaded again never mixes
    // values from two nodes.
    m_bPresent = false;
    m_guid = GUID{};
    m_strCaption.clear();
    m_strDescription.clear();
    m_composaEvents.RemoveAll();
    m_runtimeEvents.RemoveAll();
}

void CAdvisorModuleDefinition::ReadEvents(const XmlNode& node, std::string_view path,
                                          CTypedCollectionDelete<CGuid>& list)
{
    // An event is skipped when it has no Guid child or its text fails IsGuidText. It is also
    // skipped when its key is already in the list, so a repeated GUID keeps the first entry and
    // its position.
    for (const XmlNode& event : node.SelectNodes(path))
    {
        const XmlNode guidNode = event.SelectSingleNode("Guid");
        if (!guidNode)
            continue;
        const std::string text = GuidTextOf(guidNode);
        if (!IsGuidText(text))
            continue;
        const GUID value = ParseGuidDigits(text);
        // The key comes from the parsed value rather than the raw text, so that HasKey and
        // HasRuntimeEvent compare in one form.
        const std::string key = AdvisorGuidKey(value);
        if (list.HasKey(key))
            continue;
        list.Add(new CGuid(value), key);
    }
}

void CAdvisorModuleDefinition::LoadXml(const XmlNode* node)
{
    // Reset runs before the null check, so loading a null or empty node clears an earlier load and
    // leaves the definition not present.
    Reset();
    if (node == nullptr || !*node)
        return;
    if (const XmlNode guid = node->SelectSingleNode("Guid"))
    {
        const std::string text = GuidTextOf(guid);
        if (IsGuidText(text))
            m_guid = ParseGuidDigits(text);
    }
    // Caption and Description keep their text untrimmed; only GUID texts pass through GuidTextOf.
    if (const XmlNode caption = node->SelectSingleNode("Caption"))
        m_strCaption = caption.GetText();
    if (const XmlNode description = node->SelectSingleNode("Description"))
        m_strDescription = description.GetText();
    // Composa events are read before runtime events. Each list removes its own duplicates, and the
    // two lists do not check against each other.
    ReadEvents(*node, "ComposaEvents/ComposaEvent", m_composaEvents);
    ReadEvents(*node, "RuntimeEvents/RuntimeEvent", m_runtimeEvents);
    m_bPresent = true;
}

GUID CAdvisorModuleDefinition::GetRuntimeEvent(uint32_t index) const
{
    const CGuid* guid = m_runtimeEvents.GetItem(index);
    // An index outside 1 to the count yields a null item and so the zero GUID.
    return guid ? guid->GetValue() : GUID{};
}

bool CAdvisorModuleDefinition::HasRuntimeEvent(const GUID& event) const
{
    return m_runtimeEvents.HasKey(AdvisorGuidKey(event));
}

GUID CAdvisorModuleDefinition::GetComposaEvent(uint32_t index) const
{
    const CGuid* guid = m_composaEvents.GetItem(index);
    return guid ? guid->GetValue() : GUID{};
}

// Definitions whose GUID text was invalid all carry the zero GUID, so they share one key.
void CAdvisorModuleDefinitionSet::AddDefinition(CAdvisorModuleDefinition* definition)
{
    if (definition != nullptr)
        Add(definition, AdvisorGuidKey(definition->GetGuid()));
}

int32_t AppendAdvisorModuleDefinitions(XmlNode* node, std::string_view definitionsXml)
{
    // Error codes are checked in this order: a missing node, then empty text, then text that does
    // not parse, then a failed copy.
    if (node == nullptr || !*node)
        return advisordefs::kNoNode;
    if (definitionsXml.empty())
        return advisordefs::kEmptyDefinitions;
    XmlDocument parsed;
    if (!parsed.LoadText(definitionsXml))
        return advisordefs::kMalformedDefinitions;
    // Copies are made in the node's own document so that AppendChild can take them.
    const XmlDocument target = node->GetOwnerDocument();
    // Every copy is made before any is placed, so that a failure leaves the
    // caller's node as it was.
    std::vector<XmlNode> copies;
    for (const XmlNode& definition :
         parsed.AsNode().SelectNodes("ExperimentAdvisorModuleDefinitions/ExperimentAdvisorModuleDefinition"))
    {
        XmlNode copy = CopyXmlElement(target, definition);
        if (!copy)
            return advisordefs::kNoCollectorNode;
        copies.push_back(copy);
    }
    int32_t appended = 0;
    // If the very first append fails, kNoNode is returned. A later failure returns kCountMismatch,
    // and the copies already appended stay in place.
    for (const XmlNode& copy : copies)
    {
        if (!node->AppendChild(copy))
            return appended == 0 ? advisordefs::kNoNode : advisordefs::kCountMismatch;
        ++appended;
    }
    return appended;
}

std::vector<CRef<CAdvisorModuleDefinition>>
ReadPrivateAdvisorModuleDefinitions(std::string_view definitionsXml)
{
    std::vector<CRef<CAdvisorModuleDefinition>> definitions;
    XmlDocument parsed;
    // Empty or unparsable text gives an empty list rather than an error code.
    if (definitionsXml.empty() || !parsed.LoadText(definitionsXml))
        return definitions;
    for (const XmlNode& element : parsed.AsNode().SelectNodes(
             "ExperimentAdvisorModuleDefinitions/RuntimePrivate/ExperimentAdvisorModuleDefinition"))
    {
        CRef<CAdvisorModuleDefinition> definition;
        // Attach takes over the reference made by new, so the vector element is the only holder.
        definition.Attach(new CAdvisorModuleDefinition(&element));
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

std::vector<std::filesystem::path> AdvisorSearchFolders(const std::filesystem::path& programFolder,
                                                        bool withDevices)
{
    std::vector<std::filesystem::path> folders;
    // An empty program folder, such as when AdvisorProgramFolder could not read the executable
    // path, gives no folders and so no modules.
    if (programFolder.empty())
        return folders;
    std::vector<std::filesystem::path> candidates{programFolder, programFolder / "Tessaly-Objects"};
    if (withDevices)
        candidates.push_back(programFolder / "Devices");
    for (const auto& folder : candidates)
        if (IsTrustedFolder(folder))
            folders.push_back(folder);
    return folders;
}

std::filesystem::path AdvisorProgramFolder()
{
    {
        // The lock covers only reading the override. The executable's folder is worked out outside
        // it each time no override is set.
        std::lock_guard guard(g_folderLock);
        if (!g_programFolder.empty())
            return g_programFolder;
    }
    std::error_code ec;
    // The error_code overload never throws. If /proc/self/exe cannot be read, an empty path is
    // returned.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

void SetAdvisorProgramFolder(const std::filesystem::path& folder)
{
    std::lock_guard guard(g_folderLock);
    g_programFolder = folder;
}

std::vector<std::filesystem::path> AdvisorModuleFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing: a failed open gives no files,
    // and a failed step ends the scan with the files found so far.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            break;
        const std::filesystem::path& path = it->path();
        // Only the extension ".qzn" is matched, and the test is case-sensitive. Files that fail
        // IsTrustedFile are left out.
        if (path.extension() == ".qzn" && IsTrustedFile(path))
            files.push_back(std::filesystem::absolute(path, ec));
    }
    // By name, not in the file system's own order, so that the modules, and
    // the report that lists them, come in the same order on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

void DiscoverAdvisorModuleDefinitions(CAdvisorModuleDefinitionSet& set,
                                      const std::vector<std::filesystem::path>& folders)
{
    // The set is emptied before the scan, so a rediscovery never keeps definitions from modules
    // that have gone.
    set.RemoveAll();
    for (const auto& folder : folders)
    {
        for (const auto& file : AdvisorModuleFiles(folder))
        {
            try
            {
                // The Module lives only for this pass. Each definition is read into its own
                // strings and lists before the module goes out of scope.
                tessaly::Module module(file);
                if (!module.IsOpen())
                    continue;
                auto getDefinitions = module.SymbolAs<GetExperimentAdvisorModuleDefinitionsFunction>(
                    "GetExperimentAdvisorModuleDefinitions");
                if (getDefinitions == nullptr)
                    continue;
                XmlDocument document;
                XmlNode root = document.CreateElement("ExperimentAdvisorModuleDefinitions");
                if (!root || !document.SetDocumentElement(root))
                    continue;
                // A result of zero or below, including any advisordefs code, is taken as no
                // definitions.
                if (getDefinitions(&root) <= 0)
                    continue;
                for (const XmlNode& element : root.SelectNodes("ExperimentAdvisorModuleDefinition"))
                {
                    CRef<CAdvisorModuleDefinition> definition;
                    definition.Attach(new CAdvisorModuleDefinition(&element));
                    // The local CRef lets go of its own reference at the end of the pass; the set
                    // keeps whatever AddDefinition took. A GUID key already in the set leaves the
                    // earlier module's definition in place.
                    set.AddDefinition(definition.Get());
                }
            }
            catch (...)
            {
                // A module that fails contributes nothing.
            }
        }
    }
}
