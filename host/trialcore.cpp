// TrialCore's exports: the engine object's factory, the unload query and
// the persist version that every extension module must match.
#include <dlfcn.h>

#include <filesystem>
#include <new>

#include "common/file_version.h"
#include "host/iquill_engine.h"
#include "host/quill_engine_object.h"
#include "platform/module/module.h"

TESSALY_DEFINE_VERSION_RECORD()

namespace
{

// TrialCore's own file.
std::filesystem::path OwnFile()
{
    // dladdr on a function of this library yields the path of the shared object that holds it; on
    // failure or with no name the result is an empty path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnFile), &info) == 0 || !info.dli_fname)
    {
        return {};
    }
    std::error_code ec;
    // Errors land in `ec` instead of throwing, so a path that cannot be resolved comes back empty.
    return std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname, ec), ec);
}

// The folder of the program that loaded TrialCore.
std::filesystem::path HostProgramFolder()
{
    std::error_code ec;
    // /proc/self/exe names the running program's file, not this library; if the link cannot be
    // read, the folder is empty.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

} // namespace

// Any exception while building the engine becomes HrEngineNotAllocated and a null result.
// Otherwise the creation reference is released after QueryInterface adds one, so the caller holds
// the queried interface's reference.
TESSALY_C_EXPORT tessaly::IUnknown* GetQuillEngine(tessaly::HRESULT* result)
{
    CComQuillEngine* engine = nullptr;
    try
    {
        ScriptHostFolders folders;
        folders.versionFile = OwnFile();
        folders.moduleFolder = tessaly::ThisModuleFolder();
        folders.hostProgramFolder = HostProgramFolder();
        engine = new CComQuillEngine(folders, ScriptHostServices::Default());
    }
    catch (...)
    {
        engine = nullptr;
    }
    if (!engine)
    {
        if (result)
        {
            *result = tessaly::HrEngineNotAllocated;
        }
        return nullptr;
    }
    void* queried = nullptr;
    const tessaly::HRESULT hr = engine->QueryInterface(tessaly::IID_IQuillEngine, &queried);
    engine->Release();
    if (result)
    {
        *result = hr;
    }
    return hr == tessaly::HrOk ? static_cast<tessaly::IQuillEngine*>(queried) : nullptr;
}

TESSALY_C_EXPORT tessaly::HRESULT DllCanUnloadNow()
{
    // Unloading is allowed only while no engine object is alive.
    return CComQuillEngine::GetLiveObjectCount() > 0 ? tessaly::HrFalse : tessaly::HrOk;
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return tessaly::QuillRuntimeVersionPersist;
}
