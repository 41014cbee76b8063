// One extension-module file found in TrialCore's folder: loaded by its full
// path, with its load state, the loader's error and its persist version,
// and whether it has been handed to the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/module/module.h"

// Load states.
enum : int32_t
{
    ExtensionComplete = 0,
    ExtensionLoadFailed = -1,
    ExtensionEntryMissing = -2,   // one of Init, Term, Register
    ExtensionVersionMissing = -3, // GetRuntimeVersionPersist
};


class CExtensionInfo
{
public:
    // Loads the file and looks up its exports; a file that fails a step
    // stays loaded until the record goes away.
    explicit CExtensionInfo(const std::filesystem::path& path);

    CExtensionInfo(const CExtensionInfo&) = delete;
    CExtensionInfo& operator=(const CExtensionInfo&) = delete;

    const std::filesystem::path& GetPath() const { return m_path; }
    tessaly::Module& GetModule() { return m_module; }
    bool IsHandedOut() const { return m_bHandedOut; }
    void SetHandedOut() { m_bHandedOut = true; }
    int32_t GetPersistVersion() const { return m_nPersistVersion; }
    bool IsComplete() const { return m_bComplete; }
    int32_t GetLoadState() const { return m_nLoadState; }
    // The system's error number after the load attempt (0 when none).
    uint32_t GetLastError() const { return m_nLastError; }
    // The loader's text for a failed load.
    const std::string& GetLoadError() const { return m_strLoadError; }

private:
    std::filesystem::path m_path;
    tessaly::Module m_module;
    bool m_bHandedOut = false;
    int32_t m_nPersistVersion = 0;
    bool m_bComplete = false;
    int32_t m_nLoadState = ExtensionLoadFailed;
    uint32_t m_nLastError = 0;
    std::string m_strLoadError;
};
