/*
 * Holds the experiment-wide object and what it reports. CRte creates three named events at
 * construction and closes them at destruction. ExperimentStart and ExperimentFinish take the
 * real-time clock's time, fire the matching event with it, and then may write a warning attribute
 * into the first simple context. The remaining members forward to run-time state, managers and
 * output-file functions. A single CRte lives behind a mutex-guarded global that qzxGetRte creates
 * and ReleaseRte drops.
 */
#include "core/runtime/experiment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/guid.h"
#include "core/object/rte_object.h"
#include "core/object/rte_version.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/output_files.h"
#include "core/runtime/runnable.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/task_schedule_manager.h"
#include "platform/power/keep_awake.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace
{

std::mutex g_experimentLock;
CRte* g_rte = nullptr;

// The GUID text is parsed into the event's id; the event has an empty second argument and no
// fourth.
CRteEvent* MakeExperimentEvent(const char* guid, const char* name)
{
    GUID value{};
    ParseCanonicalGuid(guid, value);
    return new CRteEvent(value, "", name, nullptr);
}

// Close comes before Release, and the pointer is nulled so a second call does nothing.
void CloseEvent(CRteEvent*& event)
{
    if (event)
    {
        event->Close();
        event->Release();
        event = nullptr;
    }
}

void SetFirstContextAttribute(const char* name, const std::string& value)
{
    // The context found is released here after use.
    if (CSimpleContext* context = FindFirstSimpleContext())
    {
        // A refused attribute only loses the warning: the start or finish of the experiment goes
        // on.
        try
        {
            context->SetAttrib(name, value, 0);
        }
        catch (const CRteException&)
        {
        }
        context->Release();
    }
}

// Whether any device, or else any runnable input object, adjusts the
// response times it logs: the data must then say so, since the logged RTs
// are not what the participant's timing alone gave.
bool RTAdjustmentInForce()
{
    const uint32_t count = CDevice::GetDeviceCount();
    // Devices are numbered from 1, so the loop runs from 1 to the count inclusive.
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDevice> device;
        // Attach takes over the reference GetDeviceAt returns, so no reference is added.
        device.Attach(CDevice::GetDeviceAt(i));
        if (device && device->GetRTAdjustment() != 0)
        {
            return true;
        }
    }
    for (auto it = CRteRunnableObject::Registry::Begin(); it != CRteRunnableObject::Registry::End(); ++it)
    {
        const auto* input = dynamic_cast<const CRteRunnableInputObject*>(it->second);
        if (input && input->GetRTAdjustment() != 0)
        {
            return true;
        }
    }
    return false;
}

// Both flags are set or cleared together, and GetPreventSystemIdle reports true when either one is
// set.
constexpr uint32_t kKeepAwakeFlags = tessaly::kExecutionSystemRequired | tessaly::kExecutionDisplayRequired;

// One field of the tab-separated list: no character inside it may end the
// field or the line. A Linux file name is any bytes; the script gets text,
// with U+FFFD for bytes that are not UTF-8.
std::string FieldText(std::string_view bytes)
{
    // The round trip through UTF-16 is what turns bytes that are not UTF-8 into U+FFFD.
    std::string name = tessaly::Utf16ToUtf8(tessaly::Utf8ToUtf16(bytes));
    for (char& c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        // For example a tab (0x09) or a line break (0x0a) becomes a blank; bytes of 0x80 and above
        // are left alone.
        if (byte < 0x20 || byte == 0x7f)
        {
            c = ' ';
        }
    }
    return name;
}

std::string ProcessName(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink(folder / "exe", error);
    if (!error)
    {
        std::string name = exe.filename().string();
        // The kernel marks an executable replaced on disk after the start.
        constexpr std::string_view kDeleted = " (deleted)";
        // For example "editor (deleted)" becomes "editor"; a name that is only " (deleted)" is
        // kept whole, so it cannot become empty here.
        if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
        {
            name.resize(name.size() - kDeleted.size());
        }
        // An empty name falls through to "comm".
        if (!name.empty())
        {
            return name;
        }
    }
    // The kernel ends the name with one line break; a name may hold more.
    std::ifstream comm(folder / "comm", std::ios::binary);
    std::string name((std::istreambuf_iterator<char>(comm)), std::istreambuf_iterator<char>());
    // Only one trailing line break is removed, since the name itself may hold more.
    if (name.ends_with('\n'))
    {
        name.pop_back();
    }
    return name;
}

} // namespace

std::string ListRunningApplications(const std::filesystem::path& procRoot, uint32_t uid)
{
    std::error_code error;
    std::filesystem::directory_iterator it(procRoot, error);
    // An unreadable root gives an empty list.
    if (error)
    {
        return {};
    }
    std::vector<std::pair<uint64_t, std::filesystem::path>> processes;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(error))
    {
        if (error)
        {
            // An error during the walk ends it, keeping the processes found so far.
            break;
        }
        const std::string id = it->path().filename().string();
        // Only folders named by 1 to 18 decimal digits count as processes; 18 digits always fit
        // the 64-bit value that std::stoull returns.
        if (id.empty() || id.size() > 18 ||
            !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        {
            continue;
        }
        struct stat info = {};
        // A process whose folder cannot be stat'ed, or that belongs to another user, is skipped.
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != uid)
        {
            continue;
        }
        processes.emplace_back(std::stoull(id), it->path());
    }
    // The sort is numeric on the id, so process 9 comes before process 10, where sorting the text
    // would put "10" first.
    std::sort(processes.begin(), processes.end());
    std::string list;
    for (const auto& process : processes)
    {
        const std::string name = FieldText(ProcessName(process.second));
        if (name.empty())
        {
            continue;
        }
        // Tabs go only between names, so the list has no leading or trailing tab.
        if (!list.empty())
        {
            list += '\t';
        }
        list += name;
    }
    return list;
}

