// The base of every device that produces responses: the raw input queue
// that device threads fill, draining it on the script thread into the
// history, the current response, the armed input masks (or an emulated
// device) and the press and release events; filters, targets, automatic
// response settings and key sequences.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "common/percentage_text.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/device.h"
#include "core/runtime/raw_input_data.h"

class CAllowableResponseManager;
class CInputDevice;
class CInputFilterDevice;
class CInputHistoryManager;
class CResponseData;
class CRteEventResponseData;
class CTargetManager;
struct CRawInputFilterData;

enum enumCollectionMode : int32_t
{
    qzPressesOnly = 1,
    qzReleasesOnly = 2,
    qzPressesAndReleases = 3
};

// What a device needs of an input mask. The mask class is a script object
// that implements this; devices hold masks as script objects and reach them
// through it.
class TESSALY_EXPORT IInputMaskLink
{
public:
    // One offer: a response with its time stamp, or no response and the
    // time now (so that time limits expire without input).
    virtual void OnPoll(CResponseData* response, uint32_t time) = 0;
    // Sets the mask up for the device; false when it cannot be used.
    virtual bool Create(CInputDevice* device, std::string_view allowable, std::string_view correct,
                        int32_t timeLimit, int32_t maxCount, int32_t endAction, bool flushInputBuffer,
                        std::string_view termination, std::string_view userTag,
                        std::string_view customOptions, CRteCollection* echoClients,
                        CRteObject* reserved) = 0;

protected:
    ~IInputMaskLink() = default;
};

class TESSALY_EXPORT CInputDevice : public CDevice
{
public:
    CInputDevice();

    uint32_t Open() override;
    void Suspend() override;
    void Resume() override;
    void Close() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;

    // A new mask of the device's class set up with the arguments (the
    // caller owns it), or null; 10013 while emulating.
    virtual CRteObject* CreateInputMask(std::string_view allowable, std::string_view correct,
                                        int32_t timeLimit, int32_t maxCount, int32_t endAction,
                                        bool flushInputBuffer, std::string_view termination,
                                        std::string_view userTag, std::string_view customOptions,
                                        CRteCollection* echoClients, CRteObject* reserved);
    // Queues the response the text stands for, when the collection mode
    // takes it; time 0 is the clock's time now.
    virtual void InsertResponse(std::string_view text, uint32_t time);
    virtual bool GetAutoResponseSupported() { return false; }
    // count responses from allowed other than correct; the base has none.
    virtual std::string GetAutoResponseIncorrect(int32_t count, CAllowableResponseManager* allowed,
                                                 std::string_view correct);
    // False when the filter is already attached.
    virtual bool AttachFilter(CInputFilterDevice* filter);
    virtual void DetachFilter(CInputFilterDevice* filter);
    // Fetches input and drains the queue, when open.
    virtual void Poll();
    // While held (a dialog sets itself up), neither a poll nor a flush reads
    // the hardware: what arrives meanwhile waits there, in order and with
    // its own times, and is read once the last hold is let go. Responses
    // inserted meanwhile are taken as usual. Holds nest.
    void HoldInput() { ++m_nInputHolds; }
    void LetGoInput()
    {
        if (m_nInputHolds > 0)
            --m_nInputHolds;
    }
    // The newly armed mask goes in front, so that offering from the last
    // position to the first reaches the earliest armed mask first.
    virtual void ArmInputMask(CRteObject* mask);
    virtual void DisarmInputMask(CRteObject* mask);
    // Devices that read their hardware on the script thread queue records
    // here.
    virtual void UpdateRawInputData(bool /*flush*/) {}
    virtual void ProcessRawInputData();
    virtual void RawInputDataProcessed(CRawInputData* /*record*/) {}
    // Pending records still reach history, masks and events; then the
    // queue is emptied.
    virtual void FlushInputBuffer();
    // A new record for the text (reference for the caller), or null.
    virtual CRawInputData* ConvertResponseToRawInputData(std::string_view text) = 0;
    // The record's response text; empty when it makes none.
    virtual std::string ConvertRawInputDataToResponse(CRawInputData* record) = 0;
    // Hands one input event to every attached filter device.
    virtual void DispatchInputFilterData(const CRawInputFilterData& data, CRawInputData* record);

