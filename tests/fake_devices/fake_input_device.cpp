/*
 * Fakes for an input device, its masks and a filter device, so tests can drive the runtime's input
 * path. Tests queue key records with FakeInputDevice::Push, the runtime turns them into text and
 * back through the two Convert methods, and masks the device allocates report each offer to the
 * OfferLog given by SetMaskLog. Hooks run inside UpdateRawInputData and OnPoll, and counters and
 * call lists record what the runtime asked for.
 */
#include "tests/fake_devices/fake_input_device.h"

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"

namespace tessaly
{

// Every OfferLog method takes the same mutex, so masks polled on other threads can append while a
// test reads; Offers returns a copy, not a view.
void OfferLog::Add(MaskOffer offer)
{
    std::lock_guard guard(m_lock);
    m_offers.push_back(std::move(offer));
}

std::vector<MaskOffer> OfferLog::Offers() const
{
    std::lock_guard guard(m_lock);
    return m_offers;
}

size_t OfferLog::Count() const
{
    std::lock_guard guard(m_lock);
    return m_offers.size();
}

void OfferLog::Clear()
{
    std::lock_guard guard(m_lock);
    m_offers.clear();
}

void FakeInputMask::OnPoll(CResponseData* response, uint32_t time)
{
    // The count includes time-only offers with a null response, while the last response time
    // changes only when a response is present.
    ++m_nOffers;
    if (response)
        m_nLastResponseTime = response->GetTime();
    if (m_pLog)
        m_pLog->Add(MaskOffer{m_strTag, response ? response->GetResponse() : std::string(), time});
    if (m_onPoll)
        m_onPoll(*this, response);
}

// Only the device, the allowable text and the tag are kept; the other arguments are ignored, and
// an empty allowable set makes creation fail.
bool FakeInputMask::Create(CInputDevice* device, std::string_view allowable, std::string_view, int32_t,
                           int32_t, int32_t, bool, std::string_view, std::string_view userTag,
                           std::string_view, CRteCollection*, CRteObject*)
{
    m_pDevice = device;
    m_strAllowable = allowable;
    m_strTag = userTag;
    return !allowable.empty();
}

// Anything the base class accepts passes first; otherwise only a one-character text found in the
// known list is valid, so "ab" fails even when both characters are known.
bool FakeAllowableResponseManager::IsResponseValid(std::string_view text)
{
    if (CAllowableResponseManager::IsResponseValid(text))
        return true;
    return text.size() == 1 && m_strKnown.find(text[0]) != std::string::npos;
}

CRawInputData* FakeInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    char key = 0;
    bool press = true;
    // "a" gives a press of a and "{-a}" a release of a; any other length or shape leaves key 0 and
    // returns null.
    if (text.size() == 1)
        key = text[0];
    else if (text.size() == 4 && text.starts_with("{-") && text.back() == '}')
    {
        key = text[2];
        press = false;
    }
    if (key == 0)
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(static_cast<unsigned char>(key));
    record->SetState(press ? 1 : 0);
    return record;
}

std::string FakeInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    const uint32_t data = record ? record->GetData() : 0;
    // Zero and values above 0x7F give an empty response; bit 0 of the state picks press over
    // release, the reverse of ConvertResponseToRawInputData.
    if (data == 0 || data > 0x7F)
        return {};
    const char key = static_cast<char>(data);
    return (record->GetState() & 1) ? std::string(1, key) : std::string("{-") + key + "}";
}

void FakeInputDevice::UpdateRawInputData(bool flush)
{
    ++m_nUpdates;
    if (m_onUpdate)
        m_onUpdate(*this, flush);
}

void FakeInputDevice::Push(char key, bool press, uint32_t time)
{
    auto* record = new CRawInputData();
    record->SetTime(time);
    record->SetData(static_cast<unsigned char>(key));
    record->SetState(press ? 1 : 0);
    // The sequence number is taken before queueing, so records keep the order in which they were
    // pushed; Push's own reference is dropped after AddItem.
    record->SetDeviceSequence(IncrementDeviceSequence());
    GetRawInputDataQueue().AddItem(record);
    CReferencedObject::DropReference(record);
}

uint32_t FakeInputDevice::OpenDevice()
{
    ++m_nOpenDevice;
    return m_nOpenResult;
}

void FakeInputDevice::CloseDevice()
{
    ++m_nCloseDevice;
    CInputDevice::CloseDevice();
}

void FakeInputDevice::Note(const char* call)
{
    m_calls.push_back(call);
    if (m_pSharedCalls)
        m_pSharedCalls->push_back(GetName() + ":" + call);
}

void FakeInputDevice::UnInit()
{
    Note("UnInit");
    CInputDevice::UnInit();
}

void FakeInputDevice::Suspend()
{
    Note("Suspend");
    CInputDevice::Suspend();
}

void FakeInputDevice::Resume()
{
    Note("Resume");
    CInputDevice::Resume();
}

CRteObject* FakeInputDevice::AllocateNewInputMask()
{
    auto* mask = new FakeInputMask();
    // The log pointer is copied when the mask is made, so SetMaskLog must be called before the
    // runtime allocates masks for them to log.
    mask->SetLog(m_pMaskLog);
    return mask;
}

void FakeInputDevice::InternalSetSystemAbortWatchSequence(std::string_view text)
{
    // Without sequence support the base class handles the text too; either way the fake keeps the
    // last text for tests to read.
    if (!m_bSupportsSequences)
        CInputDevice::InternalSetSystemAbortWatchSequence(text);
    m_strSystemAbortWatchSequence = text;
}

void FakeInputDevice::InternalSetUserBreakSequence(std::string_view text)
{
    if (!m_bSupportsSequences)
        CInputDevice::InternalSetUserBreakSequence(text);
    m_strUserBreakSequence = text;
}

void FakeInputDevice::InternalSetConditionalExitSequence(std::string_view text)
{
    if (!m_bSupportsSequences)
        CInputDevice::InternalSetConditionalExitSequence(text);
    m_strConditionalExitSequence = text;
}

void FakeFilterDevice::ProcessFilterData(CInputDevice*, const CRawInputFilterData& data,
                                         CRawInputData* record)
{
    std::lock_guard guard(m_lock);
    ++m_nEvents;
    m_events.push_back({data.Action, data.Code, data.X, data.Y, record != nullptr});
}

std::vector<FakeFilterDevice::Event> FakeFilterDevice::GetEvents() const
{
    std::lock_guard guard(m_lock);
    return m_events;
}

int FakeFilterDevice::GetEventCount() const
{
    std::lock_guard guard(m_lock);
    return m_nEvents;
}

} // namespace tessaly
