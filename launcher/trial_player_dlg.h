// TrialPlayer's main dialog as pages: the paradigm is read and checked, the
// disclaimer and the start instructions are shown, and Run Task runs the
// task and reports the outcome. Shown through the dialog layer (terminal,
// scripted answers, or defaults when no one can be asked).
#pragma once

#include "launcher/file_version.h"
#include "launcher/paradigm_info.h"
#include "launcher/script_key.h"
#include "launcher/tempra_driver.h"
#include "platform/dialog/dialog.h"

#include <functional>
#include <string>

namespace trialplayer
{

struct TrialPlayerSetup
{
    std::string containerPath; // the container file or its folder
    std::string programFolder; // holds TrialCore.so
    std::string desktopFolder;
    bool programVersionKnown = true;
    CFileVersion programVersion = CFileVersion::Own();
    ScriptKey key;
    // Asked while the paradigm wants the Tempra device.
    std::function<bool()> tempraAttached;
    // Where the device's access rule lies and goes, and the step that
    // installs it (its attached check is tempraAttached; an empty package
    // folder is the program folder's).
    TempraDriverSettings tempraDriver;
};

enum class DialogEnd
{
    Open,
    Ok,
    Cancel
};

class CTrialPlayerDlg
{
public:
    explicit CTrialPlayerDlg(TrialPlayerSetup setup);

    // Reads and checks the paradigm; on failure reports message 102 and
    // leaves the dialog not ready. Returns true (the dialog stays open).
    bool OnInitDialog();
    void UpdateState();
    // Leaves the disclaimer page (after the Tempra device check).
    void OnNext();
    // Runs the task, shows the outcome and ends the dialog. While the task
    // loads and runs, the main window shows the page disabled, Run Task
    // reading "(TASK LOADING...)".
    void OnRunTask();
    // Enables or disables every control of the page.
    void EnableAllControls(bool enable) { m_controlsEnabled = enable; }
    // The page loop: asks on each page until the dialog ends.
    DialogEnd DoModal();
    // The page shown now, with its template and visible buttons.
    tessaly::PageRequest GetPage() const;

    // The buttons' ids.
    static constexpr int32_t kRunTaskId = 1;
    static constexpr int32_t kCloseId = 2;
    static constexpr int32_t kNextId = 3;

    bool IsReady() const { return m_ready; }
    bool IsNextVisible() const { return m_nextVisible; }
    bool IsRunVisible() const { return m_runVisible; }
    bool AreControlsEnabled() const { return m_controlsEnabled; }
    const std::string& GetRunText() const { return m_runText; }
    DialogEnd GetEnd() const { return m_end; }
    const std::string& GetTitle() const { return m_title; }
    const std::string& GetCaption() const { return m_caption; }
    const std::string& GetText() const { return m_textShown; }
    const std::string& GetLastOutcome() const { return m_lastOutcome; }
    bool RunSucceeded() const { return m_runSucceeded; }
    // The run was stopped with the abort keys and its data archived.
    bool RunStopped() const { return m_runStopped; }
    const CParadigmInfo& GetParadigm() const { return m_paradigm; }
    std::string GetParadigmFolder() const;

private:
    TrialPlayerSetup m_setup;
    CParadigmInfo m_paradigm;
    std::string m_disclaimer;
    std::string m_startInstructions;
    std::string m_stopInstructions;
    std::string m_failureMessage;
    bool m_showInstructions = false;
    bool m_ready = false;
    bool m_nextVisible = false;
    bool m_runVisible = false;
    bool m_controlsEnabled = true;
    std::string m_runText = "Run Task";
    // The main window while DoModal shows it.
    tessaly::IPageWindow* m_window = nullptr;
    std::string m_title;
    std::string m_caption;
    std::string m_textShown;
    std::string m_lastOutcome;
    bool m_runSucceeded = false;
    bool m_runStopped = false;
    DialogEnd m_end = DialogEnd::Open;
};

} // namespace trialplayer
