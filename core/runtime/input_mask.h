// An input mask: one response window on one input device. It records the
// allowed responses its device offers while it is armed (text, response
// time, time stamp, accuracy), ends by time limit, count, termination
// response or on request, fires its events, feeds its echo clients and
// plans automatic responses for unattended runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/auto_response.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/event_data.h"
#include "core/runtime/input_device.h"
#include "core/runtime/response_data.h"

class CClock;
class CInputMaskManager;
class CInputMaskFilter;
class CRteEventInputMask;
class CRteEventResponseData;
class CRteRunnableInputObject;

enum enumStatus : int32_t
{
    qzStatusUnarmed = 0,
    qzStatusArmed = 1,
    qzStatusTimeout = 2,
    qzStatusTerminationResponse = 3,
    qzStatusMaxCount = 4,
    qzStatusDisarmed = 5,
    qzStatusTerminated = 6
};

enum enumEndResponseAction : int32_t
{
    qzEndResponseActionNone = 0,
    qzEndResponseActionTerminate = 1,
    qzEndResponseActionJump = 2
};

inline constexpr int32_t qzTimeLimitInfinite = -1;
inline constexpr int32_t qzTimeLimitEndOfProcedure = -2;
inline constexpr int32_t qzTimeLimitUntilFeedback = -3;

// A mask's own list of echo clients.
class TESSALY_EXPORT CInputMaskEchoClientManager : public CEchoClientManager
{
protected:
    ~CInputMaskEchoClientManager() override = default;
};

class TESSALY_EXPORT CInputMask : public CRteObject, public IInputMaskLink, public IEventValueSource
{
public:
    CInputMask();

    void OnPoll(CResponseData* response, uint32_t time) override;
    bool Create(CInputDevice* device, std::string_view allowable, std::string_view correct, int32_t timeLimit,
                int32_t maxCount, int32_t endAction, bool flushInputBuffer, std::string_view termination,
                std::string_view userTag, std::string_view customOptions, CRteCollection* echoClients,
                CRteObject* reserved) override;
    virtual void SetInputMaskManager(CInputMaskManager* manager);
    virtual CAllowableResponseManager* AllocateNewAllowableResponseManager();
    virtual CResponseData* AllocateNewResponseData() = 0;
    virtual int32_t CalculateResponseTime(uint32_t time, bool adjusted);
    virtual void OnEchoClients(CRteCollection* echoClients);
    virtual void OnObjectReserved(CRteObject* reserved);
    virtual void OnCustomOption(const char* name, const char* value);
    virtual void Reset();
    virtual void ResetDynamics();
    virtual void Close();
    virtual void Arm();
    virtual void Disarm();
    virtual void UpdateResponse(CResponseData* response);
    virtual void UpdateResponseTime(CResponseData* response);
    virtual void UpdateTime(CResponseData* response);
    virtual void UpdateEchoClients(std::string_view text);
    virtual bool IsTerminationResponse(CResponseData* response);
    virtual bool IsWithinMaxCount();
    virtual bool IsWithinTimeLimit(uint32_t time);
    virtual void AutoRespond(CAutoResponse* entry, uint32_t time);

    // 10022 / 10060 unless armed.
    void Terminate();
    void Timeout();
    bool IsPending() const { return m_nStatus == qzStatusArmed; }
    int32_t GetAccuracy() const;
    void AttachFilter(CInputMaskFilter* filter);
    void DetachFilter(CInputMaskFilter* filter);

