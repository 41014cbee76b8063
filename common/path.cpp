// Path resolution, joining and splitting.
#include "common/path.h"

#include "platform/text/utf.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// Every later step splits and joins on '/' only, so backslashes are turned into forward slashes
// first.
std::string ToForwardSlashes(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Falls back to "/" when the working directory cannot be read.
std::string CurrentDirectory()
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

void TrimTrailingSlashes(std::string& s)
{
    while (!s.empty() && s.back() == '/')
        s.pop_back();
}
} // namespace

// Replaces each %NAME% pair with its environment value. An empty name, an unset name, or a value
// that itself holds '%' keeps the original text, percent signs included. Scanning resumes after
// the closing '%'. With A unset, "%A%B%" keeps "%A%", then finds no closing sign after "B" and
// copies "B%" unchanged.
std::string ExpandEnvironmentNames(std::string_view text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t open = text.find('%', pos);
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr && std::string_view(value).find('%') == std::string_view::npos)
            out.append(value);
        else
            out.append(text.substr(open, close - open + 1));
        pos = close + 1;
    }
    if (pos < text.size())
        out.append(text.substr(pos));
    return out;
}

// m_given is always replaced. A text that is empty after expansion leaves m_resolved as it was. An
// absolute path is kept without further normalisation.
void CResolvedPath::SetPath(std::string_view path)
{
    m_given = std::string(path);
    std::string copy = ToForwardSlashes(ExpandEnvironmentNames(path));
    if (copy.starts_with("./"))
        copy.erase(0, 2);
    if (copy.empty())
        return;
    if (copy.front() == '/')
    {
        m_resolved = copy;
        return;
    }

    // Every "../" anywhere in the text counts as a step, and everything up to the last one is
    // erased. So "a/../b" counts one step and keeps "b".
    int steps = 0;
    size_t lastStep = std::string::npos;
    for (size_t at = copy.find("../"); at != std::string::npos; at = copy.find("../", at + 3))
    {
        ++steps;
        lastStep = at;
    }
    if (steps > 0)
        copy.erase(0, lastStep + 3);

    std::string folder = CurrentDirectory();
    TrimTrailingSlashes(folder);
    // The file system root is the highest folder that can be reached; it is
    // represented by the empty text, to which CombinePath adds the "/".
    for (int i = 0; i < steps && !folder.empty(); ++i)
    {
        // Erasing from the last slash climbs one folder: "/home/u" becomes "/home", and "/home"
        // becomes "", the root.
        const size_t slash = folder.rfind('/');
        folder.erase(slash == std::string::npos ? 0 : slash);
    }
    m_resolved = CombinePath(folder, copy);
}

std::string CombinePath(std::string_view baseFolder, std::string_view relative)
{
    std::string base = CResolvedPath(baseFolder).GetPath();
    TrimTrailingSlashes(base);
    std::string rest = ToForwardSlashes(relative);
    // With an empty or all-slash text, find_first_not_of gives npos, and the min erases
    // everything. Together with the trimmed base, this joins "a/" and "/b" as "a/b".
    rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
    return base + "/" + rest;
}

// Answers the empty text when Split fails, which happens for a path longer than kMaxPath.
std::string GetPathFolder(std::string_view path)
{
    const std::string text(path);
    CSplitPath split;
    if (!split.Split(text.c_str()))
        return std::string();
    return split.GetRoot() + split.GetFolder();
}

// All four parts are cleared first, so a failed call leaves them empty. The length is counted in
// UTF-16 units. "C:\a\b.tar.gz" gives the folder "C:/a/", the file name "b.tar" and the extension
// ".gz". ".bashrc" gives an empty file name and the extension ".bashrc".
bool CSplitPath::Split(const char* path)
{
    m_fileName.clear();
    m_extension.clear();
    m_root.clear();
    m_folder.clear();
    if (path == nullptr)
        return false;
    const std::string_view text(path);
    if (tessaly::Utf16Length(text) > kMaxPath)
        return false;

    const size_t lastSeparator = text.find_last_of("/\\");
    std::string_view name = text;
    if (lastSeparator != std::string_view::npos)
    {
        m_folder = ToForwardSlashes(text.substr(0, lastSeparator + 1));
        name = text.substr(lastSeparator + 1);
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
    {
        m_fileName = std::string(name);
    }
    else
    {
        m_fileName = std::string(name.substr(0, dot));
        m_extension = std::string(name.substr(dot));
    }
    return true;
}

// A non-empty text made only of these characters is returned as it is. Anything else is wrapped in
// single quotes, with each quote written as '\'' so that "it's" becomes 'it'\''s'. An empty text
// becomes ''.
std::string ShellWord(const std::string& text)
{
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(),
                                                    [](unsigned char c) {
                                                        return std::isalnum(c) || c == '/' || c == '.' ||
                                                               c == '_' || c == '-' || c == '+';
                                                    });
    if (plain)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Answers HOME only when every condition holds. HOME must be an absolute, writable directory. It
// must lie on a different device from the path's folder, or from "." when the path has no folder.
// It must also have at least `needed` bytes free for unprivileged use: 1000 available blocks of
// 4096 bytes count as 4096000. Otherwise it answers the empty text.
std::string FolderWithRoom(const std::string& path, unsigned long long needed)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    struct stat near
    {
    };
    struct stat there
    {
    };
    struct statvfs room
    {
    };
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (::stat(folder.empty() ? "." : folder.c_str(), &near) != 0 || ::stat(home, &there) != 0 ||
        !S_ISDIR(there.st_mode) || near.st_dev == there.st_dev || ::access(home, W_OK) != 0 ||
        ::statvfs(home, &room) != 0 ||
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < needed)
        return {};
    return home;
}
