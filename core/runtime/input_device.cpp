/*
 * Implements the base of input devices. Every device sits in a static list that PollAll walks,
 * keeping a chain of cursors that destructors move forward. Open builds the per-run objects:
 * response, target manager, armed masks, history and the FireBlanks switches. InsertResponse and
 * UpdateRawInputData fill a queue of raw records, and Poll drains it through ProcessRawInputData.
 * Each record goes to the history, is turned into the shared response, and is then forwarded to an
 * emulated device or offered to the armed masks, before the Press or Release event fires. Shutdown
 * detaches the filters and closes both events.
 */
#include "core/runtime/input_device.h"

#include "common/guid_text.h"
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/response_data.h"
#include "core/runtime/target_manager.h"

namespace
{
// Press and Release share it; listeners tell them apart by the name.
constexpr GUID kResponseEventGuid = GuidLiteral("{7D69D86B-C3EF-4698-8EC4-A145B87F2BD0}");
} // namespace

// The list holds plain pointers: the constructor appends a device and the destructor erases it.
std::list<CInputDevice*> CInputDevice::ms_listInputDevices;
// The innermost running PollAll pass; a nested pass links to the one around it through outer.
CInputDevice::PassCursor* CInputDevice::ms_pInnermostPass = nullptr;

CInputDevice::CInputDevice()
{
    // The filter collection is made once and lasts across Open and Close; only Shutdown drops it.
    m_pFilterDevices.Attach(new CRteCollection(false, false, false));
    // The iterator is kept so the destructor can erase in constant time; std::list iterators stay
    // valid while other entries come and go.
    m_listPosition = ms_listInputDevices.insert(ms_listInputDevices.end(), this);
}

CInputDevice::~CInputDevice()
{
    // A pass (or a pass inside a pass) about to visit this device moves on
    // to the next one: the list position it holds goes with this device.
    for (PassCursor* pass = ms_pInnermostPass; pass; pass = pass->outer)
        if (pass->next == m_listPosition)
            ++pass->next;
    ms_listInputDevices.erase(m_listPosition);
}

void CInputDevice::OnNameSet()
{
    CDevice::OnNameSet();
    // The events carry the device name, so a rename closes the old pair before making a new pair
    // under the new name.
    for (auto* event : {&m_pPressEvent, &m_pReleaseEvent})
        if (*event)
        {
            (*event)->Close();
            *event = nullptr;
        }
    m_pPressEvent.Attach(new CRteEventResponseData(kResponseEventGuid, GetName(), "Press", this));
    m_pReleaseEvent.Attach(new CRteEventResponseData(kResponseEventGuid, GetName(), "Release", this));
}

uint32_t CInputDevice::Open()
{
    // Opening a device that is not closed rebuilds nothing and goes straight to the base.
    if (GetState() == StateClosed)
    {
        m_pResponse.Attach(AllocateNewResponseData());
        m_pTargetManager.Attach(AllocateTargetManager());
        m_pArmedMasks.Attach(new CRteCollection(true, true, true));
        m_nArmedMasks = 0;
        m_pHistory.Attach(AllocateNewInputHistoryManager());
        if (m_pHistory)
        {
            m_pHistory->SetInputDevice(this);
            // While this device emulates another, its history starts switched off.
            if (m_pEmulatedDevice)
                m_pHistory->SetEnabled(false);
        }
        m_nDeviceSequence = 0;
        m_queue.DeleteAll();
        const std::string type = GetTypeName();
        // The switches are read from context values named after the type: for a type T,
        // "T.FireBlanksDevice" and "T.FireBlanksInputMask", each true when non-zero.
        m_bFireBlanksDevice = qzxGetContextValueLong(type + ".FireBlanksDevice") != 0;
        m_bFireBlanksInputMask = qzxGetContextValueLong(type + ".FireBlanksInputMask") != 0;
    }
    return CDevice::Open();
}

void CInputDevice::Close()
{
    // Close leaves the response, the queue and the events in place; Open replaces the response and
    // clears the queue.
    m_pEmulatedDevice = nullptr;
    m_pTargetManager = nullptr;
    m_pArmedMasks = nullptr;
    m_nArmedMasks = 0;
    m_pHistory = nullptr;
    CDevice::Close();
}

void CInputDevice::Suspend()
{
    // Queued input is discarded here, as it is on Resume.
    m_queue.DeleteAll();
    CDevice::Suspend();
}

