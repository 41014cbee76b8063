/*
 * Runs one input object's trial. Run takes the base target that the previous object stored and
 * works out the target onset and offset for event, cumulative or custom timing. It then waits,
 * paced by RtePaceWait, until the adjusted onset, and calls the sync, onset-stamp, signal,
 * mask-arming and action hooks in a fixed order. Next it waits for the masks and the offset,
 * records the delays and duration error, and stores the next target for whatever runs after it.
 * Terminate requests skip or cut short the waits. Milliseconds are kept alongside microseconds,
 * which are used only while they still divide down to the stored milliseconds.
 */
#include "core/runtime/runnable_input.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/guid.h"
#include "common/guid_text.h"
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/summation.h"
#include "core/runtime/yield.h"
#include "platform/file/output_file.h"
#include "platform/module/module.h"
#include "platform/thread/wait_pacing.h"

using tessaly::xml::XmlNode;

namespace
{

// How long a wait that only a person can end goes on, in real time, before
// a headless run says so: long enough for no answer to be on its way.
constexpr std::chrono::seconds kUnansweredNotice{5};

// A headless run (the offscreen display, the default) has no participant: a
// wait that only a person can end would hang it without a word.
void TellOfAWaitNoOneCanEnd(const std::string& name, CInputMaskManager& masks)
{
    // An unset, empty or "offscreen" backend counts as headless; the message is printed only then,
    // and only when the masks cannot end without a person.
    const char* backend = std::getenv("TESSALY_DISPLAY_BACKEND");
    const bool headless = !backend || !*backend || std::string_view(backend) == "offscreen";
    if (headless && masks.WaitsForAPerson())
        qzxDebugPrint("%s is waiting for a response that no one can give: the display is offscreen (a headless "
                      "run, with no participant), and its input masks have no time limit and no automatic "
                      "response planned; Rte.AutoResponseEnabled = True in the script, or "
                      "TESSALY_AUTO_RESPONSE=1 for the run, lets the devices answer",
                      name);
}


// Fixed GUIDs for the three per-object events that OnNameSet builds.
constexpr GUID kActionTimeGuid = GuidLiteral("{90722B80-F492-460B-9A15-C1600C7C0807}");
constexpr GUID kOnsetTimeGuid = GuidLiteral("{F18FB49B-8609-401B-8AFD-198D13120395}");
constexpr GUID kOffsetTimeGuid = GuidLiteral("{58557C05-185C-4983-B9D7-8E41E8522C11}");
// At most 25 distinct keys (durations) in the onset-to-onset collection; observations for a new
// key beyond that are dropped.
constexpr int32_t kMaxOnsetToOnsetKeys = 25;

// Guards only the display folder and the override; BindVerticalBlankWait copies both under it but
// opens the module outside it.
std::mutex g_bindingLock;
std::filesystem::path g_displayFolder;
VerticalBlankWait g_waitOverride = nullptr;

// Milliseconds of the realtime clock, or 0 when there is no clock.
uint32_t Now()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTime() : 0;
}

uint64_t NowMicro()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTimeMicrosec() : 0;
}

// Keeps the low 32 bits of the microsecond time, e.g. 4,294,967,396 becomes 100, so the value
// wraps about every 71.6 minutes; only the reserved stamps use it.
int32_t NowMicroLow()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? static_cast<int32_t>(static_cast<uint32_t>(clock->GetTimeMicrosec())) : 0;
}

void Fire(CRteEvent* event, uint32_t time)
{
    if (event)
        event->Fire(static_cast<int32_t>(time));
}

// The milliseconds target stored by the previous object; Run treats 0 as no target stored.
uint32_t NextTargetTime()
{
    RteTimingModeInfo info{};
    qzxGetTimingModeInfo(&info);
    return info.nextTargetOnsetTime;
}

// The next target in microseconds beside the milliseconds the run-time
// state keeps; only the script thread runs objects.
uint64_t g_nextTargetMicro = 0;

// Writes both halves together: the milliseconds go into the run-time timing state, where other
// code may change them, and the microseconds into g_nextTargetMicro.
void StoreNextTargetTime(uint32_t time, uint64_t micro)
{
    RteTimingModeInfo info{};
    qzxGetTimingModeInfo(&info);
    info.nextTargetOnsetTime = time;
    qzxSetTimingModeInfo(&info);
    g_nextTargetMicro = micro;
}

