// CComQuillEngine: the engine object that GetQuillEngine hands out. It owns
// the script host, answers IQuillEngine (Compile, Run) and IQuillEngineHost
// (status and debug-output callbacks), and releases the engine instance and
// the modules when its last reference goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/runtime/module_singletons.h"
#include "host/iquill_engine.h"
#include "host/script_host.h"
#include "host/script_sections.h"
#include "platform/module/module.h"

class CComQuillEngine final : public tessaly::IQuillEngine,
                              public tessaly::IQuillEngineHost,
                              private IHostDebugOutput
{
public:
    // Builds the host state and creates the engine instance; an object
    // without an instance is still made (its calls then fail).
    CComQuillEngine(ScriptHostFolders folders, ScriptHostServices services);

    tessaly::HRESULT QueryInterface(const tessaly::InterfaceId& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    tessaly::HRESULT Compile(const char* scriptText, int32_t* errorLine, int32_t* errorColumn,
                             std::string* errorText, tessaly::VARIANT_BOOL* succeeded) override;
    tessaly::HRESULT Run(const char* scriptText, int32_t* errorLine, int32_t* errorNumber,
                         std::string* errorText, std::string* outputFiles,
                         tessaly::VARIANT_BOOL* succeeded) override;

    void SetStatusCallback(TextCallback callback, void* data) override;
    void SetDebugOutputCallback(TextCallback callback, void* data) override;
    void SetStopRequest(const volatile std::sig_atomic_t* flag) override;
    int32_t GetCompileErrorNumber() override { return m_nCompileErrorNumber; }

    CScriptHost& GetHost() { return m_host; }
    // Engine objects alive in the process.
    static int32_t GetLiveObjectCount();

private:
    ~CComQuillEngine();

    bool IsOutputEnabled() override { return m_pOutputCallback != nullptr; }
    void OutputText(const std::string& text) override;
    struct ScriptParts
    {
        std::string designScript;
        std::string protectedScript;
    };
    // Connects the debug output, splits the script into its sections and
    // keeps the XML ones in the host.
    // The layout error of the script file when there is one.
    ScriptParts BeginCall(const char* scriptText, ScriptFileError& layout);
    void ConnectDebugOutput();

    std::atomic<uint32_t> m_nRefs{1};
    CScriptHost m_host;
    tessaly::Module m_ownModule;
    int32_t m_nCompileErrorNumber = 0;
    TextCallback m_pOutputCallback = nullptr;
    void* m_pOutputData = nullptr;
};
