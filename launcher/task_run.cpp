#include "launcher/task_run.h"

#include "common/path.h"
#include "launcher/launcher_utils.h"
#include "launcher/launcher_xml.h"
#include "launcher/message_dlg.h"
#include "launcher/messages.h"
#include "launcher/output_files.h"
#include "launcher/runtime_client.h"
#include "launcher/zip_check.h"
#include "launcher/zip_writer.h"
#include "launcher/zvk_simple_exception.h"
#include "platform/dialog/dialog.h"
#include "platform/file/replace_file.h"
#include "platform/text/utf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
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
// The engine's number for a run the participant or researcher stopped with
// the abort keys: the run ended cleanly, and what it logged is kept.
constexpr int32_t kTaskStoppedByUser = 10004;
// Converts a text data log into the binary data file and the export; it is
// built and shipped beside the launcher.
constexpr const char* kConverterName = "tessaly-convert";

std::string Normal(const std::string& path)
{
    return fs::path(NormalizeSeparators(path)).lexically_normal().generic_string();
}

// A found file's path as it is, only "." and ".." steps of the folder part
// folded: its name is never re-read with "\\" as a separator.
std::string Plain(const std::string& path)
{
    return fs::path(path).lexically_normal().generic_string();
}

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0)
    {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
        stamp.changed = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
    }
    return stamp;
}

// Whether the log's binary data file stands beside it: the log was
// converted (by the run itself, or by the launcher after a stopped run).
bool IsConverted(const std::string& log)
{
    return PathExists(log.substr(0, log.size() - 4) + kDataExtension);
}

std::string ListOf(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "\n") + name;
    return text;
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

// The archive on the desktop is named after a data file and the time; it is
// never hidden, whatever the data file's name. A name longer than `room`
// bytes would not be taken by the file system (its copy is written under a
// temporary name longer still): the part taken from the data file's name is
// then cut, at a character's end, so that the date-time and the extension
// stay whole; `shortened` says so. Every name that fits stays as it was.
std::string ArchiveName(std::string stem, const std::string& time, size_t room, bool& shortened)
{
    stem.erase(0, stem.find_first_not_of('.'));
    if (stem.empty())
        stem = "Data";
    const std::string tail = "-" + time + ".zip";
    shortened = stem.size() + tail.size() > room && room > tail.size();
    if (shortened)
        stem = std::string(tessaly::Utf8Prefix(stem, room - tail.size()));
    return stem + tail;
}

// Whether a name has the form ArchiveName gives: anything (the data file's
// part), "-", the date-time as LocalTimeText writes it, ".zip".
bool IsArchiveName(std::string_view name)
{
    static constexpr std::string_view kForm = "-dddd-dd-dd-dd-dd-dd.zip";
    if (name.size() < kForm.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kForm.size());
    for (size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(tail[i])) : tail[i] != kForm[i])
            return false;
    return true;
}

} // namespace

std::string DescribeErrorPlace(const ScriptError& error)
{
    std::string text;
    if (error.line > 0)
        text += "\n" + LoadResourceMessage(15018, error.line);
    if (error.line > 0 && error.column > 0)
        text += "\n" + LoadResourceMessage(15019, error.column);
    if (error.fileLine > 0)
        text += "\n" + LoadResourceMessage(15020, error.fileLine);
    return text;
}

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

namespace
{

// A name inside the folder by its text that a link on its way takes out.
bool IsLinkOutOfFolder(const std::string& folder, const std::string& name)
{
    const std::string relative = NormalizeSeparators(name);
    if (relative.empty() || relative.front() == '/')
        return false;
    const fs::path base = fs::path(Normal(folder));
    const fs::path joined = (base / relative).lexically_normal();
    const fs::path rel = joined.lexically_relative(base);
    // Inside by its name: only a link on its way can have taken it out.
    return !rel.empty() && *rel.begin() != ".." && ResolveInsideFolder(folder, name).empty();
}

} // namespace

CTaskRun::CTaskRun(const CParadigmInfo& paradigm, TaskRunSetup setup)
    : m_paradigm(paradigm), m_setup(std::move(setup))
{
}

