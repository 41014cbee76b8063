/*
 * Implements target hit-testing and the bookkeeping of observations and responses. An observation
 * records a pointer position and time with optional response data. A response holds its entry,
 * latest-inside and exit observations, and its elapsed time decides fixation. A target owns a
 * response collection whose last item counts as open until an exit is set. Rectangles and circles
 * supply Contains and throw 10048 for invalid areas; the observation manager keeps a bounded
 * history, oldest first; and a lock-guarded module global holds the one target factory.
 */
#include "core/runtime/target.h"

#include <mutex>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/response_data.h"

CTargetObservation::CTargetObservation(int32_t x, int32_t y, uint32_t time, CResponseData* response)
    : m_nX(x), m_nY(y), m_nTime(time)
{
    m_pResponseData = response;
}

CTargetObservation::~CTargetObservation() = default;

// A stored object that is not a CResponseData yields null; a found one carries a reference that
// the caller releases.
CResponseData* CTargetObservation::GetResponseData() const
{
    auto* response = dynamic_cast<CResponseData*>(m_pResponseData.Get());
    if (response)
        response->AddRef();
    return response;
}

void CTargetObservation::Shutdown()
{
    m_pResponseData = nullptr;
    CRteObject::Shutdown();
}

// Adds a reference for the caller unless the pointer is null; each getter here returns through it.
template <class T> static T* WithReference(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

// Entry and last-active start out equal, so the elapsed time is 0 and the response counts as
// fixated at once only when fixationTime is 0.
CTargetResponse::CTargetResponse(CTargetObservation* entry, uint32_t fixationTime)
    : m_nFixationTime(fixationTime)
{
    m_pEntry = entry;
    m_pLastActive = entry;
}

void CTargetResponse::Close()
{
    m_pEntry = nullptr;
    m_pLastActive = nullptr;
    m_pExit = nullptr;
}

void CTargetResponse::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

// The subtraction is unsigned: entry 1000 and last active 1250 give 250, and across a clock wrap,
// 0xFFFFFF00 to 0x100 still gives 512.
uint32_t CTargetResponse::GetElapsedTime() const
{
    if (!m_pEntry || !m_pLastActive)
        return 0;
    return m_pLastActive->GetTime() - m_pEntry->GetTime();
}

CTargetObservation* CTargetResponse::GetEntryObservation() const
{
    return WithReference(m_pEntry.Get());
}
CTargetObservation* CTargetResponse::GetLastActiveObservation() const
{
    return WithReference(m_pLastActive.Get());
}
CTargetObservation* CTargetResponse::GetExitObservation() const
{
    return WithReference(m_pExit.Get());
}

CTarget::CTarget()
{
    m_pResponses.Attach(new CTargetResponseCollection());
}

CTarget::~CTarget() = default;

// Afterwards the holder is null, so GetResponses and GetActiveResponse return null.
void CTarget::Close()
{
    Reset();
    m_pResponses = nullptr;
}

void CTarget::Reset()
{
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    m_bFixated = false;
}

void CTarget::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

CTargetResponseCollection* CTarget::GetResponses() const
{
    return WithReference(m_pResponses.Get());
}

CTargetResponse* CTarget::GetActiveResponse() const
{
    if (!m_pResponses)
        return nullptr;
    const uint32_t count = m_pResponses->GetCount();
    if (count == 0)
        return nullptr;
    CRtePtr<CRteObject> last;
    last.Attach(m_pResponses->InternalGetItem(count));
    auto* response = dynamic_cast<CTargetResponse*>(last.Get());
    if (response == nullptr)
        return nullptr;
    // The exit's reference is released before reporting that no response is open.
    CTargetObservation* exit = response->GetExitObservation();
    if (exit)
    {
        exit->Release();
        return nullptr;
    }
    return WithReference(response);
}

bool CTarget::GetActive() const
{
    CTargetResponse* response = GetActiveResponse();
    if (response == nullptr)
        return false;
    const bool active = response->GetActive();
    response->Release();
    return active;
}

CTargetRect::CTargetRect(const tessaly::WindowRect& area) : m_area(area) {}

// With left 0 and right 10, x from 0 to 9 is inside and 10 is not; a rectangle whose right equals
// its left contains no point.
bool CTargetRect::Contains(int32_t x, int32_t y) const
{
    return m_area.left <= x && x < m_area.right && m_area.top <= y && y < m_area.bottom;
}

void CTargetRect::SetArea(const tessaly::WindowRect* area)
{
    if (area == nullptr || area->right < area->left || area->bottom < area->top)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10048);
    }
    m_area = *area;
}

