// Loading shared objects by full path and looking up their symbols on their
// own handle, so that modules exporting the same names never mix; and the
// folder a module was loaded from, for finding its siblings.
#pragma once

#include <filesystem>
#include <string>

namespace tessaly
{

// One loaded shared object, closed when the object goes away.
class Module
{
public:
    Module() = default;
    // Opens the file like Open; check IsOpen() and GetError().
    explicit Module(const std::filesystem::path& fullPath);
    ~Module();

    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the file with all its symbols resolved now and kept local to it.
    // Refuses a path that is not absolute (the loader would search for it).
    // Closes what was open before. False with GetError() set on failure.
    bool Open(const std::filesystem::path& fullPath);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // The address of an exported symbol defined in this module's own file;
    // nullptr with GetError() set when it is not there or no module is open.
    // A name that only a library the module depends on defines (every module
    // links BaseKit, which exports Init, Term, ...) counts as missing.
    void* Symbol(const char* name);
    template <class F> F SymbolAs(const char* name) { return reinterpret_cast<F>(Symbol(name)); }

    const std::filesystem::path& GetPath() const { return m_path; }
    // The loader's text for the last failure of Open or Symbol; empty after success.
    const std::string& GetError() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::filesystem::path m_path;
    std::string m_error;
};

// The folder of the executable or shared object that holds the given address
// (a function or static of that module); empty when it cannot be found.
std::filesystem::path ModuleFolderOf(const void* addressInModule);

// The folder of the module that this call is compiled into. The platform
// library is linked into every module with hidden symbols, so each module
// has its own copy of this function and gets its own folder: a module that
// loads a sibling by bare file name writes
//     Module sibling(ThisModuleFolder() / "DesignKit.qzn");
std::filesystem::path ThisModuleFolder();

// Keeps the shared object that holds the address loaded until the process
// ends, whatever closes it later. For libraries that register types with
// GLib's type system (pango, libgsf): GLib keeps every type, with its name
// and class code, for the life of the process, so such a library unloaded
// with the module that brought it in and loaded again would meet its old,
// unmapped registrations and crash. True when the object stays (the program
// itself always does); false when the address is in no loaded object.
bool KeepLoadedForProcess(const void* addressInLibrary);

} // namespace tessaly
