// Opening files and folders strictly below a folder held open: the way to
// the file is walked from that folder's descriptor one name at a time, and
// no name on it may be a symbolic link, "..", or absolute. What is opened is
// then what was checked, even when a folder on the way is swapped for a link
// in the moment between a check by name and the open.
#pragma once

#include "platform/file/replace_file.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tessaly
{

// Opens the folder `relative` below the folder rootFd (an empty or "." name
// is rootFd's folder itself). Every name on the way must be a real folder:
// a symbolic link is refused with ELOOP, a ".." or an absolute name with
// EXDEV, whatever they lead to. With create, missing folders are made on the
// way (0777 less the umask). Returns a close-on-exec descriptor of the
// folder, or -1 with errno the reason.
int OpenFolderBeneath(int rootFd, const std::filesystem::path& relative, bool create = false);

// Opens the file `relative` below rootFd the same way with flags and mode
// (O_NOFOLLOW and O_CLOEXEC are added: a link at the file's own name is
// refused too). Where the kernel can, one call does it (openat2 resolving
// beneath the folder without links). -1 with errno on failure.
int OpenBeneath(int rootFd, const std::filesystem::path& relative, int flags, mode_t mode = kNewFileMode);

// A folder held open below a run folder, for writers that take a path (they
// rename, keep aside and sync by name): Reach gives a path through the held
// descriptor, so every name they use lies in this very folder, whatever is
// renamed or linked meanwhile on the way to it. Only good while held.
class HeldFolder
{
public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    ~HeldFolder();

    // Opens the folder `relative` below root, as OpenFolderBeneath does;
    // root itself is taken as the system finds it. 0, or the errno.
    int Open(const std::filesystem::path& root, const std::filesystem::path& relative, bool create);
    // Opens the folder that holds `file`, a name below root: either relative
    // to it or absolute and, written plainly, inside it (a name that is not
    // is EXDEV). leaf receives the file's own name.
    int OpenFor(const std::filesystem::path& root, const std::filesystem::path& file, bool create,
                std::string& leaf);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // "/proc/self/fd/<descriptor>", then "/" and leaf when one is given.
    std::string Reach(std::string_view leaf = {}) const;
    // text (a writer's message) with every Reach() in it told as folder,
    // the folder's own name, for the researcher to read.
    std::string Unreach(std::string text, const std::string& folder) const;

private:
    int m_fd = -1;
};

// The reason a folder or file could not be opened below its run folder, as
// a script or a researcher reads it: why ELOOP and EXDEV are refused, else
// the system's text.
std::string BeneathRefusalText(int error);

// Tests: false makes OpenBeneath walk the way itself even where the kernel
// offers openat2, so both roads are tried on one machine.
void AllowOpenat2(bool allowed);

} // namespace tessaly
