/*
 * Reads the run-time version from a file's version record, completes it from TrialCore's version
 * strings, and renders it as #Const lines for a script prelude. It also counts line feeds, which
 * gives the prelude's line count. Read only fills the version object, and BuildPrelude only
 * formats it, so a caller reads first and then builds.
 */
#include "host/runtime_version.h"

#include <algorithm>

#include "common/file_version.h"
#include "common/integer.h"
#include "host/trialcore_strings.h"
#include "platform/text/format.h"

using tessaly::Format;

bool CFileVersion2::Read(const std::filesystem::path& file, bool productVersion, bool readStrings)
{
    // An empty path fails at once, before any record is loaded, so every field keeps its earlier
    // value.
    if (file.empty())
    {
        return false;
    }
    CFileVersion record;
    if (!record.Load(file.c_str(), productVersion))
    {
        return false;
    }
    m_nMajor = record.m_nMajor;
    m_nMinor = record.m_nMinor;
    m_nInternal = record.m_nInternal;
    m_nBuild = record.m_nBuild;
    // Each string is optional. A string that fails to load or is empty leaves its field as it was.
    // For example, a service pack string "2" parses in base 10 to 2.
    if (readStrings)
    {
        std::string text;
        if (trialcore::LoadTrialCoreString(trialcore::kPatchLetterString, text) && !text.empty())
        {
            // Only the first character of the patch string is kept.
            m_cPatch = text[0];
        }
        if (trialcore::LoadTrialCoreString(trialcore::kServicePackString, text) && !text.empty())
        {
            m_nServicePack = CInteger32(text, 10).m_nValue;
        }
        if (trialcore::LoadTrialCoreString(trialcore::kPersistVersionString, text) && !text.empty())
        {
            m_nPersist = CInteger32(text, 10).m_nValue;
        }
    }
    return true;
}

std::string BuildPrelude(const CFileVersion2& version)
{
    // A zero patch letter becomes an empty string, so the line reads RUNTIME_VERSION_PATCH = "".
    const std::string patch = version.m_cPatch != 0 ? std::string(1, version.m_cPatch) : std::string();
    std::string prelude;
    prelude += "#Const RUNTIME_CONST_SUPPORTED = True\r\n";
    prelude += Format("#Const RUNTIME_VERSION_MAJOR = %u\r\n", version.m_nMajor);
    prelude += Format("#Const RUNTIME_VERSION_MINOR = %u\r\n", version.m_nMinor);
    prelude += Format("#Const RUNTIME_VERSION_INTERNAL = %u\r\n", version.m_nInternal);
    prelude += Format("#Const RUNTIME_VERSION_BUILD = %u\r\n", version.m_nBuild);
    prelude += "#Const RUNTIME_VERSION_PATCH = \"" + patch + "\"\r\n";
    prelude += Format("#Const RUNTIME_VERSION_SERVICEPACK = %i\r\n", version.m_nServicePack);
    prelude += Format("#Const RUNTIME_VERSION_PERSIST = %i\r\n", version.m_nPersist);
    return prelude;
}

int32_t CountLineFeeds(const std::string& text)
{
    // Only LF is counted, so a CR LF pair counts once. The eight-line prelude gives 8.
    return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
}
