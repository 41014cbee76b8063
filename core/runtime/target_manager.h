// A pointing device's targets in z-order (item 1 is tested first): each
// observation opens, extends and closes target responses, marks targets
// fixated, and keeps the active and fixated sets and a hash of the active
// set. Devices without positions get the manager that supports nothing.
#pragma once

#include <cstdint>

#include "core/runtime/target.h"

class TESSALY_EXPORT CTargetManager : public CTargetCollection
{
public:
    CTargetManager(bool add, bool remove, bool removeAll);

    // Nothing unless enabled.
    virtual void AddObservation(int32_t x, int32_t y, uint32_t time, CResponseData* response);
    virtual void Reset();
    virtual bool IsFixated();
    virtual bool IsActive();
    // 1-based position of that very object, 0 when absent or null.
    virtual uint32_t GetZ(CTarget* target);
    // 10048 for z outside 1 to count + 1, 10094 for a target that is not an
    // item; count + 1 puts the target last.
    virtual void SetZ(CTarget* target, int32_t z);
    virtual CTargetObservation* AllocateTargetObservation(int32_t x, int32_t y, uint32_t time,
                                                          CResponseData* response);
    virtual CTargetResponse* AllocateTargetResponse(CTargetObservation* observation, uint32_t fixationTime);

    bool GetEnabled() const { return m_bEnabled; }
    // Enabling resets.
    void SetEnabled(bool enabled);
    int32_t GetActiveHash() const { return m_nActiveHash; }
    // Each with a new reference.
    CTargetCollection* GetActiveTargets() const;
    CTargetCollection* GetFixatedCollection() const;
    CTargetObservationManager* GetTargetObservationManager() const;

protected:
    ~CTargetManager() override = default;
    void Shutdown() override;
    virtual void OnUpdateEnabled() {}
    bool m_bEnabled = false;

private:
    int32_t m_nActiveHash = 0;
    CRtePtr<CTargetCollection> m_pActiveTargets;
    CRtePtr<CTargetCollection> m_pPreviouslyActive;
    CRtePtr<CTargetCollection> m_pFixatedTargets;
    CRtePtr<CTargetObservationManager> m_pObservations;
};

class TESSALY_EXPORT CTargetManagerNotSupported : public CTargetManager
{
public:
    CTargetManagerNotSupported() : CTargetManager(false, false, false) {}
    void AddObservation(int32_t x, int32_t y, uint32_t time, CResponseData* response) override;
    bool IsFixated() override { return false; }
    bool IsActive() override { return false; }
    uint32_t GetZ(CTarget*) override { return 0; }
    void SetZ(CTarget* target, int32_t z) override;
    CTargetObservation* AllocateTargetObservation(int32_t x, int32_t y, uint32_t time,
                                                  CResponseData* response) override;
    CTargetResponse* AllocateTargetResponse(CTargetObservation* observation, uint32_t fixationTime) override;

protected:
    ~CTargetManagerNotSupported() override = default;
    // Enabling is refused: back to disabled, 10071.
    void OnUpdateEnabled() override;
};