    int32_t GetCollectionMode() const { return m_nCollectionMode; }
    void SetCollectionMode(int32_t mode) { m_nCollectionMode = mode; }
    // The mode an open record gives. A record whose CollectionMode was never
    // set holds 0, a mode that collects nothing: no press and no automatic
    // response could end a mask, so a mask without a time limit would never
    // end. Such a device collects presses, as one that was never opened does.
    void SetCollectionModeFromRecord(int32_t mode) { m_nCollectionMode = mode == 0 ? qzPressesOnly : mode; }
    bool HandlePresses() const { return m_nCollectionMode == 1 || m_nCollectionMode == 3; }
    bool HandleReleases() const { return m_nCollectionMode == 2 || m_nCollectionMode == 3; }
    // Empty when not emulating.
    std::string GetEmulateDeviceName() const;
    // Null ends emulation; anything but an input device counts as null.
    void SetEmulateDevice(CRteObject* device);
    // Each with a new reference, or null.
    CInputDevice* GetEmulatedDevice() const;
    CRteCollection* GetFilterDevices() const;
    CTargetManager* GetTargetManager() const;
    CInputHistoryManager* GetInputHistoryManager() const;
    CResponseData* GetCurrentResponse() const;
    CRteCollection* GetArmedMasks() const;

    // Producers on any thread take their numbers here.
    uint32_t IncrementSequence() { return ++m_nSequence; }
    uint32_t GetSequence() const { return m_nSequence.load(); }
    uint32_t IncrementHardwareSequence() { return ++m_nHardwareSequence; }
    uint32_t GetHardwareSequence() const { return m_nHardwareSequence.load(); }
    uint32_t IncrementDeviceSequence() { return ++m_nDeviceSequence; }
    uint32_t GetDeviceSequence() const { return m_nDeviceSequence.load(); }
    // The queue device threads hand their records to.
    CRawInputDataQueue& GetRawInputDataQueue() { return m_queue; }

    // True only when the device supports automatic responses and its
    // switch is on.
    bool GetAutoResponseEnabled() { return GetAutoResponseSupported() && m_bAutoResponseEnabled; }
    void SetAutoResponseEnabled(bool enabled) { m_bAutoResponseEnabled = enabled; }
    int32_t GetAutoResponseTimeLimitWhenInfinite() const { return m_nAutoResponseTimeLimitWhenInfinite; }
    void SetAutoResponseTimeLimitWhenInfinite(int32_t ms) { m_nAutoResponseTimeLimitWhenInfinite = ms; }
    CPercentageText GetAutoResponseTimeLimitLowerBound() const { return m_autoTimeLimitLower; }
    void SetAutoResponseTimeLimitLowerBound(const CPercentageText& v) { m_autoTimeLimitLower = v; }
    CPercentageText GetAutoResponseTimeLimitUpperBound() const { return m_autoTimeLimitUpper; }
    void SetAutoResponseTimeLimitUpperBound(const CPercentageText& v) { m_autoTimeLimitUpper = v; }
    CPercentageText GetAutoResponseMaxCountLowerBound() const { return m_autoMaxCountLower; }
    void SetAutoResponseMaxCountLowerBound(const CPercentageText& v) { m_autoMaxCountLower = v; }
    CPercentageText GetAutoResponseMaxCountUpperBound() const { return m_autoMaxCountUpper; }
    void SetAutoResponseMaxCountUpperBound(const CPercentageText& v) { m_autoMaxCountUpper = v; }
    CPercentageText GetAutoResponseCorrectProbability() const { return m_autoCorrectProbability; }
    void SetAutoResponseCorrectProbability(const CPercentageText& v) { m_autoCorrectProbability = v; }
    std::string GetAutoResponseAllowableOverride() const { return m_strAutoResponseAllowableOverride; }
    void SetAutoResponseAllowableOverride(std::string_view text)
    {
        m_strAutoResponseAllowableOverride = text;
    }
    int32_t GetAutoResponseDelayBetweenResponses() const { return m_nAutoResponseDelayBetweenResponses; }
    void SetAutoResponseDelayBetweenResponses(int32_t ms) { m_nAutoResponseDelayBetweenResponses = ms; }

