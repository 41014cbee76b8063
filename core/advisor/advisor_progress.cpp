// The report's progress display.
#include "core/advisor/advisor_progress.h"

#include <cstdio>

#include "platform/text/format.h"

CAdvisorProgressDlg::CAdvisorProgressDlg(WindowHandle parent, const void* instance)
    : m_parent(parent), m_instance(instance)
{
}

int32_t CAdvisorProgressDlg::Create()
{
    // Any earlier showing is ended first.
    Close();
    // Creation never returns 0. Without a parent the result is -1, without an instance -3,
    // otherwise -4. Only -1 and -4 switch on logging.
    if (m_parent == nullptr)
    {
        m_bLogOnly = true;
        return -1;
    }
    if (m_instance == nullptr)
        return -3;
    m_bLogOnly = true;
    return -4;
}

void CAdvisorProgressDlg::Show()
{
    m_bShown = true;
}

void CAdvisorProgressDlg::Update(std::string_view text, int32_t position)
{
    // Logging needs both Show and a failed Create. For example, Update("Reading", 40) appends
    // "Experiment Advisor Report Progress: Reading (40%)" and a newline.
    if (!m_bShown || !m_bLogOnly)
        return;
    const std::string line =
        tessaly::Format("Experiment Advisor Report Progress: %s (%i%%)\n", std::string(text), position);
    m_strLog += line;
    std::fputs(line.c_str(), stderr);
}

void CAdvisorProgressDlg::Close()
{
    m_bShown = false;
}
