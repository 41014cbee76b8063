#include "launcher/task_run.h"

#include "launcher/launcher_utils.h"
#include "launcher/launcher_xml.h"
#include "launcher/messages.h"
#include "launcher/output_files.h"
#include "launcher/runtime_client.h"
#include "launcher/zip_check.h"
#include "launcher/zip_writer.h"
#include "launcher/zvk_simple_exception.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace trialplayer
{

namespace
{

constexpr const char* kRuntimeName = "TrialCore.so";
constexpr const char* kDataExtension = ".tsdx3";
constexpr const char* kMachineInfoName = "dxdiag.txt";
constexpr const char* kOutputFolderName = "Tessalite";
constexpr int kArchiveLevel = 8;

std::string Normal(const std::string& path)
{
    return fs::path(NormalizeSeparators(path)).lexically_normal().generic_string();
}

std::string LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%F-%H-%M-%S", &tm);
    return buf;
}

} // namespace

std::string ResolveInsideFolder(const std::string& folder, const std::string& name)
{
    const std::string relative = NormalizeSeparators(name);
    if (relative.empty() || relative.front() == '/')
        return {};
    const fs::path base = fs::path(Normal(folder));
    const fs::path joined = (base / relative).lexically_normal();
    const fs::path rel = joined.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..")
        return {};
    // Links inside the folder must not lead out of it either.
    std::error_code ec;
    const fs::path realBase = fs::weakly_canonical(base, ec);
    const fs::path realJoined = fs::weakly_canonical(joined, ec);
    if (ec)
        return {};
    const fs::path realRel = realJoined.lexically_relative(realBase);
    if (realRel.empty() || *realRel.begin() == "..")
        return {};
    return joined.generic_string();
}

CTaskRun::CTaskRun(const CParadigmInfo& paradigm, TaskRunSetup setup)
    : m_paradigm(paradigm), m_setup(std::move(setup))
{
}

std::string CTaskRun::GetRuntimePath() const
{
    return JoinPath(m_setup.programFolder, kRuntimeName);
}

std::string CTaskRun::GetTaskPath() const
{
    return ResolveInsideFolder(m_setup.paradigmFolder, m_paradigm.GetPropertyText("ParadigmFile"));
}

void CTaskRun::WriteStartupInfo(const std::string& taskPath)
{
    const std::string path = JoinPath(m_setup.paradigmFolder, GetFileStem(taskPath) + ".startupInfo3");
    XmlNode root;
    std::optional<XmlDocument> doc = LoadXmlDocument(path);
    if (doc)
    {
        root = doc->AsNode().SelectSingleNode("StartupInfo");
        if (!root)
            ThrowMessage(15008, 6);
    }
    else
    {
        doc = CreateXmlDocument("StartupInfo", root);
        if (!doc)
            ThrowMessage(15008, 1);
        if (!root)
            ThrowMessage(15008, 2);
    }
    const std::pair<int32_t, const char*> items[] = {{110, "PackerFileVersion"}, {111, "RunnerFileVersion"}};
    for (const auto& [nameId, property] : items)
    {
        const std::string name = FindResourceString(nameId);
        XmlNode existing = root.SelectSingleNode("StartupInfoItem[@itemName=$name]", {{"name", name}});
        if (existing && !root.RemoveChild(existing))
            ThrowMessage(15008, 3);
        XmlNode item = AddStartupInfoItem(root, m_paradigm.GetPropertyText(property));
        if (!item)
            ThrowMessage(15008, 4);
        SetXmlAttribute(item, "itemName", name);
    }
    if (!doc->Save(path))
        ThrowMessage(15008, 5);
}

std::vector<std::string> CTaskRun::BuildKeepList(const std::string& taskPath) const
{
    std::vector<std::string> keep{Normal(taskPath),
                                  Normal(JoinPath(m_setup.paradigmFolder, CParadigmInfo::ContainerName))};
    for (size_t i = 0; i < m_paradigm.GetFileCount(); ++i)
    {
        std::string resolved =
            ResolveInsideFolder(m_setup.paradigmFolder, m_paradigm.GetFile(i)["relative"].get<std::string>());
        if (!resolved.empty())
            keep.push_back(Normal(resolved));
    }
    return keep;
}

