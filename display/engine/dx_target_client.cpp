// The presentation target's callback objects and its client.
#include "display/engine/dx_target_client.h"

#include <cmath>
#include <cstring>

#include "common/rte_ptr.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/script/debug.h"
#include "platform/text/utf.h"

namespace
{

std::string Narrow(const char16_t* text)
{
    return text ? tessaly::Utf16ToUtf8(text) : std::string();
}

// The debug print function the target library is created with.
void PrintFromTarget(const char16_t* text)
{
    if (text && *text)
        qzxDebugPrint("%s", Narrow(text));
}

CDxTargetClient::TargetFactory& Factory()
{
    static CDxTargetClient::TargetFactory factory;
    return factory;
}

} // namespace

// ---- clock

HRESULT CDxTargetClock::InternalQueryInterface(const GUID& iid, void** out)
{
    // The target may ask for IUnknown and call through it: it gets the
    // interface part, whose first three operations are IUnknown's.
    if (iid == DxTarget::IID_IClock || iid == IID_IUnknown)
        return ReturnInterface<DxTarget::IClock>(this, out);
    return CComUnknown::InternalQueryInterface(iid, out);
}

CDxTargetClockRuntime::CDxTargetClockRuntime() : m_pClock(qzxGetRealtimeClock()) {}

uint32_t CDxTargetClockRuntime::GetTimeMillisec()
{
    std::lock_guard lock(m_lock);
    return m_pClock ? m_pClock->GetTimeMillisec() : 0;
}

int64_t CDxTargetClockRuntime::GetTimeMicrosec()
{
    std::lock_guard lock(m_lock);
    return m_pClock ? static_cast<int64_t>(m_pClock->GetTimeMicrosec()) : 0;
}

double CDxTargetClockRuntime::GetScale()
{
    std::lock_guard lock(m_lock);
    if (!m_pClock)
        return 1.0;
    const double scale = m_pClock->GetScale();
    // A scale no whole number holds (negative, not a number, too large) is
    // reported as the unscaled clock rather than converted undefined.
    if (!std::isfinite(scale) || scale < 0 || scale >= 18446744073709551616.0)
        return 1.0;
    return static_cast<double>(static_cast<uint64_t>(scale));
}

// ---- debug

HRESULT CDxTargetDebug::InternalQueryInterface(const GUID& iid, void** out)
{
    if (iid == DxTarget::IID_IDebug || iid == IID_IUnknown)
        return ReturnInterface<DxTarget::IDebug>(this, out);
    if (iid == DxTarget::IID_IThreadSchedulingNote)
        return ReturnInterface<DxTarget::IThreadSchedulingNote>(this, out);
    return CComUnknown::InternalQueryInterface(iid, out);
}

void CDxTargetDebug::NoteThreadScheduling(const char16_t* thread, int32_t requested, int32_t policy,
                                          int32_t priority, int32_t nice)
{
    // Named by a thread priority alone: the target's threads take no
    // priority class.
    RecordThreadPriority({Narrow(thread), 0, 0, requested, ThreadSchedulingState{policy, priority, nice}});
}

void CDxTargetDebug::Print(const char16_t* text)
{
    CDebug* debug = qzxGetDebugObjectPtr(false);
    if (!debug)
        return;
    CRtePtr<CDebug> hold;
    hold = debug;
    try
    {
        debug->Print(Narrow(text));
    }
    catch (...)
    {
        // The target's threads call here: nothing may escape to them.
    }
}

// ---- context values

HRESULT CDxTargetContextValueAgent::InternalQueryInterface(const GUID& iid, void** out)
{
    // The target's debug id is answered here as well: no id of its own
    // exists for this interface, and the target never asks for one.
    if (iid == DxTarget::IID_IDebug || iid == IID_IUnknown)
        return ReturnInterface<DxTarget::IContextValue>(this, out);
    return CComUnknown::InternalQueryInterface(iid, out);
}

DxTarget::BSTR CDxTargetContextValueAgent::GetContextValue(const char16_t* name)
{
    try
    {
        return tessaly::AllocBstr(tessaly::Utf8ToUtf16(qzxGetContextValue(Narrow(name))));
    }
    catch (...)
    {
        return tessaly::AllocBstr(u"");
    }
}

int32_t CDxTargetContextValueAgent::GetContextValueLong(const char16_t* name)
{
    try
    {
        return qzxGetContextValueLong(Narrow(name));
    }
    catch (...)
    {
        return 0;
    }
}

void CDxTargetContextValueAgent::SetContextAttribute(const char16_t* name, const char16_t* value)
{
    CRtePtr<CRteObject> context;
    context.Attach(qzxGetContext());
    auto* simple = dynamic_cast<CSimpleContext*>(context.Get());
    if (!simple)
        return;
    try
    {
        simple->SetAttrib(Narrow(name), Narrow(value), 0);
    }
    catch (...)
    {
        // A value the context refuses stays unset; the target goes on.
    }
}

// ---- client

CDxTargetClient::~CDxTargetClient()
{
    if (m_pTarget)
        m_pTarget->Release();
    m_pTarget = nullptr;
    m_hModule.Close();
    m_nStatus = 0;
}

bool CDxTargetClient::KeepLibraryForProcess()
{
    if (!m_hModule.IsOpen())
        return true;
    const void* entry = m_hModule.Symbol(DxTarget::kCreateDxTargetName);
    return entry && tessaly::KeepLoadedForProcess(entry);
}

CDxTargetClient::TargetFactory CDxTargetClient::SetFactoryForTesting(TargetFactory factory)
{
    return std::exchange(Factory(), std::move(factory));
}

bool CDxTargetClient::Load()
{
    return Load(tessaly::ThisModuleFolder());
}

bool CDxTargetClient::Load(const std::filesystem::path& folder)
{
    if (m_hModule.IsOpen() || m_bFactoryUsed)
    {
        m_nStatus = kAlreadyLoaded;
        return false;
    }
    if (m_pTarget)
    {
        m_nStatus = kTargetHeld;
        return false;
    }
    if (const TargetFactory& factory = Factory())
    {
        m_bFactoryUsed = true;
        return CreateTarget(factory());
    }
    // By full path from the display module's own folder: the loader would
    // search elsewhere for a bare name.
    if (folder.empty() || !m_hModule.Open(folder / kLibraryName))
    {
        m_strLoadError = folder.empty() ? "the display module's folder is unknown" : m_hModule.GetError();
        m_nStatus = kLoadFailed;
        return false;
    }
    auto create = m_hModule.SymbolAs<DxTarget::CreateDxTargetFunction>(DxTarget::kCreateDxTargetName);
    if (!create)
    {
        m_strLoadError = m_hModule.GetError();
        m_nStatus = kNoEntry;
        return false;
    }
    return CreateTarget(create(&PrintFromTarget));
}

bool CDxTargetClient::CreateTarget(DxTarget::IUnknown* unknown)
{
    void* target = nullptr;
    const bool answered =
        unknown && !DxTarget::Failed(unknown->QueryInterface(DxTarget::IID_IDxTarget, &target));
    if (unknown)
        unknown->Release();
    if (!answered)
    {
        m_nStatus = kNoInterface;
        return false;
    }
    m_pTarget = static_cast<DxTarget::IDxTarget*>(target);
    if (!m_pTarget)
    {
        m_nStatus = kNoTarget;
        return false;
    }
    m_nStatus = kLoaded;
    return true;
}

DxTarget::IDxTarget* CDxTargetClient::GetTarget() const
{
    if (m_pTarget)
        m_pTarget->AddRef();
    return m_pTarget;
}
