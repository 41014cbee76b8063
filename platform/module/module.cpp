// Shared-object loading over dlopen/dlsym/dladdr.
#include "platform/module/module.h"
#include "platform/module/leak_report.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(int fd, void* out, size_t size, off_t offset)
{
    auto* to = static_cast<char*>(out);
    while (size > 0)
    {
        const ssize_t n = ::pread(fd, to, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// What the loader needs of a library's file: its segments, and the names of
// the libraries it needs.
struct LibraryFile
{
    uint64_t size = 0;
    std::vector<ElfW(Phdr)> segments;
    std::vector<std::string> needed;
};

// The file offset of a virtual address of a loaded segment; false when no
// segment holds it.
bool FileOffsetOf(const std::vector<ElfW(Phdr)>& segments, uint64_t address, uint64_t& offset)
{
    for (const ElfW(Phdr)& segment : segments)
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address < uint64_t(segment.p_vaddr) + segment.p_filesz)
        {
            offset = address - segment.p_vaddr + segment.p_offset;
            return true;
        }
    return false;
}

// The names of the libraries the file needs (its dynamic section), read
// only where the file holds them.
void ReadNeeded(int fd, LibraryFile& file)
{
    for (const ElfW(Phdr)& segment : file.segments)
    {
        if (segment.p_type != PT_DYNAMIC)
            continue;
        std::vector<ElfW(Dyn)> entries(segment.p_filesz / sizeof(ElfW(Dyn)));
        if (entries.empty() ||
            !ReadAt(fd, entries.data(), entries.size() * sizeof(ElfW(Dyn)), off_t(segment.p_offset)))
            return;
        uint64_t strtab = 0, strsz = 0;
        for (const ElfW(Dyn)& entry : entries)
        {
            if (entry.d_tag == DT_STRTAB)
                strtab = entry.d_un.d_ptr;
            else if (entry.d_tag == DT_STRSZ)
                strsz = entry.d_un.d_val;
        }
        uint64_t at = 0;
        if (strsz == 0 || strsz > file.size || !FileOffsetOf(file.segments, strtab, at) ||
            at + strsz > file.size)
            return;
        std::string strings(strsz, '\0');
        if (!ReadAt(fd, strings.data(), strsz, off_t(at)))
            return;
        for (const ElfW(Dyn)& entry : entries)
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strsz)
                file.needed.emplace_back(strings.c_str() + entry.d_un.d_val);
        return;
    }
}

// Whether a library of this machine's kind lies whole in its file. The
// loader maps the file's segments without comparing them with its size,
// and touching a page past the end of a file cut short (a copy that broke
// off, a full disk) ends the process with a bus error: such a file is
// refused here, with what is missing. A file that is no library of this
// kind is left to the loader, whose own reason names it.
bool IsWholeFile(const std::filesystem::path& path, LibraryFile& file, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // the loader says why it cannot open it
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return true;
    }
    file.size = static_cast<uint64_t>(st.st_size);
    bool whole = true;
    const auto cutShort = [&](const std::string& what, uint64_t needed)
    {
        error = path.string() + ": the file is cut short (" + what + " needs " + std::to_string(needed) +
                " bytes, the file holds " + std::to_string(file.size) + ")";
        whole = false;
    };
    unsigned char ident[EI_NIDENT] = {};
    const bool marked = file.size >= SELFMAG && ReadAt(fd, ident, SELFMAG, 0) &&
                        std::memcmp(ident, ELFMAG, SELFMAG) == 0;
    constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    ElfW(Ehdr) header{};
    if (!marked)
        ; // not a library at all: the loader's reason says so
    else if (file.size < EI_NIDENT)
        cutShort("its ELF header", sizeof header);
    else if (!ReadAt(fd, ident, EI_NIDENT, 0) || ident[EI_CLASS] != kOwnClass)
        ; // another machine's: the loader's reason says so
    else if (!ReadAt(fd, &header, sizeof header, 0))
        cutShort("its ELF header", sizeof header);
    else
    {
        const uint64_t programEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * header.e_phentsize;
        const uint64_t sectionEnd = uint64_t(header.e_shoff) + uint64_t(header.e_shnum) * header.e_shentsize;
        if (header.e_phnum > 0 && programEnd > file.size)
            cutShort("its program header table", programEnd);
        else if (header.e_shnum > 0 && sectionEnd > file.size)
            cutShort("its section header table", sectionEnd);
        else if (header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0)
        {
            file.segments.resize(header.e_phnum);
            if (!ReadAt(fd, file.segments.data(), file.segments.size() * sizeof(ElfW(Phdr)),
                        off_t(header.e_phoff)))
                cutShort("its program header table", programEnd);
            for (size_t i = 0; whole && i < file.segments.size(); ++i)
            {
                const uint64_t end = uint64_t(file.segments[i].p_offset) + file.segments[i].p_filesz;
                if ((file.segments[i].p_type == PT_LOAD || file.segments[i].p_type == PT_DYNAMIC) &&
                    end > file.size)
                    cutShort("segment " + std::to_string(i + 1), end);
            }
            if (whole)
                ReadNeeded(fd, file);
        }
    }
    ::close(fd);
    return whole;
}

// The library and every library beside it that it needs (modules find
// BaseKit and their siblings in their own folder): each must be whole,
// since the loader maps them all.
bool IsWholeLibrary(const std::filesystem::path& path, std::string& error)
{
    std::vector<std::filesystem::path> pending{path};
    std::vector<std::filesystem::path> seen;
    while (!pending.empty())
    {
        const std::filesystem::path next = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), next) != seen.end())
            continue;
        seen.push_back(next);
        LibraryFile file;
        if (!IsWholeFile(next, file, error))
        {
            if (next != path)
                error = path.string() + ": a library it needs cannot load: " + error;
            return false;
        }
        for (const std::string& name : file.needed)
        {
            std::error_code ec;
            const std::filesystem::path beside = next.parent_path() / name;
            if (name.find('/') == std::string::npos && std::filesystem::is_regular_file(beside, ec))
                pending.push_back(beside);
        }
    }
    return true;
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
    if (!IsWholeLibrary(fullPath, m_error))
    {
        errno = ENOEXEC;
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
