/*
 * Opens one box through its client driver, keeps it fed and closes it again; its features are
 * published to scripts as reference-counted objects. A process-wide identity table, built lazily
 * under one mutex, maps a 1-based device index or the first available entry to a serial number,
 * and maps the opened box's serial back to its entry. OpenDevice runs in a fixed order: table
 * lookup, driver open, features, fixed tasks, echo clients, sound mixer, then the settle waits;
 * CloseDevice saves the report and undoes these steps, with the mixer stopped before the driver
 * and the task statistics written last. Each update drains raw input, checking hardware sequence
 * numbers, and turns one event-log message into an error. Script members pass through Check(),
 * which throws unless the device is open and its driver has a box.
 */
#include "tempra/objects/tempra_input_device.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/experiment.h"
#include "core/runtime/runtime_state.h"
#include "devices/common/device_info.h"
#include "devices/common/device_open.h"
#include "platform/file/replace_file.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "tempra/driver/tempra_result.h"
#include "tempra/objects/tempra_module.h"
#include "tempra/objects/tempra_responses.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"

using namespace temprakit;

namespace
{

// Guards g_table and g_tableFactory; the two settle times below are read and written without it.
std::mutex g_tableLock;
// Built on first use and dropped by SetDeviceTableFactory, so the next lookup builds it again with
// the new factory.
std::unique_ptr<CTempraIdentityTable> g_table;
CTempraInputDevice::DeviceTableFactory g_tableFactory;
// Milliseconds waited after the startup sequence, and after every open, until SetSettleTimes
// replaces them.
uint32_t g_startupMs = 2100;
uint32_t g_settleMs = 900;

// Called with g_tableLock held; an empty factory gives a default-constructed table.
std::unique_ptr<CTempraIdentityTable> BuildIdentityTable()
{
    if (g_tableFactory)
        return g_tableFactory();
    return std::make_unique<CTempraIdentityTable>();
}

// The device table as last loaded; built on first use.
TEMPRA_IDENTITY_ENTRY TableEntry(uint32_t index, bool reload)
{
    // With reload set, the table is rebuilt even when one exists, so the result reflects the boxes
    // attached at that moment.
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (!g_table || reload)
        g_table = BuildIdentityTable();
    return g_table->GetEntry(index);
}

// Why the boxes of the table as last loaded that are attached could not be
// opened; empty when none failed.
std::string TableProbeFailures()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    // Empty when no table has been built yet.
    return g_table ? g_table->GetProbeFailures() : std::string();
}

// Builds the table if there is none but never reloads it, so the slot belongs to the table the
// open just scanned; a negative result means the serial is not in it.
int TableSlotOfSerial(const std::u16string& serial)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (!g_table)
        g_table = BuildIdentityTable();
    return g_table->SlotOfSerial(serial);
}

} // namespace

// Resetting the table makes the next lookup build one through the new factory instead of keeping
// entries from the old one.
void CTempraInputDevice::SetDeviceTableFactory(DeviceTableFactory factory)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    g_tableFactory = std::move(factory);
    g_table.reset();
}

// Not under the lock; only the waits of later opens see the new values.
void CTempraInputDevice::SetSettleTimes(uint32_t startupMs, uint32_t settleMs)
{
    g_startupMs = startupMs;
    g_settleMs = settleMs;
}

CTempraInputDevice::CTempraInputDevice() : m_pDriver(std::make_unique<CTempraClientDriverWrapper>()) {}

CTempraInputDevice::CTempraInputDevice(std::unique_ptr<CTempraClientDriverBase> driver)
    : m_pDriver(std::move(driver))
{
}

// The mixer writes through the driver, so it is released before the driver closes.
CTempraInputDevice::~CTempraInputDevice()
{
    ReleaseDirectSound();
    // The driver's reader threads must be gone before anything they reach.
    if (m_pDriver)
        m_pDriver->Close();
}

// Closes only a device that is not already closed, then lets the base class finish.
void CTempraInputDevice::Shutdown()
{
    if (GetState() != StateClosed)
        Close();
    CInputDevice::Shutdown();
}

// Attach takes over the reference GetEmulatedDevice returns, so the pointer releases it on return;
// any emulated device counts.
bool CTempraInputDevice::IsEmulating() const
{
    CRtePtr<CInputDevice> emulated;
    emulated.Attach(GetEmulatedDevice());
    return emulated.Get() != nullptr;
}

// The reference added here belongs to the caller; null once the device has closed or before it
// opened.
CEchoClientCollection* CTempraInputDevice::GetEchoClients()
{
    if (!m_pEchoClients)
        return nullptr;
    m_pEchoClients->AddRef();
    return m_pEchoClients.Get();
}

// ---------------------------------------------------------------- open and close

