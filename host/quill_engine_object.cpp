/*
 * Implements the reference-counted engine object behind IQuillEngine and IQuillEngineHost.
 * Construction loads the extensions and keeps the library loaded. Compile and Run each check the
 * kernel version, split the script text through BeginCall, hand the sections to the host, and copy
 * the host's results into whichever out-parameters are given. The late-bound calls go through a
 * type info that is loaded on demand and cached. A process-wide atomic count of live objects is
 * exposed through GetLiveObjectCount.
 */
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

// Atomic, so objects constructed and destroyed on different threads never lose a count.
std::atomic<int32_t> g_liveObjects{0};

constexpr const char* kUnknownInternalError = "Unknown Internal Error";
// A readable major release below 3, such as 2.6, is refused; 0 means unknown and passes.
constexpr int32_t kMinimumKernelMajor = 3;

} // namespace

CComQuillEngine::CComQuillEngine(ScriptHostFolders folders, ScriptHostServices services)
    : m_services(services), m_versionFile(folders.versionFile), m_host(folders, services)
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
    // The count drops last, so the object still counts until its teardown has finished.
    m_host.ReleaseInstance();
    if (m_pTypeInfo)
        m_pTypeInfo->Release();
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
    if (iid == tessaly::IID_IUnknown || iid == tessaly::IID_IQuillEngine || iid == tessaly::IID_IDispatch)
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
    // The caller owns this added reference and must Release it.
    AddRef();
    return HrOk;
}

uint32_t CComQuillEngine::AddRef()
{
    return ++m_nRefs;
}

uint32_t CComQuillEngine::Release()
{
    // The remaining count is taken before deletion, so no member is read after the object is gone.
    const uint32_t left = --m_nRefs;
    if (left == 0)
    {
        try
        {
            // Swallowing here keeps any exception from the destructor from crossing the interface.
            delete this;
        }
        catch (...)
        {
        }
    }
    return left;
}

HRESULT CComQuillEngine::GetTypeInfoCount(uint32_t* count)
{
    if (!count)
        return HrPointer;
    *count = 1;
    return HrOk;
}

HRESULT CComQuillEngine::GetTypeInfo(uint32_t, uint32_t, tessaly::ITypeInfo** info)
{
    if (!info)
        return HrPointer;
    *info = nullptr;
    // Resource indexes 1 to 5 are tried, as "<versionFile>\1" and so on, stopping at the first
    // hit. With the default service nothing loads, so each call retries and fails.
    if (!m_pTypeInfo && m_services.loadTypeInfo)
    {
        // The type libraries a module may carry as its resources, "<file>\<index>".
        for (int32_t index = 1; index <= 5 && !m_pTypeInfo; ++index)
            m_pTypeInfo = m_services.loadTypeInfo(m_versionFile.string() + "\\" + std::to_string(index),
                                                  tessaly::IID_IQuillEngine);
    }
    if (!m_pTypeInfo)
        return tessaly::HrFail;
    // The cache keeps its own reference, released in the destructor; the caller receives another.
    m_pTypeInfo->AddRef();
    *info = m_pTypeInfo;
    return HrOk;
}

