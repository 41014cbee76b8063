/*
 * Keeps the experiment's data sections, name and base path in file-wide globals under one mutex,
 * so readers on any thread get a consistent copy. qzxSetDataSections fills all three at once.
 * qzxGetDataSection and the name getters copy them under the lock and work on the copy. The two
 * release functions clear the sections and the names separately.
 */
#include "core/runtime/data_sections.h"

#include <filesystem>
#include <mutex>

#include "common/path.h"
#include "core/runtime/output_files.h"

using tessaly::xml::XmlNode;
using tessaly::xml::XmlNodeType;

namespace
{

std::mutex g_dataSectionsLock;
XmlNode g_dataSections;
std::string g_experimentName;
std::string g_basePath;

} // namespace

// Each byte is mapped on its own: "a/b" gives "a_b", while "..", "." and the empty name give the
// empty text because onlyDots never turns false.
std::string ExperimentFileName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    bool onlyDots = true;
    for (char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
        {
            c = '_';
        }
        if (c != '.')
        {
            onlyDots = false;
        }
        out += c;
    }
    return onlyDots ? std::string() : out;
}

void qzxSetDataSections(const XmlNode* node)
{
    XmlNode held;
    // Any other node, null included, leaves held empty, so the stored sections are cleared below.
    if (node && *node && node->GetType() == XmlNodeType::Element && node->GetName() == "DataSections")
    {
        held = *node;
    }
    std::string name;
    std::string basePath;
    if (held)
    {
        if (XmlNode nameNode = held.SelectSingleNode("DataSection/ExperimentObject/Name"))
        {
            name = ExperimentFileName(nameNode.GetText());
        }
        std::error_code ec;
        // A failed lookup of the current directory gives empty text and falls through to the
        // Unknown fallback.
        const std::string current = std::filesystem::current_path(ec).string();
        if (!name.empty() && !current.empty())
        {
            basePath = CombinePath(current, name);
        }
    }
    if (name.empty() || basePath.empty())
    {
        name = "Unknown";
        std::string folder;
        qzxGetMyExperimentsFolder(folder);
        basePath = CombinePath(folder, name);
    }
    // The filesystem and folder lookups run before the lock, which is held only for the three
    // assignments so that readers never see them half-updated.
    std::lock_guard lock(g_dataSectionsLock);
    g_dataSections = held;
    g_experimentName = name;
    g_basePath = basePath;
}

XmlNode qzxGetDataSection(const std::string& guid)
{
    XmlNode sections;
    {
        std::lock_guard lock(g_dataSectionsLock);
        sections = g_dataSections;
    }
    if (!sections)
    {
        return {};
    }
    // Files carry the GUID as an attribute, some writers as a child element.
    // A GUID's hex digits mean the same in either case, and modules and files
    // spell them both ways, so both sides are compared in upper case.
    std::string upper = guid;
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'f')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return sections.SelectSingleNode("DataSection[translate(@Guid, 'abcdef', 'ABCDEF')=$guid or "
                                     "translate(Guid, 'abcdef', 'ABCDEF')=$guid]",
                                     {{"guid", upper}});
}

std::string GetExperimentName()
{
    std::lock_guard lock(g_dataSectionsLock);
    return g_experimentName;
}

std::string GetExperimentBasePath()
{
    std::lock_guard lock(g_dataSectionsLock);
    return g_basePath;
}

void ReleaseDataSections()
{
    std::lock_guard lock(g_dataSectionsLock);
    g_dataSections = XmlNode();
}

void ReleaseExperimentNames()
{
    std::lock_guard lock(g_dataSectionsLock);
    g_experimentName.clear();
    g_basePath.clear();
}
