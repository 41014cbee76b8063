/*
 * Builds the disk state that launcher tests need. TempFolder makes a unique folder with mkdtemp
 * and removes it recursively when destroyed. WriteParadigm writes a paradigm container and an
 * enciphered task file from a manifest, usually one that MakeManifest supplies. RunCommand runs
 * shell text through popen and returns its exit status; HaveTool and ZipNames build on it, and
 * ZipNames needs python3 on the path.
 */
#include "launcher_fixture.h"

#include "launcher/des_cbc.h"
#include "launcher/file_version.h"
#include "launcher/launcher_utils.h"
#include "launcher/launcher_xml.h"
#include "launcher/paradigm_info.h"
#include "platform/file/replace_file.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace trialplayer::fixture
{

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer itself, so pattern becomes the created path; a
    // failure throws rather than leave a test without its folder.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The error-code overloads keep the destructor from throwing; any failure just leaves files
    // behind.
    std::error_code ec;
    // Folders made read-only by a test must become removable again.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Parents are made first, so a nested name such as sub/out.tsdx3 can be written directly.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream is checked after writing, so a file that could not be opened or fully written
    // throws instead of leaving a test on stale data.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing; a lookup
    // error reads as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

void WriteParadigm(const std::string& folder, const nlohmann::json& manifest, const std::string& script,
                   const ScriptKey& key)
{
    fs::create_directories(folder);
    std::vector<uint8_t> filler(512, 0x5C);
    std::array<uint8_t, 8> containerKey{1, 2, 3, 4, 5, 6, 7, 8}, containerIv{9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> container =
        CParadigmInfo::BuildContainer(manifest.dump(), containerKey, containerIv, filler);
    WriteFile(JoinPath(folder, CParadigmInfo::ContainerName),
              std::string(container.begin(), container.end()));

    std::string taskName;
    // The task file's name comes from the ParadigmFile property. MakeManifest("") leaves it empty,
    // so only the container is written, which is how a missing task file is staged.
    for (const auto& p : manifest["properties"])
        if (p["name"] == "ParadigmFile")
            taskName = p["value"].get<std::string>();
    if (taskName.empty())
        return;
    // The script is enciphered with the caller's key and iv and then handed to CreateTaskDocument;
    // a null document or a failed save throws.
    std::vector<uint8_t> cipher = DesCbcEncipher(script, key.key, key.iv);
    std::optional<XmlDocument> doc = CreateTaskDocument(cipher);
    const std::string taskPath = JoinPath(folder, taskName);
    // The parent is made so that a task name such as session/t.qzt gets its sub-folder.
    fs::create_directories(fs::path(taskPath).parent_path());
    if (!doc || !doc->Save(taskPath))
        throw std::runtime_error("cannot write " + taskPath);
}

nlohmann::json MakeManifest(const std::string& taskName, const nlohmann::json& extraProperties,
                            const nlohmann::json& files)
{
    // The fixed properties come first, so properties[0] is the identifier a test can overwrite;
    // extra properties are appended after them.
    nlohmann::json props = nlohmann::json::array({
        {{"name", "ParadigmID"}, {"value", "{94133E40-36FA-11D4-8ABB-0001025E966C}"}},
        {{"name", "ParadigmFile"}, {"value", taskName}},
        {{"name", "RunnerFileVersion"}, {"value", CFileVersion::Own().ToText()}},
        {{"name", "PackerFileVersion"}, {"value", "2.5.0.7"}},
    });
    for (const auto& p : extraProperties)
        props.push_back(p);
    return {{"properties", props}, {"files", files}};
}

int RunCommand(const std::string& command, std::string* output)
{
    // stderr is joined to stdout, so the output holds both; the pipe is read to its end before
    // pclose waits for the command.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        text.append(buf, n);
    int status = ::pclose(pipe);
    if (output)
        *output = text;
    // Returns the exit code for a normal exit, and -1 for a signal or a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MarkAsSystemTemporary(const std::string& path)
{
    // O_NOFOLLOW makes opening a link fail, so only a real file gets the mark.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !tessaly::MarkTemporary(fd))
        throw std::runtime_error("cannot mark " + path);
    ::close(fd);
}

bool HaveTool(const std::string& name)
{
    return RunCommand("command -v " + name + " >/dev/null") == 0;
}

std::vector<std::string> ZipNames(const std::string& archive)
{
    std::string out;
    // The exit status is ignored, so a failed listing yields an empty list; blank lines are
    // dropped.
    RunCommand(
        "python3 -c 'import sys,zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
            archive + "'",
        &out);
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

} // namespace trialplayer::fixture
