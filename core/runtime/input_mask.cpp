/*
 * Collects the responses a device offers to the mask while the mask is armed, and turns them into
 * script events and status changes. The order of use is Create, then SetInputMaskManager, then
 * Arm. Create checks the arguments and builds the collections and the allowable set. The manager
 * supplies the onset time and the owner, and it is when the manager is set that the named events
 * are made. Arm registers the mask with the device and may plan automatic responses. OnPoll then
 * checks each offer against the onset, the time limit, the filters and the allowable set. It
 * records a clone of the response, fires events, and moves the status on. Leaving the armed
 * status, through SetStatus, disarms the mask and fires the end events.
 */
#include "core/runtime/input_mask.h"

#include <algorithm>
#include <vector>

#include "common/guid_text.h"
#include "common/resource_strings.h"
#include "common/value_token_parser.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "platform/text/format.h"

namespace
{

// Each identifier is handed to one kind of event built in SetInputMaskManager.
constexpr GUID kPressGuid = GuidLiteral("{F79B3D85-0383-4285-AD88-28E66E8BDE05}");
constexpr GUID kReleaseGuid = GuidLiteral("{2E0A2481-CBE3-44F8-98A9-2C77EE61B8C7}");
constexpr GUID kRespChangedGuid = GuidLiteral("{12D372A5-83EF-425B-9EDC-B8085C8735EC}");
constexpr GUID kTimeLimitGuid = GuidLiteral("{E3F0F597-B47C-457E-ADE8-9C0F69FFA8A0}");
constexpr GUID kTerminationGuid = GuidLiteral("{A8A1E24A-50B7-4F90-9AA9-8681A923D797}");
constexpr GUID kMaxCountGuid = GuidLiteral("{A76CE401-1916-4CE1-8CC0-9D039D05D2BB}");
constexpr GUID kCorrectGuid = GuidLiteral("{12033DCD-3917-4353-9C3F-E4A2F0B6A353}");
constexpr GUID kIncorrectGuid = GuidLiteral("{E5CED890-9B22-4B9E-A9E1-93A74D1BDB4F}");
constexpr GUID kOmissionGuid = GuidLiteral("{CCB9D05E-3DA0-444E-BBBE-68DAA1A0CAA7}");
constexpr GUID kTerminateGuid = GuidLiteral("{7C90EEC1-9267-44C2-85F2-C4DC3352818F}");
constexpr GUID kDisarmGuid = GuidLiteral("{76733018-2D9F-42BD-A5FB-212180FF7848}");

// Keeps empty pieces, and always returns at least one: "a,,b" gives "a", "", "b", and empty text
// gives one empty string.
std::vector<std::string> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t end = text.find(separator, start);
        parts.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The characters are converted to unsigned char
                                                  // first, since std::tolower is undefined for
                                                  // negative char values.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

} // namespace

CInputMask::CInputMask() = default;

// The count is read once, each client is held by a reference while its action runs, and items that
// are not echo clients are skipped.
template <class F> void CInputMask::ForEachEchoClient(F action)
{
    if (!m_pEchoClients)
        return;
    uint32_t count = m_pEchoClients->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CEchoClient> client;
        client.Attach(dynamic_cast<CEchoClient*>(m_pEchoClients->InternalGetItem(i)));
        if (client)
            action(client.Get());
    }
}

CInputMask::~CInputMask()
{
    ReleaseEvents();
}

void CInputMask::Shutdown()
{
    // Close disarms the mask on the device and empties the lists, so the assignments below only
    // drop the references.
    Close();
    m_pResponses = nullptr;
    m_pEchoClients = nullptr;
    m_pAutoResponses = nullptr;
    m_pFilters = nullptr;
    CRteObject::Shutdown();
}

