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

    tessaly::HRESULT GetTypeInfoCount(uint32_t* count) override;
    // The cached type information, else the first of the type libraries
    // "<TrialCore's file>\1" to "\5" that describes IQuillEngine; HrFail
    // when none does (this system has no type libraries).
    tessaly::HRESULT GetTypeInfo(uint32_t index, uint32_t locale, tessaly::ITypeInfo** info) override;
    // Through the type information (HrFail without it).
    tessaly::HRESULT GetIDsOfNames(const tessaly::InterfaceId& reserved, const char* const* names,
                                   uint32_t count, uint32_t locale, int32_t* ids) override;
    tessaly::HRESULT Invoke(int32_t member, const tessaly::InterfaceId& reserved, uint32_t locale,
                            uint16_t flags, void* arguments, void* result, tessaly::ExceptionInfo* exception,
                            uint32_t* argumentError) override;

    tessaly::HRESULT Compile(const char* scriptText, int32_t* errorLine, int32_t* errorColumn,
                             std::string* errorText, tessaly::VARIANT_BOOL* succeeded) override;
    tessaly::HRESULT Run(const char* scriptText, int32_t* errorLine, int32_t* errorNumber,
                         std::string* errorText, std::string* outputFiles,
                         tessaly::VARIANT_BOOL* succeeded) override;

    void SetStatusCallback(TextCallback callback, void* data) override;
    void SetDebugOutputCallback(TextCallback callback, void* data) override;
    void SetStopRequest(const volatile std::sig_atomic_t* flag) override;
    int32_t GetCompileErrorNumber() override { return m_nCompileErrorNumber; }
    bool GetLastException(tessaly::ExceptionInfo* exception) override;
    std::string GetRunNotices() override { return m_host.GetRunNotices(); }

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
    // False, with the dispatch exception recorded, on a kernel older than
    // the run time supports; `operation` is "Compile" or "Run".
    bool CheckSystemVersion(const char* operation);

    std::atomic<uint32_t> m_nRefs{1};
    ScriptHostServices m_services;
    std::filesystem::path m_versionFile;
    tessaly::ITypeInfo* m_pTypeInfo = nullptr;
    bool m_hasException = false;
    tessaly::ExceptionInfo m_exception;
    CScriptHost m_host;
    tessaly::Module m_ownModule;
    int32_t m_nCompileErrorNumber = 0;
    TextCallback m_pOutputCallback = nullptr;
    void* m_pOutputData = nullptr;
};