void CTempraInputDevice::OpenWith(int32_t deviceIndex, int32_t collectionMode, bool startupSequence,
                                  const std::string& emulateName)
{
    // A driver with no box stops the call before any setting changes; OpenDevice later reads the
    // index and the startup flag stored here, so they are set before the base Open.
    if (m_pDriver && !m_pDriver->HasDevice())
        ThrowTempraError(kWhenClosed);
    m_nDeviceIndex = deviceIndex;
    SetCollectionMode(collectionMode);
    if (!emulateName.empty())
        devices::SetEmulatedDeviceByName(*this, emulateName);
    m_bStartupSequence = startupSequence;
    // Any nonzero result of the base Open becomes an open error carrying the last error number.
    if (CInputDevice::Open() != 0)
        throw devices::OpenFailedError(*this, GetLastErrorNumber());
}

// A zero argument leaves that setting as it is; nothing is done without an audio output or with
// the driver closed.
void CTempraInputDevice::ApplyAudioOutSettings(int32_t mixMode, int32_t mixSize, double bufferSize)
{
    if (!m_pAudioOut || !IsDriverOpen())
        return;
    if (bufferSize != 0)
        m_pAudioOut->SetBufferSize(bufferSize);
    if (mixSize != 0)
        m_pAudioOut->SetMixSize(mixSize);
    if (mixMode != 0)
        m_pAudioOut->SetMixMode(mixMode);
}

// The box keeps its analog lines as the last session left them: a channel
// still recording, an output still at its last level, driving whatever the
// lab wired to it. A new session starts them from rest.
void CTempraInputDevice::SettleAnalogLines()
{
    // Channels are numbered from 1; a missing channel is skipped.
    if (m_pAnalogIn)
        for (int32_t n = 1; n <= kTempraAnalogInChannels; ++n)
            if (CRteTempraAnalogInChannel* channel = m_pAnalogIn->Channel(n))
                channel->Stop();
    if (m_pAnalogOut)
        for (int32_t n = 1; n <= kTempraAnalogOutChannels; ++n)
            if (CTempraAnalogOutChannel* channel = m_pAnalogOut->Channel(n))
                channel->WriteValue(0.0);
}

// Returns 0 on success and 1 when the driver fails to open without emulation; table and serial
// problems throw instead.
uint32_t CTempraInputDevice::OpenDevice()
{
    // Closing first lets a reopen start from nothing, and the saved report is cleared so the next
    // one describes this session.
    CloseDevice();
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    m_saved.clear();
    m_bSaved = false;
    const bool emulating = IsEmulating();
    // Without a driver the open succeeds with no features at all.
    if (!m_pDriver)
        return 0;

    TEMPRA_OPEN_PARAMS parameters;
    // The index is 1-based: DeviceIndex 3 reads table entry 2, and anything but an available entry
    // throws with the index and its status.
    if (m_nDeviceIndex >= 1)
    {
        const TEMPRA_IDENTITY_ENTRY entry = TableEntry(static_cast<uint32_t>(m_nDeviceIndex - 1), false);
        if (entry.status != TEMPRA_IDENTITY_AVAILABLE)
            ThrowTempraError(kIndexNotAvailable, m_nDeviceIndex, entry.status);
        std::copy(std::begin(entry.serialNumber), std::end(entry.serialNumber), parameters.serial);
    }
    else
    {
        // Scans for the first available entry; held entries are counted only on the way, which
        // covers all of them when none is available.
        int32_t held = 0;
        bool found = false;
        for (uint32_t i = 0; i < CTempraIdentityTable::kEntryCount; ++i)
        {
            // Only the first entry (i == 0) reloads, so one scan sees one fresh table.
            const TEMPRA_IDENTITY_ENTRY entry = TableEntry(i, i == 0);
            if (entry.status == TEMPRA_IDENTITY_AVAILABLE)
            {
                std::copy(std::begin(entry.serialNumber), std::end(entry.serialNumber), parameters.serial);
                found = true;
                break;
            }
            if (entry.status == TEMPRA_IDENTITY_HELD)
                ++held;
        }
        // Boxes that exist but are held give kNoneAvailable with their count, before the no-box
        // error is considered.
        if (!found && held > 0)
            ThrowTempraError(kNoneAvailable, held);
        // An emulating device with no box goes on to the driver's open with the serial left as
        // constructed.
        if (!found && !emulating)
        {
            // A box that is attached but cannot be opened is named with
            // the reason, after the message that none is there.
            const CRteException none = TempraError(kNoneDetected);
            const std::string why = TableProbeFailures();
            if (why.empty())
                throw none;
            // Keeps the error's number and fatality and extends its text: message M with failures
            // F becomes "M (F)".
            throw CRteException(none.ErrNum(), std::string(none.ErrMsg()) + " (" + why + ")", none.IsFatal());
        }
    }

    // Both sequence counters restart before the driver can deliver records for this session.
    m_nProcessed = 0;
    m_nAccepted = 0;
    // When the driver fails, an emulating device still opens, but only with features and no box
    // entry; it has no fixed tasks, echo clients or mixer.
    if (!m_pDriver->Open(&parameters))
    {
        SetLastErrorNumber(m_pDriver->GetLastResult());
        SetLastErrorMessage(m_pDriver->GetLastMessage());
        if (!emulating)
            return 1;
        CreateFeatures(nullptr);
        return 0;
    }

    std::string serial;
    // A failed serial read throws with marker 1, and a serial absent from the table throws with
    // marker 2.
    const int32_t r = m_pDriver->GetSerialNumber(serial);
    if (r < 0)
        ThrowTempraError(kSerialNumber, r, 1);
    const int slot = TableSlotOfSerial(tessaly::Utf8ToUtf16(serial));
    if (slot < 0)
        ThrowTempraError(kSerialNumber, r, 2);
    const TEMPRA_IDENTITY_ENTRY entry = TableEntry(static_cast<uint32_t>(slot), false);
    CreateFeatures(&entry);
    CreateFixedTasks();
    m_pEchoClients.Attach(new CTempraDeviceEchoClientManager());
    m_pEchoClients->SetDevice(this);
    ReleaseDirectSound();
    // The mixer starts idle, so the underflow check in TakeEventLogMessage ignores the box running
    // dry until sound is played.
    m_pDirectSound = new CDirectSoundTempra(this, &m_soundStream, [] { return temprakit::GetTessalyTime(); });
    m_pDirectSound->SetIdle(true);

    // The waits add up: with the defaults an open with the startup sequence waits 2100 + 900 =
    // 3000 ms, one without it 900 ms.
    if (m_bStartupSequence)
    {
        m_pDriver->PlayStartupSequence(2);
        m_pDriver->WaitSynchronized(g_startupMs);
    }
    m_pDriver->WaitSynchronized(g_settleMs);
    return 0;
}

