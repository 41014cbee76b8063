// Paths that test programs are compiled with (their fixtures' folder, the
// programs and modules they start) are given relative to the folder the test
// program is built into, and made absolute here when it runs. An absolute
// path in a compile definition would differ in every clone, and the compiler
// cache could then serve no test object to a clone in another folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

// The absolute path of `relative`, taken from the running program's folder.
// The text lives as long as the program, so that the result can stand where
// a string literal stood. (At global scope: a namespace `testing` of the
// project's would hide GoogleTest's inside the project's namespace.)
inline const char* TessalyPathBesideProgram(const char* relative)
{
    static std::mutex mutex;
    static std::set<std::string> paths;
    static const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    std::string path = (folder / relative).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::lock_guard lock(mutex);
    return paths.insert(std::move(path)).first->c_str();
}