bool CInputMask::Create(CInputDevice* device, std::string_view allowable, std::string_view correct,
                        int32_t timeLimit, int32_t maxCount, int32_t endAction, bool flushInputBuffer,
                        std::string_view termination, std::string_view userTag,
                        std::string_view customOptions, CRteCollection* echoClients, CRteObject* reserved)
{
    EnsureBaseKitStrings();
    // A second Create discards everything the first set up, including the device registration.
    Close();
    if (device == nullptr)
    {
        Close();
        return false;
    }
    // Every throw below goes through the catch, which closes the mask before rethrowing, so a
    // failed Create leaves no half-built state.
    try
    {
        m_pResponses.Attach(new CResponseDataCollection());
        m_pEchoClients.Attach(new CInputMaskEchoClientManager());
        m_pAutoResponses.Attach(new CAutoResponseCollection());
        m_pFilters.Attach(new CRteCollection(true, true, true));
        ResetDynamics();

        m_pDevice = device;
        m_strAllowable = allowable;
        m_strCorrect = correct;
        m_strUserTag = userTag;
        m_nMaxCount = maxCount;
        m_nEndResponseAction = endAction;
        m_bFlushInputBuffer = flushInputBuffer;
        // Anything below qzTimeLimitUntilFeedback is rejected with 10092; negative values at or
        // above it mean no limit (see IsWithinTimeLimit).
        if (timeLimit < qzTimeLimitUntilFeedback)
            ThrowRteException(10092);
        m_nTimeLimit = timeLimit;

        if (!termination.empty())
        {
            // The converted record comes with a reference for the caller, and that reference is
            // dropped whether or not the response could be initialized. A conversion or
            // initialization that fails leaves the termination unset, which gives 10017.
            CRawInputData* raw = device->ConvertResponseToRawInputData(termination);
            if (raw)
            {
                CRtePtr<CResponseData> record;
                record.Attach(AllocateNewResponseData());
                if (record && record->Initialize(device, raw))
                    m_pTermination = record.Get();
                CReferencedObject::DropReference(raw);
            }
            if (!m_pTermination)
                ThrowRteException(10017);
        }

        ParseCustomOptions(customOptions);
        OnEchoClients(echoClients);
        OnObjectReserved(reserved);

        // The allowable set must exist before CheckCorrectResponse and the termination check,
        // since both consult it.
        CAllowableResponseManager* set = AllocateNewAllowableResponseManager();
        m_allowable.Attach(set);
        if (set == nullptr)
        {
            Close();
            return false;
        }
        set->Insert(m_strAllowable);
        CheckCorrectResponse();
        // The termination response must itself be allowable; otherwise 10019.
        if (m_pTermination && !set->IsResponseAllowable(m_pTermination.Get()))
            ThrowRteException(10019);

        // Without a clock, OnPoll never handles input, so the mask is refused.
        m_pClock = qzxGetRealtimeClock();
        if (m_pClock == nullptr)
        {
            Close();
            return false;
        }
        return true;
    }
    catch (...)
    {
        Close();
        throw;
    }
}

// Plain characters are tokens of their own, a braced group is one token;
// each must be in the allowable set.
void CInputMask::CheckCorrectResponse()
{
    std::string token;
    bool inBraces = false;
    auto check = [this](const std::string& text)
    {
        if (!m_allowable->IsResponseAllowable(text))
            ThrowRteException(10018);
    };
    for (char c : m_strCorrect)
    {
        if (inBraces)
        {
            if (c == '{')
                continue;
            token += c;
            if (c == '}')
            {
                inBraces = false;
                check(token);
                token.clear();
            }
        }
        else if (c == '{')
        {
            token = "{";
            inBraces = true;
        }
        else if (c == ',' || c == '}')
            continue;
        else
            check(std::string(1, c));
    }
    if (inBraces)
        ThrowRteException(10000, token);
}

void CInputMask::ParseCustomOptions(std::string_view text)
{
    if (text.empty())
        return;
    // Options are separated by spaces. An empty piece (two spaces in a row) or a piece without a
    // colon reaches OnCustomOption with a null value and throws 10021. For
    // "AutoResponseEnabled:yes:x" the value is "yes".
    for (const std::string& piece : SplitAt(text, ' '))
    {
        size_t colon = piece.find(':');
        if (colon == std::string::npos)
            OnCustomOption(piece.c_str(), nullptr);
        else
        {
            std::string name = piece.substr(0, colon);
            // Only the part up to a further colon is the value.
            std::string value = piece.substr(colon + 1);
            value = value.substr(0, value.find(':'));
            OnCustomOption(name.c_str(), value.c_str());
        }
    }
}

void CInputMask::OnCustomOption(const char* name, const char* value)
{
    if (value == nullptr || name == nullptr || *name == '\0')
        ThrowRteException(10021);
    // Only this option is known, with case ignored; any other name throws 10020 with that name.
    if (EqualsNoCase(name, "AutoResponseEnabled"))
    {
        m_bAutoResponseEnabled = qzxGetLogical(value);
        return;
    }
    ThrowRteException(10020, std::string(name));
}

