// The conversion's progress dialogs: the simple one (operation, line count,
// status) and the verbose one (also subject, session and the record count of
// every level). Each becomes visible only once two seconds have passed since
// its creation, so a short conversion shows nothing; it is shown through the
// dialog layer (a line on the terminal when there is no window).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "design/datafile/data_file_converter.h"

namespace tessaly
{
class IProgressView;
}

namespace tessaly::datafile
{

class CConvertProgressDlg : public IConvertProgress
{
public:
    // Milliseconds from any fixed point; the real clock when empty.
    using TickSource = std::function<uint64_t()>;

    ~CConvertProgressDlg() override;

    void ShowLineCount(int32_t line) override;
    void ShowLevelNames(const std::vector<std::string>& names) override;
    void ShowSubjectSession(int32_t subject, int32_t session) override;
    void ShowRecordCount(int32_t level, uint32_t number) override;
    void ShowWriting() override;

    bool IsVisible() const { return m_view != nullptr; }
    // The control texts by control number.
    const std::map<int, std::string>& Controls() const { return m_controls; }

protected:
    CConvertProgressDlg(void* ownerWindow, std::string title, bool verbose, TickSource ticks);

private:
    void Push(bool force);

    std::string m_title;
    bool m_verbose;
    TickSource m_ticks;
    uint64_t m_created = 0;
    uint64_t m_lastPush = 0;
    uint32_t m_calls = 0;
    int32_t m_lineCount = 0;
    std::map<int, std::string> m_controls;
    std::unique_ptr<tessaly::IProgressView> m_view;
};

class CSimpleConvertProgressDlg : public CConvertProgressDlg
{
public:
    CSimpleConvertProgressDlg(void* ownerWindow, std::string title, TickSource ticks = {})
        : CConvertProgressDlg(ownerWindow, std::move(title), false, std::move(ticks))
    {
    }
};

class CFullConvertProgressDlg : public CConvertProgressDlg
{
public:
    CFullConvertProgressDlg(void* ownerWindow, std::string title, TickSource ticks = {})
        : CConvertProgressDlg(ownerWindow, std::move(title), true, std::move(ticks))
    {
    }
};

// The dialog of a progress level: none for 0, simple for 1, verbose for 2.
std::unique_ptr<CConvertProgressDlg> MakeConvertProgress(int32_t level, void* ownerWindow,
                                                         const std::string& title,
                                                         CConvertProgressDlg::TickSource ticks = {});

} // namespace tessaly::datafile