void CTempraInputDevice::CreateFeatures(const TEMPRA_IDENTITY_ENTRY* entry)
{
    // Earlier feature objects are detached first, so a script still holding them cannot reach the
    // new session through them.
    ReleaseFeatures();
    // A null entry gives the box info the empty entry and leaves out the digital input.
    const TEMPRA_IDENTITY_ENTRY box = entry != nullptr ? *entry : CTempraBoxInfo::EmptyEntry();
    m_pLED.Attach(new CTempraLED(this));
    m_pDigitalOut.Attach(new CTempraDigitalOut(this));
    // An emulating device without a box has no input lines to read.
    if (entry != nullptr)
        m_pDigitalIn.Attach(new CTempraDigitalIn(this));
    m_pBoxInfo.Attach(new CTempraBoxInfo(this, box));
    m_pPulseGenerator.Attach(new CTempraPulseGenerator(this));
    m_pAudioOut.Attach(new CTempraAudioOut(this));
    m_pAudioIn.Attach(new CTempraAudioIn(this));
    m_pAnalogIn.Attach(new CTempraAnalogIn(this));
    m_pAnalogOut.Attach(new CTempraAnalogOut(this));
}

void CTempraInputDevice::ReleaseFeatures()
{
    // Objects a script still holds lose the device: their members then
    // raise 19023 instead of reaching a closed box.
    CTempraCategory* features[] = {m_pLED.Get(),           m_pDigitalOut.Get(), m_pDigitalIn.Get(),
                                   m_pAudioOut.Get(),      m_pAudioIn.Get(),    m_pBoxInfo.Get(),
                                   m_pPulseGenerator.Get()};
    for (CTempraCategory* feature : features)
        if (feature != nullptr)
            feature->ReleaseCategory();
    // The analog collections have their own base, so they are detached in a second pass before all
    // references are dropped.
    CTempraCategoryCollection* collections[] = {m_pAnalogIn.Get(), m_pAnalogOut.Get()};
    for (CTempraCategoryCollection* collection : collections)
        if (collection != nullptr)
            collection->ReleaseCategory();
    m_pAnalogIn = nullptr;
    m_pAnalogOut = nullptr;
    m_pAudioOut = nullptr;
    m_pAudioIn = nullptr;
    m_pLED = nullptr;
    m_pDigitalOut = nullptr;
    m_pDigitalIn = nullptr;
    m_pBoxInfo = nullptr;
    m_pPulseGenerator = nullptr;
}

// Each of the sync, start and finish tasks is made on its own; one that fails leaves its pointer
// null and the others are still made.
void CTempraInputDevice::CreateFixedTasks()
{
    CloseFixedTasks();
    // The experiment's start and finish events belong to the run object,
    // which a script that never named it has not made yet.
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    CRtePtr<CTempraFixedTask>* tasks[] = {&m_pSyncTask, &m_pStartTask, &m_pFinishTask};
    const CTempraFixedTask::Kind kinds[] = {CTempraFixedTask::Sync, CTempraFixedTask::Start,
                                            CTempraFixedTask::Finish};
    // tasks[i] and kinds[i] pair by position, so both arrays keep the same order.
    for (int i = 0; i < 3; ++i)
    {
        CRtePtr<CTempraFixedTask> task;
        task.Attach(new CTempraFixedTask(this, kinds[i]));
        try
        {
            // A run without the event (no design context, no experiment
            // object) goes without that task rather than without the box.
            if (!task->Create(this, CTempraFixedTask::EventOf(kinds[i]), 0,
                              CTempraFixedTask::ActionOf(kinds[i]), "(custom)", "1", "Long", true) ||
                !task->Arm())
            {
                // A task that was created but not armed is closed here, so no half-made task is
                // left behind.
                task->Close();
                continue;
            }
        }
        catch (const CRteException&)
        {
            task->Close();
            continue;
        }
        *tasks[i] = task;
    }
}

