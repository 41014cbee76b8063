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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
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
              "is not beside the script must already be in the paradigm folder. A listed\n"
              "folder brings every file in it. Nothing is written when anything is\n"
              "refused, and a picture, sound or movie that the script names but the\n"
              "paradigm will not hold is warned of.\n"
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

// A file the paradigm carries: its name in the manifest, and where it comes
// from (empty when it is already in the paradigm folder) and goes.
struct PlannedFile
{
    std::string relative;
    std::string source;
    std::string target;
};

// Adds every file under `folder` (listed in the manifest as `relative`) to
// the plan, copied from there to the same place under `target`, or kept
// where it is when `copy` is false; false with the reason when the folder
// holds a link (which could lead anywhere) or no file at all.
bool PlanFolder(const std::string& folder, const std::string& relative, const std::string& target, bool copy,
                std::vector<PlannedFile>& plan, std::string& why)
{
    std::error_code ec;
    size_t found = 0;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_symlink(status))
        {
            why = "the folder " + relative + " holds a link, " + it->path().string() +
                  ": put the file itself there";
            return false;
        }
        if (fs::is_regular_file(status))
            files.push_back(it->path());
    }
    if (ec)
    {
        why = "cannot read the folder " + folder + ": " + ec.message();
        return false;
    }
    // The same order on every machine, so that the packed manifest is too.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        const std::string inside = file.lexically_relative(folder).generic_string();
        plan.push_back({NormalizeSeparators(relative) + "/" + inside, copy ? file.string() : std::string(),
                        (fs::path(target) / inside).string()});
        ++found;
    }
    if (found == 0)
    {
        why = "the folder " + relative + " listed in the manifest holds no file";
        return false;
    }
    return true;
}

// An element's text as a run reads it: the XML escapes ("&#9;", "&amp;")
// undone. An escape this does not know stays as written.
std::string ElementText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
        if (end == std::string::npos || end - i > 10)
        {
            out += text[i];
            continue;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        static const std::pair<const char*, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& [entity, c] : kNamed)
            if (name == entity)
            {
                out += c;
                known = true;
            }
        if (!known && name.size() > 1 && name[0] == '#')
        {
            char* stop = nullptr;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
            // Only the characters a cell or a name is cut at matter here.
            if (stop && *stop == '\0' && code > 0 && code < 0x80)
            {
                out += static_cast<char>(code);
                known = true;
            }
        }
        if (!known)
        {
            out += text[i];
            continue;
        }
        i = end;
    }
    return out;
}

// The media files (pictures, sounds, movies) the script names in its text,
// as written there: a name in quotes, an element's text, or a cell of a
// list's level (an element whose text holds the level's attribute values
// between tabs: "1&#9;&#9;&#9;pic1.png" names pic1.png).
std::vector<std::string> MediaNamedByScript(const std::string& script)
{
    static const std::regex text(R"re("([^"\r\n]*)"|>([^<>\r\n]*)<)re");
    static const std::regex media(
        R"re(^[^"<>\t]+\.(?:png|jpe?g|bmp|gif|tiff?|wav|mp3|m4a|aac|ogg|oga|opus|flac|aiff?|mp4|m4v|mov|avi|mkv|webm|mpe?g|wmv)$)re",
        std::regex::icase);
    std::vector<std::string> names;
    for (std::sregex_iterator it(script.begin(), script.end(), text), end; it != end; ++it)
    {
        const std::string found = (*it)[1].matched ? (*it)[1].str() : ElementText((*it)[2].str());
        std::istringstream cells(found);
        for (std::string cell; std::getline(cells, cell, '\t');)
        {
            if (!std::regex_match(cell, media))
                continue;
            if (std::find(names.begin(), names.end(), cell) == names.end())
                names.push_back(cell);
        }
    }
    return names;
}

