// The Run Task command: records the paradigm's version items, runs the task
// through the script host and moves the files the run wrote into one zip
// archive in the "Tessalite" folder on the desktop. Files an earlier run left
// in the paradigm folder are moved aside whole before the run, reported, and
// never archived.
#pragma once

#include "launcher/paradigm_info.h"
#include "launcher/runtime_client.h"
#include "launcher/script_key.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trialplayer
{

struct TaskRunSetup
{
    std::string programFolder;  // holds TrialCore.so
    std::string paradigmFolder; // holds the container, the task and its files
    std::string rootFolder;     // receives the temporary archive
    std::string desktopFolder;
    ScriptKey key;
};

// What a file was when the run started, to tell whether the run wrote it.
struct FileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified = 0; // nanoseconds
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

struct TaskRunResult
{
    bool succeeded = false;
    // The run was stopped with the abort keys; its data was still archived
    // (succeeded stays false, code is the engine's number).
    bool stopped = false;
    int32_t code = 0;         // the error's code on failure
    std::string text;         // the message shown to the user
    std::string archivePath;  // the archive on the desktop, on success
    std::string outputFolder; // the folder that holds it
};

class CTaskRun
{
public:
    CTaskRun(const CParadigmInfo& paradigm, TaskRunSetup setup);
    ~CTaskRun();
    CTaskRun(const CTaskRun&) = delete;
    CTaskRun& operator=(const CTaskRun&) = delete;

    // Runs the whole command; never throws. `stopInstructions` and
    // `failureMessage` are the dialog's texts (line breaks converted).
    TaskRunResult Run(const std::string& stopInstructions, const std::string& failureMessage);

    // The runtime library's path and the task file's path.
    std::string GetRuntimePath() const;
    std::string GetTaskPath() const;

private:
    // Takes the paradigm folder for this run until the object goes: a lock
    // on a file beside it, which the kernel drops when the process ends
    // however it ends, so a killed run never blocks the next. Raises 15032
    // when another run holds it, 15034 when it cannot be taken at all.
    void LockParadigmFolder();
    // Raises 15032 when a file among `candidates` is locked by a live
    // writer (a text data log being written): only a file whose writer is
    // gone is a leftover.
    void RefuseFilesBeingWritten(const std::vector<std::string>& candidates) const;
    void WriteStartupInfo(const std::string& taskPath);
    std::vector<std::string> BuildKeepList(const std::string& taskPath) const;
    std::string StartupInfoPath(const std::string& taskPath) const;
    // The files of the paradigm folder that are not the paradigm's own.
    std::vector<std::string> FindOutputCandidates(const std::vector<std::string>& keep) const;
    // Records every such file as it is before the run; returns those an
    // earlier run left (relative names), which this run does not archive.
    std::vector<std::string> TakeSnapshot(const std::vector<std::string>& keep);
    // Moves those files, keeping their relative names, into a new folder
    // beside the paradigm folder; returns that folder. Raises 15015 for a
    // file that cannot be moved.
    std::string MoveLeftoversAside(const std::vector<std::string>& leftovers);
    // Packs what the run wrote or changed, checks and places the archive;
    // returns the path on the desktop. A file whose name could lead out of
    // the folder when unpacked is left in place and listed in m_refused, a
    // link in m_refusedLinks.
    // Without a binary data file among them the archive is named after
    // `fallbackStem` when one is given (a stopped run's text log).
    std::string PackOutput(const std::vector<std::string>& keep, const std::string& fallbackStem = {});
    // Removes the paradigm's sub-folders that the removed files left empty.
    void RemoveEmptiedFolders(const std::vector<std::string>& removedFiles) const;
    // Removes the temporary archives ("{GUID}.zip") that an archiving cut
    // short by a kill or a power cut left in the root folder, and returns
    // their paths. One that a running launcher still writes is locked and
    // stays.
    std::vector<std::string> RemovePartialArchives() const;
    // Removes the partial copies of archives ("." NAME ".zip." six
    // characters) that a launcher killed while copying to the desktop left
    // in the output folder there, and returns their paths; one that a
    // running launcher still writes is locked and stays.
    std::vector<std::string> RemovePartialCopies() const;
    // Removes, in the paradigm folder and its sub-folders, the temporary
    // files that a killed conversion left (its binary data file and export
    // half written); one a live writer still holds stays.
    void RemoveDeadWritersFiles() const;
    // The text logs among the engine's ";"-joined output files that this run
    // wrote inside the paradigm folder.
    std::vector<std::string> FindRunLogs(const std::string& outputFiles) const;
    // What a failure after the run was reached adds to its message: where
    // the run's files are and how its data logs that are not converted yet
    // convert; and where an earlier run's files went.
    std::string DescribeKeptFiles(const std::string& outputFiles) const;
    // Whether the paradigm folder holds a file the run wrote or changed
    // (the launcher's own start-up information aside).
    bool WroteFiles() const;
    // Converts each text log of a stopped run (from the engine's ";"-joined
    // output files, only logs this run wrote inside the paradigm folder and
    // not converted yet) with the converter beside the launcher; returns the
    // stem of the first such log.
    std::string ConvertStoppedRunLogs(const std::string& outputFiles);

    const CParadigmInfo& m_paradigm;
    TaskRunSetup m_setup;
    std::vector<std::string> m_keep;
    std::map<std::string, FileStamp> m_before;
    std::vector<std::string> m_refused;
    // Links found among what the run left: never packed, never followed.
    std::vector<std::string> m_refusedLinks;
    // Where an earlier run's files were moved before this run; empty when
    // there were none.
    std::string m_aside;
    // The engine was reached: the run may have written files.
    bool m_runReached = false;
    // The data file's name was cut so that the archive's name fits the
    // file system's limit for a name, m_nameLimit bytes.
    bool m_archiveNameShortened = false;
    size_t m_nameLimit = 0;
    // The lock file beside the paradigm folder, open for writing and locked
    // while this run uses the folder; and the folder itself, locked as a
    // launcher of an earlier release locks it.
    int m_folderLock = -1;
    std::string m_folderLockPath;
    int m_folderDirLock = -1;
};

// The lines that say where a script's error lies ("Error line: 102",
// "Error column: ...", "File line: 261"), each after a line end; empty when
// the error names no line.
std::string DescribeErrorPlace(const ScriptError& error);

// The path `name` names inside `folder`, or empty when it would lead out of
// the folder (absolute, "..", or through a link to elsewhere).
std::string ResolveInsideFolder(const std::string& folder, const std::string& name);

} // namespace trialplayer
