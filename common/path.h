// Path helpers: resolving the many forms in which scripts and settings name
// files into one absolute path, joining folder and relative path, and
// splitting a path into folder, file name and extension.
//
// Linux policy: "\" and "/" are both accepted and "/" is stored; "%NAME%"
// names environment variables; a path that begins with "/" is absolute;
// there are no drive letters or UNC roots ("C:/x" is an ordinary relative
// name), so the root part of a split is always empty.
#pragma once

#include <string>
#include <string_view>

class CResolvedPath
{
public:
    CResolvedPath() = default;
    explicit CResolvedPath(std::string_view path) { SetPath(path); }

    // Stores the text and resolves it: environment variables, separators,
    // a leading "./", and a relative path below the current directory with
    // its "../" steps. An empty text (after expansion) keeps the previous
    // resolved path.
    void SetPath(std::string_view path);
    const std::string& GetPath() const { return m_resolved; }
    const std::string& GetGivenPath() const { return m_given; }

private:
    std::string m_resolved;
    std::string m_given;
};

// Replaces each "%NAME%" by the variable's value in one pass from left to
// right. An unknown variable, or one whose value holds "%" itself, is left in
// place with its "%" signs and the scan goes on after its closing "%", so
// expansion always ends.
std::string ExpandEnvironmentNames(std::string_view text);

// The base folder resolved, without trailing separators, then "/", then the
// relative text with "\" turned into "/" and without leading separators.
std::string CombinePath(std::string_view baseFolder, std::string_view relative);

// Root and folder of the path, with the folder's trailing "/"; empty when the
// path cannot be split.
std::string GetPathFolder(std::string_view path);

class CSplitPath
{
public:
    // The longest path that Split accepts, in UTF-16 code units, as the
    // fixed buffers of the original layout allowed.
    static constexpr size_t kMaxPath = 260;

    // Fills the four parts; false (all parts empty) for a null path or one
    // longer than kMaxPath.
    bool Split(const char* path);

    const std::string& GetRoot() const { return m_root; }
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetExtension() const { return m_extension; }

private:
    std::string m_fileName;
    std::string m_extension;
    std::string m_root;
    std::string m_folder;
};

// A path as one word of a shell command line, for the commands a message
// suggests: as it is when it holds nothing a shell reads specially, else in
// single quotes.
std::string ShellWord(const std::string& text);

// A folder on a disk with room for `needed` bytes that is not the disk
// holding `path`, to suggest when that one is full: the user's home folder
// when it qualifies (it is the user's own, writable and kept), else empty.
std::string FolderWithRoom(const std::string& path, unsigned long long needed);
