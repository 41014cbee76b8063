// The Tempra box's responses as the input framework sees them: response
// data that answer which buttons were down and which changed, the mask and
// allowable-response set of the sixteen button texts, and the history that
// notes responses read right after a digital output write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "devices/common/device_responses.h"
#include "tempra/driver/client/tempra_response_raw.h"

namespace temprakit
{

// Whether a history read at nowUs comes too soon after the digital output
// write at lastWriteUs (both on the run's realtime clock) for that write's
// effect to be in the history: within 2,000 microseconds.
bool IsSuccessiveOperation(uint64_t nowUs, uint64_t lastWriteUs);

// '1'-'9' and 'A'-'G'.
bool IsButtonCharacter(uint32_t c);
// The response text of a button record: "3" for a press, "{-3}" for a
// release; empty for anything else.
std::string ResponseTextOf(uint32_t data, uint32_t state);
// The character and state a response text stands for; false for a text
// that names no button.
bool ParseResponseText(std::string_view text, char& character, bool& press);

} // namespace temprakit

class CTempraResponseData : public devices::TypedResponseData<CTempraResponseData>
{
public:
    // The button number of the data character (1-16).
    int32_t GetDataRaw() const;
    // The box's microsecond time with the top bit cleared.
    int32_t GetRTTimeMicro() const;
    // 0 without a box response.
    int32_t GetButtonStates() const;
    int32_t GetButtonDeltas() const;
    // One of the button tests of TempraButtonRequest; false without a box
    // response, for another request or a button outside 1-16.
    bool IsButton(int32_t button, int32_t request) const;

protected:
    ~CTempraResponseData() override = default;

private:
    // The raw item's box response, with a reference for the caller; null
    // without one.
    CRef<CTempraResponseRaw> HeldResponse() const;
};

class CTempraAllowableResponseManager : public CAllowableResponseManager
{
public:
    bool IsResponseValid(std::string_view text) override;

protected:
    ~CTempraAllowableResponseManager() override = default;
};

class CTempraInputMask : public devices::TypedInputMask<CTempraResponseData, CTempraAllowableResponseManager>
{
protected:
    ~CTempraInputMask() override = default;
};

class CTempraInputDevice;

// The device's history of responses. A read of it (or its emptying) while
// a digital output write may still be on its way to the box is noted on the
// device for the advisor.
class CTempraInputHistoryManager : public devices::TypedHistoryManager<CTempraResponseData>
{
public:
    explicit CTempraInputHistoryManager(CTempraInputDevice* device);
    CRteObject* GetItem(uint32_t index) override;
    using devices::TypedHistoryManager<CTempraResponseData>::GetItem;
    void RemoveAll() override;

protected:
    ~CTempraInputHistoryManager() override;
    void Shutdown() override;

private:
    void CheckSuccessiveOperation();

    CTempraInputDevice* m_pOwner;
};
