// Shared-object loading over dlopen/dlsym/dladdr.
#include "platform/module/module.h"
#include "platform/module/leak_report.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tessaly
{
namespace
{

std::string LoaderError(const char* fallback)
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

} // namespace

Module::Module(const std::filesystem::path& fullPath)
{
    Open(fullPath);
}

Module::~Module()
{
    Close();
}

Module::Module(Module&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error))
{
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool Module::Open(const std::filesystem::path& fullPath)
{
    Close();
    m_path = fullPath;
    if (!fullPath.is_absolute())
    {
        m_error = "not an absolute path: " + fullPath.string();
        return false;
    }
    dlerror();
    m_handle = dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
    {
        m_error = LoaderError("cannot load module");
        return false;
    }
    m_error.clear();
    KeepLoadedLibrariesForLeakReport();
    return true;
}

void Module::Close()
{
    if (m_handle)
    {
        KeepLoadedLibrariesForLeakReport();
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* Module::Symbol(const char* name)
{
    if (!m_handle)
    {
        m_error = "no module is open";
        return nullptr;
    }
    if (!name)
    {
        m_error = "no symbol name";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address)
    {
        m_error = LoaderError("symbol not found");
        return nullptr;
    }
    // dlsym also searches the libraries the module depends on: the symbol
    // counts only when the object that defines it is the module itself.
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info{};
    if (dlinfo(m_handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || holder != own)
    {
        m_error = std::string(name) + ": not defined by the module itself";
        return nullptr;
    }
    m_error.clear();
    return address;
}

std::filesystem::path ModuleFolderOf(const void* addressInModule)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!addressInModule ||
        dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    std::error_code ec;
    std::filesystem::path file;
    if (map && map->l_name && map->l_name[0] != '\0')
        file = map->l_name;
    else if (map && map->l_prev == nullptr)
        file = std::filesystem::read_symlink("/proc/self/exe", ec); // the main program has no name in its map
    else if (info.dli_fname)
        file = info.dli_fname;
    if (ec || file.empty())
        return {};
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
    if (ec)
        return {};
    return full.parent_path();
}

std::filesystem::path ThisModuleFolder()
{
    return ModuleFolderOf(reinterpret_cast<const void*>(&ThisModuleFolder));
}

bool KeepLoadedForProcess(const void* addressInLibrary)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!addressInLibrary ||
        dladdr1(addressInLibrary, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        return false;
    // The program itself (no name in its map) is never unloaded.
    if (!map->l_name || map->l_name[0] == '\0')
        return true;
    // Opening it again by the name it was loaded under takes the object that
    // is loaded, marked never to be unloaded; the reference this takes is
    // never given back.
    return dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace tessaly