// The microseconds of a target in milliseconds: the stored ones while they
// still stand for it (the milliseconds may have been set elsewhere since).
uint64_t TargetMicro(uint32_t ms)
{
    // With 1,234,567 stored and ms 1234, 1,234,567 / 1000 is 1234, so the stored microseconds are
    // used; if ms had been changed to 2000 elsewhere, the result is 2,000,000.
    const uint64_t whole = static_cast<uint64_t>(ms) * 1000u;
    return g_nextTargetMicro / 1000u == ms ? g_nextTargetMicro : whole;
}

// A line per onset to the file TESSALY_ONSET_LOG names (none when unset):
// the object, its target, onset and delay in microseconds and the delay in
// the milliseconds the data file logs. Each line is handed to the system
// as it is written, so a run that stops keeps what it logged.
void LogOnset(const std::string& name, uint64_t target, uint64_t onset, int32_t delayMs)
{
    // Opened on the first call only; an unset or empty path leaves log null, and every later call
    // returns at once.
    static FILE* log = []() -> FILE*
    {
        const char* path = std::getenv("TESSALY_ONSET_LOG");
        if (!path || !*path)
            return nullptr;
        FILE* opened = tessaly::OpenOutputStream(path, tessaly::OutputOpen::Append);
        // Refused (a link at its name) or failed, it is said once.
        if (!opened)
            qzxDebugPrint("The onset log \"%s\" is not written: %s", std::string(path),
                          tessaly::OutputOpenFailureText(errno));
        return opened;
    }();
    if (!log)
        return;
    // The delay column is onset minus target read as signed, so an onset 300 µs early shows -300
    // rather than a huge unsigned value.
    std::fprintf(log, "%s\t%llu\t%llu\t%lld\t%d\n", name.c_str(), static_cast<unsigned long long>(target),
                 static_cast<unsigned long long>(onset),
                 static_cast<long long>(static_cast<int64_t>(onset - target)), delayMs);
    std::fflush(log);
}

} // namespace

// Only objects constructed afterwards see the change, since the binding happens in the
// constructor.
void CRteRunnableInputObject::SetDisplayModuleFolder(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> lock(g_bindingLock);
    g_displayFolder = folder;
}

void CRteRunnableInputObject::SetVerticalBlankWaitOverride(VerticalBlankWait wait)
{
    std::lock_guard<std::mutex> lock(g_bindingLock);
    g_waitOverride = wait;
}

CRteRunnableInputObject::CRteRunnableInputObject()
{
    // The mask manager exists before any name is set; Run throws when it is missing, as it is
    // after Shutdown.
    m_pInputMaskManager.Attach(new CInputMaskManager());
    m_pInputMaskManager->SetOwner(this);
    BindVerticalBlankWait();
}

void CRteRunnableInputObject::BindVerticalBlankWait()
{
    std::filesystem::path folder;
    {
        std::lock_guard<std::mutex> lock(g_bindingLock);
        // An override wins outright and no module is opened.
        if (g_waitOverride)
        {
            m_pfnWaitForVerticalBlank = g_waitOverride;
            return;
        }
        folder = g_displayFolder;
    }
    // Without a set folder, this module's own folder is used. If that is empty too, nothing is
    // bound and WaitForVerticalBlank throws when a sync is asked for.
    if (folder.empty())
        folder = tessaly::ThisModuleFolder();
    if (folder.empty())
        return;
    // A failed open or a missing symbol leaves the pointer unbound. The module is stored only on
    // success, so a bound pointer always comes with the module the object holds.
    auto module = std::make_shared<tessaly::Module>();
    if (!module->Open(folder / "VisualKit.qzn"))
        return;
    auto wait = module->SymbolAs<VerticalBlankWait>("qzxWaitForVerticalBlankOnDefaultDisplayDevice");
    if (wait == nullptr)
        return;
    m_pfnWaitForVerticalBlank = wait;
    m_displayModule = std::move(module);
}

CRteRunnableInputObject::~CRteRunnableInputObject()
{
    // Closes and releases the three events; after Shutdown they are already null and nothing
    // happens.
    DropEvents();
}

void CRteRunnableInputObject::DropEvents()
{
    DropEvent(m_pOnsetTimeEvent);
    DropEvent(m_pOffsetTimeEvent);
    DropEvent(m_pActionTimeEvent);
}

