// The clock definitions that the clock modules of a folder offer, keyed by
// GUID: the first module that offers a GUID wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/xml/xml_document.h"

struct CClockIndexDefinition
{
    int32_t m_nIndex = -1;
    std::string m_strDescription = "Unknown";
};

struct CClockDefinition
{
    GUID m_guid{};
    std::string m_strFilename;
    std::string m_strDescription = "Unknown";
    // Keyed by the decimal text of the index.
    std::map<std::string, CClockIndexDefinition> m_indexes;

    // Reads one ClockDefinition element, starting from the defaults.
    void Read(const tessaly::xml::XmlNode& element);
};

class CClockDefinitionCatalog
{
public:
    // Empties the catalog and gathers the definitions of every "*.qzn" file
    // of the folder, in the order of their names; each file is loaded by
    // its full path and freed again.
    void GatherFromFolder(const std::filesystem::path& folder);
    // The definition of the GUID, or null.
    const CClockDefinition* Find(const GUID& guid) const;
    size_t GetCount() const { return m_definitions.size(); }

private:
    std::map<std::string, CClockDefinition> m_definitions; // by GUID text, braced, upper case
};

// A GUID from text with or without braces, parentheses and dashes; the
// zero GUID for any other text.
GUID GuidFromText(const std::string& text);

// The "*.qzn" files of the folder (regular files or links to them), sorted
// by name so that every run sees the same order.
std::vector<std::filesystem::path> FindModuleFiles(const std::filesystem::path& folder);