void CInputDevice::Resume()
{
    m_queue.DeleteAll();
    CDevice::Resume();
}

void CInputDevice::PollAll()
{
    // No hold per device here: a device can go only through what its
    // polling runs (a mask's reaction, an event), and only a device with
    // something queued or a mask armed runs any of that; Poll holds those.
    // A device released by another's reaction leaves the list safely (see
    // the destructor).
    PassCursor pass{ms_listInputDevices.begin(), ms_pInnermostPass};
    // Unwind pops this pass even when a Poll throws, so the chain never points at a dead stack
    // frame.
    ms_pInnermostPass = &pass;
    struct Unwind
    {
        PassCursor& pass;
        ~Unwind() { ms_pInnermostPass = pass.outer; }
    } unwind{pass};
    while (pass.next != ms_listInputDevices.end())
    {
        // The cursor moves on before the device is polled, so a device destroyed by its own poll
        // does not touch it; a destroyed next device moves it again in the destructor.
        CInputDevice* device = *pass.next++;
        if (device->GetState() == StateOpen)
            device->Poll();
    }
}

void CInputDevice::Poll()
{
    if (GetState() != StateOpen)
        return;
    // While input is held, nothing new is pulled from the device.
    if (m_nInputHolds == 0)
        UpdateRawInputData(false);
    // In management mode queued input is dropped, but armed masks are still polled below.
    if (GetManagementMode())
        m_queue.DeleteAll();
    // With an empty queue the drain goes on only when the device is not emulating and has armed
    // masks, so each mask still gets an OnPoll with no response.
    if (!m_pArmedMasks || (m_queue.IsEmpty() && (m_pEmulatedDevice || m_nArmedMasks == 0)))
        return;
    // A mask or an event may let the device go while it drains. The device
    // is held by its own type: no type test for what is known.
    AddRef();
    // The guard releases the reference on every way out, exceptions included.
    struct Hold
    {
        CInputDevice* device;
        ~Hold() { device->Release(); }
    } hold{this};
    ProcessRawInputData();
}

void CInputDevice::OfferToMasks(CResponseData* response, uint32_t time)
{
    // Held: a mask's reaction may close the device, which drops the list.
    CRtePtr<CRteCollection> masks = m_pArmedMasks;
    if (!masks)
        return;
    // The walk runs from the last item to the first; with no items it does not run, and when i
    // reaches 0 it stops.
    for (uint32_t i = masks->GetCount(); i >= 1; --i)
    {
        // A mask that left the collection during an offer shortens the walk.
        if (i > masks->GetCount())
            continue;
        CRtePtr<CRteObject> item;
        item.Attach(masks->InternalGetItem(i));
        // Items that are not IInputMaskLink are skipped.
        if (auto* mask = dynamic_cast<IInputMaskLink*>(item.Get()))
            mask->OnPoll(response, time);
        // Closed meanwhile: its masks are forgotten.
        if (m_pArmedMasks.Get() != masks.Get())
            return;
    }
}

void CInputDevice::ProcessRawInputData()
{
    // A device that is not open, or that was shut down, has none of these and does nothing.
    if (!m_pArmedMasks || !m_pResponse || !m_pHistory)
        return;
    if (m_queue.IsEmpty())
    {
        // With nothing queued, the armed masks get a null response stamped with the current time.
        if (!m_pEmulatedDevice && m_pArmedMasks->GetCount() > 0)
            OfferToMasks(nullptr, Now());
        return;
    }
    // Held for the whole drain: a mask's reaction may close the device.
    CRtePtr<CResponseData> response = m_pResponse;
    CRtePtr<CInputHistoryManager> history = m_pHistory;
    while (CRawInputData* raw = m_queue.GetItem())
    {
        CRef<CRawInputData> record;
        record.Attach(raw);
        // Each record leaves the queue before it is handled, so the loop always moves forward.
        m_queue.Delete();
        if (history->GetEnabled())
            history->AppendRawInputData(record.Get());
        // A record that does not initialize the response reaches neither masks nor events, but it
        // still goes to history and to RawInputDataProcessed.
        if (response->Initialize(this, record.Get()))
        {
            const uint32_t t = response->GetTime();
            // An emulating device hands the response text and time to the emulated device, and its
            // own masks are not offered it.
            if (m_pEmulatedDevice)
                m_pEmulatedDevice->InsertResponse(response->GetResponse(), t);
            else
                OfferToMasks(response, t);
            CRteEventResponseData* event =
                (record->GetState() & 1) ? m_pPressEvent.Get() : m_pReleaseEvent.Get();
            if (event)
            {
                event->SetResponseData(response);
                event->Fire(static_cast<int32_t>(t));
            }
        }
        // Called for every record taken, whether it initialized the response or not.
        RawInputDataProcessed(record.Get());
        // A close or shutdown during handling clears these, and the drain stops, leaving the rest
        // queued.
        if (!m_pResponse || !m_pHistory)
            break;
    }
}

