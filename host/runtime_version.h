// The run-time version: read from the version record compiled into
// TrialCore's own file and completed by its version strings, and the
// #Const prelude that is compiled in front of every script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CFileVersion2
{
public:
    // The product (or file) version of the file's record and, when asked,
    // the patch letter, service pack and persist version from TrialCore's
    // version strings. False, with every field left as it was, when the file
    // has no version record.
    bool Read(const std::filesystem::path& file, bool productVersion, bool readStrings);

    uint32_t m_nMajor = 0;
    uint32_t m_nMinor = 0;
    uint32_t m_nInternal = 0;
    uint32_t m_nBuild = 0;
    char m_cPatch = 0; // 0 when none
    int32_t m_nServicePack = 0;
    int32_t m_nPersist = 0;
};

// The eight "#Const RUNTIME_..." lines, each ended by CR LF.
std::string BuildPrelude(const CFileVersion2& version);

// The number of line feeds in the text.
int32_t CountLineFeeds(const std::string& text);