    std::string GetSystemAbortWatchSequence() const { return m_strSystemAbortWatchSequence; }
    std::string GetUserBreakSequence() const { return m_strUserBreakSequence; }
    std::string GetConditionalExitSequence() const { return m_strConditionalExitSequence; }
    // 10082 unless the device class supports key sequences.
    void SetSystemAbortWatchSequence(std::string_view text) { InternalSetSystemAbortWatchSequence(text); }
    void SetUserBreakSequence(std::string_view text) { InternalSetUserBreakSequence(text); }
    void SetConditionalExitSequence(std::string_view text) { InternalSetConditionalExitSequence(text); }

    bool GetFireBlanksDevice() const { return m_bFireBlanksDevice; }
    bool GetFireBlanksInputMask() const { return m_bFireBlanksInputMask; }

    // Polls every open input device, in order of construction.
    static void PollAll();

protected:
    ~CInputDevice() override;
    void OnNameSet() override;
    void Shutdown() override;

    virtual CRteObject* AllocateNewInputMask() = 0;
    virtual CInputHistoryManager* AllocateNewInputHistoryManager() = 0;
    virtual CResponseData* AllocateNewResponseData() = 0;
    virtual void InternalSetSystemAbortWatchSequence(std::string_view text);
    virtual void InternalSetUserBreakSequence(std::string_view text);
    virtual void InternalSetConditionalExitSequence(std::string_view text);
    virtual CTargetManager* AllocateTargetManager();

    void SetTargetsSupported(bool supported) { m_bTargetsSupported = supported; }
    std::string m_strSystemAbortWatchSequence;
    std::string m_strUserBreakSequence;
    std::string m_strConditionalExitSequence;

private:
    // Offers the response (or, with null, the time only) to every armed
    // mask, from the last position to the first.
    void OfferToMasks(CResponseData* response, uint32_t time);

    CRtePtr<CRteCollection> m_pArmedMasks;
    // The count of m_pArmedMasks as the last arm or disarm left it (only
    // those change it), read by the idle pass without the collection's lock.
    uint32_t m_nArmedMasks = 0;
    uint32_t m_nInputHolds = 0;
    CRawInputDataQueue m_queue;
    CRtePtr<CResponseData> m_pResponse;
    CRtePtr<CInputHistoryManager> m_pHistory;
    CRtePtr<CInputDevice> m_pEmulatedDevice;
    CRtePtr<CTargetManager> m_pTargetManager;
    CRtePtr<CRteCollection> m_pFilterDevices;
    std::atomic<uint32_t> m_nSequence{0};
    std::atomic<uint32_t> m_nHardwareSequence{0};
    std::atomic<uint32_t> m_nDeviceSequence{0};
    int32_t m_nCollectionMode = qzPressesOnly;
    bool m_bAutoResponseEnabled = true;
    int32_t m_nAutoResponseTimeLimitWhenInfinite = 1000;
    CPercentageText m_autoTimeLimitLower{0.75};
    CPercentageText m_autoTimeLimitUpper{0.25};
    CPercentageText m_autoMaxCountLower{0.75};
    CPercentageText m_autoMaxCountUpper{0.25};
    CPercentageText m_autoCorrectProbability{0.8};
    std::string m_strAutoResponseAllowableOverride;
    int32_t m_nAutoResponseDelayBetweenResponses = 30;
    CRtePtr<CRteEventResponseData> m_pPressEvent;
    CRtePtr<CRteEventResponseData> m_pReleaseEvent;
    bool m_bTargetsSupported = false;
    bool m_bFireBlanksInputMask = false;
    bool m_bFireBlanksDevice = false;
    std::list<CInputDevice*>::iterator m_listPosition;

    // Where a running PollAll goes next; passes run inside passes (a
    // reaction that yields) form a chain, innermost first.
    struct PassCursor
    {
        std::list<CInputDevice*>::iterator next;
        PassCursor* outer;
    };
    static std::list<CInputDevice*> ms_listInputDevices;
    static PassCursor* ms_pInnermostPass;
};