void CTempraInputDevice::CloseFixedTasks()
{
    // Each task is disarmed before it is closed, and every pointer is null afterwards, whether or
    // not it held a task.
    for (CRtePtr<CTempraFixedTask>* task : {&m_pSyncTask, &m_pStartTask, &m_pFinishTask})
    {
        if (*task)
        {
            (*task)->Disarm();
            (*task)->Close();
        }
        *task = nullptr;
    }
}

void CTempraInputDevice::CloseDevice()
{
    // The report is taken only while still open, so OnSaveDeviceInfo after the close describes the
    // session that just ended.
    if (GetState() == StateOpen)
    {
        m_saved = CollectReport();
        m_bSaved = true;
    }
    CloseFixedTasks();
    // The mixer writes through the driver: it stops before the box closes.
    ReleaseDirectSound();
    if (m_pDriver && m_pDriver->HasDevice())
        m_pDriver->Close();
    if (m_pEchoClients)
    {
        // The manager's reference to the device goes with it, so that
        // clients a script still holds keep no closed device alive.
        CRtePtr<CTempraDeviceEchoClientManager> manager = m_pEchoClients;
        // Clearing the member before the manager is emptied means GetEchoClients hands out no
        // manager while it is being taken apart.
        m_pEchoClients = nullptr;
        manager->RemoveAllClients();
        manager->SetDevice(nullptr);
    }
    // Features go before the statistics are written and the base close runs last.
    ReleaseFeatures();
    WriteTaskStatistics();
    CInputDevice::CloseDevice();
}

// DeviceIndex is always the first item; the box items follow only while box info exists.
std::vector<CTempraInputDevice::ReportItem> CTempraInputDevice::CollectReport() const
{
    std::vector<ReportItem> items;
    items.push_back({"DeviceIndex", {}, m_nDeviceIndex, true});
    if (!m_pBoxInfo)
        return items;
    const TEMPRA_IDENTITY_ENTRY& e = m_pBoxInfo->Entry();
    const uint32_t usb = m_pBoxInfo->UsbHostControllerWord(false);
    // Splits a word into its high and low 16 bits: 0x00020005 reads "2.5".
    auto words = [](uint32_t w) { return tessaly::Format("%i.%i", w >> 16, w & 0xFFFF); };
    items.push_back({"SerialNumber", WideText(e.serialNumber, 16)});
    items.push_back({"FriendlyName", WideText(e.friendlyName, 16)});
    items.push_back({"APIVersion", words(e.apiWord)});
    items.push_back({"FirmwareVersion", words(e.firmwareWord)});
    items.push_back({"QZNVersion", ModuleVersionText()});
    items.push_back({"USBControllerVersion", words(usb)});
    items.push_back({"USBConnectionRoute", m_pBoxInfo->UsbRoute(false)});
    return items;
}

// Prefers the report saved at the last close, then a live report if open, and otherwise writes
// only the state as a number.
void CTempraInputDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    std::vector<ReportItem> items;
    if (m_bSaved)
        items = m_saved;
    else if (GetState() == StateOpen)
        items = CollectReport();
    else
        items.push_back({"State", {}, GetState(), true});
    for (const ReportItem& item : items)
    {
        if (item.isNumber)
            devices::AddProperty(node, item.name, item.number, devices::PropertyType::Int);
        else
            devices::AddProperty(node, item.name, item.text);
    }
}

// ---------------------------------------------------------------- checks

CTempraClientDriverBase& CTempraInputDevice::Check()
{
    // Returns the driver only when the device is open, a driver exists and it has a box; each
    // failure throws.
    if (GetState() != StateOpen)
        ThrowTempraError(kWhenClosed);
    if (!m_pDriver)
        ThrowTempraError(kNoClientDriver, GetTypeName());
    if (!m_pDriver->HasDevice())
        ThrowTempraError(kWhenClosed);
    return *m_pDriver;
}

// ---------------------------------------------------------------- input

void CTempraInputDevice::ThrowSequenceMismatch(CRawInputData& r)
{
    // The fatal error carries both counters and every field of the offending record.
    ThrowTempraFatal(kSequenceMismatch, m_nProcessed, m_nAccepted, r.GetTime(), r.GetData(), r.GetState(),
                     r.GetExtra1(), r.GetExtra2(), r.GetExtra3(), r.GetExtra4(), r.GetDeviceSequence(),
                     r.GetHardwareSequence());
}

