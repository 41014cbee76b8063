/*
 * Gathers the clock definitions that module files in a folder offer. FindModuleFiles lists the
 * sorted ".qzn" files. GatherFromFolder opens each file, calls its GetClockDefinitions export to
 * fill a fresh ClockDefinitions root, and has CClockDefinition::Read turn each ClockDefinition
 * element into an entry keyed by canonical GUID text. Map emplace keeps an existing key, so for a
 * repeated GUID the first file in name order wins. Find converts a GUID to the same text to look
 * it up.
 */
#include "host/clock_definition_catalog.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/persist_xml.h"
#include "host/extension_info.h"
#include "platform/module/module.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

using GetClockDefinitionsFunction = int32_t (*)(XmlNode* node);

// IsGuidText: 32 hexadecimal digits once braces, parentheses and dashes
// are gone; a 36- or 38-character text has its dashes in the usual places.
bool IsGuidText(const std::string& text)
{
    std::string digits;
    for (char c : text)
    {
        if (c == '{' || c == '}' || c == '(' || c == ')' || c == '-')
        {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
        {
            return false;
        }
        digits += c;
    }
    // Separators are skipped wherever they stand, so a text with 31 or 33 digits fails here before
    // any position check.
    if (digits.size() != 32)
    {
        return false;
    }
    // For a 36-character text, first is 8, so dashes must sit at 8, 13, 18 and 23, as in
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    auto dashesAt = [&](size_t first)
    {
        for (size_t at : {first, first + 5, first + 10, first + 15})
        {
            if (text[at] != '-')
            {
                return false;
            }
        }
        return true;
    };
    if (text.size() == 36)
    {
        return dashesAt(8);
    }
    if (text.size() == 38)
    {
        const bool enclosed =
            (text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')');
        return enclosed && dashesAt(9);
    }
    // Any other length with 32 digits passes, such as 32 bare digits or one brace on each side (34
    // characters).
    return true;
}

} // namespace

// Resetting first means an object that is read twice keeps nothing from the earlier element.
void CClockDefinition::Read(const XmlNode& element)
{
    *this = CClockDefinition();
    const std::string guidText = PersistXML_GetText(element, "Guid", "");
    // Text that fails the check leaves the zero GUID, which becomes the catalog key for every such
    // definition.
    if (IsGuidText(guidText))
    {
        m_guid = GuidFromText(guidText);
    }
    const std::string description = PersistXML_GetText(element, "Description", "");
    if (!description.empty())
    {
        m_strDescription = description;
    }
    const std::string filename = PersistXML_GetText(element, "Filename", "");
    if (!filename.empty())
    {
        m_strFilename = filename;
    }
    for (const XmlNode& indexNode : element.SelectNodes("ClockIndexes/ClockIndex"))
    {
        CClockIndexDefinition index;
        index.m_nIndex = PersistXML_GetLong(indexNode, "Index", -1);
        const std::string text = PersistXML_GetText(indexNode, "Description", "");
        // Index 0 always takes its text, even when it is empty; other indexes keep "Unknown" when
        // no text is given.
        if (index.m_nIndex == 0 || !text.empty())
        {
            index.m_strDescription = text;
        }
        // A missing Index reads as -1, so that entry is dropped.
        if (index.m_nIndex >= 0)
        {
            // Keys are decimal text, so map order is text order ("10" before "2"), and emplace
            // keeps the first of repeated indexes.
            m_indexes.emplace(std::to_string(index.m_nIndex), index);
        }
    }
}

// Unlike IsGuidText, this does not check where the separators stand.
GUID GuidFromText(const std::string& text)
{
    std::string digits;
    for (char c : text)
    {
        if (c != '{' && c != '}' && c != '(' && c != ')' && c != '-')
        {
            digits += c;
        }
    }
    const bool hex = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    return digits.size() == 32 && hex ? CGuid(digits).GetValue() : GUID{};
}

std::vector<std::filesystem::path> FindModuleFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    // The error_code overloads make a missing or unreadable folder give an empty list instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".qzn" && entry.is_regular_file(ec))
        {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void CClockDefinitionCatalog::GatherFromFolder(const std::filesystem::path& folder)
{
    m_definitions.clear();
    for (const std::filesystem::path& file : FindModuleFiles(folder))
    {
        tessaly::Module module;
        if (!module.Open(file))
        {
            continue;
        }
        auto getDefinitions =
            reinterpret_cast<GetClockDefinitionsFunction>(module.Symbol("GetClockDefinitions"));
        if (!getDefinitions)
        {
            continue;
        }
        XmlNode root;
        std::optional<XmlDocument> document = PersistXML_CreateDocument("ClockDefinitions", false, &root);
        if (!document || !root)
        {
            continue;
        }
        // A module that reports zero or fewer definitions adds nothing, even if it filled the
        // root.
        if (getDefinitions(&root) <= 0)
        {
            continue;
        }
        for (const XmlNode& element : root.SelectNodes("ClockDefinition"))
        {
            CClockDefinition definition;
            definition.Read(element);
            // Only the first definition with an unreadable GUID is kept under the zero-GUID key.
            m_definitions.emplace(CanonicalGuidText(definition.m_guid), definition);
        }
    }
}

const CClockDefinition* CClockDefinitionCatalog::Find(const GUID& guid) const
{
    const auto found = m_definitions.find(CanonicalGuidText(guid));
    return found == m_definitions.end() ? nullptr : &found->second;
}