void CInputMask::OnEchoClients(CRteCollection* echoClients)
{
    if (!m_pEchoClients)
        return;
    // The list is filled from scratch. One item that is not an echo client empties the list again
    // before 10023 is thrown, so either all clients are kept or none.
    m_pEchoClients->InternalRemoveAll();
    if (echoClients == nullptr)
        return;
    uint32_t count = echoClients->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(echoClients->GetItem(i));
        if (dynamic_cast<CEchoClient*>(item.Get()) == nullptr)
        {
            m_pEchoClients->InternalRemoveAll();
            ThrowRteException(10023);
        }
        m_pEchoClients->InternalAdd(item.Get(), {});
    }
}

void CInputMask::OnObjectReserved(CRteObject* reserved)
{
    // Any object passed here throws 10024.
    if (reserved != nullptr)
        ThrowRteException(10024);
}

CAllowableResponseManager* CInputMask::AllocateNewAllowableResponseManager()
{
    return new CAllowableResponseManager();
}

// Clears RESP, RT and RTTime; this runs on Create and on every Arm, so each arming starts its own
// response text.
void CInputMask::ResetDynamics()
{
    m_strResp.clear();
    m_nRT = 0;
    m_nRTTime = 0;
}

void CInputMask::ReleaseEvents()
{
    for (CRtePtr<CRteEventInputMask>* event :
         {&m_pTimeLimitReached, &m_pTerminationResponse, &m_pMaxCountReached, &m_pRespChanged, &m_pCorrect,
          &m_pIncorrect, &m_pOmission, &m_pTerminate, &m_pDisarm})
    {
        // Each event is closed before its reference is dropped.
        if (*event)
            (*event)->Close();
        *event = nullptr;
    }
    for (CRtePtr<CRteEventResponseData>* event : {&m_pPress, &m_pRelease})
    {
        if (*event)
            (*event)->Close();
        *event = nullptr;
    }
}

// Restores the defaults field by field but keeps the collection objects, only emptying them; the
// status goes back to unarmed.
void CInputMask::Reset()
{
    ReleaseEvents();
    m_strAllowable.clear();
    m_strCorrect.clear();
    m_strUserTag.clear();
    m_nTimeLimit = 0;
    m_nMaxCount = 0;
    m_nEndResponseAction = 0;
    m_bFlushInputBuffer = true;
    m_nStatus = qzStatusUnarmed;
    m_bAutoResponseEnabled = true;
    m_bEnabled = true;
    m_bEventsPending = false;
    m_pTermination = nullptr;
    if (m_pResponses)
        m_pResponses->InternalRemoveAll();
    if (m_pEchoClients)
        m_pEchoClients->InternalRemoveAll();
    if (m_pAutoResponses)
        m_pAutoResponses->InternalRemoveAll();
    if (m_pFilters)
        m_pFilters->InternalRemoveAll();
    ResetDynamics();
}

void CInputMask::Close()
{
    m_pClock = nullptr;
    // The mask is disarmed on the device before the device is dropped, so the device no longer
    // offers input to it.
    if (m_pDevice)
        m_pDevice->DisarmInputMask(this);
    m_pDevice = nullptr;
    m_pManager = nullptr;
    m_pTermination = nullptr;
    m_allowable.Clear();
    for (CRteCollection* list : {static_cast<CRteCollection*>(m_pResponses.Get()),
                                 static_cast<CRteCollection*>(m_pEchoClients.Get()),
                                 static_cast<CRteCollection*>(m_pAutoResponses.Get()), m_pFilters.Get()})
        if (list)
            list->InternalRemoveAll();
    m_pResponses = nullptr;
    m_pEchoClients = nullptr;
    m_pAutoResponses = nullptr;
    m_pFilters = nullptr;
    // Runs after the collections are dropped, so its emptying steps find nothing; it still
    // releases the events and restores the defaults.
    Reset();
}

uint32_t CInputMask::OwnerOnsetTime() const
{
    return m_pManager ? m_pManager->GetOnsetTime() : 0;
}