// Drains until the driver returns no record; each record is checked, perhaps queued, then counted.
void CTempraInputDevice::DrainRawInput()
{
    for (;;)
    {
        CRef<CRawInputData> record;
        record.Attach(m_pDriver->GetNextRawInput());
        if (!record)
            return;
        // Records must arrive in hardware sequence with no gap or repeat: after 4 processed
        // records the next must be number 5.
        if (record->GetHardwareSequence() != m_nProcessed + 1)
            ThrowSequenceMismatch(*record);
        // When presses and releases are both handled every record is accepted, so the two counters
        // must still be equal here.
        if (HandlePresses() && HandleReleases() && m_nProcessed != m_nAccepted)
            ThrowSequenceMismatch(*record);
        const uint32_t state = record->GetState();
        // States other than 0 and 1 are never queued but still count as processed; queued records
        // are renumbered by the accepted count.
        if ((state == 1 && HandlePresses()) || (state == 0 && HandleReleases()))
        {
            record->SetDeviceSequence(++m_nAccepted);
            GetRawInputDataQueue().AddItem(record.Get());
        }
        ++m_nProcessed;
    }
}

// Takes at most one message per call; any answer other than 1 means none is waiting.
void CTempraInputDevice::TakeEventLogMessage()
{
    TEMPRA_EVENT event;
    if (m_pDriver->GetNextEventLogMessage(event) != 1)
        return;
    switch (event.statusCode)
    {
    // Statuses 3 to 6 each end the run with their own error number; status 4 adds the audio-in
    // file path.
    case 3:
        ThrowTempraFatal(19103);
    case 4:
    {
        std::string path;
        m_pDriver->GetAudioInFilePath(path);
        ThrowTempraFatal(19104, path);
    }
    case 5:
        ThrowTempraFatal(19105);
    case 6:
        ThrowTempraFatal(19106);
    case 8:
        // An idle mixer writes nothing between sounds: the box running out
        // then is expected.
        if (!IsEmulationIdle() && m_underflows.size() < 100)
            m_underflows.push_back(static_cast<uint32_t>(event.hostTime / 1000));
        break;
    // Status 9 is passed over.
    case 9:
        break;
    case TEMPRA_STATUS_READER_STOPPED:
        // The driver stopped reading a box that no longer answers. Under
        // its number ("unexpected event 7") nobody would guess that the box
        // is gone: the text says so.
        throw CRteException(kUnexpectedEvent, kBoxLostText, true);
    default:
        // Any other status is fatal and names its code.
        ThrowTempraFatal(kUnexpectedEvent, static_cast<int32_t>(event.statusCode));
    }
}

void CTempraInputDevice::UpdateRawInputData(bool leaveEchoClients)
{
    // Does nothing unless the driver is open; the echo clients are refreshed even when the device
    // is not in the open state.
    if (!m_pDriver || !m_pDriver->IsOpen())
        return;
    try
    {
        if (GetState() == StateOpen)
        {
            DrainRawInput();
            TakeEventLogMessage();
            // The local copy holds a reference for the duration of the update.
            if (CRtePtr<CTempraAnalogIn> analogIn = m_pAnalogIn)
                analogIn->UpdateSamples();
        }
        if (!leaveEchoClients && m_pEchoClients)
        {
            CRtePtr<CTempraDeviceEchoClientManager> manager = m_pEchoClients;
            manager->RefreshClients();
        }
    }
    catch (const CRteException& e)
    {
        // Errors of the input path end the run.
        throw CRteException(static_cast<int32_t>(e.ErrNum()), e.ErrMsg(), true);
    }
}

std::string CTempraInputDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    // A null record gives an empty string.
    if (record == nullptr)
        return {};
    return ResponseTextOf(record->GetData(), record->GetState());
}

CRawInputData* CTempraInputDevice::ConvertResponseToRawInputData(std::string_view text)
{
    char c = 0;
    bool press = false;
    // Text that does not parse gives null; otherwise the character becomes the data byte and a
    // press becomes state 1, a release state 0.
    if (!ParseResponseText(text, c, press))
        return nullptr;
    auto* record = new CRawInputData();
    record->SetData(static_cast<unsigned char>(c));
    record->SetState(press ? 1 : 0);
    return record;
}

CRteObject* CTempraInputDevice::AllocateNewInputMask()
{
    return new CTempraInputMask();
}

CInputHistoryManager* CTempraInputDevice::AllocateNewInputHistoryManager()
{
    return new CTempraInputHistoryManager(this);
}

CResponseData* CTempraInputDevice::AllocateNewResponseData()
{
    return new CTempraResponseData();
}

CTask* CTempraInputDevice::AllocateNewTask()
{
    return new CTempraTask();
}

// ---------------------------------------------------------------- task statistics

void CTempraInputDevice::AddTaskStatistic(const std::string& action, const std::string& parameter,
                                          uint64_t start, uint64_t finish)
{
    // The list keeps the newest 10000 entries; older ones are dropped from the front.
    constexpr size_t kLimit = 10000;
    m_taskStatistics.push_back({action, parameter, start, finish});
    while (m_taskStatistics.size() > kLimit)
        m_taskStatistics.pop_front();
}

