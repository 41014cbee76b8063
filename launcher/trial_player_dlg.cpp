#include "launcher/trial_player_dlg.h"

#include "launcher/launcher_utils.h"
#include "launcher/message_dlg.h"
#include "launcher/messages.h"
#include "launcher/task_run.h"
#include "launcher/zvk_simple_exception.h"
#include "platform/dialog/dialog.h"

namespace trialplayer
{

CTrialPlayerDlg::CTrialPlayerDlg(TrialPlayerSetup setup) : m_setup(std::move(setup)) {}

std::string CTrialPlayerDlg::GetParadigmFolder() const
{
    std::string path = NormalizeSeparators(m_setup.containerPath);
    if (!FolderExists(path))
        return GetFolderOfPath(path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool CTrialPlayerDlg::OnInitDialog()
{
    try
    {
        m_paradigm.Load(m_setup.containerPath);
        if (m_paradigm.IsDamaged())
            ThrowMessage(31011, m_paradigm.GetContainerPath());
        if (!IsGuidText(m_paradigm.GetPropertyText("ParadigmID")))
            ThrowMessage(15001);
        if (m_setup.programVersionKnown)
        {
            const std::string expected = m_paradigm.GetPropertyText("RunnerFileVersion");
            if (!RunnerFileVersionMatches(expected, m_setup.programVersion))
                ThrowMessage(15007, expected, m_setup.programVersion.ToText());
        }
        m_title = FindResourceString(2100) + GetFileStem(m_paradigm.GetPropertyText("ParadigmFile"));

        std::string start = m_paradigm.GetPropertyText("startInstructions");
        m_startInstructions = ConvertNewlines(start.empty() ? FindResourceString(105) : start, true);
        std::string stop = m_paradigm.GetPropertyText("stopInstructions");
        m_stopInstructions = ConvertNewlines(stop.empty() ? FindResourceString(106) : stop, true);
        m_failureMessage = ConvertNewlines(m_paradigm.GetPropertyText("failureMessage"), true);
        m_disclaimer = ConvertNewlines(m_paradigm.GetPropertyText("disclaimer"), true);
        m_ready = true;
    }
    catch (const CZvkSimpleException& e)
    {
        tessaly::ShowMessageBox(LoadResourceMessage(102, e.GetMessage(), e.GetCode()), "Tessalite",
                                tessaly::DialogOk);
        m_ready = false;
        m_title.clear();
    }
    UpdateState();
    return true;
}

void CTrialPlayerDlg::UpdateState()
{
    m_nextVisible = !m_showInstructions;
    m_runVisible = m_showInstructions;
    m_caption = FindResourceString(m_showInstructions ? 2101 : 2102);
    m_textShown = ConvertNewlines(m_showInstructions ? m_startInstructions : m_disclaimer, true);
    if (!m_ready)
    {
        m_nextVisible = false;
        m_runVisible = false;
        m_caption.clear();
        m_textShown.clear();
    }
}

void CTrialPlayerDlg::OnNext()
{
    std::string mode;
    try
    {
        mode = m_paradigm.GetPropertyText("TempraEmulation");
    }
    catch (const CZvkSimpleException&)
    {
        // A mode of the wrong type asks for the device, like any other text.
        mode = "?";
    }
    const bool required = EqualsText(mode, "None", false);
    m_showInstructions = true;
    if (!mode.empty())
    {
        TempraDriverSettings driver = m_setup.tempraDriver;
        if (driver.packageFolder.empty())
            driver.packageFolder = JoinPath(m_setup.programFolder, kTempraPackageFolderName);
        driver.attached = m_setup.tempraAttached;
        try
        {
            InstallTempraDriverIfNeeded(driver);
            const std::string prompt = FindResourceString(2117);
            const std::string caption = FindResourceString(2118);
            while (!IsTempraKnown(driver, true))
            {
                // Cancel is the prompt's default, so that a run no one
                // attends goes on or ends instead of asking for ever.
                if (tessaly::ShowMessageBox(prompt, caption,
                                            tessaly::DialogOkCancel | tessaly::DialogDefaultButton2) ==
                    tessaly::DialogIdOk)
                    continue;
                if (!IsTempraKnown(driver, true) && required)
                {
                    tessaly::ShowMessageBox(FindResourceString(2119), caption, tessaly::DialogOk);
                    m_end = DialogEnd::Cancel;
                }
                break;
            }
        }
        catch (const CZvkSimpleException& e)
        {
            // An optional device goes without its check; a required one
            // ends the program with the reason.
            if (required)
            {
                tessaly::ShowMessageBox(e.GetMessage(), "Tessalite", tessaly::DialogOk);
                m_end = DialogEnd::Cancel;
            }
        }
    }
    UpdateState();
}

void CTrialPlayerDlg::OnRunTask()
{
    const std::string paradigmFolder = GetParadigmFolder();
    TaskRunSetup setup{m_setup.programFolder, paradigmFolder, GetParentFolder(paradigmFolder),
                       m_setup.desktopFolder, m_setup.key};
    // The main window stays while the task loads and runs, telling so.
    const std::string runText = m_runText;
    m_runText = FindResourceString(134);
    EnableAllControls(false);
    if (m_window)
        m_window->Show(GetPage());
    CTaskRun run(m_paradigm, setup);
    TaskRunResult result = run.Run(m_stopInstructions, m_failureMessage);
    m_lastOutcome = result.text;
    m_runSucceeded = result.succeeded;
    m_runStopped = result.stopped;
    EnableAllControls(true);
    m_runText = runText;
    if (m_window)
        m_window->Show(GetPage());
    CMessageDlg message(m_title, result.text, "Tessalite", result.outputFolder);
    message.DoModal();
    m_end = DialogEnd::Ok;
}

tessaly::PageRequest CTrialPlayerDlg::GetPage() const
{
    // The main dialog's template: 535 x 227 dialog units; the caption at
    // the left of the text box, the logo under it, the buttons at the
    // bottom right.
    tessaly::PageRequest page;
    page.title = m_title;
    page.width = 535;
    page.height = 227;
    page.caption = m_caption;
    page.captionRect = {8, 8, 40, 33};
    // A paradigm that could not be read leaves no page to show: its text
    // box goes with the caption, and only Close and the logo stay. An
    // empty disclaimer still shows its (empty) box.
    if (m_ready)
    {
        page.text = ToDisplayText(m_textShown);
        page.textRect = {49, 7, 479, 178};
    }
    page.logo = "Tessalite";
    page.logoRect = {50, 187, 95, 30};
    if (m_runVisible)
        page.buttons.push_back({m_runText, kRunTaskId, {307, 206, 168, 14}});
    if (m_nextVisible)
        page.buttons.push_back({"Next", kNextId, {425, 206, 50, 14}});
    page.buttons.push_back({"Close", kCloseId, {478, 206, 50, 14}});
    page.defaultId = m_runVisible ? kRunTaskId : m_nextVisible ? kNextId : 0;
    page.cancelId = kCloseId;
    page.enabled = m_controlsEnabled;
    return page;
}

DialogEnd CTrialPlayerDlg::DoModal()
{
    // One main window from the first page to the end: the dialogs asked
    // on the way, and the run, appear in front of it.
    const std::shared_ptr<tessaly::IDialogBackend> backend = tessaly::GetDialogBackend();
    const std::unique_ptr<tessaly::IPageWindow> window = backend->OpenPageWindow();
    m_window = window.get();
    struct Forget
    {
        tessaly::IPageWindow*& window;
        ~Forget() { window = nullptr; }
    } forget{m_window};
    OnInitDialog();
    while (m_end == DialogEnd::Open)
    {
        // Not ready, only Close is left: a window shows it until it is
        // pressed, where no window is the page needs no answer.
        const int32_t pressed = window->Ask(GetPage());
        if (pressed == kRunTaskId && m_runVisible)
            OnRunTask();
        else if (pressed == kNextId && m_nextVisible)
            OnNext();
        else
            m_end = DialogEnd::Cancel;
    }
    return m_end;
}

} // namespace trialplayer