    std::string GetAllowableResponse() const { return m_strAllowable; }
    std::string GetCorrectResponse() const { return m_strCorrect; }
    std::string GetResponse() const { return m_strResp; }
    std::string GetUserTag() const { return m_strUserTag; }
    std::string GetTerminationResponse() const;
    int32_t GetTimeLimit() const { return m_nTimeLimit; }
    int32_t GetMaxCount() const { return m_nMaxCount; }
    int32_t GetEndResponseAction() const { return m_nEndResponseAction; }
    bool GetFlushInputBuffer() const { return m_bFlushInputBuffer; }
    int32_t GetStatus() const { return m_nStatus; }
    int32_t GetResponseTime() const { return m_nRT; }
    int32_t GetTime() const { return m_nRTTime; }
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool GetAutoResponseEnabled() const { return m_bAutoResponseEnabled; }
    void SetAutoResponseEnabled(bool enabled) { m_bAutoResponseEnabled = enabled; }
    // Each with a reference added, or null.
    CInputDevice* GetInputDevice() const;
    CEchoClientManager* GetEchoClientManager() const;
    CResponseDataCollection* GetResponseDataCollection() const;
    CAutoResponseCollection* GetAutoResponseCollection() const;
    CInputMaskManager* GetInputMaskManager() const;
    CRteRunnableInputObject* GetOwner() const;

    bool GetEventValue(std::string_view name, EventValue& value) override;
    bool GetEventFireBlanks() override;

    // Checks only that the object is a mask.
    static void InputMaskCallback(int32_t message, CRteObject* object);

protected:
    ~CInputMask() override;
    void Shutdown() override;
    void SetStatus(int32_t status);
    void ParseCustomOptions(std::string_view text);
    // Replaces the response text (RESP) as a whole, for masks that rebuild
    // it from their collected responses.
    void SetResponseText(std::string_view text) { m_strResp = text; }
    // The mask's Press (press true) or Release event, named with the prefix;
    // masks whose responses carry more than the common values make their own.
    virtual CRteEventResponseData* AllocateResponseEvent(bool press, const std::string& prefix);
    // "Owner.Device(n)": the prefix of the mask's event names, set with its
    // manager.
    const std::string& GetEventPrefix() const { return m_strEventPrefix; }
    // The mask's allowable set (no reference added), or null.
    CAllowableResponseManager* GetAllowableResponseManager() const { return m_allowable.Get(); }

private:
    void CheckCorrectResponse();
    void PlanAutoResponses();
    void ReleaseEvents();
    void FireMaskEvent(CRteEventInputMask* event, uint32_t time);
    uint32_t OwnerOnsetTime() const;
    template <class F> void ForEachEchoClient(F action);

    std::string m_strAllowable;
    std::string m_strCorrect;
    int32_t m_nTimeLimit = 0;
    int32_t m_nMaxCount = 0;
    int32_t m_nEndResponseAction = 0;
    bool m_bFlushInputBuffer = true;
    std::string m_strUserTag;
    CRtePtr<CResponseData> m_pTermination;
    CRtePtr<CInputMaskEchoClientManager> m_pEchoClients;
    CRtePtr<CRteCollection> m_pFilters;
    int32_t m_nStatus = qzStatusUnarmed;
    std::string m_strResp;
    int32_t m_nRT = 0;
    int32_t m_nRTTime = 0;
    CRtePtr<CInputDevice> m_pDevice;
    CRtePtr<CInputMaskManager> m_pManager;
    CRtePtr<CResponseDataCollection> m_pResponses;
    CAllowableResponseHolder m_allowable;
    CClock* m_pClock = nullptr;
    CRtePtr<CAutoResponseCollection> m_pAutoResponses;
    bool m_bAutoResponseEnabled = true;
    CRtePtr<CRteEventResponseData> m_pPress;
    CRtePtr<CRteEventResponseData> m_pRelease;
    CRtePtr<CRteEventInputMask> m_pTimeLimitReached;
    CRtePtr<CRteEventInputMask> m_pTerminationResponse;
    CRtePtr<CRteEventInputMask> m_pMaxCountReached;
    CRtePtr<CRteEventInputMask> m_pRespChanged;
    CRtePtr<CRteEventInputMask> m_pCorrect;
    CRtePtr<CRteEventInputMask> m_pIncorrect;
    CRtePtr<CRteEventInputMask> m_pOmission;
    CRtePtr<CRteEventInputMask> m_pTerminate;
    CRtePtr<CRteEventInputMask> m_pDisarm;
    std::string m_strEventPrefix;
    bool m_bEventsPending = false;
    bool m_bEnabled = true;
};