CTaskRun::~CTaskRun()
{
    if (m_folderDirLock >= 0)
        ::close(m_folderDirLock);
    if (m_folderLock >= 0)
    {
        // The name goes while this run still holds it: a launcher that
        // opened it meanwhile finds, once it has the lock, that the name is
        // no longer its file, and takes the name anew.
        ::unlink(m_folderLockPath.c_str());
        ::close(m_folderLock);
    }
}

void CTaskRun::LockParadigmFolder()
{
    // A second launcher on the same folder would take this run's live files
    // for an earlier run's, move them aside, and archive or delete what the
    // other participant is still writing: one run at a time, the second
    // refused before it changes anything. The lock is taken on a file
    // opened for writing beside the folder (some network file systems lock
    // only such a file), and a lock that cannot be taken for any reason but
    // another run's holding it stops the start too: without it nothing
    // would keep a second start out.
    const std::string folder = Plain(m_setup.paradigmFolder);
    const std::string lockPath =
        JoinPath(m_setup.rootFolder, "." + fs::path(folder).filename().string() + ".TrialPlayer-lock");
    for (int attempt = 0; attempt < 8 && m_folderLock < 0; ++attempt)
    {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            ThrowMessage(15034, folder, std::string(std::strerror(errno)));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                ThrowMessage(15032, folder);
            ThrowMessage(15034, folder, std::string(std::strerror(error)));
        }
        // A run that ended removed the name while it held the lock: a lock
        // on the file it had is no lock on the name now.
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        {
            m_folderLock = fd;
            m_folderLockPath = lockPath;
        }
        else
            ::close(fd);
    }
    if (m_folderLock < 0)
        ThrowMessage(15032, folder);
    // A launcher of an earlier release locks the folder itself.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0)
    {
        m_folderDirLock = dirFd;
        return;
    }
    const int error = errno;
    ::close(dirFd);
    if (error == EWOULDBLOCK)
        ThrowMessage(15032, folder);
}

void CTaskRun::RefuseFilesBeingWritten(const std::vector<std::string>& candidates) const
{
    for (const std::string& file : candidates)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            ThrowMessage(15032, Plain(m_setup.paradigmFolder));
    }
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
    const std::string path = StartupInfoPath(taskPath);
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
    {
        // A full disk or a file-size limit: the system's reason, and which
        // file, say what to mend.
        const int error = errno;
        throw CZvkSimpleException(15008, LoadResourceMessage(15017, path, std::string(std::strerror(error))));
    }
}

std::vector<std::string> CTaskRun::FindOutputCandidates(const std::vector<std::string>& keep) const
{
    std::vector<std::string> found;
    // Links too: one is moved aside before a run like any other leftover and
    // refused by name after it, never followed and never passed over. Hidden
    // files and folders too: a data file named ".x.tsdx3", or in ".data/",
    // is the participant's data like any other. Only a file the system
    // itself still writes under a temporary name, or what a killed writer
    // of its own left under one, is no output: told by the mark only the
    // system sets, never by the name's form, which a script's file
    // (".notes.backup") can have too.
    for (const std::string& file : FindFiles(m_setup.paradigmFolder, true, false, true, true))
        if (std::find(keep.begin(), keep.end(), Plain(file)) == keep.end() &&
            !tessaly::IsSystemTemporary(file))
            found.push_back(file);
    return found;
}

std::vector<std::string> CTaskRun::TakeSnapshot(const std::vector<std::string>& keep)
{
    m_before.clear();
    std::vector<std::string> leftovers;
    const std::string startupInfo = Plain(StartupInfoPath(GetTaskPath()));
    const std::string machineInfo = Plain(JoinPath(m_setup.paradigmFolder, kMachineInfoName));
    std::vector<std::string> ownFiles;
    for (const std::string& file : FindOutputCandidates(keep))
    {
        m_before[Plain(file)] = StampOf(file);
        const std::string relative =
            fs::path(Plain(file)).lexically_relative(Plain(m_setup.paradigmFolder)).generic_string();
        // The launcher rewrites these two itself before every run: alone
        // they are no sign of an earlier run, but beside its other files
        // they are that run's and go aside with them.
        if (Plain(file) != startupInfo && Plain(file) != machineInfo)
            leftovers.push_back(relative);
        else
            ownFiles.push_back(relative);
    }
    if (!leftovers.empty())
        leftovers.insert(leftovers.end(), ownFiles.begin(), ownFiles.end());
    return leftovers;
}