CRte::CRte()
{
    m_pExperimentStart = MakeExperimentEvent("{726638FA-B82E-45A2-AF96-D9B29FC55654}", "ExperimentStart");
    m_pExperimentFinish = MakeExperimentEvent("{8979AB53-D481-4D27-945F-C74FDF00DF39}", "ExperimentFinish");
    m_pNever = MakeExperimentEvent("{054EE299-84D8-4CCA-B37C-2CE7A6263AFB}", "Never");
}

CRte::~CRte()
{
    CloseEvent(m_pExperimentStart);
    CloseEvent(m_pExperimentFinish);
    CloseEvent(m_pNever);
}

void CRte::ExperimentStart()
{
    // Without a clock nothing is recorded and no event fires.
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return;
    }
    // The time is stored before the event fires, so listeners reading the start time see the new
    // value.
    m_nStartTime = clock->GetTime();
    m_startDateTime.SetFromLocal(static_cast<int64_t>(std::time(nullptr)));
    if (!m_pExperimentStart)
    {
        return;
    }
    m_pExperimentStart->Fire(static_cast<int32_t>(m_nStartTime));
    // The warning is written after the event fires.
    if (RTAdjustmentInForce())
    {
        SetFirstContextAttribute("AWarningRTAdjustment",
                                 "WARNING: At least one Device/Object is using RTAdjustment.  "
                                 "RT values logged will be affected by this setting.");
    }
}

void CRte::ExperimentFinish()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return;
    }
    m_nFinishTime = clock->GetTime();
    m_finishDateTime.SetFromLocal(static_cast<int64_t>(std::time(nullptr)));
    if (!m_pExperimentFinish)
    {
        return;
    }
    m_pExperimentFinish->Fire(static_cast<int32_t>(m_nFinishTime));
    // A scale of 1 formats as "1.000000000" and writes nothing; a scale of 1.5 gives
    // "1.500000000", which is stored as Clock.Scale.
    const std::string scale = tessaly::Format("%0.09f", clock->GetScale());
    if (scale != "1.000000000")
    {
        SetFirstContextAttribute("Clock.Scale", scale);
    }
}

bool CRte::GetSystemAbortWatchEnabled() const
{
    return qzxGetSystemAbortWatchEnabled();
}

void CRte::SetSystemAbortWatchEnabled(bool enabled)
{
    qzxSetSystemAbortWatchEnabled(enabled);
}

bool CRte::GetSystemAbortPromptEnabled() const
{
    return qzxGetSystemAbortPromptEnabled();
}

void CRte::SetSystemAbortPromptEnabled(bool enabled)
{
    qzxSetSystemAbortPromptEnabled(enabled);
}

bool CRte::GetYieldDuringLongOperationsEnabled() const
{
    return qzxGetYieldDuringLongOperationsEnabled();
}

void CRte::SetYieldDuringLongOperationsEnabled(bool enabled)
{
    qzxSetYieldDuringLongOperationsEnabled(enabled);
}

bool CRte::GetAutoResponseEnabled() const
{
    return qzxGetAutoResponseEnabled();
}

void CRte::SetAutoResponseEnabled(bool enabled)
{
    qzxSetAutoResponseEnabled(enabled);
}

// The state is read without being changed: asking by setting and restoring
// it would switch the screen saver off and on again.
bool CRte::GetPreventSystemIdle() const
{
    return (tessaly::GetExecutionState() & kKeepAwakeFlags) != 0;
}

void CRte::SetPreventSystemIdle(bool prevent)
{
    // Continuous is always passed; when prevent is false only the continuous flag is set, which
    // clears the keep-awake flags.
    tessaly::SetExecutionState(tessaly::kExecutionContinuous | (prevent ? kKeepAwakeFlags : 0));
}

CDeviceManager* CRte::GetDeviceManager() const
{
    return CDevice::GetDeviceManager();
}

CEventManager* CRte::GetEventManager() const
{
    return CEventManager::Instance();
}

CTaskScheduleManager* CRte::GetTaskScheduleManager() const
{
    return CTaskScheduleManager::GetGlobal();
}

CRteVersion* CRte::GetVersion() const
{
    return qzxGetRuntimeVersion();
}

std::string CRte::GetOutputFiles() const
{
    return qzxGetOutputFiles();
}

void CRte::AddOutputFile(const std::string& path)
{
    qzxAddOutputFile(path);
}

void CRte::RemoveOutputFile(const std::string& path)
{
    qzxRemoveOutputFile(path);
}

std::string CRte::GetRunningApplicationList() const
{
    return ListRunningApplications("/proc", static_cast<uint32_t>(::geteuid()));
}

CRte* qzxGetRte()
{
    std::lock_guard lock(g_experimentLock);
    if (!g_rte)
    {
        g_rte = new CRte();
    }
    // Every call adds one reference for its caller, the creating call included.
    CReferencedObject::TakeReference(g_rte);
    return g_rte;
}

bool RteExists()
{
    std::lock_guard lock(g_experimentLock);
    return g_rte != nullptr;
}

void ReleaseRte()
{
    CRte* rte = nullptr;
    {
        std::lock_guard lock(g_experimentLock);
        // The pointer is taken out under the lock and the reference is dropped outside it, so a
        // destructor running then does not hold the mutex.
        rte = g_rte;
        g_rte = nullptr;
    }
    if (rte)
    {
        CReferencedObject::DropReference(rte);
    }
}
