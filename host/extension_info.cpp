#include "host/extension_info.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>

void* FindOwnExport(tessaly::Module& module, const char* name)
{
    void* address = module.Symbol(name);
    if (address == nullptr)
    {
        return nullptr;
    }
    // The symbol counts only when the object that holds it is the module's
    // own file.
    Dl_info info{};
    link_map* holder = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || holder == nullptr)
    {
        return nullptr;
    }
    std::error_code ec;
    const std::filesystem::path holderPath = holder->l_name ? holder->l_name : "";
    if (holderPath.empty() || !std::filesystem::equivalent(holderPath, module.GetPath(), ec))
    {
        return nullptr;
    }
    return address;
}

CExtensionInfo::CExtensionInfo(const std::filesystem::path& path) : m_path(path)
{
    errno = 0;
    const bool loaded = m_module.Open(path);
    m_nLastError = static_cast<uint32_t>(errno);
    if (!loaded)
    {
        m_strLoadError = m_module.GetError();
        return;
    }
    m_nLastError = 0;
    m_nLoadState = ExtensionEntryMissing;
    if (!FindOwnExport(m_module, "Init") || !FindOwnExport(m_module, "Term") ||
        !FindOwnExport(m_module, "Register"))
    {
        return;
    }
    m_nLoadState = ExtensionVersionMissing;
    auto version = reinterpret_cast<int32_t (*)()>(FindOwnExport(m_module, "GetRuntimeVersionPersist"));
    if (!version)
    {
        return;
    }
    m_nLoadState = ExtensionComplete;
    m_nPersistVersion = version();
    m_bComplete = true;
}
