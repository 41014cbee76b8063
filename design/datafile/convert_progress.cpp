// The conversion's progress dialogs.
#include "design/datafile/convert_progress.h"

#include <ctime>

#include "design/datafile/datafile_strings.h"
#include "platform/dialog/dialog.h"

namespace tessaly::datafile
{
namespace
{

// Control numbers of the two dialog layouts.
enum : int
{
    // The simple layout uses 1024 to 1028. In the verbose one, level labels take 1029 to 1037 and
    // counts 1038 to 1046, one slot each for levels 2 to 10, so the two ranges never overlap and
    // stay below 1048.
    IdcLineCount = 1024,
    IdcOperation = 1025,
    IdcSimpleStatus = 1026,
    IdcSimpleLineLabel = 1028,
    IdcLevelLabel2 = 1029,
    IdcLevelCount2 = 1038,
    IdcFullLineLabel = 1024, // the verbose layout puts the label where the simple one has the count
    IdcFullLineCount = 1048,
    IdcFullStatus = 1049,
    IdcSubjectLabel = 1050,
    IdcSessionLabel = 1051,
    IdcSubject = 1052,
    IdcSession = 1053,
};

constexpr uint64_t kShowAfterMs = 2000;
// The terminal is not redrawn more often than this.
constexpr uint64_t kRedrawMs = 100;

// Monotonic, so changing the wall clock neither delays nor hastens the dialog; 3 s and 250000000
// ns give 3250.
uint64_t RealTicks()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace

// An empty tick source falls back to the real clock. m_created comes from the same source, so an
// injected clock drives both the show delay and the redraw limit.
CConvertProgressDlg::CConvertProgressDlg(void* ownerWindow, std::string title, bool verbose, TickSource ticks)
    : m_title(std::move(title)), m_verbose(verbose), m_ticks(ticks ? std::move(ticks) : TickSource(RealTicks))
{
    // There is no owner window to attach to on this platform's dialog layer.
    (void)ownerWindow;
    m_created = m_ticks();
    m_controls[IdcOperation] = DataFileString(IdsConvertingOperation);
    if (m_verbose)
    {
        m_controls[IdcFullLineLabel] = DataFileString(IdsLineLabel);
        m_controls[IdcFullLineCount] = "";
        m_controls[IdcFullStatus] = "";
        m_controls[IdcSubjectLabel] = DataFileString(IdsSubjectLabel);
        m_controls[IdcSessionLabel] = DataFileString(IdsSessionLabel);
        m_controls[IdcSubject] = "?";
        m_controls[IdcSession] = "?";
        // Slot i holds level i + 2; counts start as "0", which Push leaves out.
        for (int i = 0; i < 9; ++i)
        {
            m_controls[IdcLevelLabel2 + i] = DataFileString(IdsLogLevel2Label + i);
            m_controls[IdcLevelCount2 + i] = "0";
        }
    }
    else
    {
        m_controls[IdcSimpleLineLabel] = DataFileString(IdsLineLabel);
        m_controls[IdcLineCount] = "";
        m_controls[IdcSimpleStatus] = "";
    }
}

// Only a dialog already shown gets a last redraw; one never shown stays hidden.
CConvertProgressDlg::~CConvertProgressDlg()
{
    if (m_view)
        Push(true);
}

// Even a forced push does nothing until two seconds after construction. Creating the view forces
// the first redraw past the 100 ms limit. Dropped pushes lose nothing: the texts stay in
// m_controls and appear on the next push.
void CConvertProgressDlg::Push(bool force)
{
    const uint64_t now = m_ticks();
    if (!m_view)
    {
        if (now - m_created < kShowAfterMs)
            return;
        m_view = tessaly::GetDialogBackend()->CreateProgressView(m_title);
        force = true;
    }
    if (!force && now - m_lastPush < kRedrawMs)
        return;
    m_lastPush = now;
    std::vector<tessaly::ProgressField> fields;
    fields.push_back({"", m_controls[IdcOperation]});
    if (m_verbose)
    {
        fields.push_back({m_controls[IdcSubjectLabel], m_controls[IdcSubject]});
        fields.push_back({m_controls[IdcSessionLabel], m_controls[IdcSession]});
        // Levels still at "0" are left out, so unreached or reset levels take no line.
        for (int i = 0; i < 9; ++i)
            if (m_controls[IdcLevelCount2 + i] != "0")
                fields.push_back({m_controls[IdcLevelLabel2 + i], m_controls[IdcLevelCount2 + i]});
        fields.push_back({m_controls[IdcFullLineLabel], m_controls[IdcFullLineCount]});
        fields.push_back({"", m_controls[IdcFullStatus]});
    }
    else
    {
        fields.push_back({m_controls[IdcSimpleLineLabel], m_controls[IdcLineCount]});
        fields.push_back({"", m_controls[IdcSimpleStatus]});
    }
    m_view->Update(fields);
}

void CConvertProgressDlg::ShowLineCount(int32_t line)
{
    // Called for every line: the text and the clock are looked at only now
    // and then, which keeps the display current to well under a second.
    m_lineCount = line;
    // Only every 64th call updates the text, so the shown count can lag by up to 63 lines;
    // ShowWriting later writes the exact m_lineCount.
    if ((++m_calls & 63) != 0)
        return;
    m_controls[m_verbose ? IdcFullLineCount : IdcLineCount] = std::to_string(line);
    Push(false);
}

void CConvertProgressDlg::ShowLevelNames(const std::vector<std::string>& names)
{
    if (!m_verbose)
        return;
    // Names beyond the ninth are ignored; fewer than nine keep the earlier labels for the rest.
    for (size_t i = 0; i < names.size() && i < 9; ++i)
        m_controls[IdcLevelLabel2 + static_cast<int>(i)] = names[i];
    Push(false);
}

void CConvertProgressDlg::ShowSubjectSession(int32_t subject, int32_t session)
{
    if (!m_verbose)
        return;
    m_controls[IdcSubject] = std::to_string(subject);
    m_controls[IdcSession] = std::to_string(session);
    Push(false);
}

void CConvertProgressDlg::ShowRecordCount(int32_t level, uint32_t number)
{
    // Levels 2 to 10 map to slots 0 to 8. For example, level 5 writes control 1041 and resets
    // levels 6 to 10 to "0", which hides them until they are counted again.
    if (!m_verbose || level < 2 || level > 10)
        return;
    m_controls[IdcLevelCount2 + level - 2] = std::to_string(number);
    for (int deeper = level + 1; deeper <= 10; ++deeper)
        m_controls[IdcLevelCount2 + deeper - 2] = "0";
    Push(false);
}

void CConvertProgressDlg::ShowWriting()
{
    m_controls[m_verbose ? IdcFullLineCount : IdcLineCount] = std::to_string(m_lineCount);
    // Forced so the writing status shows at once, though still not before the two-second delay.
    m_controls[m_verbose ? IdcFullStatus : IdcSimpleStatus] = DataFileString(IdsWritingStatus);
    Push(true);
}

std::unique_ptr<CConvertProgressDlg> MakeConvertProgress(int32_t level, void* ownerWindow,
                                                         const std::string& title,
                                                         CConvertProgressDlg::TickSource ticks)
{
    // Any other level, including 0 and negatives, gives no dialog, and the caller gets null.
    if (level == 1)
        return std::make_unique<CSimpleConvertProgressDlg>(ownerWindow, title, std::move(ticks));
    if (level == 2)
        return std::make_unique<CFullConvertProgressDlg>(ownerWindow, title, std::move(ticks));
    return nullptr;
}

} // namespace tessaly::datafile
