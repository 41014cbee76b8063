/*
 * Keeps shared run-wide state behind three separate mutexes. The first guards a case-insensitive
 * list of output files together with the run notices, and ReleaseOutputFiles clears both. The
 * second guards a reference-counted run-time version record, and the third a resources folder
 * computed lazily. Paths are expanded, made absolute and normalised before they are compared, so
 * different spellings of one file collapse into one entry. The experiments folder reads a
 * version-specific setting through qzxGetRuntimeVersion, then falls back to the documents folder
 * and then to the current directory. The settings-file helpers find the file through
 * GetExperimentBasePath and store rectangles as position plus size.
 */
#include "core/runtime/output_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "common/path.h"
#include "core/object/rte_version.h"
#include "core/runtime/data_sections.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/settings_store.h"
#include "platform/text/format.h"

namespace
{

// One list entry. key is the resolved path with ASCII letters upper-cased and is used only for
// duplicate checks. path keeps the resolved spelling that qzxGetOutputFiles reports.
struct OutputFile
{
    std::string key;
    std::string path;
};

std::mutex g_outputLock;
// ReleaseOutputFiles resets this rather than emptying it, and remove and get treat an unset list
// as an empty one.
std::optional<std::vector<OutputFile>> g_outputFiles; // created on the first add
std::string g_runNotices;                             // under g_outputLock

std::mutex g_versionLock;
// Holds one reference while it is set. It is swapped under the lock and released after the lock is
// dropped, so Release never runs while g_versionLock is held.
CRteVersion* g_runtimeVersion = nullptr;

std::mutex g_resourcesLock;
std::string g_programPath; // empty: the running program
// Cached result of qzxGetResourcesFolder. It is unset until the first call and unset again by
// SetResourcesFolderProgramPath.
std::optional<std::string> g_resourcesFolder;

// Only the bytes a to z change, and every other byte, including UTF-8 sequences, passes through
// unchanged. Non-ASCII letters therefore still compare case-sensitively.
std::string UpperAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

std::string ResolvePath(const std::string& path)
{
    CResolvedPath resolved;
    resolved.SetPath(path);
    return resolved.GetPath();
}

// Where the file named lies: environment references expanded, "\\" read
// as "/", a relative name taken in the current folder, and its "." and ".."
// steps taken where they stand, as the writers take them ("sub/../x.txt" is
// x.txt in the folder itself), so the list names the file that was written.
std::string OutputFilePath(const std::string& path)
{
    std::string text = ExpandEnvironmentNames(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // An empty expansion returns empty at once, before current_path could turn the empty name into
    // the current folder itself.
    if (text.empty())
        return {};
    std::filesystem::path resolved(text);
    std::error_code ec;
    if (resolved.is_relative())
        resolved = std::filesystem::current_path(ec) / resolved;
    resolved = resolved.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty filename, so "/a/b/" stays "/a/b/".
    // Dropping it gives "/a/b", so both spellings share a key, while the root "/" is left as it
    // is.
    if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
        resolved = resolved.parent_path();
    return resolved.string();
}

std::string DocumentsFolder()
{
    // Each variable counts only when it holds an absolute path; an unset, empty or relative value
    // falls through to the next choice.
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents && documents[0] == '/')
    {
        return documents;
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    {
        return std::string(home) + "/Documents";
    }
    return {};
}

} // namespace

bool qzxAddOutputFile(const std::string& path)
{
    // Resolving and building the key happen before the lock, so only the scan and the append are
    // serialised.
    const std::string resolved = OutputFilePath(path);
    const std::string key = UpperAscii(resolved);
    std::lock_guard lock(g_outputLock);
    if (!g_outputFiles)
    {
        g_outputFiles.emplace();
    }
    for (const OutputFile& file : *g_outputFiles)
    {
        if (file.key == key)
        {
            return false;
        }
    }
    g_outputFiles->push_back({key, resolved});
    return true;
}

bool qzxRemoveOutputFile(const std::string& path)
{
    const std::string key = UpperAscii(OutputFilePath(path));
    std::lock_guard lock(g_outputLock);
    if (!g_outputFiles)
    {
        return false;
    }
    // Removes the first match; since add keeps keys unique, there is at most one.
    auto it = std::find_if(g_outputFiles->begin(), g_outputFiles->end(),
                           [&](const OutputFile& file) { return file.key == key; });
    if (it == g_outputFiles->end())
    {
        return false;
    }
    g_outputFiles->erase(it);
    return true;
}

std::string qzxGetOutputFiles()
{
    std::lock_guard lock(g_outputLock);
    std::string list;
    if (g_outputFiles)
    {
        // The separator goes before every entry but the first, so entries a and b give "a;b".
        for (const OutputFile& file : *g_outputFiles)
        {
            if (!list.empty())
            {
                list += ';';
            }
            list += file.path;
        }
    }
    return list;
}

void qzxAddRunNotice(const std::string& text)
{
    std::string line = text;
    // Trailing CR and LF are stripped, so each notice ends in exactly one '\n': "bad\r\n" is
    // stored as "bad\n". Line ends inside the text are kept.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Notices share g_outputLock with the output list, so ReleaseOutputFiles clears both under one
    // lock.
    std::lock_guard lock(g_outputLock);
    g_runNotices += line + '\n';
}

std::string qzxGetRunNotices()
{
    std::lock_guard lock(g_outputLock);
    return g_runNotices;
}

void ReleaseOutputFiles()
{
    std::lock_guard lock(g_outputLock);
    g_outputFiles.reset();
    g_runNotices.clear();
}

void qzxGetMyExperimentsFolder(std::string& folder)
{
    uint32_t major = 3;
    uint32_t minor = 0;
    // The record comes back with an added reference, which is released here once major and minor
    // have been read.
    if (CRteVersion* version = qzxGetRuntimeVersion())
    {
        major = version->GetMajor();
        minor = version->GetMinor();
        version->Release();
    }
    const std::string keyPath =
        tessaly::Format("Software\\Halvane\\Tessaly\\%i.%i\\Composa\\Options\\General",
                        static_cast<int32_t>(major), static_cast<int32_t>(minor));
    std::string initial = tessaly::SettingsStore().GetString(keyPath, "InitialDocPath", "");
    // A longer setting is cut to 260 bytes before it is resolved.
    if (initial.size() > 260)
    {
        initial.resize(260);
    }
    if (!initial.empty())
    {
        folder = ResolvePath(initial);
        return;
    }
    const std::string documents = DocumentsFolder();
    if (!documents.empty())
    {
        folder = CombinePath(documents, "My Experiments/3.0");
        return;
    }
    std::error_code ec;
    // If the current directory cannot be read, ec is set and folder becomes empty.
    folder = std::filesystem::current_path(ec).string();
}

void SetResourcesFolderProgramPath(const std::string& programPath)
{
    std::lock_guard lock(g_resourcesLock);
    g_programPath = programPath;
    g_resourcesFolder.reset();
}

std::string qzxGetResourcesFolder()
{
    std::lock_guard lock(g_resourcesLock);
    // The folder is computed on the first call after start or after SetResourcesFolderProgramPath.
    // This happens under the lock, so concurrent first callers all get one value.
    if (!g_resourcesFolder)
    {
        std::filesystem::path program = g_programPath;
        if (program.empty())
        {
            std::error_code ec;
            // If the link cannot be read, program stays empty, and both parent_path calls then
            // give an empty folder.
            program = std::filesystem::read_symlink("/proc/self/exe", ec);
        }
        // Drop the file name and the folder that holds it.
        const std::filesystem::path top = program.parent_path().parent_path();
        // For example, program "/opt/app/bin/host" gives top "/opt/app", and the result is
        // "Resources" joined to it.
        g_resourcesFolder = CombinePath(top.string(), "Resources");
    }
    return *g_resourcesFolder;
}

void qzxExperimentIniGetPath(std::string& path)
{
    path = GetExperimentBasePath() + ".ini";
}

void qzxExperimentIniReadRect(const std::string& section, const std::string& key, RteRect* rect)
{
    if (!rect)
    {
        return;
    }
    std::string path;
    qzxExperimentIniGetPath(path);
    const tessaly::IniFile ini(path);
    // Edges and sizes are added in 64 bits and the far edges saturated: a
    // caller marks an unset edge with the most negative value, and a file's
    // position or size may be anything, so neither may overflow. A size that
    // is missing or too small keeps the rectangle's own.
    const int64_t defaultWidth = int64_t{rect->right} - rect->left;
    const int64_t defaultHeight = int64_t{rect->bottom} - rect->top;
    constexpr int32_t kMissing = std::numeric_limits<int32_t>::min();
    const int32_t x = ini.GetInt(section, key + "X", rect->left);
    const int32_t y = ini.GetInt(section, key + "Y", rect->top);
    // kMissing lies below both minimum sizes, so a missing width or height falls back to the
    // rectangle's own size.
    const int32_t w = ini.GetInt(section, key + "W", kMissing);
    const int32_t h = ini.GetInt(section, key + "H", kMissing);
    const auto saturated = [](int64_t v)
    {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    rect->left = x;
    rect->top = y;
    // Worked example: rect {10,20,310,220} with X=50 and W=100 in the file. 100 is below 136, so
    // the width stays 300 and right becomes 350. With W=400, right would be 450.
    rect->right = saturated(x + (w < kMinTrackWidth ? defaultWidth : w));
    rect->bottom = saturated(y + (h < kMinTrackHeight ? defaultHeight : h));
}

void qzxExperimentIniWriteRect(const std::string& section, const std::string& key, const RteRect* rect)
{
    if (!rect)
    {
        return;
    }
    std::string path;
    qzxExperimentIniGetPath(path);
    tessaly::IniFile ini(path);
    ini.WriteString(section, key + "X", std::to_string(rect->left));
    ini.WriteString(section, key + "Y", std::to_string(rect->top));
    // Width and height are taken as 64-bit differences, so the true size is written even when it
    // exceeds the 32-bit range.
    ini.WriteString(section, key + "W", std::to_string(int64_t{rect->right} - rect->left));
    ini.WriteString(section, key + "H", std::to_string(int64_t{rect->bottom} - rect->top));
}

void qzxInitRuntimeVersion(int32_t major, int32_t minor, int32_t internal, int32_t build, int32_t patch,
                           int32_t servicePack)
{
    auto* version = new CRteVersion();
    version->InternalSetMajor(static_cast<uint32_t>(major));
    version->InternalSetMinor(static_cast<uint32_t>(minor));
    version->InternalSetInternal(static_cast<uint32_t>(internal));
    version->InternalSetBuild(static_cast<uint32_t>(build));
    version->InternalSetServicePack(static_cast<uint32_t>(servicePack));
    // patch is narrowed to a 16-bit character, and the other fields are converted to unsigned.
    version->InternalSetPatch(static_cast<char16_t>(patch));
    // The swap happens under the lock and the old record is released after it, so Release never
    // runs while g_versionLock is held.
    CRteVersion* previous = nullptr;
    {
        std::lock_guard lock(g_versionLock);
        previous = g_runtimeVersion;
        g_runtimeVersion = version;
    }
    if (previous)
    {
        previous->Release();
    }
}

// Every non-null result carries an added reference that the caller must Release, as
// qzxGetMyExperimentsFolder does.
CRteVersion* qzxGetRuntimeVersion()
{
    std::lock_guard lock(g_versionLock);
    if (g_runtimeVersion)
    {
        g_runtimeVersion->AddRef();
    }
    return g_runtimeVersion;
}

// Uses the same swap-then-release as qzxInitRuntimeVersion. Afterwards qzxGetRuntimeVersion
// returns null until a new record is set.
void ReleaseRuntimeVersion()
{
    CRteVersion* previous = nullptr;
    {
        std::lock_guard lock(g_versionLock);
        previous = g_runtimeVersion;
        g_runtimeVersion = nullptr;
    }
    if (previous)
    {
        previous->Release();
    }
}
