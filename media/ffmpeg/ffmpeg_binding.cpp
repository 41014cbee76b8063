// Loading and binding the FFmpeg libraries.
#include "media/ffmpeg/ffmpeg_binding.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/module/leak_report.h"

namespace
{
CFFmpegBinding* g_binding = nullptr;
int32_t g_users = 0;
int32_t g_loads = 0;
std::string g_folder;

// The binding stays for the life of the module that holds it, and goes with
// it: held by a plain pointer alone, it was lost each time the module was
// unloaded. One still in use then (a thread of a player that outlives its
// module) is left as it is.
struct BindingOwner
{
    ~BindingOwner()
    {
        if (g_users == 0)
        {
            delete g_binding;
            g_binding = nullptr;
        }
    }
} g_owner;

void* OpenLibrary(const std::string& folder, const char* file, std::string& error)
{
    const std::string path = folder.empty() ? file : (std::filesystem::path(folder) / file).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error.empty())
        if (const char* message = dlerror())
            error = message;
    return handle;
}
} // namespace

CFFmpegBinding::CFFmpegBinding(const std::string& folder)
{
    // A later library is loaded whether or not an earlier one was, so the
    // status always names the first gap.
#define ENTRY(name) name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
#define LIB(lib, file, number, entries)                                                                      \
    m_h_##lib = OpenLibrary(folder, file, m_strLoadError);                                                   \
    if (void* handle = m_h_##lib)                                                                            \
    {                                                                                                        \
        entries                                                                                              \
    }
    TESSALY_FFMPEG_LIBRARIES(LIB)
#undef LIB
#undef ENTRY
    if (av_log_set_level)
        av_log_set_level(AV_LOG_QUIET); // decoding faults are reported by the player, not on stderr
}

CFFmpegBinding::~CFFmpegBinding()
{
    // In the sanitizer build FFmpeg stays mapped, so that what its statics
    // hold is not reported as lost each time the last player unloads it.
    tessaly::KeepLoadedLibrariesForLeakReport();
#define ENTRY(name) name = nullptr;
#define LIB(lib, file, number, entries)                                                                      \
    if (m_h_##lib)                                                                                           \
        dlclose(m_h_##lib);                                                                                  \
    m_h_##lib = nullptr;                                                                                     \
    entries
    TESSALY_FFMPEG_LIBRARIES(LIB)
#undef LIB
#undef ENTRY
}

int32_t CFFmpegBinding::GetStatus() const
{
    int32_t code = 0;
#define ENTRY(name)                                                                                          \
    ++code;                                                                                                  \
    if (!name)                                                                                               \
        return -(base + code);
#define LIB(lib, file, number, entries)                                                                      \
    {                                                                                                        \
        const int32_t base = (number)*100;                                                                   \
        if (!m_h_##lib)                                                                                      \
            return -(base + 1);                                                                              \
        code = 2;                                                                                            \
        entries                                                                                              \
    }
    TESSALY_FFMPEG_LIBRARIES(LIB)
#undef LIB
#undef ENTRY
    return 0;
}

std::mutex& CFFmpegBinding::MovieLock()
{
    static std::mutex lock;
    return lock;
}

CFFmpegBinding* CFFmpegBinding::Get()
{
    std::lock_guard<std::mutex> hold(MovieLock());
    if (!g_binding)
    {
        g_binding = new CFFmpegBinding(g_folder);
        ++g_loads;
    }
    return g_binding;
}

void CFFmpegBinding::AddUser()
{
    std::lock_guard<std::mutex> hold(MovieLock());
    ++g_users;
}

void CFFmpegBinding::ReleaseUser()
{
    // The binding stays: a run that reloads its only FFmpeg sound or movie
    // for every trial would otherwise unload and load the libraries each
    // time, for a fraction of a second on a busy machine.
    std::lock_guard<std::mutex> hold(MovieLock());
    if (g_users > 0)
        --g_users;
}

void CFFmpegBinding::SetFolder(const std::string& folder)
{
    CFFmpegBinding* dropped = nullptr;
    {
        std::lock_guard<std::mutex> hold(MovieLock());
        if (folder != g_folder && g_users == 0)
            std::swap(dropped, g_binding);
        g_folder = folder;
    }
    delete dropped;
}

int32_t CFFmpegBinding::GetLoadCount()
{
    std::lock_guard<std::mutex> hold(MovieLock());
    return g_loads;
}