std::vector<uint64_t> CTempraInputDevice::GetTaskStatisticStarts() const
{
    std::vector<uint64_t> starts;
    for (const TaskStatistic& s : m_taskStatistics)
        starts.push_back(s.start);
    return starts;
}

void CTempraInputDevice::WriteTaskStatistics()
{
    if (m_taskStatistics.empty())
        return;
    // A file is written only when the context value names one, but the list is emptied in either
    // case.
    const std::string name = qzxGetContextValue("Tempra.TaskStatFilename");
    if (!name.empty())
    {
        std::string text;
        for (const TaskStatistic& s : m_taskStatistics)
            text += tessaly::Format("%s\t%s\t%I64i\t%I64i\t%i\n", s.action, s.parameter,
                                    static_cast<int64_t>(s.start), static_cast<int64_t>(s.finish),
                                    static_cast<int32_t>(static_cast<uint32_t>(s.finish - s.start)));
        // A file produced whole: a full disk or a kill leaves the earlier
        // file, never a part of this one.
        tessaly::ReplaceFileContents(name, text);
    }
    m_taskStatistics.clear();
}

// Null without a driver, without a latest input, or when that input does not refer to Tempra raw
// data.
CResponseData* CTempraInputDevice::GetCurrentTempraResponse()
{
    if (!m_pDriver)
        return nullptr;
    CRef<CRawInputData> raw;
    raw.Attach(m_pDriver->GetLatestRawInput());
    if (!raw)
        return nullptr;
    CReferencedObject* held = raw->GetReferencedObject();
    const bool tempra = dynamic_cast<CTempraResponseRaw*>(held) != nullptr;
    // The reference taken on the referenced object is dropped once its type is known.
    CReferencedObject::DropReference(held);
    if (!tempra)
        return nullptr;
    auto* response = new CTempraResponseData();
    response->Initialize(this, raw.Get());
    return response;
}

// Auto-sync is turned off when the clock stops and back on when it runs, and is only touched when
// its state differs.
void CTempraInputDevice::SignalClockStop(bool stopped)
{
    if (m_pDriver)
    {
        const bool on = m_pDriver->GetAutoSync() > 0;
        if (on && stopped)
            m_pDriver->SetAutoSync(false);
        else if (!on && !stopped)
            m_pDriver->SetAutoSync(true);
    }
    CDevice::SignalManagementMode(stopped);
}

// ---------------------------------------------------------------- script members

int32_t CTempraInputDevice::GetDeviceIndex()
{
    Check();
    return m_nDeviceIndex;
}

bool CTempraInputDevice::GetCacheProperties()
{
    uint8_t value = 0;
    // The driver's result and the property name go to ReportResult before the value is turned into
    // a bool.
    ReportResult(Check().GetCacheProperties(value), "CacheProperties");
    return value != 0;
}

void CTempraInputDevice::SetCacheProperties(bool on)
{
    ReportResult(Check().SetCacheProperties(on ? 1 : 0), "CacheProperties");
}

double CTempraInputDevice::GetPhotoSensorGain()
{
    double gain = 0;
    ReportResult(Check().GetPhotoSensorGain(gain), "PhotoSensorGain");
    return gain;
}

void CTempraInputDevice::SetPhotoSensorGain(double gain)
{
    CTempraClientDriverBase& driver = Check();
    // Check has already passed, but a driver that is not open makes the setter return without
    // reporting.
    if (!driver.IsOpen())
        return;
    ReportResultWithDouble(driver.SetPhotoSensorGain(gain), "PhotoSensorGain", gain);
}

// The photo sensor is analog-input channel 4: its thresholds are that
// channel's. Without the analog input (marker 1) or without the channel
// (marker 2) they are an internal error named after the operation (the
// offset setter's marker-1 name is spelt as the message table has it).
CRteTempraAnalogInChannel& CTempraInputDevice::PhotoSensorChannel(const char* operation,
                                                                  const char* withoutAnalogIn)
{
    Check();
    if (!m_pAnalogIn)
        ThrowTempraError(kInternalMarker, std::string(withoutAnalogIn), 1);
    CRteTempraAnalogInChannel* channel = m_pAnalogIn->Channel(kPhotoSensorChannel);
    if (!channel)
        ThrowTempraError(kInternalMarker, std::string(operation), 2);
    return *channel;
}

double CTempraInputDevice::GetPhotoSensorOnsetThreshold()
{
    return PhotoSensorChannel("GetPhotoSensorOnsetThreshold", "GetPhotoSensorOnsetThreshold")
        .GetOnsetThreshold();
}

void CTempraInputDevice::SetPhotoSensorOnsetThreshold(double value)
{
    PhotoSensorChannel("SetPhotoSensorOnsetThreshold", "SetPhotoSensorOnsetThreshold")
        .SetOnsetThreshold(value);
}

double CTempraInputDevice::GetPhotoSensorOffsetThreshold()
{
    return PhotoSensorChannel("GetPhotoSensorOffsetThreshold", "GetPhotoSensorOffsetThreshold")
        .GetOffsetThreshold();
}

