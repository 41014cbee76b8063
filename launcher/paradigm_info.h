// The packaged paradigm's container file: the enciphered JSON manifest with
// the paradigm's properties and files.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer
{

class CParadigmInfo
{
public:
    static constexpr const char* ContainerName = "paradigm.tslx3";

    CParadigmInfo();

    // Reads the container at `path` (the file, or a folder holding
    // "paradigm.tslx3"). Throws CZvkSimpleException: 31002 when nothing is
    // at the path, 31011 when a folder stands where the container should
    // be, 31009 when the file cannot be read or its manifest is not a JSON
    // object.
    void Load(const std::string& path);
    // True when the loaded container held no manifest at all (truncated,
    // damaged or no container): its manifest is then empty.
    bool IsDamaged() const { return m_damaged; }

    // The first property entry named `name` (case-sensitive): its text, or
    // empty when absent or null; a value that is not text throws 31010.
    std::string GetPropertyText(const std::string& name) const;
    // A copy of that entry's value; null when there is none.
    nlohmann::json GetPropertyValue(const std::string& name) const;
    // The entry, or null when there is none; throws 31000 when the manifest
    // lacks its properties.
    const nlohmann::json* FindProperty(const std::string& name) const;

    size_t GetFileCount() const;
    // A copy of entry `index` of the files; null past the end.
    nlohmann::json GetFile(size_t index) const;

    const nlohmann::json& GetManifest() const { return m_manifest; }
    // The path the container was read from.
    const std::string& GetContainerPath() const { return m_containerPath; }

    // Builds the container bytes for a manifest text: used by the packer
    // and by tests. `filler` supplies the bytes that are not cipher text.
    static std::vector<uint8_t> BuildContainer(const std::string& manifestText,
                                               const std::array<uint8_t, 8>& key,
                                               const std::array<uint8_t, 8>& iv, std::vector<uint8_t> filler);

    // Parses container bytes into a manifest (the part of Load after reading).
    static nlohmann::json ParseContainer(const std::vector<uint8_t>& bytes);

private:
    static void Normalize(nlohmann::json& manifest);

    nlohmann::json m_manifest;
    std::string m_containerPath;
    bool m_damaged = false;
};

} // namespace trialplayer