void CInputMask::Arm()
{
    // Arming an armed mask does nothing, so planned automatic responses are not doubled.
    if (m_nStatus == qzStatusArmed)
        return;
    ResetDynamics();
    m_bEventsPending = true;
    SetStatus(qzStatusArmed);
    if (m_pDevice)
    {
        // The flush runs before this mask is registered, so records pending from before the arming
        // reach only masks armed earlier, not this one.
        if (m_bFlushInputBuffer)
            m_pDevice->FlushInputBuffer();
        m_pDevice->ArmInputMask(this);
    }
    ForEachEchoClient([](CEchoClient* client) { client->SetEnabled(true); });
    // The status is checked again because the flush and the arm run other code. Planning needs the
    // global switch, the mask's option and the device's setting all to be on.
    if (m_nStatus == qzStatusArmed && qzxGetAutoResponseEnabled() && m_bAutoResponseEnabled && m_pDevice &&
        m_pDevice->GetAutoResponseEnabled())
        PlanAutoResponses();
}

void CInputMask::PlanAutoResponses()
{
    if (!m_pAutoResponses || !m_allowable.Get())
        return;
    CInputDevice* device = m_pDevice.Get();
    // Example: limit 2000 with bounds 0.75 and 0.25 gives low 1500 and high 500, and first is
    // GetRandom(1500, 500). A negative, infinite limit uses the device's value instead (1000 by
    // default).
    int32_t limit = m_nTimeLimit < 0 ? device->GetAutoResponseTimeLimitWhenInfinite() : m_nTimeLimit;
    auto low = static_cast<int32_t>(device->GetAutoResponseTimeLimitLowerBound().GetValue() * limit);
    auto high = static_cast<int32_t>(device->GetAutoResponseTimeLimitUpperBound().GetValue() * limit);
    int32_t first = device->GetRandom(low, high);
    double probability = device->GetAutoResponseCorrectProbability().GetValue();

    std::vector<std::string> tokens;
    if (!m_strCorrect.empty())
        tokens = SplitAt(m_strCorrect, ',');
    std::string text;
    // With probability 0.8, the correct branch is taken when 80 >= a draw from 1 to 100. One
    // comma-separated correct alternative is then sent as it stands.
    if (!tokens.empty() && probability * 100 >= device->GetRandom(1, 100))
    {
        // The device's generator may answer outside the range it was given;
        // the index stays inside the token list.
        int32_t last = static_cast<int32_t>(tokens.size()) - 1;
        int32_t index = std::clamp(device->GetRandom(0, last), 0, last);
        text = tokens[static_cast<size_t>(index)];
    }
    else
    {
        int32_t count = 1;
        // The count of incorrect responses comes from the max-count bounds and is at least 1. For
        // example, with maxCount 4 the draw is GetRandom(3, 1), and anything below 1 becomes 1.
        if (m_nMaxCount > 1)
        {
            auto lowCount =
                static_cast<int32_t>(device->GetAutoResponseMaxCountLowerBound().GetValue() * m_nMaxCount);
            auto highCount =
                static_cast<int32_t>(device->GetAutoResponseMaxCountUpperBound().GetValue() * m_nMaxCount);
            count = std::max(device->GetRandom(lowCount, highCount), 1);
        }
        CAllowableResponseHolder set;
        set.Assign(m_allowable);
        std::string override = device->GetAutoResponseAllowableOverride();
        // The device's override replaces the set only when the mask allows any response and the
        // override text is not empty.
        if (m_allowable->GetAllowsAny() && !override.empty())
        {
            CAllowableResponseManager* replacement = AllocateNewAllowableResponseManager();
            if (replacement)
            {
                set.Attach(replacement);
                replacement->Insert(override);
            }
        }
        // SplitAt always returns one piece or more, so front() is defined even when there is no
        // correct text (it is then empty).
        std::string firstCorrect = SplitAt(m_strCorrect, ',').front();
        text = device->GetAutoResponseIncorrect(count, set.Get(), firstCorrect);
        text += GetTerminationResponse();
    }

    int32_t delayBetween = device->GetAutoResponseDelayBetweenResponses();
    CValueTokenParser parser;
    try
    {
        parser.Parse(text, true);
    }
    catch (const CValueTokenError&)
    {
        // Whatever parsed before the fault is still planned.
    }
    int32_t t = first;
    // Tokens are spaced by the device delay. With first 1200 and a delay of 30, three tokens are
    // due 1200, 1230 and 1260 ms after the owner's onset.
    for (size_t i = 0; i < parser.GetCount(); ++i)
    {
        CRtePtr<CAutoResponse> entry;
        entry.Attach(new CAutoResponse());
        entry->SetResponse(parser.GetToken(i));
        entry->SetDelay(t);
        m_pAutoResponses->InternalAdd(entry.Get(), {});
        t += delayBetween;
    }
}