CTargetCircle::CTargetCircle(int32_t x, int32_t y, int32_t radius)
{
    SetArea(x, y, radius);
}

bool CTargetCircle::Contains(int32_t x, int32_t y) const
{
    // Distances reach 2^32, their squares 2^64: compare each square on its
    // own before adding, all unsigned.
    const int64_t dx = static_cast<int64_t>(x) - m_nX;
    const int64_t dy = static_cast<int64_t>(y) - m_nY;
    const uint64_t ux = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    const uint64_t uy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t r2 = static_cast<uint64_t>(m_nRadiusSquared);
    const uint64_t sx = ux * ux;
    const uint64_t sy = uy * uy;
    // The second test runs only once sx <= r2, so r2 - sx cannot wrap. For center (0,0) and radius
    // 5, (3,4) gives 9 <= 25 and 16 <= 16, so it is inside; (4,4) gives 16 > 9, so it is outside.
    return sx <= r2 && sy <= r2 - sx;
}

void CTargetCircle::SetArea(int32_t x, int32_t y, int32_t radius)
{
    if (radius < 1)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10048);
    }
    m_nX = x;
    m_nY = y;
    m_nRadius = radius;
    // The largest radius, 2^31 - 1, squares to just under 2^62.
    m_nRadiusSquared = static_cast<int64_t>(radius) * radius;
}

CRteObject* CTargetObservationManager::GetItem(uint32_t index)
{
    if (index < 1 || index > m_items.size())
    {
        EnsureBaseKitStrings();
        ThrowRteException(10041);
    }
    return WithReference<CRteObject>(m_items[index - 1].Get());
}

CRteObject* CTargetObservationManager::GetItem(std::string_view)
{
    EnsureBaseKitStrings();
    ThrowRteException(10039);
}

// Evicts the oldest items until there is room: with MaxCount 1000, the 1001st append drops the
// first.
void CTargetObservationManager::Append(CTargetObservation* observation)
{
    if (observation == nullptr)
        return;
    while (m_items.size() >= m_nMaxCount && !m_items.empty())
        m_items.pop_front();
    m_items.emplace_back();
    m_items.back() = observation;
}

// 10 is ignored and 11 is accepted; lowering 1000 to 50 keeps the 50 newest observations.
void CTargetObservationManager::SetMaxCount(uint32_t maxCount)
{
    if (maxCount <= 10)
        return;
    m_nMaxCount = maxCount;
    while (m_items.size() > m_nMaxCount)
        m_items.pop_front();
}

void CTargetObservationManager::Shutdown()
{
    m_items.clear();
    CRteCollection::Shutdown();
}

// If SetArea throws, the new circle is released before the exception goes on.
CTargetCircle* CTargetRegion::CreateCircle(int32_t x, int32_t y, int32_t radius)
{
    auto* circle = new CTargetCircle();
    try
    {
        circle->SetArea(x, y, radius);
    }
    catch (...)
    {
        circle->Release();
        throw;
    }
    return circle;
}

CTargetRect* CTargetRegion::CreateRect(const tessaly::WindowRect& area)
{
    auto* rect = new CTargetRect();
    try
    {
        rect->SetArea(&area);
    }
    catch (...)
    {
        rect->Release();
        throw;
    }
    return rect;
}

namespace
{
std::mutex g_regionLock;
CTargetRegion* g_pRegion = nullptr;
} // namespace

// The first call creates the factory under the lock. Each call takes one more reference for the
// caller, while the global's own reference is dropped by ReleaseTargetRegion.
CTargetRegion* qzxGetTargetRegion()
{
    std::lock_guard guard(g_regionLock);
    if (g_pRegion == nullptr)
        g_pRegion = new CTargetRegion();
    CReferencedObject::TakeReference(g_pRegion);
    return g_pRegion;
}

// Swaps the pointer out under the lock and drops it outside the lock; a later qzxGetTargetRegion
// makes a new factory.
void ReleaseTargetRegion()
{
    CTargetRegion* region = nullptr;
    {
        std::lock_guard guard(g_regionLock);
        std::swap(region, g_pRegion);
    }
    CReferencedObject::DropReference(region);
}
