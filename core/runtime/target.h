// Hit regions of pointing devices: rectangles and circles in device
// coordinates, the observations (pointer positions) tested against them,
// the responses a target collects while the pointer stays inside, and the
// script collections of each.
#pragma once

#include <cstdint>
#include <deque>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "platform/window/window_queue.h"

class CResponseData;

class TESSALY_EXPORT CTargetObservation : public CRteObject
{
public:
    CTargetObservation(int32_t x, int32_t y, uint32_t time, CResponseData* response);
    int32_t GetX() const { return m_nX; }
    int32_t GetY() const { return m_nY; }
    uint32_t GetTime() const { return m_nTime; }
    // With a new reference, or null.
    CResponseData* GetResponseData() const;

protected:
    ~CTargetObservation() override;
    void Shutdown() override;

private:
    int32_t m_nX;
    int32_t m_nY;
    uint32_t m_nTime;
    CRtePtr<CRteObject> m_pResponseData;
};

class TESSALY_EXPORT CTargetResponse : public CRteObject
{
public:
    // Entry and LastActive are the opening observation.
    CTargetResponse(CTargetObservation* entry, uint32_t fixationTime);
    virtual void Close();

    bool GetActive() const { return m_pEntry && !m_pExit; }
    // LastActive minus Entry (unsigned); 0 when either is missing.
    uint32_t GetElapsedTime() const;
    bool GetFixated() const { return GetElapsedTime() >= m_nFixationTime; }
    // Each with a new reference, or null.
    CTargetObservation* GetEntryObservation() const;
    CTargetObservation* GetLastActiveObservation() const;
    CTargetObservation* GetExitObservation() const;
    void SetLastActiveObservation(CTargetObservation* observation) { m_pLastActive = observation; }
    void SetExitObservation(CTargetObservation* observation) { m_pExit = observation; }

protected:
    ~CTargetResponse() override = default;
    void Shutdown() override;

private:
    CRtePtr<CTargetObservation> m_pEntry;
    CRtePtr<CTargetObservation> m_pLastActive;
    CRtePtr<CTargetObservation> m_pExit;
    uint32_t m_nFixationTime;
};

class TESSALY_EXPORT CTargetResponseCollection : public CRteCollection
{
public:
    CTargetResponseCollection(bool add = false, bool remove = false, bool removeAll = false)
        : CRteCollection(add, remove, removeAll)
    {
    }

protected:
    ~CTargetResponseCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CTargetResponse*>(item) != nullptr; }
};

class TESSALY_EXPORT CTarget : public CRteObject
{
    friend class CTargetManager;

public:
    CTarget();
    // Reset, then the responses go.
    virtual void Close();
    // Empties the responses and clears Fixated.
    virtual void Reset();
    virtual bool Contains(int32_t x, int32_t y) const = 0;

    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool GetOccludes() const { return m_bOccludes; }
    void SetOccludes(bool occludes) { m_bOccludes = occludes; }
    bool GetFixated() const { return m_bFixated; }
    uint32_t GetFixationTime() const { return m_nFixationTime; }
    void SetFixationTime(uint32_t ms) { m_nFixationTime = ms; }
    // With a new reference.
    CTargetResponseCollection* GetResponses() const;
    // The last response when it has no exit yet, with a new reference; null
    // otherwise.
    CTargetResponse* GetActiveResponse() const;
    bool GetActive() const;

protected:
    ~CTarget() override;
    void Shutdown() override;
    void SetFixated(bool fixated) { m_bFixated = fixated; }

private:
    bool m_bEnabled = true;
    bool m_bOccludes = true;
    bool m_bFixated = false;
    uint32_t m_nFixationTime = 0;
    CRtePtr<CTargetResponseCollection> m_pResponses;
};

class TESSALY_EXPORT CTargetRect : public CTarget
{
public:
    CTargetRect() = default;
    explicit CTargetRect(const tessaly::WindowRect& area);
    // Left and top edges are inside, right and bottom edges outside.
    bool Contains(int32_t x, int32_t y) const override;
    // 10048 for null or a rectangle with right < left or bottom < top.
    void SetArea(const tessaly::WindowRect* area);
    tessaly::WindowRect GetArea() const { return m_area; }
    int32_t GetLeft() const { return m_area.left; }
    int32_t GetTop() const { return m_area.top; }
    int32_t GetRight() const { return m_area.right; }
    int32_t GetBottom() const { return m_area.bottom; }

protected:
    ~CTargetRect() override = default;

private:
    tessaly::WindowRect m_area;
};

class TESSALY_EXPORT CTargetCircle : public CTarget
{
public:
    CTargetCircle() = default;
    CTargetCircle(int32_t x, int32_t y, int32_t radius);
    // Inside up to and including the radius; computed in 64 bits so that
    // far points and large radii cannot overflow into a false hit.
    bool Contains(int32_t x, int32_t y) const override;
    // 10048 unless radius >= 1.
    void SetArea(int32_t x, int32_t y, int32_t radius);
    int32_t GetX() const { return m_nX; }
    int32_t GetY() const { return m_nY; }
    int32_t GetRadius() const { return m_nRadius; }

protected:
    ~CTargetCircle() override = default;

private:
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nRadius = 0;
    int64_t m_nRadiusSquared = 0;
};

class TESSALY_EXPORT CTargetCollection : public CRteCollection
{
public:
    CTargetCollection(bool add = false, bool remove = false, bool removeAll = false)
        : CRteCollection(add, remove, removeAll)
    {
    }

protected:
    ~CTargetCollection() override = default;
    bool CanAdd(CRteObject* item) override { return dynamic_cast<CTarget*>(item) != nullptr; }
};

// Observations, oldest first, without keys; at most MaxCount of them.
class TESSALY_EXPORT CTargetObservationManager : public CRteCollection
{
public:
    CTargetObservationManager() : CRteCollection(false, false, false) {}

    uint32_t GetCount() override { return static_cast<uint32_t>(m_items.size()); }
    // 10041 outside 1 to the count.
    CRteObject* GetItem(uint32_t index) override;
    // Always 10039: observations have no keys.
    CRteObject* GetItem(std::string_view key) override;
    void RemoveAll() override { m_items.clear(); }
    // Drops the oldest when full.
    void Append(CTargetObservation* observation);
    uint32_t GetMaxCount() const { return m_nMaxCount; }
    // Values of 10 or less are ignored; otherwise the oldest beyond it go.
    void SetMaxCount(uint32_t maxCount);

protected:
    ~CTargetObservationManager() override = default;
    void Shutdown() override;

private:
    std::deque<CRtePtr<CTargetObservation>> m_items;
    uint32_t m_nMaxCount = 1000;
};

// The global target factory behind the script object TargetRegion.
class TESSALY_EXPORT CTargetRegion : public CReferencedObject
{
public:
    CTargetCircle* CreateCircle(int32_t x, int32_t y, int32_t radius);
    CTargetRect* CreateRect(const tessaly::WindowRect& area);
};

// The module's one target factory, made on first use, with a reference for
// the caller.
TESSALY_C_EXPORT CTargetRegion* qzxGetTargetRegion();
// Drops the module's factory (the module's end).
void ReleaseTargetRegion();
