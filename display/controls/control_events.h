// The events a choice and a slider fire for each new response
// ("ValueChanged", and for the slider also "RESPChanged"), and their data,
// which answer the response's values by name for tasks and subscribers.
// Each firing hands the response set before it to its data alone.
#pragma once

#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/event.h"
#include "core/runtime/event_data.h"

class CSlideChoiceResponse;
class CSlideSliderResponse;

// The shape both events share: one held response of the class R that the
// next data takes over.
template <class R, class D> class CRteEventControlResponse : public CRteEvent
{
public:
    CRteEventControlResponse(const GUID& eventGuid, std::string_view prefix, std::string_view name,
                             CRteObject* owner)
        : CRteEvent(eventGuid, prefix, name, owner)
    {
        SetFireBlanks(false);
    }
    // Kept when it is an R, else none.
    void SetResponse(CRteObject* response) { m_pResponse = dynamic_cast<R*>(response); }
    CEventData* AllocateNewEventData() override
    {
        CRtePtr<R> response;
        response.Attach(m_pResponse.Detach());
        return new D(response.Get());
    }
    void Close() override
    {
        m_pResponse = nullptr;
        CRteEvent::Close();
    }

protected:
    ~CRteEventControlResponse() override = default;
    // Asking about the parameters never takes the held response.
    CEventData* AllocatePrototypeEventData() override { return new D(nullptr); }

private:
    CRtePtr<R> m_pResponse;
};

class CEventDataSlideChoiceResponse : public CEventData
{
public:
    explicit CEventDataSlideChoiceResponse(CRteObject* response);
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventDataSlideChoiceResponse() override = default;
    bool InternalGetParameter(std::string_view name, std::string& value) override;
    bool InternalGetParameter(std::string_view name, int32_t& value) override;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }

private:
    CRtePtr<CSlideChoiceResponse> m_pResponse;
};

class CEventDataSlideSliderResponse : public CEventData
{
public:
    explicit CEventDataSlideSliderResponse(CRteObject* response);
    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

protected:
    ~CEventDataSlideSliderResponse() override = default;
    bool InternalGetParameter(std::string_view name, std::string& value) override;
    bool InternalGetParameter(std::string_view name, int32_t& value) override;
    const EVENT_PARAMETER_MAP* GetParameterMap() override { return GetThisParameterMap(); }

private:
    CRtePtr<CSlideSliderResponse> m_pResponse;
};

class CRteEventSlideChoiceResponse
    : public CRteEventControlResponse<CSlideChoiceResponse, CEventDataSlideChoiceResponse>
{
public:
    using CRteEventControlResponse::CRteEventControlResponse;

protected:
    ~CRteEventSlideChoiceResponse() override = default;
};

class CRteEventSlideSliderResponse
    : public CRteEventControlResponse<CSlideSliderResponse, CEventDataSlideSliderResponse>
{
public:
    using CRteEventControlResponse::CRteEventControlResponse;

protected:
    ~CRteEventSlideSliderResponse() override = default;
};
