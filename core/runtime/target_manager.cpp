/*
 * Runs hit-testing for one device's ordered targets. AddObservation stores the position in the
 * bounded history and moves the current active set into the previously-active set. It then walks
 * the targets from item 1: a hit opens or extends the target's response and may mark it fixated,
 * and a miss exits its open response. The first occluding hit exits the still-listed previously
 * active targets and ends the walk. The hash of hit positions is rebuilt per observation; the
 * not-supported manager throws 10071 instead.
 */
#include "core/runtime/target_manager.h"

#include <string>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"

CTargetManager::CTargetManager(bool add, bool remove, bool removeAll)
    : CTargetCollection(add, remove, removeAll)
{
    // The helper collections exist from construction; Shutdown nulls them, after which
    // AddObservation returns at once.
    m_pActiveTargets.Attach(new CTargetCollection());
    m_pPreviouslyActive.Attach(new CTargetCollection());
    m_pFixatedTargets.Attach(new CTargetCollection());
    m_pObservations.Attach(new CTargetObservationManager());
}

template <class T> static T* WithReference(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

CTargetCollection* CTargetManager::GetActiveTargets() const
{
    return WithReference(m_pActiveTargets.Get());
}
CTargetCollection* CTargetManager::GetFixatedCollection() const
{
    return WithReference(m_pFixatedTargets.Get());
}
CTargetObservationManager* CTargetManager::GetTargetObservationManager() const
{
    return WithReference(m_pObservations.Get());
}

CTargetObservation* CTargetManager::AllocateTargetObservation(int32_t x, int32_t y, uint32_t time,
                                                              CResponseData* response)
{
    return new CTargetObservation(x, y, time, response);
}

CTargetResponse* CTargetManager::AllocateTargetResponse(CTargetObservation* observation,
                                                        uint32_t fixationTime)
{
    return new CTargetResponse(observation, fixationTime);
}

static void ExitActiveResponse(CTarget* target, CTargetObservation* observation)
{
    CRtePtr<CTargetResponse> active;
    active.Attach(target->GetActiveResponse());
    if (active)
        active->SetExitObservation(observation);
}

void CTargetManager::AddObservation(int32_t x, int32_t y, uint32_t time, CResponseData* response)
{
    if (!m_bEnabled || !m_pActiveTargets || !m_pPreviouslyActive || !m_pFixatedTargets || !m_pObservations)
        return;
    CRtePtr<CTargetObservation> observation;
    // Allocation goes through the virtual hook, which may return null, in which case the
    // observation is dropped.
    observation.Attach(AllocateTargetObservation(x, y, time, response));
    if (!observation)
        return;
    m_pObservations->Append(observation);

    // hashText collects the 1-based positions of hit targets, such as "1,3".
    std::string hashText;
    m_nActiveHash = 0;
    // The last active set is copied over before being cleared, so targets that were active can
    // still be exited beneath an occluder.
    m_pPreviouslyActive->InternalRemoveAll();
    for (uint32_t i = 1; i <= m_pActiveTargets->GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pActiveTargets->InternalGetItem(i));
        m_pPreviouslyActive->InternalAdd(item, "");
    }
    m_pActiveTargets->InternalRemoveAll();

    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CTarget> target;
        {
            CRtePtr<CRteObject> item;
            item.Attach(InternalGetItem(i));
            target = item.Get();
        }
        if (!target)
            continue;
        // Each visited target leaves the previously-active set, so what remains are targets the
        // walk has not reached.
        m_pPreviouslyActive->InternalRemoveEvery(target);
        // A disabled target is neither tested nor exited; its response stays as it was.
        if (!target->GetEnabled())
            continue;
        if (!target->Contains(x, y))
        {
            ExitActiveResponse(target, observation);
            continue;
        }
        CRtePtr<CTargetResponse> active;
        active.Attach(target->GetActiveResponse());
        // With no open response, a new one opens at this observation using the target's current
        // fixation time.
        if (!active)
        {
            active.Attach(AllocateTargetResponse(observation, target->GetFixationTime()));
            if (!active)
                continue;
            target->m_pResponses->InternalAdd(active, "");
        }
        active->SetLastActiveObservation(observation);
        // Fixation is recorded once: the target stays fixated until its own Reset, and the ID key
        // keeps it from entering the fixated set twice.
        if (!target->GetFixated() && active->GetFixated())
        {
            target->SetFixated(true);
            const std::string key = std::to_string(target->GetID());
            if (!m_pFixatedTargets->HasItem(key))
                m_pFixatedTargets->InternalAdd(target, key);
        }
        m_pActiveTargets->InternalAdd(target, "");
        if (!hashText.empty())
            hashText += ',';
        hashText += std::to_string(i);
        // An occluding hit gives this observation as the exit to every previously active target
        // not yet reached, then stops the walk, so targets further down are not tested.
        if (target->GetOccludes())
        {
            for (uint32_t k = 1; k <= m_pPreviouslyActive->GetCount(); ++k)
            {
                CRtePtr<CTarget> below;
                CRtePtr<CRteObject> item;
                item.Attach(m_pPreviouslyActive->InternalGetItem(k));
                below = item.Get();
                if (below)
                    ExitActiveResponse(below, observation);
            }
            m_pPreviouslyActive->InternalRemoveAll();
            break;
        }
    }
    // The hash is base 31 over the text bytes, wrapping at 32 bits: "1,3" (bytes 49, 44, 51) gives
    // (49*31 + 44)*31 + 51 = 48504, and no hit gives 0.
    uint32_t hash = 0;
    for (char c : hashText)
        hash = hash * 31u + static_cast<unsigned char>(c);
    m_nActiveHash = static_cast<int32_t>(hash);
}