std::string CTaskRun::MoveLeftoversAside(const std::vector<std::string>& leftovers)
{
    // Left in place, an earlier participant's file could be appended to or
    // overwritten by this run's script under the same name, and the result
    // archived as this participant's. Moved beside the paradigm folder, it
    // stays whole and out of every later run's way.
    const fs::path folder = fs::path(Plain(m_setup.paradigmFolder));
    const std::string stem = folder.filename().string() + "-earlier-run-" + LocalTimeText();
    fs::path aside = fs::path(Normal(m_setup.rootFolder)) / stem;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
        aside = fs::path(Normal(m_setup.rootFolder)) / (stem + "-" + std::to_string(n));
    for (const std::string& relative : leftovers)
    {
        // The name as found: a backslash in it is part of the name.
        if (relative.empty() || relative.starts_with("../") || relative.starts_with('/'))
            ThrowMessage(15015, relative, aside.string());
        const fs::path from = folder / relative;
        const fs::path to = aside / relative;
        fs::create_directories(to.parent_path(), ec);
        // A rename moves the file whole or not at all; a file that cannot be
        // moved stops the run before the script could touch it.
        if (ec || ::rename(from.c_str(), to.c_str()) != 0)
            ThrowMessage(15015, from.string(), aside.string());
        m_before.erase(Plain(from.string()));
    }
    return aside.string();
}

std::string CTaskRun::StartupInfoPath(const std::string& taskPath) const
{
    // Beside the task: the run reads it from its current folder, which is
    // the task's (the paradigm folder, or the sub-folder the task is in).
    return JoinPath(GetFolderOfPath(taskPath), GetFileStem(taskPath) + ".startupInfo3");
}

std::vector<std::string> CTaskRun::BuildKeepList(const std::string& taskPath) const
{
    std::vector<std::string> keep{Normal(taskPath),
                                  Normal(JoinPath(m_setup.paradigmFolder, CParadigmInfo::ContainerName))};
    for (size_t i = 0; i < m_paradigm.GetFileCount(); ++i)
    {
        const std::string relative = m_paradigm.GetFile(i)["relative"].get<std::string>();
        std::string resolved = ResolveInsideFolder(m_setup.paradigmFolder, relative);
        if (!resolved.empty())
            keep.push_back(Normal(resolved));
        else if (IsLinkOutOfFolder(m_setup.paradigmFolder, relative))
            ThrowMessage(15030, relative);
    }
    return keep;
}