void CInputMask::OnPoll(CResponseData* response, uint32_t time)
{
    if (!m_bEnabled)
        return;
    // The reference keeps the mask alive while manager callbacks and event handlers run, since
    // these may release it.
    CRtePtr<CInputMask> keep;
    keep = this;
    // Input is handled only when Create and SetInputMaskManager have both run and the mask is
    // armed. In any other case, only the automatic-response pass below runs.
    if (m_pManager && m_pDevice && m_pResponses && m_pEchoClients && m_allowable.Get() && m_pAutoResponses &&
        m_pFilters && m_pClock && m_nStatus == qzStatusArmed)
    {
        if (response)
        {
            // When flushing is on, responses stamped before the onset are dropped without changing
            // the status.
            if (m_bFlushInputBuffer && response->GetTime() < m_pManager->GetOnsetTime())
                return;
            if (!IsWithinTimeLimit(response->GetTime()))
            {
                SetStatus(qzStatusTimeout);
                if (m_pManager)
                    m_pManager->OnMaskUpdate(this, nullptr);
            }
            else
            {
                for (uint32_t i = 1; m_pFilters && i <= m_pFilters->GetCount(); ++i)
                {
                    CRtePtr<CInputMaskFilter> filter;
                    filter.Attach(dynamic_cast<CInputMaskFilter*>(m_pFilters->InternalGetItem(i)));
                    // Any filter can veto the response, and the response is then neither recorded
                    // nor counted.
                    if (filter && !filter->FilterResponse(response))
                        return;
                }
                if (m_allowable.Get() && m_allowable->IsResponseAllowable(response))
                {
                    CRtePtr<CResponseData> clone;
                    // The clone is recorded, so the per-mask fields set below never touch the
                    // device's own response.
                    clone.Attach(response->Clone());
                    if (clone && m_pResponses)
                    {
                        m_pResponses->InternalAdd(clone.Get(), {});
                        // The sequence is the clone's 1-based position among this mask's
                        // responses.
                        clone->SetSequence(static_cast<int32_t>(m_pResponses->GetCount()));
                        clone->SetUserTag(m_strUserTag);
                        clone->SetResponseTime(CalculateResponseTime(clone->GetTime(), true));
                        clone->SetResponseTimeUnadjusted(CalculateResponseTime(clone->GetTime(), false));
                        UpdateResponse(clone.Get());
                        UpdateResponseTime(clone.Get());
                        UpdateTime(clone.Get());
                        CRteEventResponseData* event =
                            (clone->GetState() & 1) ? m_pPress.Get() : m_pRelease.Get();
                        if (event)
                        {
                            event->SetResponseData(clone.Get());
                            event->Fire(m_nRTTime);
                        }
                        FireMaskEvent(m_pRespChanged.Get(), static_cast<uint32_t>(m_nRTTime));
                        UpdateEchoClients(clone->GetResponse());
                        // Termination is checked first. With maxCount 3, the third allowed
                        // response makes the count 3, which is not below 3, so the status becomes
                        // MaxCount. With maxCount 0, the first response ends the mask.
                        if (IsTerminationResponse(response))
                            SetStatus(qzStatusTerminationResponse);
                        else if (!IsWithinMaxCount())
                            SetStatus(qzStatusMaxCount);
                        if (m_pManager)
                            m_pManager->OnMaskUpdate(this, clone.Get());
                    }
                }
            }
        }
        else if (!IsWithinTimeLimit(time))
        {
            SetStatus(qzStatusTimeout);
            if (m_pManager)
                m_pManager->OnMaskUpdate(this, nullptr);
        }
    }

    if (m_bEnabled && m_pDevice && m_pClock && m_bAutoResponseEnabled && m_pAutoResponses)
    {
        uint32_t onset = OwnerOnsetTime();
        uint32_t count = m_pAutoResponses->GetCount();
        // An entry is due once its delay has passed since the onset. For example, onset 5000, time
        // 6250 and delay 1200 give 1250 >= 1200, so the entry fires. Only pending entries fire, so
        // each fires once; its response enters the device queue and reaches masks on a later
        // drain.
        for (uint32_t i = 1; i <= count && m_pAutoResponses; ++i)
        {
            CRtePtr<CAutoResponse> entry;
            entry.Attach(dynamic_cast<CAutoResponse*>(m_pAutoResponses->InternalGetItem(i)));
            if (entry && entry->GetResponseTime() == CAutoResponse::kPending &&
                static_cast<uint32_t>(entry->GetDelay()) <= time - onset)
                AutoRespond(entry.Get(), time);
        }
    }
}

