// CRte: the experiment as a whole, behind the script's Rte object. It owns
// the experiment-level events, records when the experiment started and
// finished, and at those moments warns in the experiment context when the
// run's timing is not what it seems (a scaled clock, response-time
// adjustments in force).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/date_time.h"
#include "common/referenced_object.h"
#include "platform/export.h"

class CDeviceManager;
class CEventManager;
class CRteEvent;
class CRteVersion;
class CTaskScheduleManager;

class TESSALY_EXPORT CRte : public CReferencedObject
{
public:
    CRte();
    ~CRte() override;

    void ExperimentStart();
    void ExperimentFinish();
    uint32_t GetExperimentStartTime() const { return m_nStartTime; }
    uint32_t GetExperimentFinishTime() const { return m_nFinishTime; }
    const CDateTime& GetExperimentStartDateTime() const { return m_startDateTime; }
    const CDateTime& GetExperimentFinishDateTime() const { return m_finishDateTime; }

    CRteEvent* GetExperimentStartEvent() const { return m_pExperimentStart; }
    CRteEvent* GetExperimentFinishEvent() const { return m_pExperimentFinish; }
    CRteEvent* GetNeverEvent() const { return m_pNever; }

    // The run-wide switches, forwarded to the run-time state.
    bool GetSystemAbortWatchEnabled() const;
    void SetSystemAbortWatchEnabled(bool enabled);
    bool GetSystemAbortPromptEnabled() const;
    void SetSystemAbortPromptEnabled(bool enabled);
    bool GetYieldDuringLongOperationsEnabled() const;
    void SetYieldDuringLongOperationsEnabled(bool enabled);
    bool GetAutoResponseEnabled() const;
    void SetAutoResponseEnabled(bool enabled);
    // Keeping the computer (system and display) awake for the run.
    bool GetPreventSystemIdle() const;
    void SetPreventSystemIdle(bool prevent);

    // The module-wide objects, each with a reference for the caller (null
    // when it does not exist). The experiment advisor is reached through
    // its own accessor, which brings the module's entry points with it.
    CDeviceManager* GetDeviceManager() const;
    CEventManager* GetEventManager() const;
    CTaskScheduleManager* GetTaskScheduleManager() const;
    CRteVersion* GetVersion() const;
    // The run's output-file list (names joined by ";").
    std::string GetOutputFiles() const;
    void AddOutputFile(const std::string& path);
    void RemoveOutputFile(const std::string& path);

    // The executable file names of the user's own running processes, in
    // process-id order, joined with tab characters (see
    // ListRunningApplications); empty when the process list cannot be read.
    std::string GetRunningApplicationList() const;

private:
    uint32_t m_nStartTime = 0;
    uint32_t m_nFinishTime = 0;
    CDateTime m_startDateTime;
    CDateTime m_finishDateTime;
    CRteEvent* m_pExperimentStart = nullptr;
    CRteEvent* m_pExperimentFinish = nullptr;
    CRteEvent* m_pNever = nullptr;
};

// The running-application list read from a process folder laid out as
// /proc: one folder per process id, owned by the process's user, with its
// executable as the link "exe" (the name in "comm" when that cannot be
// read). Only processes owned by uid are listed. Each name is one field:
// tabs, line breaks and other control characters inside a name become
// blanks, so a name can never split into two fields, and bytes that are not
// UTF-8 become U+FFFD; empty names are left out.
std::string ListRunningApplications(const std::filesystem::path& procRoot, uint32_t uid);

// The experiment object, created on first use, with one count added.
TESSALY_C_EXPORT CRte* qzxGetRte();
// Whether it exists (the yield loop asks).
bool RteExists();
// What Term does: drops the module's count.
void ReleaseRte();
