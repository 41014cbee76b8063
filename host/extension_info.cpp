#include "host/extension_info.h"

#include <cerrno>

CExtensionInfo::CExtensionInfo(const std::filesystem::path& path) : m_path(path)
{
    errno = 0;
    const bool loaded = m_module.Open(path);
    m_nLastError = static_cast<uint32_t>(errno);
    if (!loaded)
    {
        // The loader sets no error number for a file it opened but could
        // not take (not a library, or one for another machine): that is
        // the system's "exec format error", so the report never reads 0.
        if (m_nLastError == 0)
            m_nLastError = ENOEXEC;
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