void CInputMask::AutoRespond(CAutoResponse* entry, uint32_t time)
{
    if (entry == nullptr || !m_pDevice)
        return;
    m_pDevice->InsertResponse(entry->GetResponse(), time);
    // Setting the response time moves the entry out of kPending, which keeps it from firing again.
    if (m_pClock)
        entry->SetResponseTime(static_cast<int32_t>(m_pClock->GetTime()));
}

bool CInputMask::IsWithinTimeLimit(uint32_t time)
{
    if (m_nTimeLimit < 0)
        return true;
    // Without a manager there is no onset, so every time counts as outside the limit.
    if (!m_pManager)
        return false;
    // Example: with onset 5000 and limit 2000, times from 5000 up to 6999 are within the limit.
    return time < m_pManager->GetOnsetTime() + static_cast<uint32_t>(m_nTimeLimit);
}

bool CInputMask::IsWithinMaxCount()
{
    return m_pResponses && static_cast<int32_t>(m_pResponses->GetCount()) < m_nMaxCount;
}

bool CInputMask::IsTerminationResponse(CResponseData* response)
{
    // The comparison is an exact, case-sensitive match of the response text.
    return m_pTermination && response && m_allowable.Get() &&
           m_allowable->IsResponseAllowable(m_pTermination.Get()) &&
           response->GetResponse() == m_pTermination->GetResponse();
}

int32_t CInputMask::CalculateResponseTime(uint32_t time, bool adjusted)
{
    if (!m_pManager)
        return 0;
    // The unsigned difference is cast to signed, so a time 20 ms before the onset gives -20. With
    // onset 5000 and time 5420 the result is 420, and the owner's and the device's adjustments are
    // added when adjusted.
    auto rt = static_cast<int32_t>(time - m_pManager->GetOnsetTime());
    if (adjusted)
    {
        CRtePtr<CRteRunnableInputObject> owner;
        owner.Attach(m_pManager->GetOwner());
        if (owner)
            rt += owner->GetRTAdjustmentTotal();
        if (m_pDevice)
            rt += m_pDevice->GetRTAdjustment();
    }
    return rt;
}

void CInputMask::UpdateResponse(CResponseData* response)
{
    // RESP accumulates: presses "a" then "b" make "ab".
    m_strResp += response->GetResponse();
}

void CInputMask::UpdateResponseTime(CResponseData* response)
{
    m_nRT = response->GetResponseTime();
}

void CInputMask::UpdateTime(CResponseData* response)
{
    m_nRTTime = static_cast<int32_t>(response->GetTime());
}

void CInputMask::UpdateEchoClients(std::string_view text)
{
    ForEachEchoClient([text](CEchoClient* client) { client->AddEchoData(text); });
}

// Returns 1 when RESP equals one comma-separated alternative, with case ignored. A braced group is
// skipped whole, so a comma inside it does not split. For example, correct "1,{SPACE}" with RESP
// "{space}" gives 1, and empty correct text matches an empty RESP.
int32_t CInputMask::GetAccuracy() const
{
    const std::string& correct = m_strCorrect;
    size_t start = 0;
    size_t i = 0;
    for (;;)
    {
        if (i >= correct.size() || correct[i] == ',')
        {
            if (EqualsNoCase(std::string_view(correct).substr(start, i - start), m_strResp))
                return 1;
            if (i >= correct.size())
                return 0;
            start = ++i;
            continue;
        }
        if (correct[i] == '{')
        {
            size_t close = correct.find('}', i);
            i = close == std::string::npos ? correct.size() : close + 1;
            continue;
        }
        ++i;
    }
}

void CInputMask::FireMaskEvent(CRteEventInputMask* event, uint32_t time)
{
    if (event == nullptr)
        return;
    // The mask is set on the event before it fires, so handlers can read this mask's values.
    event->SetInputMask(this);
    event->Fire(static_cast<int32_t>(time));
}