std::string CTaskRun::PackOutput(const std::vector<std::string>& keep, const std::string& fallbackStem)
{
    const std::string folder = m_setup.paradigmFolder;
    // The temporary archive never outlives this call: on success it has been
    // copied to the desktop, on failure the files it held are all still in
    // the paradigm folder. It is locked from before its name can be seen
    // until it goes, and written through that very descriptor, so that a
    // launcher starting beside this one (of another copy of the study in
    // the same parent folder) takes it for a leftover only when a launcher
    // killed part way left it behind.
    struct RemoveArchive
    {
        std::string path;
        int lock = -1;
        ~RemoveArchive()
        {
            if (lock < 0)
                return;
            ::unlink(path.c_str());
            ::close(lock);
        }
    } removeArchive;
    for (int attempt = 0; attempt < 8 && removeArchive.lock < 0; ++attempt)
    {
        removeArchive.path = JoinPath(m_setup.rootFolder, CreateGuidText() + ".zip");
        removeArchive.lock = tessaly::CreateLockedFile(removeArchive.path, 0644);
        if (removeArchive.lock < 0 && errno != EEXIST)
            break;
    }
    const std::string& archive = removeArchive.path;

    // Only what this run wrote or changed: an earlier run's files stay out.
    std::vector<std::pair<std::string, std::string>> toPack; // path, entry name
    for (const std::string& file : FindOutputCandidates(keep))
    {
        auto before = m_before.find(Plain(file));
        if (before != m_before.end() && before->second == StampOf(file))
            continue;
        const std::string entry = fs::path(file).lexically_relative(folder).generic_string();
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(file, ec)))
        {
            m_refusedLinks.push_back(entry);
            continue;
        }
        if (!IsSafeEntryName(entry))
        {
            m_refused.push_back(entry);
            continue;
        }
        toPack.emplace_back(file, entry);
    }

    std::string archiveStem;
    for (const auto& [file, entry] : toPack)
        if (EqualsText(GetFileExtension(file), kDataExtension, false))
            archiveStem = GetFileStem(file);
    if (archiveStem.empty() && !fallbackStem.empty() && !toPack.empty())
        archiveStem = fallbackStem;
    // Nothing has been written or deleted yet: the output stays in the
    // paradigm folder.
    if (archiveStem.empty())
        ThrowMessage(15004);
    if (removeArchive.lock < 0)
        throw CZvkSimpleException(32002,
                                  LoadResourceMessage(32002, archive) + " (" + std::strerror(errno) + ")");
    // The time the packing began, as the archive has always been named.
    const std::string archiveTime = LocalTimeText();
    std::vector<std::string> packed;
    std::vector<ZipEntryRecord> entries;
    {
        CZipWriter writer(removeArchive.lock, archive, kArchiveLevel);
        for (const auto& [file, entry] : toPack)
        {
            writer.AddFile(file, entry);
            packed.push_back(file);
        }
        writer.Close();
        entries = writer.GetEntries();
    }

    std::string error;
    if (!CheckZipArchive(archive, entries, error))
        ThrowMessage(32008, archive + ": " + error);

    const std::string outputFolder = JoinPath(m_setup.desktopFolder, kOutputFolderName);
    CreateFolderTree(outputFolder);
    // The copy is written under a temporary name beside it: that name must
    // fit too.
    m_nameLimit = tessaly::NameLimitIn(outputFolder);
    const std::string archiveName = ArchiveName(
        archiveStem, archiveTime, m_nameLimit - std::min(m_nameLimit, tessaly::kTemporaryNameExtra),
        m_archiveNameShortened);
    const std::string placed = CopyFileVerified(archive, outputFolder, archiveName, error);
    if (placed.empty())
        ThrowMessage(30003, JoinPath(outputFolder, archiveName) + " (" + error + ")");

    // The archive is safe on the desktop: only now do the packed files go.
    // A file that cannot be deleted stays (it is packed again by a later
    // run).
    for (const std::string& file : packed)
        ::unlink(file.c_str());
    RemoveEmptiedFolders(packed);
    return placed;
}

void CTaskRun::RemoveEmptiedFolders(const std::vector<std::string>& removedFiles) const
{
    // A sub-folder of the paradigm folder that held only archived files (the
    // frame images' folder, for one) goes with them, so the next run starts
    // from the paradigm as it came. rmdir removes only an empty folder:
    // nothing that still holds a file is touched, nor the paradigm folder.
    const fs::path top = fs::path(Plain(m_setup.paradigmFolder));
    for (const std::string& file : removedFiles)
    {
        fs::path at = fs::path(Plain(file)).parent_path();
        while (at != top && at.string().starts_with(top.string() + "/") && ::rmdir(at.c_str()) == 0)
            at = at.parent_path();
    }
}

std::vector<std::string> CTaskRun::RemovePartialArchives() const
{
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(Normal(m_setup.rootFolder), ec), end; !ec && it != end; it.increment(ec))
    {
        // Only the launcher's own temporary names: "{" GUID "}.zip".
        const fs::path path = it->path();
        const std::string stem = path.stem().string();
        if (path.extension() != ".zip" || stem.size() != 38 || stem.front() != '{' || !IsGuidText(stem))
            continue;
        // Never data: until an archive is safe on the desktop, every file it
        // holds stays in the paradigm folder. One a live launcher writes is
        // locked and stays, and so does every one where locks do not work.
        if (tessaly::RemoveUnlockedFile(path))
            removed.push_back(path.string());
    }
    return removed;
}