void CInputDevice::ArmInputMask(CRteObject* mask)
{
    if (mask == nullptr || !m_pArmedMasks)
        return;
    // The first mask is added plainly and later ones with the extra arguments; the count is cached
    // for Poll, which decides from it without touching the collection.
    if (m_pArmedMasks->GetCount() > 0)
        m_pArmedMasks->InternalAdd(mask, "", 1, 0);
    else
        m_pArmedMasks->InternalAdd(mask, "");
    m_nArmedMasks = m_pArmedMasks->GetCount();
}

void CInputDevice::DisarmInputMask(CRteObject* mask)
{
    if (mask == nullptr || !m_pArmedMasks)
        return;
    // Every occurrence of the mask is removed, then the count is cached again.
    m_pArmedMasks->InternalRemoveEvery(mask);
    m_nArmedMasks = m_pArmedMasks->GetCount();
}

void CInputDevice::FlushInputBuffer()
{
    // Held input has not reached the device yet: it is not flushed here.
    if (m_nInputHolds == 0)
        UpdateRawInputData(true);
    // Queued records are still offered and fired before the queue is emptied; whatever a stopped
    // drain leaves is then dropped.
    if (!m_queue.IsEmpty())
        ProcessRawInputData();
    m_queue.DeleteAll();
}

void CInputDevice::InsertResponse(std::string_view text, uint32_t time)
{
    CClock* clock = GetClock();
    // Without a clock the response is dropped without notice.
    if (clock == nullptr)
        return;
    CRef<CRawInputData> record;
    record.Attach(ConvertResponseToRawInputData(text));
    if (!record)
        return;
    const bool press = (record->GetState() & 1) != 0;
    // Only kinds the device handles are queued: a press needs HandlePresses, a release
    // HandleReleases.
    if ((press && HandlePresses()) || (!press && HandleReleases()))
    {
        // A time of 0 means now: InsertResponse(text, 0) stamps the current clock time, while any
        // other value is kept as given.
        record->SetTime(time == 0 ? clock->GetTime() : time);
        m_queue.AddItem(record.Get());
    }
}

CRteObject* CInputDevice::CreateInputMask(std::string_view allowable, std::string_view correct,
                                          int32_t timeLimit, int32_t maxCount, int32_t endAction,
                                          bool flushInputBuffer, std::string_view termination,
                                          std::string_view userTag, std::string_view customOptions,
                                          CRteCollection* echoClients, CRteObject* reserved)
{
    EnsureBaseKitStrings();
    // A device that emulates another cannot create masks: error 10013 is thrown.
    if (m_pEmulatedDevice)
        ThrowRteException(10013);
    CRteObject* mask = AllocateNewInputMask();
    if (mask == nullptr)
        return nullptr;
    // A mask of the wrong type leaves created false, so it is released and null is returned.
    auto* link = dynamic_cast<IInputMaskLink*>(mask);
    bool created = false;
    try
    {
        created =
            link && link->Create(this, allowable, correct, timeLimit, maxCount, endAction, flushInputBuffer,
                                 termination, userTag, customOptions, echoClients, reserved);
    }
    catch (...)
    {
        // A mask refused for its content is nobody's: it must not outlive
        // the error.
        mask->Release();
        throw;
    }
    if (created)
        return mask;
    mask->Release();
    return nullptr;
}

std::string CInputDevice::GetAutoResponseIncorrect(int32_t, CAllowableResponseManager*, std::string_view)
{
    // The base has no incorrect automatic response: an empty text.
    return {};
}

bool CInputDevice::AttachFilter(CInputFilterDevice* filter)
{
    // Null, no collection, or a filter already attached gives false, so a filter is never listed
    // twice.
    if (filter == nullptr || !m_pFilterDevices || m_pFilterDevices->HasItem(filter))
        return false;
    m_pFilterDevices->InternalAdd(filter, "");
    return true;
}