void CInputMask::SetStatus(int32_t status)
{
    bool wasArmed = m_nStatus == qzStatusArmed;
    m_nStatus = status;
    // Only leaving the armed status disarms the mask, applies the termination mode and clears the
    // owner's stats eligibility. Because Disarm fires Correct or Incorrect, those come before
    // TimeLimitReached, TerminationResponse or MaxCountReached below.
    if (wasArmed)
    {
        Disarm();
        if (status == qzStatusTerminationResponse || status == qzStatusMaxCount)
            qzxDoTerminationMode(m_nEndResponseAction, m_pManager ? m_pManager->GetMaskTerminate() : true);
        if (m_nEndResponseAction != 0 && m_pManager)
        {
            CRtePtr<CRteRunnableInputObject> owner;
            owner.Attach(m_pManager->GetOwner());
            if (owner)
                owner->SetOnsetTimeEligibleForStats(false);
        }
    }
    if (m_pClock)
    {
        if (status == qzStatusTimeout)
            FireMaskEvent(m_pTimeLimitReached.Get(), m_pClock->GetTime());
        else if (status == qzStatusTerminationResponse)
            FireMaskEvent(m_pTerminationResponse.Get(), m_pClock->GetTime());
        else if (status == qzStatusMaxCount)
            FireMaskEvent(m_pMaxCountReached.Get(), m_pClock->GetTime());
    }
}

void CInputMask::Disarm()
{
    CRtePtr<CInputMask> keep;
    keep = this;
    // Any other status is kept, so the switch below can pick the events that match why the mask
    // ended.
    if (m_nStatus == qzStatusArmed)
        m_nStatus = qzStatusDisarmed;
    if (m_pDevice)
        m_pDevice->DisarmInputMask(this);
    ForEachEchoClient([](CEchoClient* client) { client->SetEnabled(false); });
    // Arm sets the pending flag and this step clears it, so the end events fire once per arming
    // even if Disarm runs again.
    if (!m_pClock || !m_bEventsPending)
        return;
    uint32_t t = m_pClock->GetTime();
    bool omission = !m_pResponses || m_pResponses->GetCount() == 0;
    switch (m_nStatus)
    {
    case qzStatusTimeout:
    case qzStatusTerminationResponse:
    case qzStatusMaxCount:
    {
        FireMaskEvent(GetAccuracy() == 1 ? m_pCorrect.Get() : m_pIncorrect.Get(), t);
        if (omission)
            FireMaskEvent(m_pOmission.Get(), t);
        CRtePtr<CRteRunnableInputObject> owner;
        if (m_pManager)
            owner.Attach(m_pManager->GetOwner());
        if (m_pDevice && owner)
        {
            CRtePtr<CSimpleContext> context;
            context.Attach(dynamic_cast<CSimpleContext*>(qzxGetContext()));
            if (context && !owner->GetName().empty())
                context->SetAttrib(owner->GetName() + ".DEVICE", m_pDevice->GetName(), 0);
        }
        break;
    }
    case qzStatusDisarmed:
        FireMaskEvent(m_pDisarm.Get(), t);
        if (omission)
            FireMaskEvent(m_pOmission.Get(), t);
        break;
    case qzStatusTerminated:
        FireMaskEvent(m_pTerminate.Get(), t);
        break;
    default:
        break;
    }
    m_bEventsPending = false;
}

void CInputMask::Terminate()
{
    EnsureBaseKitStrings();
    // Only an armed mask can be terminated; otherwise 10022.
    if (m_nStatus != qzStatusArmed)
        ThrowRteException(10022);
    SetStatus(qzStatusTerminated);
}

void CInputMask::Timeout()
{
    EnsureBaseKitStrings();
    // Only an armed mask can time out; otherwise 10060. The manager then hears of it with no
    // response.
    if (m_nStatus != qzStatusArmed)
        ThrowRteException(10060);
    SetStatus(qzStatusTimeout);
    if (m_pManager)
        m_pManager->OnMaskUpdate(this, nullptr);
}

