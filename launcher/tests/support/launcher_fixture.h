// Test support for the launcher: temporary folders, files, and packaged
// paradigms built the way the packer builds them.
#pragma once

#include "launcher/script_key.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer::fixture
{

// A fresh folder, removed with everything in it at destruction.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Writes "paradigm.tslx3" and the task file (named by the manifest's
// ParadigmFile) into `folder`, the script enciphered with `key`.
void WriteParadigm(const std::string& folder, const nlohmann::json& manifest, const std::string& script,
                   const ScriptKey& key);

// A manifest with a valid identifier, the given task file name and this
// build's runner version, plus `extra` properties.
nlohmann::json MakeManifest(const std::string& taskName,
                            const nlohmann::json& extraProperties = nlohmann::json::array(),
                            const nlohmann::json& files = nlohmann::json::array());

// Runs a command through the shell; gives its exit status and output.
int RunCommand(const std::string& command, std::string* output = nullptr);
bool HaveTool(const std::string& name);
// Gives a file written by a test the mark a temporary file of the system's
// own carries, so that it stands for what a killed writer left.
void MarkAsSystemTemporary(const std::string& path);

// The names in a zip archive, as python's zipfile module lists them.
std::vector<std::string> ZipNames(const std::string& archive);

} // namespace trialplayer::fixture