HRESULT CComQuillEngine::GetIDsOfNames(const InterfaceId&, const char* const* names, uint32_t count, uint32_t,
                                       int32_t* ids)
{
    tessaly::ITypeInfo* info = nullptr;
    if (GetTypeInfo(0, 0, &info) != HrOk)
        return tessaly::HrFail;
    const HRESULT hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

HRESULT CComQuillEngine::Invoke(int32_t member, const InterfaceId&, uint32_t, uint16_t flags, void* arguments,
                                void* result, tessaly::ExceptionInfo* exception, uint32_t* argumentError)
{
    tessaly::ITypeInfo* info = nullptr;
    if (GetTypeInfo(0, 0, &info) != HrOk)
        return tessaly::HrFail;
    // The instance passed is the IQuillEngine base, the interface that the type info describes.
    const HRESULT hr = info->Invoke(static_cast<tessaly::IQuillEngine*>(this), member, flags, arguments,
                                    result, exception, argumentError);
    info->Release();
    return hr;
}

bool CComQuillEngine::GetLastException(tessaly::ExceptionInfo* exception)
{
    // A Compile or Run that returned HrPointer never reached CheckSystemVersion, so an older
    // exception is still reported.
    if (!m_hasException)
        return false;
    if (exception)
        *exception = m_exception;
    return true;
}

bool CComQuillEngine::CheckSystemVersion(const char* operation)
{
    // Cleared on every check, so GetLastException only reflects the latest Compile or Run.
    m_hasException = false;
    int32_t major = 0;
    int32_t minor = 0;
    if (m_services.getSystemVersion)
        m_services.getSystemVersion(&major, &minor);
    // Kernels before 3.0 lack what the run time's clocks, threads and devices use; a release that could
    // not be read is not refused.
    if (major == 0 || major >= kMinimumKernelMajor)
        return true;
    m_hasException = true;
    m_exception.code = 1000;
    m_exception.source = "TrialCore";
    m_exception.description = std::string("Unable to ") + operation + " on this version of Windows";
    return false;
}

void CComQuillEngine::SetStatusCallback(TextCallback callback, void* data)
{
    m_host.SetStatusCallback(callback, data);
}

void CComQuillEngine::SetDebugOutputCallback(TextCallback callback, void* data)
{
    // Let go first: a text on its way from another thread reaches the old
    // receiver whole before the receiver changes, and none comes after.
    qzxSetHostDebugOutput(nullptr);
    m_pOutputCallback = callback;
    m_pOutputData = data;
    ConnectDebugOutput();
}

void CComQuillEngine::ConnectDebugOutput()
{
    // Called again at each BeginCall, so this object's receiver is the one registered while its
    // Compile or Run works.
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
    // Cleared before parsing, so if CScriptSections throws, the previous script's sections are not
    // left behind.
    m_host.SetSections(tessaly::xml::XmlNode(), tessaly::xml::XmlNode());
    const CScriptSections sections(scriptText ? scriptText : "");
    layout = sections.CheckLayout();
    m_host.SetSections(sections.GetDataSections(), sections.GetClockInfo());
    // Compile joins the two parts into one text; Run hands them to the host separately.
    return ScriptParts{sections.GetDesignScript(), sections.GetProtectedScript()};
}

HRESULT CComQuillEngine::Compile(const char* scriptText, int32_t* errorLine, int32_t* errorColumn,
                                 std::string* errorText, VARIANT_BOOL* succeeded)
{
    if (!succeeded)
    {
        return HrPointer;
    }
    if (!CheckSystemVersion("Compile"))
    {
        return tessaly::HrDispatchException;
    }
    m_nCompileErrorNumber = 0;
    try
    {
        ScriptFileError layout;
        const ScriptParts parts = BeginCall(scriptText, layout);
        // A layout error is reported with line and column 0 and its own number, without compiling.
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
            // The joined-line hint is appended only on failure.
            if (!compiled)
                *errorText += CScriptSections::JoinedLineHint(
                    parts.designScript, parts.protectedScript, m_host.ToScriptLine(m_host.GetCompileErrorLine()));
        }
    }
    catch (...)
    {
        *succeeded = VariantFalse;
        // -999 marks any exception inside the call; the error line and column keep whatever they
        // held.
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
    if (!CheckSystemVersion("Run"))
    {
        return tessaly::HrDispatchException;
    }
    try
    {
        ScriptFileError layout;
        const ScriptParts parts = BeginCall(scriptText, layout);
        // Unlike in Compile, GetCompileErrorNumber keeps the previous value here.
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
        // This is a reference, so the text rewrite below also changes the host's own record.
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
            // The fixed text is substituted only when errorText is requested.
            if (error.number == kObjectVariableNotSet)
            {
                error.text = kObjectVariableNotSetText;
            }
            *errorText = error.text;
            if (result != RunSucceeded)
                *errorText += CScriptSections::JoinedLineHint(parts.designScript, parts.protectedScript,
                                                              m_host.ToScriptLine(m_host.GetRunErrorLine()));
        }
        if (outputFiles)
        {
            *outputFiles = m_host.GetOutputFiles();
        }
    }
    catch (...)
    {
        *succeeded = VariantFalse;
        // The error line and output files are left untouched on this path.
        if (errorNumber)
        {
            *errorNumber = -999;
        }
        if (errorText)
        {
            *errorText = kUnknownInternalError;
        }
    }
    // The call itself succeeded; the outcome of the work is carried by succeeded.
    return HrOk;
}