std::string CTaskRun::PackOutput(const std::vector<std::string>& keep)
{
    const std::string folder = m_setup.paradigmFolder;
    const std::vector<std::string> found = FindFiles(folder, true, true, true);
    const std::string archive = JoinPath(m_setup.rootFolder, CreateGuidText() + ".zip");

    std::string archiveName;
    std::vector<std::string> packed;
    std::vector<ZipEntryRecord> entries;
    {
        CZipWriter writer(archive, kArchiveLevel);
        for (const std::string& file : found)
        {
            if (std::find(keep.begin(), keep.end(), Normal(file)) != keep.end())
                continue;
            if (EqualsText(GetFileExtension(file), kDataExtension, false))
                archiveName = GetFileStem(file) + "-" + LocalTimeText() + ".zip";
            writer.AddFile(file, GetRelativePath(folder, file));
            packed.push_back(file);
        }
        writer.Close();
        entries = writer.GetEntries();
    }
    // Nothing has been deleted yet: the output stays in the paradigm folder
    // and the temporary archive beside it.
    if (archiveName.empty())
        ThrowMessage(15004);

    std::string error;
    if (!CheckZipArchive(archive, entries, error))
        ThrowMessage(32008, archive + ": " + error);

    const std::string outputFolder = JoinPath(m_setup.desktopFolder, kOutputFolderName);
    CreateFolderTree(outputFolder);
    const std::string placed = CopyFileVerified(archive, outputFolder, archiveName, error);
    if (placed.empty())
        ThrowMessage(30003, JoinPath(outputFolder, archiveName) + " (" + error + ")");

    // The archive is safe on the desktop: only now do the packed files go,
    // then the temporary archive. A file that cannot be deleted stays (it
    // is packed again by a later run).
    for (const std::string& file : packed)
        ::unlink(file.c_str());
    ::unlink(archive.c_str());
    return placed;
}

TaskRunResult CTaskRun::Run(const std::string& stopInstructions, const std::string& failureMessage)
{
    TaskRunResult result;
    try
    {
        if (!IsGuidText(m_paradigm.GetPropertyText("ParadigmID")))
            ThrowMessage(15001);
        if (!PathExists(GetRuntimePath()))
            ThrowMessage(15002);
        const std::string task = GetTaskPath();
        if (task.empty() || !fs::is_regular_file(task))
            ThrowMessage(15003);

        WriteStartupInfo(task);

        const nlohmann::json machineInfo = m_paradigm.GetPropertyValue("includeMachineInfo");
        if (machineInfo.is_boolean() && machineInfo.get<bool>())
        {
            if (!WriteMachineInfo(JoinPath(m_setup.paradigmFolder, kMachineInfoName)))
                ThrowMessage(15006, -1);
        }

        const std::vector<std::string> keep = BuildKeepList(task);

        int32_t number = -1;
        std::string message;
        {
            auto client = std::make_unique<CRuntimeClient>();
            client->RunTask(GetRuntimePath(), task, m_setup.key, number, message);
        }
        if (number != 0)
            ThrowMessage(15005, number, message);

        result.archivePath = PackOutput(keep);
        result.outputFolder = GetFolderOfPath(result.archivePath);
        const std::string link = UrlEncode("file://" + result.outputFolder);
        result.text = ReplaceAll(TruncateMessage(tessaly::Format(
                                     ConvertNewlines(FindResourceString(104), true), stopInstructions)),
                                 "@folder", link);
        result.succeeded = true;
        return result;
    }
    catch (const CZvkSimpleException& e)
    {
        result.code = e.GetCode();
        result.text = LoadResourceMessage(103, e.GetMessage(), e.GetCode(), failureMessage);
    }
    catch (const std::exception& e)
    {
        result.code = 30000;
        result.text = LoadResourceMessage(103, std::string(e.what()), result.code, failureMessage);
    }
    result.succeeded = false;
    return result;
}

} // namespace trialplayer
