// The input masks of one runnable input object: armed together at its
// onset, watched on every poll of the yield loop and disarmed together once
// none is pending; each mask's result is copied into the owner's logging
// properties. Also the typed mask collection and the base of mask filters.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/response_data.h"

class CInputMask;
class CAllowableResponseManager;
class CRteRunnableInputObject;

class TESSALY_EXPORT CInputMaskCollection : public CRteCollection
{
public:
    CInputMaskCollection() : CRteCollection(true, true, true) {}

protected:
    ~CInputMaskCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

class TESSALY_EXPORT CInputMaskManager : public CRteCollection
{
    friend class CRteRunnableInputObject;

public:
    CInputMaskManager();

    void Reset();
    // 10025 without owner.
    void Terminate();
    void Timeout();
    bool IsPending();
    int32_t CountPending();
    // True when masks are armed and every one waits without a time limit and
    // without an automatic response planned: only a person ends the wait.
    bool WaitsForAPerson();
    // A mask reports a response it accepted, or null after a timeout.
    void OnMaskUpdate(CInputMask* mask, CResponseData* response);

    bool GetMaskTerminate() const { return m_bMaskTerminate; }
    void SetMaskTerminate(bool value) { m_bMaskTerminate = value; }
    uint32_t GetOnsetTime() const;
    // Each with a reference added, or null.
    CRteRunnableInputObject* GetOwner() const;
    CResponseDataCollection* GetResponseDataCollection() const;
    CInputMaskCollection* GetCustomInputMasks() const;
    int32_t GetCallbackId() const { return m_nCallbackId; }

    static void InputMaskManagerCallback(int32_t slot, void* object);

protected:
    ~CInputMaskManager() override;
    void Shutdown() override;
    bool CanAdd(CRteObject* item) override;
    void OnAdding(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

    void SetOwner(CRteRunnableInputObject* owner) { m_pOwner = owner; }
    void Arm();
    void Disarm();
    void Close();

private:
    void RequireOwner() const;
    template <class F> void ForEachArmedMask(F action);

    CRteRunnableInputObject* m_pOwner = nullptr;
    CRtePtr<CResponseDataCollection> m_pResponses;
    CRtePtr<CInputMaskCollection> m_pCustomInputMasks;
    int32_t m_nCallbackId = 0;
    bool m_bMaskTerminate = true;
};

// Sees each response before a mask records it and may refuse it.
class TESSALY_EXPORT CInputMaskFilter : public CRteObject
{
public:
    CInputMaskFilter() = default;
    // False when the filter already serves another mask; null detaches.
    virtual bool SetInputMask(CInputMask* mask);
    // False refuses the response.
    virtual bool FilterResponse(CResponseData* response) = 0;
    // With a reference added, or null.
    CInputMask* GetInputMask() const;

protected:
    ~CInputMaskFilter() override;
    void Shutdown() override;
    CAllowableResponseManager* AllocateNewAllowableResponseManager();
    CResponseData* AllocateNewResponseData();

private:
    CRtePtr<CInputMask> m_pMask;
};