void CInputDevice::DetachFilter(CInputFilterDevice* filter)
{
    if (filter && m_pFilterDevices)
        m_pFilterDevices->InternalRemoveEvery(filter);
}

void CInputDevice::DispatchInputFilterData(const CRawInputFilterData& data, CRawInputData* record)
{
    if (!m_pFilterDevices)
        return;
    // Filters receive the data in collection order, with the count read again on each pass.
    for (uint32_t i = 1; i <= m_pFilterDevices->GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pFilterDevices->InternalGetItem(i));
        if (auto* filter = dynamic_cast<CInputFilterDevice*>(item.Get()))
            filter->ProcessFilterData(this, data, record);
    }
}

std::string CInputDevice::GetEmulateDeviceName() const
{
    return m_pEmulatedDevice ? m_pEmulatedDevice->GetName() : std::string();
}

void CInputDevice::SetEmulateDevice(CRteObject* device)
{
    m_pEmulatedDevice = device;
}

// A reference is added for the caller; null passes through.
template <class T> static T* WithReference(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

CInputDevice* CInputDevice::GetEmulatedDevice() const
{
    return WithReference(m_pEmulatedDevice.Get());
}
CRteCollection* CInputDevice::GetFilterDevices() const
{
    return WithReference(m_pFilterDevices.Get());
}
CTargetManager* CInputDevice::GetTargetManager() const
{
    return WithReference(m_pTargetManager.Get());
}
CInputHistoryManager* CInputDevice::GetInputHistoryManager() const
{
    return WithReference(m_pHistory.Get());
}
CResponseData* CInputDevice::GetCurrentResponse() const
{
    return WithReference(m_pResponse.Get());
}
CRteCollection* CInputDevice::GetArmedMasks() const
{
    return WithReference(m_pArmedMasks.Get());
}

void CInputDevice::InternalSetSystemAbortWatchSequence(std::string_view)
{
    // An input device of this base takes none of these sequences: each setter throws error 10082.
    ThrowRteException(10082);
}

void CInputDevice::InternalSetUserBreakSequence(std::string_view)
{
    ThrowRteException(10082);
}

void CInputDevice::InternalSetConditionalExitSequence(std::string_view)
{
    ThrowRteException(10082);
}

CTargetManager* CInputDevice::AllocateTargetManager()
{
    // A device without target support gets a manager of the not-supported kind instead of a real
    // one.
    if (m_bTargetsSupported)
        return new CTargetManager(true, true, true);
    return new CTargetManagerNotSupported();
}

void CInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CDevice::OnSaveDeviceInfo(node);
    EnsureBaseKitStrings();
    // The mode is written as a field of resource string 3 selected by m_nCollectionMode, or
    // "(unknown)" when none matches.
    const std::string mode = GetResourceStringField(3, m_nCollectionMode, "(unknown)", "\t");
    PersistXML_AddStringProperty(node, "CollectionMode", mode.c_str());
    // "(none)" is written when the device emulates nothing.
    const std::string emulated = m_pEmulatedDevice ? m_pEmulatedDevice->GetName() : std::string("(none)");
    PersistXML_AddStringProperty(node, "EmulateDevice", emulated.c_str());
}

void CInputDevice::Shutdown()
{
    if (m_pTargetManager)
    {
        m_pTargetManager->Reset();
        m_pTargetManager->InternalRemoveAll();
    }
    if (m_pFilterDevices)
    {
        // Each attached filter, from last to first, is told to detach this device before the
        // collection is emptied and dropped.
        for (uint32_t i = m_pFilterDevices->GetCount(); i >= 1; --i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(m_pFilterDevices->InternalGetItem(i));
            if (auto* filter = dynamic_cast<CInputFilterDevice*>(item.Get()))
                filter->DetachDevice(this);
        }
        m_pFilterDevices->InternalRemoveAll();
        m_pFilterDevices = nullptr;
    }
    m_pEmulatedDevice = nullptr;
    m_queue.DeleteAll();
    m_pResponse = nullptr;
    m_pTargetManager = nullptr;
    m_pArmedMasks = nullptr;
    m_nArmedMasks = 0;
    m_pHistory = nullptr;
    // Both events are closed and dropped before the base shutdown runs.
    for (auto* event : {&m_pPressEvent, &m_pReleaseEvent})
        if (*event)
        {
            (*event)->Close();
            *event = nullptr;
        }
    CDevice::Shutdown();
}
