// tessaly-pack: builds a paradigm's container ("paradigm.tslx3", holding the
// enciphered manifest) and its task file (the enciphered script) in the
// paradigm folder, with the same script key as the launcher.
#include "host/script_sections.h"
#include "launcher/des_cbc.h"
#include "launcher/file_version.h"
#include "launcher/launcher_utils.h"
#include "launcher/launcher_xml.h"
#include "launcher/messages.h"
#include "launcher/paradigm_info.h"
#include "launcher/runtime_client.h"
#include "launcher/script_key.h"
#include "launcher/task_run.h"
#include "platform/module/module.h"
#include "platform/signal/file_size_limit.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace trialplayer;
namespace fs = std::filesystem;

namespace
{

void PrintUsage()
{
    std::puts("usage: tessaly-pack --script FILE --manifest FILE --out FOLDER [--key HEX16] [--iv HEX16]\n"
              "  --script    the sectioned task script (UTF-8)\n"
              "  --manifest  the manifest (JSON: \"properties\" and \"files\")\n"
              "  --out       the paradigm folder to write the container and task file into\n"
              "  --key/--iv  the script key, else the launcher's setting or its default\n"
              "The manifest holds \"properties\", a list of {\"name\": ..., \"value\": ...}, and\n"
              "\"files\", a list of {\"relative\": ...}. The properties are ParadigmID,\n"
              "ParadigmFile, RunnerFileVersion, PackerFileVersion, disclaimer,\n"
              "startInstructions, stopInstructions, failureMessage, TempraEmulation (text)\n"
              "and includeMachineInfo (true or false); any other key is refused.\n"
              "Absent properties are filled in: ParadigmID (a new GUID), ParadigmFile\n"
              "(the script's name with the suffix .qzt), RunnerFileVersion and\n"
              "PackerFileVersion (this build's version); a RunnerFileVersion other than\n"
              "this build's is refused, as TrialPlayer would refuse the paradigm, and so\n"
              "is a PackerFileVersion that is not four numbers (1.0.1.44).\n"
              "Files the manifest lists (\"relative\" to the paradigm folder) are copied\n"
              "from the same place beside the script into the paradigm folder; one that\n"
              "is not beside the script must already be in the paradigm folder.\n"
              "The script is compiled with every module\n"
              "(TrialCore.so beside this program) first: one that does not compile is\n"
              "refused with its error and the error's line.");
}

// Every property the launcher reads, with the type of its value.
struct KnownProperty
{
    const char* name;
    bool boolean;
};
constexpr KnownProperty kProperties[] = {
    {"ParadigmID", false},        {"ParadigmFile", false},      {"RunnerFileVersion", false},
    {"PackerFileVersion", false}, {"includeMachineInfo", true}, {"startInstructions", false},
    {"stopInstructions", false},  {"failureMessage", false},    {"disclaimer", false},
    {"TempraEmulation", false},
};

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The first thing in the manifest that the launcher would not read as the
// researcher meant it; empty when there is none. A key that is misspelt or
// in the wrong place would otherwise be packed and silently change nothing.
std::string CheckManifest(const nlohmann::json& manifest)
{
    for (const auto& [key, value] : manifest.items())
        if (key != "properties" && key != "files")
            return "unknown manifest key " + Quoted(key) +
                   " (the manifest holds \"properties\" and \"files\"; a text such as the disclaimer is "
                   "a property: {\"name\": \"disclaimer\", \"value\": ...})";
    if (manifest.contains("properties") && !manifest["properties"].is_array())
        return "\"properties\" must be a list of {\"name\": ..., \"value\": ...}";
    if (manifest.contains("files") && !manifest["files"].is_array())
        return "\"files\" must be a list of {\"relative\": ...}";
    std::vector<std::string> seen;
    for (const nlohmann::json& entry : manifest.value("properties", nlohmann::json::array()))
    {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            return "every property needs a \"name\" (text): " + entry.dump();
        const std::string name = entry["name"].get<std::string>();
        for (const auto& [key, value] : entry.items())
            if (key != "name" && key != "value")
                return "unknown key " + Quoted(key) + " in the property " + Quoted(name);
        const KnownProperty* known = nullptr;
        for (const KnownProperty& property : kProperties)
            if (name == property.name)
                known = &property;
        if (!known)
        {
            std::string hint;
            for (const KnownProperty& property : kProperties)
                if (EqualsText(name, property.name, false))
                    hint = " (names are case-sensitive: " + Quoted(property.name) + ")";
            return "unknown property " + Quoted(name) + hint;
        }
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return "the property " + Quoted(name) + " is given twice";
        seen.push_back(name);
        if (!entry.contains("value") || entry["value"].is_null())
            continue;
        if (known->boolean ? !entry["value"].is_boolean() : !entry["value"].is_string())
            return "the property " + Quoted(name) + " must be " + (known->boolean ? "true or false" : "text");
        if (name == "ParadigmID" && !IsGuidText(entry["value"].get<std::string>()))
            return "the property \"ParadigmID\" must be a GUID such as "
                   "{94133E40-36FA-11D4-8ABB-0001025E966C}";
        const CFileVersion own = CFileVersion::Own();
        if (name == "RunnerFileVersion" && !RunnerFileVersionMatches(entry["value"].get<std::string>(), own))
            return "the property \"RunnerFileVersion\" must be this build's version \"" + own.ToText() +
                   "\" (or left out): TrialPlayer would refuse the paradigm with \"" +
                   LoadResourceMessage(15007, entry["value"].get<std::string>(), own.ToText()) + "\"";
        if (name == "PackerFileVersion" && !IsFileVersionText(entry["value"].get<std::string>()))
            return "the property \"PackerFileVersion\" must be a version of four numbers such as \"" +
                   own.ToText() + "\" (or left out)";
    }
    for (const nlohmann::json& entry : manifest.value("files", nlohmann::json::array()))
    {
        if (!entry.is_object())
            return "every file entry needs a \"relative\" path: " + entry.dump();
        for (const auto& [key, value] : entry.items())
            if (key != "relative")
                return "unknown key " + Quoted(key) + " in a file entry (only \"relative\" is read)";
    }
    return {};
}

// The script as the launcher will run it, compiled with every module of the
// host library beside this program; false, after the report, when it does
// not compile or cannot be compiled.
bool CompilesWithEveryModule(const std::string& scriptPath, const std::string& script)
{
    ScriptError error;
    if (const int32_t nul = CScriptSections::FindNulLine(script))
    {
        error.number = -1;
        error.text = "the script file holds a NUL byte on file line " + std::to_string(nul) +
                     ": it is not a text file";
    }
    else if (CompileScript((tessaly::ThisModuleFolder() / "TrialCore.so").string(), script, error))
        return true;
    std::fprintf(stderr, "tessaly-pack: %s does not compile; nothing was packed.\n", scriptPath.c_str());
    if (error.number == -1)
    {
        std::fprintf(stderr, "tessaly-pack: %s\n", error.text.c_str());
        return false;
    }
    std::fprintf(stderr, "Error line: %d\nError column: %d\nError number: %d\nError text: %s\n", error.line,
                 error.column, error.number, error.text.c_str());
    if (error.fileLine > 0)
        std::fprintf(stderr, "File line: %d\n", error.fileLine);
    return false;
}

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes what `fill` writes into a descriptor through a hidden temporary
// name beside `path`, flushed, then renamed; false with `why` (the system's
// reason) when any step fails, and nothing left under either name.
bool WriteFileSafely(const std::string& path, const std::function<bool(int fd)>& fill, std::string& why)
{
    std::string temp = JoinPath(GetFolderOfPath(path), "." + fs::path(path).filename().string() + ".XXXXXX");
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        why = std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = fill(fd) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (::close(fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
    {
        ok = false;
        error = errno;
    }
    if (!ok)
    {
        why = std::strerror(error);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool WriteAllTo(int fd, const char* p, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies a file the manifest lists from beside the script into the paradigm
// folder; false with the report's text when it cannot.
bool CopyListedFile(const std::string& source, const std::string& target, std::string& why)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
    {
        why = "cannot read " + source + ": " + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(target).parent_path(), ec);
    bool readFailed = false;
    std::string reason;
    const bool ok = WriteFileSafely(
        target,
        [&](int out)
        {
            std::vector<char> buffer(1 << 16);
            for (;;)
            {
                ssize_t n = ::read(in, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    readFailed = true;
                if (n <= 0)
                    return n == 0;
                if (!WriteAllTo(out, buffer.data(), static_cast<size_t>(n)))
                    return false;
            }
        },
        reason);
    ::close(in);
    if (!ok)
        why = (readFailed ? "cannot read " + source : "cannot copy " + source + " to " + target) + ": " +
              reason;
    return ok;
}

nlohmann::json* FindProperty(nlohmann::json& manifest, const std::string& name)
{
    for (auto& entry : manifest["properties"])
        if (entry.is_object() && entry.value("name", "") == name)
            return &entry;
    return nullptr;
}

void SetDefault(nlohmann::json& manifest, const std::string& name, const std::string& value)
{
    nlohmann::json* entry = FindProperty(manifest, name);
    if (!entry)
        manifest["properties"].push_back({{"name", name}, {"value", value}});
    else if (!entry->contains("value") || entry->at("value").is_null())
        (*entry)["value"] = value;
}

int Fail(const std::string& text)
{
    std::fprintf(stderr, "tessaly-pack: %s\n", text.c_str());
    return 1;
}

} // namespace

int Pack(int argc, char** argv)
{
    std::string scriptPath, manifestPath, outFolder, keyHex, ivHex;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        auto value = [&](std::string& target)
        {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h")
        {
            PrintUsage();
            return 0;
        }
        else if (arg == "--script")
            ok = value(scriptPath);
        else if (arg == "--manifest")
            ok = value(manifestPath);
        else if (arg == "--out")
            ok = value(outFolder);
        else if (arg == "--key")
            ok = value(keyHex);
        else if (arg == "--iv")
            ok = value(ivHex);
        else
            ok = false;
        if (!ok)
        {
            PrintUsage();
            return 2;
        }
    }
    if (scriptPath.empty() || manifestPath.empty() || outFolder.empty())
    {
        PrintUsage();
        return 2;
    }

    ScriptKey key;
    std::string error;
    if (!LoadScriptKey(key, error))
        return Fail(error);
    if (!keyHex.empty() && !ParseKeyHex(keyHex, key.key))
        return Fail("--key must be 16 hexadecimal digits");
    if (!ivHex.empty() && !ParseKeyHex(ivHex, key.iv))
        return Fail("--iv must be 16 hexadecimal digits");

    std::string script, manifestText;
    if (!ReadFile(scriptPath, script))
        return Fail("cannot read the script " + scriptPath);
    if (!ReadFile(manifestPath, manifestText))
        return Fail("cannot read the manifest " + manifestPath);
    nlohmann::json manifest = nlohmann::json::parse(manifestText, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return Fail("the manifest is not a JSON object: " + manifestPath);
    if (const std::string fault = CheckManifest(manifest); !fault.empty())
        return Fail(manifestPath + ": " + fault);
    if (!manifest["properties"].is_array())
        manifest["properties"] = nlohmann::json::array();
    if (!manifest["files"].is_array())
        manifest["files"] = nlohmann::json::array();

    const std::string version = CFileVersion::Own().ToText();
    SetDefault(manifest, "ParadigmID", CreateGuidText());
    SetDefault(manifest, "ParadigmFile", GetFileStem(scriptPath) + ".qzt");
    SetDefault(manifest, "RunnerFileVersion", version);
    SetDefault(manifest, "PackerFileVersion", version);

    // A participant never meets a script that cannot start.
    if (!CompilesWithEveryModule(scriptPath, script))
        return 1;

    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (!FolderExists(outFolder))
        return Fail("cannot create the paradigm folder " + outFolder);

    const nlohmann::json& taskName = FindProperty(manifest, "ParadigmFile")->at("value");
    if (!taskName.is_string())
        return Fail("ParadigmFile must be text");
    const std::string taskPath = ResolveInsideFolder(outFolder, taskName.get<std::string>());
    const std::string scriptFolder = fs::absolute(scriptPath, ec).parent_path().string();
    if (taskPath.empty())
        return Fail("ParadigmFile must name a file inside the paradigm folder");
    for (const auto& file : manifest["files"])
    {
        if (!file.is_object() || !file.contains("relative") || !file["relative"].is_string())
            return Fail("every file entry needs a \"relative\" path");
        const std::string relative = file["relative"].get<std::string>();
        const std::string resolved = ResolveInsideFolder(outFolder, relative);
        if (resolved.empty())
            return Fail("file outside the paradigm folder: " + relative);
        // The researcher keeps the task's files beside its script; a file
        // found there is what the paradigm carries.
        const std::string source = ResolveInsideFolder(scriptFolder, relative);
        const bool besideScript = !source.empty() && fs::is_regular_file(fs::symlink_status(source));
        if (besideScript && !fs::equivalent(source, resolved, ec))
        {
            std::string why;
            if (!CopyListedFile(source, resolved, why))
                return Fail(why);
        }
        else if (!fs::is_regular_file(fs::symlink_status(resolved)))
            return Fail("file listed but missing: " + relative + " (looked for " +
                        (source.empty() ? std::string("it") : source) + " beside the script and " + resolved +
                        " in the paradigm folder)");
    }

    // The task file.
    std::vector<uint8_t> cipher = DesCbcEncipher(script, key.key, key.iv);
    std::optional<XmlDocument> document = CreateTaskDocument(cipher);
    fs::create_directories(fs::path(taskPath).parent_path(), ec);
    errno = 0;
    if (!document || !document->Save(taskPath))
        return Fail("cannot write the task file " + taskPath + ": " +
                    std::strerror(errno != 0 ? errno : EIO));

    // The container.
    std::random_device device;
    std::vector<uint8_t> filler(4096);
    for (auto& b : filler)
        b = static_cast<uint8_t>(device());
    // The container carries its own key; a fresh one each time.
    std::array<uint8_t, 8> containerKey, containerIv;
    for (auto& b : containerKey)
        b = static_cast<uint8_t>(device());
    for (auto& b : containerIv)
        b = static_cast<uint8_t>(device());
    std::vector<uint8_t> container =
        CParadigmInfo::BuildContainer(manifest.dump(), containerKey, containerIv, filler);
    const std::string containerPath = JoinPath(outFolder, CParadigmInfo::ContainerName);
    std::string why;
    if (!WriteFileSafely(
            containerPath,
            [&](int fd)
            { return WriteAllTo(fd, reinterpret_cast<const char*>(container.data()), container.size()); },
            why))
        return Fail("cannot write the container " + containerPath + ": " + why);
    std::printf("%s\n%s\n", containerPath.c_str(), taskPath.c_str());
    return 0;
}

int main(int argc, char** argv)
{
    tessaly::IgnoreFileSizeSignal();
    try
    {
        return Pack(argc, argv);
    }
    catch (const std::exception& e)
    {
        return Fail(std::string("the manifest cannot be used: ") + e.what());
    }
}
