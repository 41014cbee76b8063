#include "host/quill_engine_object.h"

#include "core/runtime/runtime_state.h"
#include "host/script_sections.h"

using tessaly::HRESULT;
using tessaly::HrNoInterface;
using tessaly::HrOk;
using tessaly::HrPointer;
using tessaly::InterfaceId;
using tessaly::VARIANT_BOOL;
using tessaly::VariantFalse;
using tessaly::VariantTrue;

namespace
{

std::atomic<int32_t> g_liveObjects{0};

constexpr const char* kUnknownInternalError = "Unknown Internal Error";

} // namespace

CComQuillEngine::CComQuillEngine(ScriptHostFolders folders, ScriptHostServices services)
    : m_host(folders, services)
{
    ++g_liveObjects;
    m_host.LoadExtensions();
    if (m_host.HasInstance())
    {
        QzvmControl(m_host.GetInstance(), QZCI_SET_DIALOG_WINDOW, 0, 0);
        qzxSetDefaultHWnd(nullptr);
    }
    // Keeps TrialCore loaded while the object lives; a test program that
    // holds the host's code itself has no library to keep.
    if (folders.versionFile.extension() == ".so")
    {
        m_ownModule.Open(folders.versionFile);
    }
}

CComQuillEngine::~CComQuillEngine()
{
    m_host.ReleaseInstance();
    --g_liveObjects;
}

int32_t CComQuillEngine::GetLiveObjectCount()
{
    return g_liveObjects.load();
}

HRESULT CComQuillEngine::QueryInterface(const InterfaceId& iid, void** object)
{
    if (!object)
    {
        return HrPointer;
    }
    *object = nullptr;
    if (iid == tessaly::IID_IUnknown || iid == tessaly::IID_IQuillEngine)
    {
        *object = static_cast<tessaly::IQuillEngine*>(this);
    }
    else if (iid == tessaly::IID_IQuillEngineHost)
    {
        *object = static_cast<tessaly::IQuillEngineHost*>(this);
    }
    else
    {
        return HrNoInterface;
    }
    AddRef();
    return HrOk;
}

uint32_t CComQuillEngine::AddRef()
{
    return ++m_nRefs;
}

uint32_t CComQuillEngine::Release()
{
    const uint32_t left = --m_nRefs;
    if (left == 0)
    {
        try
        {
            delete this;
        }
        catch (...)
        {
        }
    }
    return left;
}

void CComQuillEngine::SetStatusCallback(TextCallback callback, void* data)
{
    m_host.SetStatusCallback(callback, data);
}

void CComQuillEngine::SetDebugOutputCallback(TextCallback callback, void* data)
{
    m_pOutputCallback = callback;
    m_pOutputData = data;
    ConnectDebugOutput();
}

void CComQuillEngine::ConnectDebugOutput()
{
    qzxSetHostDebugOutput(m_pOutputCallback ? static_cast<IHostDebugOutput*>(this) : nullptr);
}

void CComQuillEngine::OutputText(const std::string& text)
{
    if (m_pOutputCallback)
    {
        m_pOutputCallback(m_pOutputData, text.c_str());
    }
}

void CComQuillEngine::SetStopRequest(const volatile std::sig_atomic_t* flag)
{
    m_host.SetStopRequest(flag);
}

CComQuillEngine::ScriptParts CComQuillEngine::BeginCall(const char* scriptText, ScriptFileError& layout)
{
    ConnectDebugOutput();
    m_host.SetSections(tessaly::xml::XmlNode(), tessaly::xml::XmlNode());
    const CScriptSections sections(scriptText ? scriptText : "");
    layout = sections.CheckLayout();
    m_host.SetSections(sections.GetDataSections(), sections.GetClockInfo());
    return ScriptParts{sections.GetDesignScript(), sections.GetProtectedScript()};
}

HRESULT CComQuillEngine::Compile(const char* scriptText, int32_t* errorLine, int32_t* errorColumn,
                                 std::string* errorText, VARIANT_BOOL* succeeded)
{
    if (!succeeded)
    {
        return HrPointer;
    }
    m_nCompileErrorNumber = 0;
    try
    {
        ScriptFileError layout;
        const ScriptParts parts = BeginCall(scriptText, layout);
        if (layout.number != 0)
        {
            m_nCompileErrorNumber = layout.number;
            *succeeded = VariantFalse;
            if (errorLine)
                *errorLine = 0;
            if (errorColumn)
                *errorColumn = 0;
            if (errorText)
                *errorText = layout.text;
            return HrOk;
        }
        const bool compiled = m_host.Compile(parts.designScript + parts.protectedScript);
        m_nCompileErrorNumber = compiled ? 0 : m_host.GetCompileErrorNumber();
        *succeeded = compiled ? VariantTrue : VariantFalse;
        if (errorLine)
        {
            *errorLine = m_host.ToScriptLine(m_host.GetCompileErrorLine());
        }
        if (errorColumn)
        {
            *errorColumn = m_host.GetCompileErrorColumn();
        }
        if (errorText)
        {
            *errorText = m_host.GetCompileErrorText();
        }
    }
    catch (...)
    {
        *succeeded = VariantFalse;
        m_nCompileErrorNumber = -999;
        if (errorText)
        {
            *errorText = kUnknownInternalError;
        }
    }
    return HrOk;
}

HRESULT CComQuillEngine::Run(const char* scriptText, int32_t* errorLine, int32_t* errorNumber,
                             std::string* errorText, std::string* outputFiles, VARIANT_BOOL* succeeded)
{
    if (!succeeded)
    {
        return HrPointer;
    }
    try
    {
        ScriptFileError layout;
        const ScriptParts parts = BeginCall(scriptText, layout);
        if (layout.number != 0)
        {
            *succeeded = VariantFalse;
            if (errorLine)
                *errorLine = 0;
            if (errorNumber)
                *errorNumber = layout.number;
            if (errorText)
                *errorText = layout.text;
            if (outputFiles)
                outputFiles->clear();
            return HrOk;
        }
        const int32_t result = m_host.Run(parts.designScript, parts.protectedScript);
        *succeeded = result == RunSucceeded ? VariantTrue : VariantFalse;
        RunErrorRecord& error = m_host.GetRunError();
        if (errorLine)
        {
            *errorLine = m_host.ToScriptLine(m_host.GetRunErrorLine());
        }
        if (errorNumber)
        {
            *errorNumber = error.number;
        }
        if (errorText)
        {
            if (error.number == kObjectVariableNotSet)
            {
                error.text = kObjectVariableNotSetText;
            }
            *errorText = error.text;
        }
        if (outputFiles)
        {
            *outputFiles = m_host.GetOutputFiles();
        }
    }
    catch (...)
    {
        *succeeded = VariantFalse;
        if (errorNumber)
        {
            *errorNumber = -999;
        }
        if (errorText)
        {
            *errorText = kUnknownInternalError;
        }
    }
    return HrOk;
}