void CTargetManager::Reset()
{
    // Clears the active, previously-active and fixated sets and the history, then resets each
    // target's responses and fixated flag.
    for (auto* collection : {m_pActiveTargets.Get(), m_pPreviouslyActive.Get(), m_pFixatedTargets.Get()})
        if (collection)
            collection->InternalRemoveAll();
    if (m_pObservations)
        m_pObservations->RemoveAll();
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(InternalGetItem(i));
        if (auto* target = dynamic_cast<CTarget*>(item.Get()))
            target->Reset();
    }
}

bool CTargetManager::IsActive()
{
    return m_pActiveTargets && m_pActiveTargets->GetCount() > 0;
}

bool CTargetManager::IsFixated()
{
    return m_pFixatedTargets && m_pFixatedTargets->GetCount() > 0;
}

// Compares object identity, so another target with the same area is not found.
uint32_t CTargetManager::GetZ(CTarget* target)
{
    if (target == nullptr)
        return 0;
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(InternalGetItem(i));
        if (item.Get() == target)
            return i;
    }
    return 0;
}

void CTargetManager::SetZ(CTarget* target, int32_t z)
{
    EnsureBaseKitStrings();
    const uint32_t count = GetCount();
    // A negative z turns into a large unsigned value, so it fails the first test as well.
    if (static_cast<uint32_t>(z) > count + 1 || z < 1)
        ThrowRteException(10048);
    const uint32_t current = GetZ(target);
    if (current == 0)
        ThrowRteException(10094);
    if (current == static_cast<uint32_t>(z))
        return;
    // Holds a reference so the target survives its removal until it is added again under its old
    // key.
    CRtePtr<CTarget> keep;
    keep = target;
    const std::string key = GetKey(target);
    InternalRemove(current);
    // Removal shrinks the count by one. With count 3, a target at 1 and z 3, the count drops to 2,
    // so z > count appends the target last; z 2 inserts it at position 2.
    if (static_cast<uint32_t>(z) > GetCount())
        InternalAdd(target, key);
    else
        InternalAdd(target, key, static_cast<uint32_t>(z), 0);
}

void CTargetManager::SetEnabled(bool enabled)
{
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    // Enabling clears whatever was gathered before the manager was disabled.
    if (enabled)
        Reset();
    OnUpdateEnabled();
}

void CTargetManager::Shutdown()
{
    for (auto* holder : {&m_pActiveTargets, &m_pPreviouslyActive, &m_pFixatedTargets})
        if (*holder)
        {
            (*holder)->InternalRemoveAll();
            *holder = nullptr;
        }
    if (m_pObservations)
    {
        m_pObservations->RemoveAll();
        m_pObservations = nullptr;
    }
    InternalRemoveAll();
    CTargetCollection::Shutdown();
}

static void NotSupported()
{
    EnsureBaseKitStrings();
    ThrowRteException(10071);
}

void CTargetManagerNotSupported::AddObservation(int32_t, int32_t, uint32_t, CResponseData*)
{
    NotSupported();
}

void CTargetManagerNotSupported::SetZ(CTarget*, int32_t)
{
    NotSupported();
}

CTargetObservation* CTargetManagerNotSupported::AllocateTargetObservation(int32_t, int32_t, uint32_t,
                                                                          CResponseData*)
{
    NotSupported();
    return nullptr;
}

CTargetResponse* CTargetManagerNotSupported::AllocateTargetResponse(CTargetObservation*, uint32_t)
{
    NotSupported();
    return nullptr;
}

// SetEnabled has already stored true and reset; this puts the flag back to false before throwing,
// so the manager stays disabled.
void CTargetManagerNotSupported::OnUpdateEnabled()
{
    if (m_bEnabled)
    {
        m_bEnabled = false;
        NotSupported();
    }
}
