/*
 * Turns a file name from a script into an absolute path. ExpandEnvironment first replaces %NAME%
 * references, then Resolve changes backslashes to slashes, puts the current folder in front of a
 * relative name and folds "." and ".." steps. SetPath keeps both the script form and the result.
 * Join resolves a folder the same way and appends a relative part with its leading slashes
 * stripped.
 */
#include "tempra/driver/tempra_file_path.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

std::string CTempraFilePath::ExpandEnvironment(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t open = text.find('%', pos);
        // A '%' with no second '%' after it ends the loop, and the rest of the text is copied
        // unchanged after the loop.
        size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        std::string name = text.substr(open + 1, close - open - 1);
        // An empty name, as in "%%", is never looked up, so it takes the branch that keeps one
        // '%'; e.g. with HOME set to /h, "%HOME%/x" gives "/h/x".
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        out.append(text, pos, open - pos);
        if (value)
        {
            out += value;
            pos = close + 1;
        }
        else
        {
            // Not a reference: keep the first '%' and look again from the
            // second, which may open a real one.
            out += '%';
            pos = open + 1;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string CTempraFilePath::Resolve(const std::string& input)
{
    if (input.empty())
        return {};
    std::string path = input;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // This is checked after the slash swap, so a name starting with a backslash also counts as
    // absolute.
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    if (!absolute)
    {
        std::error_code ec;
        // If the current folder cannot be found, the error overload returns an empty path, and the
        // name is then taken from the root.
        std::string cwd = std::filesystem::current_path(ec).string();
        path = cwd + "/" + path;
    }
    size_t pos = 0;
    // The <= also takes the last component after the final slash.
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        if (part == "..")
        {
            // A ".." at the root is dropped, so "/a/../../b" gives "/b".
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (const std::string& p : parts)
    {
        out += '/';
        out += p;
    }
    if (out.empty())
        return std::string(1, '/');
    // A name that ends in a slash names a folder; keep that.
    if (path.back() == '/')
        out += '/';
    return out;
}

void CTempraFilePath::SetPath(const std::string& path)
{
    m_script = path;
    m_resolved = Resolve(ExpandEnvironment(path));
}

std::string CTempraFilePath::Join(const std::string& folder, const std::string& relative)
{
    std::string base = Resolve(ExpandEnvironment(folder));
    // Trailing slashes are removed, but never the root itself, so a folder of "/" stays "/".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string rest = relative;
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    // Leading slashes are stripped so the relative part is never read as absolute; e.g.
    // Join("/a/", "\\b\\c") gives "/a/b/c".
    size_t start = rest.find_first_not_of('/');
    rest = start == std::string::npos ? std::string() : rest.substr(start);
    return Resolve(base + "/" + rest);
}