void CRteRunnableInputObject::Shutdown()
{
    // The member is cleared before Close, so the object no longer hands the manager out, while the
    // local pointer keeps it until the block ends.
    if (m_pInputMaskManager)
    {
        CRtePtr<CInputMaskManager> manager = m_pInputMaskManager;
        m_pInputMaskManager = nullptr;
        manager->Close();
    }
    DropEvents();
    m_pOnsetToOnsetStats = nullptr;
    m_pOnsetDelayStats = nullptr;
    m_pLoadTimeStats = nullptr;
    CRteRunnableObject::Shutdown();
}

void CRteRunnableInputObject::OnNameSet()
{
    CRteRunnableObject::OnNameSet();
    // The base call throws on a taken name before anything here changes. Afterwards the events are
    // rebuilt under the new name and the statistics objects are replaced, so a rename discards
    // collected statistics.
    DropEvents();
    std::string name = GetName();
    m_pActionTimeEvent = new CRteEvent(kActionTimeGuid, name, "ActionTime", this);
    m_pOnsetTimeEvent = new CRteEvent(kOnsetTimeGuid, name, "OnsetTime", this);
    m_pOffsetTimeEvent = new CRteEvent(kOffsetTimeGuid, name, "OffsetTime", this);
    if (m_bSupportsOnsetToOnset)
    {
        // The onset-to-onset collection exists only for objects that support it;
        // AddOnsetToOnsetObservation then stores the gap without observing it.
        m_pOnsetToOnsetStats.Attach(new CLoggableSummationCollection());
        m_pOnsetToOnsetStats->SetLogEnabled(false);
    }
    m_pOnsetDelayStats.Attach(new CLoggableSummation());
    m_pOnsetDelayStats->SetLogEnabled(false);
    m_pLoadTimeStats.Attach(new CLoggableSummation());
    m_pLoadTimeStats->SetLogEnabled(false);
}

void CRteRunnableInputObject::LoadXml(const XmlNode* node, int32_t value)
{
    CRteRunnableObject::LoadXml(node, value);
    if (!node || !*node)
        return;
    const XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    // Missing values read as 0. Each statistic's log flag defaults to off, and a statistic not yet
    // built because no name is set ignores its flag.
    m_nTimingMode = PersistXML_GetLong(data, "TimingMode", 0);
    m_nPreRelease = PersistXML_GetLong(data, "PreRelease", 0);
    m_nOnsetSync = PersistXML_GetLong(data, "OnsetSync", 0);
    m_nOffsetSync = PersistXML_GetLong(data, "OffsetSync", 0);
    bool onsetToOnset = PersistXML_GetBool(data, "OnsetToOnsetStatsEnabled", false);
    bool onsetDelay = PersistXML_GetBool(data, "OnsetDelayStatsEnabled", false);
    bool loadTime = PersistXML_GetBool(data, "LoadTimeStatsEnabled", false);
    if (m_pOnsetToOnsetStats)
        m_pOnsetToOnsetStats->SetLogEnabled(onsetToOnset);
    if (m_pOnsetDelayStats)
        m_pOnsetDelayStats->SetLogEnabled(onsetDelay);
    if (m_pLoadTimeStats)
        m_pLoadTimeStats->SetLogEnabled(loadTime);
}

void CRteRunnableInputObject::ResetLoggingProperties()
{
    CRteRunnableObject::ResetLoggingProperties();
    m_strDEVICE.clear();
    m_strRESP.clear();
    m_strCRESP.clear();
    m_nRT = 0;
    m_nRTTime = 0;
    m_nACC = 0;
    m_nOnsetDelay = 0;
    m_nOffsetDelay = 0;
    m_nDurationError = 0;
    m_nOnsetToOnsetTime = 0;
    // -1 means no key, so no gap is recorded until SetOnsetTime sets a key from the duration.
    m_nOnsetToOnsetKey = -1;
    m_bOnsetTimeEligibleForStats = false;
    m_bAbsorbingPreRelease = false;
    // Load time returns to indeterminate, which GetLoadTime passes through without dividing.
    m_nLoadTimeMicro = qzDurationErrorIndeterminate;
}

uint32_t CRteRunnableInputObject::GetAdjustedTargetOnsetTime(uint32_t target)
{
    // Without onset sync the wait target is one millisecond early, e.g. 999 for a target of 1000;
    // the offset target is kept as it is unless offset sync is on.
    return m_nOnsetSync > 0 ? CalcSyncAlignedTime(target) : target - 1;
}