void CTempraInputDevice::SetPhotoSensorOffsetThreshold(double value)
{
    PhotoSensorChannel("SetPhotoSensorOffsetThreshold", "SetPhotoSensorOffetThreshold")
        .SetOffsetThreshold(value);
}

bool CTempraInputDevice::GetStartupSequenceEnabled()
{
    Check();
    return m_bStartupSequence;
}

void CTempraInputDevice::SetStartupSequenceEnabled(bool on)
{
    // The flag only takes effect at the next OpenDevice.
    Check();
    m_bStartupSequence = on;
}

bool CTempraInputDevice::GetAutoSyncEnabled()
{
    Check();
    // False when the sync task could not be made at open.
    return m_pSyncTask && m_pSyncTask->GetEnabled();
}

void CTempraInputDevice::SetAutoSyncEnabled(bool on)
{
    Check();
    if (m_pSyncTask)
        m_pSyncTask->SetEnabled(on);
    // Counts every call that disables, even when auto-sync is already off or there is no sync
    // task.
    if (!on)
        ++m_nAutoSyncDisabled;
}

int32_t CTempraInputDevice::GetDebounce(int32_t response)
{
    CTempraClientDriverBase& driver = Check();
    // A negative response number yields -33 without asking the driver; any failure is reported and
    // 0 is returned.
    const int32_t r = response < 0 ? -33 : driver.GetDebounce(static_cast<uint32_t>(response));
    if (r < 0)
        ReportResult(r, "Debounce");
    return r < 0 ? 0 : r;
}

void CTempraInputDevice::SetDebounce(int32_t response, int32_t debounce)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    // Debounce must fit the byte the driver takes: 300 gives -33 and no driver call.
    const int32_t r =
        response < 0 || debounce < 0 || debounce > 255
            ? -33
            : driver.SetDebounce(static_cast<uint32_t>(response), static_cast<uint8_t>(debounce));
    if (r < 0)
        ReportResultWithInteger(r, "Debounce", debounce);
}

bool CTempraInputDevice::GetPseudoButtonEnabled(int32_t response)
{
    CTempraClientDriverBase& driver = Check();
    const int32_t r = response < 0 ? -33 : driver.GetPseudoButtonEnabled(static_cast<uint32_t>(response));
    if (r < 0)
        ReportResult(r, "PseudoButtonEnabled");
    // Only a positive driver result means enabled; zero and errors read as false.
    return r > 0;
}

void CTempraInputDevice::SetPseudoButtonEnabled(int32_t response, bool enabled)
{
    CTempraClientDriverBase& driver = Check();
    if (!driver.IsOpen())
        return;
    const int32_t r =
        response < 0 ? -33 : driver.SetPseudoButtonEnabled(static_cast<uint32_t>(response), enabled);
    if (r < 0)
        ReportResultWithBool(r, "PseudoButtonEnabled", enabled);
}

void CTempraInputDevice::PhotoSensorAutoGain()
{
    ReportResult(Check().PhotoSensorAutoGain(), "PhotoSensorAutoGain");
}

void CTempraInputDevice::Sync(int32_t milliseconds)
{
    // A negative wait is clamped to 0.
    Check().WaitSynchronized(static_cast<uint32_t>(std::max(milliseconds, 0)));
}

void CTempraInputDevice::UnSync()
{
    Check().UnSync();
}

void CTempraInputDevice::AddDriftSample()
{
    Check().AddDriftSample();
}

void CTempraInputDevice::LogDriftSamples(const std::string* filename)
{
    CTempraClientDriverBase& driver = Check();
    // Without a file name the driver's default log is used.
    if (filename != nullptr)
        driver.LogDriftSamples(*filename);
    else
        driver.LogDriftSamplesDefault();
}

namespace
{
// The added reference belongs to the caller; a null feature passes through as null.
template <class T> T* WithReference(const CRtePtr<T>& feature)
{
    if (feature)
        feature->AddRef();
    return feature.Get();
}
} // namespace

CTempraBoxInfo* CTempraInputDevice::GetBoxInfo()
{
    Check();
    return WithReference(m_pBoxInfo);
}

CTempraLED* CTempraInputDevice::GetLED()
{
    Check();
    return WithReference(m_pLED);
}

CTempraDigitalOut* CTempraInputDevice::GetDigitalOut()
{
    Check();
    return WithReference(m_pDigitalOut);
}

CTempraDigitalIn* CTempraInputDevice::GetDigitalIn()
{
    Check();
    return WithReference(m_pDigitalIn);
}

CTempraPulseGenerator* CTempraInputDevice::GetPulseGenerator()
{
    Check();
    return WithReference(m_pPulseGenerator);
}

void CTempraInputDevice::AddSuccessiveOperation(uint32_t ms)
{
    // Keeps the first 100 times; later ones are dropped.
    if (m_successive.size() < 100)
        m_successive.push_back(ms);
}

CTempraAnalogIn* CTempraInputDevice::GetAnalogIn()
{
    Check();
    return WithReference(m_pAnalogIn);
}

