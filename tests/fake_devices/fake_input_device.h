// Fake input devices for tests: responses are single characters (a press is
// the character, a release "{-" character "}"), records are pushed from any
// thread as a device thread would; a stand-in input mask that logs every
// offer; an allowable set that knows a given list of characters; a filter
// device that logs what its sources hand it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/allowable_response_manager.h"
#include "core/runtime/echo_client.h"
#include "core/runtime/input_device.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/response_data.h"

namespace tessaly
{

class FakeResponseData final : public CResponseData
{
protected:
    CResponseData* AllocateNewResponseData() override { return new FakeResponseData(); }
};

class FakeInputHistoryManager final : public CInputHistoryManager
{
protected:
    CResponseData* AllocateNewResponseData() override { return new FakeResponseData(); }
};

// One offer a stand-in mask received.
struct MaskOffer
{
    std::string mask;     // the mask's tag
    std::string response; // empty for a time-only offer
    uint32_t time = 0;
};

// A shared, locked log of offers, in the order they were made.
class OfferLog
{
public:
    void Add(MaskOffer offer);
    std::vector<MaskOffer> Offers() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<MaskOffer> m_offers;
};

// Logs each offer under its tag; a hook may act on the offer (disarm a
// mask, say).
class FakeInputMask final : public CRteObject, public IInputMaskLink
{
public:
    FakeInputMask() = default;
    void OnPoll(CResponseData* response, uint32_t time) override;
    bool Create(CInputDevice* device, std::string_view allowable, std::string_view correct, int32_t timeLimit,
                int32_t maxCount, int32_t endAction, bool flushInputBuffer, std::string_view termination,
                std::string_view userTag, std::string_view customOptions, CRteCollection* echoClients,
                CRteObject* reserved) override;

    void SetTag(std::string tag) { m_strTag = std::move(tag); }
    void SetLog(OfferLog* log) { m_pLog = log; }
    void SetOnPoll(std::function<void(FakeInputMask&, CResponseData*)> hook) { m_onPoll = std::move(hook); }
    std::string GetAllowable() const { return m_strAllowable; }
    CInputDevice* GetDevice() const { return m_pDevice; }
    // Last offer with a response: the response's time stamp.
    uint32_t GetLastResponseTime() const { return m_nLastResponseTime; }
    int GetOfferCount() const { return m_nOffers; }

protected:
    ~FakeInputMask() override = default;

private:
    std::string m_strTag;
    OfferLog* m_pLog = nullptr;
    std::function<void(FakeInputMask&, CResponseData*)> m_onPoll;
    std::string m_strAllowable;
    CInputDevice* m_pDevice = nullptr;
    uint32_t m_nLastResponseTime = 0;
    int m_nOffers = 0;
};

// Knows the characters it was given, besides the two categories.
class FakeAllowableResponseManager final : public CAllowableResponseManager
{
public:
    explicit FakeAllowableResponseManager(std::string known) : m_strKnown(std::move(known)) {}

protected:
    ~FakeAllowableResponseManager() override = default;
    bool IsResponseValid(std::string_view text) override;

private:
    std::string m_strKnown;
};

class FakeInputDevice : public CInputDevice
{
public:
    FakeInputDevice() = default;

    std::string GetTypeName() const override { return "FakeInputDevice"; }
    CRawInputData* ConvertResponseToRawInputData(std::string_view text) override;
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;
    bool GetAutoResponseSupported() override { return m_bAutoResponseSupported; }
    void UpdateRawInputData(bool flush) override;
    void UnInit() override;
    void Suspend() override;
    void Resume() override;

    // A record made and queued as a device thread does it.
    void Push(char key, bool press, uint32_t time);

    void SetOpenResult(uint32_t result) { m_nOpenResult = result; }
    void SetAutoResponseSupported(bool supported) { m_bAutoResponseSupported = supported; }
    void SetSupportsSequences(bool supported) { m_bSupportsSequences = supported; }
    using CInputDevice::SetTargetsSupported;
    // Called on every UpdateRawInputData, with the flush flag.
    void SetOnUpdate(std::function<void(FakeInputDevice&, bool)> hook) { m_onUpdate = std::move(hook); }
    // Masks this device allocates log into this log.
    void SetMaskLog(OfferLog* log) { m_pMaskLog = log; }

    int GetOpenDeviceCount() const { return m_nOpenDevice; }
    int GetCloseDeviceCount() const { return m_nCloseDevice; }
    int GetUpdateCount() const { return m_nUpdates; }
    std::vector<std::string>& Calls() { return m_calls; }
    // Also note every call as "name:call" in a log shared by several devices.
    void SetSharedCallLog(std::vector<std::string>* log) { m_pSharedCalls = log; }

protected:
    ~FakeInputDevice() override = default;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override { return new FakeInputHistoryManager(); }
    CResponseData* AllocateNewResponseData() override { return new FakeResponseData(); }
    void InternalSetSystemAbortWatchSequence(std::string_view text) override;
    void InternalSetUserBreakSequence(std::string_view text) override;
    void InternalSetConditionalExitSequence(std::string_view text) override;

private:
    uint32_t m_nOpenResult = 0;
    bool m_bAutoResponseSupported = false;
    bool m_bSupportsSequences = false;
    std::function<void(FakeInputDevice&, bool)> m_onUpdate;
    OfferLog* m_pMaskLog = nullptr;
    int m_nOpenDevice = 0;
    int m_nCloseDevice = 0;
    int m_nUpdates = 0;
    std::vector<std::string> m_calls; // "UnInit", "Suspend", "Resume" in order
    std::vector<std::string>* m_pSharedCalls = nullptr;
    void Note(const char* call);
};

class FakeFilterDevice final : public CInputFilterDevice
{
public:
    CRawInputData* ConvertResponseToRawInputData(std::string_view) override { return nullptr; }
    std::string ConvertRawInputDataToResponse(CRawInputData*) override { return {}; }
    void ProcessFilterData(CInputDevice* source, const CRawInputFilterData& data,
                           CRawInputData* record) override;
    int GetEventCount() const;
    // What each event said, in the order they came.
    struct Event
    {
        int32_t action = 0;
        int32_t code = 0;
        int32_t x = 0;
        int32_t y = 0;
        bool record = false;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> GetEvents() const;

protected:
    ~FakeFilterDevice() override = default;
    CRteObject* AllocateNewInputMask() override { return nullptr; }
    CInputHistoryManager* AllocateNewInputHistoryManager() override { return new FakeInputHistoryManager(); }
    CResponseData* AllocateNewResponseData() override { return new FakeResponseData(); }

private:
    mutable std::mutex m_lock;
    int m_nEvents = 0;
    std::vector<Event> m_events;
};

class FakeEchoClient final : public CEchoClient
{
public:
    void Detach() override { ++m_nDetached; }
    int GetDetachCount() const { return m_nDetached; }
    int GetChangeCount() const { return m_nChanges; }

protected:
    ~FakeEchoClient() override = default;
    void OnChangeEnabled() override
    {
        ++m_nChanges;
        CEchoClient::OnChangeEnabled();
    }

private:
    int m_nDetached = 0;
    int m_nChanges = 0;
};

} // namespace tessaly