uint32_t CRteRunnableInputObject::GetAdjustedTargetOffsetTime(uint32_t target)
{
    return m_nOffsetSync > 0 ? CalcSyncAlignedTime(target) : target;
}

void CRteRunnableInputObject::WaitForVerticalBlank()
{
    // With no bound wait, a sync that is asked for throws instead of being skipped.
    if (m_pfnWaitForVerticalBlank == nullptr)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10072);
    }
    m_pfnWaitForVerticalBlank(GetTargetOnsetTime());
}

void CRteRunnableInputObject::DoOnsetSync()
{
    if (m_nOnsetSync != 0)
        WaitForVerticalBlank();
}

void CRteRunnableInputObject::DoOffsetSync()
{
    if (m_nOffsetSync != 0)
        WaitForVerticalBlank();
}

void CRteRunnableInputObject::WriteSignal(uint32_t port, uint32_t data)
{
    // Without a port driver nothing is written. Only the low 16 bits of the port and the low 8 of
    // the data go out, e.g. data 0x1FF writes 0xFF.
    if (CPortClientDriverBase* driver = qzxGetPortClientDriver())
        driver->WriteByte(static_cast<uint16_t>(port & 0xFFFF), static_cast<uint8_t>(data & 0xFF));
}

void CRteRunnableInputObject::DoOnsetSignal()
{
    // The event fires before the port write, with the onset time Run has already stamped.
    Fire(m_pOnsetTimeEvent, GetOnsetTime());
    if (m_bOnsetSignalEnabled)
        WriteSignal(m_nOnsetSignalPort, m_nOnsetSignalData);
}

void CRteRunnableInputObject::DoOffsetSignal()
{
    Fire(m_pOffsetTimeEvent, GetOffsetTime());
    if (m_bOffsetSignalEnabled)
        WriteSignal(m_nOffsetSignalPort, m_nOffsetSignalData);
}

void CRteRunnableInputObject::DoNextOnset()
{
    // Called from the next input object's Run, so this object's masks are told to terminate when
    // that onset begins.
    if (m_pInputMaskManager)
        m_pInputMaskManager->SetMaskTerminate(true);
}

void CRteRunnableInputObject::SetLoadTimeMicro(int64_t micro)
{
    m_nLoadTimeMicro = micro;
    // The statistic gets milliseconds truncated toward zero, e.g. 1,999 µs counts as 1;
    // indeterminate values are not observed.
    if (micro != qzDurationErrorIndeterminate && m_pLoadTimeStats)
        m_pLoadTimeStats->AddObservation(static_cast<double>(micro / 1000));
}

int32_t CRteRunnableInputObject::GetLoadTime() const
{
    if (m_nLoadTimeMicro == qzDurationErrorIndeterminate)
        return qzDurationErrorIndeterminate;
    return static_cast<int32_t>(m_nLoadTimeMicro / 1000);
}

void CRteRunnableInputObject::SetOnsetDelay(int32_t value)
{
    m_nOnsetDelay = value;
    // Observed only while that statistic's log is enabled.
    if (m_pOnsetDelayStats && m_pOnsetDelayStats->GetLogEnabled())
        m_pOnsetDelayStats->AddObservation(value);
}

uint32_t CRteRunnableInputObject::GetPendingInputMasks() const
{
    return m_pInputMaskManager ? static_cast<uint32_t>(m_pInputMaskManager->CountPending()) : 0;
}

CInputMaskManager* CRteRunnableInputObject::GetInputMaskManager() const
{
    // Each of these getters adds a reference for the caller, or returns null.
    return AddRefOrNull(m_pInputMaskManager.Get());
}
CLoggableSummationCollection* CRteRunnableInputObject::GetOnsetToOnsetStatsCollection() const
{
    return AddRefOrNull(m_pOnsetToOnsetStats.Get());
}
CLoggableSummation* CRteRunnableInputObject::GetOnsetDelayStats() const
{
    return AddRefOrNull(m_pOnsetDelayStats.Get());
}
CLoggableSummation* CRteRunnableInputObject::GetLoadTimeStats() const
{
    return AddRefOrNull(m_pLoadTimeStats.Get());
}

