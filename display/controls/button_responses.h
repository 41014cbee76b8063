// A button response as masks, histories and tasks see it: what the button
// device attaches to each record it queues, the response data over that
// record, the device's history, its mask (button events, patterns for the
// allowable and termination responses, backspace and clear responses, the
// undoing and collapsing of automatic checks) and the events of the mask
// with their named parameters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/runtime/event.h"
#include "core/runtime/event_data.h"
#include "core/runtime/typed_responses.h"

class CSlideButton;
class CButtonResponsePattern;

// Attached to every record of a button response.
class CButtonResponseExtraData : public CReferencedObject
{
public:
    CButtonResponseExtraData(std::string responseName, std::string inputResponse, CRteObject* button,
                             CRteObject* device, uint32_t startTime, uint32_t endTime);
    const std::string& GetResponseName() const { return m_strResponseName; }
    const std::string& GetInputResponse() const { return m_strInputResponse; }
    // With a reference added, or null.
    CSlideButton* GetButton() const;
    CRteObject* GetInputDevice() const;
    uint32_t GetStartTime() const { return m_nStartTime; }
    uint32_t GetEndTime() const { return m_nEndTime; }
    // Set when the button's owner acted on the input as it was taken, so
    // that reading the response does not apply it a second time.
    void SetOwnerTold() { m_bOwnerTold.store(true, std::memory_order_release); }
    bool WasOwnerTold() const { return m_bOwnerTold.load(std::memory_order_acquire); }

private:
    std::string m_strResponseName;
    std::string m_strInputResponse;
    CRtePtr<CRteObject> m_pButton;
    CRtePtr<CRteObject> m_pDevice;
    uint32_t m_nStartTime;
    uint32_t m_nEndTime;
    std::atomic<bool> m_bOwnerTold{false};
};

class CButtonResponseData : public TypedResponseData<CButtonResponseData>
{
public:
    std::string GetTypeName() const override { return "ButtonResponseData"; }

    // The record's extra data with a reference added, or null.
    CButtonResponseExtraData* GetExtraData() const;
    // With a reference added, or null.
    CSlideButton* GetButton() const;
    std::string GetButtonResponse() const;
    std::string GetInputResponse() const;
    uint32_t GetStartTime() const;
    uint32_t GetEndTime() const;
    uint32_t GetInputKey() const { return GetExtra3(); }
    uint32_t GetInputKeys() const { return GetExtra4(); }
    // The 16-bit halves of the record's position, sign-extended.
    int32_t GetCursorX() const { return static_cast<int16_t>(GetExtra1() >> 16); }
    int32_t GetCursorY() const { return static_cast<int16_t>(GetExtra1() & 0xFFFF); }
    bool HasState(uint32_t bit) const { return (GetState() & bit) != 0; }

protected:
    ~CButtonResponseData() override = default;
};

class CButtonInputHistoryManager : public TypedHistoryManager<CButtonResponseData>
{
protected:
    ~CButtonInputHistoryManager() override = default;
};

// The data of a button mask's events: the response's parameters besides
// those of every response.
class CEventDataButtonResponseData : public CEventDataResponseData
{
public:
    explicit CEventDataButtonResponseData(CRteObject* response);
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventDataButtonResponseData() override = default;
    bool InternalGetParameter(std::string_view name, std::string& value) override;
    bool InternalGetParameter(std::string_view name, int32_t& value) override;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }

private:
    CRtePtr<CButtonResponseData> m_pButtonResponse;
};

class CRteEventButtonResponseData : public CRteEventResponseData
{
public:
    using CRteEventResponseData::CRteEventResponseData;
    CEventData* AllocateNewEventData() override;

protected:
    ~CRteEventButtonResponseData() override = default;
};

class CButtonInputMask : public CInputMask
{
public:
    CButtonInputMask();
    std::string GetTypeName() const override { return "ButtonInputMask"; }
    void SetInputMaskManager(CInputMaskManager* manager) override;
    // Press and Release are button events too, under one identifier.
    CRteEventResponseData* AllocateResponseEvent(bool press, const std::string& prefix) override;
    CAllowableResponseManager* AllocateNewAllowableResponseManager() override;
    CResponseData* AllocateNewResponseData() override { return new CButtonResponseData(); }
    void OnObjectReserved(CRteObject* reserved) override;
    void OnCustomOption(const char* name, const char* value) override;
    void Reset() override;
    void ResetDynamics() override;
    void UpdateResponse(CResponseData* response) override;
    bool IsTerminationResponse(CResponseData* response) override;

    bool GetUndoChecks() const { return m_bUndoChecks; }
    bool GetCollapseChecks() const { return m_bCollapseChecks; }
    // The mask's allowable set (no reference added), or null.
    CAllowableResponseManager* GetAllowable() const { return GetAllowableResponseManager(); }
    // The responses that make up the collected text, oldest first.
    uint32_t GetAcceptedCount() const;

    enum EventIndex : int32_t
    {
        Click,
        DblClick,
        Longpress,
        HoverOnset,
        HoverOffset,
        DownOnset,
        DownOffset,
        FixationOnset,
        FixationOffset,
        CheckOnset,
        CheckOffset,
        EventCount
    };
    CRteEventButtonResponseData* GetButtonEvent(int32_t index) const
    {
        return index >= 0 && index < EventCount ? m_events[index].Get() : nullptr;
    }

protected:
    ~CButtonInputMask() override;
    void Shutdown() override;

private:
    void ReleaseButtonEvents();
    // Takes the newest accepted response back, undoing its check when asked.
    void DropLastAccepted();
    void Accept(CResponseData* response);

    CRtePtr<CRteCollection> m_pAccepted;
    std::array<CRtePtr<CRteEventButtonResponseData>, EventCount> m_events;
    std::unique_ptr<CButtonResponsePattern> m_pTerminationPattern;
    std::unique_ptr<CButtonResponsePattern> m_pBackspacePattern;
    std::unique_ptr<CButtonResponsePattern> m_pClearPattern;
    bool m_bUndoChecks = false;
    bool m_bCollapseChecks = false;
};