CTempraAnalogOut* CTempraInputDevice::GetAnalogOut()
{
    Check();
    return WithReference(m_pAnalogOut);
}

CTempraAudioIn* CTempraInputDevice::GetAudioIn()
{
    Check();
    return WithReference(m_pAudioIn);
}

CTempraAudioOut* CTempraInputDevice::GetAudioOut()
{
    Check();
    return WithReference(m_pAudioOut);
}

// ---------------------------------------------------------------- the sound emulation

void CTempraInputDevice::ReleaseDirectSound()
{
    if (!m_pDirectSound)
        return;
    // The member is cleared before Detach and Release, so anything reached from them finds no
    // mixer.
    CDirectSoundTempra* emulation = m_pDirectSound;
    m_pDirectSound = nullptr;
    emulation->Detach();
    emulation->Release();
}

dsound::HRESULT CTempraInputDevice::DirectSoundCreate(const dsound::GUID*, dsound::IDirectSound** out, void*)
{
    // The order of checks decides the result: a null out gives E_POINTER, no box E_UNEXPECTED, not
    // open access denied, no mixer E_FAIL.
    constexpr dsound::HRESULT kAccessDenied = static_cast<dsound::HRESULT>(0x80070005u);
    if (!out)
        return dsound::E_POINTER;
    *out = nullptr;
    if (!m_pDriver || !m_pDriver->HasDevice())
        return dsound::E_UNEXPECTED;
    if (GetState() != StateOpen)
        return kAccessDenied;
    if (!m_pDirectSound)
        return dsound::E_FAIL;
    // The audio output's buffers are removed before the interface is handed out.
    if (m_pAudioOut)
        m_pAudioOut->RemoveBuffers();
    return m_pDirectSound->QueryInterface(dsound::IID_IDirectSound, reinterpret_cast<void**>(out));
}

int32_t CTempraInputDevice::GetMixSize()
{
    // 192 bytes of stream per millisecond: a mix of 9600 bytes reads as 50.
    return m_pDirectSound ? static_cast<int32_t>(m_pDirectSound->GetCurrentMixSize() / 192) : 0;
}

int32_t CTempraInputDevice::SetMixSize(int32_t milliseconds)
{
    // Accepts 6 to 500 ms; 50 ms is 9600 bytes, cut to 18 units of 512, so 9216 bytes are
    // requested.
    if (milliseconds < 6 || milliseconds > 500)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    if (!m_pDirectSound)
        return -2;
    // Whole 512-byte units, as the box takes its stream.
    m_pDirectSound->SetRequestedMixSize(static_cast<uint32_t>(milliseconds) * 192 / 512 * 512);
    return 0;
}

bool CTempraInputDevice::IsEmulationIdle()
{
    return m_pDirectSound && m_pDirectSound->IsIdle();
}

void CTempraInputDevice::SetEmulationIdle(bool idle)
{
    if (m_pDirectSound)
        m_pDirectSound->SetIdle(idle);
}

bool CTempraInputDevice::IsEmulationPlaying()
{
    return m_pDirectSound && m_pDirectSound->IsPlaying();
}

// Each stream call forwards to the device's current driver, or returns TEMPRA_ERROR_NOT_ATTACHED
// when there is none.
#define TEMPRA_SOUND_STREAM(call)                                                                            \
    CTempraClientDriverBase* driver = m_device.GetClientDriver();                                            \
    return driver ? driver->call : TEMPRA_ERROR_NOT_ATTACHED

int32_t CTempraInputDevice::SoundStream::StartStream()
{
    TEMPRA_SOUND_STREAM(StartStream());
}

int32_t CTempraInputDevice::SoundStream::StopStream()
{
    TEMPRA_SOUND_STREAM(StopStream());
}

int32_t CTempraInputDevice::SoundStream::ResetStreamPosition()
{
    TEMPRA_SOUND_STREAM(ResetStreamPosition());
}

int32_t CTempraInputDevice::SoundStream::PostStreamTransfer(const uint8_t* data, uint32_t size)
{
    TEMPRA_SOUND_STREAM(PostStreamTransfer(data, size));
}

int32_t CTempraInputDevice::SoundStream::FinishStreamTransfer()
{
    TEMPRA_SOUND_STREAM(FinishStreamTransfer());
}

int32_t CTempraInputDevice::SoundStream::AbortStreamTransfer()
{
    TEMPRA_SOUND_STREAM(AbortStreamTransfer());
}

int32_t CTempraInputDevice::SoundStream::GetStreamPosition(uint64_t& frames)
{
    TEMPRA_SOUND_STREAM(GetStreamPosition(frames));
}

TempraEvent* CTempraInputDevice::SoundStream::GetStreamTransferEvent()
{
    // Null when the device has no driver.
    CTempraClientDriverBase* driver = m_device.GetClientDriver();
    return driver ? driver->GetStreamTransferEvent() : nullptr;
}
#undef TEMPRA_SOUND_STREAM