void CInputMask::SetInputMaskManager(CInputMaskManager* manager)
{
    m_pManager = manager;
    // A null manager only clears the link; the existing events are kept.
    if (!m_pManager)
        return;
    ReleaseEvents();
    CRtePtr<CRteRunnableInputObject> owner;
    owner.Attach(m_pManager->GetOwner());
    std::string ownerName = owner ? owner->GetName() : std::string();
    std::string deviceName = m_pDevice ? m_pDevice->GetName() : std::string();

    // Counts the masks of the same device that come before this one in the manager. For example,
    // the second keyboard mask of owner "Stim" gets the prefix "Stim.Keyboard(2)".
    int32_t index = 1;
    uint32_t count = m_pManager->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CInputMask> other;
        other.Attach(dynamic_cast<CInputMask*>(m_pManager->InternalGetItem(i)));
        if (other.Get() == this)
            break;
        if (other && other->m_pDevice.Get() == m_pDevice.Get())
            ++index;
    }
    std::string prefix = tessaly::Format("%s.%s(%i)", ownerName, deviceName, index);
    m_strEventPrefix = prefix;

    // Each call makes the whole set of events again under the new prefix, after the old ones have
    // been released.
    m_pPress.Attach(AllocateResponseEvent(true, prefix));
    m_pRelease.Attach(AllocateResponseEvent(false, prefix));
    m_pRespChanged.Attach(new CRteEventInputMask(kRespChangedGuid, prefix, "RESPChanged", this));
    m_pTimeLimitReached.Attach(new CRteEventInputMask(kTimeLimitGuid, prefix, "TimeLimitReached", this));
    m_pTerminationResponse.Attach(
        new CRteEventInputMask(kTerminationGuid, prefix, "TerminationResponse", this));
    m_pMaxCountReached.Attach(new CRteEventInputMask(kMaxCountGuid, prefix, "MaxCountReached", this));
    m_pCorrect.Attach(new CRteEventInputMask(kCorrectGuid, prefix, "Correct", this));
    m_pIncorrect.Attach(new CRteEventInputMask(kIncorrectGuid, prefix, "Incorrect", this));
    m_pOmission.Attach(new CRteEventInputMask(kOmissionGuid, prefix, "Omission", this));
    m_pTerminate.Attach(new CRteEventInputMask(kTerminateGuid, prefix, "Terminate", this));
    m_pDisarm.Attach(new CRteEventInputMask(kDisarmGuid, prefix, "Disarm", this));
}

void CInputMask::AttachFilter(CInputMaskFilter* filter)
{
    // The filter is kept only when it accepts this mask.
    if (m_pFilters && filter && filter->SetInputMask(this))
        m_pFilters->InternalAdd(filter, {});
}

void CInputMask::DetachFilter(CInputMaskFilter* filter)
{
    // Only a filter this mask holds is unlinked, and every copy of it is removed.
    if (m_pFilters && filter && m_pFilters->HasItem(filter))
    {
        filter->SetInputMask(nullptr);
        m_pFilters->InternalRemoveEvery(filter);
    }
}

CRteEventResponseData* CInputMask::AllocateResponseEvent(bool press, const std::string& prefix)
{
    return press ? new CRteEventResponseData(kPressGuid, prefix, "Press", this)
                 : new CRteEventResponseData(kReleaseGuid, prefix, "Release", this);
}

std::string CInputMask::GetTerminationResponse() const
{
    return m_pTermination ? m_pTermination->GetResponse() : std::string();
}

CInputDevice* CInputMask::GetInputDevice() const
{
    // Each getter returns a new reference, or null.
    return AddRefOrNull(m_pDevice.Get());
}
CEchoClientManager* CInputMask::GetEchoClientManager() const
{
    return AddRefOrNull(m_pEchoClients.Get());
}
CResponseDataCollection* CInputMask::GetResponseDataCollection() const
{
    return AddRefOrNull(m_pResponses.Get());
}
CAutoResponseCollection* CInputMask::GetAutoResponseCollection() const
{
    return AddRefOrNull(m_pAutoResponses.Get());
}
CInputMaskManager* CInputMask::GetInputMaskManager() const
{
    return AddRefOrNull(m_pManager.Get());
}

CRteRunnableInputObject* CInputMask::GetOwner() const
{
    return m_pManager ? m_pManager->GetOwner() : nullptr;
}

bool CInputMask::GetEventValue(std::string_view name, EventValue& value)
{
    // Names are matched exactly and with case; an unknown name returns false and leaves the value
    // untouched.
    if (name == "ACC")
        value = GetAccuracy();
    else if (name == "RT")
        value = m_nRT;
    else if (name == "RTTime")
        value = m_nRTTime;
    else if (name == "Status")
        value = m_nStatus;
    else if (name == "CRESP")
        value = m_strCorrect;
    else if (name == "RESP")
        value = m_strResp;
    else if (name == "UserTag")
        value = m_strUserTag;
    else
        return false;
    return true;
}

bool CInputMask::GetEventFireBlanks()
{
    // With no device, false is returned.
    return m_pDevice ? m_pDevice->GetFireBlanksInputMask() : false;
}

void CInputMask::InputMaskCallback(int32_t, CRteObject* object)
{
    (void)dynamic_cast<CInputMask*>(object);
}
