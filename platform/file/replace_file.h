// Writing a file that holds results: the bytes go to a hidden temporary file
// beside the target, are flushed to the disk and then renamed over the
// target, so a crash never leaves a half-written file under the real name
// (nor a visible stray file that a later run could take for output).
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tessaly
{

// The permission bits a new file is created with, before the umask takes
// its share: results are the user's data, and the user's umask decides who
// else may read them.
constexpr mode_t kNewFileMode = 0666;

// How many bytes a ReplacementFile's temporary name ("." + the target's
// name + "." + six characters) is longer than its target's name.
constexpr size_t kTemporaryNameExtra = 8;

// The longest file name, in bytes, that the file system holding folder
// takes (NAME_MAX where the folder cannot tell).
size_t NameLimitIn(const std::filesystem::path& folder);

// Replaces (or creates) path with bytes. An existing file keeps its
// permission bits; a new one gets newMode less the umask. Returns false,
// leaving any old file untouched and no temporary file behind, when any step
// fails; errno then holds the system's reason.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         mode_t newMode = kNewFileMode);

// A file produced whole and written piece by piece: the pieces go to a hidden
// temporary file beside the target, and Commit puts it under the real name
// in one step. Destroyed without a successful Commit, it removes the
// temporary file and leaves any old target untouched.
//
// The temporary file is "." + the target's name + "." + six letters or
// digits, locked (flock) from before it can be seen under that name until it
// has its real name. A process killed while writing leaves its temporary
// file behind, unlocked: the next ReplacementFile for the same target removes
// such leftovers at once, but only regular files of the same user, of
// exactly that pattern, marked as the system's own (MarkTemporary) and
// locked by no one, so nothing another writer still works on goes, and no
// file a script named that way. On a file system without locks nothing is
// removed.
class ReplacementFile
{
public:
    // Creates the temporary file with newMode less the umask; IsOpen tells
    // whether that worked (errno holds the reason when not).
    explicit ReplacementFile(const std::filesystem::path& path, mode_t newMode = kNewFileMode);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    bool IsOpen() const { return m_fd >= 0; }
    // The temporary file's descriptor, for writing; -1 when not open.
    int Fd() const { return m_fd; }
    const std::string& TemporaryPath() const { return m_temp; }
    // Flushes the temporary file to the disk, gives it the old target's
    // permission bits (a new one keeps its own), renames it over the target
    // and flushes the folder. false, with the temporary file removed and
    // the old target untouched, when any step fails or it is not open.
    bool Commit();
    // The same, except that the file is put under the real name only when
    // no file stands there: false with errno EEXIST (the temporary file
    // removed) when one does, so nothing is ever overwritten.
    bool CommitNew();
    // Has Commit first give a file that stands under the name a name of its
    // own, as KeepAside does, so that nothing is replaced without a copy;
    // when the commit then fails, the extra name goes again. The new file
    // keeps its own permission bits then.
    void KeepOldAside() { m_keepOld = true; }
    // The name the old file got at the last Commit; empty when none.
    const std::string& KeptAside() const { return m_keptAside; }
    // Removes the temporary file now.
    void Abandon();
    // Counts bytes written to Fd and, every few megabytes, starts writing
    // them to the disk without waiting, so that the disk works while the
    // rest is made and Commit's flush has only the tail left to wait for.
    // Bytes still in a caller's buffer simply go with a later writeback.
    void CountWritten(size_t bytes);
    // Waits until everything written so far is on the disk; Commit's own
    // flush then has only the file's size and name left to write. A thread
    // of its own may call it while others work. false on a failure (errno).
    bool Flush();

private:
    bool Publish(bool replace);

    std::filesystem::path m_path;
    std::filesystem::path m_folder;
    std::string m_temp;
    std::string m_keptAside;
    bool m_keepOld = false;
    int m_fd = -1;
    size_t m_unsynced = 0;
};

// Creates path with bytes, only when no file stands there (false with errno
// EEXIST when one does); otherwise as ReplaceFileContents.
bool CreateFileContents(const std::filesystem::path& path, std::string_view bytes,
                        mode_t newMode = kNewFileMode);

// Whether a file name has the form of a temporary file of a ReplacementFile
// ("." + a target's name + "." + six letters or digits). A script can give
// a file such a name too ("notes.backup" hidden): the form alone never
// makes a file a temporary one, IsSystemTemporary does.
bool IsTemporaryFileName(std::string_view name);

// Marks the open file as a temporary file of the system's own: an extended
// attribute that no script can set. false where the file system keeps no
// such attributes; the file is then never taken for a temporary one (it is
// kept, and archived, like any result).
bool MarkTemporary(int fd);
// Whether path is a temporary file the system made: its name has the form
// above and it carries the mark. Only such a file is ever skipped as no
// result, or removed as a dead writer's.
bool IsSystemTemporary(const std::filesystem::path& path);

// Removes what killed writers left beside path as described above; the
// number removed. ReplacementFile does this itself.
size_t RemoveStaleTemporaries(const std::filesystem::path& path);
// The same for every target in folder (not its sub-folders) whose name ends
// in one of the given endings (".tsdx3"): the temporary files of writers
// that died there, whatever file they were writing. The number removed;
// their paths are added to removed when it is given.
size_t RemoveStaleTemporariesIn(const std::filesystem::path& folder,
                                std::initializer_list<std::string_view> endings,
                                std::vector<std::filesystem::path>* removed = nullptr);
// The same for every target in folder whose name isTarget takes: for a
// writer whose targets' names have a form of their own, so that only its own
// leftovers go, never another program's file that merely looks like one.
size_t RemoveStaleTemporariesIn(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view target)>& isTarget,
                                std::vector<std::filesystem::path>* removed = nullptr);

// Creates path anew (never over anything that stands there: -1 with errno
// EEXIST) with newMode less the umask, marked as a temporary file of the
// system's own (MarkTemporary), locked (flock) by the descriptor it returns, and checked once locked to be still the file under the name: a
// cleaner that took it for a dead writer's in the moment before the lock
// has removed only a name that is then made again. A lock the file system
// refuses for any reason is -1 with that errno, and no file is left.
int CreateLockedFile(const std::filesystem::path& path, mode_t newMode = kNewFileMode);

// Removes path when it is a regular file of this user that nobody holds
// locked, checked and removed under the lock; false otherwise (a file a
// live writer holds, a link, a file system without locks).
bool RemoveUnlockedFile(const std::filesystem::path& path);

// Gives whatever stands at path (a file, or a link, which is not followed)
// a second name beside it, "<name>.previous-<n>" with the first free n, so
// that a later write under the name loses nothing: the old file stays under
// both names until the name is replaced. aside receives the new name; it is
// empty when nothing stood there. 0 on success, else the errno.
int KeepAside(const std::filesystem::path& path, std::string& aside);
// The name KeepAside would give path now: "<name>.previous-<n>" with the
// first n under which nothing stands.
std::string FreeAsideName(const std::filesystem::path& path);

// Writes all of bytes to fd, retrying after interruptions; false on any error.
bool WriteAll(int fd, const void* bytes, size_t size);

} // namespace tessaly
