// A file name as a script gave it (with environment references, either kind
// of slash, "." and ".." steps) and the absolute path it stands for.
#pragma once

#include <string>

class CTempraFilePath
{
public:
    CTempraFilePath() = default;
    explicit CTempraFilePath(const std::string& path) { SetPath(path); }

    void SetPath(const std::string& path);
    const std::string& Resolved() const { return m_resolved; }
    const std::string& ScriptForm() const { return m_script; }

    // A folder (resolved like SetPath) joined with a relative path.
    static std::string Join(const std::string& folder, const std::string& relative);
    // %NAME% references replaced in one pass from left to right; a value put
    // in is never looked at again, an unknown name stays as it is.
    static std::string ExpandEnvironment(const std::string& text);
    // The absolute form of a path, with "." and ".." taken one component at a
    // time (never above the root); relative to the current folder.
    static std::string Resolve(const std::string& path);

private:
    std::string m_resolved;
    std::string m_script;
};
