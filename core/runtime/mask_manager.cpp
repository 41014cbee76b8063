/*
 * Keeps the input masks of one runnable input object in a collection that admits only input masks
 * and ties each one to this manager. Arm moves the custom masks into that collection, registers a
 * p-code callback and arms every mask. On each callback the manager disarms all masks once
 * IsPending turns false, and that also unregisters the callback. Masks report their results
 * through OnMaskUpdate, which copies them into the owner's logging properties and keeps the
 * response. Arm, Disarm, Terminate and Timeout need the owner set by SetOwner and the response
 * collection, else they throw 10025; Close and Shutdown let both go.
 */
#include "core/runtime/mask_manager.h"

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/script/pcode_callbacks.h"

bool CInputMaskCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CInputMask*>(item) != nullptr;
}

CInputMaskManager::CInputMaskManager() : CRteCollection(true, true, true)
{
    // Both collections live from construction until Shutdown sets them to null, which RequireOwner
    // and OnMaskUpdate check for.
    m_pResponses.Attach(new CResponseDataCollection());
    m_pCustomInputMasks.Attach(new CInputMaskCollection());
}

CInputMaskManager::~CInputMaskManager()
{
    // Unregisters so the p-code engine no longer calls back with a pointer to this manager.
    if (m_nCallbackId > 0)
        RteUnRegisterPcodeCallback(m_nCallbackId);
}

void CInputMaskManager::Shutdown()
{
    // The callback goes first, so no callback reaches the manager while Close empties it.
    if (m_nCallbackId > 0)
    {
        RteUnRegisterPcodeCallback(m_nCallbackId);
        m_nCallbackId = 0;
    }
    Close();
    m_pResponses = nullptr;
    m_pCustomInputMasks = nullptr;
    CRteCollection::Shutdown();
}

bool CInputMaskManager::CanAdd(CRteObject* item)
{
    return dynamic_cast<CInputMask*>(item) != nullptr;
}

void CInputMaskManager::OnAdding(CRteObject* item)
{
    auto* mask = dynamic_cast<CInputMask*>(item);
    if (mask == nullptr)
        return;
    CRtePtr<CInputMaskManager> present;
    present.Attach(mask->GetInputMaskManager());
    if (present)
    {
        EnsureBaseKitStrings();
        // A mask that already has a manager, even this one, is refused with 10049 and keeps the
        // manager it has.
        ThrowRteException(10049);
    }
    mask->SetInputMaskManager(this);
}

void CInputMaskManager::OnRemoving(CRteObject* item)
{
    // A mask leaving the manager is closed as it goes.
    if (auto* mask = dynamic_cast<CInputMask*>(item))
        mask->Close();
}

void CInputMaskManager::RequireOwner() const
{
    // Also fails after Shutdown, when the response collection is null.
    if (!m_pResponses || m_pOwner == nullptr)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10025);
    }
}

void CInputMaskManager::Arm()
{
    if (m_pCustomInputMasks)
    {
        // Custom masks are moved into the managed collection before arming: each input mask is
        // added through InternalAdd, then the custom collection is emptied, so a second Arm does
        // not add them again.
        uint32_t count = m_pCustomInputMasks->GetCount();
        for (uint32_t i = 1; i <= count; ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(m_pCustomInputMasks->InternalGetItem(i));
            if (dynamic_cast<CInputMask*>(item.Get()))
                InternalAdd(item.Get(), {});
        }
        m_pCustomInputMasks->InternalRemoveAll();
    }
    // The owner check comes after the move, so without an owner the custom masks are already in
    // the manager when 10025 is thrown.
    RequireOwner();
    // Registered at most once; Disarm and Shutdown unregister it and reset the id to 0.
    if (m_nCallbackId <= 0)
        m_nCallbackId = RteRegisterPcodeCallback(&CInputMaskManager::InputMaskManagerCallback, this);

    ApplyAutoResponseEnvironment();
    // With automatic responses switched on globally, at most one mask keeps them: the first whose
    // own flag is set and whose device exists, is open and allows them. For masks A (device
    // closed), B and C (both ready), A is set false, B true, and C false because B took them. With
    // the switch off, each mask keeps its own flag.
    bool autoSwitch = qzxGetAutoResponseEnabled();
    bool taken = false;
    uint32_t count = GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (!mask)
            continue;
        if (autoSwitch)
        {
            // Automatic responses go to the first mask that can take them.
            if (!taken)
            {
                CRtePtr<CInputDevice> device;
                device.Attach(mask->GetInputDevice());
                bool enabled = mask->GetAutoResponseEnabled() && device &&
                               device->GetState() == CDevice::StateOpen && device->GetAutoResponseEnabled();
                mask->SetAutoResponseEnabled(enabled);
                taken = enabled;
            }
            else
                mask->SetAutoResponseEnabled(false);
        }
        // Every mask is armed, whether or not it got automatic responses.
        mask->Arm();
    }
}

bool CInputMaskManager::WaitsForAPerson()
{
    // Only armed masks count. One armed mask with a time limit of 0 or more, or with planned
    // automatic responses, makes the answer false at once, and with no armed mask at all it stays
    // false.
    bool armed = false;
    const uint32_t count = GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (!mask || mask->GetStatus() != qzStatusArmed)
            continue;
        if (mask->GetTimeLimit() >= 0)
            return false;
        CRtePtr<CAutoResponseCollection> planned;
        planned.Attach(mask->GetAutoResponseCollection());
        if (planned && planned->GetCount() > 0)
            return false;
        armed = true;
    }
    return armed;
}