void CRteRunnableInputObject::SetOnsetTime(uint32_t time)
{
    // Before this onset is stored, the previous onset object gets the new time to measure its gap.
    // This object then becomes the last onset object, keyed by its duration for the gap measured
    // at the next onset.
    if (m_bSupportsOnsetToOnset)
    {
        CRtePtr<CRteRunnableInputObject> last;
        last.Attach(dynamic_cast<CRteRunnableInputObject*>(GetLastOnsetObject()));
        if (!last)
        {
            // Another kind of object in the slot: drop the reference the
            // getter handed out.
            CRteObject* other = GetLastOnsetObject();
            if (other)
                other->Release();
        }
        if (last)
            last->AddOnsetToOnsetObservation(time);
        SetLastOnsetObject(this);
        m_nOnsetToOnsetKey = GetDuration();
    }
    CRteRunnableObject::SetOnsetTime(time);
}

void CRteRunnableInputObject::AddOnsetToOnsetObservation(uint32_t time)
{
    if (!m_bSupportsOnsetToOnset)
    {
        EnsureBaseKitStrings();
        ThrowRteException(10073);
    }
    // Nothing is recorded unless this object's last run was eligible (neither terminated nor
    // exited, and it reached its offset) and has a key.
    if (!m_bOnsetTimeEligibleForStats || m_nOnsetToOnsetKey < 0)
        return;
    CRtePtr<CLoggableSummation> summation;
    if (m_pOnsetToOnsetStats)
    {
        std::string key = std::to_string(m_nOnsetToOnsetKey);
        // An existing key's summation is reused; a new key is added only below the cap, so the
        // 26th distinct duration is dropped without a word.
        if (m_pOnsetToOnsetStats->HasItem(key))
            summation.Attach(dynamic_cast<CLoggableSummation*>(m_pOnsetToOnsetStats->InternalGetItem(key)));
        else if (m_pOnsetToOnsetStats->GetCount() >= kMaxOnsetToOnsetKeys)
            return;
        else
        {
            summation.Attach(new CLoggableSummation());
            m_pOnsetToOnsetStats->InternalAdd(summation.Get(), key);
        }
    }
    // An onset at 1500 after this object's onset at 1000 gives 500; the gap is stored even when
    // there is no collection to observe it.
    uint32_t difference = time - GetOnsetTime();
    m_nOnsetToOnsetTime = static_cast<int32_t>(difference);
    if (summation)
        summation->AddObservation(static_cast<double>(difference));
}

void CRteRunnableInputObject::ArmInputMasks()
{
    if (m_pInputMaskManager)
    {
        m_pInputMaskManager->Arm();
        // The terminate flag is cleared after arming, which undoes a DoNextOnset from an earlier
        // run.
        m_pInputMaskManager->SetMaskTerminate(false);
    }
}

void CRteRunnableInputObject::DisarmInputMasks()
{
    if (m_pInputMaskManager)
        m_pInputMaskManager->Disarm();
}

void CRteRunnableInputObject::EndOfProcedure()
{
    CRteRunnableObject::EndOfProcedure();
    if (!m_pInputMaskManager)
        return;
    CRtePtr<CInputMaskManager> manager = m_pInputMaskManager;
    // Items are indexed from 1. Only masks still armed whose limit is the end of the procedure or
    // feedback are terminated; others keep running.
    for (uint32_t i = 1; i <= manager->GetCount(); ++i)
    {
        CRtePtr<CInputMask> mask;
        mask.Attach(dynamic_cast<CInputMask*>(manager->InternalGetItem(i)));
        if (mask && mask->GetStatus() == qzStatusArmed &&
            (mask->GetTimeLimit() == qzTimeLimitEndOfProcedure ||
             mask->GetTimeLimit() == qzTimeLimitUntilFeedback))
            mask->Terminate();
    }
}

