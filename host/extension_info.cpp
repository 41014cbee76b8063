#include "host/extension_info.h"

#include <cerrno>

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
    if (!m_module.Symbol("Init") || !m_module.Symbol("Term") ||
        !m_module.Symbol("Register"))
    {
        return;
    }
    m_nLoadState = ExtensionVersionMissing;
    auto version = reinterpret_cast<int32_t (*)()>(m_module.Symbol("GetRuntimeVersionPersist"));
    if (!version)
    {
        return;
    }
    m_nLoadState = ExtensionComplete;
    m_nPersistVersion = version();
    m_bComplete = true;
}
