// Advisor module definitions: the description of one advisor check (GUID,
// caption, description, the events it listens to) read from the XML that
// modules carry, the GUID text test, the helper through which a module
// hands its definitions out, and the discovery of definitions in the
// program's folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/guid.h"
#include "common/guid_text.h"
#include "common/referenced_collection.h"
#include "common/referenced_object.h"
#include "common/typed_collection.h"
#include "platform/export.h"
#include "platform/xml/xml_document.h"

// Run-time events that advisor definitions name.
inline constexpr GUID kExperimentFinishEventGuid = GuidLiteral("{8979AB53-D481-4D27-945F-C74FDF00DF39}");
inline constexpr GUID kFinishTimeEventGuid = GuidLiteral("{CA79CE0A-0986-4B71-A026-CE164E517D78}");
inline constexpr GUID kStartTimeEventGuid = GuidLiteral("{F72894DB-E5E4-44A3-8330-4FA95A7EE850}");
inline constexpr GUID kBeforeDeviceCloseEventGuid = GuidLiteral("{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}");

// Whether the text is a GUID in one of the accepted layouts: 32 hex digits
// once every brace, parenthesis and dash is taken out, with the dashes of a
// 36-character text, or of a 38-character braced or parenthesised text, at
// their proper places.
TESSALY_EXPORT bool IsGuidText(std::string_view text);
// The key under which definitions, modules and events are filed: braced,
// dashed, upper case.
TESSALY_EXPORT std::string AdvisorGuidKey(const GUID& guid);

class TESSALY_EXPORT CAdvisorModuleDefinition : public CReferencedObject
{
public:
    // Reads the node when it is given.
    explicit CAdvisorModuleDefinition(const tessaly::xml::XmlNode* node = nullptr);
    ~CAdvisorModuleDefinition() override;

    void Reset();
    // Reset, then the node's Guid, Caption, Description and event lists; a
    // definition that has read a node is Present even when it held nothing
    // usable. An invalid GUID text leaves the GUID zero; an invalid event
    // GUID is skipped.
    void LoadXml(const tessaly::xml::XmlNode* node);

    bool IsPresent() const { return m_bPresent; }
    GUID GetGuid() const { return m_guid; }
    std::string GetCaption() const { return m_strCaption; }
    std::string GetDescription() const { return m_strDescription; }
    // 1-based; the zero GUID outside 1 to the count.
    uint32_t GetRuntimeEventCount() const { return m_runtimeEvents.GetCount(); }
    GUID GetRuntimeEvent(uint32_t index) const;
    bool HasRuntimeEvent(const GUID& event) const;
    uint32_t GetComposaEventCount() const { return m_composaEvents.GetCount(); }
    GUID GetComposaEvent(uint32_t index) const;
    // No picture source exists on this platform; always null.
    void* GetImageSmall() const { return nullptr; }

private:
    static void ReadEvents(const tessaly::xml::XmlNode& node, std::string_view path,
                           CTypedCollectionDelete<CGuid>& list);

    bool m_bPresent = false;
    GUID m_guid{};
    std::string m_strCaption;
    std::string m_strDescription;
    mutable CTypedCollectionDelete<CGuid> m_composaEvents;
    mutable CTypedCollectionDelete<CGuid> m_runtimeEvents;
};

// Definitions keyed by their GUID key; the first one added for a key stays.
class TESSALY_EXPORT CAdvisorModuleDefinitionSet : public CReferencedCollection<CAdvisorModuleDefinition>
{
public:
    // Filed under the definition's GUID key; a key in use keeps the first.
    void AddDefinition(CAdvisorModuleDefinition* definition);
};

// Results of GetExperimentAdvisorModuleDefinitions besides the count.
namespace advisordefs
{
inline constexpr int32_t kNoNode = -1;
inline constexpr int32_t kNoScratchDocument = -2;
inline constexpr int32_t kNoParseDocument = -4;
inline constexpr int32_t kMalformedDefinitions = -5;
inline constexpr int32_t kEmptyDefinitions = -100;
inline constexpr int32_t kNoCollectorNode = -500;
inline constexpr int32_t kCountMismatch = -600;
} // namespace advisordefs

// What a module's GetExperimentAdvisorModuleDefinitions export does with the
// definitions text it carries: appends a copy of every public definition
// (ExperimentAdvisorModuleDefinitions/ExperimentAdvisorModuleDefinition) to
// node, in document order, and returns how many; a negative code of
// advisordefs otherwise, and then nothing is appended. A module exports
//     TESSALY_C_EXPORT int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node);
TESSALY_EXPORT int32_t AppendAdvisorModuleDefinitions(tessaly::xml::XmlNode* node,
                                                      std::string_view definitionsXml);
// The RuntimePrivate definitions of a definitions text, each read into a
// new definition held by the list; none for bad text. Held, so that a caller
// that stops part way (a GUID taken already) lets go of the rest.
TESSALY_EXPORT std::vector<CRef<CAdvisorModuleDefinition>>
ReadPrivateAdvisorModuleDefinitions(std::string_view definitionsXml);

using GetExperimentAdvisorModuleDefinitionsFunction = int32_t (*)(tessaly::xml::XmlNode*);

// The folders searched for advisor modules, in search order: the host
// program's folder, then its Tessaly-Objects subfolder, then (for
// definitions only) its Devices subfolder. A folder that others may write
// to is left out.
TESSALY_EXPORT std::vector<std::filesystem::path>
AdvisorSearchFolders(const std::filesystem::path& programFolder, bool withDevices);
// The host program's folder (of the process's executable).
TESSALY_EXPORT std::filesystem::path AdvisorProgramFolder();
// Overrides the program folder (tests); empty restores the executable's.
TESSALY_EXPORT void SetAdvisorProgramFolder(const std::filesystem::path& folder);

// The *.qzn files of a folder, by name; none when the folder does not exist
// or cannot be read.
TESSALY_EXPORT std::vector<std::filesystem::path> AdvisorModuleFiles(const std::filesystem::path& folder);

// Fills the set (emptied first) from every module of the folders that
// exports GetExperimentAdvisorModuleDefinitions; modules are loaded by full
// path and closed again before the next one. Nothing raises.
TESSALY_EXPORT void DiscoverAdvisorModuleDefinitions(CAdvisorModuleDefinitionSet& set,
                                                     const std::vector<std::filesystem::path>& folders);