void CRteRunnableInputObject::Run(CRteObject* context)
{
    CRteRunnableObject::Run(context);
    EnsureBaseKitStrings();
    // A missing mask manager or a suspended device manager throws before any time is stamped.
    if (!m_pInputMaskManager)
        ThrowRteException(10047);
    CRtePtr<CDeviceManager> deviceManager;
    deviceManager.Attach(CDevice::GetDeviceManager());
    if (deviceManager && deviceManager->IsSuspended())
        ThrowRteException(10007);

    // keep and manager pin the object and its mask manager for the whole run, whatever the hooks
    // do.
    CRtePtr<CRteRunnableInputObject> keep;
    keep = this;
    CRtePtr<CInputMaskManager> manager = m_pInputMaskManager;
    CRtePtr<CSimpleContext> simpleContext;
    // Cleared on every way out, an error included.
    struct AbsorbGuard
    {
        bool& flag;
        ~AbsorbGuard() { flag = false; }
    } absorbGuard{m_bAbsorbingPreRelease};

    // Cleared before the start stamp, so values from the previous run never mix with this one.
    ResetLoggingProperties();
    m_bAbsorbingPreRelease = true;

    const uint64_t startMicro = NowMicro();
    SetStartTime(Now());
    Fire(GetStartTimeEvent(), GetStartTime());

    // The base is the previous object's stored target. A 0 falls back to the start time, with the
    // start microseconds kept only when they divide down to it.
    uint32_t baseTime = NextTargetTime();
    uint64_t baseMicro = TargetMicro(baseTime);
    if (baseTime == 0)
    {
        baseTime = GetStartTime();
        baseMicro = startMicro / 1000u == baseTime ? startMicro : static_cast<uint64_t>(baseTime) * 1000u;
    }
    const int32_t duration = GetDuration();
    bool finite = duration != -1;
    uint32_t preRelease;
    // The cap is compared unsigned, so a duration of -1 becomes 0xFFFFFFFF and the cap then has no
    // effect.
    if (m_nPreRelease == qzPreReleaseSameAsDuration)
        preRelease = static_cast<uint32_t>(duration);
    else
        preRelease = std::min(static_cast<uint32_t>(duration), static_cast<uint32_t>(m_nPreRelease));
    uint32_t plannedOffset = 0xFFFFFFFFu;
    const bool eventMode = m_nTimingMode == qzTimingModeEvent;
    const bool cumulativeMode = m_nTimingMode == qzTimingModeCumulative;
    const bool customMode = !eventMode && !cumulativeMode;
    // Cumulative timing plans from the base: base 10,000, duration 500 and pre-release 50 give an
    // offset target of 10,450.
    if (cumulativeMode && finite)
        plannedOffset = baseTime + static_cast<uint32_t>(duration) - preRelease;
    // Any mode other than event or cumulative takes onset and offset from the custom fields, has
    // no microseconds and ignores pre-release.
    if (customMode)
    {
        baseTime = m_nCustomOnsetTime;
        baseMicro = static_cast<uint64_t>(baseTime) * 1000u;
        plannedOffset = m_nCustomOffsetTime;
        preRelease = 0;
    }
    SetTargetOnsetTime(baseTime);
    m_nTargetOnsetTimeMicro = baseMicro;

    // Masks not still pending from an earlier run are disarmed before setup.
    if (!manager->IsPending())
        manager->Disarm();

    bool onsetSkipped = false;
    bool setupRan = false;
    // A terminate-and-jump already set skips setup and onset; any other terminate mode set during
    // setup skips only the onset wait.
    if (qzxGetTerminateMode() == RteTerminateAndJump)
        onsetSkipped = true;
    else
    {
        DoSetup();
        setupRan = true;
        onsetSkipped = qzxGetTerminateMode() != RteTerminateNone;
    }

    uint32_t adjustedOnset = GetAdjustedTargetOnsetTime(baseTime);
    uint32_t adjustedOffset = GetAdjustedTargetOffsetTime(plannedOffset);

    simpleContext.Attach(dynamic_cast<CSimpleContext*>(qzxGetContext()));
    if (simpleContext)
        simpleContext->SetAttrib("AdjustedTargetOnsetTime", std::to_string(adjustedOnset), 2);

    bool jumpDue = false;
    uint32_t nextTarget = NextTargetTime();
    uint64_t nextTargetMicro = TargetMicro(nextTarget);
    {
        if (!onsetSkipped)
        {
            const uint64_t adjustedOnsetMicro = static_cast<uint64_t>(adjustedOnset) * 1000u;
            // Each pass lets RtePaceWait sleep and RteYield run other work. A terminate request
            // skips the onset, and a conditional exit leaves the wait, after which the check below
            // skips the trial.
            for (uint64_t now; (now = NowMicro()) < adjustedOnsetMicro;)
            {
                RtePaceWait(now, adjustedOnsetMicro);
                RteYield(true);
                if (qzxGetTerminateMode() != RteTerminateNone)
                {
                    onsetSkipped = true;
                    break;
                }
                if (ShouldConditionalExit())
                    break;
            }
        }
        // The guard also clears this flag on an error; here it ends with the onset wait.
        m_bAbsorbingPreRelease = false;

        // A jump zeroes the trial's times, runs DoFinish only if setup ran, and makes now the next
        // target.
        if (onsetSkipped && qzxGetTerminateMode() == RteTerminateAndJump)
        {
            if (setupRan)
                DoFinish();
            SetActionTime(0);
            SetActionDelay(0);
            SetOnsetTime(0);
            SetTargetOffsetTime(0);
            SetOffsetTime(0);
            m_nDurationError = qzDurationErrorIndeterminate;
            m_nOffsetDelay = qzDurationErrorIndeterminate;
            nextTarget = Now();
            nextTargetMicro = static_cast<uint64_t>(nextTarget) * 1000u;
            jumpDue = true;
        }
        else if (!ShouldConditionalExit())
        {
            // A skipped onset under any other terminate mode still runs the trial, but retargets
            // the onset to now, so the onset delay counts from the actual start.
            if (onsetSkipped)
            {
                nextTarget = Now();
                SetTargetOnsetTime(nextTarget);
                m_nTargetOnsetTimeMicro = static_cast<uint64_t>(nextTarget) * 1000u;
            }
            // The request is used up here, so the offset wait starts clean.
            qzxSetTerminateMode(RteTerminateNone);
            {
                CRtePtr<CRteRunnableInputObject> last;
                CRteObject* lastObject = GetLastRunObject();
                last.Attach(dynamic_cast<CRteRunnableInputObject*>(lastObject));
                // A last run object of another kind is only released; DoNextOnset is never sent to
                // this object itself.
                if (!last && lastObject)
                    lastObject->Release();
                if (last && last.Get() != this)
                    last->DoNextOnset();
            }
            SetLastRunObject(this);
            if (simpleContext)
                simpleContext->SetAttrib("RunningInputObject", GetName(), 2);

            // Sync comes before the onset stamp, and the stamp before the signal and the mask
            // arming, so responses are timed from a recorded onset.
            DoActionPriorToOnsetSync();
            DoOnsetSync();
            const uint32_t syncedNow = Now();
            const uint64_t syncedNowMicro = NowMicro();
            SetOnsetTime(GetSyncedOnsetTime(syncedNow));
            m_nOnsetTimeMicro = GetSyncedOnsetTimeMicro(syncedNowMicro);
            SetReserved3(NowMicroLow());
            DoOnsetSignal();
            ArmInputMasks();
            DoPreAction();
            DoAction();
            SetActionTime(Now());
            SetReserved1(NowMicroLow());
            DoActionAfterActionTimeSet();
            SetReserved2(NowMicroLow());
            Fire(GetActionTimeEvent(), GetActionTime());

            // Event timing plans from the actual onset: onset 10,003, duration 500 and pre-release
            // 0 give 10,503.
            if (eventMode && finite)
            {
                plannedOffset = GetOnsetTime() + static_cast<uint32_t>(duration) - preRelease;
                adjustedOffset = GetAdjustedTargetOffsetTime(plannedOffset);
            }
            SetTargetOffsetTime(plannedOffset);

            bool terminated = false;
            bool beforeOffset = true;
            // A terminate request ends the wait, makes the run count as infinite so no duration
            // error is computed, and marks a jump when one is asked for. Otherwise the pass
            // reports whether the offset is still ahead.
            auto pass = [&]()
            {
                RtePaceWait(NowMicro(),
                            finite ? static_cast<uint64_t>(adjustedOffset) * 1000u : tessaly::kWaitHasNoEnd);
                RteYield(true);
                int32_t mode = qzxGetTerminateMode();
                if (mode != RteTerminateNone)
                {
                    terminated = true;
                    if (mode == RteTerminateAndJump)
                        jumpDue = true;
                    finite = false;
                    qzxSetTerminateMode(RteTerminateNone);
                    beforeOffset = false;
                }
                else
                    beforeOffset = finite ? Now() < adjustedOffset : true;
            };
            bool plainWait = true;
            // With masks pending, the loop runs until they finish, the offset passes or a
            // conditional exit comes; the plain wait then finishes the duration only if the offset
            // is still ahead.
            if (manager->IsPending())
            {
                plainWait = false;
                const auto waitStarted = std::chrono::steady_clock::now();
                bool toldWaiting = false;
                for (;;)
                {
                    pass();
                    // Said once, only for a wait with no offset, after five seconds of real time.
                    if (!toldWaiting && !finite && std::chrono::steady_clock::now() - waitStarted >= kUnansweredNotice)
                    {
                        toldWaiting = true;
                        TellOfAWaitNoOneCanEnd(GetName(), *manager);
                    }
                    if (!manager->IsPending())
                    {
                        manager->Disarm();
                        plainWait = beforeOffset;
                        break;
                    }
                    if (ShouldConditionalExit())
                    {
                        plainWait = beforeOffset;
                        break;
                    }
                    if (!beforeOffset)
                        break;
                }
            }
            if (plainWait)
            {
                // At least one pass runs, so a terminate request is seen even after the offset has
                // gone by.
                do
                    pass();
                while (!ShouldConditionalExit() && beforeOffset);
            }

            bool eligible = false;
            // Eligible only when not terminated, not exited, and past the offset or with no offset
            // at all.
            if (qzxGetTerminateMode() == RteTerminateNone && !terminated && !ShouldConditionalExit())
                eligible = !finite || Now() >= adjustedOffset;
            m_bOnsetTimeEligibleForStats = eligible;

            DoOffsetSync();
            SetOffsetTime(Now());
            const uint64_t offsetMicro = NowMicro();
            DoOffsetSignal();
            DoPostAction();
            DoFinish();

            // Unsigned differences read as signed: onset 10,003 for target 10,000 gives 3, and an
            // early onset gives a negative delay.
            SetOnsetDelay(static_cast<int32_t>(GetOnsetTime() - GetTargetOnsetTime()));
            LogOnset(GetName(), m_nTargetOnsetTimeMicro, m_nOnsetTimeMicro, GetOnsetDelay());
            SetActionDelay(static_cast<int32_t>(GetActionTime() - GetOnsetTime()));
            if (finite)
            {
                // Offset 10,502, onset 10,003, duration 500 and pre-release 0 give a duration
                // error of -1.
                m_nDurationError = static_cast<int32_t>(GetOffsetTime() - GetOnsetTime() -
                                                        static_cast<uint32_t>(duration) + preRelease);
                m_nOffsetDelay = static_cast<int32_t>(GetOffsetTime() - GetTargetOffsetTime());
            }
            else
            {
                m_nDurationError = qzDurationErrorIndeterminate;
                m_nOffsetDelay = qzDurationErrorIndeterminate;
            }
            const uint64_t durationMicro = static_cast<uint64_t>(static_cast<uint32_t>(duration)) * 1000u;
            // The microseconds stand for the milliseconds only where both
            // come from the same reading.
            auto inMicro = [](uint32_t ms, uint64_t micro)
            { return micro / 1000u == ms ? micro : static_cast<uint64_t>(ms) * 1000u; };
            // After a terminate or an infinite duration the offset is next. Event timing adds the
            // duration to the actual onset, cumulative timing adds it to the target, so a late
            // onset does not shift the next target, and custom timing uses the offset.
            if (terminated || duration == -1)
            {
                nextTarget = GetOffsetTime();
                nextTargetMicro = inMicro(nextTarget, offsetMicro);
            }
            else if (eventMode)
            {
                nextTarget = GetOnsetTime() + static_cast<uint32_t>(duration);
                nextTargetMicro = inMicro(GetOnsetTime(), m_nOnsetTimeMicro) + durationMicro;
            }
            else if (cumulativeMode)
            {
                nextTarget = GetTargetOnsetTime() + static_cast<uint32_t>(duration);
                nextTargetMicro = inMicro(GetTargetOnsetTime(), m_nTargetOnsetTimeMicro) + durationMicro;
            }
            else
            {
                nextTarget = GetOffsetTime();
                nextTargetMicro = inMicro(nextTarget, offsetMicro);
            }
        }
    }

    // Stored on every path, including a jump or a conditional exit, so the next object always
    // finds a base.
    StoreNextTargetTime(nextTarget, nextTargetMicro);
    qzxSetTerminateMode(RteTerminateNone);
    SetFinishTime(Now());
    Fire(GetFinishTimeEvent(), GetFinishTime());
    // The jump is raised last, after the finish time and its event, so the object's record is
    // complete when control leaves.
    if (jumpDue)
        qzxRaiseJump();
}