// Warns of each media file the script names that the paradigm will not hold:
// a run would stop at it. Names made while the script runs, attribute
// references ("[Picture]") and absolute or resource names are not checked.
void WarnOfUnlistedMedia(const std::string& script, const std::vector<PlannedFile>& plan,
                         const std::string& outFolder, const std::string& scriptFolder)
{
    for (const std::string& named : MediaNamedByScript(script))
    {
        const std::string relative = NormalizeSeparators(named);
        if (relative.find('[') != std::string::npos || relative.front() == '/' || relative.front() == '@')
            continue;
        const std::string normal = fs::path(relative).lexically_normal().generic_string();
        const bool listed = std::any_of(plan.begin(), plan.end(), [&](const PlannedFile& file) {
            return fs::path(NormalizeSeparators(file.relative)).lexically_normal().generic_string() == normal;
        });
        std::error_code ec;
        if (listed || fs::exists(fs::path(outFolder) / normal, ec))
            continue;
        const bool beside = fs::is_regular_file(fs::path(scriptFolder) / normal, ec);
        std::fprintf(stderr,
                     "tessaly-pack: warning: the script names \"%s\", which the manifest does not list and the "
                     "paradigm folder does not hold: a run will not find it%s\n",
                     named.c_str(),
                     beside ? " (it lies beside the script: list it in the manifest's \"files\")" : "");
    }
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

    const nlohmann::json& taskName = FindProperty(manifest, "ParadigmFile")->at("value");
    if (!taskName.is_string())
        return Fail("ParadigmFile must be text");
    const std::string taskPath = ResolveInsideFolder(outFolder, taskName.get<std::string>());
    std::error_code ec;
    const std::string scriptFolder = fs::absolute(scriptPath, ec).parent_path().string();
    if (taskPath.empty())
        return Fail("ParadigmFile must name a file inside the paradigm folder");

    // Every file is found before anything is written, so that a refusal
    // leaves the paradigm folder as it was.
    std::vector<PlannedFile> plan;
    for (const auto& file : manifest["files"])
    {
        if (!file.is_object() || !file.contains("relative") || !file["relative"].is_string())
            return Fail("every file entry needs a \"relative\" path");
        const std::string relative = file["relative"].get<std::string>();
        const std::string resolved = ResolveInsideFolder(outFolder, relative);
        if (resolved.empty())
            return Fail("file outside the paradigm folder: " + relative);
        // The researcher keeps the task's files beside its script; a file
        // (or a folder of files) found there is what the paradigm carries.
        const std::string source = ResolveInsideFolder(scriptFolder, relative);
        const fs::file_status sourceStatus =
            source.empty() ? fs::file_status() : fs::symlink_status(source, ec);
        const fs::file_status targetStatus = fs::symlink_status(resolved, ec);
        std::string why;
        if (fs::is_directory(sourceStatus) && !fs::equivalent(source, resolved, ec))
        {
            if (!PlanFolder(source, relative, resolved, true, plan, why))
                return Fail(why);
        }
        else if (fs::is_regular_file(sourceStatus) && !fs::equivalent(source, resolved, ec))
            plan.push_back({relative, source, resolved});
        else if (fs::is_directory(targetStatus))
        {
            if (!PlanFolder(resolved, relative, resolved, false, plan, why))
                return Fail(why);
        }
        else if (fs::is_regular_file(targetStatus))
            plan.push_back({relative, std::string(), resolved});
        else
            return Fail("file listed but missing: " + relative + " (looked for " +
                        (source.empty() ? std::string("it") : source) + " beside the script and " + resolved +
                        " in the paradigm folder); nothing was packed");
    }
    // The launcher keeps each listed file out of the data archive: the
    // manifest names every file of a listed folder.
    nlohmann::json files = nlohmann::json::array();
    std::vector<std::string> seen;
    for (const PlannedFile& file : plan)
        if (std::find(seen.begin(), seen.end(), file.target) == seen.end())
        {
            seen.push_back(file.target);
            files.push_back({{"relative", file.relative}});
        }
    manifest["files"] = files;
    WarnOfUnlistedMedia(script, plan, outFolder, scriptFolder);

    // What this run makes is taken away again should a later step fail (a
    // full disk): files that were not there, then the folders made for them.
    std::vector<fs::path> made;
    struct Undo
    {
        std::vector<fs::path>& made;
        bool done = false;
        ~Undo()
        {
            if (done)
                return;
            std::error_code ignored;
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                fs::remove(*it, ignored); // a folder only when empty
        }
    } undo{made};
    const auto makeFolders = [&](const fs::path& folder)
    {
        std::vector<fs::path> missing;
        for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path())
        {
            missing.push_back(at);
            if (at == at.parent_path())
                break;
        }
        fs::create_directories(folder, ec);
        made.insert(made.end(), missing.rbegin(), missing.rend());
    };
    const auto noteNew = [&](const std::string& path)
    {
        if (!fs::exists(fs::symlink_status(path, ec)))
            made.push_back(path);
    };
    makeFolders(outFolder);
    if (!FolderExists(outFolder))
        return Fail("cannot create the paradigm folder " + outFolder);
    for (const PlannedFile& file : plan)
    {
        if (file.source.empty())
            continue;
        makeFolders(fs::path(file.target).parent_path());
        noteNew(file.target);
        std::string why;
        if (!CopyListedFile(file.source, file.target, why))
            return Fail(why + "; nothing was packed");
    }

    // The task file.
    std::vector<uint8_t> cipher = DesCbcEncipher(script, key.key, key.iv);
    std::optional<XmlDocument> document = CreateTaskDocument(cipher);
    makeFolders(fs::path(taskPath).parent_path());
    noteNew(taskPath);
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
    noteNew(containerPath);
    std::string why;
    if (!WriteFileSafely(
            containerPath,
            [&](int fd)
            { return WriteAllTo(fd, reinterpret_cast<const char*>(container.data()), container.size()); },
            why))
        return Fail("cannot write the container " + containerPath + ": " + why);
    undo.done = true;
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