bool CInputMaskManager::IsPending()
{
    // True while every mask is armed or timed out and at least one is still armed. Armed plus
    // timed out gives true, two timeouts give false, and a single mask with any other status gives
    // false at once.
    uint32_t count = GetCount();
    if (count == 0)
        return false;
    uint32_t timedOut = 0;
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (!mask)
            continue;
        int32_t status = mask->GetStatus();
        if (status == qzStatusTimeout)
            ++timedOut;
        else if (status != qzStatusArmed)
            return false;
    }
    return timedOut != count;
}

int32_t CInputMaskManager::CountPending()
{
    int32_t pending = 0;
    uint32_t count = GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (mask && mask->GetStatus() == qzStatusArmed)
            ++pending;
    }
    return pending;
}

void CInputMaskManager::InputMaskManagerCallback(int32_t, void* object)
{
    // The object is the manager passed at registration in Arm. Once no mask is pending, all masks
    // are disarmed, which also unregisters this callback.
    auto* manager = dynamic_cast<CInputMaskManager*>(static_cast<CRteObject*>(object));
    if (manager && !manager->IsPending())
        manager->Disarm();
}

void CInputMaskManager::Disarm()
{
    // keep holds the manager for the whole call, so it stays alive while masks are disarmed.
    CRtePtr<CInputMaskManager> keep;
    keep = this;
    RequireOwner();
    uint32_t count = GetCount();
    // The count is read again on each pass, so the loop stops early if disarming a mask shrinks
    // the collection.
    for (uint32_t i = 1; i <= count && i <= GetCount(); ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (mask)
            mask->Disarm();
    }
    if (m_nCallbackId > 0)
    {
        RteUnRegisterPcodeCallback(m_nCallbackId);
        m_nCallbackId = 0;
    }
}

void CInputMaskManager::Terminate()
{
    // Only masks that are still armed are terminated, after the owner check.
    ForEachArmedMask([](CInputMask* mask) { mask->Terminate(); });
}

void CInputMaskManager::Timeout()
{
    ForEachArmedMask([](CInputMask* mask) { mask->Timeout(); });
}

template <class F> void CInputMaskManager::ForEachArmedMask(F action)
{
    RequireOwner();
    uint32_t count = GetCount();
    // As in Disarm, the bound is rechecked in case an action removes masks.
    for (uint32_t i = 1; i <= count && i <= GetCount(); ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(InternalGetItem(i)));
        if (mask && mask->GetStatus() == qzStatusArmed)
            action(mask.Get());
    }
}

void CInputMaskManager::OnMaskUpdate(CInputMask* mask, CResponseData* response)
{
    // Without an owner, a response collection or a mask, the update is dropped silently rather
    // than thrown.
    if (m_pOwner == nullptr || !m_pResponses || mask == nullptr)
        return;
    m_pOwner->SetRESP(mask->GetResponse());
    m_pOwner->SetCRESP(mask->GetCorrectResponse());
    m_pOwner->SetRT(mask->GetResponseTime());
    m_pOwner->SetRTTime(mask->GetTime());
    m_pOwner->SetACC(mask->GetAccuracy());
    CRtePtr<CInputDevice> device;
    device.Attach(mask->GetInputDevice());
    // DEVICE becomes empty text when the mask has no input device.
    m_pOwner->SetDEVICE(device ? device->GetName() : std::string());
    // Only a non-null response is kept; the owner's properties are updated either way.
    if (response)
        m_pResponses->InternalAdd(response, {});
}

void CInputMaskManager::Reset()
{
    // Disarm checks the owner, so Reset throws 10025 without one before anything is emptied; the
    // custom masks and the owner stay.
    Disarm();
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    InternalRemoveAll();
}

void CInputMaskManager::Close()
{
    // Unlike Reset, Close neither disarms nor checks the owner; it drops the owner and empties all
    // three collections.
    m_pOwner = nullptr;
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    if (m_pCustomInputMasks)
        m_pCustomInputMasks->InternalRemoveAll();
    InternalRemoveAll();
}

uint32_t CInputMaskManager::GetOnsetTime() const
{
    return m_pOwner ? m_pOwner->GetOnsetTime() : 0;
}

CRteRunnableInputObject* CInputMaskManager::GetOwner() const
{
    // The owner pointer itself holds no reference; only the returned copy gets one.
    if (m_pOwner)
        m_pOwner->AddRef();
    return m_pOwner;
}

CResponseDataCollection* CInputMaskManager::GetResponseDataCollection() const
{
    if (m_pResponses)
        m_pResponses->AddRef();
    return m_pResponses.Get();
}

CInputMaskCollection* CInputMaskManager::GetCustomInputMasks() const
{
    if (m_pCustomInputMasks)
        m_pCustomInputMasks->AddRef();
    return m_pCustomInputMasks.Get();
}

CInputMaskFilter::~CInputMaskFilter() = default;

void CInputMaskFilter::Shutdown()
{
    m_pMask = nullptr;
    CRteObject::Shutdown();
}

bool CInputMaskFilter::SetInputMask(CInputMask* mask)
{
    // One mask per filter: setting another mask while one is held fails and keeps the old one,
    // while the same mask again, or null, succeeds. With A held, setting B gives false, setting
    // null gives true, and then setting B gives true.
    if (mask && m_pMask && m_pMask.Get() != mask)
        return false;
    m_pMask = mask;
    return true;
}

CInputMask* CInputMaskFilter::GetInputMask() const
{
    if (m_pMask)
        m_pMask->AddRef();
    return m_pMask.Get();
}

CAllowableResponseManager* CInputMaskFilter::AllocateNewAllowableResponseManager()
{
    // Both allocations go to the mask; without one they give null.
    return m_pMask ? m_pMask->AllocateNewAllowableResponseManager() : nullptr;
}

CResponseData* CInputMaskFilter::AllocateNewResponseData()
{
    return m_pMask ? m_pMask->AllocateNewResponseData() : nullptr;
}