std::vector<std::string> CTaskRun::RemovePartialCopies() const
{
    // The copy on the desktop is written under a hidden temporary name,
    // locked while it is written: one that nobody holds is what a launcher
    // killed during the copy left. A launcher of another paradigm copying
    // into the same folder holds its own, which stays.
    // Only the copies of archives: another program's file in that folder
    // that merely looks like a partial copy is none of ours.
    std::vector<fs::path> removed;
    tessaly::RemoveStaleTemporariesIn(JoinPath(m_setup.desktopFolder, kOutputFolderName), IsArchiveName,
                                      &removed);
    std::vector<std::string> paths;
    for (const fs::path& path : removed)
        paths.push_back(path.string());
    return paths;
}

void CTaskRun::RemoveDeadWritersFiles() const
{
    // The binary data file and the export are written under a hidden
    // temporary name, locked while written; one that nobody holds is what a
    // killed conversion left, never the only copy of anything (its log is
    // still there), and never taken for output.
    std::vector<fs::path> folders{fs::path(Normal(m_setup.paradigmFolder))};
    for (size_t next = 0; next < folders.size(); ++next)
    {
        tessaly::RemoveStaleTemporariesIn(folders[next], {kDataExtension, ".txt"});
        std::error_code ec;
        for (fs::directory_iterator it(folders[next], ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code typeEc;
            if (it->symlink_status(typeEc).type() == fs::file_type::directory)
                folders.push_back(it->path());
        }
    }
}

std::vector<std::string> CTaskRun::FindRunLogs(const std::string& outputFiles) const
{
    const fs::path folder = fs::path(Plain(m_setup.paradigmFolder));
    std::vector<std::string> logs;
    size_t start = 0;
    while (start <= outputFiles.size())
    {
        size_t end = outputFiles.find(';', start);
        if (end == std::string::npos)
            end = outputFiles.size();
        const std::string listed = outputFiles.substr(start, end - start);
        start = end + 1;
        // Only a text log this run wrote inside the paradigm folder: the
        // list comes from the script, and nothing outside the folder is
        // read or written on its word. An export ("NAME-Export.txt" beside
        // "NAME.txt") is no log: the converter reads the log.
        if (!EqualsText(GetFileExtension(listed), ".txt", false))
            continue;
        const std::string exportSuffix = "-Export.txt";
        if (listed.size() > exportSuffix.size() &&
            EqualsText(listed.substr(listed.size() - exportSuffix.size()), exportSuffix, false) &&
            PathExists(listed.substr(0, listed.size() - exportSuffix.size()) + ".txt"))
            continue;
        const fs::path named(listed);
        const std::string relative =
            named.is_absolute() ? named.lexically_normal().lexically_relative(folder).generic_string()
                                : listed;
        const std::string log = ResolveInsideFolder(folder.string(), relative);
        if (log.empty() || !fs::is_regular_file(fs::symlink_status(log)))
            continue;
        auto before = m_before.find(Plain(log));
        if (before != m_before.end() && before->second == StampOf(log))
            continue;
        if (std::find(logs.begin(), logs.end(), log) == logs.end())
            logs.push_back(log);
    }
    return logs;
}

bool CTaskRun::WroteFiles() const
{
    const std::string startupInfo = Plain(StartupInfoPath(GetTaskPath()));
    for (const std::string& file : FindOutputCandidates(m_keep))
    {
        auto before = m_before.find(Plain(file));
        if (Plain(file) != startupInfo && (before == m_before.end() || !(before->second == StampOf(file))))
            return true;
    }
    return false;
}

std::string CTaskRun::DescribeKeptFiles(const std::string& outputFiles) const
{
    std::string text;
    if (m_runReached && WroteFiles())
    {
        // The run writes into its current folder, the task's.
        text += "\n\n" + LoadResourceMessage(15021, Plain(GetFolderOfPath(GetTaskPath())));
        // The same conversion fails on a disk that is full: the second form
        // writes into a folder elsewhere, the user's home folder when it is
        // on another disk with room (for the logs twice over, and some),
        // else FOLDER for one to pick.
        std::string commands;
        std::string elsewhere;
        const std::string converter = ShellWord(JoinPath(m_setup.programFolder, kConverterName));
        // Only the data logs that still want converting: not a text file
        // the script wrote for itself, nor a log whose data file is there.
        std::vector<std::string> logs = FindRunLogs(outputFiles);
        std::erase_if(logs, [](const std::string& log) { return !IsTextDataLog(log) || IsConverted(log); });
        unsigned long long needed = 1u << 20;
        for (const std::string& log : logs)
        {
            std::error_code ec;
            const auto size = fs::file_size(log, ec);
            needed += ec ? 0 : 2 * size;
        }
        const std::string room = logs.empty() ? std::string() : FolderWithRoom(logs.front(), needed);
        for (const std::string& log : logs)
        {
            commands += (commands.empty() ? "" : "\n") + converter + " -e " + ShellWord(log);
            elsewhere += (elsewhere.empty() ? "" : "\n") + converter + " -e -d " +
                         (room.empty() ? "FOLDER" : ShellWord(room)) + " " + ShellWord(log);
        }
        if (!commands.empty())
            text += "\n" + LoadResourceMessage(15022, commands) + "\n" +
                    LoadResourceMessage(15028, room.empty() ? "FOLDER" : room, elsewhere);
    }
    if (!m_aside.empty())
        text += "\n\n" + LoadResourceMessage(15023, m_aside);
    return text;
}

std::string CTaskRun::ConvertStoppedRunLogs(const std::string& outputFiles)
{
    std::string firstStem;
    for (const std::string& log : FindRunLogs(outputFiles))
    {
        if (firstStem.empty())
            firstStem = GetFileStem(log);
        // A data file the script converted itself before it was stopped
        // stays as it is.
        if (IsConverted(log))
            continue;
        // The converter writes the binary file and the export under their
        // names only when they are complete; a log cut inside a frame still
        // gives every complete frame (status 2). When it cannot run, the
        // text log alone is archived and converts later.
        const int status =
            SpawnAndWait({JoinPath(m_setup.programFolder, kConverterName), "-q", "-e", "--", log});
        if (status != 0 && status != 2)
            std::fprintf(stderr,
                         "TrialPlayer: %s could not be converted (status %d); it is archived as text\n",
                         log.c_str(), status);
    }
    return firstStem;
}

TaskRunResult CTaskRun::Run(const std::string& stopInstructions, const std::string& failureMessage)
{
    TaskRunResult result;
    RunDetails details;
    try
    {
        if (!IsGuidText(m_paradigm.GetPropertyText("ParadigmID")))
            ThrowMessage(15001);
        if (!PathExists(GetRuntimePath()))
            ThrowMessage(15002);
        const std::string task = GetTaskPath();
        if (task.empty() || !fs::is_regular_file(task))
            ThrowMessage(15003);
        if (ReadTaskScriptBytes(task).empty())
            ThrowMessage(15013, task);

        // Before anything in the folder is touched.
        LockParadigmFolder();
        const std::vector<std::string>& keep = m_keep = BuildKeepList(task);
        RefuseFilesBeingWritten(FindOutputCandidates(keep));

        RemoveDeadWritersFiles();
        std::vector<std::string> partial = RemovePartialArchives();
        const std::vector<std::string> partialCopies = RemovePartialCopies();
        partial.insert(partial.end(), partialCopies.begin(), partialCopies.end());
        if (!partial.empty())
            tessaly::ShowMessageBox(LoadResourceMessage(15024, ListOf(partial)), "Tessalite",
                                    tessaly::DialogOk);

        const std::vector<std::string> leftovers = TakeSnapshot(keep);
        if (!leftovers.empty())
        {
            m_aside = MoveLeftoversAside(leftovers);
            tessaly::ShowMessageBox(LoadResourceMessage(15011, m_aside, ListOf(leftovers)), "Tessalite",
                                    tessaly::DialogOk);
        }

        WriteStartupInfo(task);

        const nlohmann::json machineInfo = m_paradigm.GetPropertyValue("includeMachineInfo");
        if (machineInfo.is_boolean() && machineInfo.get<bool>())
        {
            if (!WriteMachineInfo(JoinPath(m_setup.paradigmFolder, kMachineInfoName)))
                ThrowMessage(15006, -1);
        }

        int32_t number = -1;
        std::string message;
        {
            auto client = std::make_unique<CRuntimeClient>();
            client->RunTask(GetRuntimePath(), task, m_setup.key, number, message, &details);
        }
        // The engine was never reached: the runtime failed to load or start.
        if (number == -1 && message.empty())
            ThrowMessage(15014, GetRuntimePath());
        m_runReached = true;
        // A run stopped by a signal leaves its files where they are: the
        // process is being asked to end now, not to convert and pack.
        const bool stopped = number == kTaskStoppedByUser && !details.interrupted;
        if ((number != 0 || details.failed) && !stopped)
            throw CZvkSimpleException(15005, LoadResourceMessage(15005, number, message) +
                                                 DescribeErrorPlace(details.error));

        // A stopped run never reached its own conversion: its logs are
        // converted here, so that its archive holds the same three files. A
        // run whose own conversion failed archives its text logs instead.
        std::string logStem;
        if (stopped)
            logStem = ConvertStoppedRunLogs(details.outputFiles);
        else if (const std::vector<std::string> logs = FindRunLogs(details.outputFiles);
                 !details.notices.empty() && !logs.empty())
            logStem = GetFileStem(logs.front());
        try
        {
            result.archivePath = PackOutput(keep, logStem);
        }
        catch (const CZvkSimpleException& e)
        {
            // The task ran to its end (or was stopped): it did not fail, and
            // its data is all kept where it was written.
            result.code = e.GetCode();
            std::string text = LoadResourceMessage(15025, e.GetMessage(), e.GetCode(), failureMessage);
            if (!details.notices.empty())
                text += "\n\n" + LoadResourceMessage(15026, details.notices);
            result.text = text + DescribeKeptFiles(details.outputFiles);
            result.succeeded = false;
            return result;
        }
        result.outputFolder = GetFolderOfPath(result.archivePath);
        const std::string link = UrlEncode("file://" + result.outputFolder);
        std::string text =
            stopped ? ConvertNewlines(LoadResourceMessage(15016, number, message), true)
                    : tessaly::Format(ConvertNewlines(FindResourceString(104), true), stopInstructions);
        if (m_archiveNameShortened)
            text += "\r\n\r\n" +
                    ConvertNewlines(LoadResourceMessage(15033, static_cast<int32_t>(m_nameLimit),
                                                        fs::path(result.archivePath).filename().string()),
                                    true);
        if (!details.notices.empty())
        {
            // The run's files have gone from the paradigm folder into the
            // archive: a notice names each as the archive holds it, so that
            // what it advises (tessaly-convert on the log) is done on the
            // archive's copy and not on a path that no longer exists.
            const std::string notices =
                ReplaceAll(details.notices, (fs::path(Plain(m_setup.paradigmFolder)) / "").string(), "");
            text += "\r\n\r\n" + ConvertNewlines(LoadResourceMessage(15027, notices), true);
        }
        if (!m_refused.empty())
            text += "\r\n\r\n" + ConvertNewlines(LoadResourceMessage(15012, ListOf(m_refused)), true);
        if (!m_refusedLinks.empty())
            text += "\r\n\r\n" + ConvertNewlines(LoadResourceMessage(15031, ListOf(m_refusedLinks)), true);
        result.text = ReplaceAll(TruncateMessage(text), "@folder", link);
        result.stopped = stopped;
        result.code = stopped ? number : 0;
        result.succeeded = !stopped;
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
    // Whatever failed, the user learns where the data is.
    try
    {
        result.text += DescribeKeptFiles(details.outputFiles);
    }
    catch (const std::exception&)
    {
    }
    result.succeeded = false;
    return result;
}

} // namespace trialplayer
